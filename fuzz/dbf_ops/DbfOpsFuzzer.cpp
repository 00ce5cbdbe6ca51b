// Random operation sequences into the SD-DBF builder. Every operation must stay
// memory-safe, raw image writes included; indexes that only saw sound
// operations must pass the independent file checker at the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DBFCreator.h"
#include "DbfChecker.h"

namespace {

// Deals the fuzz input out byte by byte. Past the end byte() gives 0, so an operation cut short
// still gets complete arguments and callers need no length checks.
class Input {
public:
    Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool empty() const { return n_ == 0; }
    uint8_t byte() {
        if (!n_)
            return 0;
        --n_;
        return *d_++;
    }
    // Gives 0 to mod - 1; mod must not be 0.
    int small(int mod) { return byte() % mod; }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v)
            b = byte();
        return v;
    }

private:
    const uint8_t* d_;
    size_t n_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    DBFCreator db;
    const unsigned long len = 1 + in.small(24);
    db.createDBF(len);
    // sound[k] says that index k must pass the final check. Slots 1 to 8 match the index numbers
    // and slot 0 stays unused.
    bool sound[9] = {};
    bool damaged = false;  // a raw image operation ran
    // A record of one byte has no room for a key of two, so the key shrinks to 1 there.
    sound[1] = db.createIndex(1, 0, len < 2 ? 1 : 2) == 1;
    // Small keys from a small alphabet give long runs of equal keys.
    for (int steps = 0; steps < 4000 && !in.empty(); ++steps) {
        const int n = 1 + in.small(8);
        switch (in.small(16)) {
        case 0: case 1: case 2: case 3: case 4: case 5: {
            std::vector<uint8_t> rec = in.bytes(len);
            for (auto& b : rec)
                b &= 0x03;
            db.addMember(rec.data(), rec.size());
            break;
        }
        case 6: case 7:
            db.lseekDBF(n, static_cast<int8_t>(in.byte()), in.small(4));
            db.deleteMember(n);
            break;
        case 8: {
            std::vector<uint8_t> key = in.bytes(len);
            db.hasMember(n, key.data(), key.size());
            db.findMem(n, key.data(), key.size(), in.small(2));
            break;
        }
        case 9: {
            std::vector<uint8_t> rec = in.bytes(len);
            std::vector<uint8_t> old(len + 1);
            // The old record has to be fetched before the update overwrites it. Whole records are
            // compared, not keys, so a change outside a key also clears the flags; that only skips
            // a check. All eight flags are touched because the indexes share the record.
            if (db.getMember(n, old.data(), old.size()) == 1 && db.updateMember(n, rec.data(), rec.size()) == 1)
                for (int k = 1; k <= 8; ++k)  // a changed key leaves that index out of order
                    sound[k] = sound[k] && std::memcmp(old.data(), rec.data(), len) == 0;
            break;
        }
        case 10: {
            // Both ranges overshoot on purpose: with len 4, pos runs from -1 to 4 and klen from -1
            // to 4, so refusals are exercised too.
            const int source = 1 + in.small(8), pos = in.small(static_cast<int>(len) + 2) - 1, klen = in.small(6) - 1;
            const bool was = sound[source];
            // A rebuilt index is only as trustworthy as its source. After a failed rebuild the
            // flag survives unless index n is no longer valid.
            if (db.rebuildIndex(n, source, pos, klen) == 1)
                sound[n] = was;
            else if (db.chkValidIdx(n) == 0)
                sound[n] = false;
            break;
        }
        case 11: {
            const int pos = in.small(static_cast<int>(len) + 2) - 1, klen = in.small(6) - 1;
            // Counted before the index is created: only an index that starts with no records is
            // held to the final check. A failed call leaves the flag alone.
            const bool emptyDb = db.memberInDBF() == 0;
            if (db.createIndex(n, pos, klen) == 1)
                sound[n] = emptyDb;
            break;
        }
        case 12:
            db.removeIndex(n);
            sound[n] = false;
            break;
        case 13: {
            uint8_t buf[64];
            db.getMember(n, buf, sizeof buf);
            db.tellDBF(n);
            db.lseekDBF(n, static_cast<int8_t>(in.byte()) * 37, in.small(3));
            break;
        }
        case 14: {
            // Raw image operations, bounded in size.
            const int image = in.small(9);
            // Never cleared again, not even when the database is created anew below, so one raw
            // operation turns off the final check for the whole input.
            damaged = true;
            switch (in.small(6)) {
            case 0: {
                std::vector<uint8_t> b = in.bytes(in.small(64));
                db.writeDB(image, b.data(), b.size());
                break;
            }
            case 1: db.seekDB(image, in.small(2048) - 1024, in.small(4)); break;
            case 2: db.idxTruncate(image, in.small(4096)); break;
            case 3: db.dbfTruncate(in.small(4096)); break;
            case 4: {
                uint8_t buf[64];
                // At most 63 bytes are asked for, which fits buf.
                db.readDB(image, buf, in.small(64));
                break;
            }
            default: db.removeDB(static_cast<unsigned long>(image)); break;
            }
            break;
        }
        default:
            if (in.small(8) == 0) {
                db.removeDBF();
                // The same len is kept because later record buffers are sized by it. Index 1 is
                // not created again, so every flag drops until an operation makes a new index.
                db.createDBF(len);
                for (bool& s : sound)
                    s = false;
            }
            break;
        }
    }

    if (!damaged) {
        const std::vector<uint8_t> rec = db.recordImage().bytes();
        dbfcheck::Header h;
        uint64_t count = 0;
        // The checker returns its complaint as text, and an empty string means the file passed.
        if (!rec.empty() && !dbfcheck::checkRecordFile(rec, &h, &count).empty())
            std::abort();
        for (int k = 1; k <= 8; ++k) {
            // Indexes that lost their flag are passed over, as are those without an image.
            if (!sound[k] || db.indexImage(k).empty())
                continue;
            std::vector<uint32_t> order;
            std::string err = dbfcheck::checkIndexFile(rec, k, db.indexImage(k).bytes(), {}, &order);
            if (!err.empty()) {
                // Printed before the abort so that the crash output names the index and the broken
                // rule.
                std::fprintf(stderr, "index %d: %s\n", k, err.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
