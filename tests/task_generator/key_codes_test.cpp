// Key codes of prefixes and suffixes: their names, the text of a code box,
// and the grid from which codes are picked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KeyCodes.h"

using namespace daskor;

TEST(KeyCodeNames, EveryRangeOfTheTable) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {{0x00, ""},     {0x01, "Ins"},  {0x08, "BS"},   {0x09, "HT"},  {0x0A, "LF"},
                          {0x0D, "Enter"}, {0x0E, "PgDn"}, {0x0F, "F1"},  {0x1A, "F12"}, {0x1B, "ESC"},
                          {0x1C, "Exec"}, {0x1D, ""},     {0x1F, ""},     {0x20, "SP"},  {0x21, "!"},
                          {0x30, "0"},    {0x41, "A"},    {0x7E, "~"},    {0x7F, "DEL"}, {0x80, "128"},
                          {0xFF, "255"}};
    for (const Case& c : cases)
        EXPECT_EQ(KeyCodeName(static_cast<std::uint8_t>(c.code)), c.name) << c.code;
}

TEST(KeyCodeNames, StoredLowNibbleMajor) {
    // Entry 16 * (c % 16) + c / 16 names code c: the grid paints row by row.
    for (int code = 0; code < 256; ++code)
        ASSERT_EQ(KeyCodeTableEntry(16 * (code % 16) + code / 16), KeyCodeName(static_cast<std::uint8_t>(code)));
    EXPECT_EQ(KeyCodeTableEntry(2), "SP");   // first row, third column: 0x20
    EXPECT_EQ(KeyCodeTableEntry(16), "Ins");  // second row, first column: 0x01
    EXPECT_EQ(KeyCodeTableEntry(256), "");
}

TEST(FormatKeyCodes, NamesEachFollowedByABlank) {
    struct Case {
        std::vector<std::uint8_t> codes;
        std::size_t max;
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {{0x09, 0x20, 0x41, 0}, 10, "HT SP A ", 3},
        {{0}, 10, "", 0},
        {{0x41, 0x42, 0x43, 0}, 2, "A B ", 2},               // at most the maximum count
        {{0x0D, 0, 0x41}, 10, "Enter ", 1},                  // up to the first zero byte
        {{0xC8, 0x7F, 0x1B, 0}, 10, "200 DEL ESC ", 3},
        {std::vector<std::uint8_t>(11, 0x31), 11, "1 1 1 1 1 1 1 1 1 1 1 ", 11},  // unterminated: bounded by size
    };
    for (const Case& c : cases) {
        std::string out = "keep ";
        EXPECT_EQ(FormatKeyCodes(c.codes.data(), c.codes.size(), out, c.max), c.count);
        EXPECT_EQ(out, "keep " + c.text) << "it appends to what the caller holds";
    }
}

TEST(KeyCodeGrid, CellUnderAPoint) {
    struct Case {
        int x, y, width, height;
        int column, row;
    };
    const Case cases[] = {
        {0, 0, 340, 170, 0, 0},       // header corner
        {20, 10, 340, 170, 1, 1},     // cells of 20 x 10
        {39, 19, 340, 170, 1, 1},
        {40, 20, 340, 170, 2, 2},
        {339, 169, 340, 170, 16, 16},
        {345, 175, 345, 175, 17, 17},  // the rest beyond 17 cells
        {5, 5, 16, 16, -1, -1},        // too small for cells
    };
    for (const Case& c : cases) {
        const GridCell cell = GridCellAt(c.x, c.y, c.width, c.height);
        EXPECT_EQ(cell.column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(cell.row, c.row) << c.x << "," << c.y;
    }
}

TEST(KeyCodeGrid, WhichCellsCanBePicked) {
    std::vector<int> unpickable;
    for (int column = 0; column <= 17; ++column)
        for (int row = 0; row <= 17; ++row) {
            const GridCell cell{column, row};
            const bool inArea = column >= 1 && column <= 16 && row >= 1 && row <= 16;
            if (!inArea) {
                EXPECT_FALSE(IsPickableGridCell(cell)) << column << "," << row;
                continue;
            }
            if (!IsPickableGridCell(cell))
                unpickable.push_back(GridCellCode(cell));
        }
    EXPECT_EQ(unpickable, (std::vector<int>{0x00, 0x0A, 0x0D, 0x1D, 0x1E, 0x1F}));
    EXPECT_EQ(GridCellCode({2, 12}), 0x1B) << "ESC can be picked";
    EXPECT_TRUE(IsPickableGridCell({2, 12}));
    EXPECT_EQ(GridCellCode({16, 16}), 0xFF);
    EXPECT_TRUE(IsGreyedGridCode(0x0A));
    EXPECT_FALSE(IsGreyedGridCode(0x1D)) << "0x1D has no name to grey";
    EXPECT_FALSE(IsGreyedGridCode(0x1B));
}

TEST(KeyCodeSelection, TenCodesAtMost) {
    KeyCodeSelection selection;
    const std::uint8_t start[] = {0x41, 0x42, 0};
    selection.load(start, 10);
    EXPECT_EQ(selection.count(), 2u);
    EXPECT_EQ(selection.text(), "A B ");
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(selection.add(0x41));  // the same code twice appends it twice
    EXPECT_EQ(selection.count(), 10u);
    EXPECT_FALSE(selection.add(0x43)) << "the eleventh pick adds nothing";
    EXPECT_EQ(selection.count(), 10u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(selection.codes())), 10u);
    EXPECT_EQ(selection.text(), "A B A A A A A A A A ");
    EXPECT_LT(selection.text().size() + 1, kGridResultSize);
    selection.clear();
    EXPECT_EQ(selection.count(), 0u);
    EXPECT_EQ(selection.text(), "");
    EXPECT_EQ(selection.codes()[0], 0);

    // The longest names still fit the result text.
    for (int i = 0; i < 10; ++i)
        selection.add(0x0B);  // "Right"
    EXPECT_LT(selection.text().size() + 1, kGridResultSize);
    // A loaded string longer than the maximum is cut to it.
    const std::vector<std::uint8_t> many(20, 0x31);
    selection.load(many.data(), many.size());
    EXPECT_EQ(selection.count(), kKeyCodeMax);
}
