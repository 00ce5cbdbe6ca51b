// Finding the terminal's SD card among the disks mounted on the host.
//
// A DOS terminal told to show its SD card appears as a USB disk; its database
// folder is "DK/DBF" on that disk. SearchSDCard looks for the folder under every
// mounted SCSI-class disk (device name containing "/dev/sd") until the time
// limit, taking the mount list afresh on every pass.
//
// Windows (platform/win/SDCardSearch_win.cpp): the mount list is the drive
// list, each entry's device the drive type name ("removable", "fixed" ...) and
// its mount point the drive ("E:"); the card is a removable drive other than
// A:, B: and C: holding "\DK\DBF", and the result ends in a backslash. A
// mount table file (readMountTable) there lists drives, one per line: type,
// blank, root.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct MountEntry {
    std::string device;      // mounted device, e.g. "/dev/sdb1"
    std::string mountPoint;  // where it is mounted (spaces and all)
};

// Gives the current mount list, in the system's order.
using MountListSource = std::function<std::vector<MountEntry>()>;

// Reads a mount table in the fstab format of /proc/self/mounts (getmntent);
// an unreadable file gives an empty list. Windows: a drive list file.
std::vector<MountEntry> readMountTable(const char* path);

// readMountTable("/proc/self/mounts"); Windows: the system's drives.
std::vector<MountEntry> systemMountList();

// The mount list a card search uses: `own` when it is set (a device or the
// driver given its own list), else systemMountList.
MountListSource chooseMountList(const MountListSource& own);

// True when the path exists and is a directory.
bool DirExists(const char* path);

// The terminal's database folder: mount point + "/DK/DBF" + "/", or "" when no
// mounted disk holds it within `timeLimitSeconds` (0 or less: "" at once).
std::string SearchSDCard(long timeLimitSeconds);
std::string SearchSDCard(long timeLimitSeconds, const MountListSource& mounts);
