// A file written beside its target and put in the target's place only once
// it is whole: the downloads to a user's file (a table, a document, a task)
// write it this way, so that a download that fails, breaks off or is never
// finished leaves the file that was there as it was.
//
// The new file (the part) is made in the target's folder under a name of its
// own, "~", 16 hexadecimal digits and ".part", created exclusively: no file
// of another writer is ever taken over, and the name stays short, so a target
// whose name is as long as a name may be still has its part beside it. The
// part is removed when the file is given up (discard, a failed commit, the
// destructor without a commit).
//
// The target:
//   - a symbolic link is followed: the file it names is replaced (its part is
//     made in that file's folder) and the link stays;
//   - an existing file passes its permissions on (POSIX: its mode bits and,
//     where the system allows it, its owner and group: a writer that may not
//     give a file away, replacing a file of another owner, becomes its owner
//     and keeps its group when it is one of the writer's groups; Windows:
//     whether it is hidden, a system file or left out of the content index);
//   - a folder is refused (EISDIR), and so is a file that may not be written
//     (EACCES): on POSIX one the process has no write access to or that has
//     no write permission bit at all (as root too), on Windows one marked
//     read-only.
//
// Paths are UTF-8 on every platform; Windows takes them through its wide
// calls. Errors are the system's error numbers (errno values; the Windows
// half maps its error codes onto them: ENOENT for a missing folder, EACCES
// for a denied access, ENOSPC for a full disk, EINVAL for a name that is
// not valid there, EIO for other failures).
#pragma once

#include <string>
#include <string_view>

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the part beside `target`: 0, or the error number of a target
    // that cannot be replaced or a part that cannot be made there. Gives up
    // a part made before.
    int create(const std::string& target);

    // Writes the bytes to the part (through a buffer of its own); false when
    // the part is not open or a write failed, now or before. The first
    // failure is kept for commit.
    bool write(std::string_view bytes);

    // Writes what the buffer holds, puts the part on the disk, closes it and
    // renames it over the target: 0, or the error number of the first step
    // that failed (a write included), after which the part is removed and the
    // target is as it was. EBADF when no part is open.
    int commit();

    // Removes the part unless it was put in place.
    void discard();

    // Whether a part is made and neither put in place nor removed.
    bool pending() const { return !part_.empty(); }

private:
    // A name for the part: "~", 16 hexadecimal digits and ".part".
    static std::string partName(unsigned attempt);
    // Writes `size` bytes straight to the part: 0 or the error number.
    int writeOut(const char* data, std::size_t size);
    // Whether the part is open for writing.
    bool isOpen() const;
    // Closes the part; unless `error` is set, puts it on the disk first and
    // then renames it over the target: 0, or the error number of the first
    // step that failed (`error` itself when it is set).
    int closeAndPutInPlace(int error);
    void close();
    // Removes the part's file from the disk.
    void removePart();

    static constexpr unsigned kAttempts = 100;  // names tried when one is taken
    static constexpr std::size_t kBufferSize = 64 * 1024;
    std::string buffer_;
    int error_ = 0;  // of the first write that failed
#ifdef _WIN32
    std::wstring target_, part_;
    void* handle_ = nullptr;           // HANDLE of the open part
    unsigned long keptAttributes_ = 0;  // of the replaced file
#else
    std::string target_, part_;
    int fd_ = -1;
#endif
};
