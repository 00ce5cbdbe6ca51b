// TCP stream and UDP datagram client of the terminal link. Each client owns
// its own sockets: a Device talks to its terminal (or relay) without touching
// another Device's connection, and the LAN search has a datagram socket of
// its own.
#pragma once

#include "LanDevice/server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

// A socket of the system: a descriptor on POSIX, a Winsock SOCKET on Windows.
#ifdef _WIN32
using tcp_socket_t = std::uintptr_t;
#else
using tcp_socket_t = int;
#endif

// Progress record that a caller may pass to send and recv. The client sets
// the status word to 10 when a string send fails and adds every transfer's
// result to the running byte count; it touches nothing else.
struct _pgr_info {
    std::uint16_t status = 0;
    std::int32_t bytes = 0;
};

class tcp_client {
public:
    using Handler = void (*)(void*, int);

    static constexpr int kDefaultUdpPort = 3000;
    static constexpr int kProgressValue = 520;
    static constexpr std::size_t kStringRecvSize = 8192;

    // lastError codes besides the system error numbers.
    enum : int {
        errNone = 0,
        errNothingToSend = 1,
        errNoSocket = 2,
        errBadAddressOrNotConnected = 3,
        errNoDatagramSocket = 4,
        errNoDatagram = 5,
    };

    tcp_client();
    ~tcp_client();
    tcp_client(const tcp_client&) = delete;
    tcp_client& operator=(const tcp_client&) = delete;

    // Blocking TCP connect to an IPv4 dotted address; 0 or an error code
    // (2 no socket, 3 bad address, else errno). A live connection counts as
    // success; otherwise the old socket is closed and a fresh one connects.
    int connect(const std::string& address, int port);
    // The same connect with a time limit: a connection not made within it
    // gives ETIMEDOUT (the socket is closed then, so that a next connect
    // starts afresh).
    int connectWithin(const std::string& address, int port, std::chrono::milliseconds limit);
    // Closes both sockets; returns 0.
    int close();

    // Sends the whole length (looping over short sends); the count sent, or
    // -1 when nothing could be sent. 0 with lastError 1 for nothing to send,
    // 0 with lastError 3 when not connected.
    int send(const char* data, int length, _pgr_info* progress = nullptr);
    int send(const std::string& text, _pgr_info* progress = nullptr);

    // Receives exactly size bytes unless the time-out (seconds for the whole
    // read, 0 = no limit) passes or the peer closes first; returns the bytes
    // received (0 on time-out with nothing, or when not connected), -1 for no
    // buffer or size 0. The peer closing (or an error) closes the connection.
    int recv(char* buffer, int size, _pgr_info* progress = nullptr, int seconds = 0);
    // One receive of whatever has come, at most size bytes, within the time-out.
    int recvSome(char* buffer, int size, _pgr_info* progress = nullptr, int seconds = 0);
    // One receive of at most 8192 bytes appended to text up to the first NUL.
    int recv(std::string& text, _pgr_info* progress = nullptr, int seconds = 0);

    // One datagram to the record's address (empty: broadcast 255.255.255.255)
    // and port (0: 3000). -1 for missing arguments, 0 without a socket.
    int sendTo(const char* data, int length, const server* destination);
    // One datagram within the time-out (seconds, 0 = no limit); the sender's
    // port and address go into the record. 0 with lastError 4 (no socket) or
    // 5 (nothing in time).
    int recvFrom(char* buffer, int size, server* sender, int seconds);
    int recvFromWithin(char* buffer, int size, server* sender, std::chrono::milliseconds wait);
    // Creates the datagram socket now (sendTo creates it on first use); false when it can't.
    bool openDatagramSocket();

    void addHandler(int id, Handler handler);
    void InvokeHandler(int id, void* data, int value);

    bool isConnected() const { return connected; }
    // Connected, and the peer has neither closed nor reset the connection
    // (looked at without waiting and without taking any byte); a connection
    // found dead is closed.
    bool isAlive();
    // Bytes have come on the connection that no read took yet (looked at
    // without waiting and without taking any byte).
    bool bytesWaiting();
    int getLastError() const { return lastError.load(); }

private:
    enum class Wait { ready, timedOut, failed };
    static Wait waitReadable(int fd, std::chrono::steady_clock::time_point deadline, bool unlimited);
    int receiveOnce(char* buffer, int size, int seconds);
    // Closes the TCP socket (the peer closed, or the connection failed).
    void dropConnection();
    int connectSocket(const std::string& address, int port, const std::chrono::milliseconds* limit);

    std::map<int, Handler> handlers;
    bool connected = false;
    std::atomic<int> lastError{0};  // the search's sender and receiver threads both set it
    tcp_socket_t tcpSocket = static_cast<tcp_socket_t>(-1);  // -1 (INVALID_SOCKET): none
    tcp_socket_t udpSocket = static_cast<tcp_socket_t>(-1);
};
