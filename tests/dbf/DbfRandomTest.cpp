// Seeded random add / delete / update / rebuild sequences, compared after every
// step with a plain sorted model and passed through the independent checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "DBFCreator.h"
#include "DbfChecker.h"

namespace {

// The keys cover bytes 0 to 7 of a record, which leaves the upper half free for updates that must
// not disturb any order.
constexpr size_t kLen = 16;
struct KeyDef {
    int index, pos, len;
};
// Index 1: two bytes from a small alphabet (many equal keys); index 2: six
// random bytes; index 5: three bytes overlapping both. Bytes 8..15 are no key.
constexpr KeyDef kKeys[] = {{1, 0, 2}, {2, 2, 6}, {5, 1, 3}};

using Rec = std::vector<uint8_t>;

// Holds the records in file order and, for each index, the record numbers in key order with the
// cursor as a rank. It predicts cursors as well as contents, so its cursor rules must match those
// of DBFCreator step by step. The arrays are subscripted by index number, so slots 1, 2 and 5 are
// in use.
struct Model {
    std::vector<Rec> records;
    std::vector<uint32_t> order[9];
    long cursor[9] = {};

    static int cmp(const Rec& a, const Rec& b, const KeyDef& k) {
        return std::memcmp(a.data() + k.pos, b.data() + k.pos, k.len);
    }

    void add(const Rec& rec) {
        const uint32_t r = static_cast<uint32_t>(records.size());
        // The record goes in first because the search below compares records by number, r among
        // them.
        records.push_back(rec);
        const long count = static_cast<long>(records.size());
        for (const KeyDef& k : kKeys) {
            auto& o = order[k.index];
            // After every equal key.
            auto at = std::upper_bound(o.begin(), o.end(), r, [&](uint32_t x, uint32_t y) {
                return cmp(records[x], records[y], k) < 0;
            });
            const long after = at - o.begin();
            o.insert(at, r);
            // The cursor stays with its record: at rank 5 it moves to 6 when the new entry lands
            // at rank 3, and stays when it lands at 7. The very first record would push it to 1,
            // past the end, so it takes the new entry's rank 0.
            const long before = cursor[k.index];
            const long target = before >= after ? before + 1 : before;
            cursor[k.index] = target <= count - 1 ? target : after;
        }
    }

    // Deletes the record at rank `rank` of index n (the cursor is put there first).
    void remove(int n, long rank) {
        const long count = static_cast<long>(records.size());
        const uint32_t r = order[n][rank];
        for (const KeyDef& k : kKeys) {
            auto& o = order[k.index];
            // Rank of the record in this index; for index n it equals `rank`.
            const long e = std::find(o.begin(), o.end(), r) - o.begin();
            o.erase(o.begin() + e);
            // In index n the cursor keeps its rank, so the next key moves under it. Elsewhere it
            // follows its record: of 10 entries, cursor 7 with entry 3 removed becomes 6. A cursor
            // on the last rank steps back by one, and when nothing is left it stays at 0.
            const long saved = k.index == n ? rank : cursor[k.index];
            long target;
            if (k.index == n)
                target = saved == count - 1 ? count - 2 : saved;
            else
                target = saved == count - 1 ? count - 2 : (saved > e ? saved - 1 : saved);
            cursor[k.index] = target >= 0 ? target : saved;
        }
        // The last record fills the gap. Its key is unchanged, so its ranks hold and just the
        // number in the entries changes. This has to follow the erasing above, or r would be
        // listed twice.
        const uint32_t last = static_cast<uint32_t>(count - 1);
        if (r != last) {
            for (const KeyDef& k : kKeys)
                std::replace(order[k.index].begin(), order[k.index].end(), last, r);
            records[r] = records[last];
        }
        records.pop_back();
    }

    // Inserts the records in the source's key order, each behind its equals, so ties follow the
    // source and not the record number. The cursor ends on the entry inserted last.
    void rebuild(const KeyDef& k, int source) {
        std::vector<uint32_t> o;
        long after = 0;
        for (uint32_t r : order[source]) {
            auto at = std::upper_bound(o.begin(), o.end(), r, [&](uint32_t x, uint32_t y) {
                return cmp(records[x], records[y], k) < 0;
            });
            after = at - o.begin();
            o.insert(at, r);
        }
        order[k.index] = o;
        cursor[k.index] = after;
    }
};

class RandomSequence : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomSequence, AgreesWithSortedModel) {
    std::mt19937 rng(GetParam());
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Four values for byte 0 and five for byte 1 give index 1 just 20 different keys, so ties are
    // frequent.
    auto newRecord = [&]() {
        Rec rec(kLen);
        rec[0] = static_cast<uint8_t>('A' + uniform(0, 3));
        rec[1] = static_cast<uint8_t>('a' + uniform(0, 4));
        for (size_t i = 2; i < kLen; ++i)
            rec[i] = static_cast<uint8_t>(uniform(0, 255));
        return rec;
    };

    DBFCreator db;
    Model model;
    ASSERT_EQ(db.createDBF(kLen), 0);
    for (const KeyDef& k : kKeys)
        ASSERT_EQ(db.createIndex(k.index, k.pos, k.len), 1);

    const int kSteps = 6000;
    for (int step = 0; step < kSteps; ++step) {
        // Grow, shrink to nothing, grow again.
        const int addPercent = step < 2500 ? 80 : step < 4500 ? 22 : 65;
        // Below addPercent the step adds; from there up to 92 it deletes, 93 to 96 update, 97
        // rebuilds, and 98 and 99 look up. At 22 percent additions, deletions take 71 percent and
        // empty the database.
        const int op = uniform(0, 99);
        const long count = static_cast<long>(model.records.size());
        const KeyDef& k = kKeys[uniform(0, 2)];
        SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op << " index " << k.index);
        // An empty database forces an addition, since the other operations need a record to work
        // on.
        if (op < addPercent || count == 0) {
            Rec rec = newRecord();
            ASSERT_EQ(db.addMember(rec.data(), rec.size()), 1);
            model.add(rec);
        } else if (op < 93) {
            const long rank = uniform(0, static_cast<int>(count - 1));
            ASSERT_EQ(db.lseekDBF(k.index, rank, 0), rank);
            model.cursor[k.index] = rank;
            ASSERT_EQ(db.deleteMember(k.index), 1);
            model.remove(k.index, rank);
        } else if (op < 97) {
            // New bytes outside every key.
            const long rank = uniform(0, static_cast<int>(count - 1));
            ASSERT_EQ(db.lseekDBF(k.index, rank, 0), rank);
            model.cursor[k.index] = rank;
            Rec rec = model.records[model.order[k.index][rank]];
            for (size_t i = 8; i < kLen; ++i)
                rec[i] = static_cast<uint8_t>(uniform(0, 255));
            ASSERT_EQ(db.updateMember(k.index, rec.data(), rec.size()), 1);
            model.records[model.order[k.index][rank]] = rec;
        } else if (op < 98) {
            // Adding 1 or 2 modulo 3 picks one of the other two indexes, as a rebuild cannot use
            // its own target as source. For slot 1 a draw of 2 gives slot 0.
            const int source = kKeys[(uniform(1, 2) + (&k - kKeys)) % 3].index;
            ASSERT_EQ(db.rebuildIndex(k.index, source, k.pos, k.len), 1) << db.lastError();
            model.rebuild(k, source);
        } else {
            // A look-up: the first key not less than the probe, or the last key.
            Rec probe = newRecord();
            auto& o = model.order[k.index];
            auto at = std::lower_bound(o.begin(), o.end(), probe, [&](uint32_t x, const Rec& p) {
                return Model::cmp(model.records[x], p, k) < 0;
            });
            int expected = 0;
            if (at == o.end()) {
                // There is at least one record here, so the last rank exists.
                model.cursor[k.index] = count - 1;
            } else {
                model.cursor[k.index] = at - o.begin();
                expected = Model::cmp(model.records[*at], probe, k) == 0;
            }
            ASSERT_EQ(db.hasMember(k.index, probe.data() + k.pos, k.len), expected);
        }

        // Compare everything with the model.
        const long n = static_cast<long>(model.records.size());
        ASSERT_EQ(db.memberInDBF(), n);
        const std::vector<uint8_t> img = db.recordImage().bytes();
        ASSERT_EQ(img.size(), 1024u + kLen * n);
        for (long r = 0; r < n; ++r)
            ASSERT_EQ(0, std::memcmp(img.data() + 1024 + kLen * r, model.records[r].data(), kLen)) << "record " << r;
        for (const KeyDef& kd : kKeys) {
            std::vector<uint32_t> order;
            const std::string err = dbfcheck::checkIndexFile(img, kd.index, db.indexImage(kd.index).bytes(), {}, &order);
            ASSERT_EQ(err, "") << "index " << kd.index;
            ASSERT_EQ(order, model.order[kd.index]) << "index " << kd.index;
            ASSERT_EQ(db.tellDBF(kd.index), model.cursor[kd.index]) << "index " << kd.index;
            // Reading through the cursor needs a record under it, so an empty database skips this
            // part.
            if (n > 0) {
                uint8_t buf[kLen + 1];
                ASSERT_EQ(db.getMember(kd.index, buf, sizeof buf), 1);
                ASSERT_EQ(0, std::memcmp(buf, model.records[model.order[kd.index][model.cursor[kd.index]]].data(), kLen));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSequence, ::testing::Values(1u, 2u, 20240611u));

// Only additions: equal keys must also stay in record order.
TEST(RandomAdds, EqualKeysInRecordOrder) {
    // Bytes take three values, so index 1 has 3 different keys and index 2 has 81; 20000 records
    // give runs of equal keys that span many blocks.
    std::mt19937 rng(7);
    DBFCreator db;
    ASSERT_EQ(db.createDBF(kLen), 0);
    ASSERT_EQ(db.createIndex(1, 0, 1), 1);
    ASSERT_EQ(db.createIndex(2, 1, 4), 1);
    for (int i = 0; i < 20000; ++i) {
        Rec rec(kLen);
        for (auto& b : rec)
            b = static_cast<uint8_t>(rng() % 3 + '0');
        ASSERT_EQ(db.addMember(rec.data(), rec.size()), 1);
    }
    const std::vector<uint8_t> img = db.recordImage().bytes();
    for (int n = 1; n <= 2; ++n) {
        std::vector<uint32_t> order;
        dbfcheck::IndexCheckOptions opt;
        // This rule holds because nothing is deleted or rebuilt here: a deletion can give the last
        // record a lower number without changing its rank.
        opt.equalKeysInRecordOrder = true;
        EXPECT_EQ(dbfcheck::checkIndexFile(img, n, db.indexImage(n).bytes(), opt, &order), "");
    }
}

}  // namespace
