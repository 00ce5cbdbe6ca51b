// Windows-1251 text read from a terminal, decoded whatever the process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "StringConvert.h"

TEST(Cp1251ToUnicode, DecodesEveryByte) {
    EXPECT_EQ(StringConvert::Cp1251ToUnicode(""), L"");
    EXPECT_EQ(StringConvert::Cp1251ToUnicode("\xD2\xE5\xF1\xF2 1"), L"\u0422\u0435\u0441\u0442 1");  // Тест 1
    EXPECT_EQ(StringConvert::Cp1251ToUnicode("\xA8\xE6"), L"\u0401\u0436");                          // Ёж
    EXPECT_EQ(StringConvert::Cp1251ToUnicode("\xB9\x35"), L"\u21165");                                 // №5
    EXPECT_EQ(StringConvert::Cp1251ToUnicode("\x80\x81\x88\xA0\xBF"), L"\u0402\u0403\u20AC\u00A0\u0457");
    EXPECT_EQ(StringConvert::Cp1251ToUnicode(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(StringConvert::Cp1251ToUnicode("\x98"), L"\uFFFD");
    EXPECT_EQ(StringConvert::Cp1251ToUnicode("\xC0\xDF\xE0\xFF"), L"\u0410\u042F\u0430\u044F");
}

TEST(Cp1251ToUnicode, RoundTripsWithUnicodeToAnsi) {
    // Every byte but the zero byte (which ends UnicodeToAnsi's text) and the
    // unassigned 0x98 comes back as itself.
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) all.push_back(static_cast<char>(b));
    EXPECT_EQ(StringConvert::UnicodeToAnsi(StringConvert::Cp1251ToUnicode(all)), all);

    const std::wstring russian = L"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
                                 L"\u043C\u044F\u0433\u043A\u0438\u0445 \u0444\u0440\u0430\u043D\u0446\u0443\u0437\u0441\u043A\u0438\u0445 "
                                 L"\u0431\u0443\u043B\u043E\u043A \u0401\u2116\u00AB\u00BB";
    EXPECT_EQ(StringConvert::Cp1251ToUnicode(StringConvert::UnicodeToAnsi(russian)), russian);
}

TEST(Cp1251ToUnicode, IgnoresTheProcessLocale) {
    const std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2";  // Привет
    const std::wstring expected = L"\u041F\u0440\u0438\u0432\u0435\u0442";
    for (const char* locale : {"C", "C.UTF-8", ""}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        EXPECT_EQ(StringConvert::Cp1251ToUnicode(text), expected) << locale;
    }
    std::setlocale(LC_ALL, "C");
}
