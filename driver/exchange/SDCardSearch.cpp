// Terminal SD card search, Linux: the mount list comes from /proc/self/mounts.
#include "SDCardSearch.h"

#include <mntent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "DebugLogger.h"
#include "Timer.h"

namespace {

constexpr const char* kSource = "SearchSDCard";
constexpr const char* kCardFolder = "/DK/DBF";
constexpr const char* kDiskDevice = "/dev/sd";  // USB mass storage shows as a SCSI disk
constexpr auto kPassPause = std::chrono::milliseconds(200);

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
    while (getmntent_r(f.get(), &entry, buffer, sizeof buffer))
        list.push_back(MountEntry{entry.mnt_fsname, entry.mnt_dir});
    return list;
}

std::vector<MountEntry> systemMountList() { return readMountTable("/proc/self/mounts"); }

MountListSource chooseMountList(const MountListSource& own) {
    if (own)
        return own;
    return systemMountList;
}

bool DirExists(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    return S_ISDIR(st.st_mode);
}

std::string SearchSDCard(long timeLimitSeconds) { return SearchSDCard(timeLimitSeconds, systemMountList); }

std::string SearchSDCard(long timeLimitSeconds, const MountListSource& mounts) {
    DebugLoggerNameSpace::Profiler profiler(kSource);
    Timer timer;
    while (timer.elapsed() < static_cast<double>(timeLimitSeconds)) {
        const std::vector<MountEntry> list = mounts ? mounts() : std::vector<MountEntry>();
        for (const MountEntry& m : list) {
            if (m.device.find(kDiskDevice) == std::string::npos)
                continue;
            const std::string candidate = m.mountPoint + kCardFolder;
            if (DirExists(candidate.c_str())) {
                DebugLoggerNameSpace::DebugLogger::getSingleton()->message(
                    kSource, ' ', "Terminal DB path found at %s", candidate.c_str());
                return candidate + "/";
            }
        }
        std::this_thread::sleep_for(kPassPause);
    }
    return std::string();
}
