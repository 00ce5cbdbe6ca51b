// Debug-log lines of the terminal link (source = the operation's name).
#pragma once

#include <cstdarg>

#include "DebugLogger.h"

// One line of the driver's debug log; nothing is formatted while the log is off.
void devLog(const char* source, char level, const char* format, ...) DEBUG_LOG_PRINTF(3, 4);
