// The serial ports of a Windows host: the present devices of the Ports device
// class (SetupAPI), followed by the ports that a remote-desktop connection
// redirects (the output of the system's "chgport" program). Each system call
// stands behind a source that tests replace with recorded answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/Serial.h"

namespace Serial {
namespace win {

// Bytes a registry value or device property may have; a longer one fails to read.
constexpr std::size_t kPropertyBytes = 256;
// Time "chgport" is given to run; then it is stopped and what it printed counts.
constexpr unsigned long kChgportLimitMs = 2000;
// What is kept of the output of "chgport".
constexpr std::size_t kChgportOutputLimit = 64 * 1024;

// One device of the Ports class as the system reports it: each value is the
// raw UTF-16LE bytes the system returned (at most kPropertyBytes) and whether
// the read succeeded.
struct PortsClassDevice {
    struct Value {
        bool read = false;
        std::vector<std::uint8_t> bytes;
    };
    Value portName;      // the device key's "PortName"
    Value friendlyName;  // SPDRP_FRIENDLYNAME
    Value hardwareId;    // SPDRP_HARDWAREID (a list; its first string counts)
};

using PortsClassSource = std::function<std::vector<PortsClassDevice>()>;
// The text "chgport" printed (in the OEM code page), "" when it could not run.
using RdpPortsSource = std::function<std::string()>;

// The present devices of the Ports class {4D36E978-E325-11CE-BFC1-08002BE10318}, in the system's order.
std::vector<PortsClassDevice> systemPortsClass();

// Runs `program` (no command interpreter) with its output in a pipe: what it
// printed within `limitMs` (at most kChgportOutputLimit bytes); a program
// still running then is stopped. Nothing is left behind. "" when it cannot start.
std::string runProgramOutput(const std::wstring& program, unsigned long limitMs);
// The system's chgport.exe (in the system folder).
std::wstring systemChgportPath();

// The value's text: UTF-16LE up to its first zero unit or the end of its
// bytes, as UTF-8; "" when it was not read.
std::string valueText(const PortsClassDevice::Value& value);

// The list from the Ports class: devices whose port name cannot be read, or
// which are printer ports (a name containing "LPT"), are left out.
std::vector<PortInfo> portsFromClass(const std::vector<PortsClassDevice>& devices);

// Appends one port per line of chgport's output that contains "Rdp": port =
// the text before the line's first blank (the whole line without one),
// description = the line, hardware id "RDP".
void appendRdpPorts(std::vector<PortInfo>& list, const std::string& chgportOutput);

std::vector<PortInfo> GetPortsList(const PortsClassSource& portsClass, const RdpPortsSource& rdpPorts);

}  // namespace win
}  // namespace Serial
