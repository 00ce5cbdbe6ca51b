// Independent reader of SD-DBF files for the tests: it knows only the file
// format (record file header, records, 512-byte index blocks) and checks every
// invariant a sound database keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbfcheck {

struct Header {
    uint16_t recordLength = 0;
    uint16_t keyLength[9] = {};
    uint16_t keyPosition[9] = {};
    std::string name;
};

// Checks the record file: header text, name, zero fields, the second header
// copy (as at the start: no key lengths), whole records. "" when sound.
std::string checkRecordFile(const std::vector<uint8_t>& recordFile, Header* header, uint64_t* recordCount);

struct IndexCheckOptions {
    // Equal keys must appear in ascending record number (true for a database
    // that was only ever added to).
    bool equalKeysInRecordOrder = false;
};

// Checks one index file against the record file: block 0, own numbers, parent
// and position links, key counts (at most 48, at least 24 outside the root),
// leaf depth, subtree counts, key order, no holes, one entry per record.
// Fills `order` with the record numbers in key order. "" when sound.
std::string checkIndexFile(const std::vector<uint8_t>& recordFile, int index, const std::vector<uint8_t>& indexFile,
                           const IndexCheckOptions& options, std::vector<uint32_t>* order);

// Block fields, for tests that look at single blocks.
struct BlockView {
    uint16_t parent, position, own, count;
    uint32_t record(int i) const;
    uint16_t childBlock(int j) const;
    uint32_t childCount(int j) const;
    const uint8_t* raw;
};
BlockView blockAt(const std::vector<uint8_t>& indexFile, size_t number);

uint16_t le16(const uint8_t* p);
uint32_t le32(const uint8_t* p);

}  // namespace dbfcheck
