// Exchange files of a Windows CE/Android terminal over the loopback: 100,000
// goods records written into the exchange file and put to the simulated
// terminal software, then fetched and split back into fields. Prints the
// time of each direction, the records per second and the file size.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "LanTerminal.h"
#include "common/Common.h"
#include "device/TerminalDeviceWinCe_wi_fi.h"

namespace {
// Sets the size of the upload and is also the count the download must reach for exit code 0.
constexpr int kRecords = 100000;
}

int main() {
    sim::TerminalState state = sim::defaultState();
    state.exchangeFiles = true;
    sim::Terminal terminal(state);
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    if (!lan.start()) {
        std::fprintf(stderr, "%s\n", lan.error().c_str());
        return 1;
    }
    TerminalDeviceWinCe_wi_fi device;
    device.setIpAddress(L"127.0.0.1");
    device.setIpPort(lan.tcpPort());
    device.setDbIndex(1);
    device.setDestination(1);
    using Clock = std::chrono::steady_clock;

    // Only the first four fields are filled; the other four go up empty. The same vector later
    // receives the downloaded fields.
    std::vector<std::string> fields(8);
    const Clock::time_point upStart = Clock::now();
    for (int i = 0; i < kRecords; ++i) {
        // Ten digits after "46" for every i below 100,000, so the codes are unique and all 12
        // characters long.
        fields[0] = "46" + std::to_string(1000000000 + i);
        fields[1] = Common::Convert::WideToCP1251(L"Молоко «Весёлое» 3,2% " + std::to_wstring(i));
        fields[2] = std::to_string(10 + i % 990) + ".50";
        fields[3] = std::to_string(1 + i % 50);
        // The device takes a record in two steps: the fields first, then putRecord, which sends
        // what was set last.
        device.dataToFields(fields);
        if (device.putRecord(1, false, false) != 0) {
            std::fprintf(stderr, "putRecord failed at %d: %d\n", i, device.getLastError());
            return 1;
        }
    }
    // Kept inside the timed part, so the upload time covers completing the transfer and not just
    // handing over the records.
    if (device.finish() != 0) {
        std::fprintf(stderr, "finish failed: %d\n", device.getLastError());
        return 1;
    }
    const double up = std::chrono::duration<double>(Clock::now() - upStart).count();
    // Read before the download starts, while the last logged request still belongs to the upload;
    // a later reading would pick up a request of the fetch.
    const std::uint32_t fileSize = lan.requests().back().length;

    const Clock::time_point downStart = Clock::now();
    int records = 0;
    int more = 1;
    // A return of 0 still delivers a record, the last one, so it is split and counted before the
    // loop ends: 99,999 returns of 1 and one of 0 make 100,000. Testing for 0 before the count
    // would lose one record.
    while (more == 1) {
        more = device.getRecord(1);
        if (more < 0) {
            std::fprintf(stderr, "getRecord failed: %d\n", device.getLastError());
            return 1;
        }
        // Splitting into fields is part of the measured download, as joining them is part of the
        // upload.
        device.dataFromFields(fields);
        ++records;
    }
    const double down = std::chrono::duration<double>(Clock::now() - downStart).count();
    std::printf("exchange file: %d records, %u bytes\n", kRecords, fileSize);
    std::printf("upload:   %.3f s (%.0f records/s)\n", up, kRecords / up);
    std::printf("download: %.3f s (%.0f records/s), %d records read\n", down, records / down, records);
    // The exit code reflects only the record count; the speeds are printed and not judged.
    return records == kRecords ? 0 : 1;
}
