/*
 * Formats each log message into one shared buffer and sends it as a single line to the standard
 * output or to an append-only file. The lock covers that buffer, the paths and the open file, so
 * lines from several threads do not mix. Changing the target or switching the log only closes the
 * file; the next message opens it again through openFile. Before a line is written to a file, the
 * file is checked for deletion and for size.
 */
#include "DebugLogger.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "DebugLogFile.h"

namespace DebugLoggerNameSpace {

namespace {
// Every message is formatted here, under the logger's lock.
char g_messageBuffer[DebugLogger::kMaxMessage + 1];
}  // namespace

DebugLogger::DebugLogger() {
    path_[0] = '\0';
    oldPath_[0] = '\0';
}

DebugLogger::~DebugLogger() = default;

DebugLogger* DebugLogger::getSingleton() {
    static DebugLogger logger;  // construction is safe against concurrent first calls
    return &logger;
}

void DebugLogger::setEnabled(bool enabled, bool emptyFile) {
    MutexLocker lock(lock_);
    enabled_ = enabled;
    // Closed on every switch, so the next line opens whatever then stands at path_.
    file_.reset();
    if (enabled && emptyFile && path_[0] != '\0')
        logfile::truncate(path_);
}

// Takes no lock; the flag is atomic.
bool DebugLogger::getEnabled() const { return enabled_; }

void DebugLogger::outputToFile(const char* path) {
    MutexLocker lock(lock_);
    file_.reset();
    std::memset(path_, 0, sizeof path_);
    std::memset(oldPath_, 0, sizeof oldPath_);
    size_t length = path ? std::strlen(path) : 0;
    // The longest accepted path fills oldPath_ exactly: 255 bytes, 4 for ".old" and the
    // terminating zero make 260. The zeros come from the memset calls above, as memcpy copies
    // none.
    if (length <= kMaxPath) {
        std::memcpy(path_, path, length);
        std::memcpy(oldPath_, path, length);
        std::memcpy(oldPath_ + length, ".old", 4);
    }
    // A refused path leaves both paths empty: every message is dropped.
    toFile_ = true;
}

void DebugLogger::outputToTempFile(const char* name) {
    std::string path = logfile::tempDirectory();
    path += name ? name : "";
    outputToFile(path.c_str());
}

void DebugLogger::outputToStdout() {
    MutexLocker lock(lock_);
    toFile_ = false;
    file_.reset();
}

std::string DebugLogger::path() const {
    MutexLocker lock(lock_);
    // The returned string is built while the lock is held, so it cannot mix an old path with a new
    // one.
    return path_;
}

std::string DebugLogger::oldPath() const {
    MutexLocker lock(lock_);
    return oldPath_;
}

void DebugLogger::message(const char* source, char level, const char* format, ...) {
    if (!enabled_)
        return;
    va_list args;
    va_start(args, format);
    vmessage(source, level, format, args);
    va_end(args);
}

void DebugLogger::vmessage(const char* source, char level, const char* format, va_list args) {
    if (!enabled_)
        return;
    MutexLocker lock(lock_);
    // Asked again because another thread may have switched the log off while this one waited for
    // the lock.
    if (!enabled_)
        return;

    // vsnprintf cuts the text at the buffer's end and always terminates it.
    int formatted = std::vsnprintf(g_messageBuffer, sizeof g_messageBuffer, format, args);
    if (formatted < 0)
        g_messageBuffer[0] = '\0';

    char timeText[80];
    logfile::localTimeText(timeText, sizeof timeText);

    if (!source)
        source = "";
    const logfile::Piece line[] = {
        {&level, 1},
        {"[", 1},
        {timeText, std::strlen(timeText)},
        {"][", 2},
        {source, std::strlen(source)},
        {"]: ", 3},
        {g_messageBuffer, std::strlen(g_messageBuffer)},
        {"\n", 1},
    };
    const size_t pieces = sizeof line / sizeof line[0];

    if (!toFile_) {
        logfile::writeStdout(line, pieces);
        return;
    }
    logfile::AppendFile* file = openFile();
    if (file == nullptr)
        return;
    logfile::AppendFile::State state = file->state();
    if (state.removed) {
        // Deleted while open: the line goes to a new file of that name.
        file_.reset();
        file = openFile();
        if (file == nullptr)
            return;
        state = file->state();
    }
    // The size is taken before this line is added, so a file may pass the limit by one line;
    // exactly 104857600 bytes does not rotate, nor does an unknown size of -1.
    if (state.size > kRotateSize) {
        // The file is full: keep it as the one older log and start a new one.
        file_.reset();
        // The file is closed first, since an open descriptor would follow the renamed file and
        // later lines would land in the old log.
        logfile::rotate(path_, oldPath_);
        file = openFile();
        if (file == nullptr)
            return;
    }
    file->write(line, pieces);
}

logfile::AppendFile* DebugLogger::openFile() {
    if (!file_) {
        if (path_[0] == '\0')
            return nullptr;
        auto file = std::make_unique<logfile::AppendFile>(path_);
        if (!file->isOpen())
            return nullptr;
        // Only a file that opened is kept, so after a failure the next message tries again.
        file_ = std::move(file);
    }
    return file_.get();
}

Profiler::Profiler(const char* source) : source_(source) {
    DebugLogger::getSingleton()->message(source_, 'P', "%s", "==> Method entry");
}

Profiler::~Profiler() {
    // elapsed() is evaluated before message runs, so waiting for the lock and writing this line
    // are not counted.
    DebugLogger::getSingleton()->message(source_, 'P', "<== Method execution time: %.6f sec.", timer_.elapsed());
}

}  // namespace DebugLoggerNameSpace
