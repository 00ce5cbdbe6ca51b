// Text in the system's ANSI code page (Windows): the system's code-page
// conversion. The Windows-1251 and UTF-8 encoders are the shared ones
// (StringConvert.cpp), so terminal text is the same on every build whatever
// the ANSI code page.
#include <windows.h>

#include "StringConvert.h"

namespace StringConvert {

std::wstring AnsiToUnicode(const std::string& text) {
    // The text ends at its first zero byte.
    const std::size_t length = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
    if (length == 0 || length > 0x7FFFFFFF)
        return std::wstring();
    const int bytes = static_cast<int>(length);
    const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), bytes, &out[0], count) != count)
        return std::wstring();
    return out;
}

bool AnsiIsSingleByte() {
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

}  // namespace StringConvert
