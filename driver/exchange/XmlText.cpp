/*
 * Escapes terminal text through a table with one ready UTF-8 replacement for each of the 256 byte
 * values. The table is built on first use by decoding each byte and asking xmlAttributeReplacement
 * for an exception; after that, encoding is one lookup per byte. xmlEncodeTo does the work on raw
 * memory, and the two string functions size a string around it.
 */
#include "XmlText.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "StringConvert.h"
#include "XmlEscape.h"

namespace Exchange {
namespace {

// What one terminal byte becomes in an attribute value.
struct Replacement {
    std::uint8_t size = 0;
    char bytes[7] = {};
};

struct EscapeTable {
    std::array<Replacement, 256> entries;
    std::array<bool, 256> unchanged{};  // the byte is written as itself
};

Replacement replacementFor(wchar_t c) {
    const wchar_t* replacement = xmlAttributeReplacement(c);
    Replacement r;
    // The array has 7 bytes against a longest replacement of 6, so the copy below fits.
    static_assert(sizeof r.bytes > kXmlEncodedMaxPerByte, "room for the longest replacement");
    const std::string utf8 = StringConvert::UnicodeToUtf8(replacement != nullptr ? std::wstring(replacement)
                                                                                 : std::wstring(1, c));
    r.size = static_cast<std::uint8_t>(utf8.size());
    std::memcpy(r.bytes, utf8.data(), utf8.size());
    return r;
}

EscapeTable makeEscapeTable() {
    EscapeTable table;
    for (int b = 0; b < 256; ++b) {
        const std::wstring wide = StringConvert::Cp1251ToUnicode(std::string(1, static_cast<char>(b)));
        // A byte that does not decode to exactly one character becomes U+FFFD, three bytes in
        // UTF-8.
        const Replacement r = replacementFor(wide.size() == 1 ? wide[0] : wchar_t(0xFFFD));
        table.entries[b] = r;
        // True for a plain letter such as A; false for an ampersand, which grows to five bytes,
        // and for Cyrillic letters, which take two.
        table.unchanged[b] = r.size == 1 && static_cast<unsigned char>(r.bytes[0]) == b;
    }
    return table;
}

// Made once, on the first use, from the code page conversion; constant after.
const EscapeTable& escapeTable() {
    static const EscapeTable table = makeEscapeTable();
    return table;
}

}  // namespace

// No terminating zero is written; the caller must use the returned length.
std::size_t xmlEncodeTo(char* dst, std::string_view terminalText) {
    const EscapeTable& table = escapeTable();
    char* const start = dst;
    for (const char c : terminalText) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (table.unchanged[b]) {
            *dst++ = c;
        } else {
            const Replacement& r = table.entries[b];
            std::memcpy(dst, r.bytes, r.size);
            dst += r.size;
        }
    }
    return static_cast<std::size_t>(dst - start);
}

void appendXmlEncoded(std::string& out, std::string_view terminalText) {
    const std::size_t at = out.size();
    // Grows to the worst case, then cuts to what was written: for a&b the string grows by 18 bytes
    // and keeps 7 of them.
    out.resize(at + kXmlEncodedMaxPerByte * terminalText.size());
    out.resize(at + xmlEncodeTo(&out[at], terminalText));
}

std::string xmlEncode(std::string_view terminalText) {
    std::string out;
    appendXmlEncoded(out, terminalText);
    return out;
}

}  // namespace Exchange
