// The serial port object of a Windows build. The Win32 port is not part of
// this build yet: the object it makes refuses every operation ("Function not
// implemented in child class!"), so a device reports that its port does not open.
#include "device/TerminalDevice.h"

std::unique_ptr<SerialPort> makePlatformSerialPort(const char* name) { return std::make_unique<SerialPort>(name); }
