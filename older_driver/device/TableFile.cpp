/*
 * Writes a table download through a temporary file and splits an uploaded text file into record
 * lines. A download calls create, then write as often as needed, then commit; the descriptor and
 * the temporary name are the state these calls share. While the name is set, the destructor or
 * another create deletes that file, and a successful commit clears it. The Windows and POSIX
 * branches differ in their system calls but keep this order. Reading is separate: a free function
 * hands lines to a callback and keeps nothing between calls.
 */
#include "TableFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A name of this process that no other download uses.
TerminalPath besideName(const TerminalPath& path, unsigned attempt) {
    // The process id separates processes and the atomic counter separates threads and objects
    // within one; the exclusive open in create catches a leftover file with the same name.
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
    return path + L".part" + std::to_wstring(pid) + L"_" + std::to_wstring(counter++) + L"_" + std::to_wstring(attempt);
#else
    const long pid = static_cast<long>(::getpid());
    return path + ".part" + std::to_string(pid) + "_" + std::to_string(counter++) + "_" + std::to_string(attempt);
#endif
}

}  // namespace

TableFile::~TableFile() { discard(); }

// Closes before deleting, because Windows normally refuses to delete a file this process still
// holds open. After a successful commit both members are empty and nothing happens.
void TableFile::discard() {
    if (fd_ >= 0) {
#ifdef _WIN32
        ::_close(fd_);
#else
        ::close(fd_);
#endif
        fd_ = -1;
    }
    if (!temporary_.empty()) {
#ifdef _WIN32
        ::_wunlink(temporary_.c_str());
#else
        ::unlink(temporary_.c_str());
#endif
        temporary_.clear();
    }
}

#ifdef _WIN32

int TableFile::create(const TerminalPath& path) {
    discard();
    target_ = path;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return EISDIR;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return EACCES;
    }
    // Only a name already taken is worth another attempt; any other error would meet the next name
    // as well.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const TerminalPath name = besideName(path, attempt);
        fd_ = ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd_ >= 0) {
            temporary_ = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int TableFile::commit() {
    if (fd_ < 0)
        return EBADF;
    const int closed = ::_close(fd_);
    // Forgotten even when the close failed, so discard cannot close a number the system may have
    // given to another file.
    fd_ = -1;
    if (closed != 0)
        return errno;
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        switch (GetLastError()) {
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        default: return EIO;
        }
    }
    // Cleared only after the move succeeded; on the error returns above the name stays, and
    // discard deletes the file.
    temporary_.clear();
    return 0;
}

#else

int TableFile::create(const TerminalPath& path) {
    discard();
    target_ = path;
    // A link is followed: the file it names is the one replaced.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        // Renaming needs write permission on the folder, not on the file replaced, so a
        // write-protected file has to be refused here.
        if (::access(target_.c_str(), W_OK) != 0)
            return errno;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const TerminalPath name = besideName(target_, attempt);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            temporary_ = name;
            // The replaced file keeps its permissions.
            if (exists)
                ::fchmod(fd_, st.st_mode & 07777);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int TableFile::commit() {
    if (fd_ < 0)
        return EBADF;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR)
        return errno;
    // Both names are in one folder, so the rename swaps the file in a single step, without
    // copying.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return errno;
    temporary_.clear();
    return 0;
}

#endif

bool TableFile::write(const std::string& bytes) {
    if (fd_ < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The Windows call takes an unsigned count and returns an int, so a piece is at most 1
        // GiB: 2.5 GiB goes as 1, 1 and 0.5.
        const std::size_t chunk = bytes.size() - done > 0x40000000u ? 0x40000000u : bytes.size() - done;
#ifdef _WIN32
        const int n = ::_write(fd_, bytes.data() + done, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd_, bytes.data() + done, chunk);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, or the loop could spin without progress.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int readRecordLines(const TerminalPath& path, std::size_t maxLine, const RecordLineTaker& take) {
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0)
        return errno;
    // Closes the file on every return below, and also if the callback throws.
    struct Closer {
        int fd;
        ~Closer() {
#ifdef _WIN32
            ::_close(fd);
#else
            ::close(fd);
#endif
        }
    } closer{fd};
    std::string line;
    std::size_t number = 1;  // of the line being read
    bool afterCr = false;    // an LF right after a CR ends no line of its own
    auto give = [&]() -> int {
        const std::size_t at = number++;
        if (line.empty())
            return 0;
        const bool goOn = take(line, at);
        line.clear();
        return goOn ? 0 : kStopped;
    };
    char block[256];
    for (;;) {
#ifdef _WIN32
        const int n = ::_read(fd, block, static_cast<unsigned>(sizeof block));
#else
        const ssize_t n = ::read(fd, block, sizeof block);
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kReadFailed;
        if (n == 0)
            break;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            const char c = block[i];
            // The flag outlives the block, so a CR LF split between two reads still ends one line.
            if (c == '\n' && afterCr) {
                afterCr = false;
            } else if (c == '\r' || c == '\n') {
                afterCr = c == '\r';
                if (const int r = give())
                    return r;
            } else {
                afterCr = false;
                // Bytes past the limit are dropped up to the line end, so a longer line looks to
                // the callback like one of exactly maxLine bytes.
                if (line.size() < maxLine)
                    line.push_back(c);
            }
        }
    }
    // Delivers a last line that has no line end; after a final line break the text is empty and
    // this gives 0.
    return give();
}
