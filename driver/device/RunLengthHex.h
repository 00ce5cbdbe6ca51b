// Run-length hex text: the coding in which DOS task images travel in the
// "NPTA" and "NGTA" commands. A run of equal bytes becomes pairs of the byte
// value and a count (1..255), each two upper-case hex digits; a run longer
// than 255 bytes gives pairs of count 255 and one pair with the rest.
#pragma once

#include <string>
#include <string_view>

namespace RunLengthHex {

std::string encode(std::string_view image);

// Decodes groups of four characters at 0, 4, 8, ...: byte, then count. A
// group that does not read as hex gives 0; a count of 0 writes nothing; an
// incomplete last group is ignored (the terminal sends whole groups).
// `zeroCounts`, when given, receives the number of groups with count 0.
std::string decode(std::string_view text, std::size_t* zeroCounts = nullptr);

// The number of bytes that decode(text) gives, without decoding.
std::size_t decodedSize(std::string_view text);

}  // namespace RunLengthHex
