/*
 * Supplies the Linux answers: numbered USB serial ports, no preferred dialog folder, and a process
 * locale left unchanged.
 */
#include "driver/host/DriverPlatform.h"

namespace DriverPlatform {

const bool kExtraLogLines = false;

std::wstring serialPortName(long number) { return L"/dev/ttyUSB" + std::to_wstring(number); }

std::string fileDialogFolder() { return std::string(); }

void applyHostLocale(const std::wstring&) {}

}  // namespace DriverPlatform
