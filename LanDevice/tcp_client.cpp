/*
 * Runs one TCP connection and a separate UDP socket over the POSIX socket calls, with poll for the
 * time limits. A connection starts in connectSocket and ends in dropConnection, which clears the
 * connected flag that send and recv check before they touch the socket. Reads turn their time-out
 * into a fixed deadline that waitReadable counts down, so neither a signal nor a partial read
 * starts the time afresh. Transfers return byte counts, and the reason for a failure goes to
 * lastError, which both sockets share.
 */
#include "LanDevice/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(std::chrono::milliseconds wait) { return Clock::now() + wait; }

// Sends all `length` bytes, going on after a signal: the bytes sent, or -1 when
// none could be; a failure leaves the system error number in `error`.
int sendWhole(int socket, const char* data, int length, std::atomic<int>& error) {
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would by default end the process.
        const ssize_t r = ::send(socket, data + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            error = errno;
            break;
        }
        // The kernel may take only part: if 600 of 1000 bytes go, the next round sends 400 from
        // data + 600.
        sent += static_cast<int>(r);
    }
    // A failure after some bytes still returns their count, so callers detect it by comparing the
    // result with the length.
    return sent > 0 ? sent : -1;
}

// Looks at the next byte of the connection without waiting and without
// taking it: 1 when one waits, 0 at the end of the stream, -1 (errno set)
// when none is there yet or the connection failed.
ssize_t peekByte(int socket) {
    char byte = 0;
    ssize_t n = 0;
    do {
        n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

tcp_client::tcp_client() = default;

namespace {

// A non-blocking connect waited for at most `limit`: 0 or the error number.
int connectLimited(int socket, const sockaddr_in& to, std::chrono::milliseconds limit) {
    // The flags are saved so that only the connect itself is non-blocking; they are put back after
    // it, and later reads and sends block as before.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags == -1 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == -1)
        return errno;
    int result = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        result = errno;
        if (result == EINPROGRESS) {
            const Clock::time_point deadline = Clock::now() + limit;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                pollfd p{socket, POLLOUT, 0};
                // The remaining time is taken anew each round, so signals do not stretch the
                // limit. It is held at 0 or more because a negative poll time-out would wait
                // without end.
                const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0) {
                    result = r == 0 ? ETIMEDOUT : errno;
                    break;
                }
                // Writable only means that the attempt has ended. SO_ERROR tells how: it replaces
                // EINPROGRESS in result with 0 for success or the error number.
                socklen_t size = sizeof result;
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &result, &size) != 0)
                    result = errno;
                break;
            }
        }
    }
    ::fcntl(socket, F_SETFL, flags);
    return result;
}

}  // namespace

// A live connection is kept without comparing its address, so switching to another terminal needs
// a close first. With no limit the connect blocks for as long as the system lets it.
int tcp_client::connectSocket(const std::string& address, int port, const std::chrono::milliseconds* limit) {
    if (isAlive())
        return 0;
    // A socket once connected cannot connect again: a fresh one.
    dropConnection();
    // Set ahead for the bad address return below; the other outcomes overwrite it.
    lastError = errBadAddressOrNotConnected;
    tcpSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (tcpSocket < 0) {
        lastError = errNoSocket;
        return errNoSocket;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = inet_addr(address.c_str());
    if (to.sin_addr.s_addr == INADDR_NONE)
        return errBadAddressOrNotConnected;
    if (limit != nullptr) {
        const int result = connectLimited(tcpSocket, to, *limit);
        if (result != 0) {
            dropConnection();
            lastError = result;
            return result;
        }
    } else if (::connect(tcpSocket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // Taken before the socket is closed, since close may change errno.
        lastError = errno;
        const int error = lastError;
        dropConnection();
        lastError = error;
        return error;
    }
    connected = true;
    lastError = errNone;
    return 0;
}

// May be called repeatedly, as the descriptor becomes -1 after the first close. It leaves the UDP
// socket and lastError alone, so the cause of a failure stays readable.
void tcp_client::dropConnection() {
    connected = false;
    if (tcpSocket >= 0) {
        ::close(tcpSocket);
        tcpSocket = -1;
    }
}

bool tcp_client::isAlive() {
    if (!connected || tcpSocket < 0)
        return false;
    // POLLRDHUP also reports a peer that has only shut down its sending side.
    pollfd p{tcpSocket, static_cast<short>(POLLIN | POLLRDHUP), 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return r == 0;  // nothing to read, no hang-up: alive
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        dropConnection();
        return false;
    }
    if (p.revents & (POLLIN | POLLRDHUP)) {
        // Bytes waiting (a late answer) keep the connection; the end of the
        // stream does not.
        const ssize_t n = peekByte(tcpSocket);
        // EAGAIN only says that no byte is there yet, so the connection stays; a result of 0 is
        // the end of the stream.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            dropConnection();
            return false;
        }
    }
    return true;
}

bool tcp_client::bytesWaiting() {
    if (!connected || tcpSocket < 0)
        return false;
    // End of stream and errors both give false here, and unlike isAlive this leaves a dead
    // connection open.
    return peekByte(tcpSocket) > 0;
}

int tcp_client::close() {
    dropConnection();
    if (udpSocket >= 0) {
        ::close(udpSocket);
        udpSocket = -1;
    }
    lastError = errNone;
    return 0;
}

int tcp_client::send(const char* data, int length, _pgr_info* progress) {
    if (data == nullptr || length <= 0) {
        lastError = errNothingToSend;
        return 0;
    }
    if (!connected) {
        lastError = errBadAddressOrNotConnected;
        return 0;
    }
    const int result = sendWhole(tcpSocket, data, length, lastError);
    // After a partial send the peer holds a broken-off message, and anything sent next would be
    // read as its continuation.
    if (result < length)
        dropConnection();  // reset or broken: the connection is gone
    if (progress)
        progress->bytes += result;
    // Runs after a failed send too, and with a null progress when the caller gave none; the string
    // overload calls the handler only with a progress record.
    InvokeHandler(0, progress, kProgressValue);
    return result;
}

int tcp_client::send(const std::string& text, _pgr_info* progress) {
    lastError = errNone;
    if (!connected) {
        lastError = errBadAddressOrNotConnected;
        return 0;
    }
    // An empty text stays at 0: nothing is sent, but a given progress record is still reported.
    int result = 0;
    if (!text.empty()) {
        result = sendWhole(tcpSocket, text.data(), static_cast<int>(text.size()), lastError);
        if (result < static_cast<int>(text.size()))
            dropConnection();
    }
    if (progress) {
        progress->bytes += result;
        if (result < 0)
            progress->status = 10;
        InvokeHandler(0, progress, kProgressValue);
    }
    return result;
}

// Ready also covers a hang-up or socket error, since poll returns a positive count for those as
// well; the receive that follows finds out which it is.
tcp_client::Wait tcp_client::waitReadable(int fd, Clock::time_point deadline, bool unlimited) {
    for (;;) {
        int timeoutMs = -1;
        if (!unlimited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Wait::timedOut;
            // poll takes an int, so a longer wait is cut to the largest one.
            timeoutMs = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r > 0)
            return Wait::ready;
        if (r == 0)
            return Wait::timedOut;
        if (errno != EINTR)
            return Wait::failed;
    }
}

int tcp_client::recv(char* buffer, int size, _pgr_info* progress, int seconds) {
    if (buffer == nullptr || size <= 0)
        return -1;
    lastError = errNone;
    if (!connected)
        return 0;
    // Negative seconds count as no limit too, and the deadline is then not looked at.
    const bool unlimited = seconds <= 0;
    const Clock::time_point deadline = deadlineIn(std::chrono::seconds(unlimited ? 0 : seconds));
    int got = 0;
    int last = 0;
    while (got < size) {
        // A time-out keeps the connection open: with 5 of 8 bytes read, the call returns 5 and the
        // rest can still be read by a later call.
        if (waitReadable(tcpSocket, deadline, unlimited) != Wait::ready)
            break;
        const ssize_t r = ::recv(tcpSocket, buffer + got, static_cast<std::size_t>(size - got), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            last = static_cast<int>(r);
            dropConnection();
            break;
        }
        got += static_cast<int>(r);
    }
    // Bytes received before a close or error take precedence over it. If the peer closes after 5
    // of 8 bytes, this call returns 5 and the next returns 0, because connected is then false.
    const int result = got > 0 ? got : last;
    if (progress)
        progress->bytes += result;
    if (result > 0)
        InvokeHandler(0, progress, kProgressValue);
    return result;
}

// Returns 0 both on a time-out and when the peer closes; only the second clears connected, which
// tells them apart.
int tcp_client::receiveOnce(char* buffer, int size, int seconds) {
    const bool unlimited = seconds <= 0;
    const Clock::time_point deadline = deadlineIn(std::chrono::seconds(unlimited ? 0 : seconds));
    for (;;) {
        if (waitReadable(tcpSocket, deadline, unlimited) != Wait::ready)
            return 0;
        const ssize_t r = ::recv(tcpSocket, buffer, static_cast<std::size_t>(size), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            dropConnection();
        return static_cast<int>(r);
    }
}

bool tcp_client::openDatagramSocket() {
    // An open socket is kept, so repeated calls are harmless. SrvSearcher::find calls this before
    // it starts its threads, so its senders and receiver share one descriptor.
    if (udpSocket < 0)
        udpSocket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return udpSocket >= 0;
}

int tcp_client::sendTo(const char* data, int length, const server* destination) {
    lastError = errNone;
    if (length <= 0 || destination == nullptr || data == nullptr)
        return -1;
    if (!openDatagramSocket()) {
        lastError = errno;
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    const std::size_t ipLen = strnlen(destination->ip, kServerIpSize);
    // The system refuses a send to the broadcast address unless SO_BROADCAST is on. The option is
    // written before each datagram, so a broadcast does not leave it on for the next single
    // address.
    int broadcast = 0;
    if (ipLen == 0) {
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        broadcast = 1;
    } else {
        // inet_pton needs a terminated string, while a full 20-byte field may have no NUL; the
        // bounded copy supplies one.
        const std::string ip(destination->ip, ipLen);
        // A text that is no address is refused rather than read as 255.255.255.255.
        if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
            lastError = EINVAL;
            return -1;
        }
    }
    ::setsockopt(udpSocket, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
    to.sin_port = htons(static_cast<std::uint16_t>(destination->port != 0 ? destination->port : kDefaultUdpPort));
    const ssize_t r = ::sendto(udpSocket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r < 0)
        lastError = errno;
    return static_cast<int>(r);
}

int tcp_client::recvFromWithin(char* buffer, int size, server* sender, std::chrono::milliseconds wait) {
    lastError = errNone;
    if (size <= 0 || sender == nullptr || buffer == nullptr)
        return -1;
    if (udpSocket < 0) {
        lastError = errNoDatagramSocket;
        return 0;
    }
    // The maximum stands for no limit and gets no deadline, because adding it to the current time
    // would overflow.
    const bool unlimited = wait == std::chrono::milliseconds::max();
    const Clock::time_point deadline = unlimited ? Clock::time_point() : deadlineIn(wait);
    // A failed poll is reported like a time-out, with errNoDatagram.
    if (waitReadable(udpSocket, deadline, unlimited) != Wait::ready) {
        lastError = errNoDatagram;
        return 0;
    }
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // Takes one datagram per call; whatever exceeds size is discarded by the system, not kept for
    // the next call.
    const ssize_t r = ::recvfrom(udpSocket, buffer, static_cast<std::size_t>(size), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (r > 0) {
        // Only port and ip are filled in; name and serial keep what the caller had there.
        sender->port = ntohs(from.sin_port);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        copyServerText(sender->ip, kServerIpSize, text);
    } else {
        lastError = errno;
    }
    return static_cast<int>(r);
}

