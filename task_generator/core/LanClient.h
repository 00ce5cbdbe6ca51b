// The task generator's LAN client: one TCP connection to a terminal at a time
// and a datagram socket, on POSIX sockets or Winsock, used through the free
// functions Lan* over one process-wide client.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "LanDevice/server.h"

namespace daskor {

// Error codes of the client (besides them, the socket layer's own codes of a
// failed send or datagram operation).
enum LanError : int {
    kLanOk = 0,
    kLanNoWinsock = 2,     // the socket layer cannot be started, or no client
    kLanNotConnected = 3,  // not connected, the connection failed, or a receive failed
    kLanNoSocket = 4,
    kLanTimeout = 5,       // nothing arrived within the receive time-out
    kLanBadArgument = 6,   // missing data, zero length, no target, not a dotted IPv4 address
};

class ITcp_client {
public:
    using Handler = void (*)(void* data, int value);
    enum Event : int { kConnected = 0, kClosed = 1 };

    virtual ~ITcp_client() = default;
    virtual int connect(const std::string& address, int port) = 0;
    virtual int close() = 0;
    virtual void setTimeout(int seconds) = 0;
    virtual int send(const void* data, int length) = 0;
    virtual int send(const std::string& text) = 0;
    virtual int recv(void* buffer, int size) = 0;
    virtual int recv(std::string& text) = 0;
    virtual int sendTo(const void* data, int length, const server* target, int kind) = 0;
    virtual int recvFrom(void* buffer, int size, server* sender, int kind) = 0;
    virtual void addHandler(int event, Handler handler) = 0;
    virtual int lastError() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool bytesWaiting() = 0;
};

// The client on the system's sockets.
class LanClient : public ITcp_client {
public:
    static constexpr int kDefaultTimeout = 5;
    static constexpr std::size_t kTextReceiveSize = 8192;
    static constexpr int kFirstSprayPort = 1024;  // a datagram to port 0 goes to 1024..4999
    static constexpr int kLastSprayPort = 4999;

    LanClient();
    ~LanClient() override;
    LanClient(const LanClient&) = delete;
    LanClient& operator=(const LanClient&) = delete;

    // Blocking connect to a dotted IPv4 address: 0, 3 (failed), 4 (no socket) or 6.
    int connect(const std::string& address, int port) override;
    // Closes the connection and the datagram socket; 0.
    int close() override;
    // Seconds each receive waits; 0 waits without limit.
    void setTimeout(int seconds) override { timeout_ = seconds; }
    // Sends every byte (going on after short sends). Returns `length` when all
    // went, the bytes sent before a failure, or -1 when none could be sent
    // (the socket layer's code is then the last error); 6 for no data or a
    // zero length, 0 when not connected.
    int send(const void* data, int length) override;
    int send(const std::string& text) override;
    // One receive of at most `size` bytes within the time-out: the count, 0
    // when the peer closed (the last error then 0) or on a time-out (5), -1 on
    // a failure (3, and the connection is dropped).
    int recv(void* buffer, int size) override;
    int recv(std::string& text) override;
    // One datagram to the target's address (empty: 255.255.255.255 with
    // broadcasting on) and port (0: every port of 1024..4999 in turn).
    int sendTo(const void* data, int length, const server* target, int kind) override;
    // One datagram within the time-out; the sender's port and dotted address
    // go into the record.
    int recvFrom(void* buffer, int size, server* sender, int kind) override;
    void addHandler(int event, Handler handler) override { handlers_[event] = handler; }
    int lastError() const override { return lastError_; }
    bool isConnected() const override { return connected_; }
    // Bytes have come on the connection that no receive took yet (looked at
    // without waiting and without taking any byte).
    bool bytesWaiting() override;

private:
    bool ready();  // the socket layer is there (else the last error is 2)
    bool makeDatagramSocket();
    void invoke(int event);
    void dropConnection();

    std::map<int, Handler> handlers_;
    std::intptr_t tcp_ = -1;
    std::intptr_t udp_ = -1;
    bool connected_ = false;
    bool available_ = false;
    int lastError_ = 0;
    int timeout_ = kDefaultTimeout;
};

// True for a dotted decimal IPv4 text ("192.168.1.7").
bool IsDottedIPv4(const std::string& text);

// ---- the process-wide client
// Each clears the functions' own status first (but LanLastError).
int LanCreate();  // 0, or 2 when the client cannot be made
int LanConnect(const char* address, int port);
int LanClose();
int LanLastError();
void LanSetTimeout(int seconds);
int LanSend(const void* data, int length);
int LanRecv(void* buffer, int size);
int LanSendTo(const void* data, int length, const server* target);
int LanRecvFrom(void* buffer, int size, server* sender);
void LanDestroy();
void LanAddHandler(int event, ITcp_client::Handler handler);
bool LanIsConnected();
bool LanBytesWaiting();

// ---- the socket layer for other datagram users (the terminal search)
// Starts the socket layer for the caller's lifetime (Winsock on Windows).
class SocketLayer {
public:
    SocketLayer();
    ~SocketLayer();
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;
    bool available() const { return available_; }

private:
    bool available_ = false;
};

// A datagram socket bound to a local IPv4 address (port chosen by the system).
class DatagramSocket {
public:
    DatagramSocket() = default;
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // False when the socket cannot be made or bound; error() then holds the code.
    bool open(const std::string& localAddress);
    bool isOpen() const { return socket_ != -1; }
    // One datagram to address:port; the count, or -1.
    int sendTo(const void* data, int length, const std::string& address, int port);
    // Waits at most `waitMs` for one datagram: its size (0 when none came, -1
    // on a failure) and the sender's dotted address.
    int receive(void* buffer, int size, int waitMs, std::string& senderAddress);
    int error() const { return error_; }

private:
    std::intptr_t socket_ = -1;
    int error_ = 0;
};

}  // namespace daskor
