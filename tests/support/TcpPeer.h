// The far end of a TCP connection on a loopback address: a LAN terminal or
// relay server as the tests script it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tamtest {

class TcpPeer {
public:
    // Listens on address:port (port 0 picks a free one); null when the
    // address is not 127.0.0.0/8 or cannot be bound.
    static std::unique_ptr<TcpPeer> listenOn(const std::string& address, std::uint16_t port = 0);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }

    // Takes the next incoming connection (dropping the current one).
    bool accept(std::chrono::milliseconds timeout);
    // Reads until count bytes came, the peer closed or the time-out passed.
    std::string read(std::size_t count, std::chrono::milliseconds timeout);
    bool write(const std::string& bytes);
    void closeConnection();

    // Runs script(*this) on a thread of its own; wait() joins it.
    void serve(std::function<void(TcpPeer&)> script);
    void wait();

private:
    TcpPeer(int listenFd, std::string address, std::uint16_t port);

    int listenFd_;
    int connFd_ = -1;
    std::string address_;
    std::uint16_t port_;
    std::thread thread_;
};

}  // namespace tamtest
