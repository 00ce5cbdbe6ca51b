// POSIX file operations of the debug log.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "DebugLogFile.h"

namespace DebugLoggerNameSpace {
namespace logfile {

namespace {
constexpr mode_t kOwnerOnly = 0600;

// Opens with O_NOFOLLOW, so a path whose last component is a symbolic link fails, and with
// O_CLOEXEC, so a program started through exec does not inherit the descriptor. The mode takes
// effect only when O_CREAT makes a new file.
int openNoFollow(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void writeAll(int fd, const Piece* pieces, size_t count) {
    // One writev per line, so lines of several processes appending to the same
    // file stay whole; partial writes are continued.
    iovec vec[16];
    // Pieces past the sixteenth are dropped, because the array on the stack holds no more.
    if (count > 16)
        count = 16;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        vec[i].iov_base = const_cast<char*>(pieces[i].data);
        vec[i].iov_len = pieces[i].size;
        total += pieces[i].size;
    }
    iovec* next = vec;
    size_t left = count;
    while (total > 0 && left > 0) {
        ssize_t written = ::writev(fd, next, static_cast<int>(left));
        // An interrupted call is repeated; after any other error the rest of the line is given up
        // without telling the caller.
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        total -= static_cast<size_t>(written);
        size_t done = static_cast<size_t>(written);
        // Skips the pieces already written, empty ones too, then moves into the one cut short:
        // with sizes 1, 1 and 19 and 5 bytes written, two pieces go and the third continues at
        // byte 3 with 16 left.
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}
}  // namespace

AppendFile::AppendFile(const char* path) : handle_(openNoFollow(path, O_WRONLY | O_APPEND | O_CREAT)) {}

AppendFile::~AppendFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

bool AppendFile::isOpen() const { return handle_ >= 0; }

AppendFile::State AppendFile::state() const {
    struct stat info {};
    // Asks the descriptor, not the path, so the answer is about the open file even after its name
    // is gone. A renamed file keeps its link and does not count as removed.
    if (::fstat(static_cast<int>(handle_), &info) != 0)
        return State{-1, false};
    return State{static_cast<int64_t>(info.st_size), info.st_nlink == 0};
}

void AppendFile::write(const Piece* pieces, size_t count) { writeAll(static_cast<int>(handle_), pieces, count); }

bool truncate(const char* path) {
    int fd = openNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void rotate(const char* path, const char* oldPath) {
    ::unlink(oldPath);
    ::rename(path, oldPath);
}

void writeStdout(const Piece* pieces, size_t count) {
    for (size_t i = 0; i < count; ++i)
        std::fwrite(pieces[i].data, 1, pieces[i].size, stdout);
}

const char* tempDirectory() { return "/tmp/"; }

void localTimeText(char* out, size_t size) {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    // strftime gives 0 when the text does not fit and leaves the buffer unspecified, so it is made
    // an empty string; size must be at least 1.
    if (!localtime_r(&now, &local) || std::strftime(out, size, "%Y.%m.%d %X", &local) == 0)
        out[0] = '\0';
}

}  // namespace logfile
}  // namespace DebugLoggerNameSpace
