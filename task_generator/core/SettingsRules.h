// The checks of the terminal settings page and the number boxes of the
// lookup and settings pages: the task password, the single data file's name
// with its date and time mask, and the rule of a box that holds a number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace daskor {

// 1 accepted, -1 a character other than A..Z, a..z, 0..9, -2 longer than 10
// characters. An empty password is accepted.
int CheckTaskPassword(std::string_view text);
constexpr std::size_t kTaskPasswordMax = 10;
// Whether the password box takes a typed text: one the check accepts, or,
// while the stored password is one the check refuses (as a task file may hold
// it), any edit that makes it shorter, so that it can be put right one
// character at a time.
bool PasswordEditAccepted(std::string_view stored, std::string_view typed);

// False when the text is empty or holds a backslash, slash, colon, question
// mark, double quote or blank.
bool IsPlainFileName(std::string_view text);

// Results of CheckFileNameMask. The name may hold one date and time mask
// between "<" and ">", made of runs of Y/Г (4), M/М, D/Д, H/Ч, m/м (2 each;
// the Cyrillic twins in code page 1251).
enum MaskCheck : int {
    kMaskOk = 0,            // no mask, or a valid one
    kMaskRunTooLong = 1,    // position: the surplus character (to be removed)
    kMaskRunTooShort = 2,   // "mask symbol not enought count"
    kMaskNoEnd = 3,         // "<" without ">" (position: the "<")
    kMaskNoBegin = 4,       // ">" without "<" before it (position: the ">")
    kMaskEmpty = 5,         // "<>"
    kMaskBadChar = 6,       // position: a second "<" or ">", or a character that is no mask symbol
};
int CheckFileNameMask(std::string_view text, std::size_t& position);
// The message of a result that is reported (2..5), else empty.
std::string_view MaskCheckMessage(int result);

// A box that holds a number from 0 to `max` (NumberRule, `fallback` for a
// box that holds no number): what it stores and whether it rewrites itself.
struct NumberBox {
    unsigned value = 0;
    bool rewrite = false;
    std::string text;  // the box text after a rewrite
};
NumberBox ReadNumberBox(std::string_view text, unsigned max, unsigned fallback);

}  // namespace daskor
