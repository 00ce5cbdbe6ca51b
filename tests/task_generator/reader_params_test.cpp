// Reader settings data: the defaults of the reader-parameter array, the
// reader fields of g_Settings and the reader-type-4 record.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "DaskorTestSupport.h"
#include "ReaderParams.h"
#include "TaskFile.h"

using namespace daskor;

// A full comparison of the parameter array: an index missing from the map must be 0, so a new
// default in SetDefaultReaderParams also needs an entry here. Byte 2 is not listed and must be 0,
// while byte 314 must hold the character code of a comma.
TEST(ReaderDefaults, ArrayHoldsTheListedDefaultsAndZeroElsewhere) {
    auto task = std::make_unique<Task>();
    ReaderSettings reader;
    // The filler is neither 0 nor a listed default, so a byte the call leaves unwritten shows up
    // as 0x5A instead of passing as a zero.
    reader.params.fill(0x5A);
    SetDefaultReaderParams(reader, *task);

    // Byte -> default, for every byte with a default other than 0.
    const std::map<int, int> defaults = {
        {0, 7},    {1, 1},    {4, 1},    {7, 1},    {9, 1},    {10, 1},   {13, 1},   {14, 1},   {15, 127},
        {16, 1},   {17, 1},   {18, 1},   {20, 1},   {21, 1},   {22, 126}, {23, 1},   {25, 2},   {27, 1},
        {28, 1},   {29, 127}, {30, 1},   {31, 1},   {35, 1},   {36, 1},   {37, 127}, {41, 1},   {42, 1},
        {45, 1},   {48, 1},   {49, 1},   {53, 1},   {56, 1},   {59, 1},   {60, 1},   {61, 1},   {65, 1},
        {66, 1},   {67, 1},   {69, 1},   {70, 1},   {71, 1},   {73, 1},   {74, 1},   {75, 1},   {76, 1},
        {78, 6},   {79, 3},   {101, 1},  {102, 1},  {104, 1},  {105, 1},  {108, 10}, {109, 1},  {110, 1},
        {111, 1},  {112, 1},  {113, 1},  {114, 1},  {120, 1},  {121, 1},  {122, 1},  {123, 1},  {137, 1},
        {161, 1},  {162, 1},  {163, 1},  {165, 30}, {166, 10}, {191, 1},  {192, 1},  {194, 1},  {195, 1},
        {198, 10}, {199, 1},  {200, 1},  {201, 1},  {202, 1},  {203, 1},  {204, 1},  {210, 1},  {211, 1},
        {212, 1},  {213, 1},  {233, 1},  {257, 1},  {258, 1},  {259, 1},  {260, 1},  {261, 1},  {262, 1},
        {263, 1},  {264, 1},  {265, 1},  {266, 1},  {267, 1},  {272, 1},  {274, 1},  {277, 1},  {278, 1},
        {279, 1},  {280, 2},  {283, 99}, {284, 6},  {285, 1},  {286, 1},  {287, 1},  {311, 1},  {314, ','},
        {319, 127}, {320, 3}, {341, 7},  {347, 1},  {348, 1},
    };
    for (std::size_t i = 0; i < kReaderParamSize; ++i) {
        const auto it = defaults.find(static_cast<int>(i));
        EXPECT_EQ(reader.params[i], it == defaults.end() ? 0 : it->second) << "byte " << i;
    }
}

// The filler 0x33 separates bytes the call writes from bytes it must leave alone: 4 to 63 become
// 0, while 0, 1 and 64 keep 0x33.
TEST(ReaderDefaults, SettingsFieldsAndTheOtherBytesOfTheBlock) {
    auto task = std::make_unique<Task>();
    std::memset(task->blocks.g_Settings, 0x33, sizeof task->blocks.g_Settings);
    ReaderSettings reader;
    SetDefaultReaderParams(reader, *task);
    const std::uint8_t* s = task->blocks.g_Settings;
    EXPECT_EQ(s[kReaderTypeByte], 1);
    EXPECT_EQ(s[kCodeIdOnByte], 0);
    for (std::size_t i = 4; i < 64; ++i)
        EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[0], 0x33);
    EXPECT_EQ(s[1], 0x33);
    EXPECT_EQ(s[64], 0x33) << "nothing past the code IDs";
    // Looks for writes outside the block. The fill above covered the whole of g_Settings but this
    // loop skips exactly 723 bytes, so a block grown beyond that would fail here too.
    for (std::size_t i = 0; i < kTaskFileSize; ++i) {
        if (i < offsetof(TaskBlocks, g_Settings) || i >= offsetof(TaskBlocks, g_Settings) + 723) {
            ASSERT_EQ(task->image()[i], 0) << "byte " << i << " outside g_Settings";
        }
    }
}

// The type 4 record sits in ReaderSettings, while save and load are given just the Task. The
// reader type byte therefore survives the round trip and the edited record does not.
TEST(ReaderDefaults, TypeFourRecordIsResetAndNeverSaved) {
    auto task = std::make_unique<Task>();
    ReaderSettings reader;
    SetDefaultReaderParams(reader, *task);
    // The three edits differ from the defaults 8, 1500 and 1, so a value carried through the file
    // would be noticed below.
    reader.type4.reader.timeoutSeconds = 42;
    reader.type4.dataMatrix.maximum = 7;
    reader.type4.interleaved25.transmitChecksum = 0;
    task->blocks.g_Settings[kReaderTypeByte] = 4;

    daskor_test::TempDir dir;
    const std::string path = dir.file("t4.Q95");
    ASSERT_EQ(TaskFileVx0(*task).save(path), kTaskOk);
    auto reloaded = std::make_unique<Task>();
    ReaderSettings fresh;
    // Defaults go in before the load, because they also set the reader type byte to 1; the other
    // way round they would overwrite the 4 from the file.
    SetDefaultReaderParams(fresh, *reloaded);
    ASSERT_EQ(TaskFileVx0(*reloaded).load(path, true), kTaskOk);
    EXPECT_EQ(reloaded->blocks.g_Settings[kReaderTypeByte], 4);
    EXPECT_EQ(fresh.type4.reader.timeoutSeconds, 8);
    EXPECT_EQ(fresh.type4.dataMatrix.maximum, 1500);
    EXPECT_EQ(fresh.type4.interleaved25.transmitChecksum, 1);

    // Second half: the same call on the edited reader must bring its record back to the defaults.
    SetDefaultReaderParams(reader, *task);
    EXPECT_EQ(reader.type4.reader.timeoutSeconds, 8);
    EXPECT_EQ(reader.type4.dataMatrix.maximum, 1500);
    EXPECT_EQ(reader.type4.ean13.unedited3, 1);
    EXPECT_EQ(reader.type4.codablock.maximum, 2048);
    EXPECT_EQ(reader.type4.code49.maximum, 81);
    EXPECT_EQ(reader.type4.planetCode.verifyChecksum, 1);
}
