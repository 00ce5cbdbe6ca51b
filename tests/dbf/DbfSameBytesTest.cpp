// The builder's shortcuts must not change a single byte of what it writes.
//
// Every scenario is a fixed sequence of operations (adds with ascending,
// descending, random and equal keys, deletes, key-changing updates, rebuilds,
// cursor moves, raw image writes). It runs on a builder with its shortcuts and
// on one with them switched off; the record image, every index image and every
// cursor must agree after each step. The images of the plain scenarios are
// also checked against digests recorded from the builder before the shortcuts
// existed, so the reference path itself cannot drift.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DBFCreator.h"
#include "DbfChecker.h"

namespace {

constexpr size_t kLen = 32;
constexpr int kKey1Len = 13;  // index 1: 13 digits at 0, as the upload builds it
constexpr int kKey2Pos = 14;  // index 2 (mixed scenarios only): 4 bytes at 14
constexpr int kKey2Len = 4;

uint64_t splitmix(uint64_t& s) {
    uint64_t x = (s += 0x9e3779b97f4a7c15ULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

enum class Keys { Ascending, Descending, Random, EqualRuns, FewValues, MostlyAscending };

struct Scenario {
    const char* name;
    Keys keys;
    int adds;            // records added (plain scenarios) or operations (mixed)
    bool mixed;          // deletes, updates, rebuilds, cursor moves between the adds
    bool secondIndex;    // index 2 over bytes 14..17
    enum Disorder { None, Updates, RawWrites } disorder;  // mixed: what may put keys out of order
    uint64_t digest;     // recorded images and cursors; 0 prints the digest instead
};

struct Op {
    enum Kind { Add, Delete, Update, Rebuild, Has, Seek, Find, RawWrite, LateIndex } kind = Add;
    int index = 1;
    long value = 0;
    int origin = 0;
    std::vector<uint8_t> bytes;
};

class Generator {
public:
    explicit Generator(const Scenario& sc) : sc_(sc), seed_(0x5eed0000u + static_cast<uint64_t>(sc.keys)) {}

    Op next(long count) {
        Op op;
        if (!sc_.mixed || count == 0) {
            op.bytes = newRecord();
            return op;
        }
        const uint64_t pick = rnd() % 100;
        op.index = sc_.secondIndex && rnd() % 2 ? 2 : 1;
        if (pick < 62) {
            op.bytes = newRecord();
        } else if (pick < 78) {
            // Half of the deletes near the last key, where the appends go.
            op.kind = Op::Delete;
            const uint64_t near = rnd() % 80;
            op.value = rnd() % 2 && static_cast<long>(near) < count ? count - 1 - static_cast<long>(near)
                                                                    : static_cast<long>(rnd() % static_cast<uint64_t>(count));
        } else if (pick < 82) {
            // Half of the updates change index 1's key: that index is out of
            // order from then on, and the builder must notice.
            op.kind = Op::Update;
            op.value = static_cast<long>(rnd() % static_cast<uint64_t>(count));
            op.origin = sc_.disorder == Scenario::Updates ? rnd() % 2 : 0;
            op.bytes = newRecord();
            if (op.origin && rnd() % 2)
                std::memset(op.bytes.data(), '9', kKey1Len);  // above every key still to come
        } else if (pick < 84) {
            op.kind = Op::Rebuild;
        } else if (pick < 89) {
            op.kind = Op::Has;
            op.bytes = newRecord();
        } else if (pick < 95) {
            op.kind = Op::Seek;
            op.origin = static_cast<int>(rnd() % 3);
            op.value = static_cast<long>(rnd() % static_cast<uint64_t>(count)) - (op.origin == 0 ? 0 : count / 2);
        } else if (pick < 98) {
            op.kind = Op::Find;
            op.origin = static_cast<int>(rnd() % 2);
            op.bytes = newRecord();
        } else if (pick < 99 && sc_.disorder == Scenario::RawWrites) {
            // The first key byte of some record, through the image operations;
            // a '9' in one of the last records puts a large key where the
            // appends go.
            op.kind = Op::RawWrite;
            const long back = static_cast<long>(rnd() % 40);
            op.value = rnd() % 2 && back < count ? count - 1 - back : static_cast<long>(rnd() % static_cast<uint64_t>(count));
            op.bytes = {static_cast<uint8_t>(rnd() % 2 ? '9' : '0' + rnd() % 10)};
        } else if (pick == 99) {
            op.kind = Op::LateIndex;  // index 3 over records already present
        } else {
            op.kind = Op::Seek;
        }
        return op;
    }

private:
    uint64_t rnd() { return splitmix(seed_); }

    std::vector<uint8_t> newRecord() {
        uint64_t key = 0;
        switch (sc_.keys) {
        case Keys::Ascending: key = serial_ * 7919; break;
        case Keys::Descending: key = 9999999999999ULL - serial_ * 7919; break;
        case Keys::Random: key = rnd(); break;
        case Keys::EqualRuns:  // runs of 1 to 120 equal keys, longer than a leaf
            if (run_ == 0) {
                run_ = 1 + rnd() % 120;
                runKey_ += 1 + rnd() % 3;
            }
            --run_;
            key = runKey_;
            break;
        case Keys::FewValues: key = rnd() % 3; break;
        case Keys::MostlyAscending: key = rnd() % 16 == 0 ? rnd() % (serial_ * 10 + 1) : serial_ * 10; break;
        }
        ++serial_;
        std::vector<uint8_t> rec(kLen, ' ');
        char text[24];
        std::snprintf(text, sizeof text, "%013llu", static_cast<unsigned long long>(key % 10000000000000ULL));
        std::memcpy(rec.data(), text, kKey1Len);
        const uint64_t other = rnd();
        std::memcpy(rec.data() + kKey2Pos, &other, kKey2Len);
        std::memcpy(rec.data() + kKey2Pos + kKey2Len, &serial_, sizeof serial_);
        return rec;
    }

    const Scenario& sc_;
    uint64_t seed_;
    uint64_t serial_ = 0;
    uint64_t run_ = 0;
    uint64_t runKey_ = 1000000;
};

void start(DBFCreator& db, const Scenario& sc) {
    ASSERT_EQ(db.createDBF(kLen), 0);
    ASSERT_EQ(db.createIndex(1, 0, kKey1Len), 1);
    if (sc.secondIndex) {
        ASSERT_EQ(db.createIndex(2, kKey2Pos, kKey2Len), 1);
    }
}

void apply(DBFCreator& db, const Op& op) {
    switch (op.kind) {
    case Op::Add: db.addMember(op.bytes.data(), op.bytes.size()); break;
    case Op::Delete:
        db.lseekDBF(op.index, op.value, 0);
        db.deleteMember(op.index);
        break;
    case Op::Update:
        if (db.lseekDBF(op.index, op.value, 0) >= 0) {
            std::vector<uint8_t> rec(kLen + 1);
            db.getMember(op.index, rec.data(), rec.size());
            // Either the whole new record (keys change) or only its tail.
            const size_t from = op.origin ? 0 : kKey2Pos + kKey2Len;
            std::memcpy(rec.data() + from, op.bytes.data() + from, kLen - from);
            db.updateMember(op.index, rec.data(), kLen);
        }
        break;
    case Op::Rebuild:
        if (db.chkValidIdx(2))
            db.rebuildIndex(1, 2, 0, kKey1Len);
        break;
    case Op::Has: db.hasMember(op.index, op.bytes.data() + (op.index == 2 ? kKey2Pos : 0), kKey1Len); break;
    case Op::Seek: db.lseekDBF(op.index, op.value, op.origin); break;
    case Op::Find: db.findMem(op.index, op.bytes.data() + (op.index == 2 ? kKey2Pos : 0), kKey1Len, op.origin); break;
    case Op::RawWrite:
        db.seekDB(0, static_cast<int>(1024 + op.value * kLen), 0);
        db.writeDB(0, op.bytes.data(), 1);
        break;
    case Op::LateIndex:
        if (!db.chkValidIdx(3))
            db.createIndex(3, 0, kKey1Len);
        break;
    }
}

uint64_t fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

uint64_t digest(const DBFCreator& db) {
    uint64_t h = 0xcbf29ce484222325ULL;
    h = fnv(h, db.recordImage().data(), db.recordImage().size());
    for (int n = 1; n <= 8; ++n) {
        const DBFImage& im = db.indexImage(n);
        const uint64_t size = im.size();
        h = fnv(h, reinterpret_cast<const uint8_t*>(&size), sizeof size);
        h = fnv(h, im.data(), im.size());
        const DBFCreator::Cursor& c = db.cursor(n);
        const uint32_t cur[4] = {c.block, c.slot, c.rank, c.record};
        h = fnv(h, reinterpret_cast<const uint8_t*>(cur), sizeof cur);
    }
    return h;
}

// Image by image and cursor by cursor, so a failure says where they part.
::testing::AssertionResult same(const DBFCreator& a, const DBFCreator& b) {
    auto differ = [](const DBFImage& x, const DBFImage& y) {
        return x.size() != y.size() || (x.size() && std::memcmp(x.data(), y.data(), x.size()) != 0);
    };
    if (differ(a.recordImage(), b.recordImage()))
        return ::testing::AssertionFailure() << "record images differ";
    for (int n = 1; n <= 8; ++n) {
        if (differ(a.indexImage(n), b.indexImage(n)))
            return ::testing::AssertionFailure() << "index " << n << " images differ";
        const DBFCreator::Cursor& x = a.cursor(n);
        const DBFCreator::Cursor& y = b.cursor(n);
        if (x.block != y.block || x.slot != y.slot || x.rank != y.rank || x.record != y.record)
            return ::testing::AssertionFailure() << "index " << n << " cursors differ: rank " << x.rank << " / "
                                                 << y.rank << ", block " << x.block << " / " << y.block << ", slot "
                                                 << x.slot << " / " << y.slot;
    }
    if (a.lastError() != b.lastError())
        return ::testing::AssertionFailure() << "error codes differ: " << a.lastError() << " / " << b.lastError();
    return ::testing::AssertionSuccess();
}

// Digests recorded from the builder as it was before its insertion shortcuts.
const Scenario kScenarios[] = {
    {"ascending", Keys::Ascending, 100000, false, false, Scenario::None, 0xb6c7626cad79aa15ULL},
    {"descending", Keys::Descending, 30000, false, false, Scenario::None, 0x0bfa4ccc69c28e63ULL},
    {"random", Keys::Random, 30000, false, false, Scenario::None, 0xd411223015d4052bULL},
    {"equal_runs", Keys::EqualRuns, 30000, false, false, Scenario::None, 0x162b00205310b2e6ULL},
    {"few_values", Keys::FewValues, 20000, false, false, Scenario::None, 0xa9bff410bfeb967fULL},
    {"mostly_ascending", Keys::MostlyAscending, 30000, false, false, Scenario::None, 0x89a9ce8c74442a3fULL},
    {"mixed_ascending", Keys::Ascending, 12000, true, true, Scenario::None, 0x8646fe58cd6c4d81ULL},
    {"mixed_equal_runs", Keys::EqualRuns, 12000, true, true, Scenario::None, 0xb080639f8559cef9ULL},
    {"mixed_mostly_ascending", Keys::MostlyAscending, 12000, true, true, Scenario::None, 0x264b59c24e6e9668ULL},
    {"mixed_random", Keys::Random, 8000, true, true, Scenario::None, 0x6ababfc486233b15ULL},
    {"mixed_ascending_updated_keys", Keys::Ascending, 12000, true, true, Scenario::Updates, 0xe021ab1c81d81639ULL},
    {"mixed_ascending_raw_writes", Keys::Ascending, 12000, true, true, Scenario::RawWrites, 0x11ac0a712042a274ULL},
    {"mixed_equal_runs_updated_keys", Keys::EqualRuns, 12000, true, true, Scenario::Updates, 0x422fb583ab1f4a92ULL},
};

class SameBytes : public ::testing::TestWithParam<Scenario> {};

TEST_P(SameBytes, ShortcutsOnAndOffWriteTheSameImages) {
    const Scenario& sc = GetParam();
    DBFCreator fast, plain;
    plain.setShortcuts(false);
    start(fast, sc);
    start(plain, sc);
    Generator gen(sc);
    for (int i = 0; i < sc.adds; ++i) {
        // The count from the image: memberInDBF would reset one builder's error code.
        const Op op = gen.next(static_cast<long>((plain.recordImage().size() - 1024) / kLen));
        apply(fast, op);
        apply(plain, op);
        // Every step while the tree is small (all early split points), then
        // every 97th step and the last.
        if (i < 3000 || i % 97 == 0 || i == sc.adds - 1) {
            ASSERT_TRUE(same(fast, plain)) << sc.name << ", step " << i << ", operation " << op.kind;
        }
    }
    // Both sound, and with the recorded bytes.
    std::vector<uint32_t> order;
    for (int n = 1; n <= 3; ++n) {
        if (plain.indexImage(n).empty() || sc.mixed)
            continue;  // mixed scenarios change keys behind the index's back
        EXPECT_EQ(dbfcheck::checkIndexFile(fast.recordImage().bytes(), n, fast.indexImage(n).bytes(), {}, &order), "");
    }
    const uint64_t d = digest(fast);
    if (sc.digest == 0) {
        std::printf("digest %s 0x%016llxULL\n", sc.name, static_cast<unsigned long long>(d));
    } else {
        EXPECT_EQ(d, sc.digest) << sc.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SameBytes, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
