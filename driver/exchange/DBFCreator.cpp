// SD-DBF terminal database builder (see DBFCreator.h for the file layouts).
//
// The tree is worked on in place in the index images. Every access to a block
// goes through DBFCreator::Block, which keeps slot numbers inside the block and
// maps a block number outside the image to a scratch block, so a damaged index
// image (the image operations accept any bytes) can give wrong answers but never
// an access outside the images.
#include "DBFCreator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Bytes 0..7 hold four u16 numbers: the parent block, the position in the parent, the block's own
// number and the key count.
constexpr size_t kRecsOffset = 8;
// Follows the record numbers: 8 + 49 * 4 = 204. A child entry takes 6 bytes, a u16 block number
// and a u32 key count, so the 50 entries end at byte 504.
constexpr size_t kChildOffset = 204;
constexpr int kSlots = 49;       // record numbers in a block
constexpr int kChildren = 50;    // child entries in a block
constexpr int kMaxDepth = 32;    // far above any tree of 65536 blocks
constexpr size_t kNameOffset = 20;
constexpr size_t kNameSize = 256;
constexpr size_t kRecordLengthOffset = 276;
// Two bytes per index, reached by adding twice the index number. Numbers start at 1, so index 1
// has its key length at 280 and its key position at 298.
constexpr size_t kKeyLengthOffset = 278;
constexpr size_t kKeyPositionOffset = 296;
constexpr size_t kPrefixBlock = kSlots * sizeof(uint64_t);  // prefix bytes per block

// Numbers in the images are put together byte by byte, low byte first, so the result depends
// neither on the host's byte order nor on alignment. Child counts need this: the first one starts
// at byte 206, which is no multiple of 4.
inline uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ld32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void st16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void st32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// ---------------------------------------------------------------- DBFImage

void DBFImage::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

// Growing can move the buffer, so pointers into the image, Block views among them, must be taken
// again afterwards. Shrinking keeps the buffer and its capacity.
void DBFImage::resize(size_t n) {
    if (n > capacity_) {
        // Growing by at least half keeps a long run of appended records from copying the image
        // each time: from 4096 bytes, a request for 4097 gives 6144.
        size_t cap = std::max<size_t>({n, capacity_ + capacity_ / 2, 4096});
        void* grown = std::realloc(buf_.get(), cap);
        // A failed realloc leaves the old buffer valid and still owned by buf_, so the image is
        // unchanged when the exception leaves.
        if (!grown)
            throw std::bad_alloc();
        (void)buf_.release();
        // realloc has already dealt with the old buffer, so buf_ had to give it up without freeing
        // it before taking the new one.
        buf_.reset(static_cast<uint8_t*>(grown));
        capacity_ = cap;
    }
    // Also needed when the buffer is large enough: after a shrink it still holds old bytes beyond
    // size_, and growing again must show zeros there.
    if (n > size_)
        std::memset(buf_.get() + size_, 0, n - size_);
    size_ = n;
}

// Gives the memory back, unlike resize(0), which keeps the buffer for reuse.
void DBFImage::clear() {
    buf_.reset();
    size_ = 0;
    capacity_ = 0;
}

std::vector<uint8_t> DBFImage::bytes() const {
    return size_ ? std::vector<uint8_t>(buf_.get(), buf_.get() + size_) : std::vector<uint8_t>();
}

// ---------------------------------------------------------------- Block

class DBFCreator::Block {
public:
    // `prefixes`: the block's 49 key prefixes, or null when they are not kept.
    Block(uint8_t* p, uint8_t* prefixes) : p_(p), pre_(prefixes) {}

    // 0 means "no parent" and marks the root. That works because block 0 is set aside by
    // createIndex and is not a node of the tree; childBlock uses 0 in the same way for "no child".
    uint16_t parent() const { return ld16(p_); }
    void setParent(uint16_t v) { st16(p_, v); }
    // The number of the child entry in the parent that points back to this block. Each step that
    // shifts child entries must renew it in the blocks they point to, or the counts on the way up
    // go to the wrong entry.
    uint16_t position() const { return ld16(p_ + 2); }
    void setPosition(int v) { st16(p_ + 2, static_cast<uint16_t>(v)); }
    void setOwn(uint16_t v) { st16(p_ + 4, v); }
    // Key count, never more than the 49 slots a block has.
    int count() const { return std::min<int>(ld16(p_ + 6), kSlots); }
    void setCount(int v) { st16(p_ + 6, static_cast<uint16_t>(v)); }

    uint32_t rec(int i) const { return i >= 0 && i < kSlots ? ld32(p_ + kRecsOffset + 4 * i) : 0; }
    void setRec(int i, uint32_t v) {
        if (i >= 0 && i < kSlots)
            st32(p_ + kRecsOffset + 4 * i, v);
    }
    uint16_t childBlock(int j) const { return j >= 0 && j < kChildren ? ld16(p_ + kChildOffset + 6 * j) : 0; }
    // The number of keys in the whole subtree under child j, not just in its top block. find and
    // locate turn these counts into ranks.
    uint32_t childCount(int j) const { return j >= 0 && j < kChildren ? ld32(p_ + kChildOffset + 6 * j + 2) : 0; }
    Child child(int j) const { return Child{childBlock(j), childCount(j)}; }
    void setChild(int j, Child c) {
        if (j >= 0 && j < kChildren) {
            st16(p_ + kChildOffset + 6 * j, c.block);
            st32(p_ + kChildOffset + 6 * j + 2, c.count);
        }
    }
    void setChildBlock(int j, uint16_t b) {
        if (j >= 0 && j < kChildren)
            st16(p_ + kChildOffset + 6 * j, b);
    }
    void setChildCount(int j, uint32_t c) {
        if (j >= 0 && j < kChildren)
            st32(p_ + kChildOffset + 6 * j + 2, c);
    }
    // Child entries fill from 0 on, so an inner block has at least child 0.
    bool leaf() const { return childBlock(0) == 0; }
    uint8_t* raw() const { return p_; }

    bool hasPrefixes() const { return pre_ != nullptr; }
    // Prefixes live in memory only and are kept in the host's own byte order, so they are copied
    // as they are, without ld32's byte work.
    uint64_t prefix(int i) const {
        uint64_t v = 0;
        if (pre_ && i >= 0 && i < kSlots)
            std::memcpy(&v, pre_ + 8 * i, 8);
        return v;
    }
    void setPrefix(int i, uint64_t v) {
        if (pre_ && i >= 0 && i < kSlots)
            std::memcpy(pre_ + 8 * i, &v, 8);
    }
    // The record number and its prefix move as a pair, so shifting slots can't leave a prefix
    // beside the wrong record.
    Entry entry(int i) const { return Entry{rec(i), prefix(i)}; }
    void setEntry(int i, Entry e) {
        setRec(i, e.record);
        setPrefix(i, e.prefix);
    }
    uint8_t* rawPrefixes() const { return pre_; }

private:
    uint8_t* p_;
    uint8_t* pre_;
};

// ---------------------------------------------------------------- basics

DBFCreator::DBFCreator(const char* baseName) {
    if (baseName)
        setBaseName(baseName);
}

int DBFCreator::setBaseName(const char* name) {
    // A null name is refused without setting error_; the other refusals set it. In both cases the
    // old name stays.
    if (!name)
        return -1;
    size_t len = std::strlen(name);
    // The upper limit leaves room in the 256-byte name field of the header: 250 characters and
    // ".DB0" make 254.
    if (len < 3 || len > 250) {
        error_ = kBadBaseName;
        return -1;
    }
    baseName_.assign(name, len);
    // The first character is replaced whatever it was: "goods" is kept as "Aoods".
    baseName_[0] = 'A';
    error_ = kOk;
    return 0;
}

const DBFImage& DBFCreator::indexImage(int index) const {
    // A bad number gets a reference to a lasting empty image, so the caller can read the result
    // without a check.
    static const DBFImage kEmpty;
    return index >= 1 && index <= kMaxIndex ? idx_[index].image : kEmpty;
}

const DBFCreator::Cursor& DBFCreator::cursor(int index) const {
    static const Cursor kNone;
    return index >= 1 && index <= kMaxIndex ? idx_[index].cursor : kNone;
}

bool DBFCreator::validIndex(int index) const {
    // An index exists exactly while its image holds bytes; there is no separate flag.
    return index >= 1 && index <= kMaxIndex && !idx_[index].image.empty();
}

// The same test as validIndex, but it records the reason for a refusal. On success error_ stays as
// it was, so callers set it themselves.
int DBFCreator::chkValidIdx(int index) {
    if (index < 1 || index > kMaxIndex) {
        error_ = kBadIndexNumber;
        return 0;
    }
    if (idx_[index].image.empty()) {
        error_ = kNoIndex;
        return 0;
    }
    return 1;
}

long DBFCreator::memberInDBF() {
    error_ = kOk;
    return static_cast<long>(recordCount_);
}

// ---------------------------------------------------------------- images

DBFImage* DBFCreator::image(int number, uint64_t** pos) {
    // Number 0 is the record file and 1..kMaxIndex are the indexes. For any other number the
    // result is null and *pos is not set.
    if (number == 0) {
        *pos = &dbPos_;
        return &records_;
    }
    if (number >= 1 && number <= kMaxIndex) {
        *pos = &idx_[number].pos;
        return &idx_[number].image;
    }
    return nullptr;
}

// Bytes written, cut or lengthened from outside leave the kept key prefixes of
// the affected indexes (all of them for the record file) unknown.
void DBFCreator::forgetPrefixes(int number) {
    if (number == 0) {
        for (int n = 1; n <= kMaxIndex; ++n)
            stopPrefixes(n);
    } else if (number >= 1 && number <= kMaxIndex) {
        stopPrefixes(number);
    }
}

void DBFCreator::writeDB(int number, const void* bytes, unsigned long length) {
    forgetPrefixes(number);
    rawWrite(number, bytes, length);
}

// Writes at the image's position without dropping the kept prefixes, so a caller inside the class
// must see to them itself. Outside callers come through writeDB, which drops them first.
void DBFCreator::rawWrite(int number, const void* bytes, unsigned long length) {
    uint64_t* pos = nullptr;
    DBFImage* im = image(number, &pos);
    if (!im || length == 0 || !bytes)
        return;
    uint64_t end = *pos + length;
    // A position beyond the end, possible after a truncation, is fine here: the gap reads as
    // zeros.
    if (end > im->size())
        im->resize(end);
    std::memcpy(im->data() + *pos, bytes, length);
    *pos = end;
}

void DBFCreator::readDB(int number, void* buffer, unsigned long length) {
    uint64_t* pos = nullptr;
    DBFImage* im = image(number, &pos);
    if (!im || !buffer || length == 0)
        return;
    // A read past the end fills the rest of the buffer with zeros, but the position moves only by
    // the bytes really read. With 10 bytes left and a length of 16, 10 are copied, 6 are zeroed
    // and the position moves by 10.
    uint64_t avail = *pos < im->size() ? im->size() - *pos : 0;
    uint64_t n = std::min<uint64_t>(length, avail);
    if (n)
        std::memcpy(buffer, im->data() + *pos, n);
    if (n < length)
        std::memset(static_cast<uint8_t*>(buffer) + n, 0, length - n);
    *pos += n;
}

void DBFCreator::seekDB(int number, int offset, int origin) {
    // A seek counts as outside work on the image since origins 1 and 2 can lengthen it.
    forgetPrefixes(number);
    uint64_t* pos = nullptr;
    DBFImage* im = image(number, &pos);
    if (!im)
        return;
    const int64_t size = static_cast<int64_t>(im->size());
    switch (origin) {
    case 0:  // a set never lengthens the image; before the start means the start
        *pos = offset < 0 ? 0 : std::min<int64_t>(offset, size);
        break;
    case 1: {
        int64_t target = static_cast<int64_t>(*pos) + offset;
        if (target < 0)
            target = 0;
        // A relative move past the end lengthens the image with zeros: size 100, position 90 and
        // offset 20 give size 110.
        if (target > size)
            im->resize(static_cast<size_t>(target));
        *pos = static_cast<uint64_t>(target);
        break;
    }
    case 2:
        if (offset > 0) {
            im->resize(static_cast<size_t>(size + offset));
            *pos = im->size();
        } else {
            *pos = static_cast<uint64_t>(std::max<int64_t>(0, size + offset));
        }
        break;
    default:
        break;
    }
}

unsigned long DBFCreator::tellDB(int number) {
    uint64_t* pos = nullptr;
    return image(number, &pos) ? static_cast<unsigned long>(*pos) : 0;
}

// Clears the image and its position only: recordCount_, the header fields and the index
// descriptions keep their values. removeDBF and removeIndex are the calls that work on the whole
// database or index.
void DBFCreator::removeDB(unsigned long number) {
    if (number > static_cast<unsigned long>(kMaxIndex))
        return;
    uint64_t* pos = nullptr;
    forgetPrefixes(static_cast<int>(number));
    DBFImage* im = image(static_cast<int>(number), &pos);
    im->clear();
    *pos = 0;
}

void DBFCreator::idxTruncate(int index, long size) {
    if (index < 1 || index > kMaxIndex)
        return;
    forgetPrefixes(index);
    // The size may also be larger than before, which adds zeros. Block numbers past a shortened
    // image lead to the scratch block from then on.
    idx_[index].image.resize(size < 0 ? 0 : static_cast<size_t>(size));
}

void DBFCreator::dbfTruncate(long size) {
    forgetPrefixes(0);
    records_.resize(size < 0 ? 0 : static_cast<size_t>(size));
}

// ---------------------------------------------------------------- header

void DBFCreator::readHeader() {
    // Zeros first, so an image shorter than a header leaves the missing fields at 0.
    std::memset(header_, 0, sizeof header_);
    // A removed record image has no buffer at all.
    if (!records_.empty())
        std::memcpy(header_, records_.data(), std::min(records_.size(), sizeof header_));
}

void DBFCreator::writeHeader() {
    // The name field always carries the current base name.
    std::string name = baseName_ + ".DB0";
    // The whole field is cleared before the name goes in, or the tail of a longer old name would
    // stay behind a shorter new one.
    std::memset(header_ + kNameOffset, 0, kNameSize);
    std::memcpy(header_ + kNameOffset, name.data(), std::min(name.size(), kNameSize));
    if (records_.size() < kHeaderSize)
        records_.resize(kHeaderSize);
    // Only the header at the start is renewed; the second copy that createDBF writes behind it
    // stays as it was.
    std::memcpy(records_.data(), header_, kHeaderSize);
    dbPos_ = kHeaderSize;
}

int DBFCreator::createDBF(unsigned long recordLength) {
    // Checked before the length is narrowed to 16 bits. Here 0 means success and -1 failure, while
    // removeDBF and the index calls give 1 for success.
    if (recordLength == 0 || recordLength > kMaxRecordLength) {
        error_ = kBadRecordLength;
        return -1;
    }
    // Must run before header_ is cleared below: removeDBF reads the key lengths there to learn
    // which indexes to drop.
    removeDBF();
    recordCount_ = 0;
    recordLength_ = static_cast<uint16_t>(recordLength);

    std::memset(header_, 0, sizeof header_);
    std::memcpy(header_, kHeaderText, sizeof kHeaderText);  // text and its NUL: 14 bytes
    std::string name = baseName_ + ".DB0";
    std::memcpy(header_ + kNameOffset, name.data(), std::min(name.size(), kNameSize));
    st16(header_ + kRecordLengthOffset, recordLength_);

    // removeDBF has already emptied the image; from position 0 the two writes put two equal
    // headers one behind the other.
    records_.resize(0);
    dbPos_ = 0;
    rawWrite(0, header_, kHeaderSize);
    rawWrite(0, header_, kHeaderSize);
    error_ = kOk;
    return 0;
}

int DBFCreator::removeDBF() {
    for (int n = 1; n <= kMaxIndex; ++n) {
        // Only an index with a key length in header_ is dropped. An image filled through writeDB
        // without such an entry keeps its bytes.
        if (ld16(header_ + kKeyLengthOffset + 2 * n) != 0) {
            idx_[n].image.clear();
            idx_[n].pos = 0;
        }
    }
    records_.clear();
    dbPos_ = 0;
    forgetPrefixes(0);
    error_ = kOk;
    return 1;
}

// ---------------------------------------------------------------- indexes

int DBFCreator::createIndex(int index, int keyPosition, int keyLength) {
    if (index < 1 || index > kMaxIndex) {
        error_ = kBadIndexNumber;
        return 0;
    }
    if (!idx_[index].image.empty()) {
        error_ = kIndexExists;
        return 0;
    }
    // The key must lie inside the record: with a record length of 100, position 90 takes length 10
    // but not 11. The sum is made in 64 bits so that large arguments can't wrap. Before any
    // createDBF the record length is 0 and every key is refused.
    if (keyPosition < 0 || keyPosition >= recordLength_ || keyLength <= 0 ||
        static_cast<int64_t>(keyPosition) + keyLength > recordLength_) {
        error_ = kBadKey;
        return 0;
    }
    if (records_.size() < kDataOffset) {  // removeDBF was called: no database to index
        error_ = kBadRecordLength;
        return 0;
    }
    // The header is read back from the image, since writeDB may have changed it there, then two
    // fields are set and it is written again.
    readHeader();

    IndexDesc& d = idx_[index];
    // The tree starts with two blocks: block 0, which stays out of it, and block 1, an empty leaf
    // and the first root. Records already in the file are not entered; rebuildIndex does that from
    // another index.
    d.image.resize(2 * kBlockSize);
    std::memset(d.image.data(), 0, 2 * kBlockSize);
    for (int b = 0; b < 2; ++b)
        Block(d.image.data() + b * kBlockSize, nullptr).setOwn(1);
    d.pos = 2 * kBlockSize;

    st16(header_ + kKeyLengthOffset + 2 * index, static_cast<uint16_t>(keyLength));
    st16(header_ + kKeyPositionOffset + 2 * index, static_cast<uint16_t>(keyPosition));
    writeHeader();

    d.keyPosition = static_cast<uint16_t>(keyPosition);
    d.keyLength = static_cast<uint16_t>(keyLength);
    d.cursor = Cursor{1, 0, 0, 0};
    d.root = 1;
    // After the image has its blocks, as the prefix store is sized by their count. It also drops
    // nothing of value, the tree being empty.
    startPrefixes(index);
    d.ordered = true;
    d.tailKnown = false;
    error_ = kOk;
    return 1;
}

int DBFCreator::removeIndex(int index) {
    if (index < 1 || index > kMaxIndex) {
        error_ = kBadIndexNumber;
        return 0;
    }
    if (idx_[index].image.empty()) {
        // A missing index counts as success with error_ set to kNoIndex, so rebuildIndex can start
        // with this call whether or not the target exists.
        error_ = kNoIndex;
        return 1;
    }
    readHeader();
    idx_[index].image.clear();
    idx_[index].pos = 0;
    stopPrefixes(index);
    st16(header_ + kKeyLengthOffset + 2 * index, 0);
    st16(header_ + kKeyPositionOffset + 2 * index, 0);
    writeHeader();
    error_ = kOk;
    return 1;
}

int DBFCreator::rebuildIndex(int index, int source, int keyPosition, int keyLength) {
    // The target goes before the source is checked. A source equal to the target is therefore
    // refused, with the index already gone.
    if (removeIndex(index) == 0)
        return 0;
    if (!validIndex(source)) {
        error_ = kBadSourceIndex;
        return 0;
    }
    if (createIndex(index, keyPosition, keyLength) == 0)
        return 0;  // 17 (or 21 without a database); the index stays removed
    // An index not known to be sound may name a record twice.
    idx_[index].ordered = idx_[source].ordered;

    if (recordCount_ > 0) {
        // The walk uses the source's own cursor, so its rank is kept here and put back on each way
        // out of the loop.
        const uint32_t saved = idx_[source].cursor.rank;
        seek(source, 0, 0);
        for (int64_t i = 0; i < recordCount_; ++i) {
            // Asked before every key, since a split halfway through could run out of block
            // numbers. A partly filled index is removed rather than left.
            if (!canGrow(index)) {
                removeIndex(index);
                seek(source, saved, 0);
                error_ = kIndexFull;
                return 0;
            }
            const uint32_t r = idx_[source].cursor.record;
            std::vector<uint8_t> zeros;
            // A record outside the image is entered with a key of zeros, which is how compareKey
            // reads it later.
            const uint8_t* probe = recordKey(index, r);
            if (!probe) {
                zeros.assign(idx_[index].keyLength, 0);
                probe = zeros.data();
            }
            // Equal keys stay in the source's order, because an insertion places a key after the
            // ones equal to it.
            insertEntry(index, r, probe);
            // After the last record this step fails and leaves the cursor in place; the error it
            // sets is overwritten below.
            seek(source, 1, 1);
        }
        seek(source, saved, 0);
    }
    error_ = kOk;
    return 1;
}

// ---------------------------------------------------------------- tree helpers

inline size_t DBFCreator::blockCount(int index) const { return idx_[index].image.size() / kBlockSize; }

// Gives a view, not a copy: it points into the image and the prefix store, so it holds only until
// either is resized, as by appendBlock or retIdxBlk.
inline DBFCreator::Block DBFCreator::block(int index, uint16_t number) {
    IndexDesc& d = idx_[index];
    if (number < blockCount(index)) {
        uint8_t* pre = nullptr;
        if (d.prefixesOn && (static_cast<size_t>(number) + 1) * kPrefixBlock <= d.prefixes.size())
            pre = d.prefixes.data() + static_cast<size_t>(number) * kPrefixBlock;
        return Block(d.image.data() + static_cast<size_t>(number) * kBlockSize, pre);
    }
    // Zeroed on each use, the scratch block looks like an empty leaf without a parent, which ends
    // walks up and down the tree. Two such views share the same memory, so nothing written there
    // lasts.
    std::memset(sink_, 0, sizeof sink_);
    return Block(sink_, nullptr);
}

// Sets the prefixes to zeros without reading any keys, so it is right only for an index that has
// no entries yet, as in createIndex.
void DBFCreator::startPrefixes(int index) {
    IndexDesc& d = idx_[index];
    d.prefixes.clear();
    d.prefixes.resize(blockCount(index) * kPrefixBlock);
    d.prefixesOn = true;
}

// Raw image work also leaves the order of the keys and the tail unknown.
void DBFCreator::stopPrefixes(int index) {
    idx_[index].prefixes.clear();
    idx_[index].prefixesOn = false;
    idx_[index].ordered = false;
    idx_[index].tailKnown = false;
}

uint64_t DBFCreator::keyPrefix(int index, const uint8_t* key) const {
    // Packs the first eight key bytes, the first as the highest, so that comparing two numbers
    // gives the same order as memcmp on the bytes. The key "AB" becomes 0x4142000000000000.
    // Shorter keys are filled with zeros; as keys of one index have one length, equal prefixes
    // then mean equal keys.
    const size_t k = std::min<size_t>(idx_[index].keyLength, 8);
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v = (v << 8) | (i < k ? key[i] : 0);
    return v;
}

uint64_t DBFCreator::recordPrefix(int index, uint32_t record) const {
    // 0 for a missing record agrees with compareKey, which reads such a key as zeros.
    const uint8_t* key = recordKey(index, record);
    return key ? keyPrefix(index, key) : 0;
}

uint16_t DBFCreator::appendBlock(int index) {
    size_t n = blockCount(index);
    // Block numbers are u16, so the limit can't be passed. The result 0 is the number of no tree
    // block.
    if (n >= kMaxBlocks)  // only a damaged tree gets here: canGrow() guards sound ones
        return 0;
    IndexDesc& d = idx_[index];
    // May move the image, so callers fetch their Block views again after this call.
    d.image.resize((n + 1) * kBlockSize);
    std::memset(d.image.data() + n * kBlockSize, 0, kBlockSize);
    if (d.prefixesOn)
        d.prefixes.resize((n + 1) * kPrefixBlock);
    return static_cast<uint16_t>(n);
}

int DBFCreator::treeHeight(int index) {
    // Counts the levels along the first children; a lone root leaf gives 1.
    int h = 0;
    uint16_t b = idx_[index].root;
    for (; h < kMaxDepth; ++h) {
        uint16_t c = block(index, b).childBlock(0);
        if (c == 0)
            break;
        b = c;
    }
    return h + 1;
}

// A split of every block on the path adds one block per level and a new root.
bool DBFCreator::canGrow(int index) {
    if (blockCount(index) + kMaxDepth + 1 <= kMaxBlocks)
        return true;  // far from the limit: no need to measure the height
    // A tree of height 3 needs four free blocks: one for each level and one for the new root.
    return blockCount(index) + static_cast<size_t>(treeHeight(index)) + 1 <= kMaxBlocks;
}

const uint8_t* DBFCreator::recordKey(int index, uint32_t record) const {
    const IndexDesc& d = idx_[index];
    // The offset is worked out in 64 bits, as record number times length can pass 32. The pointer
    // leads into the record image and holds only until that is resized.
    uint64_t off = kDataOffset + static_cast<uint64_t>(record) * recordLength_ + d.keyPosition;
    if (off + d.keyLength > records_.size())
        return nullptr;
    return records_.data() + off;
}

// Compares the key of `record` with the probe; a record outside the image reads as zeros.
int DBFCreator::compareKey(int index, uint32_t record, const uint8_t* probe) const {
    const size_t k = idx_[index].keyLength;
    const uint8_t* key = recordKey(index, record);
    if (key)
        return std::memcmp(key, probe, k);
    // No byte is below zero, so a missing record's key is either less than the probe or equal to
    // it, and the result is never positive.
    for (size_t i = 0; i < k; ++i)
        if (probe[i] != 0)
            return -1;
    return 0;
}

// Leaves the cursor in a leaf, at the first key after the place looked for. Among the keys 10, 20,
// 20, 30, a look-up of 20 gives rank 1 and an insertion of 20 gives rank 3. If that key stands in
// an inner block, the descent goes on into the child before it and ends one past a leaf's last
// key; the rank is still right, and a seek to it finds the real slot.
void DBFCreator::find(int index, const uint8_t* probe, bool insertion) {
    IndexDesc& d = idx_[index];
    const size_t keyLength = d.keyLength;
    const uint64_t probePrefix = keyPrefix(index, probe);
    // True when the key in the slot lies after the place looked for: greater
    // than the probe (insertion), or greater or equal (look-up).
    auto after = [&](const Block& blk, int slot) {
        // Different prefixes decide without touching the record file, which is why they are kept.
        if (blk.hasPrefixes()) {
            const uint64_t p = blk.prefix(slot);
            if (p != probePrefix)
                return p > probePrefix;
            // The prefix holds the whole key here, so equal prefixes are equal keys, and only the
            // mode decides on which side the place lies.
            if (keyLength <= 8)
                return !insertion;
            const uint8_t* key = recordKey(index, blk.rec(slot));
            if (key) {
                for (size_t i = 8; i < keyLength; ++i)
                    if (key[i] != probe[i])
                        return key[i] > probe[i];
                return !insertion;
            }
        }
        // Reached when no prefixes are kept, or when the record lies outside the image.
        const int c = compareKey(index, blk.rec(slot), probe);
        return c > 0 || (c == 0 && !insertion);
    };

    uint16_t b = d.root;
    uint32_t rank = 0;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const Block blk = block(index, b);
#if defined(__GNUC__)
        // The binary search walks the prefixes one dependent load at a time:
        // ask for all their cache lines (and the child table) at once.
        if (blk.hasPrefixes())
            for (size_t off = 0; off < kPrefixBlock; off += 64)
                __builtin_prefetch(blk.rawPrefixes() + off);
        for (size_t off = 0; off < kBlockSize; off += 64)
            __builtin_prefetch(blk.raw() + off);
#endif
        const int c = blk.count();
        int k = 0;
        if (c > 0) {
            // Halves the range until lo and hi are neighbours, then tests both, since neither end
            // was tested at the start. With 5 keys and the place at slot 3: mid 2 moves lo to 2,
            // mid 3 moves hi to 3, then slot 2 fails and slot 3 fits. If no slot fits, k is the
            // key count.
            int lo = 0, hi = c - 1;
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                if (after(blk, mid))
                    hi = mid;
                else
                    lo = mid;
            }
            k = hi + 1;
            for (int j = lo; j <= hi; ++j) {
                if (after(blk, j)) {
                    k = j;
                    break;
                }
            }
        }
        const uint16_t child = blk.childBlock(k);
        if (blk.leaf()) {
            rank += static_cast<uint32_t>(k);  // every child entry of a leaf is (0, 0)
        } else {
            // Each child passed counts with its whole subtree, plus one for the key that stands
            // behind it in this block.
            for (int j = 0; j < k; ++j)
                rank += blk.childCount(j) + 1;
        }
        if (child == 0) {
            // k can equal the key count, so the record number put here may come from a slot behind
            // the last key. Callers check the rank or seek to it before they use the record.
            d.cursor = Cursor{b, static_cast<uint16_t>(k), rank, blk.rec(k)};
            return;
        }
        b = child;
    }
}

void DBFCreator::findMem(int index, const void* key, size_t size, int mode) {
    if (!chkValidIdx(index))
        return;
    if (!key || size < idx_[index].keyLength) {
        error_ = kShortBuffer;
        return;
    }
    // Any mode but 0 searches as an insertion does. The cursor stays as find leaves it, perhaps
    // one past a leaf's last key.
    find(index, static_cast<const uint8_t*>(key), mode != 0);
}

// Finds the block and slot of the key of the given rank by the subtree counts.
bool DBFCreator::locate(int index, uint32_t rank, Cursor* out) {
    uint16_t b = idx_[index].root;
    // The rank of the first key under the current block. With child counts 3 and 2 around one key,
    // ranks 0..2 lie in the first child, rank 3 is the key itself and ranks 4 and 5 lie in the
    // second child, which is entered with base 4.
    uint64_t base = 0;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        Block blk = block(index, b);
        const int c = blk.count();
        if (blk.leaf()) {
            if (rank >= base && rank - base < static_cast<uint64_t>(c)) {
                int slot = static_cast<int>(rank - base);
                *out = Cursor{b, static_cast<uint16_t>(slot), rank, blk.rec(slot)};
                return true;
            }
            return false;
        }
        bool descended = false;
        for (int j = 0; j <= c; ++j) {
            // The subtree comes before the key in slot j, so it is tested first; only then can the
            // rank be that key's.
            uint64_t cnt = blk.childCount(j);
            if (rank < base + cnt) {
                b = blk.childBlock(j);
                descended = true;
                break;
            }
            base += cnt;
            if (j < c) {
                if (rank == base) {
                    *out = Cursor{b, static_cast<uint16_t>(j), rank, blk.rec(j)};
                    return true;
                }
                ++base;
            }
        }
        if (!descended)
            return false;
    }
    // The bound on the depth ends the walk even if child numbers in a damaged image form a circle.
    return false;
}

long DBFCreator::seek(int index, long offset, int origin) {
    error_ = kOk;
    // In an empty database every seek gives 0 and the cursor is not touched.
    if (recordCount_ == 0)
        return 0;
    const long last = static_cast<long>(recordCount_ - 1);
    long base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<long>(idx_[index].cursor.rank); break;
    case 2: base = last; break;
    default: error_ = kBadOrigin; return -1;
    }
    long target;
    // The overflow test comes before the range test, as a wrapped sum could land inside the range.
    // A refused seek leaves the cursor where it was.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > last) {
        error_ = kBadRank;
        return -1;
    }
    Cursor c;
    if (!locate(index, static_cast<uint32_t>(target), &c))
        return -9;  // the counts do not lead there: a damaged index
    idx_[index].cursor = c;
    return target;
}

long DBFCreator::lseekDBF(int index, long offset, int origin) {
    if (!chkValidIdx(index))
        return -1;
    return seek(index, offset, origin);
}

long DBFCreator::tellDBF(int index) {
    if (!chkValidIdx(index))
        return -1;
    error_ = kOk;
    return static_cast<long>(idx_[index].cursor.rank);
}

// Puts block, slot and record of the cursor back in line with its rank. A find
// can leave the cursor one past a leaf's last key, where the slot holds no record.
bool DBFCreator::placeCursorByRank(int index) {
    Cursor c;
    IndexDesc& d = idx_[index];
    // A cursor behind the last key, as a look-up of too great a key leaves it, has no entry to go
    // to and stays unchanged.
    if (static_cast<int64_t>(d.cursor.rank) >= recordCount_ || !locate(index, d.cursor.rank, &c))
        return false;
    d.cursor = c;
    return true;
}

// ---------------------------------------------------------------- insertion

// Descends along the last child of every block to the rightmost leaf, adding up
// the rank as the search does. False when the path ends anywhere but in a leaf.
bool DBFCreator::findTail(int index) {
    IndexDesc& d = idx_[index];
    uint16_t b = d.root;
    uint32_t rank = 0;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        // Tested here because block() would hand out the scratch block, which looks like an empty
        // leaf and would pass for the tail.
        if (b >= blockCount(index))
            return false;
        const Block blk = block(index, b);
        const int c = blk.count();
        if (blk.leaf()) {
            d.tailLeaf = b;
            d.tailRank = rank + static_cast<uint32_t>(c);
            d.tailKnown = true;
            return true;
        }
        for (int j = 0; j < c; ++j)
            rank += blk.childCount(j) + 1;
        b = blk.childBlock(c);
        if (b == 0)
            return false;
    }
    return false;
}

// The append shortcut: in a tree whose keys are in order, a probe not below
// the last key belongs after it, which is where the search in insertion mode
// ends (it places a key after all keys equal to it). Puts the cursor there as
// the search would and gives true; false leaves the place to the search.
bool DBFCreator::placeAtEnd(int index, const uint8_t* probe) {
    IndexDesc& d = idx_[index];
    // The tail is looked for only when it isn't known. It stays known across appends and is
    // forgotten on a split, a removal or outside work on the image.
    if (!shortcuts_ || !d.ordered || (!d.tailKnown && !findTail(index)))
        return false;
    const Block leaf = block(index, d.tailLeaf);
    const int c = leaf.count();
    // An empty leaf has no last key to compare with, and a full one has no free slot.
    if (c == 0 || c >= kSlots || compareKey(index, leaf.rec(c - 1), probe) > 0)
        return false;
    d.cursor = Cursor{d.tailLeaf, static_cast<uint16_t>(c), d.tailRank, leaf.rec(c)};
    return true;
}

// Enters one key at the place found in a leaf. Afterwards the cursor's rank is that of the new
// key, but a split may have moved the key, so block and slot hold only until then; addMember seeks
// by rank next.
void DBFCreator::insertEntry(int index, uint32_t record, const uint8_t* probe) {
    if (!placeAtEnd(index, probe))
        find(index, probe, true);
    Cursor& cur = idx_[index].cursor;
    const uint16_t b = cur.block;
    const int s = cur.slot;
    {
        Block blk = block(index, b);
        const int c = blk.count();
        // From the top down, so that no entry is overwritten before it has been moved. Child
        // entries need no shift, as those of a leaf are all zero.
        for (int i = c; i > s; --i)
            blk.setEntry(i, blk.entry(i - 1));
        blk.setEntry(s, Entry{record, keyPrefix(index, probe)});
        blk.setCount(c + 1);
        blk.setChild(s, Child{0, 0});
        blk.setChild(c + 1, Child{0, 0});
    }
    cur.record = record;

    // Each block on the way up to the root counts the new key in the child entry that leads to it.
    // This has to come before the split, which adds up these counts.
    uint16_t x = b;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        Block xb = block(index, x);
        uint16_t p = xb.parent();
        if (p == 0)
            break;
        Block pb = block(index, p);
        pb.setChildCount(xb.position(), pb.childCount(xb.position()) + 1);
        x = p;
    }
    // Wherever the key went, the rank past the last key grows by one; a split
    // may move the rightmost leaf.
    ++idx_[index].tailRank;
    // The raw count is read here because count() stops at the number of slots.
    if (ld16(block(index, b).raw() + 6) > kMaxKeys) {
        idx_[index].tailKnown = false;
        split(index, b);
    }
}

// Cuts an overfull block into two of kMinKeys keys and sends the key between them up to the
// parent, then goes on with the parent, which may now be overfull itself.
void DBFCreator::split(int index, uint16_t b) {
    IndexDesc& d = idx_[index];
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (ld16(block(index, b).raw() + 6) <= kMaxKeys)
            return;
        // An overfull root gets a new, empty root above it, so the steps below find a parent as in
        // any other case. This is the one place where the tree grows higher.
        if (block(index, b).parent() == 0) {
            uint16_t nr = appendBlock(index);
            Block root = block(index, nr);
            root.setParent(0);
            root.setPosition(0);
            root.setOwn(nr);
            root.setCount(0);
            d.root = nr;
            Block blk = block(index, b);
            blk.setParent(nr);
            blk.setPosition(0);
        }
        const uint16_t rb = appendBlock(index);
        // Views are taken only after both blocks have been appended, as each append may move the
        // image.
        Block blk = block(index, b);
        Block right = block(index, rb);

        right.setParent(blk.parent());
        right.setPosition(blk.position() + 1);
        right.setOwn(rb);
        right.setCount(kMinKeys);
        // A subtree's count is its block's own keys plus the counts of its children. Left, right
        // and middle key together make the old count, so the entries above the parent stay right.
        uint64_t leftCount = kMinKeys, rightCount = kMinKeys;
        for (int i = 0; i < kMinKeys; ++i)
            right.setEntry(i, blk.entry(kMinKeys + 1 + i));
        for (int j = 0; j <= kMinKeys; ++j) {
            right.setChild(j, blk.child(kMinKeys + 1 + j));
            rightCount += right.childCount(j);
            leftCount += blk.childCount(j);
        }
        const Entry middle = blk.entry(kMinKeys);
        blk.setCount(kMinKeys);
        if (!right.leaf()) {
            for (int j = 0; j <= kMinKeys; ++j) {
                // The children that moved must name their new block and their position counted
                // from 0 again, or later walks up would land in the left half.
                Block ch = block(index, right.childBlock(j));
                ch.setParent(rb);
                ch.setPosition(j);
            }
        }

        const uint16_t pbn = blk.parent();
        const int p = blk.position();
        Block par = block(index, pbn);
        const int pc = par.count();
        // Makes room at slot p for the middle key and at child p + 1 for the right half; child p
        // stays the left half and only gets its smaller count.
        for (int i = pc; i > p; --i)
            par.setEntry(i, par.entry(i - 1));
        for (int j = pc + 1; j > p + 1; --j)
            par.setChild(j, par.child(j - 1));
        par.setEntry(p, middle);
        par.setChild(p, Child{b, static_cast<uint32_t>(leftCount)});
        par.setChild(p + 1, Child{rb, static_cast<uint32_t>(rightCount)});
        par.setCount(pc + 1);
        // The children behind the new one have moved up by one and have to know it.
        for (int j = p + 2; j <= pc + 1; ++j)
            block(index, par.childBlock(j)).setPosition(j);
        b = pbn;
    }
}

int DBFCreator::addMember(const void* record, size_t size) {
    if (recordLength_ == 0 || records_.size() < kDataOffset) {
        error_ = kBadRecordLength;
        return 0;
    }
    if (!record || size < recordLength_) {
        error_ = kShortBuffer;
        return 0;
    }
    // All refusals come before the first change, so a full index leaves the record file and the
    // other indexes as they were.
    bool anyIndex = false;
    for (int n = 1; n <= kMaxIndex; ++n) {
        if (!validIndex(n))
            continue;
        anyIndex = true;
        if (!canGrow(n)) {
            error_ = kIndexFull;
            return 0;
        }
    }
    if (anyIndex && recordCount_ >= std::numeric_limits<uint32_t>::max()) {
        error_ = kIndexFull;  // record numbers and ranks are u32
        return 0;
    }

    const uint8_t* rec = static_cast<const uint8_t*>(record);
    // Records are numbered from 0 in file order, so the new number is the old count.
    const uint32_t r = static_cast<uint32_t>(recordCount_);
    // Raised before the indexes are filled, since seek below checks ranks against it.
    ++recordCount_;
    const uint64_t off = kDataOffset + static_cast<uint64_t>(r) * recordLength_;
    // May move the record image, so `record` must not point into it.
    if (records_.size() < off + recordLength_)
        records_.resize(off + recordLength_);
    std::memcpy(records_.data() + off, rec, recordLength_);
    dbPos_ = off + recordLength_;

    for (int n = 1; n <= kMaxIndex; ++n) {
        if (!validIndex(n))
            continue;
        // The cursor keeps to its key, not to its rank. With the cursor at 5, a new key at rank 3
        // pushes it to 6, while one at rank 8 leaves it at 5. In an index that was empty both
        // ranks are 0, the seek to 1 is refused, and the cursor stays on the new record.
        const uint32_t before = idx_[n].cursor.rank;
        insertEntry(n, r, rec + idx_[n].keyPosition);
        const uint32_t after = idx_[n].cursor.rank;
        // Back onto the key the cursor named; an index that was empty keeps the
        // cursor on the new record.
        seek(n, before >= after ? static_cast<long>(before) + 1 : static_cast<long>(before), 0);
    }
    error_ = kOk;
    return 1;
}

// ---------------------------------------------------------------- removal

void DBFCreator::retIdxBlk(int index, int b) {
    // Frees block b by moving the last block into its place and cutting the image, so that no gaps
    // arise. With blocks 0..6, freeing 3 makes block 6 the new block 3. A caller that holds the
    // last block's number must change it too.
    IndexDesc& d = idx_[index];
    const size_t count = blockCount(index);
    if (count == 0 || b < 0 || static_cast<size_t>(b) >= count)
        return;
    const uint16_t last = static_cast<uint16_t>(count - 1);
    if (b != last) {
        Block moved = block(index, last);
        // Three links name a block by its number: its entry in the parent, the parent field of its
        // children and d.root. All must follow the move.
        if (moved.parent() != 0)
            block(index, moved.parent()).setChildBlock(moved.position(), static_cast<uint16_t>(b));
        if (!moved.leaf()) {
            const int c = moved.count();
            for (int j = 0; j <= c; ++j)
                block(index, moved.childBlock(j)).setParent(static_cast<uint16_t>(b));
        }
        moved.setOwn(static_cast<uint16_t>(b));
        Block target = block(index, static_cast<uint16_t>(b));
        std::memcpy(target.raw(), moved.raw(), kBlockSize);
        if (target.rawPrefixes() && moved.rawPrefixes())
            std::memcpy(target.rawPrefixes(), moved.rawPrefixes(), kPrefixBlock);
        if (d.root == last)
            d.root = static_cast<uint16_t>(b);
    }
    d.image.resize(static_cast<size_t>(last) * kBlockSize);
    if (d.prefixesOn)
        d.prefixes.resize(static_cast<size_t>(last) * kPrefixBlock);
}

// Restores the least key count from block b upwards after a removal. A short block borrows a key
// from a sibling that can spare one; otherwise the two are joined, which takes a key from the
// parent, so the parent is looked at next.
void DBFCreator::merge(int index, uint16_t b) {
    IndexDesc& d = idx_[index];
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        Block blk = block(index, b);
        if (blk.parent() == 0) {
            // The root may hold fewer keys than other blocks. Only when its last key has gone down
            // into a joined child does that child become the root, and the tree loses a level.
            if (blk.count() == 0 && !blk.leaf()) {
                const uint16_t child = blk.childBlock(0);
                block(index, child).setParent(0);
                d.root = child;
                retIdxBlk(index, b);
            }
            return;
        }
        if (blk.count() >= kMinKeys)
            return;

        const uint16_t pbn = blk.parent();
        const int pos = blk.position();
        Block par = block(index, pbn);
        const int pc = par.count();
        // The right sibling is used where there is one; only the last child turns to its left.
        const bool leftSibling = pos >= pc;
        const int spos = leftSibling ? pos - 1 : pos + 1;
        const uint16_t sbn = par.childBlock(spos);
        Block sib = block(index, sbn);
        const int c = blk.count();
        const int sc = sib.count();

        if (sc > kMinKeys) {  // loan of one key through the parent
            if (!leftSibling) {
                // The separating key comes down from the parent to the end of this block and the
                // sibling's first key takes its place, which keeps the order. The sibling's first
                // subtree goes along as this block's last child.
                const Child moved = sib.child(0);
                blk.setEntry(c, par.entry(pos));
                blk.setChild(c + 1, moved);
                par.setEntry(pos, sib.entry(0));
                for (int i = 0; i < sc - 1; ++i)
                    sib.setEntry(i, sib.entry(i + 1));
                for (int j = 0; j < sc; ++j)
                    sib.setChild(j, sib.child(j + 1));
                sib.setCount(sc - 1);
                blk.setCount(c + 1);
                // The block gains the key and the moved subtree and the sibling loses as much, so
                // the sum in the parent, and with it every count further up, stays the same.
                par.setChildCount(pos, par.childCount(pos) + moved.count + 1);
                par.setChildCount(spos, par.childCount(spos) - moved.count - 1);
                // Leaves have no children whose parent and position would need renewing.
                if (moved.block != 0) {
                    Block ch = block(index, moved.block);
                    ch.setParent(b);
                    ch.setPosition(c + 1);
                    for (int j = 0; j <= sc - 1; ++j)
                        block(index, sib.childBlock(j)).setPosition(j);
                }
            } else {
                // The mirror case: the sibling's last key goes up, the separator comes down to
                // slot 0, and this block's own entries first make room for it.
                const Child moved = sib.child(sc);
                for (int i = c; i > 0; --i)
                    blk.setEntry(i, blk.entry(i - 1));
                for (int j = c + 1; j > 0; --j)
                    blk.setChild(j, blk.child(j - 1));
                blk.setEntry(0, par.entry(spos));
                blk.setChild(0, moved);
                par.setEntry(spos, sib.entry(sc - 1));
                sib.setCount(sc - 1);
                blk.setCount(c + 1);
                par.setChildCount(pos, par.childCount(pos) + moved.count + 1);
                par.setChildCount(spos, par.childCount(spos) - moved.count - 1);
                if (moved.block != 0) {
                    // Every child of this block has moved up by one, and the borrowed one arrives
                    // at position 0.
                    for (int j = 0; j <= c + 1; ++j)
                        block(index, blk.childBlock(j)).setPosition(j);
                    block(index, moved.block).setParent(b);
                }
            }
            return;
        }

        // Merge the pair into its left member; the right member's block is freed.
        const int lp = leftSibling ? spos : pos;
        const uint16_t lbn = par.childBlock(lp);
        const uint16_t rbn = par.childBlock(lp + 1);
        Block left = block(index, lbn);
        Block right = block(index, rbn);
        const int lc = left.count();
        const int rc = right.count();
        // The separator goes between the two halves, since it is greater than the left keys and
        // not greater than the right ones. Neither half has more than kMinKeys keys here, one of
        // them fewer, so the joined block has room.
        left.setEntry(lc, par.entry(lp));
        for (int i = 0; i < rc; ++i)
            left.setEntry(lc + 1 + i, right.entry(i));
        for (int j = 0; j <= rc; ++j)
            left.setChild(lc + 1 + j, right.child(j));
        left.setCount(lc + 1 + rc);
        // The joined subtree holds both old counts and the separator that came down. Must be done
        // before the entry of the right block is shifted out.
        par.setChildCount(lp, par.childCount(lp) + par.childCount(lp + 1) + 1);
        for (int i = lp; i < pc - 1; ++i)
            par.setEntry(i, par.entry(i + 1));
        for (int j = lp + 1; j < pc; ++j)
            par.setChild(j, par.child(j + 1));
        par.setCount(pc - 1);
        // The children behind the removed entry have moved down by one.
        for (int j = lp + 1; j <= pc - 1; ++j)
            block(index, par.childBlock(j)).setPosition(j);
        if (!left.leaf()) {
            for (int j = lc + 1; j <= lc + 1 + rc && j < kChildren; ++j) {
                Block ch = block(index, left.childBlock(j));
                ch.setParent(lbn);
                ch.setPosition(j);
            }
        }
        // Freeing the right block moves the last block into its number. If that was the parent,
        // the parent is now called rbn: with parent 9 as the last block and block 4 freed, the
        // loop goes on with 4. If the freed block was the last one, nothing moved.
        const size_t lastBefore = blockCount(index) - 1;
        retIdxBlk(index, rbn);
        b = (pbn == lastBefore && rbn != lastBefore) ? rbn : pbn;
    }
}

// Removes the cursor's entry from the index (the cursor must sit on its rank).
void DBFCreator::removeAtCursor(int index) {
    IndexDesc& d = idx_[index];
    d.tailKnown = false;
    // A copy, because d.cursor may be set to the predecessor below.
    const Cursor cur = d.cursor;
    uint16_t leafNo = cur.block;
    int slot = cur.slot;
    // Only a leaf can lose a key without leaving a child over. A key of an inner block is
    // therefore overwritten by the one before it, and that one is then taken out of its leaf.
    if (!block(index, cur.block).leaf()) {
        // The in-order predecessor, the last key of a leaf, takes the key's place.
        Cursor pred;
        if (cur.rank == 0 || !locate(index, cur.rank - 1, &pred))
            return;
        Block pl = block(index, pred.block);
        block(index, cur.block).setEntry(cur.slot, pl.entry(pred.slot));
        d.cursor = pred;
        leafNo = pred.block;
        slot = pred.slot;
    }
    Block leaf = block(index, leafNo);
    const int c = leaf.count();
    if (slot >= c)
        return;
    for (int i = slot; i < c - 1; ++i)
        leaf.setEntry(i, leaf.entry(i + 1));
    leaf.setCount(c - 1);

    // One key fewer in each subtree on the way up. This goes before the merge, which moves these
    // counts between entries.
    uint16_t x = leafNo;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        Block xb = block(index, x);
        uint16_t p = xb.parent();
        if (p == 0)
            break;
        Block pb = block(index, p);
        pb.setChildCount(xb.position(), pb.childCount(xb.position()) - 1);
        x = p;
    }
    // recordCount_ is still the count before the removal, so 1 means the index has just lost its
    // last key and there is nothing to join.
    if (recordCount_ > 1)
        merge(index, leafNo);
}

// Puts the cursor on the entry of `record`: a look-up by its key, then forward.
bool DBFCreator::findEntry(int index, uint32_t record) {
    std::vector<uint8_t> zeros;
    const uint8_t* probe = recordKey(index, record);
    if (!probe) {
        zeros.assign(idx_[index].keyLength, 0);
        probe = zeros.data();
    }
    // Lands on the first key equal to the record's own; records with the same key are told apart
    // by the walk below, which compares record numbers. The record must still hold the key it was
    // entered with.
    find(index, probe, false);
    const uint32_t rank = idx_[index].cursor.rank;
    if (static_cast<int64_t>(rank) >= recordCount_ || seek(index, rank, 0) < 0)
        return false;
    // Goes forward until the number fits or the index ends, at most recordCount_ steps, so a long
    // run of equal keys makes this slow. A failed seek sets error_, which the callers overwrite.
    for (int64_t steps = 0; idx_[index].cursor.record != record; ++steps) {
        if (steps >= recordCount_ || seek(index, 1, 1) < 0)
            return false;
    }
    return true;
}

int DBFCreator::deleteMember(int index) {
    if (!chkValidIdx(index))
        return 0;
    error_ = kOk;
    if (recordCount_ == 0 || !placeCursorByRank(index))
        return 0;
    // The count before the removal. recordCount_ itself is lowered at the very end, as the seeks
    // and searches in between still rely on the old value.
    const int64_t count = recordCount_;
    const uint32_t r = idx_[index].cursor.record;
    if (r >= count)
        return 0;

    // Where another index's cursor goes. With 10 records: rank 9, the last, becomes 8; rank 5 with
    // rank 3 removed becomes 4 and stays on its key; rank 3 with rank 3 removed stays 3, which is
    // now the next key.
    const auto restored = [count](uint32_t saved, uint32_t removed) -> long {
        if (saved == count - 1)
            return static_cast<long>(count - 2);
        return saved > removed ? static_cast<long>(saved) - 1 : static_cast<long>(saved);
    };

    const uint32_t start = idx_[index].cursor.rank;
    removeAtCursor(index);
    // The removed key's rank now belongs to the next key, so the cursor moves on to it, or to the
    // new last key if the end was removed.
    seek(index, start == count - 1 ? static_cast<long>(count - 2) : static_cast<long>(start), 0);

    for (int k = 1; k <= kMaxIndex; ++k) {
        if (k == index || !validIndex(k))
            continue;
        const uint32_t saved = idx_[k].cursor.rank;
        // The other indexes are searched while the record's bytes are still in the file, as its
        // key is read from there.
        if (findEntry(k, r)) {
            const uint32_t removedRank = idx_[k].cursor.rank;
            removeAtCursor(k);
            seek(k, restored(saved, removedRank), 0);
        } else {
            seek(k, saved, 0);  // not in this index: the cursor goes back where it was
            idx_[k].ordered = false;  // or an index that names records oddly
        }
    }

    const uint32_t last = static_cast<uint32_t>(count - 1);
    // The file keeps no gaps: the last record is moved into the hole. With 10 records and number 3
    // removed, record 9 becomes record 3, and each index entry that says 9 has to say 3.
    if (r != last) {
        for (int k = 1; k <= kMaxIndex; ++k) {
            if (!validIndex(k))
                continue;
            const uint32_t saved = idx_[k].cursor.rank;
            if (findEntry(k, last)) {
                Cursor& cur = idx_[k].cursor;
                // Only the number changes. The key is the same, so the entry's place and its kept
                // prefix stay right.
                block(k, cur.block).setRec(cur.slot, r);
                cur.record = r;
            } else {
                idx_[k].ordered = false;
            }
            // The seek by rank also reads the record number again, in case the cursor stood on the
            // renumbered entry.
            seek(k, saved, 0);
        }
        const uint64_t from = kDataOffset + static_cast<uint64_t>(last) * recordLength_;
        const uint64_t to = kDataOffset + static_cast<uint64_t>(r) * recordLength_;
        if (from + recordLength_ <= records_.size())
            std::memmove(records_.data() + to, records_.data() + from, recordLength_);
    }
    // Cuts off the last record only now, since the searches above read its key at its old place.
    records_.resize(kDataOffset + static_cast<size_t>(last) * recordLength_);
    --recordCount_;
    error_ = kOk;
    return 1;
}

// ---------------------------------------------------------------- cursor records

int DBFCreator::getMember(int index, void* buffer, size_t size) {
    if (!chkValidIdx(index))
        return 0;
    // One byte more than the record, for the zero put behind it.
    if (!buffer || size < static_cast<size_t>(recordLength_) + 1) {
        error_ = kShortBuffer;
        return 0;
    }
    // The result is not needed: if the cursor can't be placed, its last record number is used as
    // it stands.
    placeCursorByRank(index);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint64_t off = kDataOffset + static_cast<uint64_t>(idx_[index].cursor.record) * recordLength_;
    // Bytes the image doesn't have are given as zeros, and the call still counts as a success.
    const uint64_t avail = off < records_.size() ? std::min<uint64_t>(records_.size() - off, recordLength_) : 0;
    if (avail)
        std::memcpy(out, records_.data() + off, avail);
    std::memset(out + avail, 0, recordLength_ - avail);
    out[recordLength_] = 0;
    error_ = kOk;
    return 1;
}

int DBFCreator::updateMember(int index, const void* record, size_t size) {
    if (!chkValidIdx(index))
        return 0;
    if (!record || size < recordLength_) {
        error_ = kShortBuffer;
        return 0;
    }
    // Writing a record no index names would add a record to the file.
    if (!placeCursorByRank(index) || idx_[index].cursor.record >= recordCount_) {
        error_ = kNoRecord;
        return 0;
    }
    const uint32_t r = idx_[index].cursor.record;
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // A changed key leaves its index out of order.
    for (int k = 1; k <= kMaxIndex; ++k) {
        if (!validIndex(k) || !idx_[k].ordered)
            continue;
        const uint8_t* old = recordKey(k, r);
        // The entry is not moved to where its new key belongs. Clearing `ordered` turns off the
        // append shortcut, which relies on the last key being the greatest.
        if (!old || std::memcmp(old, bytes + idx_[k].keyPosition, idx_[k].keyLength) != 0)
            idx_[k].ordered = false;
    }
    // The kept prefixes of r's entries follow the new bytes; the entries are
    // found by the old key, which the record file still holds.
    for (int k = 1; k <= kMaxIndex; ++k) {
        if (!validIndex(k) || !idx_[k].prefixesOn)
            continue;
        const uint64_t now = keyPrefix(k, bytes + idx_[k].keyPosition);
        // A change behind the first eight key bytes leaves the prefix as it is.
        if (recordPrefix(k, r) == now)
            continue;
        // The whole cursor can be put back, not just its rank, because no entry moves in between.
        const Cursor saved = idx_[k].cursor;
        if (findEntry(k, r))
            block(k, idx_[k].cursor.block).setPrefix(idx_[k].cursor.slot, now);
        else
            stopPrefixes(k);
        idx_[k].cursor = saved;
    }
    const uint64_t off = kDataOffset + static_cast<uint64_t>(r) * recordLength_;
    if (off + recordLength_ > records_.size())
        records_.resize(off + recordLength_);
    std::memcpy(records_.data() + off, bytes, recordLength_);
    dbPos_ = off + recordLength_;
    error_ = kOk;
    return 1;
}

int DBFCreator::hasMember(int index, const void* key, size_t size) {
    if (!chkValidIdx(index))
        return -1;
    if (!key || size < idx_[index].keyLength) {
        error_ = kShortBuffer;
        return -1;
    }
    error_ = kOk;
    if (recordCount_ == 0)
        return 0;
    const uint8_t* probe = static_cast<const uint8_t*>(key);
    // The look-up goes to the first key not below the probe, and the cursor stays there even if
    // the answer is 0. Among 10, 20 and 30, a probe of 25 gives 0 with the cursor on 30.
    find(index, probe, false);
    const uint32_t rank = idx_[index].cursor.rank;
    // The probe is greater than every key the search met, so the cursor goes to the last one.
    if (static_cast<int64_t>(rank) >= recordCount_) {
        seek(index, 0, 2);
        return 0;
    }
    // Needed before the comparison: find may stop one past a leaf's last key, where the cursor's
    // record number means nothing.
    if (seek(index, rank, 0) < 0)
        return 0;
    return compareKey(index, idx_[index].cursor.record, probe) == 0 ? 1 : 0;
}
