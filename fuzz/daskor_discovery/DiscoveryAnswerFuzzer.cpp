// Discovery answers as they come off the network, several per input (split
// at every 300 bytes): whatever arrives, each taken entry has a port within
// 1..65535, terminated texts, and the table never grows beyond 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TerminalSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<server> found;
    std::size_t at = 0;
    do {
        const std::size_t n = size - at < kServerRecordSize ? size - at : kServerRecordSize;
        daskor::TakeDiscoveryAnswer(found, data + at, n, "127.0.0.1");
        at += n;
    } while (at < size);
    if (found.size() > daskor::kTerminalTableSize)
        std::abort();
    for (const server& s : found) {
        if (s.port < 1 || s.port > 65535 || strnlen(s.name, sizeof s.name) == sizeof s.name ||
            strnlen(s.serial, sizeof s.serial) == sizeof s.serial || std::strcmp(s.ip, "127.0.0.1") != 0)
            std::abort();
    }
    return 0;
}
