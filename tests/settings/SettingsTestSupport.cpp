/*
 * Gives the settings tests two views of a call's effect: the lines it wrote to the debug log and
 * the whole settings record it left. LogCapture points the process-wide logger at a temporary
 * file, takeLines() returns what was added since the last look, and parseLogLine() splits such a
 * line for comparison. Since the logger is a singleton, two captures alive at once would compete
 * for it. Records are compared through tieAll(), and PrintTo() makes a mismatch readable in the
 * test output.
 */
#include "SettingsTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "addin/DebugLogger.h"

using DebugLoggerNameSpace::DebugLogger;

LogCapture::LogCapture() {
    char name[] = "/tmp/tam_settings_log_XXXXXX";
    const int fd = mkstemp(name);
    // Only the unique name is wanted; the logger is given the path and not this descriptor.
    if (fd >= 0) close(fd);
    path_ = name;
    // The target is set before logging is enabled, so that no line goes to an earlier one.
    DebugLogger::getSingleton()->outputToFile(path_.c_str());
    DebugLogger::getSingleton()->setEnabled(true);
}

LogCapture::~LogCapture() {
    DebugLogger::getSingleton()->setEnabled(false);
    std::remove(path_.c_str());
}

// Reads the whole file again and skips the first consumed_ bytes: with 40 consumed and a size of
// 65, the last 25 are split into lines. Binary mode keeps the offset equal to the byte count.
std::vector<std::string> LogCapture::takeLines() {
    std::ifstream in(path_, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    if (all.size() <= consumed_) return lines;
    std::istringstream fresh(all.substr(consumed_));
    consumed_ = all.size();
    for (std::string line; std::getline(fresh, line);) lines.push_back(line);
    return lines;
}

// For " [12:00][SetParameter]: UseIR = true", "][" is at 7 and "]: " at 21, so the source is the
// 12 characters from 9 and the text begins at 24. A line without these marks yields its level
// alone.
LogLine parseLogLine(const std::string& line) {
    LogLine out;
    if (line.empty()) return out;
    out.level = line[0];
    // After the level: "[time]" then "[source]" then ": " and the text.
    const std::size_t timeEnd = line.find("][");
    const std::size_t sourceEnd = line.find("]: ", timeEnd == std::string::npos ? 0 : timeEnd);
    if (timeEnd == std::string::npos || sourceEnd == std::string::npos) return out;
    out.source = line.substr(timeEnd + 2, sourceEnd - timeEnd - 2);
    out.text = line.substr(sourceEnd + 3);
    return out;
}

namespace {
// The tuple holds references into s and must not outlive it. A new field has to be added here, or
// the comparison will ignore it, and in PrintTo().
auto tieAll(const DriverSettings& s) {
    return std::tie(s.configured, s.DeviceModel, s.COMPort, s.BaudRate, s.Delay, s.UseIR, s.ignoreSD, s.ParseGS1,
                    s.MinGS1Length, s.RDPServerAddr, s.RDPServerPort, s.DBDest, s.DBSrc, s.ChooseBeforeExchange,
                    s.ClearOnUploadFD, s.ClearBeforeUpload, s.ResizeDataOnUpload, s.CustomFields, s.UF, s.DF,
                    s.FirmwareFile, s.TaskUploadFile, s.TaskDownloadFile, s.LANChooseDevice, s.LANIPAddr,
                    s.LANTCPPort, s.LANLocalInterface, s.LANDelimeterDF, s.LANDelimeterDB);
}
}  // namespace

bool operator==(const DriverSettings& a, const DriverSettings& b) { return tieAll(a) == tieAll(b); }

void PrintTo(const DriverSettings& s, std::ostream* out) {
    auto fields = [](const DriverSettings::FieldMap& m) {
        std::string t;
        for (long v : m) t += std::to_string(v) + ",";
        return t;
    };
    auto bytes = [](const std::string& t) {
        std::string r;
        // The number after \x is decimal: byte 0xCF prints as \x207. Going through unsigned char
        // keeps bytes above 0x7F from turning negative.
        for (unsigned char c : t) r += (c >= 0x20 && c < 0x7F) ? std::string(1, char(c)) : "\\x" + std::to_string(c);
        return r;
    };
    *out << "{configured=" << s.configured << " DeviceModel=" << s.DeviceModel << " COMPort=" << bytes(s.COMPort)
         << " BaudRate=" << s.BaudRate << " Delay=" << s.Delay << " UseIR=" << s.UseIR << " ignoreSD=" << s.ignoreSD
         << " ParseGS1=" << s.ParseGS1 << " MinGS1Length=" << s.MinGS1Length << " RDPServerAddr=" << s.RDPServerAddr
         << " RDPServerPort=" << s.RDPServerPort << " DBDest=" << s.DBDest << " DBSrc=" << s.DBSrc
         << " ChooseBeforeExchange=" << s.ChooseBeforeExchange << " ClearOnUploadFD=" << s.ClearOnUploadFD
         << " ClearBeforeUpload=" << s.ClearBeforeUpload << " ResizeDataOnUpload=" << s.ResizeDataOnUpload
         << " CustomFields=" << s.CustomFields << " UF=" << fields(s.UF) << " DF=" << fields(s.DF)
         << " FirmwareFile=" << s.FirmwareFile << " TaskUploadFile=" << s.TaskUploadFile
         << " TaskDownloadFile=" << s.TaskDownloadFile << " LANChooseDevice=" << s.LANChooseDevice
         << " LANIPAddr=" << s.LANIPAddr << " LANTCPPort=" << s.LANTCPPort
         << " LANLocalInterface=" << s.LANLocalInterface << " LANDelimeterDF=" << bytes(s.LANDelimeterDF)
         << " LANDelimeterDB=" << bytes(s.LANDelimeterDB) << "}";
}
