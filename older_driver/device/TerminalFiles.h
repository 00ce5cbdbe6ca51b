// The user's files that the devices read and write: the text file of records
// that an upload reads (fileToBase), and the path of the text file that a
// table download writes (tableToFile, through the framework's
// ReplacementFile).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ITerminalDevice.h"
#include "RecordLines.h"

// The path as the framework's files take it: UTF-8 (on POSIX the bytes as
// they are).
std::string utf8Path(const TerminalPath& path);

// The lines of a text file of records (fileToBase), read as every text-file
// road reads them (RecordLines): a line ends at LF, the CR of a CR LF line end
// is part of the line end, any other CR stays in its line, which points at it
// (a road refuses such a line by its number); a blank line carries no record.
// Each line, of which at most `maxLine` bytes are kept, goes to `take` as soon
// as it ends, with its number in the file (from 1; blank lines are counted);
// `take` gives false to stop the reading. 0 after the last line; kStopped
// when `take` stopped it; kReadFailed when a read fails; the system's error
// number (positive) of a file that does not open.
constexpr int kStopped = -1001;
constexpr int kReadFailed = -1000;
using RecordLineTaker = std::function<bool(const RecordLines::Line& line)>;
int readRecordLines(const TerminalPath& path, std::size_t maxLine, const RecordLineTaker& take);
