// SD-DBF terminal database builder.
//
// Builds one terminal database entirely in memory: a record file image (written
// to the card as DBFnn.DB0) and up to eight key index images (DBFnn.DB1 ..
// DBFnn.DB8). The builder does no file input or output; the owner takes the
// finished images with recordImage() and indexImage().
//
// Record file (little-endian):
//   0    14  "SD-DBF V01.00" and a NUL
//   14    6  zero
//   20  256  base name + ".DB0", NUL padded
//   276   2  record length (u16)
//   278  18  key length of index 0..8 (u16 each, entry 0 unused, 0 = no index)
//   296  18  key position of index 0..8 (u16 each)
//   314 198  zero
//   512 512  second header copy (keeps the state of the start)
//   1024     records, record r at 1024 + r * record length
//
// Index file: 512-byte blocks, block k at 512 * k, numbered by u16.
//   0 parent (0 = root), 2 position in the parent's child table, 4 own number,
//   6 key count, 8 49 record numbers (u32), 204 50 child entries
//   (u16 block, u32 keys in the subtree), 504 reserved.
// Block 0 is a copy of the first root and is never used afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A growable byte image. Growth goes through realloc, so a large image is
// extended in place by the system (no copy, no second buffer) where it can be.
class DBFImage {
public:
    DBFImage() = default;
    DBFImage(DBFImage&&) noexcept = default;
    DBFImage& operator=(DBFImage&&) noexcept = default;
    DBFImage(const DBFImage&) = delete;
    DBFImage& operator=(const DBFImage&) = delete;

    const uint8_t* data() const { return buf_.get(); }
    uint8_t* data() { return buf_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Cuts or lengthens the image; new bytes are zero. Throws std::bad_alloc.
    void resize(size_t n);
    // Empties the image and gives its memory back.
    void clear();
    std::vector<uint8_t> bytes() const;

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeDeleter> buf_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class DBFCreator {
public:
    static constexpr int kMaxIndex = 8;
    static constexpr size_t kBlockSize = 512;
    static constexpr size_t kHeaderSize = 512;
    static constexpr size_t kDataOffset = 1024;
    static constexpr int kMaxKeys = 48;            // keys of a block at rest
    static constexpr int kMinKeys = 24;            // keys of a non-root block
    static constexpr size_t kMaxBlocks = 65536;    // block numbers are u16
    static constexpr unsigned long kMaxRecordLength = 65535;  // stored as u16
    static constexpr char kHeaderText[] = "SD-DBF V01.00";

    enum Error : int {
        kOk = 0,
        kBadBaseName = 1,       // base name shorter than 3 or longer than 250
        kBadOrigin = 9,         // seek origin other than 0, 1, 2
        kBadIndexNumber = 13,   // index number outside 1..8
        kNoIndex = 14,          // index not created
        kBadRank = 15,          // seek target outside the records
        kBadKey = 17,           // key position or length outside the record
        kIndexExists = 19,
        kBadSourceIndex = 20,   // rebuild source outside 1..8 or not created
        kBadRecordLength = 21,  // record length 0 or above 65535, or no database started
        kIndexFull = 22,        // the index would need more blocks than u16 numbers address
        kShortBuffer = 23,      // a caller's buffer is shorter than the record or key
        kNoRecord = 24,         // the cursor names no record (update)
    };

    struct Cursor {
        uint16_t block = 0;
        uint16_t slot = 0;
        uint32_t rank = 0;
        uint32_t record = 0;
    };

    explicit DBFCreator(const char* baseName = nullptr);

    int setBaseName(const char* name);
    // 0 when started; -1 with kBadRecordLength for 0 or a length above 65535.
    int createDBF(unsigned long recordLength);
    int removeDBF();

    int createIndex(int index, int keyPosition, int keyLength);
    int removeIndex(int index);
    int rebuildIndex(int index, int source, int keyPosition, int keyLength);

    // Takes the first record-length bytes of `record` (size must be at least that).
    int addMember(const void* record, size_t size);
    int deleteMember(int index);
    // Copies the cursor's record and a NUL (size must be at least record length + 1).
    int getMember(int index, void* buffer, size_t size);
    int updateMember(int index, const void* record, size_t size);
    int hasMember(int index, const void* key, size_t size);
    void findMem(int index, const void* key, size_t size, int mode);
    long lseekDBF(int index, long offset, int origin);
    long tellDBF(int index);
    long memberInDBF();
    int chkValidIdx(int index);

    // Image operations: image 0 is the record file, 1..8 the index files.
    void writeDB(int image, const void* bytes, unsigned long length);
    void readDB(int image, void* buffer, unsigned long length);
    void seekDB(int image, int offset, int origin);
    unsigned long tellDB(int image);
    void removeDB(unsigned long image);
    void idxTruncate(int index, long size);
    void dbfTruncate(long size);

    int lastError() const { return error_; }
    unsigned recordLength() const { return recordLength_; }
    const DBFImage& recordImage() const { return records_; }
    // Index 1..8; any other number gives an empty image.
    const DBFImage& indexImage(int index) const;
    const Cursor& cursor(int index) const;
    const std::string& baseName() const { return baseName_; }

    // Switches the insertion shortcuts off (on by default). The files come out
    // the same either way; tests compare the two and benchmarks time them.
    void setShortcuts(bool on) { shortcuts_ = on; }

private:
    struct IndexDesc {
        DBFImage image;
        uint64_t pos = 0;
        uint16_t keyPosition = 0;
        uint16_t keyLength = 0;
        Cursor cursor;
        uint16_t root = 0;
        // Beside the image: the first eight key bytes of every slot of every
        // block (big-endian, zero padded), moved with the record numbers, so a
        // search compares inside the block and reads the record file only
        // between keys with equal beginnings. Off after raw image writes.
        DBFImage prefixes;
        bool prefixesOn = false;
        // The keys of the tree are in order (every insertion went through the
        // search). Off after raw image writes, a key changed by updateMember, a
        // rebuild from an index not known to be in order, or an entry a delete
        // could not find. Only then may an insertion skip the search.
        bool ordered = false;
        // The rightmost leaf and the rank just past the tree's last key, as the
        // search in insertion mode would reach them; valid while tailKnown.
        bool tailKnown = false;
        uint16_t tailLeaf = 0;
        uint32_t tailRank = 0;
    };
    struct Entry {
        uint32_t record;
        uint64_t prefix;
    };
    struct Child {
        uint16_t block;
        uint32_t count;
    };
    class Block;

    // Tree steps. split and merge act on the given block; retIdxBlk frees one.
    void split(int index, uint16_t block);
    void merge(int index, uint16_t block);
    void retIdxBlk(int index, int block);

    Block block(int index, uint16_t number);
    size_t blockCount(int index) const;
    uint16_t appendBlock(int index);
    int treeHeight(int index);
    bool canGrow(int index);
    bool validIndex(int index) const;
    DBFImage* image(int number, uint64_t** pos);

    const uint8_t* recordKey(int index, uint32_t record) const;
    uint64_t keyPrefix(int index, const uint8_t* key) const;
    uint64_t recordPrefix(int index, uint32_t record) const;
    void startPrefixes(int index);
    void stopPrefixes(int index);
    int compareKey(int index, uint32_t record, const uint8_t* probe) const;
    void rawWrite(int image, const void* bytes, unsigned long length);
    void forgetPrefixes(int image);
    void find(int index, const uint8_t* probe, bool insertion);
    bool locate(int index, uint32_t rank, Cursor* out);
    long seek(int index, long offset, int origin);
    bool placeCursorByRank(int index);
    bool findTail(int index);
    bool placeAtEnd(int index, const uint8_t* probe);
    void insertEntry(int index, uint32_t record, const uint8_t* probe);
    void removeAtCursor(int index);
    bool findEntry(int index, uint32_t record);
    void writeHeader();
    void readHeader();

    int error_ = 0;
    uint64_t dbPos_ = 0;
    uint16_t recordLength_ = 0;
    int64_t recordCount_ = 0;
    IndexDesc idx_[kMaxIndex + 1];
    std::string baseName_;
    uint8_t header_[kHeaderSize] = {};
    DBFImage records_;
    uint8_t sink_[kBlockSize] = {};  // stands in for a block number outside the image
    bool shortcuts_ = true;
};
