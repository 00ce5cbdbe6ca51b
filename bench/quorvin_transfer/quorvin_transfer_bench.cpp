// Record transfer of the older DOS terminal device at 115200 bit/s: 10,000
// records up (PDB) and back (GDB) through the simulated terminal, whose line
// takes 10 bits a byte in both directions. Each direction's time is compared
// with the pure line time of the bytes that crossed the line (target: within
// 1.2x).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "OlderPty.h"
#include "OlderTerminal.h"
#include "common/Common.h"
#include "device/TerminalDevice.h"

namespace {

// Used both for the simulated line and for the ideal time in lineSeconds, so the two cannot drift
// apart. The device's own rate is chosen separately, through setBaudrate.
constexpr unsigned kBaud = 115200;
constexpr int kRecords = 10000;

// Adds up both directions as if they never overlap, with one byte more per exchange than command
// and reply hold. A 20-byte command with a 10-byte reply counts as 31 bytes: 310 bits / 115200 =
// about 2.7 ms.
double lineSeconds(const std::vector<older::Exchange>& log) {
    std::size_t bytes = 0;
    for (const older::Exchange& e : log) bytes += e.command.size() + 1 + e.reply.size();
    return static_cast<double>(bytes) * 10.0 / kBaud;
}

}  // namespace

int main() {
    older::OlderTerminal terminal;
    // Declared after the terminal it is built on and before the device that opens its port, so
    // destruction runs in the opposite order.
    older::OlderPty pty(terminal, kBaud);
    TerminalDevice device;
    device.setPort(pty.portName().c_str());
    device.setBaudrate(1);
    if (device.initComm() != 0) {
        std::fprintf(stderr, "initComm failed: %d\n", device.getLastError());
        return 1;
    }
    std::vector<std::string> fields(8);
    using Clock = std::chrono::steady_clock;

    // Drops whatever initComm exchanged, so the line time covers the same traffic as the clock
    // started next.
    terminal.clearLog();
    const Clock::time_point upStart = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
        fields[0] = "46" + std::to_string(1000000000 + i);
        fields[1] = Common::Convert::WideToCP1251(L"Молоко «Весёлое» 3,2% " + std::to_wstring(i));
        fields[2] = std::to_string(10 + i % 990) + ".50";
        fields[3] = std::to_string(1 + i % 50);
        device.dataToFields(fields);
        if (device.putRecord(1, false, false) != 0) {
            std::fprintf(stderr, "upload failed at %d: %d\n", i, device.getLastError());
            return 1;
        }
    }
    // Its time and its exchanges both fall into the upload, because the clock and the log are read
    // only afterwards.
    if (device.finish() != 0) return 1;
    const double up = std::chrono::duration<double>(Clock::now() - upStart).count();
    const double upLine = lineSeconds(terminal.log());

    // Without this the upload's bytes would be counted into the download's line time and make its
    // ratio look better.
    terminal.clearLog();
    const Clock::time_point downStart = Clock::now();
    int got = 0;
    for (;;) {
        const int r = device.getRecord(1);
        if (r < 0) {
            std::fprintf(stderr, "download failed after %d: %d\n", got, device.getLastError());
            return 1;
        }
        // Here 0 means the end and brings no record, so the loop leaves before counting; a
        // negative result is an error.
        if (r == 0) break;
        ++got;
    }
    const double down = std::chrono::duration<double>(Clock::now() - downStart).count();
    const double downLine = lineSeconds(terminal.log());
    // An incomplete download stops the program before the figures, since a ratio over fewer
    // records would not be comparable.
    if (got != kRecords) {
        std::fprintf(stderr, "downloaded %d records of %d\n", got, kRecords);
        return 1;
    }
    // A ratio of 1.0 would mean the line was busy the whole time; anything above is waiting and
    // processing. Missing the target does not change the exit code.
    std::printf("upload of %d records at %u bit/s: %.2f s, pure line time %.2f s, ratio %.3fx (target 1.2x)\n",
                kRecords, kBaud, up, upLine, up / upLine);
    std::printf("download of %d records at %u bit/s: %.2f s, pure line time %.2f s, ratio %.3fx (target 1.2x)\n",
                kRecords, kBaud, down, downLine, down / downLine);
    return 0;
}
