#include "RecordText.h"

#include "RecordFraming.h"

namespace Exchange {

std::size_t splitRecordFields(std::string_view record, std::string_view delimiter, bool keepEmpty,
                              RecordFieldViews& out) {
    std::size_t count = 0;
    std::size_t pendingEmpty = 0;  // empty fields seen since the last piece
    RecordFraming::forEachField(record, delimiter, [&](std::string_view piece) {
        if (piece.empty()) {
            ++pendingEmpty;
            return true;
        }
        if (keepEmpty) {
            for (; pendingEmpty > 0 && count < out.size(); --pendingEmpty) out[count++] = std::string_view();
        }
        pendingEmpty = 0;
        if (count < out.size()) out[count++] = piece;
        return count < out.size();
    });
    return count;
}

void appendJoinedRecord(std::string& out, std::string_view record, std::string_view delimiter) {
    // The delimiter once for each field boundary, written only before a
    // field that is not empty: those after the last such field fall away.
    std::size_t owed = 0;
    bool first = true;
    RecordFraming::forEachField(record, delimiter, [&](std::string_view piece) {
        if (!first) ++owed;
        first = false;
        if (!piece.empty()) {
            for (; owed > 0; --owed) out.append(delimiter.data(), delimiter.size());
            out.append(piece.data(), piece.size());
        }
        return true;
    });
}

}  // namespace Exchange
