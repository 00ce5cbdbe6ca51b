// Small helpers of the older driver: text conversions, bounded strings, error
// texts, the temporary directory and select() time-outs.
//
// Text forms:
//   wide text      - wchar_t (4-byte units on Linux, 2-byte units on Windows);
//   multibyte text - the narrow form of the host's and the C callers' texts:
//                    UTF-8 on Linux whatever locale the process runs in (the
//                    driver is built around a UTF-8 process locale; a missing
//                    or plain "C" locale must not turn Cyrillic into nothing),
//                    the ANSI code page on Windows;
//   terminal text  - Windows-1251 bytes, on every build.
// No conversion throws. A conversion that cannot be done gives an empty text
// and a count of 0; a conversion into a buffer that is too small keeps the
// whole characters that fit and returns the size the complete result needs
// (as snprintf does), so a cut text is always visible to the caller.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

struct timeval;

namespace Common {

namespace Convert {

std::string ToString(int value);
std::string ToString(long value);

// Wide text (length characters; 0 = up to the terminating zero, which also
// ends a longer length) to multibyte text in `buffer` of `size` bytes,
// terminated. Returns the byte count of the complete conversion: a result of
// `size` or more means the buffer holds only the characters that fit. 0 and
// an empty buffer when the text does not convert.
std::size_t WC2MB(char* buffer, std::size_t size, const wchar_t* text, std::size_t length);
// The whole conversion into `out` (emptied first); returns its byte count.
std::size_t WC2MB(std::string& out, const wchar_t* text, std::size_t length);
std::string WC2MB(const wchar_t* text, std::size_t length = 0);
std::string WC2MB(const std::wstring& text);

// Multibyte text (length bytes; 0 = up to the terminating zero) to wide text,
// with the same buffer rules (counts in characters).
std::size_t MB2WC(wchar_t* buffer, std::size_t size, const char* text, std::size_t length);
std::size_t MB2WC(std::wstring& out, const char* text, std::size_t length);
std::wstring MB2WC(const char* text, std::size_t length = 0);

// The decimal integer at the start of the text as strtol reads it (leading
// blanks and a sign allowed), limited to the range of int; 0 when there is
// none or the text does not convert.
int ToInt(const wchar_t* text);
int ToInt(const std::wstring& text);

// The whole narrow (multibyte) text as wide text; empty when it does not convert.
std::wstring Char2Wide(const std::string& text);

// Windows-1251 bytes to UTF-8. Bytes below 0x80 are copied, 0xC0..0xFF are
// А..я, 0x80..0xBF follow the code page; 0x98, which the code page leaves
// unassigned, becomes U+007F.
std::string CP1251_TO_UTF8(const char* bytes, std::size_t length);
// UTF-8 bytes to Windows-1251: a character the code page lacks becomes '?';
// U+0000, bytes that start no sequence and broken sequences are dropped.
std::string UTF8_TO_CP1251(const char* bytes, std::size_t length);

// Terminal text straight to and from wide text, with the results of the two
// conversions above (wide text <-> UTF-8 <-> Windows-1251), without the locale.
std::string WideToCP1251(const std::wstring& text);
std::wstring CP1251ToWide(const std::string& text);

}  // namespace Convert

namespace StrUtil {

// In place, character by character; a null text is returned as it is.
wchar_t* ToLower(wchar_t* text);
char* ToLower(char* text);
wchar_t* ToUpper(wchar_t* text);

// 0 when equal, 1 when at the first difference a is greater, -1 otherwise
// (also when a ends first). The n forms compare at most n characters. A null
// text compares as the empty text.
int Compare(const wchar_t* a, const wchar_t* b);
int Compare(const wchar_t* a, const wchar_t* b, std::size_t n);
int CompareNoCase(const wchar_t* a, const wchar_t* b);
int CompareNoCase(const wchar_t* a, const wchar_t* b, std::size_t n);

// Copies a text into a buffer of `size` characters, cut to size - 1
// characters and terminated. Returns the buffer.
char* Copy(char* buffer, std::size_t size, const char* text);
wchar_t* Copy(wchar_t* buffer, std::size_t size, const wchar_t* text);

// printf into the buffer (at most size - 1 characters and a terminating
// zero); returns the length of the complete text, so a result of `size` or
// more means the text was cut. A format that fails gives an empty buffer and -1.
int Format(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int FormatV(char* buffer, std::size_t size, const char* format, va_list args);

}  // namespace StrUtil

namespace Error {

// The system library's text for an error number.
std::string GetErrorString(int errorNumber);

}  // namespace Error

// The temporary directory: the first of TMPDIR, TEMPDIR, TEMP and TMP that is
// set ("/tmp" when none is, or when its value is empty), without a trailing
// slash or backslash. Windows: the system's temporary path without its
// trailing backslash.
std::string GetTempDirectory();

// Milliseconds as a select() time-out; a null pointer is left alone.
void GetTimeout(timeval* value, int ms);

// Order of port names: a shorter name first, names of equal length bytewise
// (ttyS2, ttyS10, ttyUSB0).
struct StringLengthCompare {
    bool operator()(const std::string& a, const std::string& b) const {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    }
};

}  // namespace Common
