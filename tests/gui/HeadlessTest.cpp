// Without a display: every dialog and the chooser fail with their error and
// touch nothing. Also the dialogs' text helpers and the chooser's text
// cleaning, which need no display.
#include "LanDevice/ChooserText.h"
#include "LanDevice/LinuxTools.h"
#include "NativeFileDialog/nfd.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class NoDisplay : public ::testing::Test {
protected:
    // The process never opens a display: DISPLAY goes before GTK starts.
    static void SetUpTestSuite() { ::unsetenv("DISPLAY"); }
};

}  // namespace

TEST_F(NoDisplay, ErrorTextIsEmptyAtStart) { EXPECT_STREQ(NFD_GetError(), ""); }

TEST_F(NoDisplay, EveryDialogFailsWithTheInitError) {
    const char* const initFail = "gtk_init_check failed to initilaize GTK+";
    char sentinel[] = "untouched";
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        NFDi_SetError("");
        char* path = sentinel;
        NFD_PathSet set{nullptr, nullptr, 5};
        int result = -1;
        switch (which) {
        case 0: result = NFD_OpenDialog("SHX", "/tmp", &path); break;
        case 1: result = NFD_OpenDialogMultiple("SHX", "/tmp", &set); break;
        case 2: result = NFD_SaveDialog("DKX,Q85", "/tmp", &path); break;
        default: result = NFD_PickFolder("/tmp", &path); break;
        }
        EXPECT_EQ(result, NFD_ERROR);
        EXPECT_STREQ(NFD_GetError(), initFail);
        EXPECT_EQ(path, sentinel);
        EXPECT_EQ(set.pathCount, 5u);
        EXPECT_EQ(set.pathText, nullptr);
    }
}

TEST_F(NoDisplay, ChooserReturnsMinusOneAndLeavesItsArguments) {
    LinuxTools* tools = LinuxTools::GetInstance();
    tools->selectedIndex = 3;  // a row chosen earlier does not come back without a dialog
    std::wstring address = L"kept";
    int port = 3000, iface = 0;
    EXPECT_EQ(tools->chooseDev(address, port, iface), -1);
    EXPECT_EQ(address, L"kept");
    EXPECT_EQ(port, 3000);
    EXPECT_EQ(iface, 0);
}

TEST(FileDialogHelpers, SafeStrncpy) {
    struct Case {
        const char* src;
        std::size_t size;
        int result;
        const char* copied;
    };
    const Case cases[] = {
        {"abc", 4, 0, "abc"}, {"abc", 10, 0, "abc"}, {"abcd", 4, 1, "abc"}, {"abc", 1, 1, ""}, {"", 1, 0, ""},
    };
    for (const Case& c : cases) {
        char dst[16];
        std::memset(dst, 'Z', sizeof dst);
        EXPECT_EQ(NFDi_SafeStrncpy(dst, c.src, c.size), c.result) << c.src << " " << c.size;
        EXPECT_STREQ(dst, c.copied);
        EXPECT_EQ(dst[c.size], 'Z');  // nothing beyond the size
    }
}

TEST(FileDialogHelpers, ErrorTextIsCutTo255Bytes) {
    const std::string longText(400, 'e');
    NFDi_SetError(longText.c_str());
    EXPECT_EQ(std::strlen(NFD_GetError()), 255u);
    NFDi_SetError("short");
    EXPECT_STREQ(NFD_GetError(), "short");
}

TEST(FileDialogHelpers, Utf8StrlenAndSegmentChars) {
    const auto len = [](const char* s) { return NFDi_UTF8_Strlen(reinterpret_cast<const unsigned char*>(s)); };
    EXPECT_EQ(len("hello"), 5);
    EXPECT_EQ(len(""), 0);
    EXPECT_EQ(len("\xEF\xBB\xBF" "abc"), 3);
    EXPECT_EQ(len("\xEF\xBB\xBF"), 0);
    EXPECT_EQ(len("\xEF\xBB"), -1);  // too short for a byte-order mark
    EXPECT_EQ(len("ab\xD0\x90"), -1);
    for (char ch : {',', ';', '\0'})
        EXPECT_TRUE(NFDi_IsFilterSegmentChar(ch)) << int(ch);
    for (char ch : {'a', '.', '*', ' '})
        EXPECT_FALSE(NFDi_IsFilterSegmentChar(ch)) << ch;
}

TEST(FileDialogHelpers, PathSetAccessors) {
    const char text[] = "/a\0/bb\0/ccc";
    NFD_PathSet set{};
    set.pathText = static_cast<char*>(NFDi_Malloc(sizeof text));
    set.pathOffsets = static_cast<uint64_t*>(NFDi_Malloc(3 * sizeof(uint64_t)));
    ASSERT_NE(set.pathText, nullptr);
    ASSERT_NE(set.pathOffsets, nullptr);
    std::memcpy(set.pathText, text, sizeof text);
    const uint64_t offsets[] = {0, 3, 7};
    std::memcpy(set.pathOffsets, offsets, sizeof offsets);
    set.pathCount = 3;
    EXPECT_EQ(NFD_PathSet_GetCount(&set), 3u);
    EXPECT_STREQ(NFD_PathSet_GetPath(&set, 0), "/a");
    EXPECT_STREQ(NFD_PathSet_GetPath(&set, 1), "/bb");
    EXPECT_STREQ(NFD_PathSet_GetPath(&set, 2), "/ccc");
    NFD_PathSet_Free(&set);
}

// Names and serials come from the network: whatever is not UTF-8 becomes
// U+FFFD, and nothing is read beyond the field.
TEST(ChooserText, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string field;
        std::size_t size;
        std::string shown;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"Склад-2", 255, "Склад-2"},
        {"Bad\xFF\xFE name", 255, "Bad" + r + r + " name"},
        {"SN\xC3", 21, "SN" + r},                         // a sequence cut short
        {"\xD0\x90\xD0", 21, "\xD0\x90" + r},             // ends inside a character
        {"\xC0\xAF" "x", 21, r + r + "x"},                // overlong form
        {"\xED\xA0\x80", 21, r + r + r},                  // a surrogate
        {std::string("abcdefgh", 8), 5, "abcde"},         // no NUL within the field
        {std::string("ab\0cd", 5), 5, "ab"},
    };
    for (const Case& c : cases) {
        const std::string shown = chooserText(c.field.data(), c.size);
        EXPECT_EQ(shown, c.shown) << c.field;
        EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
    }
}
