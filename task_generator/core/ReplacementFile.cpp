/*
 * Writes a new file under a temporary name in the target's folder and renames it over the target,
 * once for Windows and once for POSIX systems. The caller creates the file, writes through the
 * returned handle, closes it with CloseWrittenFile and, if that succeeded, commits. The path of
 * the temporary file doubles as the state: it is set from creation until commit or discard clears
 * it. A commit that fails leaves it set, so a later discard or the destructor still removes the
 * file.
 */
#include "ReplacementFile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace daskor {

// The handle is empty afterwards whatever the result, so a second call returns false.
bool CloseWrittenFile(FilePtr& file) {
    if (!file)
        return false;
    // The stream's error mark stays set after a failed write, so an earlier failure is caught here
    // even when the final flush succeeds.
    const bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    // Ownership is released before the close; otherwise the deleter would close the same stream
    // again.
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed;
}

std::string ReplacementFile::makeName(int attempt) {
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
#ifdef _WIN32
    // The process id goes into the high bits, away from the low clock bits that change fastest.
    x ^= static_cast<std::uint64_t>(GetCurrentProcessId()) << 40;
#else
    x ^= static_cast<std::uint64_t>(::getpid()) << 40;
#endif
    // With the same clock reading and process, another attempt still gives another name, because
    // the mixing steps below map different inputs to different results.
    x += static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ull;
    // Mixed, so that close clock readings give unrelated names.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // The name takes 1 + 16 + 4 characters and the terminating zero, 22 bytes in all.
    char name[24];
    std::snprintf(name, sizeof name, "~%016llx.tmp", static_cast<unsigned long long>(x));
    return name;
}

#ifdef _WIN32

namespace {

// `path` (ANSI code page) as a full path behind "\\?\" ("\\?\UNC\" for a
// network path); empty when it cannot be made.
std::wstring longPathOf(const std::string& path) {
    if (path.empty())
        return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    // Asked with no buffer, the call returns the size with the terminating zero; the second call
    // returns the length without it. A second result not below the first means that the path no
    // longer fits.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size)
        return {};
    full.resize(written);
    // A path already in one of these two forms must not get a second prefix.
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    // The two leading backslashes are replaced: \\server\share\a becomes \\?\UNC\server\share\a.
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

FilePtr ReplacementFile::create(const std::string& target) {
    discard();
    keptAttributes_ = 0;
    target_ = longPathOf(target);
    const std::size_t slash = target_.find_last_of(L'\\');
    if (target_.empty() || slash == std::wstring::npos)
        return nullptr;
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        keptAttributes_ = attributes & kKeptAttributes;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = makeName(attempt);
        std::wstring candidate = target_.substr(0, slash + 1) + std::wstring(name.begin(), name.end());
        HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Another name helps only against a name already in use; other errors end the search
            // at once.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return nullptr;
        }
        // Recorded once the file exists, so discard cannot delete a file that this object did not
        // create.
        temporary_ = std::move(candidate);
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
        // Until the descriptor exists the handle must be closed directly; afterwards closing the
        // descriptor closes the handle too.
        if (fd < 0) {
            CloseHandle(handle);
            discard();
            return nullptr;
        }
        FilePtr file(_fdopen(fd, "wb"));
        if (!file) {
            _close(fd);
            discard();
        }
        return file;
    }
    return nullptr;
}

// The file must be closed first: it was opened without sharing, so an open handle would block the
// move.
bool ReplacementFile::commit() {
    if (temporary_.empty())
        return false;
    // A written file carries the archive mark, as every changed file does.
    if (keptAttributes_ != 0 && !SetFileAttributesW(temporary_.c_str(), keptAttributes_ | FILE_ATTRIBUTE_ARCHIVE))
        return false;
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    temporary_.clear();
    return true;
}

void ReplacementFile::discard() {
    if (temporary_.empty())
        return;
    SetFileAttributesW(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

#else

FilePtr ReplacementFile::create(const std::string& target) {
    discard();
    keepMode_ = false;
    target_ = target;
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    struct stat info {};
    // For a target that does not exist yet, the new file keeps the mode that the creation mask
    // gives it.
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        keepMode_ = true;
        mode_ = info.st_mode & 0777;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string candidate = folder + makeName(attempt);
        // O_EXCL makes the call fail on an existing name instead of opening that file.
        const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        temporary_ = std::move(candidate);
        // The mode is set on the open file: the creation mask does not apply to it.
        if (keepMode_ && ::fchmod(fd, mode_) != 0) {
            ::close(fd);
            discard();
            return nullptr;
        }
        FilePtr file(::fdopen(fd, "wb"));
        if (!file) {
            ::close(fd);
            discard();
        }
        return file;
    }
    return nullptr;
}

bool ReplacementFile::commit() {
    // Both names are in the same folder, so the rename replaces the target in one step.
    if (temporary_.empty() || std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return false;
    temporary_.clear();
    return true;
}

void ReplacementFile::discard() {
    if (temporary_.empty())
        return;
    std::remove(temporary_.c_str());
    temporary_.clear();
}

#endif

}  // namespace daskor
