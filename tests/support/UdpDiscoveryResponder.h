// A simulated LAN terminal's discovery side: a UDP socket bound to a
// loopback address that answers each probe with a found-terminal record.
#pragma once

#include "LanDevice/server.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamtest {

class UdpDiscoveryResponder {
public:
    // Binds address:port (port 0 picks a free one); null when the address
    // is not 127.0.0.0/8 or cannot be bound.
    static std::unique_ptr<UdpDiscoveryResponder> bind(const std::string& address, std::uint16_t port);
    ~UdpDiscoveryResponder();
    UdpDiscoveryResponder(const UdpDiscoveryResponder&) = delete;
    UdpDiscoveryResponder& operator=(const UdpDiscoveryResponder&) = delete;

    // The record sent back (the terminal's TCP port, name, serial; the ip
    // field carries whatever the terminal puts there).
    void setReply(const server& record);
    // Exact bytes to send back instead (e.g. a short or odd answer).
    void setReplyBytes(std::vector<std::uint8_t> bytes);
    // Answers each probe this many times.
    void setRepliesPerProbe(int count);

    void start();
    void stop();

    std::uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }
    int probesReceived() const { return probes_.load(); }
    // The last datagram that arrived.
    std::vector<std::uint8_t> lastProbe() const;

    static server makeRecord(std::int32_t tcpPort, const std::string& name, const std::string& serial);

private:
    UdpDiscoveryResponder(int fd, std::string address, std::uint16_t port);
    void run();

    int fd_;
    std::string address_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> probes_{0};
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> reply_;
    std::vector<std::uint8_t> lastProbe_;
    int repliesPerProbe_ = 1;
    std::thread thread_;
};

}  // namespace tamtest
