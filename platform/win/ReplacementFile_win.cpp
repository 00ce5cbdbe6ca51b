// ReplacementFile on Windows: the UTF-8 path through the wide calls, as a
// full path behind "\\?\" (which lifts the system's limit on the length of
// a path: a target that fits it still fits with the part's name).
#include <windows.h>

#include <cerrno>

#include "FileSystem.h"
#include "ReplacementFile.h"

namespace {

// The error number of a Windows error code.
int errorNumber(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_DIRECTORY: return EINVAL;
    default: return EIO;
    }
}

// `path` as a full path behind "\\?\" ("\\?\UNC\" for a network path);
// empty when it cannot be made (the reason in `error`).
std::wstring longPathOf(const std::string& path, int& error) {
    const std::wstring wide = WidePath(path);
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos) {
        error = path.empty() ? ENOENT : EINVAL;
        return {};
    }
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        error = errorNumber(GetLastError());
        return {};
    }
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (written == 0 || written >= size) {
        error = EINVAL;
        return {};
    }
    full.resize(written);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The file a link names, as a full path; empty when it cannot be told.
std::wstring finalPathOf(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::wstring out(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n >= out.size()) {
        out.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(file, &out[0], static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (n == 0 || n >= out.size())
        return {};
    out.resize(n);
    return out;
}

// The marks of the replaced file that the new one takes over (a written file
// carries the archive mark besides, as every changed file does).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

int ReplacementFile::create(const std::string& target) {
    discard();
    error_ = 0;
    keptAttributes_ = 0;
    int error = 0;
    target_ = longPathOf(target, error);
    if (target_.empty())
        return error;
    DWORD attributes = GetFileAttributesW(target_.c_str());
    // A link is followed: the file it names is the one replaced, and the
    // link stays.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::wstring named = finalPathOf(target_);
        if (!named.empty()) {
            target_ = named;
            attributes = GetFileAttributesW(target_.c_str());
        }
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return EISDIR;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return EACCES;
        keptAttributes_ = attributes & kKeptAttributes;
    }
    const std::size_t slash = target_.find_last_of(L'\\');
    if (slash == std::wstring::npos)
        return EINVAL;
    const std::wstring folder = target_.substr(0, slash + 1);
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = partName(attempt);
        std::wstring candidate = folder + std::wstring(name.begin(), name.end());
        const HANDLE handle =
            CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD e = GetLastError();
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
                continue;
            return errorNumber(e);
        }
        handle_ = handle;
        part_ = std::move(candidate);
        return 0;
    }
    return EEXIST;
}

int ReplacementFile::writeOut(const char* data, std::size_t size) {
    constexpr std::size_t kMaxPiece = 0x40000000u;
    while (size > 0) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(size < kMaxPiece ? size : kMaxPiece);
        if (!WriteFile(static_cast<HANDLE>(handle_), data, piece, &written, nullptr))
            return errorNumber(GetLastError());
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
    }
    return 0;
}

bool ReplacementFile::isOpen() const { return handle_ != nullptr; }

int ReplacementFile::closeAndPutInPlace(int err) {
    // On the disk before it takes the target's name.
    if (err == 0 && !FlushFileBuffers(static_cast<HANDLE>(handle_)))
        err = errorNumber(GetLastError());
    const bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    if (err == 0 && !closed)
        err = errorNumber(GetLastError());
    if (err == 0 && keptAttributes_ != 0 &&
        !SetFileAttributesW(part_.c_str(), keptAttributes_ | FILE_ATTRIBUTE_ARCHIVE))
        err = errorNumber(GetLastError());
    if (err == 0 &&
        !MoveFileExW(part_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = errorNumber(GetLastError());
    return err;
}

void ReplacementFile::close() {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
}

void ReplacementFile::removePart() {
    SetFileAttributesW(part_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(part_.c_str());
}
