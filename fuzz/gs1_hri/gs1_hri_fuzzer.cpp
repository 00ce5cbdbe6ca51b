// Raw GS1 codes from a terminal's scanner: any bytes convert or are refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Gs1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string hri = Exchange::GS1ToHRI(raw);
    if (!hri.empty()) {
        // Every group adds "(" ai ")" and drops at most one GS: the text never shrinks
        // by more than the GS bytes of the code, and it begins with an identifier.
        if (hri.front() != '(') std::abort();
        std::size_t gs = 0;
        for (char c : raw) gs += c == Exchange::kGS1GroupSeparator;
        if (hri.size() + gs < raw.size()) std::abort();
    }
    const std::string shown = Exchange::barcodeEnc(raw, true, 0);
    if (shown.empty() != raw.empty()) std::abort();
    return 0;
}
