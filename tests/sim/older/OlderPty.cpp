#include "OlderPty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace older {

namespace {

std::uint32_t bitsPerSecond(speed_t s) {
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

using Clock = std::chrono::steady_clock;

// Waits until `until`, or until the stop pipe is written.
void waitUntil(Clock::time_point until, int wake) {
    for (;;) {
        const auto left = until - Clock::now();
        if (left <= std::chrono::nanoseconds(0))
            return;
        if (left > std::chrono::milliseconds(2)) {
            pollfd p{wake, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() - 1)) > 0)
                return;
            continue;
        }
        std::this_thread::sleep_until(until);
    }
}

}  // namespace

OlderPty::OlderPty(OlderTerminal& terminal, unsigned emulatedBaud) : line_(terminal) {
    if (emulatedBaud > 0)
        byteTime_ = std::chrono::nanoseconds(10'000'000'000LL / emulatedBaud);
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { run(); });
}

OlderPty::~OlderPty() { stop(); }

void OlderPty::stop() {
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        (void)!::write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::uint32_t OlderPty::hostSpeed() const {
    const termios t = pty_.slaveAttributes();
    return bitsPerSecond(::cfgetospeed(&t));
}

void OlderPty::run() {
    Clock::time_point lineFree = Clock::now();
    char buffer[4096];
    while (!stop_) {
        pollfd p[2] = {{pty_.masterFd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, 200) <= 0)
            continue;
        if (p[1].revents)
            break;
        if (!(p[0].revents & POLLIN)) {
            ::usleep(10000);  // no slave open for a moment
            continue;
        }
        const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            continue;
        const std::uint32_t speed = hostSpeed();
        if (byteTime_.count() > 0) {
            lineFree = std::max(lineFree, Clock::now()) + byteTime_ * n;
            waitUntil(lineFree, wake_[0]);
        }
        const std::string reply = line_.feed(std::string(buffer, static_cast<std::size_t>(n)), speed);
        if (reply.empty() || stop_)
            continue;
        if (byteTime_.count() > 0) {
            lineFree = std::max(lineFree, Clock::now()) + byteTime_ * static_cast<long>(reply.size());
            waitUntil(lineFree, wake_[0]);
        }
        try {
            pty_.writeMaster(reply);
        } catch (const std::exception&) {
            // The host side is gone; the next read tells.
        }
    }
}

}  // namespace older
