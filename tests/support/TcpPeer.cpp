/*
 * Scripts one side of a TCP conversation over loopback, holding one listening socket and at most
 * one accepted connection. listenOn() builds the object, accept() sets connFd_, and read() and
 * write() use it until closeConnection() puts it back to -1. serve() runs such a sequence on a
 * second thread. connFd_ has no lock, so other calls that touch it belong before serve() or after
 * wait().
 */
#include "TcpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamtest {

namespace {

// Never negative, since poll() would take that as no time limit. Part of a millisecond counts as
// 0.
int msLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::unique_ptr<TcpPeer> TcpPeer::listenOn(const std::string& address, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 || (ntohl(at.sin_addr.s_addr) >> 24) != 127)
        return nullptr;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return nullptr;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return nullptr;
    }
    // For port 0 the system chose the number at bind(), so it is read back here.
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    return std::unique_ptr<TcpPeer>(new TcpPeer(fd, address, ntohs(at.sin_port)));
}

TcpPeer::TcpPeer(int listenFd, std::string address, std::uint16_t port)
    : listenFd_(listenFd), address_(std::move(address)), port_(port) {}

TcpPeer::~TcpPeer() {
    // The script may still be using both descriptors, so its thread is joined before they are
    // closed.
    wait();
    closeConnection();
    ::close(listenFd_);
}

bool TcpPeer::accept(std::chrono::milliseconds timeout) {
    closeConnection();
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    connFd_ = ::accept(listenFd_, nullptr, nullptr);
    return connFd_ >= 0;
}

std::string TcpPeer::read(std::size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (connFd_ >= 0 && out.size() < count) {
        const int left = msLeft(deadline);
        if (left == 0)
            break;
        pollfd p{connFd_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above ends
        // the loop.
        if (::poll(&p, 1, left) <= 0)
            continue;
        char buf[4096];
        // Never takes more than was asked: for 5000 bytes at most 4096, then the remainder; later
        // bytes stay in the socket for the next read().
        const std::size_t want = std::min(sizeof buf, count - out.size());
        const ssize_t r = ::recv(connFd_, buf, want, 0);
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            break;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

bool TcpPeer::write(const std::string& bytes) {
    std::size_t done = 0;
    while (connFd_ >= 0 && done < bytes.size()) {
        // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and end the test
        // process.
        const ssize_t r = ::send(connFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<std::size_t>(r);
    }
    return done == bytes.size();
}

void TcpPeer::closeConnection() {
    if (connFd_ >= 0) {
        ::close(connFd_);
        connFd_ = -1;
    }
}

void TcpPeer::serve(std::function<void(TcpPeer&)> script) {
    // Assigning to a thread that is still joinable would terminate the program.
    wait();
    thread_ = std::thread([this, s = std::move(script)] { s(*this); });
}

void TcpPeer::wait() {
    if (thread_.joinable())
        thread_.join();
}

}  // namespace tamtest
