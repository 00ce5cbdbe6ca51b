/*
 * Sets up a pseudo-terminal in raw mode and moves bytes through its master side. Both descriptors
 * are non-blocking, so the loops here poll or sleep between attempts and give up after a limit.
 * The slave descriptor kept here is used to set the mode and to count waiting bytes, but not to
 * read, so it takes nothing from the code under test.
 */
#include "PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace tamtest {

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0)
        throw std::runtime_error("posix_openpt failed");
    char name[128] = {};
    // The slave can be opened only after access is granted and the pair unlocked. The destructor
    // does not run when a constructor throws, so the failure paths close the master themselves.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        throw std::runtime_error("pseudo-terminal set-up failed");
    }
    slavePath_ = name;
    // With no slave descriptor open, reads on a Linux master fail with EIO; this one prevents that
    // between two opens by the code under test.
    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveKeeper_ < 0) {
        ::close(master_);
        throw std::runtime_error("pseudo-terminal slave open failed");
    }
    // Raw on both sides, so the bytes pass as they are.
    termios attrs{};
    if (::tcgetattr(slaveKeeper_, &attrs) == 0) {
        ::cfmakeraw(&attrs);
        ::tcsetattr(slaveKeeper_, TCSANOW, &attrs);
    }
}

PtyPair::~PtyPair() {
    if (slaveKeeper_ >= 0)
        ::close(slaveKeeper_);
    if (master_ >= 0)
        ::close(master_);
}

termios PtyPair::slaveAttributes() const {
    // Zeroed first, so a failed query returns all zeros rather than leftover memory.
    termios attrs{};
    ::tcgetattr(master_, &attrs);
    return attrs;
}

void PtyPair::writeMaster(const std::string& bytes) {
    std::size_t done = 0;
    // Each attempt that writes nothing waits at most 10 ms, so 1000 of them end after about 10 s.
    for (int tries = 0; done < bytes.size() && tries < 1000; ++tries) {
        const ssize_t r = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    if (done != bytes.size())
        throw std::runtime_error("pseudo-terminal master write failed");
}

bool PtyPair::waitSlaveHolds(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int held = -1;
        if (::ioctl(slaveKeeper_, FIONREAD, &held) == 0 && held >= 0 && static_cast<std::size_t>(held) == count)
            return true;
        // Checked after the count, so even a time limit of 0 looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string PtyPair::readMaster(std::size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // On time-out the bytes so far are returned; callers compare the size with what they asked
        // for.
        if (left <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[512];
        // Never asks for more than is still missing, so later bytes stay for the next call. For a
        // count of 600, the first read asks for 512 and, if it gets them, the next for 88.
        const std::size_t want = std::min(sizeof buf, count - out.size());
        const ssize_t r = ::read(master_, buf, want);
        if (r > 0)
            out.append(buf, static_cast<std::size_t>(r));
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

void PtyPair::drainMaster() {
    char buf[512];
    // The non-blocking read fails once nothing is waiting, which ends the loop; 1000 rounds bound
    // it against a slave that keeps writing.
    for (int i = 0; i < 1000 && ::read(master_, buf, sizeof buf) > 0; ++i) {
    }
}

void PtyPair::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another file.
        master_ = -1;
    }
}

}  // namespace tamtest
