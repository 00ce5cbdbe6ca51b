#include "TaskFile.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FixedText.h"
#include "Sha1.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace daskor {

namespace {

// The file a save writes first, beside the task file, and puts in its place
// once every byte is written. Its name does not depend on the task file's:
// "~", 16 hexadecimal digits made from the clock, the process and the attempt,
// and ".tmp". Files left by earlier runs that ended in the middle of a save
// therefore never use up the names, and the name is no longer than a file
// name may be wherever the task file's folder is. On Windows the file is named
// by its full path behind "\\?\", which lifts the system's limit on the length
// of a path: a task path that fits that limit still fits with the other name.
// The replaced file keeps its permissions (on Windows: whether it is hidden, a
// system file or left out of the content index).
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() { discard(); }

    // Creates the file beside `target`; null when it cannot be made.
    FilePtr create(const std::string& target);
    // Puts the written and closed file in place of the target.
    bool commit();
    // Removes the file unless it was put in place.
    void discard();

private:
    static constexpr int kAttempts = 16;
    static std::string makeName(int attempt);

#ifdef _WIN32
    std::wstring target_, temporary_;
    DWORD keptAttributes_ = 0;
#else
    std::string target_, temporary_;
    bool keepMode_ = false;
    mode_t mode_ = 0;
#endif
};

std::string ReplacementFile::makeName(int attempt) {
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
#ifdef _WIN32
    x ^= static_cast<std::uint64_t>(GetCurrentProcessId()) << 40;
#else
    x ^= static_cast<std::uint64_t>(::getpid()) << 40;
#endif
    x += static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ull;
    // Mixed, so that close clock readings give unrelated names.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    char name[24];
    std::snprintf(name, sizeof name, "~%016llx.tmp", static_cast<unsigned long long>(x));
    return name;
}

#ifdef _WIN32

// `path` (ANSI code page) as a full path behind "\\?\" ("\\?\UNC\" for a
// network path); empty when it cannot be made.
std::wstring longPathOf(const std::string& path) {
    if (path.empty())
        return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size)
        return {};
    full.resize(written);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

FilePtr ReplacementFile::create(const std::string& target) {
    target_ = longPathOf(target);
    const std::size_t slash = target_.find_last_of(L'\\');
    if (target_.empty() || slash == std::wstring::npos)
        return nullptr;
    const DWORD attributes = GetFileAttributesW(target_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        keptAttributes_ = attributes & kKeptAttributes;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = makeName(attempt);
        std::wstring candidate = target_.substr(0, slash + 1) + std::wstring(name.begin(), name.end());
        HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return nullptr;
        }
        temporary_ = std::move(candidate);
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            discard();
            return nullptr;
        }
        FilePtr file(_fdopen(fd, "wb"));
        if (!file) {
            _close(fd);
            discard();
        }
        return file;
    }
    return nullptr;
}

bool ReplacementFile::commit() {
    if (temporary_.empty())
        return false;
    // A written file carries the archive mark, as every changed file does.
    if (keptAttributes_ != 0 && !SetFileAttributesW(temporary_.c_str(), keptAttributes_ | FILE_ATTRIBUTE_ARCHIVE))
        return false;
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    temporary_.clear();
    return true;
}

void ReplacementFile::discard() {
    if (temporary_.empty())
        return;
    SetFileAttributesW(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

#else

FilePtr ReplacementFile::create(const std::string& target) {
    target_ = target;
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        keepMode_ = true;
        mode_ = info.st_mode & 0777;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string candidate = folder + makeName(attempt);
        const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        temporary_ = std::move(candidate);
        // The mode is set on the open file: the creation mask does not apply to it.
        if (keepMode_ && ::fchmod(fd, mode_) != 0) {
            ::close(fd);
            discard();
            return nullptr;
        }
        FilePtr file(::fdopen(fd, "wb"));
        if (!file) {
            ::close(fd);
            discard();
        }
        return file;
    }
    return nullptr;
}

bool ReplacementFile::commit() {
    if (temporary_.empty() || std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return false;
    temporary_.clear();
    return true;
}

void ReplacementFile::discard() {
    if (temporary_.empty())
        return;
    std::remove(temporary_.c_str());
    temporary_.clear();
}

#endif

constexpr int kVersionNumber = 500;
constexpr const char* kVersionFamily = "R4";
constexpr int kVersionMinor = 5;

// The number after the point: leading blanks skipped, one sign, digits up to
// the first other character; no digits read as 0.
long readMinor(const std::string& text, std::size_t pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    long value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos)
        if (value < 1000000000L)
            value = value * 10 + (text[pos] - '0');
    return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------- block list

void TaskCommonFile::addBlock(std::int32_t size, std::uint8_t* storage, const std::string& name) {
    BlockDescriptor block;
    block.offset = offset_;
    block.size = size;
    block.storage = storage;
    block.name = name.size() > kBlockNameMax ? name.substr(0, kBlockNameMax - 1) : name;
    blocks_[counter_] = std::move(block);
    ++counter_;
    offset_ += size;
}

std::int32_t TaskCommonFile::readBlock(BlockDescriptor& block) {
    if (!block.storage) {
        status_ = kTaskNoStorage;
        return status_;
    }
    if (endReached_)
        return status_;
    if (std::fseek(file_.get(), block.offset, SEEK_SET) != 0) {
        endReached_ = true;
        return status_;
    }
    // A short read keeps the previous bytes of what was not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block.size));
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file_.get());
    std::memcpy(block.storage, bytes.data(), n);
    block.bytesRead = static_cast<std::int32_t>(n);
    if (n < bytes.size())
        endReached_ = true;
    return status_;
}

std::int32_t TaskCommonFile::writeBlock(const BlockDescriptor& block) {
    if (block.offset > 0 && std::fseek(file_.get(), block.offset, SEEK_SET) != 0) {
        status_ = kTaskWriteError;
        return status_;
    }
    if (!block.storage) {
        status_ = kTaskNoStorage;
        return status_;
    }
    const auto size = static_cast<std::size_t>(block.size);
    if (std::fwrite(block.storage, 1, size, file_.get()) != size || std::ferror(file_.get())) {
        status_ = kTaskWriteError;
        return status_;
    }
    return status_;
}

std::vector<bool> TaskCommonFile::bytesLoaded(const std::uint8_t* first, std::size_t count) const {
    std::vector<bool> loaded(count, false);
    for (const auto& entry : blocks_) {
        const BlockDescriptor& block = entry.second;
        if (!block.storage)
            continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(first);
        const auto at = reinterpret_cast<std::uintptr_t>(block.storage);
        for (std::int32_t i = 0; i < block.bytesRead; ++i) {
            const std::uintptr_t byte = at + static_cast<std::uintptr_t>(i);
            if (byte >= begin && byte - begin < count)
                loaded[byte - begin] = true;
        }
    }
    return loaded;
}

// ---------------------------------------------------------------- load and save

std::int32_t TaskCommonFile::load(const std::string& path, bool force) {
    path_ = path;
    status_ = checkHeader(path);
    if (status_ != kTaskOk && !force)
        return status_;
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) {
        // A file that cannot be opened stays a failure.
        status_ = kTaskCannotOpen;
        return status_;
    }
    endReached_ = false;
    bool missingStorage = false;
    for (auto& entry : blocks_)
        entry.second.bytesRead = 0;
    for (auto& entry : blocks_) {
        status_ = readBlock(entry.second);
        missingStorage = missingStorage || !entry.second.storage;
    }
    file_.reset();
    if (missingStorage) {
        // So does a block that could not be read for want of storage.
        status_ = kTaskNoStorage;
        return status_;
    }
    status_ = afterLoad();
    return status_;
}

std::int32_t TaskCommonFile::save(const std::string& path) {
    path_ = path;
    status_ = beforeSave();
    if (status_ != kTaskOk)
        return status_;
    ReplacementFile replacement;
    file_ = replacement.create(path);
    if (!file_) {
        status_ = kTaskCannotOpen;
        return status_;
    }
    for (const auto& entry : blocks_) {
        status_ = writeBlock(entry.second);
        if (status_ != kTaskOk)
            break;
    }
    if (status_ == kTaskOk && (std::fflush(file_.get()) != 0 || std::ferror(file_.get())))
        status_ = kTaskWriteError;
    const int closed = std::fclose(file_.release());
    if (status_ == kTaskOk && closed != 0)
        status_ = kTaskWriteError;
    if (status_ == kTaskOk && !replacement.commit())
        status_ = kTaskWriteError;
    return status_;
}

// ---------------------------------------------------------------- current format

TaskFileVx0::TaskFileVx0(Task& task) {
    for (std::size_t i = 0; i < kTaskBlockCount; ++i) {
        const TaskBlockInfo& info = kTaskBlockLayout[i];
        addBlock(static_cast<std::int32_t>(info.size), task.block(i), std::string(info.name));
    }
}

std::int32_t TaskFileVx0::checkHeader(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        status_ = kTaskCannotReadId;
        return status_;
    }
    std::uint8_t id[kVersionIdSize] = {};
    const std::size_t n = std::fread(id, 1, sizeof id, file.get());
    (void)n;  // a short file leaves zero bytes
    if (std::uint8_t* storage = blocks_.at(0).storage)
        std::memcpy(storage, id, sizeof id);
    status_ = checkVersionId(versionIdText(id), status_);
    return status_;
}

std::int32_t TaskFileVx0::afterLoad() {
    status_ = kTaskOk;
    const BlockDescriptor& first = blocks_.at(0);
    if (!first.storage)
        status_ = kTaskNoStorage;
    else
        status_ = checkVersionId(versionIdText(first.storage), status_);
    return status_;
}

std::int32_t TaskFileVx0::beforeSave() {
    status_ = kTaskOk;
    const BlockDescriptor& first = blocks_.at(0);
    if (!first.storage)
        status_ = kTaskNoStorage;
    else
        makeVersionId(first.storage, kVersionIdSize);
    return status_;
}

// ---------------------------------------------------------------- version id

void makeVersionId(std::uint8_t* field, std::size_t length) {
    std::memset(field, 0, length);
    std::string text = "V" + std::to_string(kVersionNumber) + kVersionFamily + ".";
    const std::string minor = std::to_string(kVersionMinor);
    while (length > minor.size() && text.size() < length - minor.size())
        text += '0';
    text += minor;
    if (text.size() > length)
        text.resize(length);
    std::memcpy(field, text.data(), text.size());
}

std::int32_t checkVersionId(const std::string& text, std::int32_t unchanged) {
    if (text.empty())
        return unchanged;
    const std::size_t point = text.find('.');
    if (point == std::string::npos || point == 0)
        return kTaskNotCurrentFormat;
    const std::string family = std::to_string(kVersionNumber) + kVersionFamily;
    if (text.compare(1, point - 1, family) != 0)
        return kTaskNotCurrentFormat;
    const long minor = readMinor(text, point + 1);
    if (minor < kVersionMinor)
        return kTaskOlderVersion;
    if (minor > kVersionMinor)
        return kTaskNewerVersion;
    return unchanged;
}

std::string versionIdText(const std::uint8_t* field, std::size_t length) {
    return std::string(fixedText(field, length));
}

// ---------------------------------------------------------------- digests

std::string HashTaskBlocks(const TaskCommonFile& file) {
    Sha1 sha;
    for (const auto& entry : file.blocks()) {
        if (!entry.second.storage)
            return {};
        sha.update(entry.second.storage, static_cast<std::size_t>(entry.second.size));
    }
    return digestText(sha.finish());
}

void HashFile(std::FILE* file, char* out) {
    if (!out)
        return;
    out[0] = '\0';
    if (!file)
        return;
    Sha1 sha;
    std::vector<std::uint8_t> piece(8192);
    std::size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), file)) > 0)
        sha.update(piece.data(), n);
    if (std::ferror(file))
        return;
    const std::string text = digestText(sha.finish());
    std::snprintf(out, 41, "%s", text.c_str());
}

}  // namespace daskor
