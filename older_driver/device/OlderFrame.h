// Wire forms of the older DOS terminal protocol. Commands are ASCII texts
// ended by CR; replies are texts up to CR. Records travel as the eight field
// texts joined by a separator byte (Windows-1251 text), with a sequence digit
// (the record counter mod 10) and a 16-bit additive checksum whose bytes are
// never CR (0x0D is sent as 0x0E).
//
//   upload frame:    "UDB"|"PDB", table digit, sequence digit, record,
//                    checksum high, checksum low, CR
//                    checksum = both digit characters + every record byte
//   upload answer:   "ACK" + the frame's sequence digit
//   download ask:    "GDB"|"GDF", number, sequence digit, CR; or "NAK\r"
//   download answer: [anything] "ISD", sequence digit, record,
//                    checksum low, checksum high, CR
//                    checksum = the digit character + every record byte
//   end of data:     "OVER"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OlderFrame {

constexpr std::size_t kMaxFrame = 260;  // bytes of a frame, CR included
constexpr std::size_t kMaxReply = 260;  // characters of a reply before its CR

// A checksum byte as it goes on the line.
inline std::uint8_t lineByte(std::uint8_t b) { return b == 0x0D ? 0x0E : b; }

std::uint16_t sum(const std::string& bytes, std::uint16_t start = 0);

// The upload frame of a record (no length check).
std::string uploadFrame(bool update, int table, int sequenceDigit, const std::string& record);

// The record text of eight fields: each field followed by the separator,
// then every trailing separator removed and exactly one put back (so a
// record of eight empty fields is one separator). A CR inside a field,
// which would end the frame, is sent as a blank.
std::string joinRecord(const std::array<std::string, 8>& fields, char separator);

// The download request ("GDB12\r").
std::string downloadRequest(const char* prefix, int number, int sequenceDigit);

// The download answer of a record as the terminal sends it.
std::string downloadAnswer(int sequenceDigit, const std::string& record);

// True when the reply holds the word and is shorter than 8 characters.
bool hasWord(const std::string& reply, const char* word);
// The first of `words` the reply holds (hasWord), or null.
const char* firstWord(const std::string& reply, const std::vector<const char*>& words);

// The value of a numeric reply (a count, the free memory): decimal digits
// with an optional sign, blanks around them allowed. A reply that is
// anything else, or a number an int does not hold, has none.
std::optional<int> replyNumber(const std::string& reply);

// The mark of a record exchange's answer: "ACK" + the sequence digit of an
// upload frame, "ISD" + the digit of a download request.
std::string uploadMark(int sequenceDigit);
std::string downloadMark(int sequenceDigit);
// True when the reply answers the record exchange of that mark: an upload
// answer with its digit (hasWord), or a download answer whose first "ISD"
// is followed by its digit.
bool carriesMark(const std::string& reply, const std::string& mark);
// True when the reply carries the mark and, for a download answer, the
// checksum after the mark matches: the terminal's whole answer.
bool answersWhole(const std::string& reply, const std::string& mark);

// The part of a download answer after the "ISD" at `at`: the sequence
// digit, the record, the checksum's low and high bytes (at most 259 bytes),
// with the zero bytes given back that the exchange reads as CR.
std::string downloadPart(const std::string& reply, std::size_t at);
// True when that part is whole: its checksum matches its digit and record.
bool downloadSumMatches(const std::string& part);

// A decoded upload frame (the terminal's side).
struct Upload {
    bool ok = false;          // the frame has the form and its checksum matches
    bool update = false;      // UDB
    int table = 0;
    int sequenceDigit = 0;
    std::string record;
};
// `frame` without its CR.
Upload decodeUpload(const std::string& frame);

}  // namespace OlderFrame
