// The serial ports of the machine, for the settings page's port list and the
// C interface's port names.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Replaces the list with the names of the serial ports found and returns
// whether any port was found.
//
// Linux: the names without the device directory, a shorter name first and
// names of equal length in byte order: every link in the tty class folder
// whose device opens as a terminal (opened for reading only) and whose
// "uevent" names a serial device: major 4 only with a minor of 64 or more
// (0..63 are virtual consoles), major 5 (the console and ptmx) never, every
// other major.
//
// Windows: "COM1" to "COM255" in increasing number, each port that exists:
// "\\.\COMn" opens, or is held by another program or does not answer
// (access denied, general failure, sharing violation, semaphore time-out).
bool FindWQT(std::vector<std::string>& list);

#ifdef _WIN32
// One probe of "\\.\COMn": 0 when the port opened (it is closed again at
// once), else the system's error code. It opens the port without read or
// write access: a port is never opened for writing just to look at it.
unsigned long probeComPort(unsigned number);

// The scan with its probe and the time a port may take to answer: a probe
// that takes longer counts as a port that does not answer (it exists); the
// scan goes on and the probe ends on its own.
using ComProbe = std::function<unsigned long(unsigned number)>;
constexpr std::chrono::milliseconds kComProbeLimit{500};
bool FindWQT(std::vector<std::string>& list, const ComProbe& probe, std::chrono::milliseconds limit);
#else
// Where the Linux port scan looks; tests point both at a tree made in a
// temporary folder.
struct FindWQTRoots {
    std::string dev = "/dev";
    std::string sysClassTty = "/sys/class/tty";
};

// The folders the driver itself uses for the scan and for opening ports:
// the system's, unless the test build of the library has put others in
// place (its test hook; the shipped library never calls setPortRoots).
const FindWQTRoots& portRoots();
void setPortRoots(const FindWQTRoots& roots);

// The scan in other folders.
bool FindWQT(std::vector<std::string>& list, const FindWQTRoots& roots);
#endif
