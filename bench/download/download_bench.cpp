// Download of a 1,000,000-record document over the LAN road into table XML.
//
// A loopback peer plays the LAN terminal: it answers the request with the
// whole document (header, payload, trailer) prepared before the clock runs.
// Each iteration times Device::getTableTo1C (request, receive, lines, fields,
// escaping, XML) and then, in the same run, a plain std::string append of
// the very same XML, line by line; the counters give
//   xml_MBps      MB of table XML produced per second by the download,
//   append_MBps   the same bytes appended by plain string appends,
//   ratio         download time / append time,
//   peak_MB       the process's peak resident memory during the download
//                 above what it held before (payload buffer, XML text).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Device.h"
#include "LanDevice/LanRequest.h"

namespace {

constexpr std::size_t kRecords = 1000000;

// Document records as terminals send them: barcode and quantity, some with a
// Windows-1251 name field and characters the XML must escape.
std::string makePayload() {
    std::string payload;
    payload.reserve(kRecords * 32);
    char line[96];
    for (std::size_t i = 0; i < kRecords; ++i) {
        int n;
        if (i % 10 == 0)
            n = std::snprintf(line, sizeof line, "46%011zu;%zu;\xCC\xEE\xEB\xEE\xEA\xEE \"A&B\" <%zu>\n", i, i % 97, i);
        else
            n = std::snprintf(line, sizeof line, "46%011zu;%zu\n", i, i % 97 + 1);
        payload.append(line, static_cast<std::size_t>(n));
    }
    return payload;
}

std::string header(uint8_t status, uint32_t length) {
    const auto b = LANRequest::make(status, 0, length).encode();
    return std::string(b.begin(), b.end());
}

// A loopback listener that answers every request on its connections with `answer`.
class Peer {
public:
    explicit Peer(std::string answer) : answer_(std::move(answer)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Peer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void run() {
        while (!stop_) {
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            char request[LANRequest::Size];
            for (;;) {
                std::size_t got = 0;
                while (got < sizeof request) {
                    const ssize_t n = ::recv(c, request + got, sizeof request - got, 0);
                    if (n <= 0) break;
                    got += static_cast<std::size_t>(n);
                }
                if (got < sizeof request) break;
                std::size_t sent = 0;
                while (sent < answer_.size()) {
                    const ssize_t n = ::send(c, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            ::close(c);
        }
    }
    std::string answer_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Resident memory figures of the process (kB): current and peak.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_LanDocumentToTableXml(benchmark::State& state) {
    const std::string payload = makePayload();
    Peer peer(header(0, static_cast<uint32_t>(payload.size())) + payload + header(0, 0));

    Device device;
    device.setModel(2);
    device.setLanDeviceIPAddr("127.0.0.1");
    device.setLanDeviceIPPort(peer.port());
    device.setDBDelimeter(";");
    device.setFDDelimeter(";");
    device.setDBSrc(101);

    double downloadSeconds = 0, appendSeconds = 0, xmlBytes = 0;
    long peakKb = 0;
    for (auto _ : state) {
        std::string xml;
        const long before = statusKb("VmRSS:");
        resetPeak();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = device.getTableTo1C(xml);
        const auto t1 = std::chrono::steady_clock::now();
        const long peak = statusKb("VmHWM:");
        if (!ok) {
            state.SkipWithError("download failed");
            break;
        }
        peakKb = std::max(peakKb, peak - before);

        // The same bytes by plain appends, one line at a time.
        std::vector<std::pair<std::size_t, std::size_t>> lines;
        lines.reserve(kRecords + 4);
        for (std::size_t at = 0; at < xml.size();) {
            std::size_t end = xml.find('\n', at);
            end = end == std::string::npos ? xml.size() : end + 1;
            lines.emplace_back(at, end - at);
            at = end;
        }
        const auto t2 = std::chrono::steady_clock::now();
        std::string plain;
        for (const auto& l : lines) plain.append(xml, l.first, l.second);
        const auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plain.data());
        if (plain != xml) state.SkipWithError("append differs");

        downloadSeconds += std::chrono::duration<double>(t1 - t0).count();
        appendSeconds += std::chrono::duration<double>(t3 - t2).count();
        xmlBytes += static_cast<double>(xml.size());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["records"] = static_cast<double>(kRecords);
    state.counters["xml_MB"] = xmlBytes / state.iterations() / 1e6;
    state.counters["xml_MBps"] = xmlBytes / downloadSeconds / 1e6;
    state.counters["append_MBps"] = xmlBytes / appendSeconds / 1e6;
    state.counters["ratio"] = downloadSeconds / appendSeconds;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["payload_MB"] = static_cast<double>(payload.size()) / 1e6;
}
BENCHMARK(BM_LanDocumentToTableXml)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
