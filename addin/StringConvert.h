// Text in the add-ins comes in three forms:
//   host string   - the host's UTF-16 code units (HostString);
//   wide string   - std::wstring inside the add-in (UTF-32 on Linux, UTF-16 on Windows);
//   narrow string - bytes for terminals, files and C callers (Windows-1251, UTF-8 or
//                   the process locale's multibyte encoding, depending on the function).
// Beside the conversions stand the number and list helpers of _stringUtilsBase.
// Nothing here keeps state between calls.
#pragma once

#include <cctype>
#include <climits>
#include <cstddef>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "hostapi/HostApi.h"

using HostString = std::basic_string<BaseNativeAPI::host_char>;

// Wide text to the host's UTF-16 form: one unit per wide unit, its low 16 bits
// (code points above U+FFFF lose their high bits; no surrogate pairs are made).
HostString ConvertToPlatform(const std::wstring& text);

// Host text to a wide string: one wide unit per host unit, zero-extended
// (surrogate pairs stay two units).
std::wstring ConvertToWString(const HostString& text);

// Host names compared without regard to case: equal length, then unit by unit
// after folding A-Z to a-z and 128..255 by the process locale's single-byte
// mapping; every other unit (Cyrillic included) must match exactly.
// A null name is never equal.
bool IsEqualIgnoreCase(const HostString& text, const BaseNativeAPI::host_char* name);

namespace StringConvert {

// Narrow text in the process locale's multibyte encoding (on Windows: the
// system's ANSI code page), up to its first zero byte, to a wide string. A
// text that does not decode as a whole gives "".
std::wstring AnsiToUnicode(const std::string& text);

// Wide text to Windows-1251, one byte per character: ASCII, the Cyrillic
// letters and every other character of the code page become their byte; a
// character the code page lacks becomes '?' and the conversion goes on.
// U+0000 ends the text. A value above U+10FFFF throws std::range_error.
std::string UnicodeToAnsi(const std::wstring& text);
// The same; `replaced` is set when a '?' stands for a character the code page
// lacks (and left as it was otherwise).
std::string UnicodeToAnsi(const std::wstring& text, bool& replaced);

// Wide text to UTF-8 (U+0000 included, lone surrogates as three bytes).
// A value above U+10FFFF throws std::range_error.
std::string UnicodeToUtf8(const std::wstring& text);

// The Wi-Fi component's pair of conversions for terminal bytes and C callers.
//
// Utf8ToUnicode: on Linux, despite its name, the process locale's multibyte
// encoding (exactly as AnsiToUnicode); on Windows real UTF-8. Up to the first
// zero byte; a text that does not decode as a whole gives "".
std::wstring Utf8ToUnicode(const std::string& text);

// UnicodeToLocale: wide text, up to its first zero character, in the process
// locale's multibyte encoding (one byte per character in a single-byte locale,
// two for a Cyrillic letter under UTF-8). A text with a character the locale
// cannot encode gives "" as a whole. (The driver's UnicodeToAnsi is fixed to
// Windows-1251 instead.)
std::string UnicodeToLocale(const std::wstring& text);

}  // namespace StringConvert

// Number and list helpers. Every member formats or parses by the classic
// locale's rules (ASCII digits, no grouping).
template <class StringT>
class _stringUtilsBase {
public:
    using Char = typename StringT::value_type;

    // Decimal text of an integer ("-42").
    template <class N>
    static StringT ToString(const N& value) {
        std::basic_ostringstream<Char> out;
        out.imbue(std::locale::classic());
        out << value;
        return out.str();
    }

    // "true" or "false".
    static StringT ToString(const bool& value) {
        static const Char t[] = {'t', 'r', 'u', 'e', 0};
        static const Char f[] = {'f', 'a', 'l', 's', 'e', 0};
        return value ? StringT(t) : StringT(f);
    }

    // Decimal text right-aligned in `width` characters filled with `fill` in
    // front of everything, the sign included (-5, 3, '0' gives "0-5"). A longer
    // text is not cut; width <= 0 gives the plain text.
    template <class N>
    static StringT ToString(const N& value, int width, Char fill) {
        std::basic_ostringstream<Char> out;
        out.imbue(std::locale::classic());
        if (width > 0)
            out << std::setw(width) << std::setfill(fill) << std::right;
        out << value;
        return out.str();
    }

    // Lower-case hexadecimal text without prefix, zero-padded on the left to
    // `width` when width > 0; never cut.
    template <class N>
    static StringT ToHexString(const N& value, int width) {
        std::basic_ostringstream<Char> out;
        out.imbue(std::locale::classic());
        out << std::hex << std::nouppercase;
        if (width > 0)
            out << std::setw(width) << std::setfill(Char('0')) << std::right;
        out << static_cast<unsigned long long>(value);
        return out.str();
    }

    // The leading decimal integer of the text: white space skipped, optional
    // sign, digits up to the first non-digit. No digits there gives 0; a value
    // beyond the type's range gives the type's limit; for unsigned types a
    // minus sign negates modulo 2^bits ("-1" gives the largest value).
    template <class N>
    static N FromString(const StringT& text) {
        static_assert(std::is_integral<N>::value, "integer types only");
        std::size_t i = 0;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) {
            negative = text[i] == Char('-');
            ++i;
        }
        using Wide = unsigned long long;
        const Wide limit = std::is_signed<N>::value
                               ? (negative ? Wide(std::numeric_limits<N>::max()) + 1
                                           : Wide(std::numeric_limits<N>::max()))
                               : Wide(std::numeric_limits<N>::max());
        Wide magnitude = 0;
        bool overflow = false;
        for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
            const Wide digit = Wide(text[i] - Char('0'));
            if (overflow || magnitude > (limit - digit) / 10) {
                overflow = true;
                continue;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (overflow)
            return negative && std::is_signed<N>::value ? std::numeric_limits<N>::min()
                                                        : std::numeric_limits<N>::max();
        if (std::is_signed<N>::value) {
            if (negative)
                return magnitude == 0 ? N(0) : N(-N(magnitude - 1) - 1);
            return N(magnitude);
        }
        return negative ? N(N(0) - N(magnitude)) : N(magnitude);
    }

    // Cuts `text` into fields. Every character of `delimiters` is a delimiter
    // on its own, and every delimiter separates two fields, so k delimiters in a
    // row give k - 1 empty fields between two pieces and k empty fields in
    // front of the first piece. Empty fields at the end of the text are
    // dropped: delimiters at the end add nothing, and a text of delimiters only
    // (or the empty text) gives no piece. With keepEmpty false every empty
    // field is dropped. An empty delimiter set gives the whole text as one piece.
    //
    //   text     keepEmpty=false   keepEmpty=true
    //   "a;;b"   a, b              a, "", b
    //   ";;a"    a                 "", "", a
    //   "a;;"    a                 a
    //   ";;;"    (none)            (none)
    static std::vector<StringT> Split(const StringT& text, const StringT& delimiters, bool keepEmpty) {
        std::vector<StringT> pieces;
        std::size_t pendingEmpty = 0;  // empty fields seen since the last piece
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find_first_of(delimiters, start);
            const std::size_t stop = end == StringT::npos ? text.size() : end;
            if (stop == start) {
                ++pendingEmpty;
            } else {
                if (keepEmpty)
                    pieces.insert(pieces.end(), pendingEmpty, StringT());
                pendingEmpty = 0;
                pieces.push_back(text.substr(start, stop - start));
            }
            if (end == StringT::npos)
                break;
            start = end + 1;
        }
        return pieces;
    }

private:
    static bool isSpace(Char c) {
        return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\v') || c == Char('\f') ||
               c == Char('\r');
    }
};

using StringUtils = _stringUtilsBase<std::string>;

namespace StringConvert {

// Windows-1251 text (what terminals send) to a wide string, whatever the
// process locale: one character per byte, a zero byte included; 0x98, which
// the code page leaves unassigned, gives U+FFFD.
std::wstring Cp1251ToUnicode(const std::string& text);

// True when every character of the text is one of Windows-1251's (U+0000
// included): UnicodeToAnsi then gives each its own byte.
bool FitsCp1251(const std::wstring& text);

// True when the encoding AnsiToUnicode reads has one byte per character
// (the C locale, a single-byte locale; on Windows an ANSI code page such as
// 1251 or 1252), false for UTF-8 and the other multibyte encodings.
bool AnsiIsSingleByte();

// Narrow text from a C caller, up to its first zero byte: either the caller's
// own text in its encoding (AnsiToUnicode's) or text that the driver gave out
// in Windows-1251 (UnicodeToAnsi's) and that comes back. It is taken in the
// caller's encoding when it decodes there and, where that encoding has one
// byte per character (every byte decodes, so only the characters can tell),
// when its characters all fit Windows-1251; otherwise it is read as
// Windows-1251. A caller's UTF-8 text is thus its own text whatever its
// characters (one that the code page lacks later goes to a terminal as '?'),
// and a Windows-1251 text with a letter outside ASCII is almost never valid
// UTF-8. The texts read otherwise than they were written are a driver's text
// whose bytes are also valid in the caller's encoding: under UTF-8 any such
// ("ВЁ" is C2 A8, U+00A8 in UTF-8), in a single-byte encoding other than
// Windows-1251 one whose bytes are characters of both code pages (0x80, Ђ in
// Windows-1251, is € in Windows-1252).
std::wstring CallerTextToUnicode(const std::string& text);

}  // namespace StringConvert
