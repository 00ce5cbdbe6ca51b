// Debug-log lines of the Wi-Fi component: the source is the name of the
// operation that writes the line; the Windows build qualifies it with the
// class ("Pellix::Attach"). Level ' ' ordinary, '!' a failure, 'E' a server error.
#pragma once

#include <cstdarg>

#include "addin/DebugLogger.h"

#if defined(_WIN32)
#define PELLIX_SOURCE(name) "Pellix::" name
#else
#define PELLIX_SOURCE(name) name
#endif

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
