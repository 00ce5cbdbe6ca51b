// Helpers shared by the settings tests: the debug log captured in a file, and
// comparison of whole settings records.
#pragma once

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "driver/host/DriverSettings.h"

// Points the process's debug log at a fresh file for the life of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines written since the previous call (or since the capture began),
    // each without its line feed.
    std::vector<std::string> takeLines();

private:
    std::string path_;
    std::size_t consumed_ = 0;  // bytes of the file already handed out
};

// One debug-log line taken apart: "L[time][source]: text".
struct LogLine {
    char level = 0;
    std::string source;
    std::string text;
};
LogLine parseLogLine(const std::string& line);

bool operator==(const DriverSettings& a, const DriverSettings& b);
inline bool operator!=(const DriverSettings& a, const DriverSettings& b) { return !(a == b); }
void PrintTo(const DriverSettings& s, std::ostream* out);
