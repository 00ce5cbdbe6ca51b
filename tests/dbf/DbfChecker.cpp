/*
 * Checks a record file and its index files from their raw bytes. Each check returns an empty
 * string on success or a message for the first rule broken. The index check validates the record
 * file first, since key position, key length and record count come from there, then finds the root
 * and walks the block tree from it. The walk gathers record numbers in key order, and only
 * afterwards are these tested for range, duplicates and sorting.
 */
#include "DbfChecker.h"

#include <cstring>
#include <sstream>

namespace dbfcheck {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Widening each byte before the shift matters for p[3]: as a promoted int, a value of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Record numbers start at byte 8, four bytes each; child entries start at byte 204, six bytes
// each: a u16 block, then a u32 count. Entry 1 thus has its block at 210 and its count at 212.
uint32_t BlockView::record(int i) const { return le32(raw + 8 + 4 * i); }
uint16_t BlockView::childBlock(int j) const { return le16(raw + 204 + 6 * j); }
uint32_t BlockView::childCount(int j) const { return le32(raw + 204 + 6 * j + 2); }

// The view points into f, so f must outlive it and stay unresized. No bounds are checked: the
// caller ensures that block n exists.
BlockView blockAt(const std::vector<uint8_t>& f, size_t n) {
    const uint8_t* p = f.data() + 512 * n;
    return BlockView{le16(p), le16(p + 2), le16(p + 4), le16(p + 6), p};
}

namespace {

template <typename... A>
std::string fail(A&&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    return s.str();
}

bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

}  // namespace

// Fills h as it goes, so after a failure h may be partly set; count is written only when all
// checks have passed.
std::string checkRecordFile(const std::vector<uint8_t>& f, Header* h, uint64_t* count) {
    if (f.size() < 1024)
        return fail("record file of ", f.size(), " bytes has no two header blocks");
    // The text has 13 characters, so comparing 14 bytes also requires the closing NUL.
    static const char kText[14] = "SD-DBF V01.00";
    if (std::memcmp(f.data(), kText, 14) != 0)
        return "header text is not \"SD-DBF V01.00\"";
    if (!allZero(f.data() + 14, 6) || !allZero(f.data() + 314, 198))
        return "header fields that must be zero are not";
    const uint8_t* name = f.data() + 20;
    size_t len = 0;
    while (len < 256 && name[len])
        ++len;
    if (len == 256 || !allZero(name + len, 256 - len))
        return "name field is not NUL padded";
    h->name.assign(reinterpret_cast<const char*>(name), len);
    if (len < 4 || h->name.compare(len - 4, 4, ".DB0") != 0)
        return fail("name field \"", h->name, "\" does not end in .DB0");
    h->recordLength = le16(f.data() + 276);
    if (h->recordLength == 0)
        return "record length 0";
    // Entry 0 is read along with indexes 1 to 8 but must have length 0. A key may end exactly at
    // the record's end: position 6 with length 4 fits a record of 10.
    for (int i = 0; i <= 8; ++i) {
        h->keyLength[i] = le16(f.data() + 278 + 2 * i);
        h->keyPosition[i] = le16(f.data() + 296 + 2 * i);
        if (h->keyLength[i] && static_cast<unsigned>(h->keyPosition[i]) + h->keyLength[i] > h->recordLength)
            return fail("key of index ", i, " lies outside the record");
    }
    if (h->keyLength[0] != 0)
        return "key length entry 0 is not 0";
    // Second copy: as written at the start, so equal to the first except the key tables.
    std::vector<uint8_t> first(f.begin(), f.begin() + 512);
    std::memset(first.data() + 278, 0, 36);
    // Bytes 278 to 295, the key lengths, must be zero in this copy even where the first header
    // declares keys.
    if (std::memcmp(first.data(), f.data() + 512, 278) != 0 || !allZero(f.data() + 512 + 278, 18) ||
        std::memcmp(first.data() + 314, f.data() + 512 + 314, 198) != 0)
        return "second header copy differs from the start state";
    if ((f.size() - 1024) % h->recordLength != 0)
        return fail("record area of ", f.size() - 1024, " bytes is not whole records of ", h->recordLength);
    *count = (f.size() - 1024) / h->recordLength;
    return "";
}

namespace {

// State of one walk over an index tree. It holds references to both files and appends to the
// caller's order vector, so all three must outlive it.
struct Walk {
    const std::vector<uint8_t>& rec;
    const std::vector<uint8_t>& idx;
    uint16_t L, kpos, klen;
    size_t blocks;
    std::vector<int> seen;
    std::vector<uint32_t>* order;
    int leafDepth = -1;

    // Needs r below the record count, which is tested only after the walk, so visit must not call
    // this. The cast keeps r * L from wrapping at 32 bits.
    const uint8_t* key(uint32_t r) const { return rec.data() + 1024 + static_cast<size_t>(r) * L + kpos; }

    // Returns the keys in the subtree, or sets err.
    uint64_t visit(uint16_t b, uint16_t parent, int position, int depth, bool root, std::string& err) {
        if (!err.empty())
            return 0;
        // Block 0 is never part of the tree; a child number of 0 means no child, so an inner block
        // with a missing child fails here.
        if (b == 0 || b >= blocks) {
            err = fail("block number ", b, " outside the file");
            return 0;
        }
        // Marking blocks on entry also ends the recursion when child links form a loop.
        if (seen[b]++) {
            err = fail("block ", b, " reached twice");
            return 0;
        }
        // The count limit of 48 must hold before the loop below, as it keeps the record and child
        // reads inside the 512-byte block.
        BlockView v = blockAt(idx, b);
        if (v.own != b)
            err = fail("block ", b, " names itself ", v.own);
        else if (v.parent != (root ? 0 : parent))
            err = fail("block ", b, " has parent ", v.parent, ", expected ", parent);
        else if (!root && v.position != position)
            err = fail("block ", b, " has position ", v.position, ", expected ", position);
        else if (v.count > 48)
            err = fail("block ", b, " holds ", v.count, " keys");
        else if (!root && v.count < 24)
            err = fail("non-root block ", b, " holds only ", v.count, " keys");
        else if (!allZero(v.raw + 504, 8))
            err = fail("block ", b, " reserved bytes not zero");
        if (!err.empty())
            return 0;
        const bool leaf = v.childBlock(0) == 0;
        uint64_t total = v.count;
        // A block with n keys has n + 1 children. Visiting child j before adding key j puts the
        // record numbers into ascending key order if the tree is sound.
        for (int j = 0; j <= v.count; ++j) {
            if (leaf) {
                if (v.childBlock(j) != 0 || v.childCount(j) != 0) {
                    err = fail("leaf ", b, " child entry ", j, " not (0, 0)");
                    return 0;
                }
            } else {
                uint64_t sub = visit(v.childBlock(j), b, j, depth + 1, false, err);
                if (!err.empty())
                    return 0;
                if (sub != v.childCount(j)) {
                    err = fail("block ", b, " child ", j, " count ", v.childCount(j), ", subtree holds ", sub);
                    return 0;
                }
                total += sub;
            }
            if (j < v.count)
                order->push_back(v.record(j));
        }
        // The first leaf reached fixes the depth that the others must share.
        if (leaf) {
            if (leafDepth < 0)
                leafDepth = depth;
            else if (leafDepth != depth)
                err = fail("leaf ", b, " at depth ", depth, ", others at ", leafDepth);
        }
        return total;
    }
};

}  // namespace

std::string checkIndexFile(const std::vector<uint8_t>& rec, int index, const std::vector<uint8_t>& idx,
                           const IndexCheckOptions& opt, std::vector<uint32_t>* order) {
    order->clear();
    Header h;
    uint64_t count = 0;
    std::string err = checkRecordFile(rec, &h, &count);
    if (!err.empty())
        return err;
    if (index < 1 || index > 8 || h.keyLength[index] == 0)
        return fail("index ", index, " not declared in the header");
    if (idx.size() % 512 != 0 || idx.size() < 1024)
        return fail("index file of ", idx.size(), " bytes is not whole blocks (at least two)");
    const size_t blocks = idx.size() / 512;
    // Numbers 0 to 65535 fit a u16, so the cast of b to root below loses nothing.
    if (blocks > 65536)
        return fail(blocks, " blocks cannot be numbered by u16");
    // Block 0: the first root as created, never changed.
    std::vector<uint8_t> first(512, 0);
    first[4] = 1;
    if (std::memcmp(idx.data(), first.data(), 512) != 0)
        return "block 0 is not {0, 0, 1, 0, zeros}";
    uint16_t root = 0;
    // Starts at 1 because block 0 is a fixed image outside the tree, with zeros where a root has
    // its parent.
    for (size_t b = 1; b < blocks; ++b) {
        if (blockAt(idx, b).parent == 0) {
            if (root)
                return fail("two roots: ", root, " and ", b);
            root = static_cast<uint16_t>(b);
        }
    }
    if (!root)
        return "no root block";

    Walk w{rec, idx, h.recordLength, h.keyPosition[index], h.keyLength[index], blocks,
           std::vector<int>(blocks, 0), order};
    // visit skips the position check for the root, so it is made here.
    if (blockAt(idx, root).position != 0)
        return "root position is not 0";
    const uint64_t total = w.visit(root, 0, 0, 0, true, err);
    if (!err.empty())
        return err;
    // Catches blocks whose parent field is set but which no child entry reaches.
    for (size_t b = 1; b < blocks; ++b)
        if (!w.seen[b])
            return fail("block ", b, " is not in the tree");
    if (total != count || order->size() != count)
        return fail("index holds ", total, " keys, record file ", count, " records");
    // With the size already equal to count, numbers in range and without repeats mean that each
    // record is indexed exactly once.
    std::vector<char> present(count, 0);
    for (uint32_t r : *order) {
        if (r >= count)
            return fail("record number ", r, " beyond ", count, " records");
        if (present[r]++)
            return fail("record ", r, " indexed twice");
    }
    for (size_t i = 1; i < order->size(); ++i) {
        // Keys compare as unsigned bytes. Equal keys may stand in any order unless the option asks
        // for ascending record numbers.
        int c = std::memcmp(w.key((*order)[i - 1]), w.key((*order)[i]), w.klen);
        if (c > 0)
            return fail("keys out of order at rank ", i);
        if (c == 0 && opt.equalKeysInRecordOrder && (*order)[i - 1] > (*order)[i])
            return fail("equal keys not in record order at rank ", i);
    }
    return "";
}

}  // namespace dbfcheck
