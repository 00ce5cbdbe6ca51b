/*
 * Gives the tests plain POSIX sockets as peers of the server under test, together with descriptor
 * accounting and time limits. The sockets stay in blocking mode, so the send and receive helpers
 * first poll and then transfer with MSG_DONTWAIT, which keeps a stalled peer from holding them
 * past their timeout. Connecting and port holding report failure as -1 with the descriptor already
 * closed; a descriptor that is returned belongs to the caller. The watchdog is the one part that
 * runs a thread of its own.
 */
#include "NetTestSupport.h"

#include "server_ports.h"


#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nettest {

long raiseDescriptorLimit(long needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != RLIM_INFINITY && static_cast<long>(limit.rlim_cur) < needed) {
        rlim_t wanted = static_cast<rlim_t>(needed);
        // An unprivileged process cannot exceed the hard limit, so the request is capped: needed
        // 3100 with soft 1024 and hard 2048 asks for 2048, and the caller sees 2048 come back.
        if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)
            wanted = limit.rlim_max;
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read again because setrlimit may have refused; the result must be the limit in force,
        // not the one asked for.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? needed : static_cast<long>(limit.rlim_cur);
}

int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(dir);
        --count;  // the directory itself
    }
    return count;
}

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Also true on an error or hang-up, which poll reports unasked; the send or recv that follows then
// tells what happened.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

}  // namespace

int connectLoopback(int port, const char* from, int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Set before connect, because the TCP window scale is settled in the handshake.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        const int one = 1;
        // Leaves the choice of the local port to connect, so binding an address alone does not
        // reserve a port. The result is ignored: without the option, bind picks the port itself.
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes, int timeoutMs) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, timeoutMs))
            return false;
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could
        // end the test program.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string readFor(int fd, std::size_t size, int timeoutMs) {
    std::string out;
    // One deadline covers the whole read, whereas sendAll grants its timeout anew for each wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (out.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left)))
            break;
        // Capped at what is still missing, so bytes beyond `size` stay in the socket for the next
        // read.
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, size - out.size()), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool waitForClose(int fd, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left)))
            return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // A reset counts as closed too; data received before the end is discarded.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
}

void resetClose(int fd) {
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

void closeFd(int fd) {
    if (fd >= 0)
        close(fd);
}

int startOnFreePort(const std::function<bool(int port)>& start) {
    // The lambda captures nothing so that it converts to a plain function pointer; `start` travels
    // through the context pointer, and its true or false becomes 0 or -1.
    return net_start_server(
        [](int port, void* context) { return (*static_cast<const std::function<bool(int)>*>(context))(port) ? 0 : -1; },
        const_cast<std::function<bool(int)>*>(&start));
}

int holdPort(int& port) {
    port = 0;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    // Port 0 in bind lets the system choose, and getsockname then overwrites `address` with the
    // chosen port. On failure `port` stays 0.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeFd(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

Watchdog::Watchdog(const char* what, int seconds) {
    // Copied because the thread may use the name after the caller's string is gone.
    const std::string name(what);
    thread_ = std::thread([this, name, seconds] {
        std::unique_lock<std::mutex> hold(lock_);
        // Testing done_ covers a disarm that comes before the thread starts waiting, as well as
        // spurious wakeups.
        if (!disarmed_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %d s (deadlock?)\n", name.c_str(), seconds);
            std::fflush(stderr);
            std::abort();
        }
    });
}

Watchdog::~Watchdog() {
    {
        // The lock is released before the join: the thread needs it to return from its wait, so
        // joining while holding it would deadlock.
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
}

bool eventually(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so it is evaluated at least once even with
    // `seconds` at 0. Nothing here runs dyad_update, so the condition must come true by other
    // means.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace nettest
