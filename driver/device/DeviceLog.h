// Debug-log lines of the terminal link. The source of a line is the name of
// the member function that writes it: "function" in the Linux build,
// "Device::function" in the Windows build (the build sets
// TAM_LOG_CLASS_SOURCES; the host object's lines follow the same rule).
#pragma once

#include <cstdarg>

#include "DebugLogger.h"

#ifndef TAM_LOG_CLASS_SOURCES
#define TAM_LOG_CLASS_SOURCES 0
#endif

// Whether log sources of member functions carry their class.
constexpr bool kClassInLogSources = TAM_LOG_CLASS_SOURCES != 0;

// The log source of a member function of `className`.
class MemberSource {
public:
    MemberSource(const char* className, const char* function);
    const char* c_str() const { return text_; }

private:
    char text_[128];
};

// The profiler scope of a member function of `className`.
class MemberProfiler {
public:
    MemberProfiler(const char* className, const char* function) : source_(className, function), profiler_(source_.c_str()) {}

private:
    MemberSource source_;  // outlives the profiler's last line
    DebugLoggerNameSpace::Profiler profiler_;
};

// The profiler scope of a member function of Device.
class DeviceProfiler : public MemberProfiler {
public:
    explicit DeviceProfiler(const char* function) : MemberProfiler("Device", function) {}
};

// One line of the driver's debug log from a member function of Device;
// nothing is formatted while the log is off.
void devLog(const char* source, char level, const char* format, ...) DEBUG_LOG_PRINTF(3, 4);
