// ReplacementFile on POSIX systems.
#include "ReplacementFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder of a path with its closing slash; "" for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// Gives the part the replaced file's owner and group. A process that may not
// give a file away (any but root) is refused the change as a whole, yet may
// still give its own file a group it belongs to: the group alone then, so
// that a file of a group-shared folder stays the group's (its owner, now the
// writer, and the group's members keep their access). What the system
// refuses stays the process's own.
void keepOwnerAndGroup(int fd, const struct stat& replaced) {
    struct stat part {};
    if (::fstat(fd, &part) != 0)
        return;
    if (part.st_uid == replaced.st_uid && part.st_gid == replaced.st_gid)
        return;
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) == 0 || part.st_gid == replaced.st_gid)
        return;
    if (::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // not a group of this process: the part keeps the process's own
    }
}

}  // namespace

int ReplacementFile::create(const std::string& target) {
    discard();
    error_ = 0;
    if (target.empty())
        return ENOENT;
    target_ = target;
    struct stat st {};
    // A link is followed: the file it names is the one replaced, and the
    // link stays. (A link to nothing is replaced by the file.)
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        // A device or a pipe is no file to put another in the place of.
        if (!S_ISREG(st.st_mode))
            return EINVAL;
        // Read-only for this process, or marked read-only for everyone
        // (which root, whom the access check lets through, respects too).
        if (::access(target_.c_str(), W_OK) != 0)
            return errno;
        if ((st.st_mode & kAnyWrite) == 0)
            return EACCES;
    }
    const std::string folder = folderOf(target_);
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = folder + partName(attempt);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        fd_ = fd;
        part_ = std::move(name);
        if (exists) {
            // The owner and group where the system lets this process give
            // them; then the mode, set on the open file, so the creation
            // mask does not apply to it.
            keepOwnerAndGroup(fd_, st);
            if (::fchmod(fd_, st.st_mode & 07777) != 0) {
                const int err = errno;
                discard();
                return err;
            }
        }
        return 0;
    }
    return EEXIST;
}

int ReplacementFile::writeOut(const char* data, std::size_t size) {
    constexpr std::size_t kMaxPiece = 0x40000000u;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size < kMaxPiece ? size : kMaxPiece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

bool ReplacementFile::isOpen() const { return fd_ >= 0; }

int ReplacementFile::closeAndPutInPlace(int err) {
    // On the disk before it takes the target's name: a crash right after the
    // rename leaves the whole file, not an empty one.
    if (err == 0 && ::fsync(fd_) != 0 && errno != EINVAL)
        err = errno;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (err == 0 && closed != 0 && errno != EINTR)
        err = errno;
    if (err == 0 && ::rename(part_.c_str(), target_.c_str()) != 0)
        err = errno;
    return err;
}

void ReplacementFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ReplacementFile::removePart() { ::unlink(part_.c_str()); }
