/*
 * Plays the terminal's end of a TCP connection over a non-blocking socket, using poll where it has
 * to wait so that the waits have a limit. Requests are encoded and written out whole; what comes
 * back collects in one buffer, from which the readers take complete texts or whatever is there. A
 * successful connect comes first: it empties that buffer and clears the mark that the peer has
 * closed. The two free functions work on bytes already read, one parting them, the other making
 * them fit to print.
 */
#include "WifiTerminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "TerminalPacket.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    // The cast drops fractions: with 0.9 ms left this gives 0, which the loops below take as time
    // up and poll takes as "do not wait".
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

SplitAnswer splitAnswer(const std::string& bytes) {
    SplitAnswer out;
    std::size_t start = 0;
    bool first = true;
    while (start < bytes.size()) {
        std::size_t end = bytes.find(wqt::kEnd, start);
        // The end byte stays with its part; a last part without one runs to the end of the bytes.
        // With E as the end byte, "okEs1Ew2" gives the answer "okE" and the queued texts "s1E" and
        // "w2". Empty input gives an empty answer and no queued texts.
        end = end == std::string::npos ? bytes.size() : end + 1;
        std::string part = bytes.substr(start, end - start);
        if (first)
            out.answer = std::move(part);
        else
            out.queued.push_back(std::move(part));
        first = false;
        start = end;
    }
    return out;
}

std::string printable(const std::string& bytes) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not compare as negative, and so below 0x20, where
    // char is signed. They pass through unchanged.
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "<%02X>", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

WifiTerminal::WifiTerminal(std::string serial, std::string from) : serial_(std::move(serial)), from_(std::move(from)) {}

WifiTerminal::~WifiTerminal() { close(); }

bool WifiTerminal::connect(int port, int timeoutMs) {
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Another source address than the usual one: bound before the connect
    // (its port still chosen by the connect).
    if (from_ != "127.0.0.1") {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        if (::inet_pton(AF_INET, from_.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return false;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a non-blocking socket this normally returns at once with EINPROGRESS. The socket turns
    // writable when the attempt has ended, well or badly, so SO_ERROR must be read to tell which.
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        rc = ::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                 ? 0
                 : -1;
    }
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    // Without this a small packet can be held back until earlier data is acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Stored only now, so a failed attempt leaves the terminal unconnected. Bytes left from an
    // earlier connection must not be read as answers on this one.
    fd_ = fd;
    buffer_.clear();
    peerClosed_ = false;
    return true;
}

void WifiTerminal::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second close, or the destructor after a close, do nothing. The buffer is kept, so
    // bytes already read can still be taken.
    fd_ = -1;
}

void WifiTerminal::reset() {
    if (fd_ >= 0) {
        // Linger on with a time of 0 makes the close drop unsent data and send a reset. It has to
        // be set before the descriptor is closed.
        linger option{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    close();
}

bool WifiTerminal::send(const std::string& bytes) {
    if (fd_ < 0)
        return false;
    // One limit for the whole packet, not renewed after a partial write.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, msLeft(deadline)) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool WifiTerminal::request(char letter, char digit, const std::string& number, const std::vector<std::string>& fields,
                           const std::string& delimiter) {
    return send(wqt::encodeTerminalPacket(letter, digit, number, serial_, delimiter, fields));
}

bool WifiTerminal::fill(int timeoutMs) {
    if (fd_ < 0 || peerClosed_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0)
        return false;
    char chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        // An orderly close gives 0 and a reset gives an error; both are remembered, and later
        // calls return at once. EAGAIN and EINTR say nothing about the peer, so the caller may try
        // again.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            peerClosed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::string WifiTerminal::readAnswer(std::size_t queued, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t ends = 0;
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            // The answer's own end byte counts too, hence one more than the queued texts. With
            // queued = 1 and "AEs1Es2E" in the buffer (E the end byte), "AEs1E" is taken and "s2E"
            // stays for the next call.
            if (buffer_[i] == wqt::kEnd && ++ends == queued + 1) {
                std::string answer = buffer_.substr(0, i + 1);
                buffer_.erase(0, i + 1);
                return answer;
            }
        }
        const int left = msLeft(deadline);
        const bool more = left > 0 && fill(left);
        // A failed fill alone does not end the wait, since an interrupted poll fails as well; it
        // ends when time, peer or descriptor is gone.
        if (!more && (left == 0 || peerClosed_ || fd_ < 0 || msLeft(deadline) == 0)) {
            std::string partial;  // time is up or the connection is gone
            partial.swap(buffer_);
            return partial;
        }
    }
}

std::string WifiTerminal::readAvailable(int waitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    // New bytes do not extend the deadline, and a close ends the wait early. Bytes left over from
    // earlier reads are returned as well.
    while (msLeft(deadline) > 0 && fill(msLeft(deadline))) {
    }
    std::string out;
    out.swap(buffer_);
    return out;
}

bool WifiTerminal::waitForClose(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A close is noticed only by reading, so data that comes first goes into the buffer and stays
    // there for the next reader.
    while (!peerClosed_ && msLeft(deadline) > 0)
        fill(msLeft(deadline));
    return peerClosed_;
}

}  // namespace sim
