// Plain loopback sockets and descriptor limits for the tests of the Wi-Fi
// component's network core (POSIX). Every address is in 127.0.0.0/8; every
// wait has a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nettest {

// Raises the soft limit of open descriptors to at least `needed` when the
// hard limit allows; gives the soft limit in force afterwards.
long raiseDescriptorLimit(long needed);
// Descriptors open in this process now.
int openDescriptorCount();

// A blocking connect to 127.0.0.1:port (from the loopback address `from`,
// so that tests can have distinct peers; with a receive buffer of about
// `receiveBuffer` bytes, so that a peer that does not read leaves what it is
// sent with the server rather than in its own socket); -1 on failure.
int connectLoopback(int port, const char* from = nullptr, int receiveBuffer = 0);
// Every byte written, or false (peer gone, or nothing moved for timeoutMs).
bool sendAll(int fd, const std::string& bytes, int timeoutMs = 10000);
// Reads until `size` bytes came, the peer closed or timeoutMs passed.
std::string readFor(int fd, std::size_t size, int timeoutMs = 10000);
// Reads until the peer closes (true) or timeoutMs passes (false).
bool waitForClose(int fd, int timeoutMs = 10000);
// Closes with a reset (SO_LINGER 0) instead of an orderly close.
void resetClose(int fd);
void closeFd(int fd);
// Starts a server of the test: start(port) is true when it listens there.
// The ports come from server_ports.h (below the system's range for outgoing
// connections); another port is tried only when the start failed because the
// port is in use. The port the server listens on, or 0 (the start failed on
// a free port).
int startOnFreePort(const std::function<bool(int port)>& start);
// A socket listening on every address on a port the system chose (a port
// that stays busy while the socket is open), or -1; its port in `port`.
int holdPort(int& port);

// Aborts the test program with a message when it is not disarmed in time:
// a deadlock ends the run with a report instead of hanging it.
class Watchdog {
public:
    Watchdog(const char* what, int seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex lock_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

// Polls `done` every millisecond until it holds or `seconds` pass.
bool eventually(const std::function<bool()>& done, double seconds = 10);

}  // namespace nettest
