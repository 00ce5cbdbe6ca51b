/*
 * Converts text between the host's 16-bit units, wide strings and narrow bytes, and compares host
 * names with simple case folding. The encoders to Windows-1251 and UTF-8 first check the whole
 * text's range, then walk it by code point, with codePointAt telling the loop how many units to
 * step. Windows-1251 works in both directions from one table for bytes 0x80..0xBF and a fixed
 * offset for the letters above it. The locale conversions depend on the process locale, and
 * failure there shows as an empty string. CallerTextToUnicode joins these pieces: it tries the
 * caller's encoding first and falls back to Windows-1251.
 */
#include "StringConvert.h"

#include <cstdlib>
#include <cwchar>
#include <stdexcept>

HostString ConvertToPlatform(const std::wstring& text) {
    HostString out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<BaseNativeAPI::host_char>(static_cast<uint32_t>(c) & 0xFFFFu));
    return out;
}

std::wstring ConvertToWString(const HostString& text) {
    std::wstring out;
    out.reserve(text.size());
    // The step through uint16_t keeps a unit of 0x8000 or more from being sign-extended, whatever
    // the signedness of host_char.
    for (BaseNativeAPI::host_char c : text)
        out.push_back(static_cast<wchar_t>(static_cast<uint16_t>(c)));
    return out;
}

namespace {

// One host unit folded for name comparison. tolower is asked only about the
// single-byte range, where the process locale defines it.
uint16_t foldUnit(uint16_t unit) {
    if (unit >= 'A' && unit <= 'Z')
        return static_cast<uint16_t>(unit - 'A' + 'a');
    // tolower is defined only for unsigned char values and EOF, so larger units must not reach it.
    if (unit >= 128 && unit <= 255) {
        const int folded = std::tolower(static_cast<int>(unit));
        if (folded >= 0 && folded <= 255)
            return static_cast<uint16_t>(folded);
    }
    return unit;
}

}  // namespace

bool IsEqualIgnoreCase(const HostString& text, const BaseNativeAPI::host_char* name) {
    if (name == nullptr)
        return false;
    std::size_t length = 0;
    while (name[length] != 0)
        ++length;
    // The name ends at its first zero unit while the text counts its zeros, so a text with a zero
    // inside never matches.
    if (length != text.size())
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (foldUnit(static_cast<uint16_t>(text[i])) != foldUnit(static_cast<uint16_t>(name[i])))
            return false;
    }
    return true;
}

namespace StringConvert {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool beyondUnicode(uint32_t value) { return value > kMaxCodePoint; }

}  // namespace

namespace {

// Windows-1251, bytes 0x80..0xBF (0x98 is unassigned).
constexpr uint16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// The Windows-1251 byte of a code point; 0 when the code page lacks it.
unsigned char cp1251Byte(uint32_t cp) {
    if (cp < 0x80)
        return static_cast<unsigned char>(cp);
    // The letters А..я lie in one run in both sets: U+0410 - 0x350 is 0xC0 and U+044F - 0x350 is
    // 0xFF.
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<unsigned char>(cp - 0x350);
    // The index in the table gives the byte: U+20AC stands at index 8, so it becomes 0x88.
    for (unsigned i = 0; i < 64; ++i) {
        if (kCp1251High[i] != 0 && kCp1251High[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    }
    // U+0000 gives 0 as well, so callers must deal with a zero code point before reading 0 as "not
    // in the code page".
    return 0;
}

// Code point at position i of a wide text; on Windows (16-bit wchar_t) a valid
// surrogate pair is one character of two units.
uint32_t codePointAt(const std::wstring& text, std::size_t i, std::size_t& units) {
    units = 1;
    const uint32_t u = static_cast<uint32_t>(text[i]);
#if WCHAR_MAX <= 0xFFFF
    // A surrogate without its partner, the last unit of the text included, falls through and is
    // returned as it is, with units left at 1.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size()) {
        const uint32_t low = static_cast<uint16_t>(text[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            units = 2;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return u & 0xFFFFu;
#else
    return u;
#endif
}

// Runs over the whole text before anything is encoded, so a bad value throws even when it stands
// behind a U+0000 at which UnicodeToAnsi would have stopped. With a 16-bit wchar_t no unit can
// exceed the limit.
void checkRange(const std::wstring& text) {
    for (wchar_t c : text) {
        if (beyondUnicode(static_cast<uint32_t>(c)))
            throw std::range_error("wstring_convert::to_bytes");
    }
}

}  // namespace

std::string UnicodeToAnsi(const std::wstring& text) {
    bool replaced = false;
    return UnicodeToAnsi(text, replaced);
}

std::string UnicodeToAnsi(const std::wstring& text, bool& replaced) {
    checkRange(text);
    std::string out;
    out.reserve(text.size());
    std::size_t units = 1;
    for (std::size_t i = 0; i < text.size(); i += units) {
        const uint32_t cp = codePointAt(text, i, units);
        if (cp == 0)
            break;
        const unsigned char byte = cp1251Byte(cp);
        // Only ever set to true, so a caller can pass one flag through several conversions and
        // learn whether any of them lost a character.
        if (byte == 0)
            replaced = true;
        out.push_back(byte != 0 ? static_cast<char>(byte) : '?');
    }
    return out;
}

std::string UnicodeToUtf8(const std::wstring& text) {
    checkRange(text);
    std::string out;
    out.reserve(text.size());
    std::size_t units = 1;
    for (std::size_t i = 0; i < text.size(); i += units) {
        const uint32_t cp = codePointAt(text, i, units);
        // The ranges choose the shortest form: U+0416 takes two bytes, 0xC0 | 0x10 = D0 and 0x80 |
        // 0x16 = 96; U+20AC takes three, E2 82 AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

#if defined(_WIN32)
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Characters above U+FFFF become a surrogate pair (wchar_t is 16 bits here).
// Decodes up to the first zero byte; any invalid or cut sequence gives false.
bool decodeUtf8(const std::string& text, std::wstring& out) {
    const std::size_t zero = text.find('\0');
    const std::size_t end = zero == std::string::npos ? text.size() : zero;
    for (std::size_t i = 0; i < end;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        std::size_t extra = 0;
        // The smallest code point that needs this many bytes; a smaller result is an overlong
        // form. Leads C0 and C1 could start nothing else and are refused by the ranges below.
        uint32_t least = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1Fu, extra = 1, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0Fu, extra = 2, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07u, extra = 3, least = 0x10000;
        } else {
            return false;
        }
        // end - i counts the lead too, so it must exceed extra; this also keeps text[i + k] in
        // front of the end. A C3 as the last byte leaves 1 <= 1 and fails.
        if (end - i <= extra)
            return false;  // cut sequence
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800; ED A0 80 to
        // the surrogate D800; F4 90 80 80 to 0x110000.
        if (cp < least || beyondUnicode(cp) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D, its low ten bits
            // 0x200 give DE00.
            out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}
#endif

}  // namespace

std::wstring Utf8ToUnicode(const std::string& text) {
#if defined(_WIN32)
    std::wstring out;
    // On failure out may already hold the characters before the bad sequence; they are dropped, so
    // no caller gets half a text.
    if (!decodeUtf8(text, out))
        return std::wstring();
    return out;
#else
    return AnsiToUnicode(text);
#endif
}

std::string UnicodeToLocale(const std::wstring& text) {
    // c_str() ends the text at its first zero character for the C library.
    const std::size_t count = std::wcstombs(nullptr, text.c_str(), 0);
    // The first pass only measures. The value (size_t)-1 reports a character the locale cannot
    // encode and must be caught before count + 1 wraps to 0.
    if (count == static_cast<std::size_t>(-1) || count == 0)
        return std::string();
    // One byte more than the text, for the zero that wcstombs writes at the end; the resize below
    // takes it off again.
    std::string out(count + 1, '\0');
    if (std::wcstombs(&out[0], text.c_str(), count + 1) != count)
        return std::string();
    out.resize(count);
    return out;
}

}  // namespace StringConvert

namespace StringConvert {

std::wstring Cp1251ToUnicode(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        uint32_t cp = b;
        // The reverse of cp1251Byte: 0xC0 + 0x350 is U+0410, 0xFF + 0x350 is U+044F.
        if (b >= 0xC0)
            cp = b + 0x350u;  // А..я
        else if (b >= 0x80)
            cp = kCp1251High[b - 0x80] != 0 ? kCp1251High[b - 0x80] : 0xFFFDu;
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

bool FitsCp1251(const std::wstring& text) {
    std::size_t units = 1;
    for (std::size_t i = 0; i < text.size(); i += units) {
        const uint32_t cp = codePointAt(text, i, units);
        // U+0000 is let through explicitly, because cp1251Byte answers 0 for it just as for a
        // missing character. An empty text fits.
        if (cp != 0 && cp1251Byte(cp) == 0) return false;
    }
    return true;
}

std::wstring CallerTextToUnicode(const std::string& text) {
    const std::string bytes = text.substr(0, text.find('\0'));
    // With empty input gone, an empty result from AnsiToUnicode below can only mean that the bytes
    // did not decode.
    if (bytes.empty()) return std::wstring();
    std::wstring decoded = AnsiToUnicode(bytes);
    // Under UTF-8 the bytes CF F0 E8 fail, since F0 cannot follow CF, and are read below as U+041F
    // U+0440 U+0438 ("При"). In a Latin-1 locale they do decode, but U+00CF is not in
    // Windows-1251, so the fit test sends them the same way.
    if (!decoded.empty() && (!AnsiIsSingleByte() || FitsCp1251(decoded))) return decoded;
    return Cp1251ToUnicode(bytes);
}

}  // namespace StringConvert
