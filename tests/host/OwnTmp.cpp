#include "OwnTmp.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The folder directly in /tmp that is or holds the path ("/tmp/ci" for
// "/tmp/ci/build/program"): the empty text for a path outside /tmp, and
// "/tmp" for a file in /tmp itself.
std::string folderInTmp(const char* path) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr || std::strncmp(resolved, "/tmp/", 5) != 0)
        return std::string();
    const char* end = std::strchr(resolved + 5, '/');
    if (end != nullptr)
        return std::string(resolved, static_cast<std::size_t>(end - resolved));
    struct stat info {};
    return ::stat(resolved, &info) == 0 && S_ISDIR(info.st_mode) ? std::string(resolved) : std::string("/tmp");
}

}  // namespace

bool useOwnTmp(std::string& why) {
    // A build under /tmp would be hidden by the new /tmp, with the libraries
    // the program loads from it: its folder is carried over.
    std::vector<std::string> kept;
    for (const char* path : {"/proc/self/exe", "."}) {
        const std::string folder = folderInTmp(path);
        if (folder == "/tmp") {
            why = "the program or the working directory lies in /tmp itself";
            return false;
        }
        if (!folder.empty() && std::find(kept.begin(), kept.end(), folder) == kept.end())
            kept.push_back(folder);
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
    // The kept folders as they are, reached through descriptors opened
    // before the new /tmp hides them.
    std::vector<int> folders;
    const auto closeFolders = [&] {
        for (const int fd : folders)
            ::close(fd);
    };
    for (const std::string& folder : kept) {
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            why = failed(("open " + folder).c_str());
            closeFolders();
            return false;
        }
        folders.push_back(fd);
    }
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        why = failed("mount /tmp");
        closeFolders();
        return false;
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string source = "/proc/self/fd/" + std::to_string(folders[i]);
        if (::mkdir(kept[i].c_str(), 0755) != 0 ||
            ::mount(source.c_str(), kept[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            why = failed(("keep " + kept[i]).c_str());
            closeFolders();
            ::umount2("/tmp", MNT_DETACH);  // the machine's /tmp again
            return false;
        }
    }
    closeFolders();
    return true;
}

}  // namespace testhost
