// Files that are written beside their target and put in its place only once
// they are whole: a task save, and every file the program receives from a
// terminal. Until then the target keeps what it held; a file that is given up
// is removed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace daskor {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Flushes and closes a written file; false when a write, the flush or the
// close failed (the file is closed either way).
bool CloseWrittenFile(FilePtr& file);

// The file written first, beside the target, and put in its place once every
// byte is written. Its name does not depend on the target's: "~", 16
// hexadecimal digits made from the clock, the process and the attempt, and
// ".tmp". Files left by earlier runs that ended in the middle therefore never
// use up the names, and the name is no longer than a file name may be wherever
// the target's folder is. On Windows the file is named by its full path behind
// "\\?\", which lifts the system's limit on the length of a path: a target
// path that fits that limit still fits with the other name. The replaced file
// keeps its permissions (on Windows: whether it is hidden, a system file or
// left out of the content index).
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() { discard(); }

    // Creates the file beside `target` (ANSI code page on Windows); null when
    // it cannot be made.
    FilePtr create(const std::string& target);
    // Puts the written and closed file in place of the target.
    bool commit();
    // Removes the file unless it was put in place.
    void discard();
    // Whether a file was made and is neither put in place nor removed.
    bool pending() const { return !temporary_.empty(); }

private:
    static constexpr int kAttempts = 16;
    static std::string makeName(int attempt);

#ifdef _WIN32
    std::wstring target_, temporary_;
    DWORD keptAttributes_ = 0;
#else
    std::string target_, temporary_;
    bool keepMode_ = false;
    mode_t mode_ = 0;
#endif
};

}  // namespace daskor
