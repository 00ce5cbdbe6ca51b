// Import of the task files of the older terminals: the field maps against the
// old layout, files built from the maps and imported, the conversions, short
// files, the packed reader settings, and imported tasks saved and loaded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "DaskorTestSupport.h"
#include "FormRecord.h"
#include "MenuRecord.h"
#include "OldTaskFile.h"
#include "SettingsBlocks.h"
#include "TaskSession.h"

using namespace daskor;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

constexpr std::size_t kMenus = offsetof(TaskBlocks, g_Menu);
constexpr std::size_t kForms = offsetof(TaskBlocks, g_Form);
constexpr std::size_t kSettings = offsetof(TaskBlocks, g_Settings);
constexpr std::size_t kReader = offsetof(TaskBlocks, g_ReaderParam);

const OldFieldPlace* fieldAt(const std::vector<OldFieldPlace>& map, std::int32_t offset) {
    for (const OldFieldPlace& f : map)
        if (f.offset == offset)
            return &f;
    return nullptr;
}

std::size_t completeSize(OldFormat format) { return format == OldFormat::tx0 ? kTx0FileSize : kT10FileSize; }

// An old file whose every field byte holds a value of its own position, with
// the first bytes `head` ("T1", "T5"...).
std::string buildOldFile(OldFormat format, const std::string& head, std::size_t size = 0) {
    std::string bytes(completeSize(format), '\0');
    for (const OldFieldPlace& f : OldFieldMap(format))
        for (std::int32_t i = 0; i < f.size; ++i)
            bytes[static_cast<std::size_t>(f.offset + i)] = static_cast<char>((f.offset * 7 + i * 13) % 251 + 1);
    bytes.replace(0, head.size(), head);
    if (size)
        bytes.resize(size);
    return bytes;
}

struct OldFiles : ::testing::Test {
    TempDir dir;
    Language language;
    daskor_test::RecordingMessageBox ui;
    std::unique_ptr<TaskSession> s = std::make_unique<TaskSession>(language, ui, dir.path());

    // Opens `bytes` as the main window's "Import task Tx0" does.
    bool import(const std::string& bytes, const std::string& name = "old.DKX") {
        writeFile(dir.file(name), bytes);
        ui.openAnswers = {dir.file(name)};
        return s->OpenTaskRoad(true);
    }

    // What a new task holds, as a load starts from it (the reader array's
    // defaults in g_ReaderParam), after the load has refilled its texts.
    std::unique_ptr<Task> newTaskImage() {
        daskor_test::RecordingMessageBox quiet;
        TaskSession fresh(language, quiet, "");
        fresh.ResetStartedTask();
        LoadTerminalTexts(fresh.texts, fresh.task, language);
        return std::make_unique<Task>(fresh.task);
    }
};

// ---------------------------------------------------------------- the maps

TEST(OldFieldMaps, FollowTheOldLayout) {
    for (OldFormat format : {OldFormat::t10t30, OldFormat::tx0}) {
        const bool tx0 = format == OldFormat::tx0;
        SCOPED_TRACE(tx0 ? "Tx0" : "T10/T30");
        const std::vector<OldFieldPlace> map = OldFieldMap(format);
        // In file order, without overlaps, ending with the complete file.
        for (std::size_t i = 1; i < map.size(); ++i)
            ASSERT_GE(map[i].offset, map[i - 1].offset + map[i - 1].size) << map[i].name;
        EXPECT_EQ(static_cast<std::size_t>(map.back().offset + map.back().size), completeSize(format));

        struct Spot {
            std::int32_t offset, size;
            std::size_t destination;
            const char* name;
        };
        const Spot spots[] = {
            {0, 10, 0, tx0 ? "szVer" : "szBuf"},
            {12, 23, kReader, "BarcodePara"},
            {36 + 350 * 2 + 22 + 21 * 9, 21, kMenus + 717 * 2 + 32 + 31 * 9, "zItem[9][21]"},
            {36 + 350 * 9 + 233, 10, kMenus + 717 * 9 + 498, "Next [10]"},
            {3536 + 1215 * 9 + 548 + 6 * 7, 6, kForms + 1976 * 9 + 1279 + 11 * 7, "zLeading[7][10]"},
            {3536 + 1215 * 4 + 1014, 8, kForms + 1976 * 4 + 1444, "CDVerify[8]"},
            {15685 + 122 * 2 + 23, 1, offsetof(TaskBlocks, g_ReadDataOnce) + 2, "ReadDataOnce"},
            {15685 + 122 * 1 + 11, 8, offsetof(TaskBlocks, g_Lookup) + 823 + 505, "Offset[8]"},
            {tx0 ? 18938 : 18613, 1, kSettings + (tx0 ? 85 : 90), "Security[5]"},
            {(tx0 ? 18984 : 18659) + 28, 2, kSettings + 4 + 28, "CodeID[14][2]"},
            {tx0 ? 19155 : 18830, 1, kSettings + 2, "ReaderType"},
            {tx0 ? 19177 : 18852, 2, offsetof(TaskBlocks, g_WeightCode) + 48, "wWeightField"},
        };
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spot.name);
            const OldFieldPlace* f = fieldAt(map, spot.offset);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->size, spot.size);
            EXPECT_EQ(f->destination, spot.destination);
            EXPECT_EQ(f->name, spot.name);
        }
        EXPECT_EQ(fieldAt(map, 18844) != nullptr && fieldAt(map, 18844)->name == "Barcode2D", tx0);
    }
}

TEST(OldFieldMaps, ConversionTables) {
    struct Row {
        OldConvert convert;
        std::uint8_t from, to;
    };
    const Row rows[] = {
        {OldConvert::target, 10, 10},       {OldConvert::target, 11, 21},      {OldConvert::target, 20, 30},
        {OldConvert::recordMode, 3, 3},     {OldConvert::recordMode, 4, 0},    {OldConvert::lookupFieldRef, 8, 8},
        {OldConvert::lookupFieldRef, 9, 10}, {OldConvert::lookupFieldRef, 12, 16},
        {OldConvert::lookupFieldRef, 15, 22}, {OldConvert::lookupFieldRef, 16, 24},
        {OldConvert::lookupFieldRef, 20, 28}, {OldConvert::lookupFieldRef, 250, 2},
        {OldConvert::fieldType, 14, 14},    {OldConvert::fieldType, 15, 17},   {OldConvert::inputSource, 2, 2},
        {OldConvert::inputSource, 5, 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ConvertOldValue(r.convert, r.from, OldFormat::tx0), r.to)
            << static_cast<int>(r.convert) << " " << static_cast<int>(r.from);
    const std::uint8_t readerTypes[] = {1, 3, 11, 13, 2, 5, 12, 15};
    for (std::uint8_t v = 0; v < 8; ++v) {
        EXPECT_EQ(ConvertOldValue(OldConvert::readerType, v, OldFormat::tx0), readerTypes[v]) << int(v);
        EXPECT_EQ(ConvertOldValue(OldConvert::readerType, v, OldFormat::t10t30), 1);
    }
}

TEST(OldFieldMaps, FormatDetection) {
    struct Row {
        const char* id;
        int format;
    };
    const Row rows[] = {{"V500R4.005", kFormatCurrent}, {"T10", kFormatT10T30}, {"T30", kFormatT10T30},
                        {"T50", kFormatTx0},           {"T", kFormatTx0},      {"7500R4.005", kFormatUnknown}};
    for (const Row& r : rows)
        EXPECT_EQ(TaskFormatOfId(reinterpret_cast<const std::uint8_t*>(r.id), std::strlen(r.id)), r.format) << r.id;
}

// ---------------------------------------------------------------- import

TEST_F(OldFiles, ImportFillsExactlyTheMappedPlaces) {
    struct Case {
        OldFormat format;
        const char* head;
    };
    for (const Case& c : {Case{OldFormat::t10t30, "T30"}, Case{OldFormat::tx0, "T70"}}) {
        SCOPED_TRACE(c.head);
        s = std::make_unique<TaskSession>(language, ui, dir.path());
        const std::string bytes = buildOldFile(c.format, c.head);
        ASSERT_TRUE(import(bytes));
        EXPECT_EQ(s->formatType(), c.format == OldFormat::tx0 ? kFormatTx0 : kFormatT10T30);
        EXPECT_EQ(s->lastStatus(), kTaskOk);

        // The new task, with every mapped field of the file in its place, converted.
        std::unique_ptr<Task> expected = newTaskImage();
        for (const OldFieldPlace& f : OldFieldMap(c.format))
            for (std::int32_t i = 0; i < f.size; ++i)
                expected->image()[f.destination + static_cast<std::size_t>(i)] = ConvertOldValue(
                    f.convert, static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(f.offset + i)]), c.format);
        if (c.format == OldFormat::t10t30)
            expected->blocks.g_Settings[2] = 1;
        for (std::size_t b = 0; b < kTaskBlockCount; ++b) {
            const TaskBlockInfo& info = kTaskBlockLayout[b];
            EXPECT_EQ(std::memcmp(s->task.image() + info.offset, expected->image() + info.offset, info.size), 0)
                << info.name;
        }
        // Forms 11 to 20 are no part of an old file: their targets stay.
        EXPECT_EQ(formAt(s->task, 10).get(FormRec::Next), 11);
        EXPECT_EQ(formAt(s->task, 19).get(FormRec::Next), 20);
        EXPECT_TRUE(s->taskOpen);
        // The reader array replaces the packed bytes at the check.
        EXPECT_EQ(s->IsTaskModified(), 1);
    }
}

// The conversion touches only what the file filled: records and item slots
// that no old file has keep their values, whatever they hold.
TEST_F(OldFiles, ConversionLeavesWhatTheFileDidNotFill) {
    Task& t = s->task;
    s->ResetNewTask();
    const MenuRecord menu = menuAt(t, 0);
    menu.set(MenuRec::Next, 11, 25);  // item 12, a menu target of the current task
    menu.set(MenuRec::Next, 14, 13);
    formAt(t, 10).set(FormRec::Next, 11);
    formAt(t, 12).set(FormRec::Esc, 24);
    formAt(t, 15).set(FormRec::Record, 3);
    formAt(t, 0).set(FormRec::Type, 9, 16);         // line 10: no old form has it
    formAt(t, 0).set(FormRec::LookupField, 11, 12);
    formAt(t, 0).set(FormRec::Input, 8, 7);
    const std::string path = dir.file("t.DKX");
    writeFile(path, buildOldFile(OldFormat::tx0, "T70"));
    TaskFileTx0 file(t);
    ASSERT_EQ(file.load(path, true), kTaskOk);
    EXPECT_EQ(menu.get(MenuRec::Next, 11), 25);
    EXPECT_EQ(menu.get(MenuRec::Next, 14), 13);
    EXPECT_EQ(formAt(t, 10).get(FormRec::Next), 11);
    EXPECT_EQ(formAt(t, 12).get(FormRec::Esc), 24);
    EXPECT_EQ(formAt(t, 15).get(FormRec::Record), 3);
    EXPECT_EQ(formAt(t, 0).get(FormRec::Type, 9), 16);
    EXPECT_EQ(formAt(t, 0).get(FormRec::LookupField, 11), 12);
    EXPECT_EQ(formAt(t, 0).get(FormRec::Input, 8), 7);
}

TEST_F(OldFiles, ShortTx0File) {
    const std::string bytes = buildOldFile(OldFormat::tx0, "T70", 100);
    ASSERT_TRUE(import(bytes));
    EXPECT_EQ(s->lastStatus(), kTaskOk);
    std::unique_ptr<Task> expected = newTaskImage();
    std::memcpy(expected->blocks.btFileVer, bytes.data(), 10);
    std::memcpy(expected->blocks.g_ReaderParam, bytes.data() + 12, 23);
    const MenuRecord first(expected->blocks.g_Menu);
    first.data()[0] = static_cast<std::uint8_t>(bytes[36]);
    std::memcpy(first.data() + 1, bytes.data() + 37, 21);
    std::memcpy(first.data() + 32, bytes.data() + 58, 21);
    std::memcpy(first.data() + 63, bytes.data() + 79, 21);
    EXPECT_EQ(std::memcmp(s->task.image(), expected->image(), kTaskFileSize), 0);
    // The reader type the file did not reach stays the new task's.
    EXPECT_EQ(settingsOf(s->task).get(SettingsRec::ReaderType), 1);
}

TEST_F(OldFiles, ReaderTypeByFormat) {
    struct Row {
        OldFormat format;
        const char* head;
        std::uint8_t stored, type;
    };
    const Row rows[] = {{OldFormat::tx0, "T70", 2, 11}, {OldFormat::tx0, "T70", 4, 2}, {OldFormat::tx0, "T70", 7, 15},
                        {OldFormat::t10t30, "T10", 2, 1}, {OldFormat::t10t30, "T10", 4, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.head) + " " + std::to_string(r.stored));
        std::string bytes = buildOldFile(r.format, r.head);
        bytes[r.format == OldFormat::tx0 ? 19155 : 18830] = static_cast<char>(r.stored);
        ASSERT_TRUE(import(bytes));
        EXPECT_EQ(settingsOf(s->task).get(SettingsRec::ReaderType), r.type);
    }
}

// The packed reader bits of a Tx0 file: the common rows from BarcodePara, the
// rows of reader types 2 and 3 from Barcode2D; bytes the file did not hold
// are not read.
TEST_F(OldFiles, UnpacksTheReaderSettingsOfATx0File) {
    std::string bytes = buildOldFile(OldFormat::tx0, "T70");
    std::fill(bytes.begin() + 12, bytes.begin() + 35, '\0');
    std::fill(bytes.begin() + 18844, bytes.begin() + 18889, '\0');
    bytes[12 + 0] = static_cast<char>(0x81);  // bit 7: index 1, bit 0: index 74
    bytes[12 + 7] = static_cast<char>(0x40);  // bits 7 or 6: index 25 := 3
    bytes[12 + 9] = static_cast<char>(0x80);  // bit 7 (2): index 34 := 2
    bytes[12 + 12] = static_cast<char>(0xC5); // bit 7: 14; bits 6-0: 15
    bytes[12 + 20] = static_cast<char>(0xF9); // bits 3-0: 78
    // Barcode2D is g_ReaderParam 24 on: the rows' byte 23 is file byte 18844.
    bytes[18844 + 0] = static_cast<char>(0x80);   // type 2: index 101; type 3: index 191
    bytes[18844 + 3] = static_cast<char>(0x2A);   // whole byte: type 2 index 108
    bytes[18844 + 28] = static_cast<char>(0xA0);  // bits 7-4 in place: type 2 index 165
    bytes[18844 + 29] = static_cast<char>(0x01);  // type 3: bit 0 of its byte 52: index 264

    bytes[19155] = 4;  // reader type 2
    ASSERT_TRUE(import(bytes));
    const ReaderParamArray& p = s->reader.params;
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[74], 1);
    EXPECT_EQ(p[6], 0);
    EXPECT_EQ(p[25], 3);
    EXPECT_EQ(p[34], 2);
    EXPECT_EQ(p[14], 1);
    EXPECT_EQ(p[15], 0x45);
    EXPECT_EQ(p[78], 9);
    EXPECT_EQ(p[101], 1);
    EXPECT_EQ(p[102], 0);
    EXPECT_EQ(p[108], 0x2A);
    EXPECT_EQ(p[165], 0xA0);
    EXPECT_EQ(p[191], 1) << "type 3 rows are not read for type 2: the default stays";
    EXPECT_EQ(p[264], 1);

    bytes[19155] = 1;  // reader type 3
    ASSERT_TRUE(import(bytes));
    EXPECT_EQ(s->reader.params[191], 1);
    EXPECT_EQ(s->reader.params[192], 0);
    EXPECT_EQ(s->reader.params[264], 1);
    EXPECT_EQ(s->reader.params[108], 10) << "type 2 rows are not read for type 3: the default stays";

    // A file that ends before Barcode2D: the type rows keep the array's values.
    std::string shortFile = bytes.substr(0, 18000);
    ASSERT_TRUE(import(shortFile));
    EXPECT_EQ(s->reader.params[1], 1);
    EXPECT_EQ(s->reader.params[192], 1) << "default of index 192";

    // A file that ends inside BarcodePara: the bytes after its end hold the
    // reader array's defaults, as in a program just started (not the array
    // of the task before), and are not unpacked.
    s->reader.params.fill(0xEE);
    ui.answers = {kButtonNo};
    ASSERT_TRUE(import(bytes.substr(0, 20)));
    EXPECT_EQ(s->task.blocks.g_ReaderParam[12], newTaskImage()->blocks.g_ReaderParam[12]);
    EXPECT_NE(s->task.blocks.g_ReaderParam[12], 0xEE);
    EXPECT_EQ(s->reader.params[1], 1);
    EXPECT_EQ(s->reader.params[15], 127) << "default of index 15";
    EXPECT_EQ(s->reader.params[78], 6) << "default of index 78";
}

// Fault mended: only the Save command took an imported task to Save As; the
// save question of close, New, Open and the recent files, and the save of
// "Copy task to TSD", wrote the converted task over the old file. Every road
// now saves it through Save As under a new name, as it does a task of an old
// file opened with Open; the old file keeps every byte.
TEST_F(OldFiles, ConvertedTaskIsNeverSavedOverTheOldFile) {
    enum class Road { close, newTask, open, recent, copyToTerminal };
    struct Case {
        const char* what;
        Road road;
        bool import;         // "Import task Tx0", else Open with "All files"
        bool saveAsChosen;   // else Save As is cancelled, then No
    };
    const Case cases[] = {
        {"close", Road::close, true, true},
        {"New", Road::newTask, true, true},
        {"Open", Road::open, true, true},
        {"recent file", Road::recent, true, true},
        {"Copy task to TSD", Road::copyToTerminal, true, true},
        {"close, Save As cancelled", Road::close, true, false},
        {"old file opened with Open, Copy task to TSD", Road::copyToTerminal, false, true},
        {"old file opened with Open, close", Road::close, false, true},
    };
    const std::string old = buildOldFile(OldFormat::tx0, "T70");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui = {};
        s = std::make_unique<TaskSession>(language, ui, dir.path());
        const std::string oldPath = dir.file("old.DKX");
        const std::string newPath = dir.file("new.Q95");
        std::remove(newPath.c_str());
        writeFile(oldPath, old);
        ui.openAnswers = {oldPath};
        ASSERT_TRUE(s->OpenTaskRoad(c.import));
        ASSERT_EQ(s->currentTaskPath, oldPath);
        formAt(s->task, 0).setText(FormRec::zPrompt, 0, "edited after the import");
        ASSERT_EQ(s->IsTaskModified(), 1);

        ui.answers = {kButtonYes, kButtonNo};  // the save question; No when it comes back
        ui.saveAnswers = {c.saveAsChosen ? std::optional<std::string>(dir.file("new")) : std::nullopt};
        switch (c.road) {
        case Road::close:
            EXPECT_TRUE(s->MayClose());
            break;
        case Road::newTask:
            EXPECT_TRUE(s->NewTaskRoad());
            break;
        case Road::open:
            ui.openAnswers = {std::nullopt};
            EXPECT_FALSE(s->OpenTaskRoad(false));
            break;
        case Road::recent:
            EXPECT_EQ(s->AskSaveChanges(nullptr), kButtonYes);
            break;
        case Road::copyToTerminal:
            EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), c.saveAsChosen ? 1 : 0);
            break;
        }
        EXPECT_EQ(readFile(oldPath), old) << "the old file keeps every byte";
        EXPECT_EQ(ui.saveRequests.size(), 1u) << "the save goes through Save As";
        if (c.saveAsChosen) {
            const std::string saved = readFile(newPath);
            EXPECT_EQ(saved.size(), kTaskFileSize);
            EXPECT_EQ(saved.substr(0, 10), "V500R4.005");
            EXPECT_NE(saved.find("edited after the import"), std::string::npos);
            if (c.road != Road::newTask) {
                EXPECT_EQ(s->currentTaskPath, newPath);
            }
        } else {
            EXPECT_EQ(readFile(newPath), "");
        }
    }
}

TEST_F(OldFiles, ImportedTaskSavesAndLoadsBackUnchanged) {
    struct Case {
        OldFormat format;
        const char* head;
    };
    for (const Case& c : {Case{OldFormat::t10t30, "T10"}, Case{OldFormat::t10t30, "T30"}, Case{OldFormat::tx0, "T70"}}) {
        SCOPED_TRACE(c.head);
        s = std::make_unique<TaskSession>(language, ui, dir.path());
        std::string bytes = buildOldFile(c.format, c.head);
        if (c.format == OldFormat::tx0)
            bytes[19155] = 1;  // reader type 3, so the Barcode2D rows are unpacked too
        ASSERT_TRUE(import(bytes));
        // A converted Tx0 task is always saved under a new name.
        const std::string first = dir.file("first.Q95");
        ui.saveAnswers = {dir.file("first")};
        ASSERT_EQ(s->SaveTaskAs(nullptr, s->currentTaskPath), 1);
        ASSERT_EQ(s->currentTaskPath, first);
        const auto saved = std::make_unique<Task>(s->task);
        const ReaderParamArray params = s->reader.params;

        daskor_test::RecordingMessageBox quiet;
        TaskSession again(language, quiet, dir.path());
        ASSERT_EQ(again.LoadTask(first), 1);
        EXPECT_TRUE(quiet.shown.empty());
        EXPECT_EQ(std::memcmp(again.task.image(), saved->image(), kTaskFileSize), 0);
        EXPECT_EQ(again.reader.params, params);
        EXPECT_EQ(again.IsTaskModified(), 0);
        ASSERT_EQ(again.WriteTask(dir.file("second.Q95")), 1);
        EXPECT_EQ(readFile(dir.file("second.Q95")), readFile(first));
    }
}

}  // namespace
