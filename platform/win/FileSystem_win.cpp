// UTF-8 paths opened through the wide-character calls of the C run-time.
#include <io.h>
#include <windows.h>

#include "FileSystem.h"

namespace {

std::wstring wide(const std::string& text) {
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

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
    const std::wstring widePath = wide(path);
    const std::wstring wideMode = wide(mode != nullptr ? mode : "");
    if (widePath.empty() || wideMode.empty() || widePath.find(L'\0') != std::wstring::npos)
        return nullptr;
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool RenameOver(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = wide(from);
    const std::wstring wideTo = wide(to);
    if (wideFrom.empty() || wideTo.empty())
        return false;
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const std::string& path) {
    const std::wstring widePath = wide(path);
    return !widePath.empty() && DeleteFileW(widePath.c_str()) != 0;
}
