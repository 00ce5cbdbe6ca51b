/*
 * Wraps the socket calls so that a server loop can neither leave loopback nor wait without limit.
 * Both socket makers go through makeAddr, which refuses other addresses. readFull and writeAll fix
 * a deadline once and poll for what remains of it, so a peer that trickles bytes cannot stretch
 * the wait. serveRound works on the results of a poll() made by the caller, and Waker gives that
 * poll() a descriptor to be interrupted by.
 */
#include "Net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sim::net {
namespace {

bool makeAddr(const std::string& address, uint16_t port, sockaddr_in& sa) {
  sa = sockaddr_in{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  return inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1 && isLoopback(address);
}

// Rounds down, so less than a millisecond left counts as expired.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool isLoopback(const std::string& address) {
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

int listenTcp(const std::string& address, uint16_t port) {
  sockaddr_in sa;
  if (!makeAddr(address, port, sa)) {
    // Set by hand because a refused address need not set errno, and callers build their message
    // from it.
    errno = EINVAL;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) {
    // close() may overwrite errno, so the cause of the failure is saved around it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int bindUdp(const std::string& address, uint16_t port) {
  sockaddr_in sa;
  if (!makeAddr(address, port, sa)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

uint16_t boundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// A result below size is the only sign of failure; time-out, closed peer and stop all look alike
// to the caller.
std::size_t readFull(int fd, void* buffer, std::size_t size, int timeoutMs, int stopFd) {
  auto* out = static_cast<char*>(buffer);
  std::size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got < size) {
    const int left = remainingMs(deadline);
    if (left <= 0) break;
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int r = ::poll(p, stopFd >= 0 ? 2 : 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // Checked before the data, so a stop wins even when input is waiting.
    if (stopFd >= 0 && p[1].revents) break;
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool writeAll(int fd, const void* data, std::size_t size, int timeoutMs) {
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (done < size) {
    // MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE would end the process.
    // MSG_DONTWAIT keeps send() from blocking past the deadline; a full buffer leads to the poll()
    // below.
    const ssize_t n = ::send(fd, in + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const int left = remainingMs(deadline);
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, left);
  }
  return true;
}

std::vector<int> serveRound(const std::vector<pollfd>& fds, std::size_t first, const pollfd& listening,
                            std::size_t maxClients, const std::function<bool(int)>& serve) {
  std::vector<int> keep;
  for (std::size_t i = first; i < fds.size(); ++i) {
    const int c = fds[i].fd;
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !serve(c)) {
      ::close(c);
      continue;
    }
    keep.push_back(c);
  }
  // The count is taken after this round's closures, so a place freed just now can be reused. The
  // new connection is first served after the caller's next poll().
  if (listening.revents & POLLIN) {
    const int c = ::accept4(listening.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) {
      if (keep.size() >= maxClients) ::close(c);
      else keep.push_back(c);
    }
  }
  return keep;
}

// Non-blocking, so wake() cannot hang on a full pipe.
Waker::Waker() { (void)!::pipe2(fds_, O_CLOEXEC | O_NONBLOCK); }
Waker::~Waker() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}
// Nothing in this class reads the byte back, so fd() stays readable and later polls return at once
// too.
void Waker::wake() {
  const char c = 1;
  (void)!::write(fds_[1], &c, 1);
}

}  // namespace sim::net
