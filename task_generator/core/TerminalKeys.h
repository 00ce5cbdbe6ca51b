// The keys of the terminal picture on the main window: where each of the 26
// keys can be clicked and where its pressed picture is drawn.
#pragma once

#include <array>

namespace daskor {

constexpr int kTerminalWidth = 260;
constexpr int kTerminalHeight = 638;
constexpr int kTerminalKeyCount = 26;

struct TerminalKey {
    int left, right, top, bottom;  // inclusive bounds of the click area
    int originX, originY;          // top-left corner of the pressed picture
};

// Keys 1 to 26 at indexes 0 to 25.
extern const std::array<TerminalKey, kTerminalKeyCount> kTerminalKeys;

// The number (1 to 26) of the first key whose area holds the client point
// (x, y), its picture origin in `originX`/`originY`; 0 when no key does (the
// origin is then left as it was).
int HitTestKey(int x, int y, int& originX, int& originY);

// Picture indexes of the client window: 0 the terminal, 1 to 25 the key
// pictures, 26 to 51 the pressed-key pictures (bitmap resources 500 to 551).
constexpr int kPictureCount = 52;
constexpr int kFirstPictureResource = 500;
constexpr int PressedPictureIndex(int key) { return key + 25; }

}  // namespace daskor
