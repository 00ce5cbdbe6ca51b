/*
 * Turns key codes into the names shown for them and grid positions into cells, for the prefix and
 * suffix of a form field. One table of 256 names, built on first use, feeds both FormatKeyCodes
 * and KeyCodeSelection, which keeps its zero-terminated codes and their text in step. For a click,
 * GridCellAt finds the cell and IsPickableGridCell decides whether its code may be taken.
 */
#include "KeyCodes.h"

#include <array>
#include <cstring>

namespace daskor {

namespace {

constexpr const char* kControlNames[0x20] = {
    "",    "Ins", "Del", "Home", "End", "Up",  "Down", "Left", "BS",  "HT",  "LF",
    "Right", "PgUp", "Enter", "PgDn", "F1", "F2", "F3", "F4", "F5", "F6",  "F7",
    "F8",  "F9",  "F10", "F11", "F12", "ESC", "Exec", "",   "",    ""};

struct NameTable {
    std::array<std::string, 256> byCode;
    NameTable() {
        for (int c = 0; c < 256; ++c) {
            if (c < 0x20)
                byCode[c] = kControlNames[c];
            else if (c == 0x20)
                byCode[c] = "SP";
            else if (c < 0x7F)
                byCode[c] = std::string(1, static_cast<char>(c));
            else if (c == 0x7F)
                byCode[c] = "DEL";
            else
                byCode[c] = std::to_string(c);
        }
    }
};

const NameTable& names() {
    static const NameTable table;
    return table;
}

}  // namespace

std::string_view KeyCodeName(std::uint8_t code) { return names().byCode[code]; }

std::string_view KeyCodeTableEntry(std::size_t index) {
    if (index >= 256)
        return {};
    // Swaps the two nibbles of the index: entry 0x12 gives 16 * 2 + 1 = 0x21, the name "!".
    return names().byCode[16 * (index % 16) + index / 16];
}

std::size_t FormatKeyCodes(const std::uint8_t* codes, std::size_t size, std::string& out, std::size_t maxCount) {
    std::size_t n = 0;
    for (; n < maxCount && n < size && codes[n] != 0; ++n) {
        out += KeyCodeName(codes[n]);
        out += ' ';
    }
    return n;
}

GridCell GridCellAt(int x, int y, int width, int height) {
    const int cellWidth = width / kGridCells;
    const int cellHeight = height / kGridCells;
    if (cellWidth <= 0 || cellHeight <= 0 || x < 0 || y < 0)
        return {-1, -1};
    // The division drops the rest: at width 345 a cell is 20 pixels wide, so x = 344 gives column
    // 17, which IsPickableGridCell turns down.
    return {x / cellWidth, y / cellHeight};
}

bool IsPickableGridCell(GridCell cell) {
    if (cell.column < 1 || cell.row < 1 || cell.column > 16 || cell.row > 16)
        return false;
    if (cell.column == 1 && (cell.row == 1 || cell.row == 11 || cell.row == 14))
        return false;
    if (cell.column == 2 && cell.row >= 14)
        return false;
    return true;
}

bool IsGreyedGridCode(std::uint8_t code) {
    return code == 0x00 || code == 0x0A || code == 0x0D || code == 0x1E || code == 0x1F;
}

// clear() zeroes the buffer before the copy, so `codes` must not point into this selection.
void KeyCodeSelection::load(const std::uint8_t* codes, std::size_t count) {
    clear();
    // The codes up to the first zero byte, at most the maximum.
    std::size_t n = 0;
    for (; n < count && n < kKeyCodeMax && codes[n] != 0; ++n)
        codes_[n] = codes[n];
    count_ = FormatKeyCodes(codes_, n, text_, n);
    codes_[count_] = 0;
}

void KeyCodeSelection::clear() {
    std::memset(codes_, 0, sizeof codes_);
    count_ = 0;
    text_.clear();
}

bool KeyCodeSelection::add(std::uint8_t code) {
    if (count_ >= kKeyCodeMax)
        return false;
    codes_[count_++] = code;
    // The buffer is twice the maximum, so the zero after a tenth code still fits, at index 10.
    codes_[count_] = 0;
    text_ += KeyCodeName(code);
    text_ += ' ';
    return true;
}

}  // namespace daskor
