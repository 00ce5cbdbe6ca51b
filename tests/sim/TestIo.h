// Byte I/O for the simulator tests: the host's end of a pty and loopback
// sockets, every read bounded by a time-out.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace testio {

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Opens a pty slave as a raw serial line.
inline int openLine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Reads until `stop` is seen (when given), `max` bytes arrived, or the time-out.
inline std::string readSome(int fd, std::size_t max, int timeoutMs, int stop = -1) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < max) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c[4096];
    const std::size_t want = stop >= 0 ? 1 : std::min(sizeof c, max - out.size());
    const ssize_t n = ::read(fd, c, want);
    if (n <= 0) break;
    out.append(c, static_cast<std::size_t>(n));
    if (stop >= 0 && static_cast<unsigned char>(out.back()) == stop) break;
  }
  return out;
}

inline std::string readLineCR(int fd, int timeoutMs = 3000) { return readSome(fd, 1 << 20, timeoutMs, '\r'); }

inline bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  for (int i = 0; i < 1000 && done < data.size(); ++i) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return done == data.size();
}

inline sockaddr_in addr(const std::string& ip, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
  return sa;
}

inline int connectTcp(const std::string& ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = addr(ip, port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A loopback address of this test process, so parallel runs do not meet.
inline std::string ownLoopback() {
  const int pid = static_cast<int>(::getpid());
  return "127.0." + std::to_string(10 + pid % 200) + "." + std::to_string(10 + (pid / 200) % 200);
}

}  // namespace testio
