// What the driver's host object does differently on Linux and on Windows.
// One implementation per platform, chosen by the build:
// driver/host/DriverPlatform_posix.cpp and platform/win/DriverPlatform_win.cpp.
#pragma once

#include <string>

namespace DriverPlatform {

// The Windows build logs a few more lines: "- DEBUG VERSION -" when the log
// is switched on from the host, the calls of WQTClearDoc and the table XML
// that DownloadTable generated.
extern const bool kExtraLogLines;

// The serial port that WQTOpenCom names by its number ("/dev/ttyUSB3", "COM3").
std::wstring serialPortName(long number);

// The folder in which the file dialogs of the additional actions open
// (UTF-8); "" lets the dialog choose.
std::string fileDialogFolder();

// After SetLocale has chosen the message language: the process locale
// follows the host's locale name where the platform asks for it.
void applyHostLocale(const std::wstring& locale);

}  // namespace DriverPlatform
