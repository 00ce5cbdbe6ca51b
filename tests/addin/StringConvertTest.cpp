#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>

#include "StringConvert.h"

namespace {

std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list)
        out.push_back(static_cast<char>(b));
    return out;
}

HostString host(const std::u16string& text) {
    HostString out;
    for (char16_t c : text)
        out.push_back(static_cast<BaseNativeAPI::host_char>(c));
    return out;
}

// Sets the process locale for one scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

}  // namespace

TEST(HostText, UnitByUnitBothWays) {
    EXPECT_EQ(ConvertToPlatform(L""), HostString());
    EXPECT_EQ(ConvertToPlatform(L"Get Тест"), host(u"Get Тест"));
    EXPECT_EQ(ConvertToWString(host(u"Get Тест")), std::wstring(L"Get Тест"));
#if WCHAR_MAX > 0xFFFF
    // A code point above U+FFFF keeps its low 16 bits; no pair is formed.
    EXPECT_EQ(ConvertToPlatform(std::wstring(1, wchar_t(0x1F600))), HostString(1, 0xF600));
#endif
    // A surrogate pair from the host stays two units.
    const HostString pair{0xD83D, 0xDE00};
    const std::wstring wide = ConvertToWString(pair);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(wide[0]), 0xD83Du);
    EXPECT_EQ(static_cast<uint32_t>(wide[1]), 0xDE00u);
    // An embedded zero unit is part of the text.
    EXPECT_EQ(ConvertToWString(HostString{'a', 0, 'b'}).size(), 3u);
}

TEST(HostText, IsEqualIgnoreCase) {
    struct Case {
        std::u16string text;
        std::u16string name;
        bool equal;
    } cases[] = {
        {u"GetVersion", u"getversion", true},
        {u"GetVersion", u"GETVERSION", true},
        {u"GetVersion", u"GetVersion", true},
        {u"ПолучитьНомерВерсии", u"ПолучитьНомерВерсии", true},
        {u"ПолучитьНомерВерсии", u"получитьномерверсии", false},
        {u"ПолучитьНомерВерсии", u"ПОЛУЧИТЬНОМЕРВЕРСИИ", false},
        {u"", u"", true},
        {u"Get", u"GetVersion", false},
        {u"GetVersion", u"Get", false},
        {u"a[", u"A{", false},  // only letters fold
        {u"Ā", u"ā", false},    // U+0100 and above: exact
    };
    for (const Case& c : cases) {
        const HostString name = host(c.name);
        EXPECT_EQ(IsEqualIgnoreCase(host(c.text), name.c_str()), c.equal)
            << "case " << (&c - cases);
    }
    EXPECT_FALSE(IsEqualIgnoreCase(host(u"GetVersion"), nullptr));
    EXPECT_FALSE(IsEqualIgnoreCase(HostString(), nullptr));
}

TEST(HostText, FoldingNeverAsksTheLocaleAboveByteRange) {
    // Units that share their low byte with a letter must not fold: U+0141 ('Ł')
    // has the low byte 0x41 ('A'), U+0461 the low byte 0x61 ('a').
    const HostString a{0x0141};
    const HostString b{0x0161};
    EXPECT_FALSE(IsEqualIgnoreCase(a, b.c_str()));
    const HostString c{0x0441};  // 'с'
    const HostString d{0x0421};  // 'С'
    EXPECT_FALSE(IsEqualIgnoreCase(c, d.c_str()));
}

TEST(UnicodeToAnsi, Windows1251) {
    struct Case {
        std::wstring text;
        std::string expected;
    } cases[] = {
        {L"", ""},
        {L"Тест 1", bytes({0xD2, 0xE5, 0xF1, 0xF2, 0x20, 0x31})},
        {L"Ёж", bytes({0xA8, 0xE6})},
        {L"№5", bytes({0xB9, 0x35})},
        {L"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя",
         [] {
             std::string s;
             for (unsigned b = 0xC0; b <= 0xFF; ++b)
                 s.push_back(static_cast<char>(b));
             return s;
         }()},
        // Every entry of the code page between 0x80 and 0xBF (0x98 is unassigned).
        {L"\u0402\u0403\u201A\u0453\u201E\u2026\u2020\u2021\u20AC\u2030\u0409\u2039\u040A\u040C\u040B\u040F"
         L"\u0452\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u2122\u0459\u203A\u045A\u045C\u045B\u045F"
         L"\u00A0\u040E\u045E\u0408\u00A4\u0490\u00A6\u00A7\u0401\u00A9\u0404\u00AB\u00AC\u00AD\u00AE\u0407"
         L"\u00B0\u00B1\u0406\u0456\u0491\u00B5\u00B6\u00B7\u0451\u2116\u0454\u00BB\u0458\u0405\u0455\u0457",
         [] {
             std::string s;
             for (unsigned b = 0x80; b <= 0xBF; ++b)
                 if (b != 0x98)
                     s.push_back(static_cast<char>(b));
             return s;
         }()},
        // A character the code page lacks becomes '?' and the text goes on.
        {L"a\u4E2Db", "a?b"},
        {L"\u4E2D", "?"},
        {L"Цена\u2009100", bytes({0xD6, 0xE5, 0xED, 0xE0, '?', '1', '0', '0'})},
        // Latin-1 letters are not Cyrillic bytes.
        {L"\u00C0\u00E9\u00FF", "???"},
        {L"\u0080\u0098\u00A1\u00A5\u00B4\u00BF", "??????"},
        // U+0000 ends the text.
        {std::wstring(L"ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringConvert::UnicodeToAnsi(c.text), c.expected) << "case " << (&c - cases);
        // Whether a '?' stands for a character: the caller's own '?' does not.
        bool replaced = false;
        EXPECT_EQ(StringConvert::UnicodeToAnsi(c.text, replaced), c.expected) << "case " << (&c - cases);
        EXPECT_EQ(replaced, c.expected.find('?') != std::string::npos) << "case " << (&c - cases);
    }
    bool replaced = false;
    EXPECT_EQ(StringConvert::UnicodeToAnsi(L"why? вот", replaced), "why? \xE2\xEE\xF2");
    EXPECT_FALSE(replaced);
    EXPECT_EQ(StringConvert::UnicodeToAnsi(std::wstring(L"a\0中", 3), replaced), "a");  // after the end: not sent
    EXPECT_FALSE(replaced);
}

TEST(UnicodeToAnsi, Latin1RangeKeepsOnlyTheSharedEntries) {
    const std::wstring kept = L"\u00A0\u00A4\u00A6\u00A7\u00A9\u00AB\u00AC\u00AD\u00AE\u00B0\u00B1\u00B5\u00B6\u00B7\u00BB";
    for (uint32_t cp = 0x80; cp <= 0xFF; ++cp) {
        const std::string out = StringConvert::UnicodeToAnsi(std::wstring(1, static_cast<wchar_t>(cp)));
        ASSERT_EQ(out.size(), 1u) << cp;
        const bool shared = kept.find(static_cast<wchar_t>(cp)) != std::wstring::npos;
        EXPECT_EQ(static_cast<unsigned char>(out[0]), shared ? cp : unsigned('?')) << std::hex << cp;
    }
}

TEST(UnicodeToUtf8, Encodes) {
    EXPECT_EQ(StringConvert::UnicodeToUtf8(L"Тест"), bytes({0xD0, 0xA2, 0xD0, 0xB5, 0xD1, 0x81, 0xD1, 0x82}));
    EXPECT_EQ(StringConvert::UnicodeToUtf8(L""), "");
    EXPECT_EQ(StringConvert::UnicodeToUtf8(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(StringConvert::UnicodeToUtf8(L"\u20AC"), bytes({0xE2, 0x82, 0xAC}));
    EXPECT_EQ(StringConvert::UnicodeToUtf8(std::wstring(1, wchar_t(0xD800))), bytes({0xED, 0xA0, 0x80}));
    EXPECT_EQ(StringConvert::UnicodeToUtf8(L"\U0001F600"), bytes({0xF0, 0x9F, 0x98, 0x80}));
}

#if WCHAR_MAX > 0xFFFF
TEST(UnicodeToUtf8, ValuesBeyondUnicodeThrow) {
    const std::wstring bad = std::wstring(L"ab") + wchar_t(0x110000);
    EXPECT_THROW(StringConvert::UnicodeToUtf8(bad), std::range_error);
    EXPECT_THROW(StringConvert::UnicodeToAnsi(bad), std::range_error);
    EXPECT_EQ(StringConvert::UnicodeToUtf8(std::wstring(1, wchar_t(0x10FFFF))), bytes({0xF4, 0x8F, 0xBF, 0xBF}));
}
#endif

TEST(AnsiToUnicode, DecodesWholeTextsOnly) {
    EXPECT_EQ(StringConvert::AnsiToUnicode(""), L"");
    EXPECT_EQ(StringConvert::AnsiToUnicode("COM1"), L"COM1");
    EXPECT_EQ(StringConvert::AnsiToUnicode(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(StringConvert::AnsiToUnicode(std::string("\0ab", 3)), L"");
#if !defined(_WIN32)
    ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    EXPECT_EQ(StringConvert::AnsiToUnicode("Тест"), L"Тест");
    EXPECT_EQ(StringConvert::AnsiToUnicode("ab\xC0" "cd"), L"");
    EXPECT_EQ(StringConvert::AnsiToUnicode("ab\xD0"), L"");  // incomplete sequence
    // Five-byte forms decode to values beyond Unicode: not text (the Windows-1251
    // and UTF-8 encoders would refuse such values with an exception).
    EXPECT_EQ(StringConvert::AnsiToUnicode("ab\xF9\xB9\xB9\xB9\xB9" "c"), L"");
#endif
}

// A narrow text from a C caller is its own text in its encoding, or a text
// the driver gave out in Windows-1251 coming back: each comes through as
// what it stands for.
TEST(CallerText, OwnTextOrWindows1251GivenOut) {
    const std::string given = bytes({0xE4, 0xE2, 0xE0, 0x20, 0xA8, 0xB9, 0x88});  // "два Ё№€" in Windows-1251
    const std::wstring meant = L"два Ё№€";
    EXPECT_EQ(StringConvert::CallerTextToUnicode(""), L"");
    EXPECT_EQ(StringConvert::CallerTextToUnicode(std::string("ab\0\xE4", 4)), L"ab");
    EXPECT_TRUE(StringConvert::FitsCp1251(meant));
    EXPECT_FALSE(StringConvert::FitsCp1251(L"Caf\u00E9"));
#if !defined(_WIN32)
    struct Case {
        const char* locale;
        std::string text;
        std::wstring expected;
    };
    const Case cases[] = {
        {"C.UTF-8", given, meant},
        {"C.UTF-8", "\xD1\x82\xD1\x80\xD0\xB8 \xE2\x82\xAC", L"три €"},  // the caller's UTF-8
        // The caller's UTF-8 with a character code page 1251 lacks: still
        // the caller's text, every letter as it was written.
        {"C.UTF-8", "\xD0\x9F\xD0\xBB\xD0\xB8\xD1\x82\xD0\xBA\xD0\xB0 1 \xD0\xBC\xC2\xB2", L"Плитка 1 м\u00B2"},
        {"C.UTF-8", "\xD0\x9A\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB1\xD0\xBA\xD0\xB0 10\xC3\x97" "20",
         L"Коробка 10\u00D7" L"20"},
        {"C.UTF-8", "\xC3\xA9t\xC3\xA9 \xD0\xBB\xD0\xB5\xD1\x82\xD0\xBE", L"\u00E9t\u00E9 лето"},
        {"C.UTF-8", "Caf\xC3\xA9", L"Caf\u00E9"},
        // Bytes given out in 1251 that happen to be valid UTF-8 ("ВЁ", "Я»",
        // "С°") are read as the UTF-8 they also are.
        {"C.UTF-8", "\xC2\xA8", L"\u00A8"},
        {"C.UTF-8", "\xDF\xBB", L"\u07FB"},
        {"C.UTF-8", "\xD1\xB0", L"\u0470"},
        {"C.UTF-8", "222", L"222"},
        {"C", given, meant},
        {"C", "222", L"222"},
    };
    for (const Case& c : cases) {
        ScopedLocale locale(c.locale);
        ASSERT_TRUE(locale.ok()) << c.locale;
        EXPECT_EQ(StringConvert::CallerTextToUnicode(c.text), c.expected) << c.locale << " " << c.text;
        EXPECT_EQ(StringConvert::AnsiIsSingleByte(), std::string(c.locale) == "C") << c.locale;
    }
#endif
}

// The Wi-Fi component's conversions go through the process locale on Linux.
TEST(LocaleText, UnicodeToLocale) {
    EXPECT_EQ(StringConvert::UnicodeToLocale(L""), "");
    EXPECT_EQ(StringConvert::UnicodeToLocale(L"A123"), "A123");
    EXPECT_EQ(StringConvert::UnicodeToLocale(std::wstring(L"ab\0cd", 5)), "ab");
#if !defined(_WIN32)
    {
        ScopedLocale utf8("C.UTF-8");
        ASSERT_TRUE(utf8.ok());
        const std::string text = StringConvert::UnicodeToLocale(L"Тест");
        EXPECT_EQ(text, bytes({0xD0, 0xA2, 0xD0, 0xB5, 0xD1, 0x81, 0xD1, 0x82}));  // two bytes a letter
        EXPECT_EQ(text.find('\0'), std::string::npos);
    }
    ScopedLocale plain("C");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(StringConvert::UnicodeToLocale(L"Тест"), "");   // the C locale cannot encode it
    EXPECT_EQ(StringConvert::UnicodeToLocale(L"ok Тест"), "");  // the whole text, not a part
    EXPECT_EQ(StringConvert::UnicodeToLocale(L"ok"), "ok");
#endif
}

TEST(LocaleText, Utf8ToUnicode) {
    EXPECT_EQ(StringConvert::Utf8ToUnicode(""), L"");
    EXPECT_EQ(StringConvert::Utf8ToUnicode("Query"), L"Query");
    EXPECT_EQ(StringConvert::Utf8ToUnicode(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(StringConvert::Utf8ToUnicode(std::string("\0ab", 3)), L"");
#if defined(_WIN32)
    // Windows: real UTF-8 whatever the code page.
    EXPECT_EQ(StringConvert::Utf8ToUnicode("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"), L"Тест");
    EXPECT_EQ(StringConvert::Utf8ToUnicode("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
    for (const char* bad : {"ab\xC0" "cd", "ab\xD0", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_EQ(StringConvert::Utf8ToUnicode(bad), L"") << bad;
#else
    ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    EXPECT_EQ(StringConvert::Utf8ToUnicode("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82"), L"Тест");
    EXPECT_EQ(StringConvert::Utf8ToUnicode("ab\xC0" "cd"), L"");  // invalid in the locale: nothing
    EXPECT_EQ(StringConvert::Utf8ToUnicode("ab\xD0"), L"");
    ScopedLocale plain("C");
    ASSERT_TRUE(plain.ok());
    // The C locale decodes no byte above 0x7F: the name says UTF-8, the locale decides.
    EXPECT_EQ(StringConvert::Utf8ToUnicode("\xD0\xA2"), L"");
#endif
}

TEST(StringUtils, NumbersToText) {
    EXPECT_EQ(StringUtils::ToString<long>(0), "0");
    EXPECT_EQ(StringUtils::ToString<long>(-42), "-42");
    EXPECT_EQ(StringUtils::ToString<int>(1234567), "1234567");
    EXPECT_EQ(StringUtils::ToString(true), "true");
    EXPECT_EQ(StringUtils::ToString(false), "false");

    struct Padded {
        int value;
        int width;
        char fill;
        const char* expected;
    } padded[] = {
        {7, 2, '0', "07"}, {7, 0, '0', "7"}, {123, 2, '0', "123"}, {-5, 3, '0', "0-5"}, {5, 4, ' ', "   5"},
        {7, -1, '0', "7"},
    };
    for (const Padded& p : padded)
        EXPECT_EQ(StringUtils::ToString<int>(p.value, p.width, p.fill), p.expected) << p.value << "/" << p.width;

    struct Hex {
        unsigned short value;
        int width;
        const char* expected;
    } hex[] = {
        {10, 2, "0a"}, {255, 2, "ff"}, {4096, 2, "1000"}, {0, 0, "0"}, {0, 2, "00"}, {0xABCD, 2, "abcd"},
    };
    for (const Hex& h : hex)
        EXPECT_EQ(StringUtils::ToHexString<unsigned short>(h.value, h.width), h.expected) << h.value;
}

TEST(StringUtils, TextToNumbers) {
    struct LongCase {
        const char* text;
        long expected;
    } longs[] = {
        {"", 0},       {"   ", 0},   {"abc", 0}, {"-", 0},        {"+", 0},   {"42", 42},
        {" 42", 42},   {"\t-15", -15}, {"12abc", 12}, {"0x1A", 0}, {"007", 7}, {"+8", 8},
        {"99999999999999999999", std::numeric_limits<long>::max()},
        {"-99999999999999999999", std::numeric_limits<long>::min()},
    };
    for (const LongCase& c : longs)
        EXPECT_EQ(StringUtils::FromString<long>(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(StringUtils::FromString<long>(StringUtils::ToString<long>(std::numeric_limits<long>::min())),
              std::numeric_limits<long>::min());

    struct UnsignedCase {
        const char* text;
        unsigned expected;
    } unsigneds[] = {
        {"-1", 4294967295u}, {"4294967295", 4294967295u}, {"4294967296", 4294967295u},
        {"99999999999", 4294967295u}, {"17 apples", 17u}, {"", 0u}, {"-2", 4294967294u},
    };
    for (const UnsignedCase& c : unsigneds)
        EXPECT_EQ(StringUtils::FromString<unsigned int>(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StringUtils, Split) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        std::string delimiters;
        Pieces dropEmpty;
        Pieces keepEmpty;
    } cases[] = {
        {"a;;b", ";", {"a", "b"}, {"a", "", "b"}},
        {";a", ";", {"a"}, {"", "a"}},
        {";;a", ";", {"a"}, {"", "", "a"}},
        {";;a;;;b", ";", {"a", "b"}, {"", "", "a", "", "", "b"}},
        {"a;", ";", {"a"}, {"a"}},
        {"a;;", ";", {"a"}, {"a"}},
        {"a;;b;", ";", {"a", "b"}, {"a", "", "b"}},
        {";;;", ";", {}, {}},
        {"", ";", {}, {}},
        {"abc", "", {"abc"}, {"abc"}},
        {"a;b,c", ";,", {"a", "b", "c"}, {"a", "b", "c"}},
        {"a;,b", ";,", {"a", "b"}, {"a", "", "b"}},
        {"4600;Хлеб;;12.50;1", ";", {"4600", "Хлеб", "12.50", "1"}, {"4600", "Хлеб", "", "12.50", "1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtils::Split(c.text, c.delimiters, false), c.dropEmpty) << '"' << c.text << '"';
        EXPECT_EQ(StringUtils::Split(c.text, c.delimiters, true), c.keepEmpty) << '"' << c.text << '"';
    }
}
