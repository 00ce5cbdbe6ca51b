// The resource STRINGTABLE linked into the Windows program holds the same
// texts as the built-in C++ table.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "BuiltinStrings.h"

TEST(ResourceStrings, SameAsTheBuiltInTable) {
    std::size_t count = 0;
    const daskor::BuiltinString* strings = daskor::builtinStrings(count);
    ASSERT_GT(count, 0u);
    HINSTANCE module = GetModuleHandleW(nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        char buffer[1024];
        const int length = LoadStringA(module, static_cast<UINT>(strings[i].id), buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0), strings[i].text)
            << "string " << strings[i].id;
    }
    char none[16];
    EXPECT_EQ(LoadStringA(module, 9, none, sizeof none), 0);
}
#endif
