// The user's text file of a table download (baseToFile, docToFile). The
// lines go to a new file beside it, which takes the file's place only when
// the whole table has been written (commit): a download that fails, breaks
// off or is never finished leaves the file that was there as it was, and
// the new file is removed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ITerminalDevice.h"

class TableFile {
public:
    TableFile() = default;
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // Opens the new file beside `path`: 0, or the system's error number of a
    // file that cannot be written there (EISDIR for a folder, EACCES for a
    // write-protected file or folder ...).
    int create(const TerminalPath& path);
    // All bytes, or false.
    bool write(const std::string& bytes);
    // Puts the new file in the user's file's place: 0, or the system's
    // error number.
    int commit();

private:
    void discard();

    TerminalPath target_;
    TerminalPath temporary_;
    int fd_ = -1;
};

// The lines of a text file of records (fileToBase), each ended by CR LF, LF
// or CR; a blank line carries no record. Each line, of which at most
// `maxLine` bytes are kept, goes to `take` as soon as it ends, with its
// number in the file (from 1; blank lines are counted); `take` gives false
// to stop the reading. 0 after the last line; kStopped when `take` stopped
// it; kReadFailed when a read fails; the system's error number (positive) of
// a file that does not open.
constexpr int kStopped = -1001;
constexpr int kReadFailed = -1000;
using RecordLineTaker = std::function<bool(const std::string& line, std::size_t number)>;
int readRecordLines(const TerminalPath& path, std::size_t maxLine, const RecordLineTaker& take);
