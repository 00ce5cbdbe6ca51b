// Record forms of the database upload: how one goods record (16 texts) or one
// line of a text file (8 fields) is laid out for the terminal on each road.
// Pure functions; Device sends what they build, tests and simulators read it.
//
//   command road  "NPDB"/"NUDB" + sequence digit + BarCode d Name d Price d Quantity
//   LAN, relay    BarCode d Name d Price d Quantity LF
//   SD card       fixed-width record: each field cut or filled with spaces to
//                 its terminal field length, d after it
//
// With custom fields the upload field map (8 goods field codes) says which
// goods text goes into terminal field 1..8: codes 0..7 BarCode..Quantity,
// 8 an empty field, 9 ContainerBarcode, 10..16 AlcoholKindCode..
// AlcoholExciseStamp, 17 (and any other code) nothing at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "RecordFraming.h"

namespace UploadRecord {

constexpr int kFieldCount = 8;   // terminal database fields 1..8
constexpr int kValueCount = 16;  // goods texts of one record
constexpr std::size_t kCardRecordMin = 512;  // the SD record buffer is at least this long

// The 16 goods texts of one record, in this order: BarCode, Name,
// UnitOfMeasurement, CharacteristicOfNomenclature, SeriesOfNomenclature,
// Quality, Price, Quantity, ContainerBarcode, AlcoholKindCode, AlcoholCode,
// AlcoholContainerSize, AlcoholStrength, VendorINNCode, VendorKPPCode,
// AlcoholExciseStamp.
using GoodsValues = std::array<std::string, kValueCount>;
// One line of a text file: terminal fields 1..8.
using FileFields = std::array<std::string, kFieldCount>;

enum Value : int { BarCode = 0, Name = 1, Price = 6, Quantity = 7 };

// What a record form depends on: the terminal's delimiter and field lengths,
// and the driver's settings.
struct Layout {
    std::string delimiter;
    std::array<int64_t, kFieldCount> fieldLength{};  // negative lengths count as 0
    bool customFields = false;
    std::array<int64_t, kFieldCount> uploadField{};
    bool resize = false;  // command road: cut or fill texts to the field lengths
};

// Index into GoodsValues of a goods field code; kEmptyField for code 8,
// kNoField for 17 and every unknown code.
constexpr int kEmptyField = -1;
constexpr int kNoField = -2;
int valueIndex(int64_t code);

// The text cut or filled with spaces to `length` bytes (0 for a negative length).
std::string fitted(const std::string& text, int64_t length);

// The record command: `command` (e.g. "NUDB3") followed by the fields. With
// the map, every contributing entry adds its text and the delimiter, and the
// delimiter after the last one is taken off again; a map that contributes
// nothing leaves the command as it is.
std::string commandRecord(const std::string& command, const GoodsValues& values, const Layout& layout);

// The name of goods value `value` (an index into GoodsValues) as the goods
// XML names it: "BarCode", "Name", ..., "AlcoholExciseStamp".
const char* valueName(int value);

// How every road of the driver frames a record: the terminal's delimiter
// ends a field (a longer one as its whole text), a line feed ends the record.
// (A CR also ends a Q4 command; the command road refuses every text that
// holds one, error 925.)
RecordFraming::Framing framing(const std::string& delimiter);

// A value that its record cannot carry whole: the framing would read one of
// its bytes as the end of the field or of the record, and the terminal would
// take more fields or more records than were given.
struct Split {
    int value = -1;           // index into GoodsValues, or into FileFields for a record of fields
    int field = 0;            // the terminal field (1..8) the value goes into
    char byte = 0;            // the first byte the framing reads as an end
    bool endsRecord = false;  // that byte ends the record (else it ends a field)
};

// The first value, in the order of the terminal fields, that the record form
// carries and that would split the record; nullopt when every value is
// carried whole. `cut`: the road cuts each value to its field length (the SD
// record always, the command road with resize), so only the bytes that stay
// are looked at; otherwise the whole value is (the LAN and relay line, the
// command road without resize).
std::optional<Split> splittingValue(const GoodsValues& values, const Layout& layout, bool cut);

// The same for a record given as its eight terminal fields (a record put by
// the C interface or the host's WQTPutRecord), each carried whole.
std::optional<Split> splittingField(const FileFields& fields, const std::string& delimiter);

// The terminal field (1..8) that carries goods value `value` (an index into
// GoodsValues) in the record form; 0 when the record carries it nowhere.
int fieldOf(const Layout& layout, int value);

// A terminal holds code page 1251 alone: a character of a value that the code
// page lacks goes as '?' (StringConvert::UnicodeToAnsi), and the value is sent
// all the same. Replacements counts the values of one call that went so and
// keeps where the first stood, for the call's one line in the debug log.
class Replacements {
public:
    // Counts the value when `replaced`; `place` (called for the first such
    // value only) names it: goodsPlace or fieldPlace.
    template <class Place>
    void count(bool replaced, Place&& place) {
        if (!replaced) return;
        if (count_++ == 0) first_ = place();
    }
    std::size_t count() const { return count_; }
    // The line for the debug log: how many values were changed and the first
    // of them ("2 values held characters that code page 1251 lacks, sent as
    // '?': the first, record 3 of the call (barcode "460..."), field Name
    // (terminal field 2)"); "" when no value was changed.
    std::string logText() const;

private:
    std::size_t count_ = 0;
    std::string first_;
};

// How Replacements names a goods value: its record's number in the call and
// barcode, the value's name and the terminal field it goes into.
std::string goodsPlace(std::size_t record, const std::string& barcode, int value, int field);
// How Replacements names a field of a record put field by field (the C
// interface, WQTPutRecord): the record's first field and the field's number.
std::string fieldPlace(const std::string& key, int field);

// The line of the LAN and relay roads, LF included.
std::string lanLine(const GoodsValues& values, const Layout& layout);
// The same line appended to `out` (the upload buffer), without a copy.
void appendLanLine(std::string& out, const GoodsValues& values, const Layout& layout);

// Size of the SD record buffer: enough for every field length and delimiter
// the terminal reported (8 x 999 bytes and more), at least kCardRecordMin and
// at least the record length.
std::size_t cardRecordSize(const Layout& layout, int64_t recordLength);

// The SD record of a goods record, `size` bytes (from cardRecordSize).
std::string cardRecord(const GoodsValues& values, const Layout& layout, std::size_t size);

// The SD record of a text-file line: fields 1..8 in turn while the field
// length is not 0, each cut or filled to its length and followed by the
// delimiter. `size` bytes (from cardRecordSize).
std::string cardFileRecord(const FileFields& fields, const Layout& layout, std::size_t size);

}  // namespace UploadRecord
