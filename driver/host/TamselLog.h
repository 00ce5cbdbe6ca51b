// Debug-log lines and profiler scopes of the host object's member functions
// (source "function", or "Tamsel::function" where the build names the class;
// see DeviceLog.h).
#pragma once

#include "driver/device/DeviceLog.h"

class TamselProfiler : public MemberProfiler {
public:
    explicit TamselProfiler(const char* function) : MemberProfiler("Tamsel", function) {}
};

// One line of the debug log from a member function of Tamsel.
void tamselLog(const char* function, char level, const char* format, ...) DEBUG_LOG_PRINTF(3, 4);
