// The socket layer of the stream event library on Linux: poll over a growable
// array (descriptors of any number), an eventfd as the wake-up, sends with
// MSG_NOSIGNAL so that a vanished peer never raises SIGPIPE.
#include <errno.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "DyadPlatform.h"

namespace dyadplatform {

bool start(int& error) {
    error = 0;
    return true;
}

void finish() {}

void closeSocket(dyad_Socket socket) { ::close(socket); }

// The present flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
// alone would drop the others.
bool setNonBlocking(dyad_Socket socket) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags != -1 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != -1;
}

void setListenAddressOptions(dyad_Socket socket) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int lastError() { return errno; }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// EMFILE is the limit of this process and ENFILE that of the whole system; the other two mean that
// the kernel has no memory for buffers.
bool outOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// This is the soft limit, the one the kernel enforces. A failed query is answered like no limit at
// all.
std::size_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(limit.rlim_cur);
}

// A failed open gives -1, which equals kInvalidSocket, so no separate check is needed. O_CLOEXEC
// keeps the descriptor out of programs the process starts.
dyad_Socket makeSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

void releaseSpare(dyad_Socket& spare) {
    if (spare != kInvalidSocket)
        ::close(spare);
    // Marking it invalid makes a second call harmless: the same number may belong to another
    // socket by then.
    spare = kInvalidSocket;
}

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text (maybe not in the buffer).
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

double wallClock() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

long sendBytes(dyad_Socket socket, const char* data, std::size_t size) {
    return static_cast<long>(::send(socket, data, size, MSG_NOSIGNAL));
}

long receiveBytes(dyad_Socket socket, char* buffer, std::size_t size) {
    return static_cast<long>(::recv(socket, buffer, size, 0));
}

// On false, text and port keep what they had. The length is checked before each copy, so a
// truncated address is never read past its end.
bool addressText(const sockaddr* address, SockLen length, std::string& text, int& port) {
    if (address->sa_family == AF_INET6 && static_cast<std::size_t>(length) >= sizeof(sockaddr_in6)) {
        sockaddr_in6 v6;
        // The copy avoids reading the address through a pointer of another type, which may also be
        // misaligned.
        std::memcpy(&v6, address, sizeof v6);
        char buffer[46];
        if (::inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof buffer) == nullptr)
            return false;
        text = buffer;
        port = ntohs(v6.sin6_port);
        return true;
    }
    if (address->sa_family == AF_INET && static_cast<std::size_t>(length) >= sizeof(sockaddr_in)) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        char buffer[16];
        if (::inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof buffer) == nullptr)
            return false;
        text = buffer;
        port = ntohs(v4.sin_port);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- waiter

struct Waiter::Impl {
    std::vector<pollfd> fds;         // [0] is the wake-up
    std::vector<unsigned> interest;  // per slot
    // Atomic because wake() reads it from any thread while prepare() and release() change it. The
    // two vectors have no such protection and belong to the waiting thread.
    std::atomic<int> wakeFd{-1};
};

Waiter::Waiter() : impl_(new Impl) {}

Waiter::~Waiter() { release(); }

void Waiter::prepare() {
    if (impl_->wakeFd.load() >= 0)
        return;
    // If eventfd fails, -1 is stored: waits then work without a wake-up, and the next prepare()
    // tries again.
    impl_->wakeFd.store(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

void Waiter::release() {
    // The exchange takes the descriptor out in one step, so a repeated release() finds -1 and
    // closes nothing.
    const int fd = impl_->wakeFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    // Swapping with an empty vector gives the memory back, which clear() would keep.
    std::vector<pollfd>().swap(impl_->fds);
    std::vector<unsigned>().swap(impl_->interest);
}

void Waiter::clear() {
    impl_->fds.clear();
    impl_->interest.clear();
    impl_->fds.push_back({impl_->wakeFd.load(), POLLIN, 0});  // poll skips a negative descriptor
    // Both vectors get an entry for the wake-up, so that a slot is the same index in each and the
    // slots from add() start at 1.
    impl_->interest.push_back(kRead);
}

int Waiter::add(dyad_Socket socket, unsigned interest) {
    short events = 0;
    if (interest & kRead)
        events |= POLLIN;
    if (interest & kWrite)
        events |= POLLOUT;
    if (interest & kExcept)
        events |= POLLPRI;
    impl_->fds.push_back({socket, events, 0});
    impl_->interest.push_back(interest);
    return static_cast<int>(impl_->fds.size() - 1);
}

bool Waiter::wait(double seconds) {
    // After release(), or before the first clear(), there is no entry 0, which the code below
    // reads.
    if (impl_->fds.empty())
        clear();
    // Rounded up, so that 0.0004 s waits 1 ms; cut down to 0 it would make a caller with a short
    // timer spin. A negative time becomes 0, since poll takes a negative timeout as endless.
    const int timeoutMs = seconds <= 0 ? 0 : static_cast<int>(std::ceil(seconds * 1000.0));
    const int result = ::poll(impl_->fds.data(), impl_->fds.size(), timeoutMs);
    if (result < 0) {
        const int error = errno;
        // Results of an earlier wait must not show up in ready() after a failed one.
        for (pollfd& p : impl_->fds)
            p.revents = 0;
        if (error != EINTR && timeoutMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    if (impl_->fds[0].revents & POLLIN) {
        uint64_t count = 0;
        // The first read returns the counter and resets it, and the next fails because the
        // descriptor does not block. Left undrained, the counter would end every later wait at
        // once. Several wake() calls before this point count as one.
        while (::read(impl_->fds[0].fd, &count, sizeof count) > 0) {
        }
    }
    return true;
}

// Slot 0, the wake-up, and slots out of range give 0. The answer holds only what was asked for:
// with kRead and kWrite wanted, POLLOUT alone gives kWrite, while POLLHUP alone gives both.
unsigned Waiter::ready(int slot) const {
    if (slot <= 0 || static_cast<std::size_t>(slot) >= impl_->fds.size())
        return 0;
    const short got = impl_->fds[static_cast<std::size_t>(slot)].revents;
    const unsigned wanted = impl_->interest[static_cast<std::size_t>(slot)];
    // A hang-up or an error counts for every interest: the call that follows
    // (receive, send, the connect check) finds out what happened.
    const bool trouble = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    unsigned out = 0;
    if ((wanted & kRead) && ((got & POLLIN) || trouble))
        out |= kRead;
    if ((wanted & kWrite) && ((got & POLLOUT) || trouble))
        out |= kWrite;
    if ((wanted & kExcept) && ((got & POLLPRI) || trouble))
        out |= kExcept;
    return out;
}

void Waiter::wake() {
    const int fd = impl_->wakeFd.load();
    if (fd >= 0) {
        // An eventfd takes exactly eight bytes and adds them to its counter. The counter stays
        // readable until wait() drains it, so a wake-up sent between two waits is not lost.
        const uint64_t one = 1;
        const ssize_t written = ::write(fd, &one, sizeof one);
        (void)written;  // a full counter already wakes
    }
}

}  // namespace dyadplatform
