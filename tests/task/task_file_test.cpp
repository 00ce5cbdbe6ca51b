// DOS task file pieces: the header for every kind of version number, the
// converted bytes of a downloaded task, the firmware text and the pieces.
#include <string>

#include <gtest/gtest.h>

#include "DosTaskFile.h"
#include "RunLengthHex.h"

namespace {

TEST(DosTaskFile, HeaderIsAlwaysTwelveBytesWithFourVersionDigits) {
    const struct {
        long version;
        const char* digits;
        bool fits;
    } cases[] = {
        {2105, "2105", true}, {1000, "1000", true}, {9999, "9999", true}, {0, "0000", false},
        {7, "0007", false},   {123, "0123", false}, {12345, "2345", false}, {-5, "0000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string h = DosTaskFile::header(c.version);
        EXPECT_EQ(h, std::string(c.digits) + "RU004" + std::string(3, '\0'));
        EXPECT_EQ(h.size(), DosTaskFile::HeaderSize);
        EXPECT_EQ(DosTaskFile::versionFits(c.version), c.fits);
    }
}

TEST(DosTaskFile, DownloadedBytesAreConvertedAtTheirFileOffsets) {
    std::string file(19100, '\x05');
    file[18900] = 11;
    file[18904] = 0;       // 0 - 1 = 255
    file[18929] = '7';     // ASCII digit -> number
    file[19038] = 1;
    file[18901] = 42;      // not in the table
    DosTaskFile::patchDownloaded(file);
    EXPECT_EQ(file[18900], 1);
    EXPECT_EQ(static_cast<unsigned char>(file[18904]), 255);
    EXPECT_EQ(file[18929], 7);
    EXPECT_EQ(file[19038], 0);
    EXPECT_EQ(file[18901], 42);
    for (std::size_t off : {18926u, 18927u, 18928u, 18930u, 18931u, 19014u, 19036u, 19037u})
        EXPECT_EQ(file[off], 4) << off;

    // Any value other than 11 at 18900 becomes 0.
    std::string other(18901, '\0');
    other[18900] = 1;
    DosTaskFile::patchDownloaded(other);
    EXPECT_EQ(other[18900], 0);
}

TEST(DosTaskFile, PatchesPastTheEndWriteNothing) {
    // Ends inside the table: the patches before the end apply, the later ones do not grow the file.
    std::string file(18929, '\x09');
    file[18900] = 11;
    DosTaskFile::patchDownloaded(file);
    EXPECT_EQ(file.size(), 18929u);
    EXPECT_EQ(file[18900], 1);
    EXPECT_EQ(file[18928], 8);
    // A file with only the header stays as it is.
    std::string header = DosTaskFile::header(2105);
    DosTaskFile::patchDownloaded(header);
    EXPECT_EQ(header, DosTaskFile::header(2105));
}

TEST(DosTaskFile, FirmwareTextEndsEveryLineWithALineFeed) {
    const struct {
        const char* content;
        const char* text;
    } cases[] = {
        {"", ""}, {"a", "a\n"}, {"a\n", "a\n"}, {"a\nb", "a\nb\n"}, {"\n\n", "\n\n"}, {"x\r\ny\r\n", "x\r\ny\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(DosTaskFile::firmwareText(c.content), c.text);
    }
}

TEST(DosTaskFile, PiecesOfAText) {
    const struct {
        std::size_t length, piece, whole, leftover;
    } cases[] = {{4, 2048, 0, 4}, {512, 512, 1, 0}, {513, 512, 1, 1}, {0, 2048, 0, 0}, {10 * 2048, 2048, 10, 0}};
    for (const auto& c : cases) {
        const DosTaskFile::Pieces p = DosTaskFile::cut(c.length, c.piece);
        EXPECT_EQ(p.whole, c.whole) << c.length;
        EXPECT_EQ(p.leftover, c.leftover) << c.length;
    }
}

TEST(DosTaskFile, RunLengthHexOfTaskImages) {
    EXPECT_EQ(RunLengthHex::encode("abc"), "610162016301");
    EXPECT_EQ(RunLengthHex::encode(std::string(4, '\0') + "\xFF"), "0004FF01");
    EXPECT_EQ(RunLengthHex::encode(std::string(600, 'z')), "7AFF7AFF7A5A");
    // A group with count 00 writes nothing; an incomplete last group is dropped.
    std::size_t zero = 0;
    EXPECT_EQ(RunLengthHex::decode("41024200430", &zero), "AA");
    EXPECT_EQ(zero, 1u);
}

}  // namespace
