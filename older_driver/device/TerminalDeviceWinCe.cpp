#include "TerminalDeviceWinCe.h"

#include <cerrno>
#include <fcntl.h>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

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
    const int sent = sendFile(localFile, terminalName);
    ExchangeFile::remove(localFile);
    if (sent == 0)
        return fail(DeviceError::kTransferFailed);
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

int TerminalDeviceWinCe::getRecord(int table) {
    // Every read starts with empty fields, also one that fails.
    for (std::string& field : termDev.fields)
        field.clear();
    if (!exchange) {
        const std::string name = fileName(table);
        localFile = folder.filePath(name);
        if (getFile(exportName(name), localFile) == 0) {
            ExchangeFile::remove(localFile);
            return -1;
        }
        if (!loadFetched())
            return fail(DeviceError::kFileReadFailed);
        readPosition = 0;
        exchange = true;
    }

    std::string line;
    if (readPosition < fetched.size()) {
        const std::size_t end = fetched.find('\n', readPosition);
        const std::size_t stop = end == std::string::npos ? fetched.size() : end;
        line = fetched.substr(readPosition, stop - readPosition);
        readPosition = end == std::string::npos ? fetched.size() : end + 1;
    }
    if (!line.empty())
        splitLine(line);
    if (readPosition < fetched.size())
        return 1;
    exchange = false;
    fetched.clear();
    readPosition = 0;
    return 0;
}

// Fields end at the separator; a closed field loses its trailing blanks. The
// bytes after the last separator stay as they came. Beyond the eighth field
// nothing is kept, nor beyond the 255th byte of a field.
void TerminalDeviceWinCe::splitLine(const std::string& line) {
    const unsigned char separator = form ? termDev.documentSeparator : termDev.databaseSeparator;
    std::size_t length = line.size() < kMaxLine ? line.size() : kMaxLine;
    const std::size_t zero = line.find('\0');
    if (zero != std::string::npos && zero < length)
        length = zero;
    std::size_t k = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = line[i];
        if (static_cast<unsigned char>(c) == separator) {
            commonTermDev::delspace(termDev.fields[k]);
            if (++k == static_cast<std::size_t>(commonTermDev::kFieldCount))
                return;
            continue;
        }
        if (termDev.fields[k].size() < kFieldMax)
            termDev.fields[k].push_back(c);
    }
}

int TerminalDeviceWinCe::tableToFile(int table, const TerminalPath& path, const char* command) {
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return fail(tableFileError(errno));
    // This device gives no record through the record commands.
    while (getRecord(table, command) > 0) {
    }
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
    return 0;
}

int TerminalDeviceWinCe::dataToFields(const std::vector<std::string>& texts) {
    if (texts.size() != static_cast<std::size_t>(commonTermDev::kFieldCount))
        return fail(DeviceError::kBadFieldNumber);
    for (std::size_t i = 0; i < texts.size(); ++i)
        termDev.fields[i] = texts[i];
    return 0;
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
