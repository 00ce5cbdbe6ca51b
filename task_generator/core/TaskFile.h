// Task files: a format is an ordered list of blocks; load and save walk it.
// TaskFileVx0 is the current format (extension Q95).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "Task.h"

namespace daskor {

// Statuses of the task-file operations.
enum TaskStatus : std::int32_t {
    kTaskOk = 0,
    kTaskNoStorage = 1,        // a registered block has no storage
    kTaskNoFile = 3,           // no file to detect the format of
    kTaskCannotOpen = 5,       // the file cannot be opened
    kTaskCannotReadId = 6,     // the file cannot be opened to read the version id
    kTaskWriteError = 7,       // a write failed
    kTaskNoPath = 9,           // no path
    kTaskOlderVersion = 10,    // an older file of the current format
    kTaskNewerVersion = 11,    // a newer file of the current format
    kTaskNotCurrentFormat = 12,
    kTaskNoClass = 13,         // no class for the file's format
};

constexpr std::size_t kVersionIdSize = 10;
constexpr std::size_t kBlockNameMax = 255;

// One entry of a block list.
struct BlockDescriptor {
    std::int32_t offset = 0;
    std::int32_t size = 0;
    std::uint8_t* storage = nullptr;  // refers to the task's bytes, never owned
    std::string name;
    std::int32_t bytesRead = 0;       // by the last load
};

class ITaskFile {
public:
    virtual ~ITaskFile() = default;
    virtual std::int32_t load(const std::string& path, bool force) = 0;
    virtual std::int32_t save(const std::string& path) = 0;
    virtual std::int32_t checkHeader(const std::string& path) = 0;
    virtual std::int32_t afterLoad() = 0;
    virtual std::int32_t beforeSave() = 0;
};

class TaskCommonFile : public ITaskFile {
public:
    std::int32_t load(const std::string& path, bool force) override;
    // Puts the blocks' bytes together and writes them into a new file beside
    // `path` (a ReplacementFile), which takes the old one's place only when
    // it was written whole.
    std::int32_t save(const std::string& path) override;

    const std::map<int, BlockDescriptor>& blocks() const { return blocks_; }
    std::int32_t status() const { return status_; }
    const std::string& path() const { return path_; }
    // For each of `count` bytes from `first`: whether the last load read it
    // from the file into a block.
    std::vector<bool> bytesLoaded(const std::uint8_t* first, std::size_t count) const;

protected:
    void addBlock(std::int32_t size, std::uint8_t* storage, const std::string& name);
    // Leaves `bytes` of the file uncovered before the next block.
    void skipBytes(std::int32_t bytes) { offset_ += bytes; }
    std::int32_t readBlock(std::FILE* file, BlockDescriptor& block);
    // Puts the block's bytes at its offset in `image` (the bytes before it
    // that no block covers are zero).
    std::int32_t writeBlock(const BlockDescriptor& block, std::string& image);

    std::map<int, BlockDescriptor> blocks_;
    int counter_ = 0;
    std::int32_t status_ = kTaskOk;
    std::int32_t offset_ = 0;
    std::string path_;

private:
    bool endReached_ = false;
};

class TaskFileVx0 : public TaskCommonFile {
public:
    explicit TaskFileVx0(Task& task);

    std::int32_t checkHeader(const std::string& path) override;
    std::int32_t afterLoad() override;
    std::int32_t beforeSave() override;
};

// Writes the version id "V500R4.005" into a field of `length` bytes.
void makeVersionId(std::uint8_t* field, std::size_t length);
// Status for a version id text: `unchanged` for an empty text or the current
// minor number, else 10, 11 or 12.
std::int32_t checkVersionId(const std::string& text, std::int32_t unchanged = kTaskOk);
// The version id text held by a field (bytes up to the first zero, at most the field).
std::string versionIdText(const std::uint8_t* field, std::size_t length = kVersionIdSize);

// Digest text of every block of the list, in list order.
std::string HashTaskBlocks(const TaskCommonFile& file);
// Digest text of an open file from its position to its end, into `out`
// (41 bytes); nothing without `out`, an empty text when the file cannot be read.
void HashFile(std::FILE* file, char* out);

}  // namespace daskor
