// UTF-8 paths opened through the wide-character calls of the C run-time.
#include <io.h>
#include <windows.h>

#include "FileSystem.h"

// Accepts strict UTF-8 only: malformed text gives an empty string, just as empty text does, with
// no attempt at the ANSI code page.
std::wstring WidePath(const std::string& text) {
    if (text.empty())
        return std::wstring();
    const int bytes = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
    if (count <= 0)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, &out[0], count);
    return out;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    const std::wstring widePath = WidePath(path);
    const std::wstring wideMode = WidePath(mode != nullptr ? mode : "");
    // A zero inside the path would end it early for _wfopen, so "a\0b" would open "a". A null mode
    // has become empty and is refused here too.
    if (widePath.empty() || wideMode.empty() || widePath.find(L'\0') != std::wstring::npos)
        return nullptr;
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

// The order matters: fflush hands the C buffer to the system, then _commit makes the system write
// it to disk.
bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }
