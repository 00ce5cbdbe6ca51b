// The file operations of the debug log; one implementation per platform
// (DebugLogFile_posix.cpp here).
#pragma once

#include <cstddef>
#include <cstdint>

namespace DebugLoggerNameSpace {
namespace logfile {

// One piece of a line.
struct Piece {
    const char* data;
    size_t size;
};

// A log file open for appending. The file is made readable and writable by
// its owner only when it is created; a symbolic link is never followed. Every
// write goes to the file's end, also after another program appended to the
// file or emptied it.
class AppendFile {
public:
    explicit AppendFile(const char* path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // What the open file is now.
    struct State {
        int64_t size;  // -1 when unknown
        bool removed;  // its name is gone (deleted, or about to be on Windows)
    };

    bool isOpen() const;
    State state() const;
    void write(const Piece* pieces, size_t count);

private:
    intptr_t handle_;
};

// Creates the file empty, or empties it; false when it cannot be opened.
bool truncate(const char* path);
// Moves `path` to `oldPath`, first removing `oldPath`; failures are ignored.
void rotate(const char* path, const char* oldPath);
// Appends the pieces to the standard output (not flushed).
void writeStdout(const Piece* pieces, size_t count);
// The directory of temporary files, with its trailing separator ("/tmp/").
const char* tempDirectory();
// Local time as "%Y.%m.%d %X" into `out` (80 bytes).
void localTimeText(char* out, size_t size);

}  // namespace logfile
}  // namespace DebugLoggerNameSpace
