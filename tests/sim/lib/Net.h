// Small socket helpers of the simulators: loopback listeners, reads with a
// deadline, writes of whole buffers. Only 127.0.0.0/8 addresses are taken.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::net {

// True for a dotted IPv4 text inside 127.0.0.0/8.
bool isLoopback(const std::string& address);

// A listening TCP socket (SO_REUSEADDR) or a bound UDP socket; -1 on failure
// (errno kept). Port 0 picks a free port; boundPort() tells which.
int listenTcp(const std::string& address, uint16_t port);
int bindUdp(const std::string& address, uint16_t port);
uint16_t boundPort(int fd);

// Reads exactly `size` bytes unless the peer closes, an error occurs, `stopFd`
// becomes readable or `timeoutMs` passes; returns the bytes read.
std::size_t readFull(int fd, void* buffer, std::size_t size, int timeoutMs, int stopFd = -1);
// Writes every byte (bounded waits); false when the peer is gone.
bool writeAll(int fd, const void* data, std::size_t size, int timeoutMs = 5000);

// One round of a server's connections after poll(): fds[first..] are the
// connections; one with input, a hang-up or an error is served and closed when
// `serve` gives false. A connection waiting on `listening` (polled for POLLIN)
// is accepted, and closed at once when `maxClients` are kept already. Gives
// the connections to keep.
std::vector<int> serveRound(const std::vector<pollfd>& fds, std::size_t first, const pollfd& listening,
                            std::size_t maxClients, const std::function<bool(int)>& serve);

// A pipe whose read end wakes poll() when stop() is called.
class Waker {
public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  void wake();
  int fd() const { return fds_[0]; }

private:
  int fds_[2] = {-1, -1};
};

}  // namespace sim::net
