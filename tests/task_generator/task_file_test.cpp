// The task blocks and the task file of the current format: layout, version id,
// load and save, digests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "DaskorTestSupport.h"
#include "FixedText.h"
#include "Sha1.h"
#include "Task.h"
#include "TaskFile.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace daskor;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

// One row of the expected layout, kept apart from kTaskBlockLayout so that a wrong change there is
// noticed. Numbers start at 1, so row n describes block n - 1.
struct LayoutRow {
    int number;
    const char* name;
    std::size_t offset;
    std::size_t size;
};

// The block table of the task file, number, name, offset and size.
const LayoutRow kLayout[] = {
    {1, "btFileVer", 0, 10},
    {2, "g_Menu", 10, 7170},
    {3, "g_Form", 7180, 39520},
    {4, "g_Lookup", 46700, 4115},
    {5, "g_ReaderParam", 50815, 401},
    {6, "g_Settings", 51216, 723},
    {7, "btReserve", 51939, 45},
    {8, "g_findDlgPage", 51984, 62},
    {9, "g_remoteDataBaseDlgPage", 52046, 93},
    {10, "g_MainMenu", 52139, 93},
    {11, "g_FileMenu", 52232, 217},
    {12, "g_UtilityMenu", 52449, 155},
    {13, "g_AboutBoxPage", 52604, 255},
    {14, "g_ReaderTestPage", 52859, 186},
    {15, "g_PasswordPage", 53045, 93},
    {16, "g_AutoPreloadPage", 53138, 155},
    {17, "g_DataDeletionPage", 53293, 186},
    {18, "g_EntryOptionsPage", 53479, 186},
    {19, "g_WarningBeepPage", 53665, 403},
    {20, "g_VibratorDurationPage", 54068, 403},
    {21, "g_SecurityPage", 54471, 496},
    {22, "g_UserMenuPage", 54967, 93},
    {23, "g_UserFormPage", 55060, 93},
    {24, "g_DataPromptPage", 55153, 62},
    {25, "g_SelectItemPage", 55215, 93},
    {26, "g_BrowseDataPage", 55308, 279},
    {27, "g_ExportDataPage", 55587, 155},
    {28, "g_DeleteDataPage", 55742, 93},
    {29, "g_ReaderRFID", 55835, 93},
    {30, "g_EntrySelect", 55928, 93},
    {31, "g_ExportPath", 56021, 62},
    {32, "g_SelectItem", 56083, 93},
    {33, "g_SettingsItem", 56176, 310},
    {34, "g_FieldPrompt", 56486, 124},
    {35, "g_DataPrompt", 56610, 93},
    {36, "g_DatabasePrompt", 56703, 217},
    {37, "g_ReaderCodeType", 56920, 1705},
    {38, "g_FileCaption", 58625, 147},
    {39, "g_UtilityCaption", 58772, 126},
    {40, "g_FileMessage", 58898, 810},
    {41, "g_DatabaseMessage", 59708, 410},
    {42, "g_DataMessage", 60118, 410},
    {43, "g_DeleteMessage", 60528, 123},
    {44, "g_ReaderMessage", 60651, 123},
    {45, "g_PasswordMessage", 60774, 123},
    {46, "g_ConnectMessage", 60897, 405},
    {47, "g_ConnectPage", 61302, 248},
    {48, "g_ConnectProperty", 61550, 186},
    {49, "g_ExitMessage", 61736, 122},
    {50, "g_WeightCode", 61858, 52},
    {51, "g_FuncKey", 61910, 720},
    {52, "g_Enable_Ost", 62630, 4},
    {53, "g_FuncMul", 62634, 2880},
    {54, "g_MessRem", 65514, 183},
    {55, "g_ReadDataOnce", 65697, 5},
    {56, "g_FuncView", 65702, 45360},
    {57, "g_DatabaseSettings", 111062, 93},
    {58, "g_StorageSettings", 111155, 612},
    {59, "g_FTPSettings", 111767, 605},
    {60, "g_SambaSettings", 112372, 621},
    {61, "g_ProtoSettings", 112993, 7},
    {62, "g_ProgrammSettings", 113000, 12},
    {63, "g_FTPSettingsPage", 113012, 124},
    {64, "g_ExportImportSettingsPage", 113136, 403},
    {65, "g_SambaSettingsPage", 113539, 31},
    {66, "g_StorageSettingsPage", 113570, 186},
    {67, "g_FTPConnectPage", 113756, 93},
    {68, "g_ProtoSettingsPage", 113849, 31},
    {69, "g_ExchangeSettingsPage", 113880, 31},
    {70, "g_ProgrammSettingsPage", 113911, 217},
    {71, "g_TaskSettingsPage", 114128, 186},
    {72, "g_ErrorMessages", 114314, 854},
    {73, "g_Warnings", 115168, 1815},
    {74, "g_SimpleWordsUtils", 116983, 465},
    {75, "g_MainActivityStrings", 117448, 357},
    {76, "g_AboutActivityStrings", 117805, 357},
    {77, "g_TaskPassword", 118162, 62},
    {78, "g_FragmentStrings", 118224, 217},
    {79, "g_DBListStrings", 118441, 155},
    {80, "g_DBImportStrings", 118596, 510},
    {81, "g_DBViewStrings", 119106, 93},
    {82, "g_DBExportStrings", 119199, 816},
    {83, "g_FormStrings", 120015, 248},
    {84, "g_FormFuncButton", 120263, 93},
    {85, "g_FormFuncButtonStrings", 120356, 102},
    {86, "g_FileManagerButton", 120458, 217},
    {87, "", 120675, 497},
    {88, "g_FieldStrings", 121172, 161},
    {89, "g_SettingsColor", 121333, 279},
    {90, "g_SettingsColorPrompt", 121612, 1048},
    {91, "g_SettingsTaskShow", 122660, 93},
    {92, "g_SettingsTaskSettings", 122753, 62},
    {93, "g_SettingsTaskDelete", 122815, 93},
    {94, "g_Error_Message_Android", 122908, 408},
    {95, "g_CreatorQ95File", 123316, 160},
    {96, "g_Reserve", 123476, 10200},
    {97, "g_ErrorMessages2", 133676, 1220},
    {98, "g_tcp_server", 134896, 510},
    {99, "g_tcp_server_sets_page", 135406, 510},
};

// Fills the image with a pattern that repeats every 251 bytes: with seed 1 it begins 1, 32, 63. A
// block moved by a distance that is not a multiple of 251 shows up as wrong bytes, and two seeds
// below 251 give tasks that differ in every byte.
std::unique_ptr<Task> patternedTask(unsigned seed) {
    auto task = std::make_unique<Task>();
    for (std::size_t i = 0; i < kTaskFileSize; ++i)
        task->image()[i] = static_cast<std::uint8_t>((i * 31 + seed) % 251);
    return task;
}

// The file object works on the task's own image, without a copy. The task cannot be const, because
// saving writes the version id into its btFileVer block.
std::int32_t saveTask(Task& task, const std::string& path) {
    TaskFileVx0 file(task);
    return file.save(path);
}

// With true as the second argument the blocks are read whatever the version id says; the status
// returned still reports the version.
std::int32_t loadTask(Task& task, const std::string& path) {
    TaskFileVx0 file(task);
    return file.load(path, true);
}

// A file of full size that is zero except for its version id. An id longer than the ten-byte field
// is cut, a shorter one leaves zeros behind it.
std::string versionFile(const std::string& id) {
    std::string bytes(kTaskFileSize, '\0');
    std::memcpy(&bytes[0], id.data(), std::min(id.size(), kVersionIdSize));
    return bytes;
}

// A format whose second block has no storage.
class FileWithHole : public TaskCommonFile {
public:
    // Blocks are laid one behind the other: a at 0, b at 4, c at 8. The block without storage
    // still takes its four bytes, so c keeps its place.
    explicit FileWithHole(std::uint8_t* a, std::uint8_t* c) {
        addBlock(4, a, "a");
        addBlock(4, nullptr, "b");
        addBlock(4, c, "c");
    }
    // The three hooks report success, so a failing status in the tests below comes from the walk
    // over the blocks and not from a version check.
    std::int32_t checkHeader(const std::string&) override { return status_ = kTaskOk; }
    std::int32_t afterLoad() override { return status_ = kTaskOk; }
    std::int32_t beforeSave() override { return status_ = kTaskOk; }
};

}  // namespace

TEST(TaskLayout, BlocksLieWhereTheFileHasThem) {
    // Checked with ASSERT before the loop, which uses the row numbers as indexes into the table
    // and the block list.
    ASSERT_EQ(std::size(kLayout), kTaskBlockCount);
    Task task;
    TaskFileVx0 file(task);
    ASSERT_EQ(file.blocks().size(), kTaskBlockCount);
    // Where the previous block ended. Row 1 covers bytes 0 to 9, so row 2 has to start at 10; the
    // last row ends at 135406 + 510 = 135916, which must be the size of the whole file.
    std::size_t next = 0;
    for (const LayoutRow& row : kLayout) {
        SCOPED_TRACE(row.name);
        const std::size_t i = static_cast<std::size_t>(row.number - 1);
        EXPECT_EQ(kTaskBlockLayout[i].name, row.name);
        EXPECT_EQ(kTaskBlockLayout[i].offset, row.offset);
        EXPECT_EQ(kTaskBlockLayout[i].size, row.size);
        EXPECT_EQ(row.offset, next) << "blocks follow each other without gaps";
        next = row.offset + row.size;
        const BlockDescriptor& block = file.blocks().at(static_cast<int>(i));
        EXPECT_EQ(block.name, row.name);
        EXPECT_EQ(static_cast<std::size_t>(block.offset), row.offset);
        EXPECT_EQ(static_cast<std::size_t>(block.size), row.size);
        // Each descriptor points straight into the image, so loading and saving move bytes between
        // file and task with no buffer of their own to keep in step.
        EXPECT_EQ(block.storage, task.image() + row.offset);
    }
    EXPECT_EQ(next, kTaskFileSize);
    // The members of task.blocks must lie at the same offsets as in the file, so padding or a
    // member of the wrong size would break them. The samples reach from the front to the last
    // block; reservedBlock is row 87, the one with an empty name.
    EXPECT_EQ(task.blocks.g_Form - task.image(), 7180);
    EXPECT_EQ(task.blocks.g_FuncView - task.image(), 65702);
    EXPECT_EQ(task.blocks.reservedBlock - task.image(), 120675);
    EXPECT_EQ(task.blocks.g_tcp_server_sets_page - task.image(), 135406);
}

TEST(TaskLayout, ResetClearsEveryBlock) {
    // All but one byte in 251 of the pattern are nonzero, so a block that reset() left out would
    // be found.
    auto task = patternedTask(7);
    task->reset();
    for (std::size_t i = 0; i < kTaskFileSize; ++i)
        ASSERT_EQ(task->image()[i], 0) << i;
}

TEST(VersionId, MadeForTheTenByteField) {
    // Two bytes more than the field, filled with 0xEE, so that a write past the ten characters is
    // seen.
    std::uint8_t field[kVersionIdSize + 2];
    std::memset(field, 0xEE, sizeof field);
    makeVersionId(field, kVersionIdSize);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), kVersionIdSize), "V500R4.005");
    EXPECT_EQ(field[kVersionIdSize], 0xEE) << "no terminating zero past the field";
    std::uint8_t wide[16];
    // The minor number is padded with zeros to the width of the field: seven characters of
    // "V500R4." leave nine digits in sixteen bytes and three in ten. A field too small for that
    // gets the front of the text, as the four-byte one shows.
    makeVersionId(wide, sizeof wide);
    EXPECT_EQ(fixedText(wide, sizeof wide), "V500R4.000000005");
    std::uint8_t narrow[4];
    makeVersionId(narrow, sizeof narrow);
    EXPECT_EQ(fixedText(narrow, sizeof narrow), "V500");
}

// Status 0 means the current version, 10 an older minor number, 11 a newer one, and 12 a different
// main part or no dot where one is needed. The minor part is read as a number: "005", "05", "5", "
// +5" and "5x" all count as 5, nothing after the dot counts as older, and a number too large for
// the type counts as newer. The first letter is not compared, so "T500R4.005" passes.
TEST(VersionId, Checks) {
    const struct {
        const char* text;
        std::int32_t status;
    } cases[] = {
        {"V500R4.005", 0},  {"V500R4.004", 10}, {"V500R4.006", 11}, {"V500R4.05", 0},
        {"V500R4.5", 0},    {"V500R4.", 10},    {"V500R5.005", 12}, {"V500R4005", 12},
        {".500R4.005", 12}, {"T500R4.005", 0},  {"V500R4. +5", 0},  {"V500R4.-5", 10},
        {"V.005", 12},      {"V500R4.5x", 0},   {"V500R4.99999999999999999999", 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkVersionId(c.text), c.status) << c.text;
    // The second argument is the status reached so far. It comes back unchanged when the text
    // gives no reason for another one, so an earlier failure is not turned into success.
    EXPECT_EQ(checkVersionId("", 10), 10) << "an empty text leaves the status";
    EXPECT_EQ(checkVersionId("V500R4.005", 6), 6) << "the current minor number leaves the status";
}

TEST(TaskFileSave, WritesTheWholeImageWithTheVersionId) {
    TempDir dir;
    auto task = patternedTask(1);
    // Puts a wrong id into the task, to show that saving writes the current one itself.
    std::memcpy(task->blocks.btFileVer, "XXXXXXXXXX", kVersionIdSize);
    const std::string path = dir.file("task.Q95");
    ASSERT_EQ(saveTask(*task, path), kTaskOk);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), kTaskFileSize);
    EXPECT_EQ(bytes.substr(0, 10), "V500R4.005");
    // The image is compared after the save, id included, so the new id must stand in the task as
    // well as in the file.
    EXPECT_EQ(std::memcmp(bytes.data(), task->image(), kTaskFileSize), 0);
    EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), 1u) << "no temporary file is left";

    // Loading into an empty task must bring back every byte; equal digests follow from that and
    // show that hashing depends on the contents alone.
    auto loaded = std::make_unique<Task>();
    ASSERT_EQ(loadTask(*loaded, path), kTaskOk);
    EXPECT_EQ(std::memcmp(loaded->image(), task->image(), kTaskFileSize), 0);
    EXPECT_EQ(HashTaskBlocks(TaskFileVx0(*loaded)), HashTaskBlocks(TaskFileVx0(*task)));
}

TEST(TaskFileSave, ReplacesAnOlderFile) {
    TempDir dir;
    const std::string path = dir.file("task.Q95");
    // The old file is longer than a task file, 200000 bytes against 135916. Writing over its start
    // would leave 64084 old bytes at the end, which the size check would find.
    writeFile(path, std::string(200000, 'x'));
    auto task = patternedTask(2);
    ASSERT_EQ(saveTask(*task, path), kTaskOk);
    EXPECT_EQ(readFile(path).size(), kTaskFileSize);
}

// A failed save leaves the old file whole and no temporary file beside it.
TEST(TaskFileSave, BlockWithoutStorageLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("old.bin");
    writeFile(path, "previous content");
    std::uint8_t a[4] = {1, 2, 3, 4}, c[4] = {5, 6, 7, 8};
    // Block a can be written and b cannot, so the save fails after it has begun. The old content
    // must survive that, which rules out writing into the old file directly.
    FileWithHole file(a, c);
    EXPECT_EQ(file.save(path), kTaskNoStorage);
    EXPECT_EQ(readFile(path), "previous content");
    EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), 1u);
}

// Bytes of the file that no block covers are written as zeros, each block at
// its own offset.
TEST(TaskFileSave, BlocksLieAtTheirOffsetsWithZerosBetween) {
    struct Spaced : TaskCommonFile {
        Spaced(std::uint8_t* a, std::uint8_t* b) {
            addBlock(3, a, "a");
            // Block a takes bytes 0 to 2, the gap 3 to 7 and b 8 to 9, so the file is ten bytes
            // long.
            skipBytes(5);
            addBlock(2, b, "b");
        }
        std::int32_t checkHeader(const std::string&) override { return status_ = kTaskOk; }
        std::int32_t afterLoad() override { return status_ = kTaskOk; }
        std::int32_t beforeSave() override { return status_ = kTaskOk; }
    };
    TempDir dir;
    const std::string path = dir.file("spaced.bin");
    // The old file is full of x and longer than the new one, so neither the gap nor the end may
    // show anything of it.
    writeFile(path, std::string(40, 'x'));
    std::uint8_t a[3] = {'A', 'B', 'C'}, b[2] = {'D', 'E'};
    Spaced file(a, b);
    ASSERT_EQ(file.save(path), kTaskOk);
    // The length 10 is given because the text contains zeros; without it the string would end
    // after "ABC".
    EXPECT_EQ(readFile(path), std::string("ABC\0\0\0\0\0DE", 10));
}

// The program names its files in the ANSI code page (Windows-1251 here): the
// saved task has that name on the disk.
TEST(TaskFileSave, ANameInTheAnsiCodePage) {
    TempDir dir;
    const std::string path = dir.file("\xEC\xE0\xE3\xE0\xE7\xE8\xED.Q95");  // "магазин.Q95"
    // The first round creates the file and the second replaces one of that name, since the two
    // cases may take different ways to the final name. The seeds differ, so the second round
    // cannot pass on the content of the first.
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "replaced" : "new");
        if (existed)
            writeFile(path, "the task before");
        auto task = patternedTask(existed ? 7 : 8);
        ASSERT_EQ(saveTask(*task, path), kTaskOk);
        EXPECT_EQ(readFile(path), std::string(reinterpret_cast<const char*>(task->image()), kTaskFileSize));
        EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), 1u);
#ifdef _WIN32
        // These bytes spell the Russian name only where the ANSI code page is 1251, so the check
        // is left out on other systems. The wide call looks the name up independently of the code
        // page.
        if (GetACP() == 1251) {
            const std::wstring shown = std::filesystem::path(dir.path()).wstring() + L"\\магазин.Q95";
            EXPECT_NE(GetFileAttributesW(shown.c_str()), INVALID_FILE_ATTRIBUTES) << "the name as the user sees it";
        }
#endif
    }
}

// Fault mended: the file a save writes first was the task path with
// ".~N.tmp", N below 100. A hundred of them, left by saves that ended half-way,
// made every later save fail; and the longer name did not fit where the task
// file's did (a path of 260 characters on Windows, a file name of 255
// characters on Linux). Neither stops a save now.
TEST(TaskFileSave, LeftoversAndLongNamesDoNotStopIt) {
    {
        TempDir dir;
        const std::string path = dir.file("task.Q95");
        // Occupies the names task.Q95.~0.tmp to task.Q95.~99.tmp. The save must find another name
        // and must leave these files alone, hence 100 + 1 files at the end.
        for (int n = 0; n < 100; ++n)
            writeFile(path + ".~" + std::to_string(n) + ".tmp", "left by a save that ended half-way");
        auto task = patternedTask(4);
        EXPECT_EQ(saveTask(*task, path), kTaskOk);
        EXPECT_EQ(readFile(path), std::string(reinterpret_cast<const char*>(task->image()), kTaskFileSize));
        EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), 101u) << "the leftovers and the task, nothing more";
    }
    // One of the two lengths is set in each case; the other is 0 and is worked out from the folder
    // or not checked.
    struct Case {
        const char* what;
        std::size_t pathLength;  // the whole path, or 0
        std::size_t nameLength;  // the file name, or 0
    };
    const Case cases[] = {
        {"a path of 260 characters", 260, 0},
#ifndef _WIN32
        {"a file name of 255 characters", 0, 255},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The path of a one-letter file, less that letter, is the length of the folder with its
        // separator. With a folder part of 20 characters, a path of 260 leaves 240 for the name:
        // 236 times n and ".Q95".
        const std::size_t folder = dir.file("x").size() - 1;
        const std::size_t nameLength = c.nameLength ? c.nameLength : c.pathLength - folder;
        // Stops the case when the temporary folder is so short that the name alone would pass 255
        // characters, which common file systems do not accept. A folder part longer than the
        // wanted path ends here too, because the unsigned subtraction then wraps to a huge number.
        ASSERT_LE(nameLength, 255u);
        const std::string path = dir.file(std::string(nameLength - 4, 'n') + ".Q95");
        if (c.pathLength) {
            ASSERT_EQ(path.size(), c.pathLength);
        }
        // The file exists already, so the save has to replace it; the new content and the single
        // file in the folder show that it did.
        writeFile(path, "the task before");
        auto task = patternedTask(5);
        EXPECT_EQ(saveTask(*task, path), kTaskOk);
        EXPECT_EQ(readFile(path).size(), kTaskFileSize);
        EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), 1u);
    }
}

TEST(TaskFileSave, FolderThatDoesNotExist) {
    TempDir dir;
    Task task;
    // The save does not create the folder; it reports that the file cannot be opened.
    EXPECT_EQ(saveTask(task, dir.file("missing") + "/task.Q95"), kTaskCannotOpen);
}

// Fault mended: the saved file took the place of the old one with the mode of
// a new file (a 0600 task file became 0644; on Windows a hidden one was shown).
TEST(TaskFileSave, ReplacedFileKeepsItsMode) {
#ifdef _WIN32
    TempDir dir;
    const std::string path = dir.file("task.Q95");
    writeFile(path, "the task before");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // 0 where the file system keeps no such mark: nothing to keep there.
    const DWORD hidden = GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN;
    auto task = patternedTask(6);
    ASSERT_EQ(saveTask(*task, path), kTaskOk);
    // Compared with the mark read back before the save and not with the one requested, so the test
    // also holds where the mark did not take.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, hidden);
    EXPECT_EQ(readFile(path).size(), kTaskFileSize);
#else
    // None of the modes is 0644, the usual mode of a new file, so a mode that was not carried over
    // shows.
    for (mode_t mode : {0600, 0640, 0604}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string path = dir.file("task.Q95");
        writeFile(path, "the task before");
        // The mode is set by chmod because the umask does not alter it there, as it would when a
        // file is created.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        auto task = patternedTask(6);
        ASSERT_EQ(saveTask(*task, path), kTaskOk);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // st_mode also holds the type of the file; the mask leaves the permission bits and the
        // three special bits.
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(readFile(path).size(), kTaskFileSize);
    }
#endif
}


#ifndef _WIN32
// Writes fail once the file would grow past a small limit: the save reports
// 7 and the old file stays as it was.
TEST(TaskFileSave, WriteErrorLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("task.Q95");
    const std::string old(1000, 'o');
    writeFile(path, old);
    // The size limit holds for a whole process, so the save runs in a child and the test itself
    // goes on without a limit.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ ends a process by default. Ignored, it lets the write past the limit fail with
        // an error, which is what the save has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // 60000 bytes are less than the 135916 of a task file, so the write fails partway.
        rlimit limit{60000, 60000};
        setrlimit(RLIMIT_FSIZE, &limit);
        Task task;
        // _exit leaves without running destructors or exit handlers; a normal return would let the
        // child clean up the folder and go on with the test run. The status of the save travels as
        // the exit code, which carries only eight bits, enough for this small number.
        _exit(saveTask(task, path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so a normal end is checked before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kTaskWriteError);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), 1u);
}
#endif

TEST(TaskFileLoad, ShortFileKeepsTheBlocksBehindItsEnd) {
    TempDir dir;
    auto written = patternedTask(3);
    const std::string path = dir.file("task.Q95");
    ASSERT_EQ(saveTask(*written, path), kTaskOk);
    writeFile(path, readFile(path).substr(0, 60000));

    // Two equal tasks: one is loaded into, the other shows what was there before. Seeds 3 and 9
    // differ at every position, so each byte tells whether it came from the file or stayed. The
    // cut at 60000 falls inside g_DatabaseMessage: its first 292 bytes are new, the last 118 old.
    auto task = patternedTask(9);
    auto before = patternedTask(9);
    // A file that ends early still loads with kTaskOk; the status alone does not tell that blocks
    // were left as they were.
    ASSERT_EQ(loadTask(*task, path), kTaskOk);
    for (std::size_t i = 0; i < kTaskFileSize; ++i) {
        const std::uint8_t expected = i < 60000 ? written->image()[i] : before->image()[i];
        ASSERT_EQ(task->image()[i], expected) << "byte " << i;
    }
    // g_DataMessage (60118) keeps all of its previous bytes; g_DatabaseMessage
    // (59708..60117) was read in part.
    EXPECT_EQ(std::memcmp(task->blocks.g_DataMessage, before->blocks.g_DataMessage, 410), 0);
}

TEST(TaskFileLoad, BytesAfterTheLastBlockAreIgnored) {
    TempDir dir;
    auto written = patternedTask(4);
    const std::string path = dir.file("task.Q95");
    ASSERT_EQ(saveTask(*written, path), kTaskOk);
    // The blocks decide how much is read, so a longer file is no error and its tail does not reach
    // the image.
    writeFile(path, readFile(path) + std::string(5000, 'z'));
    Task task;
    ASSERT_EQ(loadTask(task, path), kTaskOk);
    EXPECT_EQ(std::memcmp(task.image(), written->image(), kTaskFileSize), 0);
}

TEST(TaskFileLoad, VersionStatuses) {
    TempDir dir;
    const struct {
        const char* id;
        std::int32_t status;
    } cases[] = {{"V500R4.004", 10}, {"V500R4.006", 11}, {"V500R5.005", 12}, {"V500R4.005", 0}};
    for (const auto& c : cases) {
        const std::string path = dir.file("v.Q95");
        writeFile(path, versionFile(c.id));
        Task task;
        EXPECT_EQ(loadTask(task, path), c.status) << c.id;
        EXPECT_EQ(fixedText(task.blocks.btFileVer, 10), c.id) << "the blocks are read whatever the version";
        // Without force the status is the same for each id. The task already holds the id from the
        // load before, so only the status is checked here, not what was read.
        TaskFileVx0 unforced(task);
        EXPECT_EQ(unforced.load(path, false), c.status);
    }
}

// The file that cannot be opened stays a failure, even when the blocks hold
// a good version id from before.
TEST(TaskFileLoad, MissingFileIsNotASuccess) {
    TempDir dir;
    Task task;
    // With a good id already in the task, a load that went on to check the version after a failed
    // open would report success.
    makeVersionId(task.blocks.btFileVer, kVersionIdSize);
    TaskFileVx0 file(task);
    EXPECT_EQ(file.load(dir.file("none.Q95"), true), kTaskCannotOpen);
    TaskFileVx0 unforced(task);
    // The same missing file gives another status without force, because there the failure is
    // reported for reading the id.
    EXPECT_EQ(unforced.load(dir.file("none.Q95"), false), kTaskCannotReadId);
}

TEST(TaskFileLoad, BlockWithoutStorageIsNotASuccess) {
    TempDir dir;
    const std::string path = dir.file("abc.bin");
    // Four bytes for each block: the B part belongs to the block without storage. It has to be
    // skipped and not read into c, and the status must still report the failure at the end.
    writeFile(path, "AAAABBBBCCCC");
    std::uint8_t a[4] = {}, c[4] = {};
    FileWithHole file(a, c);
    EXPECT_EQ(file.load(path, true), kTaskNoStorage);
    EXPECT_EQ(std::memcmp(a, "AAAA", 4), 0);
    EXPECT_EQ(std::memcmp(c, "CCCC", 4), 0) << "the walk goes on past the block";
}

TEST(TaskFileLoad, BlockNamesAreBounded) {
    struct Named : FileWithHole {
        using FileWithHole::FileWithHole;
        // Adds a one-byte block without storage; only its name and offset matter, since this file
        // is neither loaded nor saved.
        void add(const std::string& name) { addBlock(1, nullptr, name); }
    };
    std::uint8_t a[4], c[4];
    Named file(a, c);
    file.add(std::string(300, 'n'));
    file.add(std::string(255, 'm'));
    // Index 3 is the first block after the three of FileWithHole. A name of 300 characters is cut
    // to 254, while one of 255 is kept whole, so the cut length is one less than the longest name
    // allowed.
    EXPECT_EQ(file.blocks().at(3).name.size(), 254u);
    EXPECT_EQ(file.blocks().at(4).name.size(), 255u);
    // Three blocks of four bytes and one of a single byte lie before it: 12 + 1 = 13.
    EXPECT_EQ(file.blocks().at(4).offset, 13);
}

TEST(Digest, KnownValues) {
    const struct {
        std::string data;
        const char* text;
    } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const auto& c : cases) {
        // Each row needs a new object. SHA-1 works on blocks of 64 bytes, so pieces of 77 leave a
        // rest that must be carried to the next call; the million characters end with a piece of
        // one byte. The empty text makes no update at all.
        Sha1 sha;
        // Fed in uneven pieces.
        for (std::size_t at = 0; at < c.data.size(); at += 77)
            sha.update(c.data.data() + at, std::min<std::size_t>(77, c.data.size() - at));
        EXPECT_EQ(digestText(sha.finish()), c.text);
    }
    // Each word is printed in upper-case hex without leading zeros: ABC, 0, 10, FFFFFFFF and F are
    // joined without a separator. The text can thus be shorter than 40 characters, and a zero word
    // still gives one digit.
    EXPECT_EQ(digestText({0x0ABCu, 0u, 0x10u, 0xFFFFFFFFu, 0x0000000Fu}), "ABC010FFFFFFFFF");
}

TEST(Digest, FileDigestLeavesOutWhatWasReadBefore) {
    TempDir dir;
    auto task = patternedTask(5);
    const std::string path = dir.file("task.Q95");
    ASSERT_EQ(saveTask(*task, path), kTaskOk);
    FilePtr file(std::fopen(path.c_str(), "rb"));
    ASSERT_TRUE(file);
    char id[10];
    // Moves the file position behind the version id; HashFile goes on from there, so its digest
    // must equal that of the image from byte 10.
    ASSERT_EQ(std::fread(id, 1, 10, file.get()), 10u);
    // Room for 40 digits, the longest digest text, and the terminating zero.
    char text[41];
    HashFile(file.get(), text);
    Sha1 sha;
    sha.update(task->image() + 10, kTaskFileSize - 10);
    EXPECT_EQ(std::string(text), digestText(sha.finish()));
    HashFile(file.get(), nullptr);  // no buffer: nothing happens
    // The first digest read to the end of the file, so the position must go back to the start
    // before the whole file can be hashed.
    std::rewind(file.get());
    HashFile(file.get(), text);
    EXPECT_EQ(std::string(text), HashTaskBlocks(TaskFileVx0(*task)));
}

#ifndef _WIN32
TEST(Digest, MatchesSha1sum) {
    TempDir dir;
    auto task = patternedTask(6);
    const std::string path = dir.file("task.Q95");
    ASSERT_EQ(saveTask(*task, path), kTaskOk);
    // Takes the digest from a separate program, so a mistake shared by HashFile and HashTaskBlocks
    // would be noticed.
    FILE* pipe = ::popen(("sha1sum '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    // sha1sum prints each word with its leading zeros, in lower case.
    std::string expected;
    // Takes the 40 digits as five words of eight and prints each again without leading zeros, the
    // form digestText uses: "0000abcd" becomes "ABCD".
    for (int w = 0; w < 5; ++w) {
        char word[16];
        std::snprintf(word, sizeof word, "%X", static_cast<unsigned>(std::stoul(std::string(line + 8 * w, 8), nullptr, 16)));
        expected += word;
    }
    EXPECT_EQ(HashTaskBlocks(TaskFileVx0(*task)), expected);
}
#endif

TEST(Digest, ShortWordsMakeShorterTexts) {
    // Some data whose digest has a word below 0x10000000.
    for (unsigned i = 0; i < 1000; ++i) {
        Sha1 sha;
        // The bytes of the counter serve as data. About one word in sixteen is below 0x10000000,
        // and a digest has five, so a match turns up after a few rounds.
        sha.update(&i, sizeof i);
        const auto words = sha.finish();
        for (std::uint32_t w : words) {
            if (w < 0x10000000u) {
                // A word below that bound has at most seven digits, so the text has at most 39.
                EXPECT_LT(digestText(words).size(), 40u);
                return;
            }
        }
    }
    // Reached only when no digest had a short word, so the test cannot pass without having checked
    // one.
    FAIL() << "no digest with a short word";
}
