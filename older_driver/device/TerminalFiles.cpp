/*
 * Opens a text file by its platform path and feeds it in 4096-byte blocks to a
 * RecordLines::Reader, which passes finished lines through a blank-line filter to the caller's
 * taker.
 */
#include "TerminalFiles.h"

#include <cerrno>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>

#include "StringConvert.h"
#else
#include <unistd.h>
#endif

std::string utf8Path(const TerminalPath& path) {
#ifdef _WIN32
    return StringConvert::UnicodeToUtf8(path);
#else
    return path;
#endif
}

int readRecordLines(const TerminalPath& path, std::size_t maxLine, const RecordLineTaker& take) {
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0)
        return errno;
    // Closes the descriptor on each way out, including a stop by the taker.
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
    RecordLines::Reader reader(maxLine);
    const RecordLines::Taker give = [&](const RecordLines::Line& line) {
        // A blank line answers true without reaching `take`, so it never stops the reading.
        return line.length == 0 || take(line);
    };
    char block[4096];
    for (;;) {
#ifdef _WIN32
        const int n = ::_read(fd, block, static_cast<unsigned>(sizeof block));
#else
        const ssize_t n = ::read(fd, block, sizeof block);
#endif
        // A read interrupted by a signal is repeated, not reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kReadFailed;
        if (n == 0)
            break;
        if (!reader.add(std::string_view(block, static_cast<std::size_t>(n)), give))
            return kStopped;
    }
    // Hands over what the reader still holds, such as a last line without LF; `take` can stop here
    // too.
    return reader.finish(give) ? 0 : kStopped;
}
