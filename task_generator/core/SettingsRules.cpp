/*
 * Checks what the user types on the settings pages: the task password, the data file name with its
 * mask, and number boxes. The functions keep no state and report through return values, the mask
 * check also through a position in the text.
 */
#include "SettingsRules.h"

#include "NumberBox.h"

namespace daskor {

namespace {

bool isLatinLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Run length of a mask symbol, 0 for a character that is none. The Cyrillic
// twins are the code page 1251 bytes of Г, М, Д, Ч and м.
struct MaskSymbol {
    char symbol;  // the Latin one of the twins
    std::size_t run;
};
// The switch works on the unsigned byte, because a signed char would make the Cyrillic codes
// negative and they would match no case. Both twins return the Latin symbol, so a run may mix
// them.
MaskSymbol maskSymbol(char c) {
    switch (static_cast<unsigned char>(c)) {
    case 'Y':
    case 0xC3:
        return {'Y', 4};
    case 'M':
    case 0xCC:
        return {'M', 2};
    case 'D':
    case 0xC4:
        return {'D', 2};
    case 'H':
    case 0xD7:
        return {'H', 2};
    case 'm':
    case 0xEC:
        return {'m', 2};
    default:
        return {0, 0};
    }
}

}  // namespace

int CheckTaskPassword(std::string_view text) {
    // Length is tested first, so a text that is too long and also has a bad character gives -2.
    if (text.size() > kTaskPasswordMax)
        return -2;
    for (char c : text)
        if (!isDigit(c) && !isLatinLetter(c))
            return -1;
    return 1;
}

bool PasswordEditAccepted(std::string_view stored, std::string_view typed) {
    // With "ab-cd" stored, "ab-c" is taken although it still holds the dash, while "ab-cde" is
    // refused.
    return CheckTaskPassword(typed) >= 0 || (CheckTaskPassword(stored) < 0 && typed.size() < stored.size());
}

bool IsPlainFileName(std::string_view text) {
    return !text.empty() && text.find_first_of("\\/:?\" ") == std::string_view::npos;
}

// Scans the mask once, counting the current run, and stops at the first error. The position is
// written only on an error, so callers must not read it after kMaskOk.
int CheckFileNameMask(std::string_view text, std::size_t& position) {
    const std::size_t begin = text.find('<');
    const std::size_t end = text.find('>');
    if (end != std::string_view::npos && (begin == std::string_view::npos || end < begin)) {
        position = end;
        return kMaskNoBegin;
    }
    if (begin == std::string_view::npos)
        return kMaskOk;

    // The runs of the mask, up to its ">" or the end of the name.
    MaskSymbol current{0, 0};
    std::size_t runLength = 0;
    std::size_t i = begin + 1;
    for (; i < text.size() && text[i] != '>'; ++i) {
        const MaskSymbol s = maskSymbol(text[i]);
        if (s.run == 0) {  // a second "<" or a character that is no symbol
            position = i;
            return kMaskBadChar;
        }
        if (s.symbol == current.symbol) {
            // In "<YYYYY>" the fifth Y makes the count 5, over 4, and position 5 is reported.
            if (++runLength > s.run) {
                position = i;
                return kMaskRunTooLong;
            }
            continue;
        }
        // A change of symbol closes the run before it: "<YYYMM>" fails at the first M and reports
        // position 3, the last Y. The zero run marks that no symbol has been read yet.
        if (current.run != 0 && runLength < current.run) {
            position = i - 1;
            return kMaskRunTooShort;
        }
        current = s;
        runLength = 1;
    }
    if (i == text.size()) {
        position = begin;
        return kMaskNoEnd;
    }
    // Must be caught here, since with no symbol read the run test below compares 0 with 0 and
    // would let "<>" pass.
    if (i == begin + 1) {
        position = i;
        return kMaskEmpty;
    }
    // The last run has no following symbol to close it, so it is checked separately.
    if (runLength < current.run) {
        position = i - 1;
        return kMaskRunTooShort;
    }
    // After the mask: no second "<" or ">".
    const std::size_t again = text.find_first_of("<>", i + 1);
    if (again != std::string_view::npos) {
        position = again;
        return kMaskBadChar;
    }
    return kMaskOk;
}

std::string_view MaskCheckMessage(int result) {
    switch (result) {
    case kMaskRunTooShort:
        return "mask symbol not enought count";
    case kMaskNoEnd:
        return "no end mask found";
    case kMaskNoBegin:
        return "no begin mask found";
    case kMaskEmpty:
        return "mask is empty";
    default:
        return {};
    }
}

NumberBox ReadNumberBox(std::string_view text, unsigned max, unsigned fallback) {
    const NumberEntry entry =
        ApplyNumberRule(text, {0, static_cast<int>(max), static_cast<int>(fallback)});
    NumberBox box;
    box.value = static_cast<unsigned>(entry.value);
    box.rewrite = entry.rewrite.has_value();
    // Empty when nothing is rewritten, so the caller should look at the flag before using the
    // text.
    box.text = entry.rewrite.value_or(std::string());
    return box;
}

}  // namespace daskor
