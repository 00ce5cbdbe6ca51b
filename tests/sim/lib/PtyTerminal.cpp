/*
 * Plays the device end of a serial line on a pty master while the host opens the slave path. One
 * thread reads the master, feeds the bytes to line_ and writes back whatever answer that gives,
 * optionally slowed by a start delay, a pause per byte or a simulated baud rate. start() must
 * finish the pty setup before it launches the thread; stop() wakes and joins the thread before
 * closing the descriptors it uses.
 */
#include "PtyTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

PtyTerminal::PtyTerminal(Terminal& terminal, Options options)
    : terminal_(terminal), options_(options), line_(terminal) {}

PtyTerminal::~PtyTerminal() { stop(); }

bool PtyTerminal::start() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave can be opened only after grantpt and unlockpt. The non-blocking master lets
  // writeAnswer notice stop_ when the host is not reading.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
    error_ = std::string("posix_openpt: ") + std::strerror(errno);
    return false;
  }
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) {
    error_ = std::string("ptsname: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = name;
  // Held open for the whole run, so the master sees no hang-up when the host closes its end and
  // the raw settings last between openings.
  slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveKeep_ < 0) {
    error_ = std::string("open slave: ") + std::strerror(errno);
    return false;
  }
  // A serial line carries bytes unchanged: no CR/LF translation, no echo.
  termios tio{};
  tcgetattr(slaveKeep_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slaveKeep_, TCSANOW, &tio);
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void PtyTerminal::stop() {
  stop_ = true;
  if (wake_[1] >= 0) {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  // Resetting each descriptor to -1 makes a repeated stop() harmless.
  for (int* fd : {&master_, &slaveKeep_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void PtyTerminal::writeAnswer(const std::string& bytes) {
  // Waits on the wake pipe, not in a plain sleep, so stop() cuts the delay short.
  if (options_.answerDelayMs) {
    pollfd p{wake_[0], POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(options_.answerDelayMs));
  }
  std::size_t done = 0;
  // Bounded: every byte gets at most 1000 tries of a write that would block.
  for (int tries = 0; done < bytes.size() && !stop_ && tries < 1000 * static_cast<int>(bytes.size() + 1);) {
    // A byte pause needs single-byte writes; otherwise the whole rest is offered at once.
    const std::size_t chunk = options_.byteDelayUs ? 1 : bytes.size() - done;
    const ssize_t n = ::write(master_, bytes.data() + done, chunk);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      if (options_.byteDelayUs) ::usleep(options_.byteDelayUs);
      continue;
    }
    ++tries;
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
}

void PtyTerminal::run() {
  char buf[4096];
  while (!stop_) {
    pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 200);
    if (r <= 0) continue;
    if (p[1].revents) break;
    if (p[0].revents & POLLIN) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      const auto now = std::chrono::steady_clock::now();
      const std::string answer = line_.feed(std::string(buf, static_cast<std::size_t>(n)));
      if (options_.lineBaud) {
        // Ten bit times per byte: at 9600 baud this is 1,041,666 ns.
        const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / options_.lineBaud);
        // An idle line starts counting now, a busy one from when it falls free. At 9600 baud, 8
        // bytes in and 20 out hold the answer back about 29 ms. Input without an answer adds its
        // time but does not sleep, so the next answer waits for it.
        lineFree_ = std::max(now, lineFree_) + byteTime * n;
        if (answer.empty()) continue;
        lineFree_ += byteTime * static_cast<long long>(answer.size());
        std::this_thread::sleep_until(lineFree_);
      }
      if (!answer.empty()) writeAnswer(answer);
    } else if (p[0].revents & (POLLHUP | POLLERR)) {
      // No slave open (cannot happen while slaveKeep_ is open); avoid a busy loop.
      ::usleep(10000);
    }
  }
}

}  // namespace sim
