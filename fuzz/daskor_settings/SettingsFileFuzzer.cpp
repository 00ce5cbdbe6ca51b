// Reads arbitrary bytes as the settings file Daskor.ini: every value taken
// from it fits the program's buffers, the port is one the program can use,
// and what is written back reads again within the same bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Settings.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void checkBounds(const daskor::DaskorSettings& s) {
    check(s.record.lastTaskPath.size() <= daskor::kSettingsPathMax);
    check(s.record.languageName.size() <= daskor::kLanguageNameKept);
    check(s.recent.size() <= daskor::kRecentMax);
    for (const std::string& path : s.recent)
        check(!path.empty() && path.size() <= daskor::kSettingsPathMax);
    check(daskor::IsPortText(s.tcpPort));
    check(s.interfaceAddress.size() <= daskor::kInterfaceAddressMax);
    check(s.downloadFolder.size() <= daskor::kTransferPathMax);
    check(s.uploadFilePath.size() <= daskor::kTransferPathMax);
    for (const std::string* text : {&s.record.lastTaskPath, &s.record.languageName, &s.interfaceAddress,
                                    &s.downloadFolder, &s.uploadFilePath})
        check(text->find('\r') == std::string::npos);
}

daskor::DaskorSettings read(std::string_view text) {
    daskor::DaskorSettings s;
    // Every recent path but an empty one "opens": the list then holds what
    // the text gave.
    ParseSettings(s, text, text.empty(), [](const std::string& path) { return !path.empty(); });
    ParseTransferSections(s, text, text.empty());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const daskor::DaskorSettings first = read(text);
    checkBounds(first);
    const daskor::DaskorSettings again = read(daskor::FormatSettings(first));
    checkBounds(again);
    return 0;
}
