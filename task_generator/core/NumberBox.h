// The rule of an edit box that holds a number, as the task editor's pages and
// dialogs apply it on every change of the box's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daskor {

// '0' to '9' (no other digits, whatever the locale).
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A text that is not a number (empty, or not only digits) shows `notNumber`;
// a number below `minimum` the minimum, above `maximum` the maximum; a number
// of two or more characters that begins with "0" is shown without the zeros.
struct NumberRule {
    int minimum = 0;
    int maximum = 99;
    int notNumber = 0;
};

// What the rule makes of a box's text: the value the box takes and the text
// it must be given instead of what it holds (none: the text stands).
struct NumberEntry {
    int value = 0;
    std::optional<std::string> rewrite;
};
NumberEntry ApplyNumberRule(std::string_view text, const NumberRule& rule);

// The corrected text, or nothing when the text stands.
std::optional<std::string> CorrectNumberText(std::string_view text, const NumberRule& rule);

// The number a box holds: its text when all of it is digits (at most 9 of them).
std::optional<int> ParseBoxNumber(std::string_view text);

}  // namespace daskor
