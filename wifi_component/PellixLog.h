// Debug-log lines of the Wi-Fi component: the source is the name of the
// operation that writes the line; the Windows build qualifies it with the
// class ("Pellix::Attach"). Level ' ' ordinary, '!' a failure, 'E' a server error.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "addin/DebugLogger.h"

#if defined(_WIN32)
#define PELLIX_SOURCE(name) "Pellix::" name
#else
#define PELLIX_SOURCE(name) name
#endif

inline bool pellixLogOn() { return DebugLoggerNameSpace::DebugLogger::getSingleton()->getEnabled(); }

inline void pellixLog(const char* source, char level, const char* format, ...) DEBUG_LOG_PRINTF(3, 4);
inline void pellixLog(const char* source, char level, const char* format, ...) {
    DebugLoggerNameSpace::DebugLogger* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    if (!log->getEnabled())
        return;
    va_list args;
    va_start(args, format);
    log->vmessage(source, level, format, args);
    va_end(args);
}

// Lines formatted where they happen and written together later, once the
// work they tell of is done and no lock of the component is held (so that a
// slow log file never holds up a terminal's answer). Nothing is formatted
// when the lines are not to be written.
class PellixLines {
public:
    explicit PellixLines(bool on = false) : on_(on) {}
    PellixLines(PellixLines&&) = default;
    PellixLines& operator=(PellixLines&&) = default;

    bool on() const { return on_; }
    void add(const char* source, char level, const char* format, ...) DEBUG_LOG_PRINTF(4, 5) {
        if (!on_)
            return;
        va_list args;
        va_start(args, format);
        char buffer[512];
        va_list again;
        va_copy(again, args);
        const int size = std::vsnprintf(buffer, sizeof buffer, format, args);
        std::string text;
        if (size >= 0 && static_cast<std::size_t>(size) < sizeof buffer) {
            text.assign(buffer, static_cast<std::size_t>(size));
        } else if (size > 0) {
            text.resize(static_cast<std::size_t>(size) + 1);
            std::vsnprintf(&text[0], text.size(), format, again);
            text.resize(static_cast<std::size_t>(size));
        }
        va_end(again);
        va_end(args);
        lines_.push_back(Line{source, level, std::move(text)});
    }
    // Writes the lines (in order) and forgets them.
    void write() {
        for (const Line& line : lines_)
            pellixLog(line.source, line.level, "%s", line.text.c_str());
        lines_.clear();
    }

private:
    struct Line {
        const char* source;
        char level;
        std::string text;
    };
    bool on_;
    std::vector<Line> lines_;
};
