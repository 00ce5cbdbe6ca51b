/*
 * Answers UDP probes on a loopback socket from a background thread. The socket is bound before the
 * object exists, so the port is known before start(), which launches the thread that receives and
 * replies. The reply, its repeat count and the last probe are shared with that thread under one
 * mutex, so a test can change the answer while it runs.
 */
#include "UdpDiscoveryResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamtest {

std::unique_ptr<UdpDiscoveryResponder> UdpDiscoveryResponder::bind(const std::string& address, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 || (ntohl(at.sin_addr.s_addr) >> 24) != 127)
        return nullptr;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return nullptr;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Reads the bound address back, since with port 0 the system has only now picked the port.
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    return std::unique_ptr<UdpDiscoveryResponder>(new UdpDiscoveryResponder(fd, address, ntohs(at.sin_port)));
}

UdpDiscoveryResponder::UdpDiscoveryResponder(int fd, std::string address, std::uint16_t port)
    : fd_(fd), address_(std::move(address)), port_(port) {}

UdpDiscoveryResponder::~UdpDiscoveryResponder() {
    // The thread polls fd_, so it must have ended before the descriptor is closed.
    stop();
    ::close(fd_);
}

server UdpDiscoveryResponder::makeRecord(std::int32_t tcpPort, const std::string& name, const std::string& serial) {
    server record{};
    record.port = tcpPort;
    copyServerText(record.name, kServerNameSize, name.c_str());
    copyServerText(record.serial, kServerSerialSize, serial.c_str());
    return record;
}

void UdpDiscoveryResponder::setReply(const server& record) {
    const auto bytes = encodeServer(record);
    setReplyBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void UdpDiscoveryResponder::setReplyBytes(std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(bytes);
}

void UdpDiscoveryResponder::setRepliesPerProbe(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    repliesPerProbe_ = count;
}

std::vector<std::uint8_t> UdpDiscoveryResponder::lastProbe() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastProbe_;
}

void UdpDiscoveryResponder::start() {
    if (!thread_.joinable()) {
        // Cleared before the thread exists; left set by an earlier stop(), it would end run() at
        // once.
        stop_ = false;
        thread_ = std::thread([this] { run(); });
    }
}

void UdpDiscoveryResponder::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void UdpDiscoveryResponder::run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms limit bounds how long stop() waits for an idle thread to see stop_.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        std::uint8_t buf[1500];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got <= 0)
            continue;
        // Answer only inside loopback.
        if ((ntohl(from.sin_addr.s_addr) >> 24) != 127)
            continue;
        std::vector<std::uint8_t> reply;
        int times = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastProbe_.assign(buf, buf + got);
            reply = reply_;
            times = repliesPerProbe_;
        }
        // Counted after lastProbe_ is stored, so whoever sees the new count finds that probe or a
        // later one.
        ++probes_;
        // With an empty reply or a count of 0 the probe is counted but gets no answer.
        for (int i = 0; i < times && !reply.empty(); ++i)
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), fromLen);
    }
}

}  // namespace tamtest
