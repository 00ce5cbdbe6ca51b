// Terminal error table: the texts of the error numbers that DOS terminals send
// as "ERR" with two digits (1..32), of an answer the driver fails to interpret
// (0) and of the exchange errors 33 (no answer) and 34 (can't write to port).
#pragma once

#include <string>

namespace TerminalErrors {

constexpr long Count = 35;      // codes 0..34
constexpr long UnknownAnswer = 0;
// The code recorded with text 0: an answer the driver fails to interpret.
// The entry's own number would read as "no error" to a host.
constexpr long UnknownAnswerCode = 404;
constexpr long CrcError = 13;   // the terminal saw a checksum error
constexpr long NoAnswer = 33;
constexpr long CantSend = 34;

// True for the codes 0..34 that have an entry in the table.
bool inTable(long code);

// Entry `code` of the table in Russian or English; for a code outside 0..34
// "Unknown error" / "Ошибка не обработана" (the table is never read beyond
// its end).
const wchar_t* text(long code, bool russian);

}  // namespace TerminalErrors
