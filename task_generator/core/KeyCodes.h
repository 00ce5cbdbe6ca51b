// Key codes of the prefix and suffix of a form field: the name of each of the
// 256 codes, the text a code box shows for a string of codes, and the
// arithmetic of the 16 x 16 grid from which codes are picked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace daskor {

constexpr std::size_t kKeyCodeMax = 10;        // codes in a prefix or suffix
constexpr std::size_t kKeyCodeBufferSize = 32; // a code slot's buffer
constexpr std::size_t kGridResultSize = 70;    // the grid's result text, with its zero
constexpr int kGridCells = 17;                 // header row/column + 16

// The name of code `code` ("" for the codes without a name).
std::string_view KeyCodeName(std::uint8_t code);

// Entry `index` of the name table as it is stored: low nibble major, so that
// entry 16 * (code % 16) + code / 16 names `code` (the grid's painting order).
std::string_view KeyCodeTableEntry(std::size_t index);

// Appends, for each code up to the first zero byte and at most `maxCount`
// (and at most `size` bytes read), its name and one blank to `out`; returns
// the number of codes formatted.
std::size_t FormatKeyCodes(const std::uint8_t* codes, std::size_t size, std::string& out, std::size_t maxCount);

// ---- the grid
struct GridCell {
    int column;  // 0 header, 1..16 high nibble + 1
    int row;     // 0 header, 1..16 low nibble + 1
};

// The cell under client point (x, y) of a grid `width` x `height` pixels.
// Cells are width / 17 by height / 17; a grid too small for cells has none
// (column and row -1).
GridCell GridCellAt(int x, int y, int width, int height);

// The code of a cell of the 16 x 16 area (column and row 1..16).
inline std::uint8_t GridCellCode(GridCell cell) {
    return static_cast<std::uint8_t>(16 * (cell.column - 1) + (cell.row - 1));
}

// True when a click on the cell picks its code: not a header, inside the 16 x
// 16 area, and not 0x00, 0x0A "LF", 0x0D "Enter" or 0x1D..0x1F.
bool IsPickableGridCell(GridCell cell);

// True when the grid paints the name of `code` in grey (an unselectable cell).
bool IsGreyedGridCode(std::uint8_t code);

// The codes picked in the grid: at most kKeyCodeMax of them, and the text of
// their names.
class KeyCodeSelection {
public:
    // Starts from up to `count` codes, read up to the first zero byte.
    void load(const std::uint8_t* codes, std::size_t count);
    void clear();
    // Appends a code; false (nothing added) when the selection is full.
    bool add(std::uint8_t code);

    std::size_t count() const { return count_; }
    // The codes followed by a zero byte.
    const std::uint8_t* codes() const { return codes_; }
    const std::string& text() const { return text_; }

private:
    std::uint8_t codes_[2 * kKeyCodeMax] = {};
    std::size_t count_ = 0;
    std::string text_;
};

}  // namespace daskor
