#include "TerminalDeviceWinCe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "RecordValues.h"
#include "ReplacementFile.h"
#include "TerminalFiles.h"

namespace {

constexpr std::size_t kBlockSize = 8192;

// The device error of a table file that does not open.
int tableFileError(int err) {
#ifdef _WIN32
    switch (err) {
    case ENOENT: return DeviceError::kBadPath;
    case EACCES: return DeviceError::kFileWriteProtected;
    case EINVAL: return DeviceError::kBadPathSyntax;
    default: return DeviceError::kUnclassified;
    }
#else
    switch (err) {
    case EACCES:
    case EROFS: return DeviceError::kFileWriteProtected;
    case EISDIR: return DeviceError::kFileIsDirectory;
    case ENOSPC: return DeviceError::kDiskFull;
    default: return DeviceError::kUnclassified;
    }
#endif
}

// The device error of a local exchange file that could not take a line.
int writeFileError(int err) {
    switch (err) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return DeviceError::kDiskFull;
    default: return DeviceError::kFileWriteFailed;
    }
}

std::wstring joined(const std::wstring& folder, const std::string& file) {
    std::wstring name = folder;
    if (!name.empty())
        name.push_back(static_cast<wchar_t>(ExchangeFolder::kSeparator));
    name.append(file.begin(), file.end());  // the file names are ASCII
    return name;
}

}  // namespace

TerminalDeviceWinCe::~TerminalDeviceWinCe() {
    TerminalDeviceWinCe::closeComm();
    ExchangeFile::remove(localFile);
}

const char* TerminalDeviceWinCe::getPref(int table) {
    form = !(table >= 1 && table <= 3);
    prefix = form ? "Form" : "Base";
    return prefix.c_str();
}

std::string TerminalDeviceWinCe::fileName(int table) {
    return std::string(getPref(table)) + std::to_string(table) + ".txt";
}

std::wstring TerminalDeviceWinCe::importName(const std::string& file) const {
    if (importPath.size() <= 1)
        return importPath + std::wstring(file.begin(), file.end());
    return joined(importPath, file);
}

std::wstring TerminalDeviceWinCe::exportName(const std::string& file) const { return joined(exportPath, file); }

int TerminalDeviceWinCe::putRecord(int table, bool, bool raw) {
    std::string& line = termDev.reply;
    if (!raw && (table < 1 || table > 3))
        return fail(DeviceError::kBadDatabase);
    // A line lost on the way to the local file spoils the whole exchange:
    // no later line is added until finish has dropped it.
    if (lostWrite != 0)
        return fail(lostWrite);
    if (!raw) {
        // A value that would shift the fields or split the line is refused,
        // and the exchange with it: nothing of this upload reaches the
        // terminal (finish fails with the same error).
        const RecordValues::Split split = RecordValues::exchangeFileSplit(termDev.fields, termDev.databaseSeparator);
        if (split.found()) {
            lostWrite = DeviceError::kValueSplitsRecord;
            return termDev.refuse(split);
        }
        const char separator = static_cast<char>(termDev.databaseSeparator);
        line.clear();
        for (const std::string& field : termDev.fields) {
            line += field;
            line.push_back(separator);
        }
        const std::size_t end = line.find_last_not_of(separator);
        line.erase(end == std::string::npos ? 0 : end + 1);
        line += "\r\n";
    }
    const std::string path = folder.filePath(fileName(table));
    ExchangeFile file(path, exchange ? ExchangeFile::Mode::Append : ExchangeFile::Mode::CreateNew);
    if (!file.ok())
        return fail(DeviceError::kFileWriteFailed);
    localFile = path;
    const bool written = file.writeAll(line.data(), line.size());
    if (!file.close() || !written) {
        lostWrite = writeFileError(file.writeError());
        ExchangeFile::remove(localFile);
        return fail(lostWrite);
    }
    exchange = true;
    return 0;
}

int TerminalDeviceWinCe::finish() {
    exchange = false;
    if (lostWrite != 0) {
        // The local file lacks lines: none of it goes to the terminal.
        const int code = lostWrite;
        lostWrite = 0;
        ExchangeFile::remove(localFile);
        return fail(code);
    }
    const int table = static_cast<int>(termDev.getDestination());
    const std::wstring terminalName = importName(fileName(table));
    setError(DeviceError::kOk);
    const int sent = sendFile(localFile, terminalName);
    ExchangeFile::remove(localFile);
    // An answer to another request keeps its own words; every other
    // failure of the transport is the failed transfer.
    if (sent == 0)
        return getLastError() == DeviceError::kAnswerNotForRequest ? -1 : fail(DeviceError::kTransferFailed);
    return 0;
}

bool TerminalDeviceWinCe::loadFetched() {
    ExchangeFile file(localFile, ExchangeFile::Mode::Read);
    if (!file.ok()) {
        ExchangeFile::remove(localFile);
        return false;
    }
    fetched.clear();
    std::vector<char> block(kBlockSize);
    for (;;) {
        const long n = file.read(block.data(), block.size());
        if (n < 0) {
            fetched.clear();
            file.close();
            ExchangeFile::remove(localFile);
            return false;
        }
        if (n == 0)
            break;
        fetched.append(block.data(), static_cast<std::size_t>(n));
    }
    file.close();
    ExchangeFile::remove(localFile);
    return true;
}

int TerminalDeviceWinCe::fetch(int table, const std::string& localName) {
    const std::string name = fileName(table);
    localFile = folder.filePath(localName.empty() ? name : localName);
    setError(DeviceError::kOk);
    if (getFile(exportName(name), localFile) == 0) {
        ExchangeFile::remove(localFile);
        // A transport that names no reason: nothing came.
        return fail(getLastError() != DeviceError::kOk ? getLastError() : DeviceError::kTransferFailed);
    }
    if (!loadFetched())
        return fail(DeviceError::kFileReadFailed);
    readPosition = 0;
    recordsTaken = 0;
    return 0;
}

// The fetched file's lines as the text-file roads read them: the CR of a
// CR LF line end is no byte of the line (of its last field); any other CR is
// kept, as the terminal gave it.
bool TerminalDeviceWinCe::nextLine(std::string& line) {
    line.clear();
    RecordLines::Line read{};
    if (!RecordLines::lineAt(fetched, readPosition, 0, read))
        return false;
    line.assign(read.text);
    return true;
}

int TerminalDeviceWinCe::getRecord(int table) {
    // Every read starts with empty fields, also one that fails.
    for (std::string& field : termDev.fields)
        field.clear();
    if (!exchange) {
        if (fetch(table, std::string()) != 0)
            return -1;
        exchange = true;
    }

    std::string line;
    lineRead = nextLine(line);
    if (!line.empty()) {
        // A record of more fields than the eight a row holds would lose the
        // rest: refused, and the download with it (a file takes it whole).
        const char separator = static_cast<char>(form ? termDev.documentSeparator : termDev.databaseSeparator);
        const std::size_t count =
            RecordFraming::lineFieldCount(std::string_view(line.c_str()), std::string_view(&separator, 1));
        if (count > static_cast<std::size_t>(commonTermDev::kFieldCount)) {
            const std::size_t number = recordsTaken + 1;
            exchange = false;
            fetched.clear();
            readPosition = 0;
            return termDev.refuseWideRecord(number, count);
        }
        splitLine(line);
    }
    if (lineRead)
        ++recordsTaken;
    if (readPosition < fetched.size())
        return 1;
    exchange = false;
    fetched.clear();
    readPosition = 0;
    return 0;
}

int TerminalDeviceWinCe::exchangeTable(int number, const char* command) {
    const bool document = std::strcmp(command != nullptr ? command : "", "GDF") == 0;
    if (document ? (number < 0 || number > 9) : (number < 1 || number > 3))
        return fail(document ? DeviceError::kBadDocument : DeviceError::kBadDatabase);
    // A document 0..9 is the exchange file of table 11..20.
    return document ? 11 + number : number;
}

int TerminalDeviceWinCe::getRecord(int number, const char* command) {
    for (std::string& field : termDev.fields)
        field.clear();
    const int table = exchangeTable(number, command);
    if (table < 0)
        return -1;
    if (endPending) {
        endPending = false;
        setError(DeviceError::kOk);
        return 0;
    }
    if (!exchange)
        setDbIndex(table);
    const int r = getRecord(table);
    if (r == 0 && lineRead) {
        // The last line comes as a record of its own; the end follows.
        endPending = true;
        return 1;
    }
    return r;
}

// Fields end at the separator; a closed field loses its trailing blanks. The
// bytes after the last separator stay as they came. Beyond the eighth field
// nothing is kept; every field is kept whole (the fetched file is bounded by
// the transport).
void TerminalDeviceWinCe::splitLine(const std::string& line) {
    const unsigned char separator = form ? termDev.documentSeparator : termDev.databaseSeparator;
    std::size_t length = line.size();
    const std::size_t zero = line.find('\0');
    if (zero != std::string::npos)
        length = zero;
    std::size_t k = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && static_cast<unsigned char>(line[i]) != separator)
            continue;
        termDev.fields[k].assign(line, start, i - start);
        if (i == length)
            return;
        commonTermDev::delspace(termDev.fields[k]);
        if (++k == static_cast<std::size_t>(commonTermDev::kFieldCount))
            return;
        start = i + 1;
    }
}

// The terminal's file is fetched first; its lines (each without the CR of
// its line end) go to a new file beside `path` as they came, which replaces
// the user's file only once everything was fetched and written. Nothing
// fetched (no terminal, no answer, a file that broke off): the user's file
// stays as it was and the call fails with the transport's error.
int TerminalDeviceWinCe::tableToFile(int table, const TerminalPath& path, const char* command) {
    const int number = exchangeTable(table, command);
    if (number < 0)
        return -1;
    ReplacementFile file;
    if (const int err = file.create(utf8Path(path)))
        return fail(tableFileError(err));
    // A download left open by single reads is dropped: the table is fetched anew.
    exchange = false;
    endPending = false;
    fetched.clear();
    readPosition = 0;
    setDbIndex(number);
    if (fetch(number, "Table" + fileName(number)) != 0)
        return -1;
    std::string line;
    bool written = true;
    while (written && nextLine(line)) {
        line += "\r\n";
        written = file.write(line);
    }
    fetched.clear();
    readPosition = 0;
    if (!written)
        return fail(DeviceError::kFileWriteFailed);
    if (const int err = file.commit())
        return fail(err == ENOSPC ? DeviceError::kDiskFull : DeviceError::kFileWriteFailed);
    setError(DeviceError::kOk);
    return 0;
}

int TerminalDeviceWinCe::fileToBase(int table, const TerminalPath& path, bool update) {
    if (table < 1 || table > 3)
        return fail(DeviceError::kBadDatabase);
    setDbIndex(table);
    const int r = readRecordLines(path, std::string::npos, [&](const RecordLines::Line& line) {
        // A line with more fields than a record has would lose the rest; one
        // with a CR that ends no line would split the exchange file's line.
        if (!termDev.lineFits(line))
            return false;
        termDev.reply.assign(line.text);
        termDev.reply += "\r\n";
        return putRecord(table, update, true) == 0;
    });
    if (r != 0) {
        // Nothing of a file that was not read whole, or that holds a line
        // the terminal cannot take whole, goes to the terminal.
        const int code = r == kStopped ? getLastError() : r == kReadFailed ? DeviceError::kFileReadFailed : tableFileError(r);
        exchange = false;
        lostWrite = 0;
        ExchangeFile::remove(localFile);
        return fail(code);
    }
    return finish();
}

int TerminalDeviceWinCe::initComm() {
    if (connected)
        return 0;
    return fail(DeviceError::kCantConnect);
}

int TerminalDeviceWinCe::sendFile(const std::string& localPath, const std::wstring&) {
    if (!connected) {
        fail(DeviceError::kPortNotOpen);
        return 0;
    }
    ExchangeFile file(localPath, ExchangeFile::Mode::Read);
    if (!file.ok()) {
        fail(DeviceError::kExchangeFileMissing);
        return 0;
    }
    std::vector<char> block(kBlockSize);
    while (file.read(block.data(), block.size()) > 0) {
    }
    return 0;
}

int TerminalDeviceWinCe::getFile(const std::wstring&, const std::string& localPath) {
    if (!connected) {
        fail(DeviceError::kPortNotOpen);
        return 0;
    }
    ExchangeFile file(localPath, ExchangeFile::Mode::CreateNew);
    if (!file.ok())
        fail(DeviceError::kBadPath);
    return 0;
}
