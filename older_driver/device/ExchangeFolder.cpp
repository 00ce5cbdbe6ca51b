/*
 * Hands out paths inside a temporary folder and reads or writes the files behind them through
 * plain descriptors. filePath makes the folder on first use and records the path, which lets the
 * folder's destructor clear those files. An ExchangeFile opens in its constructor through
 * openPath, so ok() has to be checked before reading or writing; error numbers are kept at once in
 * openError_ or writeError_.
 */
#include "ExchangeFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

#include "common/Common.h"

#ifdef _WIN32
const char ExchangeFolder::kSeparator = '\\';
#else
const char ExchangeFolder::kSeparator = '/';
#endif

namespace {

#ifdef _WIN32
std::wstring widePath(const std::string& path) { return Common::Convert::MB2WC(path.c_str(), path.size()); }

int openPath(const std::string& path, ExchangeFile::Mode mode) {
    const std::wstring wide = widePath(path);
    switch (mode) {
    case ExchangeFile::Mode::CreateNew:
        ::_wunlink(wide.c_str());
        // The removal above needs no check: if the old file is still there, _O_EXCL refuses the
        // name. _O_BINARY keeps the runtime from turning "\n" into "\r\n".
        return ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    case ExchangeFile::Mode::Append:
        return ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
    case ExchangeFile::Mode::Read: return ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
    }
    return -1;
}
#else
int openPath(const std::string& path, ExchangeFile::Mode mode) {
    switch (mode) {
    case ExchangeFile::Mode::CreateNew:
        // A missing old file is fine; after another failure errno still holds the reason for the
        // constructor to store.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return -1;
        // O_EXCL fails with EEXIST if the name reappears after the unlink, O_NOFOLLOW refuses a
        // link, and 0600 leaves the file to its owner.
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    case ExchangeFile::Mode::Append:
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    case ExchangeFile::Mode::Read: return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    return -1;
}
#endif

}  // namespace

ExchangeFile::ExchangeFile(const std::string& path, Mode mode) {
    if (path.empty()) {
        // filePath gives an empty path when the folder cannot be made; that failure surfaces here
        // as a failed open.
        openError_ = ENOENT;
        return;
    }
    fd_ = openPath(path, mode);
    if (fd_ < 0)
        openError_ = errno;
}

ExchangeFile::~ExchangeFile() { close(); }

bool ExchangeFile::close() {
    if (fd_ < 0)
        return true;
#ifdef _WIN32
    const int r = ::_close(fd_);
#else
    const int r = ::close(fd_);
#endif
    // Forgotten before the result is looked at, because the system may reuse the number: a second
    // close, such as the destructor's, must do nothing.
    fd_ = -1;
    // EINTR: the descriptor is gone all the same, and nothing tells that the
    // data is lost.
    if (r != 0 && errno != EINTR) {
        writeError_ = errno;
        return false;
    }
    return true;
}

bool ExchangeFile::writeAll(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // The 1 GiB cap keeps the count within the int result of _write: 0x90000000 bytes go out
        // as 0x40000000, 0x40000000 and 0x10000000 when no write falls short.
        const std::size_t chunk = size - done > 0x40000000u ? 0x40000000u : size - done;
#ifdef _WIN32
        const int n = ::_write(fd_, data + done, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd_, data + done, chunk);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeError_ = n < 0 ? errno : ENOSPC;  // nothing written: no room
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A single system read, repeated after an interruption, so a count below size does not mean the
// end; callers go on until 0.
long ExchangeFile::read(char* buffer, std::size_t size) {
    for (;;) {
#ifdef _WIN32
        const int n = ::_read(fd_, buffer, static_cast<unsigned>(size));
#else
        const ssize_t n = ::read(fd_, buffer, size);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

std::int64_t ExchangeFile::size() const {
#ifdef _WIN32
    struct _stat64 st {};
    if (::_fstat64(fd_, &st) != 0)
        return -1;
#else
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return -1;
#endif
    return static_cast<std::int64_t>(st.st_size);
}

void ExchangeFile::remove(const std::string& path) {
    if (path.empty())
        return;
#ifdef _WIN32
    ::_wunlink(widePath(path).c_str());
#else
    ::unlink(path.c_str());
#endif
}

ExchangeFolder::~ExchangeFolder() {
    if (path_.empty())
        return;
    // Files go first, since a folder that still holds something cannot be removed.
    for (const std::string& file : files_)
        ExchangeFile::remove(file);
#ifdef _WIN32
    ::_wrmdir(widePath(path_).c_str());
#else
    ::rmdir(path_.c_str());
#endif
}

bool ExchangeFolder::make() {
    const std::string base = Common::GetTempDirectory() + kSeparator + "quorvin-";
#ifdef _WIN32
    // A name no one has taken: the process, the clock and a try counter.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        Common::StrUtil::Format(suffix, sizeof suffix, "%lu-%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()),
                                static_cast<unsigned long>(GetTickCount()), attempt);
        const std::string candidate = base + suffix;
        if (::CreateDirectoryW(widePath(candidate).c_str(), nullptr)) {
            path_ = candidate;
            return true;
        }
        // A taken name is worth another try; other errors would just repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
#else
    // mkdtemp overwrites the six X in place, so it needs a writable, terminated buffer.
    std::vector<char> name(base.begin(), base.end());
    for (int i = 0; i < 6; ++i)
        name.push_back('X');
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        return false;
    path_ = name.data();
    return true;
#endif
}

std::string ExchangeFolder::filePath(const std::string& name) {
    if (path_.empty() && !make())
        return std::string();
    std::string path = path_ + kSeparator + name;
    files_.insert(path);
    return path;
}
