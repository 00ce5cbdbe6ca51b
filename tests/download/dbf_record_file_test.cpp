// SD-DBF record files read back: images made by the database builder, and the
// files that have no record count.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DBFCreator.h"
#include "DbfRecordFile.h"
#include "DownloadTestSupport.h"

namespace {

using Exchange::DbfRecordFile;

TEST(DbfRecordFile, ReadsTheRecordsTheBuilderWrote) {
    const std::vector<std::string> records = {"4600000000011;Milk      ;12;3  ", "29;" + dltest::cp1251(L"Ёж") + ";1;1",
                                              "x"};
    const std::string image = dltest::cardRecordFile(records, 32);
    dltest::TempDir dir;
    dltest::writeFile(dir.file("DBF01.DB0"), image);

    DbfRecordFile fromDisk;
    ASSERT_EQ(fromDisk.read(dir.file("DBF01.DB0")), DbfRecordFile::Status::Ok);
    DbfRecordFile fromMemory;
    ASSERT_EQ(fromMemory.parse(image), DbfRecordFile::Status::Ok);
    for (const DbfRecordFile* file : {&fromDisk, &fromMemory}) {
        EXPECT_EQ(file->recordLength(), 32u);
        EXPECT_EQ(file->fileSize(), image.size());
        // Stops the test on a wrong count, so that record(i) below is not asked for a record the
        // file does not have.
        ASSERT_EQ(file->recordCount(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::string padded = records[i];
            // The builder fills records with blanks and the reader leaves them on: "x" comes back
            // as x and 31 blanks.
            padded.resize(32, ' ');
            EXPECT_EQ(file->record(i), padded);
        }
    }
}

TEST(DbfRecordFile, PartialRecordAtTheEndIsIgnored) {
    std::string image = dltest::cardRecordFile({"a", "b"}, 10);
    // Seven bytes are fewer than the record length of 10, so they make no third record, and the
    // status stays Ok.
    image += "partial";
    DbfRecordFile file;
    ASSERT_EQ(file.parse(image), DbfRecordFile::Status::Ok);
    EXPECT_EQ(file.recordCount(), 2u);
}

TEST(DbfRecordFile, FilesWithoutRecordCountAreRefusedOrEmpty) {
    const std::string good = dltest::cardRecordFile({"a"}, 10);
    std::string zeroLength = good;
    zeroLength[DbfRecordFile::kRecordLengthOffset] = 0;
    zeroLength[DbfRecordFile::kRecordLengthOffset + 1] = 0;
    // A cut at 300 bytes is refused like a zero length, while 700 and 1024 bytes give Ok with no
    // records: having no records is not an error in itself.
    const struct {
        const char* name;
        std::string image;
        DbfRecordFile::Status status;
        std::size_t records;
    } cases[] = {
        {"record length 0", zeroLength, DbfRecordFile::Status::BadRecordLength, 0},
        {"shorter than the header", good.substr(0, 300), DbfRecordFile::Status::BadRecordLength, 0},
        {"empty file", std::string(), DbfRecordFile::Status::BadRecordLength, 0},
        {"header without records", good.substr(0, 700), DbfRecordFile::Status::Ok, 0},
        {"header and the second copy only", good.substr(0, 1024), DbfRecordFile::Status::Ok, 0},
    };
    dltest::TempDir dir;
    for (const auto& c : cases) {
        // The same name is reused; writeFile truncates, so the 300-byte image keeps nothing of the
        // longer one written before it.
        dltest::writeFile(dir.file("f.DB0"), c.image);
        DbfRecordFile file;
        EXPECT_EQ(file.read(dir.file("f.DB0")), c.status) << c.name;
        EXPECT_EQ(file.recordCount(), c.records) << c.name;
    }
    // A file that is not there gives CantOpen, unlike the empty one above, which gives
    // BadRecordLength.
    DbfRecordFile missing;
    EXPECT_EQ(missing.read(dir.file("none.DB0")), DbfRecordFile::Status::CantOpen);
}

}  // namespace
