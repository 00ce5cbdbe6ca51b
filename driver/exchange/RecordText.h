// Records read back from a terminal, as text: the lines of a LAN payload, the
// fields of one record, and the record line written to a download file.
//
// Fields end at the delimiter as RecordFraming::forEachField cuts a record:
// at a one-character delimiter's character, at a longer delimiter's whole
// text (a terminal may report ";;": "4600001;;Milk;;10" holds three fields).
// Every record read back (LAN payload lines, Q4 answers, SD-DBF records) is
// split with keepEmpty = true: every empty field keeps its place, a leading
// one included, so no value moves into another field's column; empty fields
// at the end of the record fall away (the record is filled up to eight
// fields later anyway). (keepEmpty = false drops every empty field and moves
// the later fields forward.) With a one-character delimiter both split
// exactly as StringUtils::Split does, but into views, stopping after the
// pieces the caller needs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace Exchange {

constexpr std::size_t kRecordFields = 8;

using RecordFieldViews = std::array<std::string_view, kRecordFields>;

// The first pieces (at most eight) of the record cut at `delimiter`, empty
// ones as keepEmpty says, as views into `record`; gives their number.
std::size_t splitRecordFields(std::string_view record, std::string_view delimiter, bool keepEmpty,
                              RecordFieldViews& out);

// Appends the record's fields, split with empty fields kept, joined by the
// delimiter once between two fields (a database line of a download file:
// every field in its place, padding blanks included; delimiters at the end
// of the record are gone).
void appendJoinedRecord(std::string& out, std::string_view record, std::string_view delimiter);

// Calls `line(std::string_view)` for each line of a LAN payload: cut at "\n",
// which is removed together with a CR right before it (terminals that end
// their lines with CR LF); empty lines are skipped, and a last line without
// "\n" still counts.
template <class F>
void forEachPayloadLine(std::string_view payload, F&& line) {
    std::size_t start = 0;
    while (start < payload.size()) {
        const std::size_t lf = payload.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? payload.size() : lf;
        if (lf != std::string_view::npos && end > start && payload[end - 1] == '\r') --end;
        if (end > start) line(payload.substr(start, end - start));
        start = (lf == std::string_view::npos ? payload.size() : lf) + 1;
    }
}

}  // namespace Exchange
