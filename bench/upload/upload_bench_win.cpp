// Goods table upload through tamsel_d_x86_64.dll under Wine, as the host
// drives it, over a Wine COM port to the simulated Q4 terminal that the rig
// runs natively (tam_sim_q4 on a pseudo-terminal):
//   line-paced terminal (--line-baud 115200): a command's bytes take their
//     line time to arrive and the answer follows after its own, as on a cable;
//   simulator byte delay (--baud 115200): the answers are sent at line speed.
// Each prints the measured time against the pure line time of every byte
// exchanged (commands and answers framed with checksum and CR, 10 bits a
// byte at 115200 baud); the target ratio is under 1.2. 10,000 records in four
// portions; the debug log is off. Run it inside the rig (one command line):
//   build/win64/native/tests/win/tam_win_rig --sims build/win64/native/sim --
//       scripts/wine-run.sh build/win64/tests/win/tam_upload_bench_win.exe
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "WinDriver.h"
#include "WinRig.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 10000;
constexpr int kPortions = 4;
constexpr unsigned kBaud = 115200;
constexpr double kByteSeconds = 10.0 / kBaud;

std::wstring goodsXml(int from, int to) {
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table FullLoad=\"true\">\n";
    for (int i = from; i < to; ++i) {
        wchar_t code[32];
        std::swprintf(code, 32, L"46%011d", i);
        xml += std::wstring(L"<Record BarCode=\"") + code + L"\" Name=\"Товар " + std::to_wstring(i) + L"\" Price=\"" +
               std::to_wstring(i % 1000) + L".50\" Quantity=\"" + std::to_wstring(i % 97) + L"\"/>\n";
    }
    return xml + L"</Table>\n";
}

// Bytes of the exchanges in the simulator's dump, framed.
long long lineBytes(const std::string& dump, long long* records) {
    long long bytes = 0;
    *records = 0;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "rec 1 ") == 0)
            ++*records;
        if (line.compare(0, 9, "exchange ") != 0)
            continue;
        const std::size_t open1 = line.find('['), close1 = line.find("] -> [");
        const std::size_t close2 = line.rfind(']');
        if (open1 == std::string::npos || close1 == std::string::npos || close2 <= close1)
            continue;
        bytes += static_cast<long long>(close1 - open1 - 1) + 3;
        const long long answer = static_cast<long long>(close2 - (close1 + 6));
        if (answer > 0)
            bytes += answer + 3;
    }
    return bytes;
}

int run(const char* name, const std::string& option) {
    winrig::Rig rig;
    winrig::SimState state = winrig::SimState::defaults();
    state.values["freeMemory"] = std::to_string(1 << 26);
    winrig::Simulator q4(rig, "tam_sim_q4", {option, std::to_string(kBaud), "--state", state.file("bench.state")});
    windll::Driver driver;
    driver.setFlag("EnableDebugLog", false);
    driver.configureSerial(q4.comPort());
    driver.setNumber("BaudRate", kBaud);
    driver.setNumber("Delay", 200);
    driver.setNumber("DBDest", 1);
    driver.setFlag("ClearBeforeUpload", false);
    const long id = driver.open();
    if (id <= 0) {
        std::printf("%s: cannot open %s (error %ld)\n", name, q4.comPort().c_str(), driver.lastError().code);
        return 1;
    }
    const auto start = Clock::now();
    for (int p = 0; p < kPortions; ++p) {
        const int from = kRecords * p / kPortions, to = kRecords * (p + 1) / kPortions;
        const char* mark = p + 1 == kPortions ? "last" : p == 0 ? "first" : "regular";
        if (!driver.upload(id, goodsXml(from, to), mark)) {
            std::printf("%s: upload failed (error %ld)\n", name, driver.lastError().code);
            return 1;
        }
    }
    const double measured = std::chrono::duration<double>(Clock::now() - start).count();
    long long records = 0;
    const double line = static_cast<double>(lineBytes(q4.dump(), &records)) * kByteSeconds;
    if (records != kRecords) {
        std::printf("%s: the terminal holds %lld records, not %d\n", name, records, kRecords);
        return 1;
    }
    std::printf("%-28s records=%lld line_s=%.2f measured_s=%.2f ratio=%.3f\n", name, records, line, measured,
                measured / line);
    driver.close(id);
    return 0;
}

}  // namespace

int main() {
    int failed = run("Q4 line-paced 115200", "--line-baud");
    failed += run("Q4 simulator byte delay", "--baud");
    return failed == 0 ? 0 : 1;
}
