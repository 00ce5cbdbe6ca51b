/*
 * Checks the table of terminal error texts, where the flag picks Russian (true) or English
 * (false). Codes from 0 to Count - 1 have their own entry, and any other code falls back to one
 * fixed text per language.
 */
#include "TerminalErrors.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalErrors, KnownEntriesInBothLanguages) {
  EXPECT_STREQ(TerminalErrors::text(0, false), L"Unknown answer from terminal");
  EXPECT_STREQ(TerminalErrors::text(0, true), L"Неизвестный ответ терминала");
  EXPECT_STREQ(TerminalErrors::text(4, false), L"Wrong data base number (01..10)");
  EXPECT_STREQ(TerminalErrors::text(13, true), L"CRC неверный");
  EXPECT_STREQ(TerminalErrors::text(32, false), L"Firmware version less");
  EXPECT_STREQ(TerminalErrors::text(33, false), L"No answer from terminal");
  EXPECT_STREQ(TerminalErrors::text(33, true), L"Нет ответа от терминала");
  EXPECT_STREQ(TerminalErrors::text(34, false), L"Can't send data to port");
  EXPECT_STREQ(TerminalErrors::text(34, true), L"Невозможно отправить данные в порт");
}

TEST(TerminalErrors, CodesOutsideTheTableAreUnknown) {
  // -1 and 35 lie just outside the table, whose code 34 still has a text; the last value is the
  // lowest a 32-bit long can hold.
  for (long code : {-1L, 35L, 47L, 99L, 1000L, -2147483648L}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(TerminalErrors::inTable(code));
    EXPECT_STREQ(TerminalErrors::text(code, false), L"Unknown error");
    EXPECT_STREQ(TerminalErrors::text(code, true), L"Ошибка не обработана");
  }
}

// Distinct means that the two languages differ for one code; texts of different codes are not
// compared.
TEST(TerminalErrors, EveryEntryIsFilledAndDistinctPerLanguage) {
  for (long code = 0; code < TerminalErrors::Count; ++code) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(TerminalErrors::inTable(code));
    EXPECT_GT(std::wcslen(TerminalErrors::text(code, false)), 0u);
    EXPECT_GT(std::wcslen(TerminalErrors::text(code, true)), 0u);
    EXPECT_STRNE(TerminalErrors::text(code, false), TerminalErrors::text(code, true));
  }
}

}  // namespace
