// Windows file operations of the debug log. Paths are UTF-8 (the temporary
// directory of a user with a Cyrillic name included) and are opened through
// the system's wide-character calls.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "DebugLogFile.h"

namespace DebugLoggerNameSpace {
namespace logfile {

namespace {

// Converts in two passes: the first call only counts the wide characters, the second fills a
// string of that size. An empty result stands for an empty path as well as a failed conversion,
// and openFile and rotate both give up on it. The path must not be null, since strlen reads it at
// once.
std::wstring widePath(const char* path) {
    const int length = static_cast<int>(std::strlen(path));
    if (length == 0)
        return std::wstring();
    // UTF-8 first; a path in the ANSI code page (not valid UTF-8) still opens.
    UINT codePage = CP_UTF8;
    // The strict flag makes malformed UTF-8 count as 0, which is what triggers the ANSI attempt
    // below; without it bad bytes would be replaced and a wrong name opened. The length is
    // explicit, so the count holds no terminator.
    int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, length, nullptr, 0);
    if (count <= 0) {
        codePage = CP_ACP;
        count = MultiByteToWideChar(codePage, 0, path, length, nullptr, 0);
    }
    if (count <= 0)
        return std::wstring();
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(codePage, 0, path, length, &out[0], count);
    return out;
}

HANDLE openFile(const char* path, DWORD access, DWORD disposition) {
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return INVALID_HANDLE_VALUE;
    // Sharing for delete lets the log be renamed or deleted while a handle is open, here or in
    // another process; state() reports the deletion through DeletePending.
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE toHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::string utf8(const wchar_t* text, int length) {
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], count, nullptr, nullptr);
    return out;
}

}  // namespace

// Append access without general write access makes the system place each write at the current end
// of the file, wherever other writers have moved it. OPEN_ALWAYS creates a missing file and keeps
// the contents of an existing one.
AppendFile::AppendFile(const char* path)
    : handle_(reinterpret_cast<intptr_t>(openFile(path, FILE_APPEND_DATA, OPEN_ALWAYS))) {}

AppendFile::~AppendFile() {
    if (isOpen())
        CloseHandle(toHandle(handle_));
}

bool AppendFile::isOpen() const { return toHandle(handle_) != INVALID_HANDLE_VALUE; }

// A failed query, as on a file that did not open, gives size -1, which no real file can have.
AppendFile::State AppendFile::state() const {
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(toHandle(handle_), FileStandardInfo, &info, sizeof info))
        return State{-1, false};
    return State{static_cast<int64_t>(info.EndOfFile.QuadPart), info.DeletePending != FALSE};
}

void AppendFile::write(const Piece* pieces, size_t count) {
    // One write per line: appends of several processes to the same file
    // stay whole lines.
    std::string line;
    for (size_t i = 0; i < count; ++i)
        line.append(pieces[i].data, pieces[i].size);
    size_t done = 0;
    while (done < line.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(line.size() - done);
        // A short write continues from where it stopped: 60 of 100 bytes written leaves a chunk of
        // 40. An error or a write of zero bytes drops the rest of the line, and the zero test
        // keeps the loop from spinning forever.
        if (!WriteFile(toHandle(handle_), line.data() + done, chunk, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}

// CREATE_ALWAYS does the work: it empties an existing file or creates a new one, so the handle is
// closed straight away.
bool truncate(const char* path) {
    const HANDLE file = openFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

void rotate(const char* path, const char* oldPath) {
    const std::wstring from = widePath(path);
    const std::wstring to = widePath(oldPath);
    if (from.empty() || to.empty())
        return;
    // An older file at oldPath is replaced. Failure is not reported, and the log then stays under
    // its own name.
    MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void writeStdout(const Piece* pieces, size_t count) {
    for (size_t i = 0; i < count; ++i)
        std::fwrite(pieces[i].data, 1, pieces[i].size, stdout);
}

const char* tempDirectory() {
    // The user's temporary directory, with its trailing backslash.
    static const std::string directory = [] {
        wchar_t buffer[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
        // On success the length excludes the terminator; when the buffer is too small it is the
        // size needed instead, so a value above MAX_PATH means the buffer holds no usable path.
        if (length == 0 || length > MAX_PATH)
            return std::string();
        return utf8(buffer, static_cast<int>(length));
    }();
    // The pointer stays valid between calls because the string is static and is built only once,
    // on the first call.
    return directory.c_str();
}

void localTimeText(char* out, size_t size) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, hence the
    // explicit empty string. The buffer needs room for at least one character.
    if (localtime_s(&local, &now) != 0 || std::strftime(out, size, "%Y.%m.%d %X", &local) == 0)
        out[0] = '\0';
}

}  // namespace logfile
}  // namespace DebugLoggerNameSpace
