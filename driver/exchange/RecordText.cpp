#include "RecordText.h"

namespace Exchange {

std::size_t splitRecordFields(std::string_view record, std::string_view delimiters, bool keepEmpty,
                              RecordFieldViews& out) {
    std::size_t count = 0;
    std::size_t pendingEmpty = 0;  // empty fields seen since the last piece
    std::size_t start = 0;
    while (count < out.size()) {
        const std::size_t end = delimiters.empty() ? std::string_view::npos : record.find_first_of(delimiters, start);
        const std::size_t stop = end == std::string_view::npos ? record.size() : end;
        if (stop == start) {
            ++pendingEmpty;
        } else {
            if (keepEmpty) {
                for (; pendingEmpty > 0 && count < out.size(); --pendingEmpty) out[count++] = std::string_view();
            }
            pendingEmpty = 0;
            if (count < out.size()) out[count++] = record.substr(start, stop - start);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return count;
}

void appendJoinedRecord(std::string& out, std::string_view record, std::string_view delimiters) {
    // One delimiter text for each field boundary, written only before a
    // field that is not empty: those after the last such field fall away.
    std::size_t owed = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = delimiters.empty() ? std::string_view::npos : record.find_first_of(delimiters, start);
        const std::size_t stop = end == std::string_view::npos ? record.size() : end;
        if (stop > start) {
            for (; owed > 0; --owed) out.append(delimiters.data(), delimiters.size());
            out.append(record.data() + start, stop - start);
        }
        if (end == std::string_view::npos) break;
        ++owed;
        start = end + 1;
    }
}

}  // namespace Exchange
