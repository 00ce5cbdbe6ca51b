// The Windows side of the device waits: the system's drive list as the SD
// card search reads it, the device-tree re-enumeration that makes a newly
// attached card or port appear, and the message pump the waits keep going.
#pragma once

#include <string>
#include <vector>

#include "driver/exchange/SDCardSearch.h"

namespace winwaits {

// A drive of the system as a mount entry: device = the drive type name
// ("removable", "fixed", "remote", "cdrom", "ramdisk", "noroot", "unknown"),
// mountPoint = the drive ("E:").
std::vector<MountEntry> systemDrives();
// The type name of GetDriveType's value.
const char* driveTypeName(unsigned type);

// Reads a drive list file: one drive per line, its type name, a blank and its
// root path (which may hold blanks); empty and malformed lines are skipped.
std::vector<MountEntry> readDriveList(const char* path);

// Asks the configuration manager to look for new devices under the root of
// the device tree; returns at once (the search runs on in the system). True
// when the system took the request.
bool ReenumerateDevices();

// Gives up the rest of the time slice and dispatches at most one window
// message of the calling thread.
void pumpOneMessage();

}  // namespace winwaits
