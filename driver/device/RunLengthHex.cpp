/*
 * Turns binary images into printable run-length hex and back. encode writes four-character groups,
 * decode expands them, and decodedSize walks the same groups adding up the counts alone.
 */
#include "RunLengthHex.h"

namespace RunLengthHex {
namespace {

void appendHex(std::string& out, unsigned value) {
  static const char Digits[] = "0123456789ABCDEF";
  out.push_back(Digits[(value >> 4) & 0xFu]);
  out.push_back(Digits[value & 0xFu]);
}

// Two characters as a hex number; 0 when either is not a hex digit.
unsigned readHex(std::string_view two) {
  // One bad character discards the whole pair, so "1G" gives 0 rather than 1.
  unsigned v = 0;
  for (char c : two) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else return 0;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

std::string encode(std::string_view image) {
  std::string out;
  std::size_t i = 0;
  while (i < image.size()) {
    const unsigned char byte = static_cast<unsigned char>(image[i]);
    std::size_t run = 1;
    while (i + run < image.size() && static_cast<unsigned char>(image[i + run]) == byte) ++run;
    i += run;
    // Splits the run so that each count fits two hex digits: 300 bytes of 0x41 become "41FF412D",
    // that is 255 and then 45.
    while (run > 0) {
      const std::size_t count = run > 255 ? 255 : run;
      appendHex(out, byte);
      appendHex(out, static_cast<unsigned>(count));
      run -= count;
    }
  }
  return out;
}

std::string decode(std::string_view text, std::size_t* zeroCounts) {
  std::string out;
  if (zeroCounts) *zeroCounts = 0;
  // Ten characters give two groups, and the last two are dropped. In "ZZ03" only the byte value is
  // unreadable, so three NUL bytes are written.
  for (std::size_t pos = 0; pos + 4 <= text.size(); pos += 4) {
    const unsigned byte = readHex(text.substr(pos, 2)) & 0xFFu;
    const unsigned count = readHex(text.substr(pos + 2, 2)) & 0xFFu;
    if (count == 0) {
      if (zeroCounts) ++*zeroCounts;
      continue;
    }
    out.append(count, static_cast<char>(byte));
  }
  return out;
}

std::size_t decodedSize(std::string_view text) {
  std::size_t size = 0;
  // The bounds and masking must match decode's, or the size would differ from what decode writes.
  for (std::size_t pos = 0; pos + 4 <= text.size(); pos += 4) size += readHex(text.substr(pos + 2, 2)) & 0xFFu;
  return size;
}

}  // namespace RunLengthHex
