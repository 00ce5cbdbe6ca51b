// The task password, the single data file's name and mask, and the number boxes.
#include <gtest/gtest.h>

#include <string>

#include "SettingsRules.h"

using namespace daskor;

TEST(CheckTaskPassword, LettersAndDigitsUpToTen) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"", 1},           {"abc123", 1},        {"ABCdef7890", 1},  {"ABCdef78901", -2},
                 {"a-b", -1},       {"a b", -1},          {"\xE0\xE1", -1},   {"12345678901-", -2},
                 {"x_", -1},        {"0123456789", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckTaskPassword(c.text), c.expected) << c.text;
}

// A stored password the check refuses (from a task file) can be put right
// one character at a time: every edit that makes it shorter is taken.
TEST(PasswordEditAccepted, ValidOrShorterThanARefusedStoredOne) {
    const struct {
        const char* stored;
        const char* typed;
        bool accepted;
    } cases[] = {
        {"abc12", "abc123", true},                 // valid
        {"abc12", "abc12-", false},                // invalid, the stored one valid
        {"abc12", "abcdefghijk", false},           // too long, the stored one valid
        {"abcdefghijkl", "abcdefghijk", true},     // 12 to 11: shorter, still too long
        {"abcdefghijkl", "abcdefghij", true},      // 12 to 10: valid
        {"abcdefghijkl", "abcdefghijklm", false},  // longer
        {"abcdefghijkl", "abcdefghijk-", false},   // as long, still refused
        {"ab-c", "a-c", true},                     // shorter, still an invalid character
        {"ab-c", "ab-cd", false},
        {"ab-c", "abc", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasswordEditAccepted(c.stored, c.typed), c.accepted) << c.stored << " -> " << c.typed;
}

TEST(IsPlainFileName, ForbiddenCharacters) {
    EXPECT_TRUE(IsPlainFileName("data"));
    EXPECT_TRUE(IsPlainFileName("data<YYYY>.txt"));
    EXPECT_TRUE(IsPlainFileName("a*b|c"));
    EXPECT_FALSE(IsPlainFileName(""));
    for (const char* bad : {"a\\b", "a/b", "c:", "a?", "a\"", "a b"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST(CheckFileNameMask, ResultsAndPositions) {
    const struct {
        const char* text;
        int expected;
        std::size_t position;  // checked for results 1, 3, 4 and 6
    } cases[] = {
        {"", kMaskOk, 0},
        {"data", kMaskOk, 0},
        {"data<YYYYMMDDHHmm>", kMaskOk, 0},
        {"data<YYYYMMDDHHmm>.txt", kMaskOk, 0},
        {"<DDMMYYYY>x", kMaskOk, 0},
        {"<HHmm>", kMaskOk, 0},
        // The Cyrillic twins (code page 1251): ГГГГ ММ ДД ЧЧ мм.
        {"d<\xC3\xC3\xC3\xC3\xCC\xCC\xC4\xC4\xD7\xD7\xEC\xEC>", kMaskOk, 0},
        {"d<YY\xC3\xC3>", kMaskOk, 0},  // twins make one run
        // A run longer than its symbol: the surplus character.
        {"d<YYYYY>", kMaskRunTooLong, 6},
        {"d<MMM", kMaskRunTooLong, 4},
        {"d<HHmmm>", kMaskRunTooLong, 6},
        // A run shorter than its symbol, inside or last before ">".
        {"word<YY>", kMaskRunTooShort, 0},
        {"d<YYYMM>", kMaskRunTooShort, 0},
        {"d<M>", kMaskRunTooShort, 0},
        // "<" without ">", also as the last character.
        {"data<", kMaskNoEnd, 4},
        {"data<YYYY", kMaskNoEnd, 4},
        // ">" without "<" before it.
        {"data>", kMaskNoBegin, 4},
        {"a>b<YYYY>", kMaskNoBegin, 1},
        {"<>", kMaskEmpty, 0},
        {"x<>y", kMaskEmpty, 0},
        // A character that is no mask symbol, a second "<" or ">".
        {"d<YYxY>", kMaskBadChar, 4},
        {"d<<YYYY>", kMaskBadChar, 2},
        {"d<YYYY>>", kMaskBadChar, 7},
        {"d<YYYY>x<", kMaskBadChar, 8},
        {"d<yyyy>", kMaskBadChar, 2},
    };
    for (const auto& c : cases) {
        std::size_t position = 999;
        EXPECT_EQ(CheckFileNameMask(c.text, position), c.expected) << c.text;
        if (c.expected == kMaskRunTooLong || c.expected == kMaskBadChar || c.expected == kMaskNoEnd ||
            c.expected == kMaskNoBegin) {
            EXPECT_EQ(position, c.position) << c.text;
        }
    }
    EXPECT_EQ(MaskCheckMessage(kMaskRunTooShort), "mask symbol not enought count");
    EXPECT_EQ(MaskCheckMessage(kMaskNoEnd), "no end mask found");
    EXPECT_EQ(MaskCheckMessage(kMaskNoBegin), "no begin mask found");
    EXPECT_EQ(MaskCheckMessage(kMaskEmpty), "mask is empty");
    for (int quiet : {kMaskOk, kMaskRunTooLong, kMaskBadChar})
        EXPECT_TRUE(MaskCheckMessage(quiet).empty());
}

// The page removes the character a result 1 or 6 names until the name is
// quiet: what a stored name becomes when the page opens.
TEST(CheckFileNameMask, RepeatedRemovalEndsInAQuietName) {
    const struct {
        const char* stored;
        const char* shown;
        int result;
    } cases[] = {{"d<YYYYYYM>", "d<YYYYM>", kMaskRunTooShort},
                 {"d<YxYYY>>", "d<YYYY>", kMaskOk},
                 {"a<b", "a<", kMaskNoEnd}};
    for (const auto& c : cases) {
        std::string name = c.stored;
        int result = kMaskOk;
        for (int guard = 0; guard < 64; ++guard) {
            std::size_t position = 0;
            result = CheckFileNameMask(name, position);
            if (result != kMaskRunTooLong && result != kMaskBadChar)
                break;
            name.erase(position, 1);
        }
        EXPECT_EQ(name, c.shown) << c.stored;
        EXPECT_EQ(result, c.result) << c.stored;
    }
}

TEST(ReadNumberBox, ClampAndRewrite) {
    const struct {
        const char* text;
        unsigned max, fallback;
        unsigned value;
        bool rewrite;
        const char* shown;
    } cases[] = {
        {"13", 255, 0, 13, false, ""},
        {"013", 255, 0, 13, true, "13"},
        {"300", 255, 0, 255, true, "255"},
        {"99999999999999999999", 255, 0, 255, true, "255"},
        {"", 255, 0, 0, true, "0"},
        {"x", 255, 0, 0, true, "0"},
        {"0", 255, 0, 0, false, ""},
        {"00", 255, 0, 0, true, "0"},
        {"255", 255, 0, 255, false, ""},
        {"", 99, 1, 1, true, "1"},
        {"100", 99, 1, 99, true, "99"},
        {"07", 99, 1, 7, true, "7"},
        {"1", 99, 1, 1, false, ""},
    };
    for (const auto& c : cases) {
        const NumberBox box = ReadNumberBox(c.text, c.max, c.fallback);
        EXPECT_EQ(box.value, c.value) << c.text;
        EXPECT_EQ(box.rewrite, c.rewrite) << c.text;
        if (c.rewrite) {
            EXPECT_EQ(box.text, c.shown) << c.text;
        }
    }
}
