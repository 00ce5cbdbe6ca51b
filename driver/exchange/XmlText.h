// Terminal text made safe for an attribute value of the table XML given to
// the host (the code of Device::xmlEncode).
//
// Terminal text is Windows-1251. Each byte is decoded with
// StringConvert::Cp1251ToUnicode and written as UTF-8, with these exceptions:
//   "  &  '  <  >           -> &quot; &amp; &apos; &lt; &gt;
//   tab, line feed, CR      -> &#9; &#10; &#13;  (a literal one would reach an
//                              XML reader as a blank: attribute values are
//                              normalised)
//   other bytes 0x00-0x1F   -> U+FFFD (XML 1.0 cannot carry these characters,
//                              not even as character references)
//   0x98 (no character in Windows-1251) -> U+FFFD
// So every value reads back exactly, except the bytes XML cannot carry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Exchange {

// Appends the escaped UTF-8 form of `terminalText` to `out`.
void appendXmlEncoded(std::string& out, std::string_view terminalText);

// Most bytes one terminal byte can become (the text "&quot;").
constexpr std::size_t kXmlEncodedMaxPerByte = 6;

// Writes the escaped UTF-8 form of `terminalText` to `dst`, which has room for
// kXmlEncodedMaxPerByte bytes per input byte; gives the number of bytes written.
std::size_t xmlEncodeTo(char* dst, std::string_view terminalText);

// The escaped UTF-8 form of `terminalText`.
std::string xmlEncode(std::string_view terminalText);

}  // namespace Exchange
