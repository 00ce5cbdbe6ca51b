/*
 * Converts text between wide strings, the platform's multibyte encoding, UTF-8 and Windows-1251,
 * and adds small string, error, temp directory and timeout helpers. The multibyte side is UTF-8
 * outside Windows and the ANSI code page on Windows. The WC2MB and MB2WC families are strict: one
 * bad character empties the whole result. The Windows-1251 functions are lenient and carry on past
 * what they cannot map. Those functions share one lookup table, built on first use and only read
 * afterwards; the rest keep no state between calls.
 */
#include "Common.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <system_error>

#include "StringConvert.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <sys/time.h>
#endif

namespace Common {

namespace {

// A length of 0 means "up to the terminator", so the text must then be zero-terminated. With a
// non-zero length the scan still stops at the first zero, which means an embedded zero ends the
// text even for callers that pass a full size.
std::size_t wideLength(const wchar_t* text, std::size_t length) {
    std::size_t n = 0;
    while ((length == 0 || n < length) && text[n] != 0)
        ++n;
    return n;
}

std::size_t narrowLength(const char* text, std::size_t length) {
    std::size_t n = 0;
    while ((length == 0 || n < length) && text[n] != 0)
        ++n;
    return n;
}

// Picks the shortest UTF-8 form by range. U+0416 falls in the two-byte range: 0xC0 | (0x416 >> 6)
// gives 0xD0 and 0x80 | (0x416 & 0x3F) gives 0x96. Nothing is validated here, so callers must pass
// a value that fits the four-byte form.
void appendUtf8(std::string& out, std::uint32_t cp) {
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

#ifndef _WIN32
// Wide text to UTF-8; false for a value that is no Unicode scalar value
// (a surrogate or a value above U+10FFFF), as the C library refuses it.
bool wideToMultibyte(const wchar_t* text, std::size_t n, std::string& out) {
    out.clear();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t cp = static_cast<std::uint32_t>(text[i]);
        // The cast to unsigned turns a negative wchar_t into a huge value, so this one upper bound
        // refuses it as well. Characters already appended stay in the output, and the caller has
        // to clear it.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        appendUtf8(out, cp);
    }
    return true;
}

// UTF-8 to wide text; false for a malformed text (overlong forms, surrogates,
// values above U+10FFFF, cut sequences, stray continuation bytes).
bool multibyteToWide(const char* text, std::size_t n, std::wstring& out) {
    out.clear();
    out.reserve(n);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        std::uint32_t minimum = 0;
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // The minimum is the smallest code point that needs this many bytes; it is compared
            // after decoding to refuse overlong forms. Lead bytes 0xC0 and 0xC1 could only start
            // overlong pairs, so they fall through to the refusal.
            cp = b & 0x1Fu, extra = 1, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0Fu, extra = 2, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07u, extra = 3, minimum = 0x10000;
        } else {
            return false;
        }
        // The last byte needed is at i + extra and must lie inside the text. For the two bytes E2
        // 82, extra is 2 and 0 + 2 >= 2, so the cut sequence is refused before anything past the
        // end is read.
        if (i + extra >= n)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // E0 80 80 decodes to 0, below its minimum of 0x800, and F4 90 80 80 decodes to 0x110000.
        // Both have well-formed lead and continuation bytes and are caught only here.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return true;
}

// Length of the longest prefix of whole UTF-8 characters within `limit` bytes.
std::size_t multibyteCut(const std::string& text, std::size_t limit) {
    std::size_t cut = limit;
    // Looks at the first byte left out: if it is a continuation byte, the cut would split a
    // character, so it moves back to the lead byte. With 61 D0 96 and a limit of 2, byte 2 is a
    // continuation, the cut drops to 1 and only the first letter is kept.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}
#else
bool wideToMultibyte(const wchar_t* text, std::size_t n, std::string& out) {
    out.clear();
    // The Windows call reports a length of zero as an error, so empty text has to succeed before
    // reaching it.
    if (n == 0)
        return true;
    BOOL defaulted = FALSE;
    // This first call only measures. Best-fit substitution is off, so a character the code page
    // lacks sets the flag and the whole text is refused rather than quietly altered.
    const int need = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(n), nullptr, 0, nullptr,
                                         &defaulted);
    if (need <= 0 || defaulted)
        return false;
    // An explicit length was passed, so the measured size includes no terminator and the string
    // gets exactly the converted bytes.
    out.resize(static_cast<std::size_t>(need));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(n), &out[0], need, nullptr, nullptr);
    return true;
}

bool multibyteToWide(const char* text, std::size_t n, std::wstring& out) {
    out.clear();
    if (n == 0)
        return true;
    // MB_ERR_INVALID_CHARS makes malformed input fail here instead of being replaced, which
    // matches the strict behaviour of the non-Windows branch.
    const int need = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, static_cast<int>(n), nullptr, 0);
    if (need <= 0)
        return false;
    out.resize(static_cast<std::size_t>(need));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, static_cast<int>(n), &out[0], need);
    return true;
}

std::size_t multibyteCut(const std::string& text, std::size_t limit) {
    // Walks from the start because in a double-byte code page a trail byte can have the same value
    // as a lead byte, so looking backwards from the limit could misjudge the boundary.
    std::size_t i = 0;
    while (i < limit) {
        const std::size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[i])) ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
    }
    return i;
}
#endif

// Length of the longest prefix of whole wide characters within `limit` units.
std::size_t wideCut(const std::wstring& text, std::size_t limit) {
#if WCHAR_MAX <= 0xFFFF
    // Only matters where wchar_t is 16 bits: if the last unit kept is a high surrogate, its
    // partner would be cut off, so it is dropped too.
    if (limit > 0 && limit < text.size()) {
        const unsigned unit = static_cast<unsigned>(text[limit - 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF)
            return limit - 1;
    }
#endif
    return limit;
}

// ---- Windows-1251 ----

struct Cp1251Tables {
    // Both arrays are indexed by the byte taken as unsigned char; indexing with a plain char could
    // go negative for bytes from 0x80 up. The second array holds the same characters already
    // encoded.
    std::array<std::uint16_t, 256> toUnicode{};
    std::array<std::string, 256> toUtf8;
};

// Built once from the code page conversion of the add-in framework; byte 0x98,
// unassigned in the code page, is U+007F here.
const Cp1251Tables& cp1251() {
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together.
    static const Cp1251Tables tables = [] {
        Cp1251Tables t;
        for (int b = 0; b < 256; ++b) {
            std::uint32_t cp = 0x7F;
            if (b != 0x98)
                cp = static_cast<std::uint32_t>(StringConvert::Cp1251ToUnicode(std::string(1, static_cast<char>(b)))[0]);
            t.toUnicode[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(cp);
            appendUtf8(t.toUtf8[static_cast<std::size_t>(b)], cp);
        }
        return t;
    }();
    return tables;
}

// The Windows-1251 byte of a code point; -1 when the code page lacks it. Code
// point 0 gives -1 too (the callers drop it).
int cp1251Byte(std::uint32_t cp) {
    // Must come before the ASCII branch, which would return 0 for it; callers append any result
    // that is not negative, so a zero byte would get into the output.
    if (cp == 0)
        return -1;
    if (cp < 0x80)
        return static_cast<int>(cp);
    // This range maps in order onto bytes 0xC0 to 0xFF, so a subtraction is enough: U+0416 - 0x350
    // = 0xC6.
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<int>(cp - 0x350);
    const Cp1251Tables& t = cp1251();
    // Only bytes 0x80 to 0xBF are left to search, since ASCII and the range above are already
    // handled. Byte 0x98 is skipped because its table entry is a placeholder.
    for (int b = 0x80; b < 0xC0; ++b) {
        if (b != 0x98 && t.toUnicode[static_cast<std::size_t>(b)] == cp)
            return b;
    }
    // A character without a byte in the code page comes out as a question mark, so it still takes
    // one place in the output.
    return '?';
}

}  // namespace

namespace Convert {

std::string ToString(int value) { return std::to_string(value); }
std::string ToString(long value) { return std::to_string(value); }

// Returns the full converted length without the terminator, even when the buffer is null or too
// small. A caller can therefore measure first, and a result of size or more means the text was
// cut.
std::size_t WC2MB(char* buffer, std::size_t size, const wchar_t* text, std::size_t length) {
    std::string converted;
    const std::size_t count = WC2MB(converted, text, length);
    if (buffer == nullptr || size == 0)
        return count;
    // One byte is reserved for the terminator. Text that does not fit is shortened to whole
    // characters, so slightly less than size - 1 bytes may be kept.
    const std::size_t keep = converted.size() < size ? converted.size() : multibyteCut(converted, size - 1);
    std::memcpy(buffer, converted.data(), keep);
    buffer[keep] = 0;
    return count;
}

std::size_t WC2MB(std::string& out, const wchar_t* text, std::size_t length) {
    out.clear();
    if (text == nullptr)
        return 0;
    if (!wideToMultibyte(text, wideLength(text, length), out)) {
        // The converter may have stopped halfway, so the partial text is discarded. Zero is thus
        // returned for null, empty and unconvertible text alike.
        out.clear();
        return 0;
    }
    return out.size();
}

std::string WC2MB(const wchar_t* text, std::size_t length) {
    std::string out;
    WC2MB(out, text, length);
    return out;
}

std::string WC2MB(const std::wstring& text) { return WC2MB(text.c_str(), text.size()); }

// Counterpart of the buffer form of WC2MB: size and result count wchar_t units, not bytes, and the
// result is again the full length before any cut.
std::size_t MB2WC(wchar_t* buffer, std::size_t size, const char* text, std::size_t length) {
    std::wstring converted;
    const std::size_t count = MB2WC(converted, text, length);
    if (buffer == nullptr || size == 0)
        return count;
    const std::size_t keep = converted.size() < size ? converted.size() : wideCut(converted, size - 1);
    std::memcpy(buffer, converted.data(), keep * sizeof(wchar_t));
    buffer[keep] = 0;
    return count;
}

std::size_t MB2WC(std::wstring& out, const char* text, std::size_t length) {
    out.clear();
    if (text == nullptr)
        return 0;
    if (!multibyteToWide(text, narrowLength(text, length), out)) {
        out.clear();
        return 0;
    }
    return out.size();
}

std::wstring MB2WC(const char* text, std::size_t length) {
    std::wstring out;
    MB2WC(out, text, length);
    return out;
}

// Null, empty or unconvertible text gives 0. strtoll skips leading blanks and stops at the first
// character that is not part of the number, so "12abc" gives 12. It saturates on overflow, so even
// very long digit strings end up clamped to the int limits below.
int ToInt(const wchar_t* text) {
    const std::string narrow = WC2MB(text, 0);
    if (narrow.empty())
        return 0;
    errno = 0;
    const long long value = std::strtoll(narrow.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

int ToInt(const std::wstring& text) { return ToInt(text.c_str()); }

std::wstring Char2Wide(const std::string& text) { return MB2WC(text.c_str(), text.size()); }

// Here length is the exact byte count: 0 means no bytes, and zero bytes inside are converted
// rather than ending the text, unlike in MB2WC.
std::string CP1251_TO_UTF8(const char* bytes, std::size_t length) {
    std::string out;
    if (bytes == nullptr)
        return out;
    out.reserve(length * 2);
    const Cp1251Tables& t = cp1251();
    for (std::size_t i = 0; i < length; ++i)
        out += t.toUtf8[static_cast<unsigned char>(bytes[i])];
    return out;
}

std::string UTF8_TO_CP1251(const char* bytes, std::size_t length) {
    std::string out;
    if (bytes == nullptr)
        return out;
    // Each sequence yields at most one byte, so the output never outgrows the input.
    out.reserve(length);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        if (b > 0xF7) {
            ++i;
            continue;
        } else if (b >= 0xF0) {
            cp = b & 0x07u, extra = 3;
        } else if (b >= 0xE0) {
            cp = b & 0x0Fu, extra = 2;
        } else if (b >= 0xC0) {
            cp = b & 0x1Fu, extra = 1;
        } else if (b >= 0x80) {
            ++i;  // a continuation byte outside a sequence
            continue;
        } else {
            cp = b;
        }
        if (extra > 0) {
            // Ends the loop rather than failing: what was converted so far is returned and the
            // incomplete tail is dropped.
            if (i + extra >= length)
                break;  // cut off by the end of the input
            bool broken = false;
            std::size_t k = 1;
            for (; k <= extra; ++k) {
                const unsigned char c = s[i + k];
                if (c >= 0xC0) {
                    broken = true;
                    break;
                }
                cp = (cp << 6) | (c & 0x3Fu);
            }
            if (broken) {
                // At this point k is the offset of the breaking byte, so decoding resumes just
                // after it. For D0 C1 41, k is 1, i moves on by 2 and only the letter A is output.
                i += k + 1;  // the sequence and the byte that broke it
                continue;
            }
        }
        i += extra + 1;
        const int byte = cp1251Byte(cp);
        if (byte >= 0)
            out.push_back(static_cast<char>(byte));
    }
    return out;
}

std::string WideToCP1251(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = static_cast<std::uint32_t>(text[i]);
#if WCHAR_MAX <= 0xFFFF
        cp &= 0xFFFFu;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Consumes the second half of the pair, so that one character gives one question
                // mark instead of two.
                ++i;
                cp = 0x10000;  // beyond the code page in any case
            }
        }
#endif
        const int byte = cp1251Byte(cp);
        if (byte >= 0)
            out.push_back(static_cast<char>(byte));
    }
    return out;
}

// Gives exactly one wide character per byte, zero bytes included, so positions in the two texts
// match.
std::wstring CP1251ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const Cp1251Tables& t = cp1251();
    for (char c : text)
        out.push_back(static_cast<wchar_t>(t.toUnicode[static_cast<unsigned char>(c)]));
    return out;
}

}  // namespace Convert

namespace StrUtil {

wchar_t* ToLower(wchar_t* text) {
    for (wchar_t* p = text; p != nullptr && *p != 0; ++p)
        *p = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p)));
    return text;
}

char* ToLower(char* text) {
    // The cast to unsigned char is required: tolower is undefined for negative values other than
    // EOF, which bytes from 0x80 up become where char is signed.
    for (char* p = text; p != nullptr && *p != 0; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

wchar_t* ToUpper(wchar_t* text) {
    for (wchar_t* p = text; p != nullptr && *p != 0; ++p)
        *p = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*p)));
    return text;
}

namespace {

// Compares folded character values one by one, not by the language's sorting rules, and returns
// exactly -1, 0 or 1. A null pointer counts as empty text, and n = 0 makes any two texts equal.
// The unlimited overloads pass SIZE_MAX and rely on the terminators to stop.
template <class Fold>
int compareFolded(const wchar_t* a, const wchar_t* b, std::size_t n, Fold fold) {
    static const wchar_t empty[1] = {0};
    if (a == nullptr)
        a = empty;
    if (b == nullptr)
        b = empty;
    for (std::size_t i = 0; i < n; ++i) {
        const wint_t ca = fold(static_cast<wint_t>(a[i]));
        const wint_t cb = fold(static_cast<wint_t>(b[i]));
        if (ca != cb)
            return ca > cb ? 1 : -1;
        // Both characters are equal here, so a zero means both texts ended together; without this
        // return the loop would read past the terminators.
        if (ca == 0)
            return 0;
    }
    return 0;
}

wint_t same(wint_t c) { return c; }
wint_t lower(wint_t c) { return std::towlower(c); }

}  // namespace

int Compare(const wchar_t* a, const wchar_t* b) { return compareFolded(a, b, SIZE_MAX, same); }
int Compare(const wchar_t* a, const wchar_t* b, std::size_t n) { return compareFolded(a, b, n, same); }
int CompareNoCase(const wchar_t* a, const wchar_t* b) { return compareFolded(a, b, SIZE_MAX, lower); }
int CompareNoCase(const wchar_t* a, const wchar_t* b, std::size_t n) { return compareFolded(a, b, n, lower); }

namespace {

// Always terminates a usable buffer and treats null text as empty. "hello" into a buffer of 4
// becomes "hel". The cut counts units, not whole characters, unlike the one in WC2MB.
template <class Ch>
Ch* copyText(Ch* buffer, std::size_t size, const Ch* text) {
    if (buffer == nullptr || size == 0)
        return buffer;
    std::size_t i = 0;
    for (; text != nullptr && i + 1 < size && text[i] != 0; ++i)
        buffer[i] = text[i];
    buffer[i] = 0;
    return buffer;
}

}  // namespace

char* Copy(char* buffer, std::size_t size, const char* text) { return copyText(buffer, size, text); }
wchar_t* Copy(wchar_t* buffer, std::size_t size, const wchar_t* text) { return copyText(buffer, size, text); }

// Returns the length the whole text needs, without the terminator, so a result of size or more
// means it was cut. A missing buffer is replaced by a one-byte local one, which allows measuring.
// The argument list is used up by the call and must not be reused without a restart.
int FormatV(char* buffer, std::size_t size, const char* format, va_list args) {
    char none[1];
    if (buffer == nullptr || size == 0) {
        buffer = none;
        size = 1;
    }
    const int length = std::vsnprintf(buffer, size, format, args);
    if (length < 0) {
        buffer[0] = 0;
        return -1;
    }
    return length;
}

int Format(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = FormatV(buffer, size, format, args);
    va_end(args);
    return length;
}

}  // namespace StrUtil

namespace Error {

// The generic category describes errno values, so other kinds of error number do not belong here.
std::string GetErrorString(int errorNumber) { return std::generic_category().message(errorNumber); }

}  // namespace Error

std::string GetTempDirectory() {
#ifdef _WIN32
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    // On success n excludes the terminator; when the buffer is too small it is the size needed
    // instead, hence the upper check.
    std::string dir = (n == 0 || n > MAX_PATH) ? std::string() : Convert::WC2MB(path, n);
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
#else
    // The first variable that is set decides, even if it is empty: an empty TMPDIR gives /tmp and
    // the later names are not tried. One trailing separator is removed, but a lone "/" is kept.
    for (const char* name : {"TMPDIR", "TEMPDIR", "TEMP", "TMP"}) {
        const char* value = std::getenv(name);
        if (value == nullptr)
            continue;
        std::string dir = value;
        if (dir.empty())
            return "/tmp";
        if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
            dir.pop_back();
        return dir;
    }
    return "/tmp";
#endif
}

void GetTimeout(timeval* value, int ms) {
    if (value == nullptr)
        return;
    // Splits milliseconds into whole seconds and leftover microseconds: 1500 gives 1 second and
    // 500 * 1000 = 500000 microseconds.
    value->tv_sec = ms / 1000;
    value->tv_usec = (ms % 1000) * 1000;
}

}  // namespace Common
