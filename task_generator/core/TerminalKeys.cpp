/*
 * Maps a point to the number of the terminal key under it, from 1 to 26, by searching one table of
 * rectangles. A key's number is its place in that table plus one, so reordering entries renumbers
 * the keys.
 */
#include "TerminalKeys.h"

namespace daskor {

namespace {

// The four columns and four rows of the number block (keys 11 to 26).
constexpr int kBlockLeft[4] = {70, 100, 130, 160};
constexpr int kBlockOrigin[4] = {68, 98, 128, 158};
struct BlockRow {
    int top, bottom, originY;
};
// Rows differ in height and in the gap from top to originY (2, 2, 0, 2), so originY can't be
// derived from top.
constexpr BlockRow kBlockRows[4] = {{484, 504, 482}, {514, 534, 512}, {542, 566, 542}, {573, 594, 571}};

// Row 1, column 2 gives x 130 to 152, y 514 to 534 and origin (128, 512), which is key 17.
constexpr TerminalKey blockKey(int row, int column) {
    return {kBlockLeft[column], kBlockLeft[column] + 22, kBlockRows[row].top, kBlockRows[row].bottom,
            kBlockOrigin[column], kBlockRows[row].originY};
}

}  // namespace

const std::array<TerminalKey, kTerminalKeyCount> kTerminalKeys = {{
    {60, 95, 329, 369, 58, 327},     // 1
    {157, 192, 329, 369, 155, 327},  // 2
    {68, 96, 402, 421, 66, 400},     // 3
    {152, 184, 402, 421, 154, 400},  // 4
    {110, 143, 402, 427, 109, 405},  // 5
    {110, 143, 443, 468, 109, 442},  // 6
    {73, 105, 423, 451, 71, 425},    // 7
    {148, 180, 423, 451, 146, 425},  // 8
    {68, 96, 457, 475, 66, 455},     // 9
    {156, 184, 457, 475, 154, 455},  // 10
    blockKey(0, 0), blockKey(0, 1), blockKey(0, 2), blockKey(0, 3),  // 11 to 14
    blockKey(1, 0), blockKey(1, 1), blockKey(1, 2), blockKey(1, 3),  // 15 to 18
    blockKey(2, 0), blockKey(2, 1), blockKey(2, 2), blockKey(2, 3),  // 19 to 22
    blockKey(3, 0), blockKey(3, 1), blockKey(3, 2), blockKey(3, 3),  // 23 to 26
}};

int HitTestKey(int x, int y, int& originX, int& originY) {
    for (int k = 0; k < kTerminalKeyCount; ++k) {
        const TerminalKey& key = kTerminalKeys[static_cast<std::size_t>(k)];
        // Both edges count as inside; the rectangles don't overlap, so at most one key matches.
        if (x >= key.left && x <= key.right && y >= key.top && y <= key.bottom) {
            originX = key.originX;
            originY = key.originY;
            return k + 1;
        }
    }
    // On a miss originX and originY keep the caller's values.
    return 0;
}

}  // namespace daskor
