// Whether a value can be carried whole inside a framed record.
#include "RecordFraming.h"

#include <cstdio>

namespace RecordFraming {

std::size_t splitAt(std::string_view value, const Framing& framing) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (framing.fieldSeparators.find(c) != std::string_view::npos ||
            framing.recordEnds.find(c) != std::string_view::npos)
            return i;
    }
    return std::string_view::npos;
}

std::size_t lineFieldCount(std::string_view line, std::string_view separators) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t field = 1;  // the field the next byte belongs to
    std::size_t count = 0;  // the last field that holds a byte
    for (const char c : line) {
        if (separators.find(c) != std::string_view::npos)
            ++field;
        else
            count = field;
    }
    return count;
}

std::string describe(char c) {
    switch (c) {
        case '\t': return "TAB";
        case '\n': return "LF";
        case '\r': return "CR";
        default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        return hex;
    }
    return std::string("'") + c + "'";
}

}  // namespace RecordFraming
