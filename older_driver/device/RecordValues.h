// Whether the eight values of a record reach the terminal as the same eight
// values: a field separator or a line break inside a value would make the
// terminal (or the file its records later go to) read more fields or more
// records than were given. Such a record is refused whole, before anything of
// it is sent or written, with device error 63; the device's error text then
// names the field and the byte (refusalText).
//
// A line of a text file uploaded as it stands (fileToBase) is one record: a
// line with more fields than a record has would lose the rest, and is
// refused the same way (the text then names the line and its fields).
//
// How each road frames its records:
//   DOS terminal        the database separator; LF (a CR, which would end the
//                       frame, is sent as a blank: no split)
//   exchange file       the database separator; LF and CR (the lines of the
//   (CE/Android)        file end in CR LF)
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "RecordFraming.h"

namespace RecordValues {

// Where a record would be split: the field (0..7; -1: nowhere) and the byte.
struct Split {
    int field = -1;
    char byte = 0;
    bool found() const { return field >= 0; }
};

using Fields = std::array<std::string, 8>;

// The first value that holds one of the framing's bytes.
Split firstSplit(const Fields& fields, const RecordFraming::Framing& framing);

// A DOS terminal's record; the exchange file's line. The DOS terminal's
// bytes (the separator and LF) are what both roads split at: the host checks
// a whole portion of a goods table with dosTerminalSplit before it sends any
// record.
Split dosTerminalSplit(const Fields& fields, unsigned char separator);
Split exchangeFileSplit(const Fields& fields, unsigned char separator);

// The device's error text of a refused record, in code page 1251: field
// number (from 1) and the byte, as "Значение поля 2 содержит разделитель
// полей или перевод строки: TAB!".
std::string refusalText(const Split& split);

// The device's error text of a refused line of a text file (fileToBase) that
// holds more fields than a terminal record, in code page 1251: the line's
// number in the file and its fields, as "Строка 2 файла: полей 9, в записи
// не больше 8!".
std::string lineRefusalText(std::size_t line, std::size_t fields);

// The same for a line of the file with a CR that does not end it (the CR of
// a CR LF line end does), as "Строка 2 файла: символ CR не в конце строки!".
std::string lineCrRefusalText(std::size_t line);

}  // namespace RecordValues
