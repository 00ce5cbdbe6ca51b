/*
 * Moves bytes over IPv4 TCP and UDP sockets, with the differences between Winsock and POSIX kept
 * in a few helpers at the top. LanClient holds one TCP connection and one datagram socket, both
 * made when first needed, and reports through return values and lastError_. The Lan functions
 * forward to a single process-wide client, which LanCreate must make first, and use g_status for
 * the case without one. SocketLayer and DatagramSocket work apart from that client: the first
 * keeps the socket layer started, the second is a UDP socket bound to one local address.
 */
#include "LanClient.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace daskor {

namespace {

// ---- the few socket calls that differ between the platforms
#ifdef _WIN32
using Socket = SOCKET;
const std::intptr_t kNoSocket = -1;
Socket asSocket(std::intptr_t s) { return static_cast<Socket>(s); }
int socketError() { return WSAGetLastError(); }
void closeSocket(std::intptr_t s) { ::closesocket(asSocket(s)); }
constexpr int kAlreadyConnected = WSAEISCONN;
// WSAStartup counts its successful calls and wants one WSACleanup for each, so the owners keep the
// result in available_ and call stopLayer only after a success.
bool startLayer() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}
void stopLayer() { WSACleanup(); }
int sendOnce(std::intptr_t s, const char* data, int length) { return ::send(asSocket(s), data, length, 0); }
// 1 readable, 0 nothing within the wait (negative: without limit), -1 failed.
int waitReadable(std::intptr_t s, int waitMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(asSocket(s), &readable);
    // A wait of 2500 ms becomes 2 s and 500000 microseconds. For a negative wait this value goes
    // unused: select gets a null pointer, which means no limit.
    timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    const int r = ::select(0, &readable, nullptr, nullptr, waitMs < 0 ? nullptr : &wait);
    return r > 0 ? 1 : r;
}
#else
using Socket = int;
const std::intptr_t kNoSocket = -1;
Socket asSocket(std::intptr_t s) { return static_cast<Socket>(s); }
int socketError() { return errno; }
void closeSocket(std::intptr_t s) { ::close(asSocket(s)); }
constexpr int kAlreadyConnected = EISCONN;
bool startLayer() { return true; }
void stopLayer() {}
int sendOnce(std::intptr_t s, const char* data, int length) {
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, whose
        // default action ends the process.
        const ssize_t r = ::send(asSocket(s), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        return static_cast<int>(r);
    }
}
int waitReadable(std::intptr_t s, int waitMs) {
    pollfd p{asSocket(s), POLLIN, 0};
    for (;;) {
        // After a signal the wait starts again with the full waitMs, so the total can be longer. A
        // hang-up or a socket error also makes poll return above 0; the receive that follows then
        // reports it.
        const int r = ::poll(&p, 1, waitMs < 0 ? -1 : waitMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 ? 1 : r;
    }
}
#endif

// Returns the bytes taken, 0 when the peer closed the stream, or a negative value on failure. An
// interrupting signal is no failure, so the POSIX branch repeats the call.
int receiveOnce(std::intptr_t s, char* buffer, int size) {
#ifdef _WIN32
    return ::recv(asSocket(s), buffer, size, 0);
#else
    for (;;) {
        const ssize_t r = ::recv(asSocket(s), buffer, static_cast<std::size_t>(size), 0);
        if (r < 0 && errno == EINTR)
            continue;
        return static_cast<int>(r);
    }
#endif
}

// Looks at the next byte without taking it: 1 when one is there, 0 when the
// peer closed, -1 on a failure.
int peekOnce(std::intptr_t s) {
    char byte = 0;
#ifdef _WIN32
    return ::recv(asSocket(s), &byte, 1, MSG_PEEK);
#else
    for (;;) {
        const ssize_t r = ::recv(asSocket(s), &byte, 1, MSG_PEEK);
        if (r < 0 && errno == EINTR)
            continue;
        return static_cast<int>(r);
    }
#endif
}

int receiveFrom(std::intptr_t s, char* buffer, int size, sockaddr_in& from) {
#ifdef _WIN32
    int length = sizeof from;
#else
    socklen_t length = sizeof from;
#endif
    return static_cast<int>(
        ::recvfrom(asSocket(s), buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &length));
}

int sendDatagram(std::intptr_t s, const char* data, int length, const sockaddr_in& to) {
    return static_cast<int>(::sendto(asSocket(s), data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

std::string dottedText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    const unsigned long host = ntohl(address.s_addr);
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", (host >> 24) & 0xFFu, (host >> 16) & 0xFFu,
                  (host >> 8) & 0xFFu, host & 0xFFu);
    return text;
}

// Accepts exactly four decimal parts of one to three digits, each at most 255, joined by single
// dots and with nothing before or after. Leading zeros do not mean octal: "010" is 10. `out` is
// written only on success.
bool parseIPv4(const std::string& text, in_addr& out) {
    unsigned long value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        unsigned long part = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + static_cast<unsigned long>(text[i] - '0');
            if (++digits > 3 || part > 255)
                return false;
            ++i;
        }
        value = (value << 8) | part;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    if (i != text.size())
        return false;
    out.s_addr = htonl(static_cast<std::uint32_t>(value));
    return true;
}

std::intptr_t makeSocket(int type, int protocol) {
    const auto s = ::socket(AF_INET, type, protocol);
#ifdef _WIN32
    if (s != INVALID_SOCKET && type == SOCK_DGRAM) {
        // A probe to a host without a terminal brings back "port unreachable":
        // that is no error of the socket, whose next receive must go on.
        BOOL report = FALSE;
        DWORD returned = 0;
        WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    }
    return s == INVALID_SOCKET ? kNoSocket : static_cast<std::intptr_t>(s);
#else
    return s < 0 ? kNoSocket : static_cast<std::intptr_t>(s);
#endif
}

}  // namespace

bool IsDottedIPv4(const std::string& text) {
    in_addr address{};
    return parseIPv4(text, address);
}

// ---- LanClient

LanClient::LanClient() : available_(startLayer()) {}

// The sockets are closed while the layer is still up, hence stopLayer comes last. Unlike close(),
// this does not call the kClosed handler.
LanClient::~LanClient() {
    if (tcp_ != kNoSocket)
        closeSocket(tcp_);
    if (udp_ != kNoSocket)
        closeSocket(udp_);
    if (available_)
        stopLayer();
}

// Gate at the start of the operations: when the socket layer did not start, it records
// kLanNoWinsock and the caller returns without touching a socket.
bool LanClient::ready() {
    if (available_)
        return true;
    lastError_ = kLanNoWinsock;
    return false;
}

// Runs the handler on the calling thread, before the operation that raised the event returns. An
// event without a handler, or with an empty one, is passed over.
void LanClient::invoke(int event) {
    const auto it = handlers_.find(event);
    if (it != handlers_.end() && it->second)
        it->second(nullptr, 0);
}

// Closes the TCP socket without raising kClosed; close() raises that event itself. Resetting tcp_
// lets the next connect make a new socket and keeps the old handle from being closed twice.
void LanClient::dropConnection() {
    if (tcp_ != kNoSocket)
        closeSocket(tcp_);
    tcp_ = kNoSocket;
    connected_ = false;
}

int LanClient::connect(const std::string& address, int port) {
    if (!ready())
        return kLanNoWinsock;
    lastError_ = kLanNotConnected;
    in_addr to{};
    // The port is checked before the cast to 16 bits below, where 65536 would otherwise wrap to 0.
    // Host names are refused, since no lookup is done.
    if (port < 1 || port > 65535 || !parseIPv4(address, to)) {
        lastError_ = kLanBadArgument;
        return lastError_;
    }
    if (tcp_ == kNoSocket) {
        tcp_ = makeSocket(SOCK_STREAM, IPPROTO_TCP);
        if (tcp_ == kNoSocket) {
            lastError_ = kLanNoSocket;
            return lastError_;
        }
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    peer.sin_addr = to;
    if (::connect(asSocket(tcp_), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        // The state is set before the handler runs, so a handler can already send on the new
        // connection.
        connected_ = true;
        lastError_ = kLanOk;
        invoke(kConnected);
    } else if (socketError() == kAlreadyConnected) {
        connected_ = true;
        lastError_ = kLanOk;
    } else {
        // A socket whose connect failed cannot connect again: the next one is fresh.
        dropConnection();
        lastError_ = kLanNotConnected;
    }
    return lastError_;
}

int LanClient::close() {
    if (!ready())
        return kLanNoWinsock;
    lastError_ = kLanOk;
    // kClosed is raised only if there was a TCP socket, so closing twice calls the handler once.
    // The datagram socket goes without an event.
    if (tcp_ != kNoSocket) {
        dropConnection();
        invoke(kClosed);
    }
    if (udp_ != kNoSocket) {
        closeSocket(udp_);
        udp_ = kNoSocket;
    }
    return kLanOk;
}

int LanClient::send(const void* data, int length) {
    if (!ready())
        return 0;
    if (data == nullptr || length <= 0) {
        lastError_ = kLanBadArgument;
        return kLanBadArgument;
    }
    if (!connected_) {
        lastError_ = kLanNotConnected;
        return 0;
    }
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    // One call may take only part of the data, so the loop sends the rest. If 600 of 1000 bytes
    // went out and the next call fails, the result is 600 with the error in lastError_; -1 means
    // that nothing was sent.
    while (sent < length) {
        const int r = sendOnce(tcp_, bytes + sent, length - sent);
        if (r <= 0) {
            lastError_ = socketError();
            // A call that took nothing may leave no system error, and 0 would read as success.
            if (lastError_ == 0)
                lastError_ = kLanNotConnected;
            return sent > 0 ? sent : -1;
        }
        sent += r;
    }
    return sent;
}

int LanClient::send(const std::string& text) {
    if (!ready())
        return 0;
    if (text.empty()) {
        lastError_ = kLanBadArgument;
        return kLanBadArgument;
    }
    if (!connected_) {
        lastError_ = kLanNotConnected;
        return 0;
    }
    // The earlier lastError_ is put back after the transfer, so a transfer that fails shows in the
    // return value alone: -1, or fewer bytes than the text has.
    const int saved = lastError_;
    const int r = send(text.data(), static_cast<int>(text.size()));
    lastError_ = saved;
    return r;
}

// A result of 0 has several meanings, told apart by lastError_: kLanTimeout when nothing came in
// time, kLanOk when the peer closed the stream, another code when the call was refused. A failure
// gives -1 and drops the connection, so a new connect is needed.
int LanClient::recv(void* buffer, int size) {
    if (!ready())
        return 0;
    if (buffer == nullptr || size <= 0) {
        lastError_ = kLanBadArgument;
        return 0;
    }
    if (!connected_) {
        lastError_ = kLanNotConnected;
        return 0;
    }
    // Each receive reports its own outcome: a time-out of an earlier one must
    // not make a connection the peer closed look like another time-out.
    lastError_ = kLanOk;
    // timeout_ is in seconds; zero or less waits without limit.
    const int waited = waitReadable(tcp_, timeout_ > 0 ? timeout_ * 1000 : -1);
    if (waited == 0) {
        lastError_ = kLanTimeout;
        return 0;
    }
    const int r = waited < 0 ? -1 : receiveOnce(tcp_, static_cast<char*>(buffer), size);
    if (r < 0) {
        lastError_ = kLanNotConnected;
        dropConnection();
    }
    return r;
}

bool LanClient::bytesWaiting() {
    if (!connected_ || tcp_ == kNoSocket)
        return false;
    // Readable at once: bytes, or the peer's close (nothing to peek then).
    return waitReadable(tcp_, 0) == 1 && peekOnce(tcp_) > 0;
}

// `text` is replaced in every case and ends up empty on a time-out, a close or a failure. One call
// takes at most kTextReceiveSize bytes, so a longer message needs further calls.
int LanClient::recv(std::string& text) {
    std::string buffer(kTextReceiveSize, '\0');
    const int r = recv(buffer.data(), static_cast<int>(buffer.size()));
    text.assign(buffer.data(), r > 0 ? static_cast<std::size_t>(r) : 0);
    return r;
}

// sendTo and recvFrom share this socket. The system gives it a local port at the first send, and
// replies to that port reach recvFrom because the socket stays open until close() or the
// destructor.
bool LanClient::makeDatagramSocket() {
    if (udp_ == kNoSocket)
        udp_ = makeSocket(SOCK_DGRAM, 0);
    if (udp_ == kNoSocket) {
        lastError_ = kLanNoSocket;
        return false;
    }
    return true;
}

int LanClient::sendTo(const void* data, int length, const server* target, int kind) {
    (void)kind;  // the default datagram protocol
    if (!ready())
        return 0;
    if (data == nullptr || length <= 0 || target == nullptr || target->port < 0 || target->port > 65535) {
        lastError_ = kLanBadArgument;
        return 0;
    }
    if (!makeDatagramSocket())
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // strnlen stops at the end of the array, so an address that fills it without a zero is not
    // read past its end.
    const std::string address(target->ip, strnlen(target->ip, sizeof target->ip));
    // An empty address means broadcast, which the system refuses on a socket without SO_BROADCAST.
    // The option is set on each call, since the same socket may serve a single host next time.
    int broadcast = address.empty() ? 1 : 0;
    ::setsockopt(asSocket(udp_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast),
                 sizeof broadcast);
    if (address.empty())
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    else if (!parseIPv4(address, to.sin_addr)) {
        lastError_ = kLanBadArgument;
        return 0;
    }
    // Port 0 sends the datagram to each port from kFirstSprayPort to kLastSprayPort; any other
    // port makes a loop of one pass.
    const int first = target->port != 0 ? target->port : kFirstSprayPort;
    const int last = target->port != 0 ? target->port : kLastSprayPort;
    int r = 0;
    for (int port = first; port <= last; ++port) {
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        // `r` is overwritten on each pass, so the result and the error tell of the last port
        // alone.
        r = sendDatagram(udp_, static_cast<const char*>(data), length, to);
    }
    if (r < 0)
        lastError_ = socketError();
    return r;
}

int LanClient::recvFrom(void* buffer, int size, server* sender, int kind) {
    (void)kind;
    if (!ready())
        return 0;
    if (buffer == nullptr || size <= 0) {
        lastError_ = kLanBadArgument;
        return 0;
    }
    if (!makeDatagramSocket())
        return 0;
    // Only a time-out ends here. A failed wait goes on to the receive, whose own result then sets
    // lastError_.
    if (waitReadable(udp_, timeout_ > 0 ? timeout_ * 1000 : -1) == 0) {
        lastError_ = kLanTimeout;
        return 0;
    }
    sockaddr_in from{};
    const int r = receiveFrom(udp_, static_cast<char*>(buffer), size, from);
    if (r > 0 && sender != nullptr) {
        sender->port = ntohs(from.sin_port);
        copyServerText(sender->ip, sizeof sender->ip, dottedText(from.sin_addr).c_str());
    } else if (r <= 0) {
        lastError_ = socketError();
    }
    return r;
}

// ---- the process-wide client

namespace {

std::mutex g_clientMutex;
std::unique_ptr<ITcp_client> g_client;  // made on first need, lives until the process ends
int g_status = 0;                       // the functions' own status

// The lock covers reading the pointer, not the call made through it. LanDestroy must therefore not
// run while another thread is still inside a Lan function, such as a receive without a time limit.
ITcp_client* client() {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    return g_client.get();
}

}  // namespace

// A repeated call keeps the existing client along with its connection. A socket layer that did not
// start is not reported here but by the first operation, through ready().
int LanCreate() {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    g_status = 0;
    if (!g_client)
        g_client = std::make_unique<LanClient>();
    return g_client ? 0 : kLanNoWinsock;
}

int LanConnect(const char* address, int port) {
    g_status = 0;
    // The null check has to come before the call, because connect takes a std::string and building
    // one from a null pointer is undefined.
    if (address == nullptr || port == 0)
        return g_status = kLanBadArgument;
    ITcp_client* c = client();
    if (!c)
        return g_status = kLanNoWinsock;
    return c->connect(address, port);
}

int LanClose() {
    g_status = 0;
    ITcp_client* c = client();
    return c ? c->close() : (g_status = kLanNoWinsock);
}

// With a client, its own code is returned and g_status is not looked at; g_status answers only
// before LanCreate or after LanDestroy.
int LanLastError() {
    ITcp_client* c = client();
    return c ? c->lastError() : g_status;
}

// Without a client the value is dropped, not kept for later, so LanCreate has to come first.
void LanSetTimeout(int seconds) {
    g_status = 0;
    if (ITcp_client* c = client())
        c->setTimeout(seconds);
}

int LanSend(const void* data, int length) {
    g_status = 0;
    ITcp_client* c = client();
    return c ? c->send(data, length) : 0;
}

int LanRecv(void* buffer, int size) {
    g_status = 0;
    ITcp_client* c = client();
    return c ? c->recv(buffer, size) : 0;
}

int LanSendTo(const void* data, int length, const server* target) {
    g_status = 0;
    ITcp_client* c = client();
    // The last argument is the datagram kind, which LanClient ignores.
    return c ? c->sendTo(data, length, target, 1) : 0;
}

int LanRecvFrom(void* buffer, int size, server* sender) {
    g_status = 0;
    ITcp_client* c = client();
    return c ? c->recvFrom(buffer, size, sender, 1) : 0;
}

// Clears the pointer under the lock, so later calls find no client until LanCreate makes a new
// one.
void LanDestroy() {
    std::lock_guard<std::mutex> lock(g_clientMutex);
    g_status = 0;
    g_client.reset();
}

// Like the time limit, a handler given before LanCreate is lost.
void LanAddHandler(int event, ITcp_client::Handler handler) {
    g_status = 0;
    if (ITcp_client* c = client())
        c->addHandler(event, handler);
}

bool LanIsConnected() {
    ITcp_client* c = client();
    return c && c->isConnected();
}

bool LanBytesWaiting() {
    ITcp_client* c = client();
    return c && c->bytesWaiting();
}

// ---- SocketLayer, DatagramSocket

SocketLayer::SocketLayer() : available_(startLayer()) {}

// A DatagramSocket does not start the layer itself, so on Windows something such as a SocketLayer
// must keep it started for as long as the socket is in use.
SocketLayer::~SocketLayer() {
    if (available_)
        stopLayer();
}

DatagramSocket::~DatagramSocket() {
    if (socket_ != kNoSocket)
        closeSocket(socket_);
}

bool DatagramSocket::open(const std::string& localAddress) {
    // The port stays 0, so bind lets the system choose a free one; the address picks the local
    // interface.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (!parseIPv4(localAddress, local.sin_addr)) {
        error_ = kLanBadArgument;
        return false;
    }
    socket_ = makeSocket(SOCK_DGRAM, 0);
    if (socket_ == kNoSocket) {
        error_ = kLanNoSocket;
        return false;
    }
    if (::bind(asSocket(socket_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // The error is read before closeSocket, which could replace it.
        error_ = socketError();
        closeSocket(socket_);
        socket_ = kNoSocket;
        return false;
    }
    return true;
}

// Returns -1 for a closed socket, a bad port or a bad address without changing error_; error_ is
// set when the send itself fails.
int DatagramSocket::sendTo(const void* data, int length, const std::string& address, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (socket_ == kNoSocket || port < 1 || port > 65535 || !parseIPv4(address, to.sin_addr))
        return -1;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    const int r = sendDatagram(socket_, static_cast<const char*>(data), length, to);
    if (r < 0)
        error_ = socketError();
    return r;
}

// Returns the datagram's length, 0 when nothing usable came within waitMs, or -1 when the socket
// is not open or the wait failed. A negative waitMs waits without limit. senderAddress is written
// only when a datagram was received.
int DatagramSocket::receive(void* buffer, int size, int waitMs, std::string& senderAddress) {
    if (socket_ == kNoSocket)
        return -1;
    const int waited = waitReadable(socket_, waitMs);
    if (waited <= 0)
        return waited;
    sockaddr_in from{};
    const int r = receiveFrom(socket_, static_cast<char*>(buffer), size, from);
    if (r < 0) {
        error_ = socketError();
        // A datagram refused by a port without a listener: not a failure of ours.
        return 0;
    }
    senderAddress = dottedText(from.sin_addr);
    return r;
}

}  // namespace daskor
