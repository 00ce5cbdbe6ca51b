/*
 * Finds the machine's serial ports by walking the tty class folder and keeping the entries that
 * pass a chain of tests: a symbolic link, a device that opens as a terminal, and a uevent whose
 * numbers are not those of a console. The names kept are sorted at the end. The folders come from
 * one shared set of roots, which the one-argument scan reads and NixSerialPort uses for its device
 * path.
 */
#include "FindWQT.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Common.h"

namespace {

// The number after "KEY=" at the start of a line of a uevent text; -1 when
// there is no such line.
long ueventNumber(const std::string& text, const char* key) {
    // The equals sign belongs to the prefix, so a longer key that begins alike does not match.
    // With the lines MAJOR=4 and MINOR=64, a search for MINOR fails at 0, goes on at 8 and gives
    // 64.
    const std::string prefix = std::string(key) + "=";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (text.compare(at, prefix.size(), prefix) == 0) {
            const std::string digits = text.substr(at + prefix.size(), stop - at - prefix.size());
            char* tail = nullptr;
            const long value = std::strtol(digits.c_str(), &tail, 10);
            return tail != digits.c_str() && value >= 0 ? value : -1;
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return -1;
}

// Opened for reading only: a port is never opened for writing just to look at it.
bool opensAsTerminal(const std::string& path) {
    // Non-blocking, so that the open does not wait for a carrier; O_NOCTTY keeps the port from
    // becoming the controlling terminal of the process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
}

bool readUevent(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return false;
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

namespace {
FindWQTRoots& currentRoots() {
    // Built on first use, so it is ready whichever static object asks first.
    static FindWQTRoots roots;
    return roots;
}
}  // namespace

const FindWQTRoots& portRoots() { return currentRoots(); }

void setPortRoots(const FindWQTRoots& roots) { currentRoots() = roots; }

bool FindWQT(std::vector<std::string>& list) { return FindWQT(list, portRoots()); }

bool FindWQT(std::vector<std::string>& list, const FindWQTRoots& roots) {
    list.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(roots.sysClassTty.c_str()), ::closedir);
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        const std::string classPath = roots.sysClassTty + "/" + entryName;
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report the target's type, and
        // no entry would pass.
        if (::lstat(classPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        if (!opensAsTerminal(roots.dev + "/" + entryName))
            continue;
        std::string uevent;
        if (!readUevent(classPath + "/uevent", uevent))
            continue;
        const long major = ueventNumber(uevent, "MAJOR");
        if (major == 5)
            continue;
        if (major == 4) {
            const long minor = ueventNumber(uevent, "MINOR");
            // A missing MINOR line gives -1, which is below 64 and drops the entry too.
            if (minor < 64)
                continue;
        }
        list.push_back(entryName);
    }
    if (list.empty())
        return false;
    std::sort(list.begin(), list.end(), Common::StringLengthCompare());
    return true;
}
