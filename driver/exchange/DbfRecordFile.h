// Reading an SD-DBF record file back (DBFnn.DB0 on the terminal's SD card):
// the counterpart of DBFCreator for the downloads. Only the record length
// (u16, little-endian, at offset 276 of the 512-byte header) and the records
// (from offset 1024, record-length bytes each) are used; a file that ends
// within a record, or within its header, is cut (cut()). The index files are
// not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Exchange {

class DbfRecordFile {
public:
    static constexpr std::size_t kHeaderSize = 512;
    static constexpr std::size_t kRecordLengthOffset = 276;
    static constexpr std::size_t kDataOffset = 1024;

    enum class Status {
        Ok,
        CantOpen,         // no such file, or it cannot be read
        BadRecordLength,  // shorter than its header, or a record length of 0
    };

    // The record length of a header; nullopt for fewer than 512 bytes or a
    // length of 0 (such a file has no record count).
    static std::optional<std::uint16_t> recordLengthOf(const std::uint8_t* header, std::size_t size);

    // Reads the file at `path` in binary. On success the records are held in
    // memory (one read of the whole record area).
    Status read(const std::string& path);
    // The same from a file image in memory.
    Status parse(std::string image);

    std::size_t fileSize() const { return fileSize_; }
    std::uint16_t recordLength() const { return recordLength_; }
    std::size_t recordCount() const { return recordLength_ == 0 ? 0 : data_.size() / recordLength_; }
    // The file ends within its header (shorter than the 1024 bytes before
    // the records) or within a record: recordCount() leaves that record out.
    bool cut() const { return fileSize_ < kDataOffset || (recordLength_ != 0 && data_.size() % recordLength_ != 0); }
    std::string_view record(std::size_t i) const {
        return std::string_view(data_).substr(i * recordLength_, recordLength_);
    }

private:
    Status take(const std::string& header, std::string data, std::size_t fileSize);

    std::string data_;  // the record area (from offset 1024)
    std::size_t fileSize_ = 0;
    std::uint16_t recordLength_ = 0;
};

}  // namespace Exchange
