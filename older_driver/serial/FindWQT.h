// The serial ports of the machine, for the settings page's port list and the
// C interface's port names.
#pragma once

#include <string>
#include <vector>

// Where the Linux port scan looks; tests point both at a tree made in a
// temporary folder.
struct FindWQTRoots {
    std::string dev = "/dev";
    std::string sysClassTty = "/sys/class/tty";
};

// The folders the driver itself uses for the scan and for opening ports:
// the system's, or, when the environment variable QUORVIN_TTY_ROOT names a
// folder (unattended runs against simulated terminals), its "dev" and
// "sys/class/tty".
FindWQTRoots systemRoots();

// Replaces the list with the names of the serial ports found (without the
// device directory), a shorter name first and names of equal length in byte
// order; returns whether any port was found.
//
// Linux: every link in the tty class folder whose device opens as a terminal
// and whose "uevent" names a serial device: major 4 only with a minor of 64 or
// more (0..63 are virtual consoles), major 5 (the console and ptmx) never,
// every other major.
bool FindWQT(std::vector<std::string>& list);  // in systemRoots()
bool FindWQT(std::vector<std::string>& list, const FindWQTRoots& roots);
