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
            if (c == '\n' && afterCr) {
                afterCr = false;
            } else if (c == '\r' || c == '\n') {
                afterCr = c == '\r';
                if (const int r = give())
                    return r;
            } else {
                afterCr = false;
                if (line.size() < maxLine)
                    line.push_back(c);
            }
        }
    }
    return give();
}
