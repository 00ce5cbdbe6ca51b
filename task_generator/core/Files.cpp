/*
 * Converts a program path to UTF-8: on Windows by way of UTF-16, elsewhere the bytes pass
 * unchanged.
 */
#include "Files.h"

#ifdef _WIN32
#include <windows.h>

#include "Win32UserInterface.h"
#endif

namespace daskor {

std::string Utf8Path(const std::string& path) {
#ifdef _WIN32
    const std::wstring wide = WidenAnsi(path);
    if (wide.empty())
        return {};
    // This call only measures. With an explicit length no terminator is counted, so n is exactly
    // the string's size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
#else
    return path;
#endif
}

}  // namespace daskor
