// What a frame lost on the serial line costs, on both drivers' DOS roads,
// with the drivers' own timings. Each road runs once with every frame
// answered and once with ten frames that never reach the terminal (the
// simulated terminal's "silence" fault): the difference, per lost frame, is
// printed in seconds and in resend periods (the silence after which a
// command goes again). A lost frame costs at least its resend: 1.0.
//   Tamsel, Q4 road (read time-out 300 ms unless --timeout-ms N):
//     a database of 200 records read into table XML ("NGDB", sent again
//     after 20 silent reads); its answers show the command and sequence
//     digit they answer;
//     a goods upload of 200 records ("NUDB", sent again after 3 silent
//     reads); its answers are "ACK" alone, so the answer still owed to a
//     record sent again is waited for before the next record (2.0 when the
//     terminal never got the first send).
//   Quorvin, older DOS terminal (wait time 300 ms): 200 records up ("PDB")
//     and back ("GDB"); a command goes again after every silent read.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DebugLogger.h"
#include "Device.h"
#include "OlderPty.h"
#include "OlderTerminal.h"
#include "PtyTerminal.h"
#include "Q4Line.h"
#include "SimTerminal.h"
#include "UploadRecord.h"
#include "device/TerminalDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 200;
constexpr int kLost = 10;
constexpr int kGoodBetween = 15;  // frames that pass between two lost ones

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void report(const char* road, double whole, double lossy, double period) {
    const double perFrame = (lossy - whole) / kLost;
    std::printf("%s\n  all answered %.2f s; %d frames lost %.2f s: %.2f s a lost frame = %.2f resend periods "
                "of %.2f s\n",
                road, whole, kLost, lossy, perFrame, perFrame / period, period);
}

// ---------------------------------------------------------------- Q4

sim::TerminalState q4State() {
    sim::TerminalState s = sim::defaultState();
    for (int i = 0; i < kRecords; ++i)
        s.databases[1].records.push_back("46" + std::to_string(1000000000 + i) + ";Item " + std::to_string(i) + ";" +
                                         std::to_string(i % 1000) + ".50;" + std::to_string(i % 97));
    return s;
}

// Ten frames of the command lost, kGoodBetween passing between two.
void loseFrames(sim::PtyTerminal& pty, const std::string& command) {
    for (int i = 0; i < kLost; ++i) {
        sim::Fault f = sim::fault(sim::Fault::Silence, 1, command);
        f.after = kGoodBetween;
        pty.line().addFault(f);
    }
}

// One run of the Q4 download; its seconds, or a negative figure when it failed.
double q4Download(long timeoutMs, bool lose, std::size_t& tableBytes) {
    sim::Terminal terminal(q4State());
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    if (!pty.start()) return -1;
    Device device;
    device.setModel(1);
    device.setPort(pty.slavePath(), 115200, timeoutMs);
    device.setDBDelimeter(";");
    device.setDBSrc(1);
    if (lose) loseFrames(pty, "NGDB");
    std::string xml;
    const Clock::time_point start = Clock::now();
    const bool ok = device.getTableTo1C(xml);
    const double seconds = since(start);
    tableBytes = xml.size();
    return ok ? seconds : -1;
}

UploadRecord::GoodsValues goods(int i) {
    UploadRecord::GoodsValues v;
    v[UploadRecord::BarCode] = "46" + std::to_string(1000000000 + i);
    v[UploadRecord::Name] = "Item " + std::to_string(i);
    v[UploadRecord::Price] = std::to_string(i % 1000) + ".50";
    v[UploadRecord::Quantity] = std::to_string(i % 97);
    return v;
}

double q4Upload(long timeoutMs, bool lose) {
    sim::Terminal terminal;
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    if (!pty.start()) return -1;
    Device device;
    device.setModel(1);
    device.setPort(pty.slavePath(), 115200, timeoutMs);
    device.setDBDest(1);
    if (!device.readDBParams()) return -1;
    if (lose) loseFrames(pty, "NUDB");
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRecords; ++i)
        if (!device.sendNamedField(goods(i), i == kRecords - 1)) return -1;
    if (!device.endFieldSendingFrom1C()) return -1;
    const double seconds = since(start);
    return terminal.snapshot().databases[1].records.size() == static_cast<std::size_t>(kRecords) ? seconds : -1;
}

// ---------------------------------------------------------------- Quorvin

struct OlderRig {
    older::OlderTerminal terminal;
    older::OlderPty pty{terminal};
    TerminalDevice device;
    bool open() {
        device.setPort(pty.portName().c_str());
        device.setBaudrate(1);
        return device.initComm() == 0;
    }
    // The first send of ten records lost: those with the sequence digits 1 to
    // 9 and 0 of the first ten after the first (each prefix hits once, so
    // the frame sent again goes through).
    void loseFrames(const std::string& prefix) {
        for (int i = 1; i <= kLost; ++i)
            terminal.addFault({older::Fault::Silence, 1, prefix + std::to_string(i % 10), std::string()});
    }
};

std::vector<std::string> olderFields(int i) {
    std::vector<std::string> f(8);
    f[0] = "46" + std::to_string(1000000000 + i);
    f[1] = "Item " + std::to_string(i);
    f[2] = std::to_string(i % 1000) + ".50";
    f[3] = std::to_string(1 + i % 50);
    return f;
}

// Seconds up and back, or negative figures when a way failed.
std::pair<double, double> quorvinUpAndBack(bool lose) {
    OlderRig rig;
    if (!rig.open()) return {-1, -1};
    TerminalDevice& d = rig.device;
    if (lose) rig.loseFrames("PDB1");
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
        d.dataToFields(olderFields(i));
        if (d.putRecord(1, false, false) != 0) return {-1, -1};
    }
    if (d.finish() != 0) return {-1, -1};
    const double up = since(start);
    if (rig.terminal.state().databases[0].size() != static_cast<std::size_t>(kRecords)) return {-1, -1};

    if (lose) rig.loseFrames("GDB1");
    start = Clock::now();
    int got = 0;
    for (;;) {
        const int r = d.getRecord(1);
        if (r < 0) return {up, -1};
        if (r == 0) break;
        ++got;
    }
    const double down = since(start);
    return {up, got == kRecords ? down : -1};
}

}  // namespace

int main(int argc, char** argv) {
    long timeoutMs = 300;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--timeout-ms") == 0) timeoutMs = std::atol(argv[i + 1]);
    DebugLoggerNameSpace::DebugLogger::getSingleton()->setEnabled(false, false);

    std::size_t wholeBytes = 0, lossyBytes = 0;
    const double downWhole = q4Download(timeoutMs, false, wholeBytes);
    const double downLossy = q4Download(timeoutMs, true, lossyBytes);
    if (downWhole < 0 || downLossy < 0 || wholeBytes != lossyBytes) {
        std::fprintf(stderr, "Q4 download failed (or its table differs)\n");
        return 1;
    }
    char road[160];
    std::snprintf(road, sizeof road, "Tamsel, Q4 download of %d records (\"NGDB\"), read time-out %ld ms:", kRecords,
                  timeoutMs);
    report(road, downWhole, downLossy, 20 * timeoutMs / 1000.0);

    const double upWhole = q4Upload(timeoutMs, false);
    const double upLossy = q4Upload(timeoutMs, true);
    if (upWhole < 0 || upLossy < 0) {
        std::fprintf(stderr, "Q4 upload failed\n");
        return 1;
    }
    std::snprintf(road, sizeof road,
                  "Tamsel, Q4 goods upload of %d records (\"NUDB\", answered \"ACK\" alone), read time-out %ld ms:",
                  kRecords, timeoutMs);
    report(road, upWhole, upLossy, 3 * timeoutMs / 1000.0);

    const auto whole = quorvinUpAndBack(false);
    const auto lossy = quorvinUpAndBack(true);
    if (whole.first < 0 || whole.second < 0 || lossy.first < 0 || lossy.second < 0) {
        std::fprintf(stderr, "Quorvin transfer failed\n");
        return 1;
    }
    std::snprintf(road, sizeof road, "Quorvin, %d records up (\"PDB\"), wait time 300 ms:", kRecords);
    report(road, whole.first, lossy.first, 0.3);
    std::snprintf(road, sizeof road, "Quorvin, %d records back (\"GDB\"), wait time 300 ms:", kRecords);
    report(road, whole.second, lossy.second, 0.3);
    return 0;
}
