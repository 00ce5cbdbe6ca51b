// Terminal SD card search, Windows: the card is a removable drive holding the
// folder DK\DBF. The drives other than A:, B: and C: are examined in the
// order of the system's list (the choice among them: SDCardSearch.cpp).
#include <windows.h>

#include <cfgmgr32.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "DebugLogger.h"
#include "platform/win/DeviceWaits_win.h"

namespace {

constexpr const char* kSource = "SearchSDCard";
constexpr const char* kCardFolder = "\\DK\\DBF";
constexpr const char* kRemovable = "removable";
constexpr DWORD kPassPauseMs = 50;

// A: and B: (floppy drives) and C: (the system's drive) never hold the card.
bool skippedDrive(const std::string& root) {
    // A root that does not start with a letter and a colon is not skipped here; the drive type
    // decides about it later.
    if (root.size() < 2 || root[1] != ':')
        return false;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
    return letter == 'A' || letter == 'B' || letter == 'C';
}

}  // namespace

namespace winwaits {

const char* driveTypeName(unsigned type) {
    switch (type) {
    case DRIVE_REMOVABLE: return kRemovable;
    case DRIVE_FIXED: return "fixed";
    case DRIVE_REMOTE: return "remote";
    case DRIVE_CDROM: return "cdrom";
    case DRIVE_RAMDISK: return "ramdisk";
    case DRIVE_NO_ROOT_DIR: return "noroot";
    default: return "unknown";
    }
}

std::vector<MountEntry> systemDrives() {
    std::vector<MountEntry> drives;
    char roots[1024] = {};
    // One byte is held back so that the zeroed buffer always ends in a null. A length of the
    // buffer size or more means the list did not fit, and no drives are returned.
    const DWORD length = GetLogicalDriveStringsA(sizeof roots - 1, roots);
    if (length == 0 || length >= sizeof roots)
        return drives;
    // The list is a run of null-terminated roots closed by an empty one: for "C:\" and "E:\" the
    // pointer advances 4 bytes each time, then stops at the extra null.
    for (const char* root = roots; *root != '\0'; root += std::strlen(root) + 1) {
        if (std::strlen(root) < 2)
            continue;
        const std::string drive(root, 2);  // letter and colon
        drives.push_back(MountEntry{driveTypeName(GetDriveTypeA(drive.c_str())), drive});
    }
    return drives;
}

std::vector<MountEntry> readDriveList(const char* path) {
    std::vector<MountEntry> drives;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first blank separates the fields, so "removable E:\my card" gives "removable"
        // and "E:\my card". A line with nothing before or after that blank is dropped. A file that
        // cannot be opened yields an empty list.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0 || blank + 1 >= line.size())
            continue;
        drives.push_back(MountEntry{line.substr(0, blank), line.substr(blank + 1)});
    }
    return drives;
}

bool ReenumerateDevices() {
    DEVINST root = 0;
    // A null device name locates the root of the device tree.
    if (CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return false;
    return CM_Reenumerate_DevNode(root, CM_REENUMERATE_ASYNCHRONOUS) == CR_SUCCESS;
}

void pumpOneMessage() {
    Sleep(0);
    MSG message{};
    // PeekMessageW returns at once when the queue is empty, so this never blocks a waiting caller.
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace winwaits

std::vector<MountEntry> readMountTable(const char* path) { return winwaits::readDriveList(path); }

std::vector<MountEntry> systemMountList() { return winwaits::systemDrives(); }

// False for a null path, a missing one and an ordinary file alike.
bool DirExists(const char* path) {
    if (path == nullptr)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes one pass: it requests a device search, reads the drive list and returns the card folders
// in list order, each with a trailing backslash. For a removable "E:" holding the folder, the
// result is "E:\DK\DBF\". Since the device search runs on in the background, a card just attached
// may only show up in a later pass.
std::vector<std::string> CardFolders(const MountListSource& mounts) {
    DebugLoggerNameSpace::DebugLogger* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    winwaits::ReenumerateDevices();
    Sleep(0);
    std::vector<std::string> folders;
    const std::vector<MountEntry> list = mounts ? mounts() : std::vector<MountEntry>();
    for (const MountEntry& drive : list) {
        // Skipped drives are dropped before the disk is touched, so DirExists runs on removable
        // drives only.
        if (skippedDrive(drive.mountPoint) || drive.device != kRemovable)
            continue;
        const std::string folder = drive.mountPoint + kCardFolder;
        log->message(kSource, ' ', "Scaning %s", folder.c_str());
        if (!DirExists(folder.c_str()))
            continue;
        const std::string found = folder + "\\";
        // A drive listed twice yields its folder once, at its first position.
        if (std::find(folders.begin(), folders.end(), found) == folders.end())
            folders.push_back(found);
    }
    return folders;
}

// Pumps before sleeping, so a window of the calling thread still gets a message handled on each
// pass of a long wait.
void PauseBetweenCardPasses() {
    winwaits::pumpOneMessage();
    Sleep(kPassPauseMs);
}
