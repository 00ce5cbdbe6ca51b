/*
 * Gets the record length and the record area out of a file or an in-memory image. read and parse
 * both separate the first 512 bytes from everything past offset 1024 and hand the two parts to
 * take, which sets the members that the inline accessors work from.
 */
#include "DbfRecordFile.h"

#include <cstdio>
#include <memory>

#include "FileSystem.h"

namespace Exchange {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::uint16_t> DbfRecordFile::recordLengthOf(const std::uint8_t* header, std::size_t size) {
    if (header == nullptr || size < kHeaderSize) return std::nullopt;
    // Low byte first: 0x2C followed by 0x01 gives 300.
    const auto length = static_cast<std::uint16_t>(header[kRecordLengthOffset] | header[kRecordLengthOffset + 1] << 8);
    if (length == 0) return std::nullopt;
    return length;
}

DbfRecordFile::Status DbfRecordFile::take(const std::string& header, std::string data, std::size_t fileSize) {
    // Cleared before the header is checked, so a bad length leaves recordCount() at 0 while
    // fileSize_ still holds the size.
    data_.clear();
    recordLength_ = 0;
    fileSize_ = fileSize;
    const auto length = recordLengthOf(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
    if (!length) return Status::BadRecordLength;
    recordLength_ = *length;
    data_ = std::move(data);
    return Status::Ok;
}

DbfRecordFile::Status DbfRecordFile::parse(std::string image) {
    const std::size_t size = image.size();
    std::string header = image.substr(0, kHeaderSize);
    // A 700-byte image has a full header but loses all its bytes here, so take can return Ok with
    // no records and cut() true.
    image.erase(0, size < kDataOffset ? size : kDataOffset);
    return take(header, std::move(image), size);
}

DbfRecordFile::Status DbfRecordFile::read(const std::string& path) {
    data_.clear();
    recordLength_ = 0;
    fileSize_ = 0;
    std::unique_ptr<std::FILE, FileCloser> file(OpenFile(path, "rb"));
    if (!file) return Status::CantOpen;
    std::string header(kHeaderSize, '\0');
    // Shrunk to the bytes really read, so that recordLengthOf refuses a file under 512 bytes
    // instead of taking the zero fill as header.
    header.resize(std::fread(header.data(), 1, header.size(), file.get()));
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return Status::CantOpen;
    const long end = std::ftell(file.get());
    if (end < 0) return Status::CantOpen;
    const auto size = static_cast<std::size_t>(end);
    std::string data;
    if (size > kDataOffset) {
        if (std::fseek(file.get(), static_cast<long>(kDataOffset), SEEK_SET) != 0) return Status::CantOpen;
        data.resize(size - kDataOffset);
        if (std::fread(data.data(), 1, data.size(), file.get()) != data.size()) return Status::CantOpen;
    }
    return take(header, std::move(data), size);
}

}  // namespace Exchange
