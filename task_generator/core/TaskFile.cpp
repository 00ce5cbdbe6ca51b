/*
 * Loads and saves a task as an ordered list of blocks, each tying a file offset to bytes that the
 * Task owns. A load checks the version id, reads the blocks in order and then judges the id again;
 * a save first stamps the id, gathers the blocks into one image and puts it in place through a
 * replacement file. The format's constructor must register the blocks before either runs, and
 * `status_` carries the outcome from step to step. The digest functions hash either the blocks in
 * memory or an open file.
 */
#include "TaskFile.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FixedText.h"
#include "ReplacementFile.h"
#include "Sha1.h"

namespace daskor {

namespace {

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
    // Blocks lie back to back: after sizes 10 and 4 the third starts at offset 14, plus whatever
    // skipBytes added in between.
    block.offset = offset_;
    block.size = size;
    block.storage = storage;
    block.name = name.size() > kBlockNameMax ? name.substr(0, kBlockNameMax - 1) : name;
    // Keys count up from 0, so walking the map gives the order of registration, and at(0) is the
    // first block registered.
    blocks_[counter_] = std::move(block);
    ++counter_;
    offset_ += size;
}

std::int32_t TaskCommonFile::readBlock(std::FILE* file, BlockDescriptor& block) {
    if (!block.storage) {
        status_ = kTaskNoStorage;
        return status_;
    }
    // Once the file has ended, later blocks keep their bytes. The status does not change: a caller
    // learns of a short file by comparing bytesRead with size.
    if (endReached_)
        return status_;
    if (std::fseek(file, block.offset, SEEK_SET) != 0) {
        endReached_ = true;
        return status_;
    }
    // A short read keeps the previous bytes of what was not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block.size));
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
    std::memcpy(block.storage, bytes.data(), n);
    block.bytesRead = static_cast<std::int32_t>(n);
    if (n < bytes.size())
        endReached_ = true;
    return status_;
}

std::int32_t TaskCommonFile::writeBlock(const BlockDescriptor& block, std::string& image) {
    if (!block.storage) {
        status_ = kTaskNoStorage;
        return status_;
    }
    const auto at = static_cast<std::size_t>(block.offset);
    const auto size = static_cast<std::size_t>(block.size);
    if (image.size() < at + size)
        image.resize(at + size, '\0');
    std::memcpy(&image[at], block.storage, size);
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
            // Addresses are compared as integers because a block may lie outside the asked range.
            // With `first` at 1000, a count of 4 and a block at 1002 that read 3 bytes, indexes 2
            // and 3 are set and address 1004 is passed over.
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
    // With `force` a bad id does not stop the load, and later steps replace its status: a file
    // that cannot be opened then ends as 5, not 6.
    if (status_ != kTaskOk && !force)
        return status_;
    const FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // A file that cannot be opened stays a failure.
        status_ = kTaskCannotOpen;
        return status_;
    }
    endReached_ = false;
    bool missingStorage = false;
    // Cleared for all blocks first, because readBlock skips the rest once the file has ended and
    // counts of an earlier load would remain.
    for (auto& entry : blocks_)
        entry.second.bytesRead = 0;
    for (auto& entry : blocks_) {
        status_ = readBlock(file.get(), entry.second);
        missingStorage = missingStorage || !entry.second.storage;
    }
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
    // Must precede the gathering of the blocks: TaskFileVx0 writes the current version id into the
    // first block here, whatever id was loaded.
    status_ = beforeSave();
    if (status_ != kTaskOk)
        return status_;
    ReplacementFile replacement;
    if (replacement.create(Utf8Path(path)) != 0) {
        status_ = kTaskCannotOpen;
        return status_;
    }
    // The file's bytes are put together, then written beside the old file
    // and put in its place; a save that fails leaves nothing beside it (the
    // replacement's destructor removes what it wrote).
    std::string image;
    for (const auto& entry : blocks_) {
        status_ = writeBlock(entry.second, image);
        if (status_ != kTaskOk)
            return status_;
    }
    // A failed write never reaches commit, so the old file is not replaced by a partial one.
    if (!replacement.write(image) || replacement.commit() != 0)
        status_ = kTaskWriteError;
    return status_;
}

// ---------------------------------------------------------------- current format

TaskFileVx0::TaskFileVx0(Task& task) {
    // The descriptors point into `task`, which must therefore outlive this object.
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
    // Even a bare header check changes the task: the id goes into its first block.
    if (std::uint8_t* storage = blocks_.at(0).storage)
        std::memcpy(storage, id, sizeof id);
    status_ = checkVersionId(versionIdText(id), status_);
    return status_;
}

std::int32_t TaskFileVx0::afterLoad() {
    // Starts afresh, so the verdict of the header check does not carry over; the id judged now is
    // the one in the task.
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
    // For a field of 10, "V500R4." is padded to 9 characters as "V500R4.00" and the minor number
    // makes it "V500R4.005". That fills the field without a closing zero, so readers must stop at
    // the field's length. The first test keeps the subtraction from wrapping in a tiny field.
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
    // The first character is not compared: in "V500R4.005" the point is at 6, so the five
    // characters "500R4" are. A minor text of "004" then reads as older and "012" as newer.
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
        // One block without storage empties the whole digest rather than giving one of part of the
        // task.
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
    // After a read error `out` stays empty instead of holding the digest of a partial read.
    if (std::ferror(file))
        return;
    const std::string text = digestText(sha.finish());
    std::snprintf(out, 41, "%s", text.c_str());
}

}  // namespace daskor
