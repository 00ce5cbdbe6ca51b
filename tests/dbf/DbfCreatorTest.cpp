// SD-DBF builder: file bytes, tree shape, cursor operations, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DBFCreator.h"
#include "DbfChecker.h"
#include "DbfTestUtil.h"

using dbfcheck::blockAt;
using dbfcheck::le16;
using dbftest::add;
using dbftest::record;
using dbftest::sound;

namespace {

// Key of 4 decimal digits at position 0 of a 12-byte record.
std::vector<uint8_t> keyed(int key, char tag = 'x') {
    // Padding to four digits makes byte order agree with number order: 9 and 10 become "0009" and
    // "0010", while a bare "9" would sort after "10".
    char text[16];
    std::snprintf(text, sizeof text, "%04d", key);
    return record(12, text, 0, tag);
}

// Builds one 512-byte header from the format alone, without calling the builder, so that a
// comparison really tests the builder's bytes. Index 0 asks for a header without a key entry. The
// tables at 278 (key lengths) and 296 (key positions) have one 16-bit slot per index number.
std::vector<uint8_t> expectedHeader(uint16_t recordLength, const std::string& name, int index, uint16_t keyPos,
                                    uint16_t keyLen) {
    std::vector<uint8_t> h(512, 0);
    // Fourteen bytes: the 13 characters of the text and its terminating NUL.
    std::memcpy(h.data(), "SD-DBF V01.00", 14);
    // The name is copied without its NUL; the zero fill of the block supplies it.
    std::memcpy(h.data() + 20, name.data(), name.size());
    // The low byte goes first: 300 is 0x012C and is stored as 2C 01.
    h[276] = static_cast<uint8_t>(recordLength);
    h[277] = static_cast<uint8_t>(recordLength >> 8);
    if (index) {
        // For index 1 the length lies in bytes 280 and 281, the position in bytes 298 and 299.
        h[278 + 2 * index] = static_cast<uint8_t>(keyLen);
        h[279 + 2 * index] = static_cast<uint8_t>(keyLen >> 8);
        h[296 + 2 * index] = static_cast<uint8_t>(keyPos);
        h[297 + 2 * index] = static_cast<uint8_t>(keyPos >> 8);
    }
    return h;
}

}  // namespace

// Whole images are compared, so a stray byte in a field that should be zero fails the test too. A
// null base name leaves just the ending ".DB0" as the stored name.
TEST(DbfFormat, FreshDatabaseWithOneIndexIsExactBytes) {
    DBFCreator db(nullptr);
    EXPECT_EQ(db.createDBF(300), 0);
    EXPECT_EQ(db.createIndex(1, 0, 13), 1);
    EXPECT_EQ(db.lastError(), 0);

    std::vector<uint8_t> expected = expectedHeader(300, ".DB0", 1, 0, 13);
    // The two headers differ on purpose: createIndex enters the key in the first copy, while the
    // second keeps the state that createDBF gave it.
    std::vector<uint8_t> second = expectedHeader(300, ".DB0", 0, 0, 0);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(db.recordImage().bytes(), expected);

    std::vector<uint8_t> block(512, 0);
    block[4] = 1;  // parent 0, position 0, own number 1, count 0
    // A new index has two blocks, and block 0 holds the same bytes as the empty root in block 1,
    // down to the own number 1.
    std::vector<uint8_t> index = block;
    index.insert(index.end(), block.begin(), block.end());
    EXPECT_EQ(db.indexImage(1).bytes(), index);
    EXPECT_TRUE(db.indexImage(2).empty());
    EXPECT_TRUE(sound(db));
}

// The length 0x0102 has two different bytes, so a swapped order would show up as 0x0201. The key
// at 0x0100 with length 2 ends exactly at the record's end: 256 + 2 = 258.
TEST(DbfFormat, RecordsFollowTheHeadersLittleEndianLengths) {
    DBFCreator db("xbase");
    ASSERT_EQ(db.createDBF(0x0102), 0);
    ASSERT_EQ(db.createIndex(3, 0x0100, 2), 1);
    std::vector<uint8_t> a = record(0x0102, "first"), b = record(0x0102, "second");
    add(db, a);
    add(db, b);
    const std::vector<uint8_t> img = db.recordImage().bytes();
    // Two headers of 512 bytes come first, so record n starts at 1024 + n * 258.
    ASSERT_EQ(img.size(), 1024u + 2 * 0x0102);
    EXPECT_EQ(img[276], 0x02);
    EXPECT_EQ(img[277], 0x01);
    // Index 3 has its slot 2 * 3 = 6 bytes into each table.
    EXPECT_EQ(le16(&img[278 + 6]), 2);
    EXPECT_EQ(le16(&img[296 + 6]), 0x0100);
    // The first character of the base name is replaced by A, so "xbase" is stored as "Abase", and
    // both header copies carry the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[20])), "Abase.DB0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img[512 + 20])), "Abase.DB0");
    EXPECT_TRUE(std::equal(a.begin(), a.end(), img.begin() + 1024));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), img.begin() + 1024 + 0x0102));
    EXPECT_TRUE(sound(db));
}

// A block holds at most 48 keys, so 48 additions fill the first leaf and one more splits it. 29
// and 49 share no factor, so (r * 29) % 49 yields each key from 0 to 48 once.
TEST(DbfTree, FortyNinthKeySplitsTheFirstLeaf) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    // Distinct keys in a shuffled order: record r has key (r * 29) % 49.
    for (int r = 0; r < 48; ++r)
        add(db, keyed((r * 29) % 49));
    {
        const std::vector<uint8_t> idx = db.indexImage(1).bytes();
        // Block 0 and the root: a full leaf stays whole until another key arrives.
        ASSERT_EQ(idx.size(), 1024u);
        auto b1 = blockAt(idx, 1);
        EXPECT_EQ(b1.count, 48);
        EXPECT_EQ(b1.parent, 0);
        EXPECT_TRUE(sound(db));
    }
    // Record 48 has key 1392 % 49 = 20, so the key that forces the split belongs in the left half.
    add(db, keyed((48 * 29) % 49));
    const std::vector<uint8_t> idx = db.indexImage(1).bytes();
    ASSERT_EQ(idx.size(), 4u * 512);
    // Turns a key back into its record number, because blocks hold record numbers and not key
    // bytes. The keys asked for lie in 0 to 48 and are all found; 999 would match no record.
    auto recordOfKey = [](int key) {
        for (int r = 0; r < 49; ++r)
            if ((r * 29) % 49 == key)
                return static_cast<uint32_t>(r);
        return 999u;
    };
    // The old root keeps number 1 and becomes the left leaf; the split adds the new root as block
    // 2 and the right leaf as block 3. The middle key moves up, so the 49 keys divide into 24 + 1
    // + 24.
    auto left = blockAt(idx, 1), root = blockAt(idx, 2), right = blockAt(idx, 3);
    EXPECT_EQ(left.count, 24);
    EXPECT_EQ(left.parent, 2);
    EXPECT_EQ(left.position, 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(left.record(i), recordOfKey(i));
    EXPECT_EQ(root.parent, 0);
    EXPECT_EQ(root.own, 2);
    EXPECT_EQ(root.count, 1);
    EXPECT_EQ(root.record(0), recordOfKey(24));
    // A child count covers the keys below that child and leaves out the separator, hence 24 on
    // each side of key 24.
    EXPECT_EQ(root.childBlock(0), 1);
    EXPECT_EQ(root.childCount(0), 24u);
    EXPECT_EQ(root.childBlock(1), 3);
    EXPECT_EQ(root.childCount(1), 24u);
    EXPECT_EQ(right.own, 3);
    EXPECT_EQ(right.parent, 2);
    EXPECT_EQ(right.position, 1);
    EXPECT_EQ(right.count, 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(right.record(i), recordOfKey(25 + i));
    EXPECT_TRUE(sound(db, true));
}

// Each of the 7 keys goes to 42 or 43 records, so a new entry has to be placed behind a long run
// of equal ones.
TEST(DbfTree, EqualKeysStayInInsertionOrder) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    // 300 records over 7 keys, enough for several levels of splits among equal keys.
    for (int r = 0; r < 300; ++r)
        add(db, keyed((r * 5) % 7, static_cast<char>('a' + r % 26)));
    EXPECT_TRUE(sound(db, true));
    std::vector<uint32_t> o = dbftest::order(db, 1);
    ASSERT_EQ(o.size(), 300u);
    // Key order, then record order within a key.
    std::vector<uint32_t> expected(300);
    for (uint32_t i = 0; i < 300; ++i)
        expected[i] = i;
    // The stable sort keeps ascending record numbers among equal keys: key 0 lists records 0, 7,
    // 14 and so on, then key 1 lists 3, 10, 17.
    std::stable_sort(expected.begin(), expected.end(), [](uint32_t a, uint32_t b) { return (a * 5) % 7 < (b * 5) % 7; });
    EXPECT_EQ(o, expected);
}

// The cases for index 2 run before it is created. If a refused call left an index behind, the
// later cases would report 19 instead of 17 and the final createIndex would fail.
TEST(DbfErrors, CreateIndexRefusals) {
    struct Case {
        int index, pos, len, error;
    } cases[] = {
        {0, 0, 4, 13}, {9, 0, 4, 13}, {-1, 0, 4, 13},   // index number
        {1, 0, 4, 19},                                  // exists
        {2, 9, 4, 17}, {2, 12, 1, 17}, {2, -1, 2, 17},  // key outside the record
        {2, 0, 0, 17}, {2, 0, -3, 17}, {2, 0, 13, 17},
        {2, 1, 0x7fffffff, 17},                         // no overflow in pos + len
    };
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    for (const Case& c : cases) {
        EXPECT_EQ(db.createIndex(c.index, c.pos, c.len), 0) << c.index << " " << c.pos << " " << c.len;
        EXPECT_EQ(db.lastError(), c.error) << c.index << " " << c.pos << " " << c.len;
    }
    // Position 8 plus length 4 is 12, equal to the record length, so that limit is inclusive.
    EXPECT_EQ(db.createIndex(2, 8, 4), 1);  // the last byte still fits
    EXPECT_EQ(db.chkValidIdx(2), 1);
}

// Numbers 0 and 9 lie outside 1 to 8 and give error 13; 2 and 8 are in range but were not created
// and give 14.
TEST(DbfErrors, IndexChecksOfCursorOperations) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    add(db, keyed(5));
    uint8_t buf[13];
    struct Case {
        int index, error;
    } cases[] = {{0, 13}, {9, 13}, {2, 14}, {8, 14}};
    for (const Case& c : cases) {
        // Calls for which 0 is a proper answer, a rank or "not found", report failure with -1; the
        // others return 1 for success and 0 for failure.
        EXPECT_EQ(db.lseekDBF(c.index, 0, 0), -1);
        EXPECT_EQ(db.lastError(), c.error);
        EXPECT_EQ(db.tellDBF(c.index), -1);
        EXPECT_EQ(db.getMember(c.index, buf, sizeof buf), 0);
        EXPECT_EQ(db.updateMember(c.index, buf, sizeof buf), 0);
        EXPECT_EQ(db.hasMember(c.index, "0005", 4), -1);
        EXPECT_EQ(db.deleteMember(c.index), 0);
        EXPECT_EQ(db.lastError(), c.error);
        EXPECT_EQ(db.chkValidIdx(c.index), 0);
        EXPECT_EQ(db.lastError(), c.error);
    }
    EXPECT_EQ(db.removeIndex(0), 0);
    EXPECT_EQ(db.lastError(), 13);
    EXPECT_EQ(db.removeIndex(5), 1);  // in range, simply not there
    EXPECT_EQ(db.lastError(), 14);
    // The index is valid here; it is the origin that is refused, since 0, 1 and 2 are the accepted
    // ones.
    EXPECT_EQ(db.lseekDBF(1, 0, 3), -1);
    EXPECT_EQ(db.lastError(), 9);
    // The refused deletions above left the one record in place.
    EXPECT_EQ(db.memberInDBF(), 1);
}

TEST(DbfErrors, RebuildIndex) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    // 37 and 120 share no factor, so the 120 numbers are distinct. Record 1 reads "1037-b": index
    // 1 takes the first four bytes, and byte 5 repeats every three records, which later gives
    // index 2 long runs of equal keys.
    for (int r = 0; r < 120; ++r)
        add(db, record(12, std::to_string(1000 + (r * 37) % 120) + "-" + static_cast<char>('a' + r % 3)));

    EXPECT_EQ(db.rebuildIndex(0, 1, 0, 4), 0);
    EXPECT_EQ(db.lastError(), 13);
    EXPECT_EQ(db.rebuildIndex(2, 2, 0, 4), 0);  // the source is removed first
    EXPECT_EQ(db.lastError(), 20);
    EXPECT_EQ(db.rebuildIndex(2, 7, 0, 4), 0);
    EXPECT_EQ(db.lastError(), 20);
    EXPECT_EQ(db.rebuildIndex(2, 1, 10, 4), 0);
    EXPECT_EQ(db.lastError(), 17);
    // None of the refused rebuilds leaves an index 2 behind.
    EXPECT_EQ(db.chkValidIdx(2), 0);

    // Index 2 over byte 5 (a, b or c), built in the key order of index 1.
    ASSERT_EQ(db.lseekDBF(1, 17, 0), 17);
    ASSERT_EQ(db.rebuildIndex(2, 1, 5, 1), 1);
    EXPECT_EQ(db.tellDBF(1), 17);  // the source cursor is back
    EXPECT_TRUE(sound(db));
    std::vector<uint32_t> by1 = dbftest::order(db, 1), by2 = dbftest::order(db, 2);
    const std::vector<uint8_t> img = db.recordImage().bytes();
    // Equal keys keep the order in which the source index delivers them, not record order: record
    // 6 ("1102-a") comes before record 3 ("1111-a"). A stable sort of index 1's order by byte 5
    // predicts exactly that.
    std::vector<uint32_t> expected = by1;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uint32_t a, uint32_t b) { return img[1024 + a * 12 + 5] < img[1024 + b * 12 + 5]; });
    EXPECT_EQ(by2, expected);
    const std::vector<uint8_t> header = db.recordImage().bytes();
    EXPECT_EQ(le16(&header[278 + 4]), 1);
    EXPECT_EQ(le16(&header[296 + 4]), 5);

    ASSERT_EQ(db.removeIndex(2), 1);
    EXPECT_TRUE(db.indexImage(2).empty());
    // Removing an index also clears its key length in the record file's header.
    EXPECT_EQ(le16(&db.recordImage().data()[278 + 4]), 0);
}

// The cases run in sequence, and the relative ones start where the last successful seek left the
// cursor: 250, then 7 further to 257, then 257 back to 0. Origin 2 counts from the last record and
// not from one past it, so offset 0 gives 499.
TEST(DbfCursor, SeekFromStartCursorAndEnd) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    EXPECT_EQ(db.lseekDBF(1, 5, 0), 0);  // no records: 0, cursor stays
    const int n = 500;
    for (int r = 0; r < n; ++r)
        add(db, keyed((r * 211) % n));  // record r has key (r*211)%500, all distinct
    std::vector<uint32_t> o = dbftest::order(db, 1);
    struct Case {
        long offset;
        int origin;
        long result;
        int error;
    } cases[] = {
        {0, 2, n - 1, 0}, {1, 2, -1, 15}, {-3, 2, n - 4, 0}, {0, 0, 0, 0},     {-1, 0, -1, 15},
        {n, 0, -1, 15},   {250, 0, 250, 0}, {7, 1, 257, 0},  {-257, 1, 0, 0}, {-1, 1, -1, 15},
        {n - 1, 1, n - 1, 0}, {0x7fffffffffffffffL, 1, -1, 15}, {0x7fffffffffffffffL, 2, -1, 15},
    };
    long last = 0;
    // The two largest offsets would overflow when added to the cursor at 499 or to the end; they
    // must come back as error 15 and not as a wrapped rank.
    for (const Case& c : cases) {
        EXPECT_EQ(db.lseekDBF(1, c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
        EXPECT_EQ(db.lastError(), c.error);
        if (c.result >= 0)
            last = c.result;
        EXPECT_EQ(db.tellDBF(1), last);  // failures leave the cursor
        uint8_t buf[13];
        ASSERT_EQ(db.getMember(1, buf, sizeof buf), 1);
        // o turns the rank into a record number, from which the key follows by the formula used
        // for the additions.
        std::vector<uint8_t> want = keyed((o[last] * 211) % n);
        EXPECT_EQ(std::memcmp(buf, want.data(), 12), 0);
        EXPECT_EQ(buf[12], 0);
    }
}

// Keys rise with the record number, so rank and record number agree: 2 * 45 + 10 = 100 puts "0100"
// at rank 45. On an empty index a look-up answers 0, which is not an error.
TEST(DbfCursor, HasMember) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    EXPECT_EQ(db.hasMember(1, "0001", 4), 0);
    for (int r = 0; r < 200; ++r)
        add(db, keyed(2 * r + 10));  // even keys 10..408
    EXPECT_EQ(db.hasMember(1, "0100", 4), 1);
    EXPECT_EQ(db.tellDBF(1), 45);
    EXPECT_EQ(db.hasMember(1, "0101", 4), 0);
    EXPECT_EQ(db.tellDBF(1), 46);  // on the next greater key
    EXPECT_EQ(db.hasMember(1, "0001", 4), 0);
    EXPECT_EQ(db.tellDBF(1), 0);
    EXPECT_EQ(db.hasMember(1, "9999", 4), 0);
    EXPECT_EQ(db.tellDBF(1), 199);  // past every key: on the largest
    uint8_t buf[13];
    ASSERT_EQ(db.getMember(1, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0408");
    // The -1 keeps a refused look-up apart from 0, which means that the key is not there.
    EXPECT_EQ(db.hasMember(1, "0408", 3), -1);  // shorter than the key
    EXPECT_EQ(db.lastError(), DBFCreator::kShortBuffer);
}

// The keys fall from 50 to 46 as the record number rises, so record 4 is the last in the file but
// has rank 0 in the index.
TEST(DbfDelete, LastRecordOnlyShortensTheFile) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    for (int r = 0; r < 5; ++r)
        add(db, keyed(50 - r));
    const std::vector<uint8_t> before = db.recordImage().bytes();
    ASSERT_EQ(db.hasMember(1, "0046", 4), 1);  // record 4, the last
    ASSERT_EQ(db.deleteMember(1), 1);
    const std::vector<uint8_t> after = db.recordImage().bytes();
    ASSERT_EQ(after.size(), before.size() - 12);
    // Headers and the other four records keep their bytes, since there is no gap to fill.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));
    EXPECT_EQ(db.memberInDBF(), 4);
    EXPECT_TRUE(sound(db));
    EXPECT_EQ(db.tellDBF(1), 0);  // the key that took the deleted one's rank
}

// The record file has no holes: when record 1 goes, record 99 moves into its slot, and the entries
// for 99 in both indexes must then name 1. Record 1 has key 13, and record 99 has key 1287 % 100 =
// 87.
TEST(DbfDelete, OtherRecordTakesTheLastRecordsPlace) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    ASSERT_EQ(db.createIndex(2, 6, 2), 1);
    // Keys of index 2 ("zz" for the last record) put it last there.
    for (int r = 0; r < 100; ++r) {
        std::vector<uint8_t> rec = keyed((r * 13) % 100);
        // The other keys run from "aa" to "ta", so "zz" is the greatest and its entry keeps the
        // last rank.
        std::string k2 = r == 99 ? "zz" : std::string(1, static_cast<char>('a' + r % 20)) + "a";
        std::memcpy(rec.data() + 6, k2.data(), 2);
        add(db, rec);
    }
    // This is a copy of the bytes, taken before the deletion moves the record and shortens the
    // image.
    const std::vector<uint8_t> lastRec(db.recordImage().data() + 1024 + 99 * 12, db.recordImage().data() + 1024 + 100 * 12);
    ASSERT_EQ(db.hasMember(1, "0013", 4), 1);  // record 1
    EXPECT_EQ(db.cursor(1).record, 1u);
    ASSERT_EQ(db.deleteMember(1), 1);
    EXPECT_EQ(db.memberInDBF(), 99);
    const std::vector<uint8_t> img = db.recordImage().bytes();
    ASSERT_EQ(img.size(), 1024u + 99 * 12);
    EXPECT_TRUE(std::equal(lastRec.begin(), lastRec.end(), img.begin() + 1024 + 12));  // now record 1
    EXPECT_TRUE(sound(db));
    // The entries that named record 99 name record 1.
    std::vector<uint32_t> o2 = dbftest::order(db, 2);
    EXPECT_EQ(o2.back(), 1u);
    EXPECT_EQ(db.hasMember(1, "0087", 4), 1);  // key of old record 99
    EXPECT_EQ(db.cursor(1).record, 1u);
    EXPECT_EQ(db.hasMember(1, "0013", 4), 0);
}

// Outside the root a block needs at least 24 keys. Ascending additions leave leaves at that
// minimum, so a single deletion can make one too small. It borrows when the sibling has a key to
// spare and merges when the sibling has just 24.
TEST(DbfDelete, BorrowFromSiblingThenMergeAndFreeBlocks) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    for (int k = 0; k < 49; ++k)
        add(db, keyed(k));  // leaves 1 (0..23) and 3 (25..48), root 2 with key 24
    add(db, keyed(60));     // right leaf: 25 keys
    ASSERT_TRUE(sound(db));

    // Left leaf drops to 23 and borrows through the root: separator 24 comes down, 25 goes up.
    ASSERT_EQ(db.hasMember(1, "0003", 4), 1);
    ASSERT_EQ(db.deleteMember(1), 1);
    ASSERT_TRUE(sound(db));
    {
        const std::vector<uint8_t> idx = db.indexImage(1).bytes();
        // Borrowing moves keys between existing blocks, so the file keeps its four blocks.
        ASSERT_EQ(idx.size(), 4u * 512);
        auto left = blockAt(idx, 1), root = blockAt(idx, 2), right = blockAt(idx, 3);
        EXPECT_EQ(left.count, 24);
        EXPECT_EQ(right.count, 24);
        EXPECT_EQ(root.childCount(0), 24u);
        EXPECT_EQ(root.childCount(1), 24u);
        // A block entry is a record number, so the separator's key has to be read from the record
        // image.
        const uint8_t* key = db.recordImage().data() + 1024 + 12 * root.record(0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(key), 4), "0025");
    }
    // Now both leaves hold 24: one more removal merges them into 48 keys, and
    // the emptied root collapses onto the merged leaf.
    ASSERT_EQ(db.hasMember(1, "0040", 4), 1);
    ASSERT_EQ(db.deleteMember(1), 1);
    ASSERT_TRUE(sound(db));
    {
        const std::vector<uint8_t> idx = db.indexImage(1).bytes();
        // 24 + 1 + 23 = 48 keys fit in one block, which leaves block 0 and the root.
        ASSERT_EQ(idx.size(), 2u * 512);
        auto root = blockAt(idx, 1);
        EXPECT_EQ(root.parent, 0);
        EXPECT_EQ(root.count, 48);
    }

    // A bigger tree: merges free blocks in the middle of the file, whose places
    // the last block takes; the checker finds no holes and every link right.
    for (int k = 100; k < 1300; ++k)
        add(db, keyed(k));
    ASSERT_TRUE(sound(db));
    const size_t blocksBefore = db.indexImage(1).size() / 512;
    // Checking after each of the 600 deletions shows a wrong link or count at the step that caused
    // it, before later merges cover it.
    for (int k = 100; k < 1300; k += 2) {
        char key[8];
        std::snprintf(key, sizeof key, "%04d", k);
        ASSERT_EQ(db.hasMember(1, key, 4), 1);
        ASSERT_EQ(db.deleteMember(1), 1);
        ASSERT_TRUE(sound(db)) << "after deleting " << key;
    }
    EXPECT_LT(db.indexImage(1).size() / 512, blocksBefore);
}

// Names of 3 to 250 characters are accepted, with the first character replaced by A. A refused
// name is not stored.
TEST(DbfNames, SetBaseName) {
    struct Case {
        const char* name;
        int result, error;
        const char* stored;
    } cases[] = {
        {"ab", -1, 1, ""},
        {"abc", 0, 0, "Abc"},
        {"dbf01", 0, 0, "Abf01"},
    };
    for (const Case& c : cases) {
        DBFCreator db;
        EXPECT_EQ(db.setBaseName(c.name), c.result) << c.name;
        EXPECT_EQ(db.lastError(), c.error) << c.name;
        EXPECT_EQ(db.baseName(), c.stored);
    }
    DBFCreator db;
    // A null name fails with -1 like a bad length does, but leaves the error at 0.
    EXPECT_EQ(db.setBaseName(nullptr), -1);
    EXPECT_EQ(db.lastError(), 0);
    EXPECT_EQ(db.setBaseName(std::string(251, 'n').c_str()), -1);
    EXPECT_EQ(db.lastError(), 1);
    // With ".DB0" the longest name has 254 characters. From byte 20 on, its NUL falls on byte 274,
    // just before the record length at 276.
    const std::string longest(250, 'n');
    EXPECT_EQ(db.setBaseName(longest.c_str()), 0);
    ASSERT_EQ(db.createDBF(10), 0);
    const std::string field(reinterpret_cast<const char*>(db.recordImage().data() + 20));
    EXPECT_EQ(field, "A" + longest.substr(1) + ".DB0");
    EXPECT_TRUE(sound(db));
}

TEST(DbfImages, AddMemberLeavesAnUncreatedIndexEmpty) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    add(db, keyed(1));
    EXPECT_TRUE(db.indexImage(4).empty());
    EXPECT_EQ(db.chkValidIdx(4), 0);
    EXPECT_EQ(db.lastError(), 14);
}

// These calls work on the raw bytes of image 5 and need no database. Each step starts from the
// position and length left by the one before, so their order matters.
TEST(DbfImages, ReadSeekWriteTruncate) {
    DBFCreator db;
    uint8_t buf[8];
    db.writeDB(5, "abcdef", 6);
    EXPECT_EQ(db.tellDB(5), 6u);
    db.seekDB(5, 4, 0);
    // A fill other than zero proves that readDB itself writes the zeros.
    std::memset(buf, 0x55, sizeof buf);
    db.readDB(5, buf, 8);  // two bytes, then zeros
    EXPECT_EQ(std::memcmp(buf, "ef\0\0\0\0\0\0", 8), 0);
    // The position advances by the two bytes that existed, from 4 to 6, and not by the eight asked
    // for.
    EXPECT_EQ(db.tellDB(5), 6u);
    db.seekDB(5, 100, 0);  // a set stops at the end
    EXPECT_EQ(db.tellDB(5), 6u);
    EXPECT_EQ(db.indexImage(5).size(), 6u);
    db.seekDB(5, 4, 1);  // a relative move past the end lengthens with zeros
    EXPECT_EQ(db.tellDB(5), 10u);
    EXPECT_EQ(db.indexImage(5).size(), 10u);
    db.seekDB(5, 3, 2);
    EXPECT_EQ(db.indexImage(5).size(), 13u);
    EXPECT_EQ(db.tellDB(5), 13u);
    db.seekDB(5, -5, 2);
    EXPECT_EQ(db.tellDB(5), 8u);
    // 8 - 50 stops at the start of the image.
    db.seekDB(5, -50, 1);
    EXPECT_EQ(db.tellDB(5), 0u);
    db.seekDB(5, 1, 7);  // other origins do nothing
    EXPECT_EQ(db.tellDB(5), 0u);
    db.idxTruncate(5, 3);
    EXPECT_EQ(db.indexImage(5).bytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    // A size beyond the end lengthens the image with zeros.
    db.idxTruncate(5, 5);
    EXPECT_EQ(db.indexImage(5).bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0}));
    db.removeDB(5);
    EXPECT_TRUE(db.indexImage(5).empty());
    EXPECT_EQ(db.tellDB(5), 0u);
    db.writeDB(9, "x", 1);  // no such image
    EXPECT_EQ(db.tellDB(9), 0u);
    // The record image follows the same rule: it was empty and grows to 20 bytes.
    db.dbfTruncate(20);
    EXPECT_EQ(db.recordImage().size(), 20u);
}

// Removing the database takes the record length with it, so even a well-formed 12-byte record is
// refused until createDBF runs again. The index has to be created again as well.
TEST(DbfImages, RemoveDbfEmptiesImagesAndCreateStartsAgain) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    ASSERT_EQ(db.createIndex(2, 4, 4), 1);
    for (int r = 0; r < 60; ++r)
        add(db, keyed(r));
    EXPECT_EQ(db.removeDBF(), 1);
    EXPECT_TRUE(db.recordImage().empty());
    EXPECT_TRUE(db.indexImage(1).empty());
    EXPECT_TRUE(db.indexImage(2).empty());
    // With no database, records and indexes are refused.
    EXPECT_EQ(db.addMember(keyed(1).data(), 12), 0);
    EXPECT_EQ(db.lastError(), DBFCreator::kBadRecordLength);
    EXPECT_EQ(db.createIndex(1, 0, 4), 0);
    ASSERT_EQ(db.createDBF(12), 0);
    EXPECT_EQ(db.memberInDBF(), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    add(db, keyed(3));
    EXPECT_TRUE(sound(db));
}

// ---------------------------------------------------------------- mended faults

// The record image removed as a raw image (removeDB(0)) has no buffer left;
// the index operations that read the header still run on it.
TEST(DbfImages, IndexOperationsAfterTheRecordImageWasRemoved) {
    // Unlike removeDBF, removeDB(0) empties the record image alone and leaves the index images.
    // With the header gone there is no record length to check a key against, so removing an index
    // still works but creating one is refused.
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    ASSERT_EQ(db.createIndex(2, 4, 4), 1);
    db.removeDB(0);
    ASSERT_TRUE(db.recordImage().empty());
    EXPECT_EQ(db.removeIndex(1), 1);
    EXPECT_TRUE(db.indexImage(1).empty());
    EXPECT_EQ(db.createIndex(1, 0, 4), 0);
    EXPECT_EQ(db.lastError(), DBFCreator::kBadRecordLength);
}

// The header stores the record length in 16 bits, so the range is 1 to 65535. Cut to 16 bits,
// 65536 would become 0 and 100000 would become 34464.
TEST(DbfLimits, RecordLengthOutsideU16IsRefused) {
    struct Case {
        unsigned long length;
        int result, error;
    } cases[] = {{0, -1, 21}, {65536, -1, 21}, {100000, -1, 21}, {1, 0, 0}, {65535, 0, 0}};
    for (const Case& c : cases) {
        DBFCreator db;
        EXPECT_EQ(db.createDBF(c.length), c.result) << c.length;
        EXPECT_EQ(db.lastError(), c.error) << c.length;
        // A refused length leaves the image empty; an accepted one leaves the two headers.
        EXPECT_EQ(db.recordImage().size(), c.result == 0 ? 1024u : 0u);
    }
    DBFCreator db;  // no database started: record length 0
    std::vector<uint8_t> rec(16, 'r');
    EXPECT_EQ(db.addMember(rec.data(), rec.size()), 0);
    EXPECT_EQ(db.lastError(), 21);
    EXPECT_TRUE(db.recordImage().empty());
}

// Sizes needed here: 600 bytes to add or update a record, 601 to read one because of the closing
// NUL, and 300 for a look-up key.
TEST(DbfLimits, BuffersShorterThanRecordOrKeyAreRefused) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(600), 0);  // longer than the upload's 512-byte record buffer
    ASSERT_EQ(db.createIndex(1, 0, 300), 1);
    std::vector<uint8_t> small(512, 'a'), full(600, 'b');
    EXPECT_EQ(db.addMember(small.data(), small.size()), 0);
    EXPECT_EQ(db.lastError(), DBFCreator::kShortBuffer);
    EXPECT_EQ(db.memberInDBF(), 0);
    EXPECT_EQ(db.addMember(nullptr, 600), 0);
    add(db, full);
    std::vector<uint8_t> out(600);
    EXPECT_EQ(db.getMember(1, out.data(), out.size()), 0);  // no room for the NUL
    EXPECT_EQ(db.lastError(), DBFCreator::kShortBuffer);
    out.resize(601);
    EXPECT_EQ(db.getMember(1, out.data(), out.size()), 1);
    EXPECT_TRUE(std::equal(full.begin(), full.end(), out.begin()));
    EXPECT_EQ(db.updateMember(1, small.data(), small.size()), 0);
    EXPECT_EQ(db.hasMember(1, small.data(), 299), -1);
    // Finding the key of b's also shows that the refused update with a's changed nothing.
    EXPECT_EQ(db.hasMember(1, full.data(), 300), 1);  // keys longer than 264 bytes work
    db.findMem(1, small.data(), 10, 0);
    EXPECT_EQ(db.lastError(), DBFCreator::kShortBuffer);
    EXPECT_TRUE(sound(db));
}

// A new index has a cursor but no record under it. The first addition puts the cursor on the new
// record, so the second update works without a seek.
TEST(DbfLimits, UpdateWithoutARecordUnderTheCursorIsRefused) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    std::vector<uint8_t> rec = keyed(7);
    EXPECT_EQ(db.updateMember(1, rec.data(), rec.size()), 0);
    EXPECT_EQ(db.lastError(), DBFCreator::kNoRecord);
    EXPECT_EQ(db.recordImage().size(), 1024u);  // no phantom record
    add(db, rec);
    EXPECT_EQ(db.updateMember(1, keyed(7, 'q').data(), 12), 1);
    // Byte 11 carries the tag and lies outside the key, so the index stays in order.
    EXPECT_EQ(db.recordImage().data()[1024 + 11], 'q');
}

// The left leaf has ranks 0 to 23, the root key rank 24, the right leaf ranks 25 to 48. One past a
// leaf's end names no entry in that leaf, so the deletion has to go by rank and take the key from
// the block above.
TEST(DbfLimits, DeleteAfterFindPastALeafDeletesTheKeyOfThatRank) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    for (int k = 0; k < 49; ++k)
        add(db, keyed(2 * k));  // root key 48 (rank 24) above two leaves
    // A look-up of 47 ends one past the left leaf's last key; rank 24 is the root key.
    db.findMem(1, "0047", 4, 0);
    EXPECT_EQ(db.tellDBF(1), 24);
    ASSERT_EQ(db.deleteMember(1), 1);
    EXPECT_EQ(db.hasMember(1, "0048", 4), 0);
    EXPECT_EQ(db.memberInDBF(), 48);
    EXPECT_TRUE(sound(db));
    // Past the largest key there is no record at that rank: nothing is deleted.
    db.findMem(1, "9999", 4, 1);
    // With 48 keys left the ranks run from 0 to 47, so 48 names none.
    EXPECT_EQ(db.tellDBF(1), 48);
    EXPECT_EQ(db.deleteMember(1), 0);
    EXPECT_EQ(db.memberInDBF(), 48);
    EXPECT_TRUE(sound(db));
}

TEST(DbfLimits, IndexThatWouldNeedMoreThan65536BlocksIsRefused) {
    // Ascending keys leave every leaf half full: about 1.6 million records fill
    // the 65536 block numbers of an index.
    DBFCreator db;
    ASSERT_EQ(db.createDBF(4), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    uint32_t r = 0;
    uint8_t rec[4];
    for (; r < 3000000; ++r) {
        // The most significant byte goes first so that byte order equals number order: 255 and 256
        // compare as 00 00 00 FF and 00 00 01 00. Without this the keys would not be ascending and
        // the leaves would fill differently.
        rec[0] = static_cast<uint8_t>(r >> 24);
        rec[1] = static_cast<uint8_t>(r >> 16);
        rec[2] = static_cast<uint8_t>(r >> 8);
        rec[3] = static_cast<uint8_t>(r);
        // Leaving the loop here keeps r equal to the number of stored records and rec holding the
        // refused one, which the last line of the test adds again.
        if (db.addMember(rec, 4) != 1)
            break;
    }
    // Three million just bounds the loop; reaching it would mean that no addition was refused.
    ASSERT_LT(r, 3000000u);
    EXPECT_EQ(db.lastError(), DBFCreator::kIndexFull);
    EXPECT_EQ(db.memberInDBF(), static_cast<long>(r));  // the refused record was not stored
    EXPECT_LE(db.indexImage(1).size() / 512, 65536u);
    EXPECT_EQ(db.recordImage().size(), 1024u + 4u * r);
    EXPECT_TRUE(sound(db, true));
    // Deleting makes room again.
    ASSERT_EQ(db.lseekDBF(1, 0, 0), 0);
    // The cursor stays at rank 0, where the next smallest key moves up, so the loop removes the
    // 5000 smallest keys without seeking again.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(db.deleteMember(1), 1);
    EXPECT_EQ(db.addMember(rec, 4), 1);
}

TEST(DbfLimits, RebuildThatWouldNeedMoreThan65536BlocksIsRefused) {
    // Random keys fill blocks to about two thirds, so index 1 holds two million
    // records; a rebuild fed in ascending key order leaves its blocks half full
    // and runs out of block numbers.
    DBFCreator db;
    ASSERT_EQ(db.createDBF(8), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    std::mt19937 rng(3);
    uint8_t rec[8] = {};
    // Two million records at about 32 keys a block need some 62500 blocks; at 24 keys a block they
    // need about 83000. The limit of 65536 lies between, so index 1 fits and its rebuild does not.
    for (int i = 0; i < 2000000; ++i) {
        const uint32_t v = rng();
        std::memcpy(rec, &v, 4);
        ASSERT_EQ(db.addMember(rec, 8), 1) << i;
    }
    ASSERT_EQ(db.lseekDBF(1, 12345, 0), 12345);
    // The three-byte key is the front of index 1's four-byte key, so walking index 1 delivers the
    // new keys in ascending order.
    EXPECT_EQ(db.rebuildIndex(2, 1, 0, 3), 0);
    EXPECT_EQ(db.lastError(), DBFCreator::kIndexFull);
    EXPECT_TRUE(db.indexImage(2).empty());  // no half-built index is left
    // The refused rebuild must also take back the header entry and return the source cursor to its
    // place.
    EXPECT_EQ(le16(db.recordImage().data() + 278 + 4), 0);
    EXPECT_EQ(db.tellDBF(1), 12345);
    EXPECT_TRUE(sound(db));
}

// updateMember writes the record's bytes and leaves the index alone: the record with the new key
// 99 stays at rank 0, ahead of 20 and 30. Changing key bytes this way therefore leaves the index
// out of order.
TEST(DbfBehaviour, UpdateMemberDoesNotReorderTheIndex) {
    DBFCreator db;
    ASSERT_EQ(db.createDBF(12), 0);
    ASSERT_EQ(db.createIndex(1, 0, 4), 1);
    for (int k = 1; k <= 3; ++k)
        add(db, keyed(k * 10));
    ASSERT_EQ(db.lseekDBF(1, 0, 0), 0);
    ASSERT_EQ(db.updateMember(1, keyed(99).data(), 12), 1);
    std::vector<uint32_t> o;
    // The checker is called directly because its message is what the test expects; a sound index
    // would fail here.
    const std::string err = dbfcheck::checkIndexFile(db.recordImage().bytes(), 1, db.indexImage(1).bytes(), {}, &o);
    EXPECT_NE(err.find("out of order"), std::string::npos) << err;
    ASSERT_EQ(db.lseekDBF(1, 0, 0), 0);
    uint8_t buf[13];
    ASSERT_EQ(db.getMember(1, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0099");
}
