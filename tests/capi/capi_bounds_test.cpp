// The whole-text rule of the C interface at its bound: error texts longer than
// a buffer of WQT_MAX_TEXT characters are cut to WQT_MAX_TEXT - 1 characters
// and terminated, and nothing after the terminator is written. The exports are
// compiled into this program, so a long text can be planted in the driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/AddInManager.h"
#include "driver/host/Tamsel.h"
#include "driver/host/include/tamsel_wqt.h"

namespace {

constexpr std::size_t kBuffer = WQT_MAX_TEXT + 64;
constexpr char kSentinel = 'x';
constexpr wchar_t kWideSentinel = 0x2A2A;

Tamsel& driver() {
    WQTGetIDWQT();  // the first call registers the class and makes the object
    Tamsel* object = AddInManager::getSingleton().getObject<Tamsel>();
    EXPECT_NE(object, nullptr);
    return *object;
}

TEST(CInterfaceBounds, ErrorTextsAreCutAtTheMaximumAndTerminated) {
    Tamsel& tamsel = driver();
    const std::size_t lengths[] = {0, 1, WQT_MAX_TEXT - 2, WQT_MAX_TEXT - 1, WQT_MAX_TEXT, 5000};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        // Cyrillic "Я": one byte (0xDF) in code page 1251, one wchar_t in the wide text.
        tamsel.setError(5, std::wstring(length, L'Я'), std::wstring(length, L'Я'));
        const std::size_t kept = std::min<std::size_t>(length, WQT_MAX_TEXT - 1);

        std::vector<char> narrow(kBuffer, kSentinel);
        EXPECT_EQ(WQTGetError(narrow.data()), -5);
        EXPECT_EQ(std::string(narrow.data(), kept), std::string(kept, '\xDF'));
        EXPECT_EQ(narrow[kept], '\0');
        EXPECT_EQ(std::string(narrow.begin() + static_cast<long>(kept) + 1, narrow.end()),
                  std::string(kBuffer - kept - 1, kSentinel));

        std::vector<wchar_t> wide(kBuffer, kWideSentinel);
        EXPECT_EQ(WQTGetErrorW(wide.data()), -5);
        EXPECT_EQ(std::wstring(wide.data(), kept), std::wstring(kept, L'Я'));
        EXPECT_EQ(wide[kept], L'\0');
        EXPECT_EQ(std::wstring(wide.begin() + static_cast<long>(kept) + 1, wide.end()),
                  std::wstring(kBuffer - kept - 1, kWideSentinel));
    }
}

TEST(CInterfaceBounds, NarrowTextsComeOutInCodePage1251) {
    Tamsel& tamsel = driver();
    const struct {
        std::wstring text;
        std::string narrow;
    } cases[] = {
        {L"Ошибка 7", "\xCE\xF8\xE8\xE1\xEA\xE0 7"},
        {L"ёЁ№", "\xB8\xA8\xB9"},
        {L"a\u00E9b\u4E2D", "a?b?"},  // characters the code page lacks
    };
    for (const auto& c : cases) {
        tamsel.setError(9, c.text, c.text);
        std::vector<char> narrow(64, kSentinel);
        EXPECT_EQ(WQTGetError(narrow.data()), -9);
        EXPECT_EQ(std::string(narrow.data()), c.narrow);
    }
}

}  // namespace
