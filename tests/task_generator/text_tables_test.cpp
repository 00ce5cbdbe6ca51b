// Terminal text tables: the registry, filling from the current language and
// taking the texts over from another task file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "BuiltinStrings.h"
#include "DaskorTestSupport.h"
#include "FixedText.h"
#include "TaskFile.h"
#include "TextTables.h"

using namespace daskor;
using daskor_test::readFile;
using daskor_test::RecordingMessageBox;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

// One expected registry entry. `size` is the whole table in bytes and `width` is one item, so
// `size` must equal `width * items`: g_FileMessage has 81 * 10 = 810. Item i takes its text from
// string id `baseId + i`.
struct RegistryRow {
    const char* name;
    std::uint32_t size, width, items;
    std::int32_t baseId;
};

// The registry in its order: table, size, item width, items, first string id.
const RegistryRow kRegistry[] = {
    {"g_findDlgPage", 62, 31, 2, 4340},
    {"g_remoteDataBaseDlgPage", 93, 31, 3, 4350},
    {"g_tcp_server", 510, 51, 10, 3005},
    {"g_tcp_server_sets_page", 510, 51, 10, 4310},
    {"g_MainMenu", 93, 31, 3, 3001},
    {"g_FileMenu", 217, 31, 7, 3021},
    {"g_UtilityMenu", 155, 31, 5, 3041},
    {"g_AboutBoxPage", 255, 51, 5, 3101},
    {"g_ReaderTestPage", 186, 31, 6, 3121},
    {"g_PasswordPage", 93, 31, 3, 3141},
    {"g_AutoPreloadPage", 155, 31, 5, 3161},
    {"g_DataDeletionPage", 186, 31, 6, 3181},
    {"g_EntryOptionsPage", 186, 31, 6, 3201},
    {"g_WarningBeepPage", 403, 31, 13, 3221},
    {"g_VibratorDurationPage", 403, 31, 13, 3241},
    {"g_SecurityPage", 496, 31, 16, 3261},
    {"g_UserMenuPage", 93, 31, 3, 3321},
    {"g_UserFormPage", 93, 31, 3, 3341},
    {"g_DataPromptPage", 62, 31, 2, 3361},
    {"g_SelectItemPage", 93, 31, 3, 3381},
    {"g_BrowseDataPage", 279, 31, 9, 3401},
    {"g_ExportDataPage", 155, 31, 5, 3421},
    {"g_DeleteDataPage", 93, 31, 3, 3441},
    {"g_ReaderRFID", 93, 31, 3, 3501},
    {"g_EntrySelect", 93, 31, 3, 3521},
    {"g_ExportPath", 62, 31, 2, 3541},
    {"g_SelectItem", 93, 31, 3, 3561},
    {"g_SettingsItem", 310, 31, 10, 3581},
    {"g_FieldPrompt", 124, 31, 4, 3601},
    {"g_DataPrompt", 93, 31, 3, 3621},
    {"g_DatabasePrompt", 217, 31, 7, 3641},
    {"g_ReaderCodeType", 1705, 31, 55, 3661},
    {"g_FileCaption", 147, 21, 7, 3721},
    {"g_UtilityCaption", 126, 21, 6, 3741},
    {"g_FileMessage", 810, 81, 10, 3781},
    {"g_DatabaseMessage", 410, 41, 10, 3801},
    {"g_DataMessage", 410, 41, 10, 3821},
    {"g_DeleteMessage", 123, 41, 3, 3841},
    {"g_ReaderMessage", 123, 41, 3, 3861},
    {"g_PasswordMessage", 123, 41, 3, 3881},
    {"g_ConnectMessage", 405, 81, 5, 4001},
    {"g_ConnectPage", 248, 31, 8, 4010},
    {"g_ConnectProperty", 186, 31, 6, 4030},
    {"g_ExitMessage", 122, 61, 2, 4040},
    {"g_MessRem", 183, 61, 3, 4100},
    {"g_DatabaseSettings", 93, 31, 3, 3060},
    {"g_FTPSettingsPage", 124, 31, 4, 4240},
    {"g_ExportImportSettingsPage", 403, 31, 13, 4270},
    {"g_SambaSettingsPage", 31, 31, 1, 4253},
    {"g_StorageSettingsPage", 186, 31, 6, 4260},
    {"g_FTPConnectPage", 93, 31, 3, 4290},
    {"g_ProtoSettingsPage", 31, 31, 1, 4229},
    {"g_ExchangeSettingsPage", 31, 31, 1, 4285},
    {"g_ProgrammSettingsPage", 217, 31, 7, 4300},
    {"g_TaskSettingsPage", 186, 31, 6, 4180},
    {"g_ErrorMessages", 854, 61, 14, 4400},
    {"g_Warnings", 1815, 121, 15, 4500},
    {"g_SimpleWordsUtils", 465, 31, 15, 5000},
    {"g_MainActivityStrings", 357, 51, 7, 5020},
    {"g_AboutActivityStrings", 357, 51, 7, 5030},
    {"g_TaskPassword", 62, 31, 2, 5040},
    {"g_FragmentStrings", 217, 31, 7, 5050},
    {"g_DBListStrings", 155, 31, 5, 5060},
    {"g_DBImportStrings", 510, 51, 10, 5070},
    {"g_DBViewStrings", 93, 31, 3, 5085},
    {"g_DBExportStrings", 816, 51, 16, 5095},
    {"g_FormStrings", 248, 31, 8, 5120},
    {"g_FormFuncButton", 93, 31, 3, 5135},
    {"g_FormFuncButtonStrings", 102, 51, 2, 5145},
    {"g_FileManagerButton", 217, 31, 7, 5150},
    {"g_FieldStrings", 161, 161, 1, 5170},
    {"g_SettingsColor", 279, 31, 9, 5175},
    {"g_SettingsColorPrompt", 1048, 131, 8, 5190},
    {"g_SettingsTaskShow", 93, 31, 3, 5200},
    {"g_SettingsTaskSettings", 62, 31, 2, 5210},
    {"g_SettingsTaskDelete", 93, 31, 3, 5220},
    {"g_Error_Message_Android", 408, 51, 8, 5230},
    {"g_CreatorQ95File", 160, 160, 1, 5245},
    {"g_Reserve", 10200, 255, 40, 5250},
    {"g_ErrorMessages2", 1220, 61, 20, 4414},
};

class TextTables : public ::testing::Test {
protected:
    // Messages raised through the language object land in `box`, so a test can count and read them
    // and no real box opens.
    void SetUp() override { language.setMessageBox(&box); }

    // Members are destroyed in reverse order. The task therefore outlives the registry, whose
    // entries point into the task's image, and `box` outlives the language that was given its
    // address. Keep this order when adding members.
    std::unique_ptr<Task> task = std::make_unique<Task>();
    RecordingMessageBox box;
    Language language;
    TextRegistry registry;

    // Finds an entry by name in the fixture's registry, which must have been built by then. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    const TextTableEntry& table(const char* name) {
        const TextTableEntry* entry = registry.find(name);
        EXPECT_NE(entry, nullptr) << name;
        return *entry;
    }
};

}  // namespace

// Checks the registry from both sides: every entry against the expected row and its task block,
// then every task block against the rule that says which blocks are text. The second pass catches
// a text block left out of the registry as well as a data block taken in by mistake.
TEST_F(TextTables, RegistryOrderAndPlaces) {
    registry.BuildTextRegistry(*task);
    ASSERT_EQ(registry.entries().size(), std::size(kRegistry));
    std::set<std::string> names;
    for (std::size_t i = 0; i < std::size(kRegistry); ++i) {
        const RegistryRow& row = kRegistry[i];
        const TextTableEntry& entry = registry.entries()[i];
        // Adds the table's name to each failure below, since most of these checks do not name it
        // themselves.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.size, row.size);
        EXPECT_EQ(entry.width, row.width);
        EXPECT_EQ(entry.items(), row.items);
        // A remainder here would mean a last item cut short, and items are addressed as `index *
        // width`.
        EXPECT_EQ(entry.size % entry.width, 0u);
        EXPECT_EQ(entry.baseId, row.baseId);
        EXPECT_TRUE(entry.inUse);
        names.insert(entry.name);
        // The storage is the task block of that name.
        bool found = false;
        // Looks the block up by name and compares addresses, so an entry with the right name and
        // size that points at another block still fails.
        for (std::size_t b = 0; b < kTaskBlockCount; ++b)
            if (kTaskBlockLayout[b].name == row.name) {
                EXPECT_EQ(entry.storage, task->block(b));
                EXPECT_EQ(kTaskBlockLayout[b].size, row.size);
                found = true;
            }
        EXPECT_TRUE(found);
    }
    // The text tables are the blocks 8 to 49, 54, 57, 63 to 86 and 88 to 99.
    for (std::size_t b = 0; b < kTaskBlockCount; ++b) {
        // Block numbers count from 1 while the index counts from 0. The ranges give 42 + 1 + 1 +
        // 24 + 12 = 80 text blocks, the same number the rebuild is checked against below.
        const int number = static_cast<int>(b) + 1;
        const bool text = (number >= 8 && number <= 49) || number == 54 || number == 57 ||
                          (number >= 63 && number <= 86) || number >= 88;
        EXPECT_EQ(names.count(std::string(kTaskBlockLayout[b].name)), text ? 1u : 0u) << number;
    }
    // Building appends one entry per table, so a second build that did not clear first would leave
    // 160 entries.
    registry.BuildTextRegistry(*task);
    EXPECT_EQ(registry.entries().size(), 80u) << "a rebuild starts empty";
}

// Every item of the tables has a built-in text that fits it, except the
// items of g_Reserve after its first.
TEST_F(TextTables, BuiltInTextsForEveryItem) {
    registry.BuildTextRegistry(*task);
    for (const TextTableEntry& entry : registry.entries()) {
        for (std::size_t i = 0; i < entry.items(); ++i) {
            const int id = entry.baseId + static_cast<int>(i);
            const char* text = builtinString(id);
            // Ids 5251 to 5289 must have no built-in text at all. The fill tests depend on this:
            // they expect these items to be empty unless a language file supplies them.
            if (entry.name == "g_Reserve" && i > 0) {
                EXPECT_EQ(text, nullptr) << id;
                continue;
            }
            ASSERT_NE(text, nullptr) << entry.name << " item " << i << " id " << id;
            // Strictly less, so that the zero byte fits too: a 31-byte item takes at most 30
            // characters of built-in text.
            EXPECT_LT(std::strlen(text), entry.width) << id;
        }
    }
}

TEST_F(TextTables, FilledFromTheBuiltInTexts) {
    // The image is set to a byte that is neither zero nor part of the texts. Every zero found
    // later must then have been written by the fill, and every 0x77 left shows a byte it did not
    // touch.
    std::memset(task->image(), 0x77, kTaskFileSize);
    LoadTerminalTexts(registry, *task, language);

    const TextTableEntry& files = table("g_FileMessage");
    EXPECT_EQ(files.itemText(0), "Cannot open this file !! not found");
    // The first text is 34 characters long, so bytes 34 to 80 of the 81-byte item have to be
    // padding.
    for (std::size_t i = 34; i < 81; ++i)
        EXPECT_EQ(files.storage[i], 0) << "item 1 is followed by zero bytes";
    for (std::size_t item = 1; item < 10; ++item) {
        // These nine texts use the full 80 characters and leave just the last byte for the zero.
        // For item 1 that is byte 1 * 81 + 80 = 161.
        EXPECT_EQ(files.itemText(item).size(), 80u) << item;
        EXPECT_EQ(files.storage[item * 81 + 80], 0) << item;
    }
    const TextTableEntry& reserve = table("g_Reserve");
    EXPECT_EQ(reserve.itemText(0), "Reserved");
    for (std::size_t i = 255; i < reserve.size; ++i)
        ASSERT_EQ(reserve.storage[i], 0) << "only the first item of g_Reserve has a text";
    EXPECT_EQ(table("g_CreatorQ95File").itemText(0), builtinString(5245));
    EXPECT_EQ(table("g_SimpleWordsUtils").itemText(0), "Daskor");
    EXPECT_EQ(table("g_ErrorMessages").itemText(12), builtinString(4412));
    // Item 12 of this table has id 4414 + 12 = 4426, while item 12 of g_ErrorMessages above has id
    // 4412. The pair shows that each table counts from its own base id.
    EXPECT_EQ(table("g_ErrorMessages2").itemText(12), "There is same file name in Form %d");
    EXPECT_EQ(table("g_Warnings").itemText(14), builtinString(4514));
    const TextTableEntry& connect = table("g_ConnectMessage");
    EXPECT_EQ(connect.itemText(0), builtinString(4001));

    // Data blocks and the reserved block are not touched.
    for (std::size_t i = 0; i < sizeof task->blocks.reservedBlock; ++i)
        ASSERT_EQ(task->blocks.reservedBlock[i], 0x77);
    EXPECT_EQ(task->blocks.g_Settings[0], 0x77);
    EXPECT_EQ(task->blocks.btReserve[0], 0x77);
}

TEST_F(TextTables, LanguageTextsAndFullItems) {
    // A header line, then one `id=text` line for each string. The 40 letters for id 3001 are
    // longer than the 31-byte item, id 3003 is left out on purpose, and 5251 is an id without a
    // built-in text.
    const std::string bytes = "DaskorR4.02 Test\r\n3001=" + std::string(40, 'L') + "\r\n3002=Short\r\n5251=Extra\r\n";
    ASSERT_EQ(language.loadLanguageText(bytes.data(), bytes.size()), Language::TextLoad::loaded);
    // Loading the strings and switching them on are separate steps. The flag decides which source
    // the next fill uses, and the test turns it off again further down.
    language.setLanguageLoaded(true);
    LoadTerminalTexts(registry, *task, language);
    const TextTableEntry& menu = table("g_MainMenu");
    // The text is cut to 31 of its 40 letters and takes the whole item. Code that reads an item
    // must therefore stop at the item width and not rely on finding a zero byte.
    EXPECT_EQ(menu.itemText(0), std::string(31, 'L')) << "a text that fills its item has no zero byte";
    EXPECT_EQ(menu.itemText(1), "Short");
    // Id 3003 is not in the loaded language, so this item falls back to the built-in text.
    EXPECT_EQ(menu.itemText(2), "Utility");
    EXPECT_EQ(table("g_Reserve").itemText(1), "Extra");

    // Back to the built-in texts: every table is refilled.
    language.setLanguageLoaded(false);
    LoadTerminalTexts(registry, *task, language);
    EXPECT_EQ(menu.itemText(0), "Main menu");
    // With the language off, id 5251 has no text from any source. The item must be emptied, or
    // "Extra" would stay behind from the fill before.
    EXPECT_EQ(table("g_Reserve").itemText(1), "");
}

// Base id 0 and width 0 each mark a table that the fill must leave alone. All three tables
// registered here lie over the same eight bytes, so a write by either of the first two would show.
TEST_F(TextTables, FillSkipsTablesWithoutIdsOrWidth) {
    std::uint8_t bytes[8];
    std::memset(bytes, 0x11, sizeof bytes);
    TextRegistry own;
    own.RegisterTextTable(bytes, 8, 4, "zero base", 0);
    own.RegisterTextTable(bytes, 8, 0, "zero width", 1);
    for (const TextTableEntry& entry : own.entries())
        FillTextTable(entry, language);
    for (std::uint8_t b : bytes)
        EXPECT_EQ(b, 0x11);
    // Two 4-byte items with ids 10 and 11. Id 10 gives "Form", which fills its item to the last
    // byte, and id 11 gives an empty item in place of the old 0x11 bytes.
    own.RegisterTextTable(bytes, 8, 4, "two items", 10);
    FillTextTable(own.entries().back(), language);
    EXPECT_EQ(fixedText(bytes, 4), "Form");
    EXPECT_EQ(fixedText(bytes + 4, 4), "");
}

// Texts taken over from another task file come from the places the current
// format has them, and only from files of the current format.
TEST_F(TextTables, ImportFromACurrentTaskFile) {
    TempDir dir;
    auto other = std::make_unique<Task>();
    // A repeating alphabet makes most bytes differ from their neighbours, so a table read from a
    // place a few bytes off would not match.
    for (std::size_t i = 0; i < kTaskFileSize; ++i)
        other->image()[i] = static_cast<std::uint8_t>('a' + i % 26);
    const std::string path = dir.file("other.Q95");
    ASSERT_EQ(TaskFileVx0(*other).save(path), kTaskOk);

    // The target holds 0x55, which is not a lower-case letter, so bytes that were taken over and
    // bytes that were kept cannot be confused.
    std::memset(task->image(), 0x55, kTaskFileSize);
    ASSERT_EQ(ReadTextsFromTask(registry, *task, path, language), 1);
    EXPECT_TRUE(box.shown.empty());
    std::set<const std::uint8_t*> imported;
    for (std::size_t i = 0; i < registry.entries().size(); ++i) {
        const TextTableEntry& entry = registry.entries()[i];
        // Both tasks have the same layout, so the offset of a table in this image is also its
        // place in the other one.
        const std::size_t offset = static_cast<std::size_t>(entry.storage - task->image());
        // Tables before `kFirstImportedTable` are registered but not taken over. They must still
        // hold their 0x55 bytes.
        const bool taken = i >= kFirstImportedTable;
        const std::string unchanged(entry.size, '\x55');
        const void* expected = taken ? static_cast<const void*>(other->image() + offset) : unchanged.data();
        EXPECT_EQ(std::memcmp(entry.storage, expected, entry.size), 0) << entry.name;
        if (taken)
            imported.insert(entry.storage);
    }
    // Every other block keeps its bytes.
    for (std::size_t b = 0; b < kTaskBlockCount; ++b) {
        // Blocks are matched by address. What remains are the data blocks and the tables before
        // the first imported one, and all of these must be unchanged.
        if (imported.count(task->block(b)))
            continue;
        for (std::size_t k = 0; k < kTaskBlockLayout[b].size; ++k)
            ASSERT_EQ(task->block(b)[k], 0x55) << kTaskBlockLayout[b].name;
    }
}

// Fault mended: a file that ended before its last table was taken with no
// word, the tables past its end keeping the task's texts. It still gives
// what it holds, and a warning says that it ended early.
TEST_F(TextTables, ImportFromAShortFileTakesWhatItHoldsAndSaysSo) {
    const std::vector<std::string> endedEarly = {
        "The task file ended early: the texts it does not hold keep those the task had."};
    // Collects just the texts, so that one comparison checks both the wording and that exactly one
    // box appeared, however many tables lie past the end of the file.
    const auto shownTexts = [this] {
        std::vector<std::string> texts;
        for (const auto& shown : box.shown)
            texts.push_back(shown.text);
        return texts;
    };
    TempDir dir;
    auto other = std::make_unique<Task>();
    std::memset(other->image(), 'x', kTaskFileSize);
    const std::string path = dir.file("short.Q95");
    ASSERT_EQ(TaskFileVx0(*other).save(path), kTaskOk);
    // The cut leaves 100 bytes of a table with 51-byte items: item 0 whole, 49 bytes of item 1,
    // and nothing from item 2 on.
    writeFile(path, readFile(path).substr(0, 52604 + 100));  // into g_AboutBoxPage

    // No build or fill comes before this call, yet `table()` is used right after it, so the call
    // itself has to set up the registry for this task.
    ASSERT_EQ(ReadTextsFromTask(registry, *task, path, language), 1);
    EXPECT_EQ(table("g_AboutBoxPage").itemText(0), std::string(51, 'x'));
    EXPECT_EQ(table("g_AboutBoxPage").itemText(1), std::string(49, 'x'));
    EXPECT_EQ(table("g_AboutBoxPage").itemText(2), "");
    EXPECT_EQ(table("g_ReaderTestPage").itemText(0), "");
    EXPECT_EQ(shownTexts(), endedEarly);
    EXPECT_EQ(box.shown[0].caption, "Daskor");
    EXPECT_EQ(box.shown[0].type, kMessageOk | kMessageIconWarning);

    box.shown.clear();
    writeFile(path, readFile(path).substr(0, 50000));  // ends before the tables
    LoadTerminalTexts(registry, *task, language);
    // A copy taken after the fill. The file now ends before the first imported table, so the
    // import must change no byte, yet it still returns 1 and gives the warning.
    auto before = std::make_unique<Task>(*task);
    ASSERT_EQ(ReadTextsFromTask(registry, *task, path, language), 1);
    EXPECT_EQ(std::memcmp(task->image(), before->image(), kTaskFileSize), 0);
    EXPECT_EQ(shownTexts(), endedEarly);

    // A whole file says nothing.
    box.shown.clear();
    ASSERT_EQ(TaskFileVx0(*other).save(path), kTaskOk);
    ASSERT_EQ(ReadTextsFromTask(registry, *task, path, language), 1);
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(TextTables, OtherFilesAreRefused) {
    TempDir dir;
    LoadTerminalTexts(registry, *task, language);
    auto before = std::make_unique<Task>(*task);
    std::string image(kTaskFileSize, 'y');
    // In the first four cases a full-size image follows the id, so they are refused for the id and
    // not for their length.
    const std::string refused[] = {
        "T30" + image,                      // an older terminal's task file
        "V500R4.006" + image,               // a newer one
        "V500R5.005" + image,               // another family
        "7" + image,                        // no task file at all
        "V",                                // too short for a version id
        "",
    };
    for (const std::string& bytes : refused) {
        const std::string path = dir.file("refused.bin");
        writeFile(path, bytes);
        // Cleared in each round, so the count of one below belongs to this file alone.
        box.shown.clear();
        EXPECT_EQ(ReadTextsFromTask(registry, *task, path, language), 0) << bytes.substr(0, 10);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].caption, "Daskor");
        // Id 3784 is item 3 of g_FileMessage, whose ids start at 3781.
        EXPECT_EQ(box.shown[0].text, builtinString(3784));
        // Compares the whole image, because a refusal has to come before any text is written.
        EXPECT_EQ(std::memcmp(task->image(), before->image(), kTaskFileSize), 0);
    }
    // An older file of the current format is taken.
    writeFile(dir.file("older.Q95"), "V500R4.004" + image);
    box.shown.clear();
    EXPECT_EQ(ReadTextsFromTask(registry, *task, dir.file("older.Q95"), language), 1);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(table("g_AboutBoxPage").itemText(0), std::string(51, 'y'));

    // A file that cannot be opened is passed over without a message.
    EXPECT_EQ(ReadTextsFromTask(registry, *task, dir.file("none.Q95"), language), 0);
    EXPECT_TRUE(box.shown.empty());
}
