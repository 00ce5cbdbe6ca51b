// Whether a value can be carried whole inside a record that a road frames by
// a field delimiter and record ends: a field delimiter or a line break inside
// the value would make the far end read more fields or more records than were
// given (the value after it would land in the next field, or start a record
// of its own).
//
// The fields of a record end at its field delimiter (forEachField). A
// delimiter of one character is that character; a longer one (a terminal may
// report one, e.g. ";;") ends a field only as its whole text, so a lone ';'
// of a ";;" record is a byte of its field: "4600001;;Milk;;10" holds three
// fields. The host's own delimiters are one character each.
//
// Every record road of the drivers asks this one question before it sends or
// writes a record; each road names its own framing:
//   Tamsel, Q4 command road    the terminal's delimiter; LF (CR is refused on
//                              every command text already)
//   Tamsel, LAN and relay      the terminal's delimiter; LF
//   Tamsel, SD card record     the terminal's delimiter; LF
//   Quorvin, DOS terminal      TAB; LF
//   Quorvin, CE/Android file   TAB; LF and CR (the file's lines end in CR LF)
//
// A line of a text file of records (the uploads from a text file of both
// drivers) is one record as it stands: a terminal record has eight fields, and
// a line that carries more would lose the rest. lineFieldCount tells how many
// a line carries, so that such a line is refused, not cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace RecordFraming {

struct Framing {
    std::string_view fieldDelimiter;  // ends a field (a longer one as its whole text)
    std::string_view recordEnds;      // each byte ends a record
};

// Offset of the first byte of `value` at which the delimiter would end the
// field early: where the delimiter's text begins inside the value, or where
// the value's end and the delimiter after it would read as the delimiter
// earlier ("Tea;" before ";;" reads "Tea;;;": the field would end after
// "Tea"). npos when the delimiter ends the field only after the value. With
// a one-character delimiter: the first time that character stands in it.
std::size_t fieldEndAt(std::string_view value, std::string_view delimiter);

// Offset of the first byte of `value` that the framing reads as the end of a
// field (fieldEndAt) or of a record; npos when the value is carried whole.
std::size_t splitAt(std::string_view value, const Framing& framing);

inline bool splits(std::string_view value, const Framing& framing) {
    return splitAt(value, framing) != std::string_view::npos;
}

// Calls field(piece) for each field of `record` cut at `delimiter` (see
// above), in order and every empty one included: n delimiters give n + 1
// pieces ("a;;b;" with ";" gives "a", "", "b", ""; with ";;" "a", "b;"). It
// stops early when field returns false. With no delimiter the record is one
// field.
template <class F>
void forEachField(std::string_view record, std::string_view delimiter, F&& field) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = delimiter.empty() ? std::string_view::npos : record.find(delimiter, start);
        const std::size_t stop = end == std::string_view::npos ? record.size() : end;
        if (!field(record.substr(start, stop - start)) || end == std::string_view::npos) return;
        start = end + delimiter.size();
    }
}

// How many fields a record carries, cut at `delimiter`: the fields up to its
// last one that is not empty (empty fields at the end carry nothing; an empty
// first field holds the place of field 1). With ";": "a;;b;" 3, ";b" 2, "" 0.
std::size_t fieldCount(std::string_view record, std::string_view delimiter);

// How many fields a line of a text file carries, cut at `delimiter`: the
// fields up to its last one that is not empty (empty fields at the end carry
// nothing; an empty first field counts, it holds the place of field 1). A CR
// that ends the line belongs to its line end. With ";": "a;b" 2, ";b" 2,
// "a;;" 1, "a;b\r" 2, ";;" and "" 0; with ";;": "a;;;;b" 3, "a;b" 1.
std::size_t lineFieldCount(std::string_view line, std::string_view delimiter);

// How an error text names the byte: "TAB", "LF", "CR", or the character in
// quotes ("';'"); any other control byte as its hexadecimal code ("0x1F").
std::string describe(char c);

}  // namespace RecordFraming
