// The rules of the barcode page and the symbology dialogs that do not need a
// window: where each check box of the page stores its value, which dialog a
// "more..." button opens, the reader type the page's controls give, and the
// correction of number boxes as they are typed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "NumberBox.h"
#include "ReaderParams.h"

namespace daskor {

// Where a setting lives: a byte of the reader-parameter array, or an 8- or
// 16-bit field of the reader-type-4 record, or nowhere.
struct ValueRef {
    enum Kind : std::uint8_t { kNone, kByte, kField8, kField16 };
    using Field8 = std::uint8_t& (*)(ReaderType4Record&);
    using Field16 = std::uint16_t& (*)(ReaderType4Record&);

    Kind kind = kNone;
    std::uint16_t index = 0;
    Field8 field8 = nullptr;
    Field16 field16 = nullptr;

    constexpr bool present() const { return kind != kNone; }
    int get(ReaderSettings& reader) const;
    // Stores `value` (cut to the width of the target).
    void set(ReaderSettings& reader, int value) const;
};

constexpr ValueRef kNoValue{};
constexpr ValueRef ParamByte(std::uint16_t index) { return {ValueRef::kByte, index, nullptr, nullptr}; }
constexpr ValueRef Type4Field(ValueRef::Field8 f) { return {ValueRef::kField8, 0, f, nullptr}; }
constexpr ValueRef Type4Field(ValueRef::Field16 f) { return {ValueRef::kField16, 0, nullptr, f}; }

// ---------------------------------------------------------------- reader type

constexpr int kReaderLaser = 1;      // 1D laser/CCD
constexpr int kReaderLongRange = 2;  // 1D (extra) long range
constexpr int kReader2D = 3;
constexpr int kReaderType4 = 4;      // the fourth family; not offered by the reader list
constexpr int kReaderRfidFlag = 10;

// The reader family whose page the barcode page shows for `ReaderType`
// (modulo 10): 1, 3 and 4 as they are; 2, and every value no family has
// (0 or 5..9 from a task file), the long-range reader, whose settings the
// page applies for any such value.
int ShownReaderFamily(int readerType);

// `ReaderType` from the page's reader list (selected index, -1 for none) and
// its "RFID Reader" box. The list offers types 1..3 only: with no selection
// (a task of reader type 4) the stored reader family is kept.
std::uint8_t ReaderTypeFromControls(int listSelection, bool rfidChecked, std::uint8_t storedReaderType);

// ---------------------------------------------------------------- the page's boxes

constexpr int kSymbologyBoxes = 27;       // boxes 101..127
constexpr int kFirstSymbologyBox = 101;
constexpr int kFirstMoreButton = 501;     // box id + 400
constexpr int kType4Page2Boxes = 21;      // page 2 of reader type 4 uses boxes 101..121

// The stored value of page box 101 + i for a reader family (ShownReaderFamily;
// for 4 the page 1 or 2 of symbologies); kNoValue where the box is hidden.
ValueRef SymbologyBoxTarget(int readerType, int type4Page, int boxIndex);

// The first text id of the captions of boxes 101..127 for a reader type.
int SymbologyCaptionBase(int readerType, int type4Page);

// The symbology dialog a "more..." button (501..527, 531..534) opens: its
// template name and, for the dialogs several buttons share, the button's id
// as the key; no name where the button does nothing.
struct MoreButtonTarget {
    const char* dialog = nullptr;
    int key = 0;
};
MoreButtonTarget MoreButtonDialog(int readerType, int type4Page, int button);

// ---------------------------------------------------------------- number boxes

// The page's time-out boxes (401, 403): at least 1 (types 1 and 4) or 5
// (types 2 and 3), at most 99; the AIM duration box (402): 0..99; the RFID
// dialog's start position and maximum length: 0..255.
NumberRule PageTimeoutRule(int readerType);
constexpr NumberRule kAimDurationRule{0, 99, 0};
constexpr NumberRule kRfidNumberRule{0, 255, 0};

// RFID reader bytes of the reader-parameter array.
constexpr std::size_t kRfidReadUidByte = 311;
constexpr std::size_t kRfidReadDataByte = 312;
constexpr std::size_t kRfidUseDelimiterByte = 313;
constexpr std::size_t kRfidDelimiterByte = 314;  // 4 bytes: at most one character, NUL-padded
constexpr std::size_t kRfidDelimiterSize = 4;
constexpr std::size_t kRfidStartByte = 318;
constexpr std::size_t kRfidMaxLengthByte = 319;

}  // namespace daskor
