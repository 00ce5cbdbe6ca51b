// Terminal SD card search, Linux: the mount list comes from /proc/self/mounts.
#include "SDCardSearch.h"

#include <mntent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr const char* kCardFolder = "/DK/DBF";
constexpr const char* kDiskDevice = "/dev/sd";  // USB mass storage shows as a SCSI disk
constexpr auto kPassPause = std::chrono::milliseconds(200);

// endmntent is the matching close for setmntent; unique_ptr skips it when the open gave null.
struct MntFileCloser {
    void operator()(FILE* f) const { endmntent(f); }
};

}  // namespace

std::vector<MountEntry> readMountTable(const char* path) {
    std::vector<MountEntry> list;
    std::unique_ptr<FILE, MntFileCloser> f(setmntent(path, "r"));
    if (!f)
        return list;
    struct mntent entry;
    char buffer[4096];
    // getmntent_r points entry into buffer, which the next call reuses, so both names are copied
    // into the strings of the list first.
    while (getmntent_r(f.get(), &entry, buffer, sizeof buffer))
        list.push_back(MountEntry{entry.mnt_fsname, entry.mnt_dir});
    return list;
}

std::vector<MountEntry> systemMountList() { return readMountTable("/proc/self/mounts"); }

bool DirExists(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

std::vector<std::string> CardFolders(const MountListSource& mounts) {
    std::vector<std::string> folders;
    // Calling an unset std::function would throw, so an unset source counts as an empty list.
    const std::vector<MountEntry> list = mounts ? mounts() : std::vector<MountEntry>();
    for (const MountEntry& m : list) {
        if (m.device.find(kDiskDevice) == std::string::npos)
            continue;
        // A disk mounted at /media/card is checked as /media/card/DK/DBF and listed as
        // /media/card/DK/DBF/.
        const std::string candidate = m.mountPoint + kCardFolder;
        if (!DirExists(candidate.c_str()))
            continue;
        const std::string folder = candidate + "/";
        // A mount point can be listed twice; without this test SearchSDCard would take the two
        // equal entries for two new cards and choose neither.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

void PauseBetweenCardPasses() { std::this_thread::sleep_for(kPassPause); }
