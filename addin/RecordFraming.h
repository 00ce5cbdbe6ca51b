// Whether a value can be carried whole inside a record that a road frames by
// separators: a field separator or a line break inside the value would make
// the far end read more fields or more records than were given (the value
// after it would land in the next field, or start a record of its own).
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
    std::string_view fieldSeparators;  // each byte ends a field (a set)
    std::string_view recordEnds;       // each byte ends a record
};

// Offset of the first byte of `value` that the framing reads as the end of a
// field or of a record; npos when the value is carried whole.
std::size_t splitAt(std::string_view value, const Framing& framing);

inline bool splits(std::string_view value, const Framing& framing) {
    return splitAt(value, framing) != std::string_view::npos;
}

// How many fields a line of a text file carries when each byte of
// `separators` separates two fields: the fields up to its last one that is not
// empty (empty fields at the end carry nothing; an empty first field counts,
// it holds the place of field 1). A CR that ends the line belongs to its line
// end. "a;b" 2, ";b" 2, "a;;" 1, "a;b\r" 2, ";;" and "" 0.
std::size_t lineFieldCount(std::string_view line, std::string_view separators);

// How an error text names the byte: "TAB", "LF", "CR", or the character in
// quotes ("';'"); any other control byte as its hexadecimal code ("0x1F").
std::string describe(char c);

}  // namespace RecordFraming
