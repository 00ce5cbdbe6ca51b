// Small helpers shared by the builder tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DBFCreator.h"
#include "DbfChecker.h"

namespace dbftest {

// A record of `length` bytes of `fill` with `text` at `pos`.
inline std::vector<uint8_t> record(size_t length, const std::string& text, size_t pos = 0, char fill = ' ') {
    std::vector<uint8_t> r(length, static_cast<uint8_t>(fill));
    // Text running past the end is cut: length 32, pos 30 and five characters write two bytes. pos
    // must not exceed length, or the unsigned difference wraps and the copy leaves the buffer.
    std::memcpy(r.data() + pos, text.data(), std::min(text.size(), length - pos));
    return r;
}

// ASSERT_EQ needs a void function and returns only from this helper, so after a failed add the
// calling test still runs on.
inline void add(DBFCreator& db, const std::vector<uint8_t>& rec) {
    ASSERT_EQ(db.addMember(rec.data(), rec.size()), 1) << "error " << db.lastError();
}

// Runs the independent checker over the record file and every index image.
inline ::testing::AssertionResult sound(const DBFCreator& db, bool equalKeysInRecordOrder = false) {
    dbfcheck::Header h;
    uint64_t count = 0;
    const std::vector<uint8_t> rec = db.recordImage().bytes();
    std::string err = dbfcheck::checkRecordFile(rec, &h, &count);
    if (!err.empty())
        return ::testing::AssertionFailure() << err;
    // Stops at the first index with an error; numbers with an empty image are skipped, so without
    // indexes the record file alone decides.
    for (int n = 1; n <= 8; ++n) {
        if (db.indexImage(n).empty())
            continue;
        std::vector<uint32_t> order;
        dbfcheck::IndexCheckOptions opt;
        opt.equalKeysInRecordOrder = equalKeysInRecordOrder;
        err = dbfcheck::checkIndexFile(rec, n, db.indexImage(n).bytes(), opt, &order);
        if (!err.empty())
            return ::testing::AssertionFailure() << "index " << n << ": " << err;
    }
    return ::testing::AssertionSuccess();
}

// EXPECT_EQ, since ASSERT_EQ cannot stand in a function returning a value: after a failure the
// caller still gets whatever o holds.
inline std::vector<uint32_t> order(const DBFCreator& db, int n) {
    std::vector<uint32_t> o;
    std::string err = dbfcheck::checkIndexFile(db.recordImage().bytes(), n, db.indexImage(n).bytes(), {}, &o);
    EXPECT_EQ(err, "");
    return o;
}

}  // namespace dbftest
