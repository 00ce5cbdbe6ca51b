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

// How an error text names the byte: "TAB", "LF", "CR", or the character in
// quotes ("';'"); any other control byte as its hexadecimal code ("0x1F").
std::string describe(char c);

}  // namespace RecordFraming
