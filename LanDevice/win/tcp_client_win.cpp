// tcp_client on Winsock. Winsock is started once for the process (and cleaned
// up when the library is unloaded); each client owns its sockets, as on
// POSIX, so one client never closes or replaces another's connection. A
// connection that the peer closed or reset, or whose send or receive failed,
// is closed at once; the next connect opens a fresh socket.
#include "LanDevice/tcp_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Marks an empty slot: closeSocket puts it back after closing, so closing twice does nothing, and
// openDatagramSocket creates a socket only while the slot holds it.
const SOCKET kNone = INVALID_SOCKET;

// Winsock of the process: started on first use, cleaned up at unload.
class Winsock {
public:
    // A function-local static is constructed once even when several threads create their first
    // client at the same time; later calls only pass through.
    static void ensure() { static Winsock instance; }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;

private:
    // A failed start is remembered, not reported here. The destructor reads the flag because
    // WSACleanup may only balance a WSAStartup that succeeded.
    Winsock() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~Winsock() {
        if (started_)
            WSACleanup();
    }
    WSADATA data_{};
    bool started_ = false;
};

SOCKET asSocket(tcp_socket_t s) { return static_cast<SOCKET>(s); }

enum class DataWait { ready, timedOut, failed };

// Waits until the socket has data (or the peer closed), at most until the deadline.
DataWait waitForData(SOCKET socket, Clock::time_point deadline, bool unlimited) {
    timeval limit{};
    // A null limit makes select wait without end; the deadline is then not looked at.
    timeval* limitPtr = nullptr;
    if (!unlimited) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return DataWait::timedOut;
        // select wants whole seconds plus a remainder below one million: 2,500,000 microseconds
        // left become tv_sec 2 and tv_usec 500,000.
        limit.tv_sec = static_cast<long>(left / 1000000);
        limit.tv_usec = static_cast<long>(left % 1000000);
        limitPtr = &limit;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    // Winsock ignores the first argument. A stream that the peer has closed also counts as
    // readable, so "ready" may be followed by a recv that returns 0.
    const int r = ::select(0, &readable, nullptr, nullptr, limitPtr);
    if (r > 0)
        return DataWait::ready;
    if (r == 0)
        return DataWait::timedOut;
    return DataWait::failed;
}

// Sends all `length` bytes: the bytes sent, or -1 when none could be; a
// failure leaves the Winsock error in `error`.
int sendWhole(SOCKET socket, const char* data, int length, std::atomic<int>& error) {
    int sent = 0;
    while (sent < length) {
        // send may accept fewer bytes than offered, so the loop continues from the first unsent
        // byte.
        const int r = ::send(socket, data + sent, length - sent, 0);
        if (r <= 0) {
            error = WSAGetLastError();
            break;
        }
        sent += r;
    }
    // A partial count hides the failure from the return value: if 1000 of 4096 bytes went out
    // before a reset, this is 1000 with `error` set. Callers therefore compare the result with the
    // length.
    return sent > 0 ? sent : -1;
}

void closeSocket(tcp_socket_t& s) {
    if (asSocket(s) != kNone) {
        ::closesocket(asSocket(s));
        s = static_cast<tcp_socket_t>(kNone);
    }
}

}  // namespace

tcp_client::tcp_client() { Winsock::ensure(); }

namespace {

// A non-blocking connect waited for at most `limit`: 0 or the Winsock error
// (WSAETIMEDOUT when the time ran out). The socket blocks again afterwards.
int connectLimited(SOCKET socket, const sockaddr_in& to, std::chrono::milliseconds limit) {
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return WSAGetLastError();
    int result = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        result = WSAGetLastError();
        // On a non-blocking socket this code means that the connect is under way, and only then is
        // there something to wait for. Any other error is final.
        if (result == WSAEWOULDBLOCK) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
            timeval wait{};
            // A zero or negative limit becomes a zero timeout, which polls once; a limit of 1500
            // ms gives 1 s and 500,000 microseconds.
            wait.tv_sec = static_cast<long>(left > 0 ? left / 1000000 : 0);
            wait.tv_usec = static_cast<long>(left > 0 ? left % 1000000 : 0);
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket, &writable);
            FD_SET(socket, &failed);
            // Winsock reports a completed connect in the write set and a failed one in the except
            // set, so both must be watched; otherwise a refusal would look like a timeout.
            const int r = ::select(0, nullptr, &writable, &failed, &wait);
            if (r == 0) {
                result = WSAETIMEDOUT;
            } else if (r < 0) {
                result = WSAGetLastError();
            } else if (FD_ISSET(socket, &failed)) {
                int error = 0;
                int size = sizeof error;
                // SO_ERROR holds the reason for the failed connect. If it can't be read or is 0, a
                // refusal is reported, so that a failure never returns 0.
                result = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                                 error != 0
                             ? error
                             : WSAECONNREFUSED;
            } else {
                result = 0;
            }
        }
    }
    // Blocking mode is restored on success and failure alike, since sendWhole would take
    // WSAEWOULDBLOCK for a broken connection. `result` is already saved, so this call can't
    // disturb it.
    nonBlocking = 0;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    return result;
}

}  // namespace

int tcp_client::connectSocket(const std::string& address, int port, const std::chrono::milliseconds* limit) {
    // A live connection is kept without comparing its peer with `address` and `port`; to reach
    // another peer, call close() first.
    if (isAlive())
        return 0;
    // A socket once connected (or refused) cannot connect again: a fresh one.
    dropConnection();
    // Set in advance for the bad-address return below. That return leaves the new socket in
    // tcpSocket with `connected` false; the next connect or close() releases it.
    lastError = errBadAddressOrNotConnected;
    tcpSocket = static_cast<tcp_socket_t>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (asSocket(tcpSocket) == kNone) {
        lastError = errNoSocket;
        return errNoSocket;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    // Anything but a dotted IPv4 address is refused, host names included, and so is
    // 255.255.255.255.
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 || to.sin_addr.s_addr == INADDR_BROADCAST)
        return errBadAddressOrNotConnected;
    int error = 0;
    if (limit != nullptr)
        error = connectLimited(asSocket(tcpSocket), to, *limit);
    else if (::connect(asSocket(tcpSocket), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        error = WSAGetLastError();
    if (error != 0 && error != WSAEISCONN) {
        dropConnection();
        lastError = error;
        return error;
    }
    connected = true;
    lastError = errNone;
    return 0;
}

void tcp_client::dropConnection() {
    // Only the TCP side is reset. udpSocket and lastError stay untouched, so callers can record an
    // error before or after this call.
    connected = false;
    closeSocket(tcpSocket);
}

// Not a pure query: when the probe finds the connection ended or broken, it closes the socket and
// clears `connected`.
bool tcp_client::isAlive() {
    if (!connected || asSocket(tcpSocket) == kNone)
        return false;
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(asSocket(tcpSocket), &readable);
    FD_SET(asSocket(tcpSocket), &failed);
    // A zero timeout makes select poll, so the check never waits for traffic.
    timeval now{};
    const int r = ::select(0, &readable, nullptr, &failed, &now);
    if (r == 0)
        return true;  // nothing to read, no hang-up: alive
    if (r < 0 || FD_ISSET(asSocket(tcpSocket), &failed)) {
        dropConnection();
        return false;
    }
    // Readable: bytes waiting (a late answer) keep the connection; the end of
    // the stream or a reset does not. Select said so: the peek returns at once.
    char next = 0;
    // MSG_PEEK leaves the byte queued for the next real receive. A result of 0 is the peer's
    // orderly close.
    const int n = ::recv(asSocket(tcpSocket), &next, 1, MSG_PEEK);
    if (n > 0 || (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK))
        return true;
    dropConnection();
    return false;
}

bool tcp_client::bytesWaiting() {
    if (!connected || asSocket(tcpSocket) == kNone)
        return false;
    u_long waiting = 0;
    return ::ioctlsocket(asSocket(tcpSocket), FIONREAD, &waiting) == 0 && waiting > 0;
}

int tcp_client::close() {
    // Both sockets go, and lastError is cleared last, so a closed client reports no earlier
    // failure.
    dropConnection();
    closeSocket(udpSocket);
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
    // sendWhole writes a Winsock error straight into lastError; the shorter result then shows that
    // the connection must be dropped, even if some bytes went out.
    const int result = sendWhole(asSocket(tcpSocket), data, length, lastError);
    if (result < length)
        dropConnection();  // reset or broken: the connection is gone
    if (progress)
        progress->bytes += result;
    InvokeHandler(0, progress, kProgressValue);
    return result;
}

int tcp_client::send(const std::string& text, _pgr_info* progress) {
    // Unlike the buffer overload, this one clears lastError first and treats empty text as a send
    // of 0 bytes without error.
    lastError = errNone;
    if (!connected) {
        lastError = errBadAddressOrNotConnected;
        return 0;
    }
    int result = 0;
    if (!text.empty()) {
        result = sendWhole(asSocket(tcpSocket), text.data(), static_cast<int>(text.size()), lastError);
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

// Collects until `size` bytes have arrived, the time runs out or the connection ends. Returns the
// bytes gathered; with none, 0 for a timeout or the peer's close and a negative value for a
// receive error.
int tcp_client::recv(char* buffer, int size, _pgr_info* progress, int seconds) {
    if (buffer == nullptr || size <= 0)
        return -1;
    lastError = errNone;
    if (!connected)
        return 0;
    const bool unlimited = seconds <= 0;
    // One deadline covers the whole call, not each piece: with 5 seconds, data arriving after 3
    // leaves 2 for the rest. Zero or negative seconds wait without limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(unlimited ? 0 : seconds);
    int got = 0;
    int last = 0;
    while (got < size) {
        if (waitForData(asSocket(tcpSocket), deadline, unlimited) != DataWait::ready)
            break;
        const int r = ::recv(asSocket(tcpSocket), buffer + got, size - got, 0);
        if (r <= 0) {
            if (r < 0)
                lastError = WSAGetLastError();
            last = r;
            dropConnection();
            break;
        }
        got += r;
    }
    // Bytes already received win over the way the stream ended: 300 bytes followed by a reset
    // return 300, while lastError holds the reset and the connection is already dropped.
    const int result = got > 0 ? got : last;
    if (progress)
        progress->bytes += result;
    if (result > 0)
        InvokeHandler(0, progress, kProgressValue);
    return result;
}

// Makes a single recv, so it returns whatever has arrived, up to `size`. A 0 means timeout or the
// peer's close; only the latter drops the connection. Arguments and `connected` are not checked
// here.
int tcp_client::receiveOnce(char* buffer, int size, int seconds) {
    const bool unlimited = seconds <= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(unlimited ? 0 : seconds);
    if (waitForData(asSocket(tcpSocket), deadline, unlimited) != DataWait::ready)
        return 0;
    const int r = ::recv(asSocket(tcpSocket), buffer, size, 0);
    if (r <= 0) {
        if (r < 0)
            lastError = WSAGetLastError();
        dropConnection();
    }
    return r;
}

bool tcp_client::openDatagramSocket() {
    // The socket is created on first use and then reused, so answers to sendTo arrive on the same
    // local port that recvFromWithin reads.
    if (asSocket(udpSocket) == kNone)
        udpSocket = static_cast<tcp_socket_t>(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    return asSocket(udpSocket) != kNone;
}

int tcp_client::sendTo(const char* data, int length, const server* destination) {
    lastError = errNone;
    if (length <= 0 || destination == nullptr || data == nullptr)
        return -1;
    if (!openDatagramSocket()) {
        lastError = WSAGetLastError();
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The length is bounded by the field, so an address that fills it without a NUL is still read
    // correctly.
    const std::size_t ipLen = strnlen(destination->ip, kServerIpSize);
    // Set on every send because the socket is shared: a directed datagram after a broadcast
    // switches the permission off again.
    BOOL broadcast = FALSE;
    if (ipLen == 0) {
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        broadcast = TRUE;
    } else {
        const std::string ip(destination->ip, ipLen);
        // A text that is no address is refused rather than read as 255.255.255.255.
        if (inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
            lastError = WSAEINVAL;
            return -1;
        }
    }
    ::setsockopt(asSocket(udpSocket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast),
                 sizeof broadcast);
    to.sin_port = htons(static_cast<u_short>(destination->port != 0 ? destination->port : kDefaultUdpPort));
    const int r = ::sendto(asSocket(udpSocket), data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r == SOCKET_ERROR)
        lastError = WSAGetLastError();
    return r;
}

int tcp_client::recvFromWithin(char* buffer, int size, server* sender, std::chrono::milliseconds wait) {
    lastError = errNone;
    if (size <= 0 || sender == nullptr || buffer == nullptr)
        return -1;
    // No socket is opened here: sendTo must have created one, and its first send also gives the
    // socket the local port to receive on.
    if (asSocket(udpSocket) == kNone) {
        lastError = errNoDatagramSocket;
        return 0;
    }
    // The maximum duration stands for "no limit" and must not be added to the current time, as the
    // sum would overflow.
    const bool unlimited = wait == std::chrono::milliseconds::max();
    const Clock::time_point deadline = unlimited ? Clock::time_point() : Clock::now() + wait;
    if (waitForData(asSocket(udpSocket), deadline, unlimited) != DataWait::ready) {
        lastError = errNoDatagram;
        return 0;
    }
    sockaddr_in from{};
    int fromLen = sizeof from;
    const int r = ::recvfrom(asSocket(udpSocket), buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // `sender` is filled in only when bytes arrived; otherwise it keeps its former contents.
    if (r > 0) {
        sender->port = ntohs(from.sin_port);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        copyServerText(sender->ip, kServerIpSize, text);
    } else {
        lastError = WSAGetLastError();
    }
    return r;
}

