#include "OwnTmp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testhost {

namespace {

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

std::string failed(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool underTmp(const char* path) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr)
        return false;
    return std::strncmp(resolved, "/tmp/", 5) == 0;
}

}  // namespace

bool useOwnTmp(std::string& why) {
    // A build under /tmp (a clone checked out there) would be hidden by the
    // new /tmp, with the libraries the program loads from it.
    if (underTmp("/proc/self/exe") || underTmp(".")) {
        why = "the build is under /tmp";
        return false;
    }
    // With the right to mount (root), a mount namespace alone; without it, in
    // a user namespace of its own, where this process is root.
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = failed("unshare");
            return false;
        }
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            why = failed("user namespace map");
            return false;
        }
    }
    // Nothing mounted here reaches the machine's mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = failed("private mounts");
        return false;
    }
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        why = failed("mount /tmp");
        return false;
    }
    return true;
}

}  // namespace testhost
