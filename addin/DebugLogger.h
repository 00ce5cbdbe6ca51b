// The add-in's debug log: one line per message, to a file or the standard output.
//
// Line: level character, "[YYYY.MM.DD time]", "[source]", ": ", text, LF.
// A file above 100 MiB is moved to "<path>.old" before the next line is written.
//
// The file stays open from its first line until the log is switched off, its
// path changes or it is rotated; a file whose name was deleted meanwhile is
// made again for the next line.
//
// Limits: a path longer than 255 bytes is refused (the log then has no file and
// drops every message until a valid path is given); a message text longer than
// 16383 bytes is cut to its first 16383 bytes.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "Thread.h"
#include "Timer.h"

#if defined(__GNUC__)
#define DEBUG_LOG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define DEBUG_LOG_PRINTF(fmt, args)
#endif

namespace DebugLoggerNameSpace {

namespace logfile {
class AppendFile;
}

class DebugLogger {
public:
    static constexpr size_t kMaxPath = 255;           // bytes of a log path
    static constexpr size_t kMaxMessage = 16383;      // bytes of one message text
    static constexpr int64_t kRotateSize = 104857600;  // a larger file is rotated

    // The one logger of the process.
    static DebugLogger* getSingleton();

    // Switches the log on or off. On: the file at the path is created empty
    // (or emptied) at once, unless `emptyFile` is false (the lines then go
    // after those already in the file).
    void setEnabled(bool enabled, bool emptyFile = true);
    bool getEnabled() const;

    // Lines go to `path`; a full file is moved to `path` + ".old".
    void outputToFile(const char* path);
    // outputToFile(temporary directory + name): "/tmp/" + name on Linux.
    void outputToTempFile(const char* name);
    // Lines go to the standard output; the paths are kept.
    void outputToStdout();

    // Writes one line when the log is on. Never fails towards the caller.
    void message(const char* source, char level, const char* format, ...) DEBUG_LOG_PRINTF(4, 5);
    void vmessage(const char* source, char level, const char* format, va_list args) DEBUG_LOG_PRINTF(4, 0);

    std::string path() const;
    std::string oldPath() const;

    DebugLogger(const DebugLogger&) = delete;
    DebugLogger& operator=(const DebugLogger&) = delete;

private:
    DebugLogger();
    ~DebugLogger();

    // The open file at path_, opened when it is not; null when it cannot be
    // opened. Under lock_.
    logfile::AppendFile* openFile();

    mutable Mutex lock_;  // held while a line is formatted and written, and while the paths change
    std::unique_ptr<logfile::AppendFile> file_;  // under lock_
    char path_[260];
    char oldPath_[260];
    std::atomic<bool> toFile_{false};
    std::atomic<bool> enabled_{false};
};

// Scope object: an entry line when made, a line with the running time when gone.
// `source` must outlive the profiler (a string literal does).
class Profiler {
public:
    explicit Profiler(const char* source);
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

private:
    const char* source_;
    Timer timer_;
};

}  // namespace DebugLoggerNameSpace
