// Whether a value can be carried whole inside a framed record.
#include "RecordFraming.h"

#include <cstdio>

namespace RecordFraming {

std::size_t fieldEndAt(std::string_view value, std::string_view delimiter) {
    if (delimiter.empty()) return std::string_view::npos;
    const std::size_t inside = value.find(delimiter);
    if (inside != std::string_view::npos) return inside;
    // A delimiter that would begin within the value's last bytes and end in
    // the delimiter that follows it (only a longer delimiter can).
    const std::size_t from = value.size() >= delimiter.size() ? value.size() - delimiter.size() + 1 : 0;
    for (std::size_t i = from; i < value.size(); ++i) {
        const std::size_t held = value.size() - i;  // of the delimiter's bytes, those the value would hold
        if (delimiter.compare(0, held, value.substr(i)) == 0 &&
            delimiter.compare(held, std::string_view::npos, delimiter.substr(0, delimiter.size() - held)) == 0)
            return i;
    }
    return std::string_view::npos;
}

std::size_t splitAt(std::string_view value, const Framing& framing) {
    const std::size_t recordEnd = value.find_first_of(framing.recordEnds);
    const std::size_t fieldEnd = fieldEndAt(value, framing.fieldDelimiter);
    return recordEnd < fieldEnd ? recordEnd : fieldEnd;
}

std::size_t fieldCount(std::string_view record, std::string_view delimiter) {
    std::size_t seen = 0;
    std::size_t count = 0;  // the last field that holds a byte
    forEachField(record, delimiter, [&](std::string_view piece) {
        ++seen;
        if (!piece.empty()) count = seen;
        return true;
    });
    return count;
}

std::size_t lineFieldCount(std::string_view line, std::string_view delimiter) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return fieldCount(line, delimiter);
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
