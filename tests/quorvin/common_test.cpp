// The older driver's utilities: text conversions, bounded strings, the
// temporary directory.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/time.h>
#else
#include <winsock2.h>
#endif

#include "common/Common.h"

using namespace Common;

namespace {

// Spells a string as byte values, so zero bytes and bytes above 0x7F need no escapes. Each value
// is narrowed to one char, so it has to be in 0..255.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list) out.push_back(static_cast<char>(b));
    return out;
}

const std::wstring kMoloko = L"Молоко";
// The same six letters as above: one byte each here, two each in the UTF-8 form below, 12 in all.
// The bounded-buffer test relies on that 12.
const std::string kMolokoCp1251 = bytes({0xCC, 0xEE, 0xEB, 0xEE, 0xEA, 0xEE});
const std::string kMolokoUtf8 = "\xD0\x9C\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE";

}  // namespace

TEST(QuorvinConvert, Cp1251ToUtf8) {
    EXPECT_EQ(Convert::CP1251_TO_UTF8("\xC0", 1), bytes({0xD0, 0x90}));
    EXPECT_EQ(Convert::CP1251_TO_UTF8("\xB9", 1), "\xE2\x84\x96");  // numero sign
    EXPECT_EQ(Convert::CP1251_TO_UTF8("\x98", 1), "\x7F");
    EXPECT_EQ(Convert::CP1251_TO_UTF8(kMolokoCp1251.data(), kMolokoCp1251.size()), kMolokoUtf8);
    // The length is passed, so an embedded zero is converted as data. The opposite direction drops
    // it, as its table of cases shows.
    EXPECT_EQ(Convert::CP1251_TO_UTF8(std::string("a\0b", 3).data(), 3), std::string("a\0b", 3));
    // Every byte but the unassigned 0x98 comes back unchanged.
    for (int b = 1; b < 256; ++b) {
        // Starts at 1 because UTF8_TO_CP1251 drops code point 0, so a zero byte would not come
        // back.
        const std::string in(1, static_cast<char>(b));
        const std::string utf8 = Convert::CP1251_TO_UTF8(in.data(), 1);
        EXPECT_EQ(Convert::UTF8_TO_CP1251(utf8.data(), utf8.size()), b == 0x98 ? "\x7F" : in) << b;
    }
}

TEST(QuorvinConvert, Utf8ToCp1251) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // Malformed input is skipped, while a valid character outside the code page becomes one '?',
    // whatever its length in bytes. In the broken sequence D0 D0 90 the second lead byte does not
    // start afresh: the D0 90 after it gives nothing either. Literals such as "a\x80" "b" are
    // split because \x would take the 'b' as another hex digit.
    const Case cases[] = {
        {"numero sign", "\xE2\x84\x96", "\xB9"},
        {"e acute is not in the code page", "\xC3\xA9", "?"},
        {"DEL", "\x7F", "\x7F"},
        {"Cyrillic", kMolokoUtf8, kMolokoCp1251},
        {"code point 0 dropped", std::string("a\0b", 3), "ab"},
        {"stray continuation byte dropped", "a\x80" "b", "ab"},
        {"sequence broken by a lead byte", "a\xD0\xD0\x90", "a"},
        {"sequence cut by the end", "a\xE2\x84", "a"},
        {"byte above 0xF7 skipped", "a\xF8" "b", "ab"},
        {"four-byte character", "\xF0\x9F\x98\x80", "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert::UTF8_TO_CP1251(c.in.data(), c.in.size()), c.out) << c.what;
}

// Terminal text does not go through the process locale: in the plain "C"
// locale Cyrillic still becomes its Windows-1251 bytes and comes back.
TEST(QuorvinConvert, TerminalTextWithoutARussianLocale) {
    // Copied into a string because a later setlocale call may overwrite the text this pointer
    // refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(Convert::WideToCP1251(kMoloko + L" №1 €"), kMolokoCp1251 + bytes({0x20, 0xB9, 0x31, 0x20, 0x88}));
    EXPECT_EQ(Convert::CP1251ToWide(kMolokoCp1251), kMoloko);
    EXPECT_EQ(Convert::WideToCP1251(L"é\u4E2D"), "??");
#ifndef _WIN32
    // The host's texts and the C callers' texts are UTF-8, whatever the locale.
    EXPECT_EQ(Convert::WC2MB(kMoloko), kMolokoUtf8);
    EXPECT_EQ(Convert::MB2WC(kMolokoUtf8.c_str()), kMoloko);
    EXPECT_EQ(Convert::ToInt(L"  42 шт"), 42);
#endif
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECT, so a failed one still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(QuorvinConvert, ConversionsIntoBuffersAreBoundedAndSayWhenCut) {
    char narrow[8];
    // The result is the full length needed without the terminator, not what was stored: 10 is
    // returned while 7 characters and the terminator fit. A result not below the buffer size means
    // a cut.
    EXPECT_EQ(Convert::WC2MB(narrow, sizeof narrow, L"0123456789", 0), 10u);
    EXPECT_STREQ(narrow, "0123456");
    EXPECT_EQ(Convert::WC2MB(narrow, sizeof narrow, L"0123456789", 3), 3u);  // a length limits the input
    EXPECT_STREQ(narrow, "012");
    EXPECT_EQ(Convert::WC2MB(narrow, sizeof narrow, L"abc", 0), 3u);
    EXPECT_STREQ(narrow, "abc");

    wchar_t wide[4];
    EXPECT_EQ(Convert::MB2WC(wide, 4, "abcdef", 0), 6u);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(Convert::MB2WC(nullptr, 0, "abcdef", 0), 6u);  // only the size asked
#ifndef _WIN32
    // A cut never splits a character: six Cyrillic letters are 12 bytes.
    EXPECT_EQ(Convert::WC2MB(narrow, sizeof narrow, kMoloko.c_str(), 0), 12u);
    // Seven bytes are free beside the terminator. Three letters take 6, and the fourth would need
    // two more, so the seventh byte stays unused.
    EXPECT_EQ(std::string(narrow), kMolokoUtf8.substr(0, 6));
    // The whole forms are not cut at twice the length: CJK takes three bytes a character.
    EXPECT_EQ(Convert::WC2MB(L"\u4E2D\u6587\u5B57", 0), "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");
    // A text that does not convert gives nothing, never a part.
    EXPECT_EQ(Convert::MB2WC("ab\xFF" "cd"), L"");
    // The buffer still holds "abc" from the earlier call, so the next check shows that a failed
    // conversion empties it.
    EXPECT_EQ(Convert::MB2WC(wide, 4, "a\xC0\xAF", 0), 0u);  // overlong form
    EXPECT_STREQ(wide, L"");
    const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(Convert::WC2MB(loneSurrogate), "");
#endif
}

TEST(QuorvinConvert, ToIntReadsLikeStrtolWithinInt) {
    EXPECT_EQ(Convert::ToInt(L"17"), 17);
    EXPECT_EQ(Convert::ToInt(L"  -42abc"), -42);
    EXPECT_EQ(Convert::ToInt(L"+7"), 7);
    EXPECT_EQ(Convert::ToInt(L""), 0);
    EXPECT_EQ(Convert::ToInt(L"x1"), 0);
    // Beyond int: the limit, never the low bits (4294967297 is not device 1).
    EXPECT_EQ(Convert::ToInt(L"4294967297"), INT_MAX);
    EXPECT_EQ(Convert::ToInt(L"-99999999999"), INT_MIN);
    EXPECT_EQ(Convert::ToString(-5), "-5");
    EXPECT_EQ(Convert::ToString(123456L), "123456");
    EXPECT_EQ(Convert::Char2Wide("port"), L"port");
}

TEST(QuorvinStrUtil, CopyCompareFormat) {
    char buffer[20];
    StrUtil::Copy(buffer, sizeof buffer, "0123456789012345678901234");
    EXPECT_STREQ(buffer, "0123456789012345678");
    wchar_t wbuffer[4];
    // The size counts characters, not bytes: 4 leaves room for three and the terminator.
    StrUtil::Copy(wbuffer, 4, L"abcdef");
    EXPECT_STREQ(wbuffer, L"abc");

    EXPECT_EQ(StrUtil::Compare(L"ab", L"abc"), -1);
    EXPECT_EQ(StrUtil::Compare(L"abd", L"abc"), 1);
    EXPECT_EQ(StrUtil::Compare(L"abc", L"abc"), 0);
    // The limit covers the 20 characters of "GetAdditionalActions", so the differing 21st is not
    // compared.
    EXPECT_EQ(StrUtil::Compare(L"GetAdditionalActionsX", L"GetAdditionalActionsY", 20), 0);
    EXPECT_EQ(StrUtil::CompareNoCase(L"ABC", L"abc"), 0);
    EXPECT_EQ(StrUtil::CompareNoCase(L"ABD", L"abc"), 1);
    EXPECT_EQ(StrUtil::Compare(nullptr, L""), 0);

    // Case is changed in place, so these have to be writable arrays. The ToLower call below starts
    // from "PORT".
    wchar_t upper[] = L"Port";
    EXPECT_STREQ(StrUtil::ToUpper(upper), L"PORT");
    EXPECT_STREQ(StrUtil::ToLower(upper), L"port");
    char lower[] = "COM";
    EXPECT_STREQ(StrUtil::ToLower(lower), "com");

    char small[8];
    EXPECT_EQ(StrUtil::Format(small, sizeof small, "%s", "hello, world"), 12);
    EXPECT_STREQ(small, "hello, ");
    EXPECT_EQ(StrUtil::Format(small, sizeof small, "GDB%d%d\r", 1, 0), 6);
    EXPECT_STREQ(small, "GDB10\r");
    // With no buffer the call only measures: "12345" needs 5.
    EXPECT_EQ(StrUtil::Format(nullptr, 0, "%d", 12345), 5);
}

TEST(QuorvinCommon, TimeoutAndErrorText) {
    timeval tv{};
    GetTimeout(&tv, 1500);
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_EQ(tv.tv_usec, 500000);
    GetTimeout(nullptr, 10);
    EXPECT_FALSE(Error::GetErrorString(2).empty());
}

#ifndef _WIN32
TEST(QuorvinCommon, TempDirectoryFromTheEnvironment) {
    // A variable set on the host would change the results, so all four are saved and cleared
    // first. `had` tells an unset variable from an empty one when they are restored.
    const char* names[] = {"TMPDIR", "TEMPDIR", "TEMP", "TMP"};
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(GetTempDirectory(), "/tmp");
    ::setenv("TEMP", "/data", 1);
    EXPECT_EQ(GetTempDirectory(), "/data");
    ::setenv("TMPDIR", "/var/tmp/", 1);
    // TEMP is still "/data" here, so TMPDIR takes precedence over it.
    EXPECT_EQ(GetTempDirectory(), "/var/tmp");
    ::setenv("TMPDIR", "", 1);
    // An empty TMPDIR gives the default and does not fall through to TEMP, which is still set.
    EXPECT_EQ(GetTempDirectory(), "/tmp");
    ::setenv("TMPDIR", "/", 1);
    // The root keeps its slash, since removing it would leave an empty path.
    EXPECT_EQ(GetTempDirectory(), "/");
    for (int i = 0; i < 4; ++i) {
        if (had[i])
            ::setenv(names[i], saved[i].c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}
#else
TEST(QuorvinCommon, TempDirectoryHasNoTrailingBackslash) {
    const std::string dir = GetTempDirectory();
    // ASSERT, because back() on an empty string is undefined.
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '\\');
}
#endif
