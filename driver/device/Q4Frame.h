// Q4 DOS command frame: the text of a command or an answer, a 16-bit additive
// checksum (low byte, high byte) and CR. Pure functions on byte strings; the
// exchange that writes frames to a serial port lives in Device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Q4 {

constexpr char CR = '\x0D';
// Checksum bytes and CR that close every frame.
constexpr std::size_t TrailerSize = 3;

// The checksum the terminal expects: the sum of the text bytes (unsigned)
// modulo 65536, with a low byte of 0x0D sent as 0x0E and then a high byte of
// 0x0D sent as 0x0E, so neither checksum byte is ever a CR.
uint16_t checksum(std::string_view text);

// Appends the checksum low byte, high byte and CR to the text.
void addCRC(std::string& text);

// True when the text is at least 3 bytes long and ends with the checksum of
// the rest followed by CR.
bool checkAnswer(std::string_view frame);

// Frames one command: the text with its checksum and CR. A text holding a CR
// would end the frame early and make the terminal see a second command, so
// such a text is refused (nullopt) and nothing must be sent.
std::optional<std::string> frameCommand(std::string_view text);

// The text of a frame that passes checkAnswer, without checksum and CR;
// nullopt for a frame that fails it.
std::optional<std::string> unframe(std::string_view frame);

// What an answer text (checksum and CR removed) means to the exchange.
enum class AnswerKind {
  Ack,       // "ACK": accepted, data may follow
  Nak,       // "NAK": the terminal did not understand the command
  CrcError,  // "ERR13": the terminal saw a checksum error; send again
  Error,     // "ERR" + two digits (other than 13): refused with that number
  Over,      // "OVR": end of data, or the terminal broke off the transfer
  Other      // anything else
};
AnswerKind classifyAnswer(std::string_view answer);

// Shorthands on classifyAnswer that the exchanges test an answer with:
// "ACK"; an error ("ERR" with any number, "ERR13" included); "OVR".
bool isAck(std::string_view answer);
bool isErr(AnswerKind kind);
bool isErr(std::string_view answer);
bool isOvr(std::string_view answer);

// The error number of an "ERR" answer: the (at most two) characters after
// "ERR" read as leading decimal digits; 0 without digits or for an answer
// that does not begin with "ERR".
long errorNumber(std::string_view answer);

// The data of an "ACK" answer (the text after its first three characters)
// without its last `less` characters; all of the data when it has `less`
// characters or fewer.
std::string answerData(std::string_view answer, std::size_t less);

// True when the answer (a frame, or its text) begins with "ACK" followed by
// the whole command text: an answer that shows which command it answers, as
// the record reads' answers do ("ACK", "NGDB", the sequence digit, the record).
bool echoesCommand(std::string_view answer, std::string_view command);

// The command an "ACK" answer text shows, by the forms of the answers that
// carry one: "ACK", a record read's name and sequence digit, then the record
// ("NGDB", "NGDF", "NGTA"); "ACK" and "PING", then the version, or the
// version before "PING"; "ACK", the value, then the command it answers,
// whole (a database parameter command or a count with its number: "GDDB",
// "GFDB", "GSDB", "GLDB", "GDFC", "GREC") or by its name alone (those and the
// queries without a number: "GDDF", "GSNU", "GSYT"). Empty for an answer
// that shows none ("ACK" alone, a free memory, "ERR", "OVR").
std::string shownCommand(std::string_view answer);

// Whether an answer text (checksum and CR removed) is this command's.
enum class AnswerFit {
  Own,    // it shows this command where its answers do: a record read's
          // text after "ACK"; "PING" before or after the version; at the
          // end of a query's or a database parameter's, its name alone or
          // its whole text with its number
  Other,  // it shows another command (another name, or this name with
          // another number); or it is an "ACK" without this command where
          // this command's "ACK" answers show it; or, to a query or a
          // database parameter command (answered with the value and the
          // command, or "ERR"), anything but "ERR" that does not show the
          // command ("OVR" included)
  Untold  // nothing tells it from this command's: "ERR", and "OVR" or "ACK"
          // alone to a command whose answers may be so
};
AnswerFit answerFit(std::string_view answer, std::string_view command);

// The value of an answer that shows its command at its end (the database
// parameters and the queries): the text between "ACK" and the command shown
// (whole, or its name). For an answer without it, the data less as many
// characters as the command's answers show (the data whole when it has no
// more).
std::string answerValue(std::string_view answer, std::string_view command);

}  // namespace Q4

// Decimal digits of the number (at least one): sequence digits and sizes.
std::string ToDigitText(unsigned long value);

// Decimal text of the number, filled on the left with '0' to at least two
// characters ("05", "12", "100"): database and document numbers in commands.
std::string ToTwoDigitText(long value);
