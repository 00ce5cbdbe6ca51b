// Text in the process locale on POSIX systems: the C library's multibyte
// conversion under the locale that setlocale chose.
#include "StringConvert.h"

#include <cstdlib>

namespace StringConvert {

std::wstring AnsiToUnicode(const std::string& text) {
    if (text.empty())
        return std::wstring();
    // c_str() ends the text at its first zero byte for the C library.
    const std::size_t count = std::mbstowcs(nullptr, text.c_str(), 0);
    if (count == static_cast<std::size_t>(-1) || count == 0)
        return std::wstring();
    std::wstring out(count + 1, L'\0');
    const std::size_t done = std::mbstowcs(&out[0], text.c_str(), count + 1);
    if (done != count)
        return std::wstring();
    out.resize(count);
    // The C library's UTF-8 decoder also takes the old five- and six-byte
    // forms, which give values beyond Unicode; such a text is not valid text.
    for (wchar_t c : out) {
        if (static_cast<uint32_t>(c) > 0x10FFFF)
            return std::wstring();
    }
    return out;
}

bool AnsiIsSingleByte() { return MB_CUR_MAX == 1; }

}  // namespace StringConvert
