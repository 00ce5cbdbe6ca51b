/*
 * Checks the text of a number box against a rule and yields the value to use, plus a replacement
 * text when the box should show something else. The other two functions are a shortcut to that
 * replacement and a plain parse without limits.
 */
#include "NumberBox.h"

#include <climits>

namespace daskor {

namespace {

// The text as a number when all of it is digits; a long one saturates above
// every limit a box has.
std::optional<long long> readDigits(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Growth stops once the value passes INT_MAX, so it peaks at 21474836479 and cannot
        // overflow.
        if (value <= INT_MAX)
            value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

NumberEntry ApplyNumberRule(std::string_view text, const NumberRule& rule) {
    const std::optional<long long> number = readDigits(text);
    NumberEntry entry;
    bool corrected = true;
    if (!number)
        entry.value = rule.notNumber;
    else if (*number < rule.minimum)
        entry.value = rule.minimum;
    else if (*number > rule.maximum)
        entry.value = rule.maximum;
    else {
        entry.value = static_cast<int>(*number);
        // Leading zeros count as a correction: "007" is rewritten to "7", while a single "0"
        // stays.
        corrected = text.size() >= 2 && text[0] == '0';
    }
    if (corrected) {
        std::string plain = std::to_string(entry.value);
        if (plain != text)
            entry.rewrite = std::move(plain);
    }
    return entry;
}

std::optional<std::string> CorrectNumberText(std::string_view text, const NumberRule& rule) {
    return ApplyNumberRule(text, rule).rewrite;
}

std::optional<int> ParseBoxNumber(std::string_view text) {
    // Nine digits reach 999999999 at most, which fits an int.
    if (text.size() > 9)
        return std::nullopt;
    const std::optional<long long> number = readDigits(text);
    return number ? std::optional<int>(static_cast<int>(*number)) : std::nullopt;
}

}  // namespace daskor
