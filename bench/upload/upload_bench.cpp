// Goods table upload through libtamsel as the host drives it:
//   Q4 road at 115200 baud: measured time against the pure line time of every
//     byte exchanged (ratio; the target is under 1.2). Two terminals: a
//     line-paced one (a command's bytes arrive at line speed, the answer
//     follows at line speed, as on a real cable), and the simulator's own
//     per-byte answer delay;
//   LAN road to the loopback terminal: records per second.
// 10,000 records in four portions. The debug log is off.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "LanTerminal.h"
#include "PtyPair.h"
#include "PtyTerminal.h"
#include "Q4Line.h"
#include "SimTerminal.h"
#include "TamselSession.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 10000;
constexpr int kPortions = 4;
constexpr unsigned kBaud = 115200;
constexpr double kByteSeconds = 10.0 / kBaud;  // start bit, 8 data bits, stop bit

std::string name(int i) { return "Товар " + std::to_string(i); }

// A Q4 terminal behind a line of kBaud: bytes written by the host arrive one
// byte time apart after the line is free; the answer starts when the
// command's last byte has arrived and its last byte arrives m byte times later.
class PacedTerminal {
public:
    explicit PacedTerminal(sim::Terminal& terminal) : line_(terminal) {
        thread_ = std::thread([this] { run(); });
    }
    ~PacedTerminal() {
        stop_ = true;
        thread_.join();
    }
    const std::string& path() const { return pty_.slavePath(); }
    long long bytes() const { return bytesIn_ + bytesOut_; }

private:
    void run() {
        const auto byteTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kByteSeconds));
        Clock::time_point lineFree = Clock::now();
        char buffer[4096];
        while (!stop_) {
            pollfd p{pty_.masterFd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
            if (n <= 0) continue;
            const Clock::time_point now = Clock::now();
            bytesIn_ += n;
            Clock::time_point arrived = std::max(now, lineFree) + byteTime * n;
            const std::string answer = line_.feed(std::string(buffer, static_cast<std::size_t>(n)));
            lineFree = arrived;
            if (answer.empty()) continue;
            const Clock::time_point done = arrived + byteTime * static_cast<long>(answer.size());
            std::this_thread::sleep_until(done);
            lineFree = done;
            bytesOut_ += static_cast<long long>(answer.size());
            pty_.writeMaster(answer);
        }
    }

    tamtest::PtyPair pty_;
    sim::Q4Line line_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> bytesIn_{0}, bytesOut_{0};
    std::thread thread_;
};

// The line time of the bytes the stock simulator exchanged: commands and
// answers as its exchange log holds them, each framed (checksum and CR).
long long loggedBytes(sim::PtyTerminal& pty) {
    long long n = 0;
    for (const auto& ex : pty.line().log()) {
        n += static_cast<long long>(ex.command.size()) + 3;
        if (!ex.answer.empty()) n += static_cast<long long>(ex.answer.size()) + 3;
    }
    return n;
}

double uploadSeconds(uploadtest::TamselSession& host, long id) {
    const auto start = Clock::now();
    for (int p = 0; p < kPortions; ++p) {
        const int from = kRecords * p / kPortions, to = kRecords * (p + 1) / kPortions;
        const char* mark = p + 1 == kPortions ? "last" : p == 0 ? "first" : "regular";
        if (!host.upload(id, uploadtest::goodsXml(from, to, name), uploadtest::u16(mark))) {
            std::fprintf(stderr, "upload failed: %ld %s\n", host.lastError().code, host.lastError().utf8().c_str());
            return -1;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void configureQ4(uploadtest::TamselSession& host, const std::string& port) {
    host.setFlag(u"EnableDebugLog", false);
    host.setNumber(u"DeviceModel", 1);
    host.setText(u"COMPort", port);
    host.setNumber(u"BaudRate", kBaud);
    host.setNumber(u"Delay", 200);
    host.setNumber(u"DBDest", 1);
    host.setFlag(u"ClearBeforeUpload", false);
}

// False (and the run is marked failed) when the upload did not go through or
// the terminal does not hold every record: no figure is then printed for it.
bool uploadedAll(benchmark::State& state, double seconds, sim::Terminal& terminal) {
    if (seconds < 0) {
        state.SkipWithError("upload failed");
        return false;
    }
    if (terminal.snapshot().databases[1].records.size() != static_cast<std::size_t>(kRecords)) {
        state.SkipWithError("the terminal does not hold every record");
        return false;
    }
    return true;
}

sim::TerminalState roomyState() {
    sim::TerminalState s = sim::defaultState();
    s.freeMemory = 1 << 26;
    return s;
}

void BM_Q4_LinePaced(benchmark::State& state) {
    for (auto _ : state) {
        sim::Terminal terminal(roomyState());
        PacedTerminal paced(terminal);
        uploadtest::TamselSession host(TAMSEL_PATH);
        configureQ4(host, paced.path());
        const long id = host.open();
        const double seconds = uploadSeconds(host, id);
        if (!uploadedAll(state, seconds, terminal)) {
            host.close(id);
            break;
        }
        const double line = static_cast<double>(paced.bytes()) * kByteSeconds;
        state.SetIterationTime(seconds);
        state.counters["records"] = static_cast<double>(terminal.snapshot().databases[1].records.size());
        state.counters["line_s"] = line;
        state.counters["measured_s"] = seconds;
        state.counters["ratio"] = seconds / line;
        host.close(id);
    }
}

void BM_Q4_SimulatorByteDelay(benchmark::State& state) {
    for (auto _ : state) {
        sim::Terminal terminal(roomyState());
        sim::PtyTerminal::Options options;
        options.byteDelayUs = sim::PtyTerminal::byteDelayFor(kBaud);
        sim::PtyTerminal pty(terminal, options);
        if (!pty.start()) {
            state.SkipWithError("no pty");
            break;
        }
        uploadtest::TamselSession host(TAMSEL_PATH);
        configureQ4(host, pty.slavePath());
        const long id = host.open();
        const double seconds = uploadSeconds(host, id);
        if (!uploadedAll(state, seconds, terminal)) {
            host.close(id);
            break;
        }
        const double line = static_cast<double>(loggedBytes(pty)) * kByteSeconds;
        state.SetIterationTime(seconds);
        state.counters["records"] = static_cast<double>(terminal.snapshot().databases[1].records.size());
        state.counters["line_s"] = line;
        state.counters["measured_s"] = seconds;
        state.counters["ratio"] = seconds / line;
        host.close(id);
    }
}

void BM_Lan_Loopback(benchmark::State& state) {
    for (auto _ : state) {
        sim::Terminal terminal(roomyState());
        sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
        if (!lan.start()) {
            state.SkipWithError("no LAN terminal");
            break;
        }
        uploadtest::TamselSession host(TAMSEL_PATH);
        host.setFlag(u"EnableDebugLog", false);
        host.setNumber(u"DeviceModel", 2);
        host.setText(u"LANIPAddr", "127.0.0.1");
        host.setNumber(u"LANTCPPort", lan.tcpPort());
        host.setNumber(u"LANDelimeterDB", ';');
        host.setNumber(u"DBDest", 1);
        const long id = host.open();
        const double seconds = uploadSeconds(host, id);
        if (!uploadedAll(state, seconds, terminal)) {
            host.close(id);
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["records"] = static_cast<double>(terminal.snapshot().databases[1].records.size());
        state.counters["records_per_s"] = kRecords / seconds;
        host.close(id);
    }
}

}  // namespace

BENCHMARK(BM_Q4_LinePaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Q4_SimulatorByteDelay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Lan_Loopback)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
