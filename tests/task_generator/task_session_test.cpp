// New, load and save of a task: the new-task defaults, the modified check,
// the load messages, the preparation before a save, the save and Save As
// roads with their log, and saves that cannot be written.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "DaskorTestSupport.h"
#include "FixedText.h"
#include "FormRecord.h"
#include "LookupRecord.h"
#include "MenuRecord.h"
#include "OldTaskFile.h"
#include "SettingsBlocks.h"
#include "TaskSession.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace daskor;
using daskor_test::filesIn;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

struct Session : ::testing::Test {
    TempDir dir;
    TempDir programFolder;
    Language language;
    daskor_test::RecordingMessageBox ui;
    std::unique_ptr<TaskSession> s = std::make_unique<TaskSession>(language, ui, programFolder.path());

    // The save log's lines, each ended by a line feed (a text file: CR LF on Windows).
    std::string saveLog() {
        std::string log = readFile(programFolder.file("save_log.txt"));
        for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at))
            log.erase(at, 1);
        return log;
    }

    // A saved task file of the current format at `name`.
    std::string makeTaskFile(const std::string& name) {
        s->ResetNewTask();
        const std::string path = dir.file(name);
        EXPECT_EQ(s->WriteTask(path), 1);
        return path;
    }

    // A task file whose version id is `id`, otherwise a saved new task.
    std::string makeTaskFileWithId(const std::string& name, const std::string& id) {
        std::string bytes = readFile(makeTaskFile(name));
        bytes.replace(0, id.size(), id);
        writeFile(dir.file(name), bytes);
        return dir.file(name);
    }
};

// ---------------------------------------------------------------- new task

TEST_F(Session, NewTaskSetsTheDefaultsAndClearsWhatMustNotCarryOver) {
    Task& t = s->task;
    std::memset(t.image(), 0x3C, kTaskFileSize);
    s->reader.params.fill(0x3C);
    ASSERT_TRUE(s->NewTaskRoad());

    // Forms: defaults, names, line 1 a prompt line (set after the digest).
    for (std::size_t k = 0; k < kFormCount; ++k) {
        const FormRecord form = formAt(t, k);
        SCOPED_TRACE(k);
        EXPECT_EQ(form.get(FormRec::Next), k + 1);
        EXPECT_EQ(form.get(FormRec::bNoIndex), 1);
        EXPECT_EQ(form.text(FormRec::TimeStamp::DateSeparator), "/");
        EXPECT_EQ(form.text(FormRec::zExportName), "Form" + std::to_string(k + 1));
        EXPECT_EQ(form.get(FormRec::Type, 0), kTypePrompt);
        EXPECT_EQ(form.get(FormRec::Type, 1), kTypeNil);
        EXPECT_EQ(GetFieldMaxLength(form, 11), 255u);
        EXPECT_EQ(form.get(FormRec::Type, 14), 0);
        EXPECT_EQ(form.data()[1975], 0);
        // The working forms are the forms before line 1 became a prompt.
        EXPECT_EQ(formAt(s->workingForms.data(), k).get(FormRec::Type, 0), kTypeNil);
    }
    EXPECT_EQ(std::memcmp(s->workingLookups.data(), t.blocks.g_Lookup, sizeof t.blocks.g_Lookup), 0);

    // Menu items 11 to 15, the lookups' OnLine and server bytes, the
    // summations and the description are cleared too.
    for (std::size_t m = 0; m < kMenuCount; ++m)
        for (std::size_t i = 0; i < kMenuItems; ++i) {
            EXPECT_TRUE(menuAt(t, m).text(MenuRec::zItem, i).empty());
            EXPECT_EQ(menuAt(t, m).get(MenuRec::Next, i), 0);
        }
    for (std::size_t i = 0; i < kLookupCount; ++i) {
        const LookupRecord lookup = lookupAt(t, i);
        EXPECT_EQ(lookup.get(LookupRec::bOnLine), 0);
        EXPECT_TRUE(lookup.text(LookupRec::zServerIP).empty());
        EXPECT_TRUE(lookup.text(LookupRec::zServerPort).empty());
        EXPECT_EQ(lookup.get(LookupRec::nTimeout), 0);
        EXPECT_EQ(lookup.data()[550], 0x3C);  // reserved, untouched
    }
    for (std::uint8_t b : t.blocks.g_FuncMul)
        ASSERT_EQ(b, 0);
    EXPECT_TRUE(settingsOf(t).text(SettingsRec::Description).empty());

    // Reader defaults and the blocks a new task leaves alone.
    EXPECT_EQ(settingsOf(t).get(SettingsRec::ReaderType), 1);
    EXPECT_EQ(s->reader.params[0], 7);
    for (const std::uint8_t* block : {t.blocks.btReserve, t.blocks.g_Enable_Ost, t.blocks.g_ReadDataOnce,
                                      t.blocks.reservedBlock, t.blocks.g_FileMessage, t.blocks.btFileVer})
        EXPECT_EQ(block[0], 0x3C);
    EXPECT_EQ(settingsOf(t).get(SettingsRec::b1CWeightFormat), 0x3C);

    EXPECT_TRUE(s->taskOpen);
    EXPECT_TRUE(s->currentTaskPath.empty());
    EXPECT_EQ(s->IsTaskModified(), 1);
}

// ---------------------------------------------------------------- modified check

TEST_F(Session, ModifiedCheckRoads) {
    // Right after start-up nothing is stored: not modified, closing asks nothing.
    EXPECT_EQ(s->IsTaskModified(), 0);
    EXPECT_TRUE(s->MayClose());
    EXPECT_TRUE(ui.shown.empty());

    const std::string path = makeTaskFile("a.Q95");
    EXPECT_EQ(s->IsTaskModified(), 0) << "just saved";
    formAt(s->task, 4).setText(FormRec::zPrompt, 0, "edited");
    EXPECT_EQ(s->IsTaskModified(), 1) << "a block edited";
    ASSERT_EQ(s->LoadTask(path), 1);
    EXPECT_EQ(s->IsTaskModified(), 0) << "just loaded";
    s->reader.params[100] ^= 1;
    EXPECT_EQ(s->IsTaskModified(), 1) << "the reader array edited";
    ASSERT_EQ(s->WriteTask(path), 1);
    EXPECT_EQ(s->IsTaskModified(), 0) << "saved";

    // A save that fails leaves the task modified, so closing asks.
    menuAt(s->task, 0).setText(MenuRec::zPrompt, "unsaved");
    EXPECT_EQ(s->WriteTask(dir.file("missing/b.Q95")), 0);
    EXPECT_EQ(s->IsTaskModified(), 1) << "failed save";
    ui.answers = {kButtonCancel};
    EXPECT_FALSE(s->MayClose());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Save current program ?");
    EXPECT_EQ(ui.shown[0].caption, "Corvane's V50 Daskor");
    EXPECT_EQ(ui.shown[0].type, kMessageYesNoCancel | kMessageIconQuestion);
    ui.answers = {kButtonNo};
    EXPECT_TRUE(s->MayClose());

    // A refused newer file: its blocks are in memory and count as unchanged.
    const std::string newer = makeTaskFileWithId("n.Q95", "V500R4.006");
    EXPECT_EQ(s->LoadTask(newer), 0);
    EXPECT_EQ(s->IsTaskModified(), 0);
}

TEST_F(Session, LoadMessagesByStatus) {
    struct Row {
        const char* name;
        std::string content;  // empty: no file
        int result;
        const char* text;     // nullptr: no message
    };
    const std::string older = readFile(makeTaskFileWithId("older.Q95", "V500R4.004"));
    const std::string newer = readFile(makeTaskFileWithId("newer.Q95", "V500R4.006"));
    const std::string alien = readFile(makeTaskFileWithId("alien.Q95", "V500R5.005"));
    const Row rows[] = {
        {"current.Q95", readFile(makeTaskFile("current.Q95")), 1, nullptr},
        {"older.Q95", older, 1, "The task has been converted. Please save new version of the task."},
        {"newer.Q95", newer, 0, "This file is of a newer version than this program reads: the task was not opened."},
        {"alien.Q95", alien, 0, "Format of this DK file is incorrect !!"},
        {"seven.Q95", "7" + older.substr(1), 0, "Cannot open this file !! not found"},
        {"absent.Q95", "", 0, "Cannot open this file !! not found"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (!r.content.empty())
            writeFile(dir.file(r.name), r.content);
        ui.shown.clear();
        s->noticeSuppressed = true;
        EXPECT_EQ(s->LoadTask(dir.file(r.name)), r.result);
        EXPECT_FALSE(s->noticeSuppressed);
        if (!r.text) {
            EXPECT_TRUE(ui.shown.empty());
            continue;
        }
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text.rfind(r.text, 0), 0u) << ui.shown[0].text;
        EXPECT_EQ(ui.shown[0].caption, "Daskor");
        EXPECT_EQ(ui.shown[0].type, kMessageOk | kMessageIconError);
    }
}

// Fault mended: a task file cut short opened without a word, the parts it
// did not hold taking the new task's values, which the next save wrote. The
// task still opens, but only after a box that says the file ended early and
// names those parts (the terminal texts follow the language in any case).
TEST_F(Session, AFileCutShortSaysWhichPartsTookTheNewTaskValues) {
    const std::string whole = readFile(makeTaskFile("whole.Q95"));
    ASSERT_EQ(whole.size(), kTaskFileSize);
    const struct {
        std::size_t size;
        const char* parts;  // nullptr: no box
    } cuts[] = {
        {5000, "Menu, Form, Lookup, Barcode, Settings, Protocol Settings"},
        {60000, "Barcode, Form, Lookup, Protocol Settings"},
        {112000, "Protocol Settings"},
        {120000, nullptr},  // only text tables and the reserved block are missing
        {kTaskFileSize, nullptr},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.size);
        const std::string path = dir.file("cut.Q95");
        writeFile(path, whole.substr(0, cut.size));
        s = std::make_unique<TaskSession>(language, ui, programFolder.path());
        ui = {};
        ui.openAnswers = {path};
        EXPECT_TRUE(s->OpenTaskRoad(false));
        EXPECT_EQ(s->currentTaskPath, path);
        if (!cut.parts) {
            EXPECT_TRUE(ui.shown.empty());
            continue;
        }
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text,
                  std::string("The task file ended early: these parts were not in it and hold the values of a new "
                              "task:\n") + cut.parts);
        EXPECT_EQ(ui.shown[0].caption, "Daskor");
        EXPECT_EQ(ui.shown[0].type, kMessageOk | kMessageIconWarning);
    }
}

// A program just started: the language, the terminal texts and the new-task
// defaults, as its main window sets them up.
struct StartedProgram {
    explicit StartedProgram(const std::string& programFolder) : session(language, ui, programFolder) {
        LoadTerminalTexts(session.texts, session.task, language);
        session.ResetNewTask();
    }
    // Open (or "Import task Tx0") with `path` chosen in the dialog.
    bool open(const std::string& path, bool importTx0 = false) {
        ui.openAnswers = {path};
        return session.OpenTaskRoad(importTx0);
    }
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : ui.shown)
            texts.push_back(shown.text);
        return texts;
    }

    Language language;
    daskor_test::RecordingMessageBox ui;
    TaskSession session;
};

// `size` bytes of an older task file: "T" and `second`, then bytes that no
// new task holds.
std::string olderTaskBytes(char second, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(0x21 + i % 93);
    bytes[0] = 'T';
    if (size > 1)
        bytes[1] = second;
    return bytes.substr(0, size);
}

// Fault mended: a task file cut short, opened after another task A, kept A's
// bytes in every block past the cut that the new-task values do not set (the
// reader parameters, the single file's name and the 1C weight format of the
// settings, the lookups' negative-remains and read-once flags, parts of the
// menus, lookups and views), while the warning said they held a new task's
// values, and a save wrote them into the file. Whatever was open before, a
// file (of any format) now opens as it opens in a program just started, on
// Open, on the recent list and on the start-up preload alike.
TEST_F(Session, AFileCutShortOpensAsInAProgramJustStarted) {
    // Task A: every byte of the file is one that no new task holds.
    std::string taskA(kTaskFileSize, '\x3C');
    taskA.replace(0, kVersionIdSize, "V500R4.005");
    writeFile(dir.file("a.Q95"), taskA);
    // The file that is cut: a saved task with a menu, a form and a lookup of its own.
    s->ResetNewTask();
    menuAt(s->task, 0).setText(MenuRec::zPrompt, "Main");
    formAt(s->task, 0).setText(FormRec::zPrompt, 0, "Barcode");
    lookupAt(s->task, 0).setText(LookupRec::zFieldName, 0, "Code");
    ASSERT_EQ(s->WriteTask(dir.file("whole.Q95")), 1);
    const std::string whole = readFile(dir.file("whole.Q95"));
    const struct {
        const char* what;
        std::string bytes;
        bool importTx0;
    } files[] = {
        {"cut at 5000", whole.substr(0, 5000), false},
        {"cut at 46700 (the lookups)", whole.substr(0, 46700), false},
        {"cut at 61858 (the weight code)", whole.substr(0, 61858), false},
        {"cut at 111155 (the storage settings)", whole.substr(0, 111155), false},
        {"whole", whole, false},
        {"Tx0 of 100 bytes", olderTaskBytes('5', 100), true},
        {"Tx0 cut at 16000", olderTaskBytes('5', 16000), true},
        {"T10 cut at 18000", olderTaskBytes('1', 18000), false},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const std::string path = dir.file("b.Q95");
        writeFile(path, file.bytes);

        StartedProgram started(programFolder.path());
        ASSERT_TRUE(started.open(path, file.importTx0));
        StartedProgram afterA(programFolder.path());
        ASSERT_TRUE(afterA.open(dir.file("a.Q95")));
        afterA.ui.shown.clear();
        ASSERT_TRUE(afterA.open(path, file.importTx0));
        // The start-up preload loads without the Open road's modified check.
        StartedProgram preloaded(programFolder.path());
        ASSERT_TRUE(preloaded.session.LoadTaskRoad(path, file.importTx0));

        for (StartedProgram* other : {&afterA, &preloaded}) {
            const TaskSession& o = other->session;
            const std::uint8_t* expected = started.session.task.image();
            std::size_t differ = 0;
            for (; differ < kTaskFileSize; ++differ)
                if (o.task.image()[differ] != expected[differ])
                    break;
            EXPECT_EQ(differ, kTaskFileSize) << "first byte that differs";
            EXPECT_EQ(o.reader.params, started.session.reader.params);
            EXPECT_EQ(o.workingForms, started.session.workingForms);
            EXPECT_EQ(o.workingLookups, started.session.workingLookups);
            EXPECT_EQ(other->shownTexts(), started.shownTexts());
        }
        // What a save writes is the same.
        ASSERT_EQ(started.session.WriteTask(dir.file("started.Q95")), 1);
        ASSERT_EQ(afterA.session.WriteTask(dir.file("afterA.Q95")), 1);
        EXPECT_TRUE(readFile(dir.file("started.Q95")) == readFile(dir.file("afterA.Q95")));
        // No byte of A comes through: every part past the cut holds the values
        // of a new task, as the warning says (the new task's, or a saved new
        // task's, in these blocks: zero).
        if (file.bytes[0] != 'V')
            continue;
        EXPECT_EQ(settingsOf(afterA.session.task).text(SettingsRec::zSingleFileName), "");
        EXPECT_EQ(afterA.session.task.blocks.g_Enable_Ost[0], 0);
        EXPECT_EQ(afterA.session.task.blocks.g_ReadDataOnce[0], 0);
        EXPECT_EQ(settingsOf(afterA.session.task).get(SettingsRec::b1CWeightFormat), 0);
    }
}

// Fault mended: an older task file (Tx0, T10, T30) cut short was imported
// with no word. It now says, before the task is shown, that the file ended
// early and which parts hold a new task's values; a whole one says nothing.
TEST_F(Session, AnOlderTaskFileCutShortSaysWhichPartsTookTheNewTaskValues) {
    const std::string ended =
        "The task file ended early: these parts were not in it and hold the values of a new task:\n";
    const struct {
        const char* what;
        std::string bytes;
        bool importTx0;
        const char* parts;  // nullptr: no box
    } files[] = {
        {"Tx0 of 100 bytes", olderTaskBytes('5', 100), true, "Menu, Form, Lookup, Barcode, Settings"},
        {"Tx0 cut in the forms", olderTaskBytes('5', 10000), true, "Form, Lookup, Barcode, Settings"},
        {"Tx0 cut before its tail", olderTaskBytes('5', 18844), true, "Barcode, Settings"},
        {"Tx0 cut in the weight code", olderTaskBytes('5', kTx0FileSize - 1), true, "Barcode"},
        {"Tx0 whole", olderTaskBytes('5', kTx0FileSize), true, nullptr},
        {"Tx0 longer than whole", olderTaskBytes('5', kTx0FileSize + 10), true, nullptr},
        {"T10 cut before its tail", olderTaskBytes('1', 18000), false, "Settings, Barcode"},
        {"T30 cut in the lookups", olderTaskBytes('3', 15700), false, "Lookup, Settings, Barcode"},
        {"T30 whole", olderTaskBytes('3', kT10FileSize), false, nullptr},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        const std::string path = dir.file("old.DKX");
        writeFile(path, file.bytes);
        StartedProgram program(programFolder.path());
        ASSERT_TRUE(program.open(path, file.importTx0));
        EXPECT_EQ(program.session.currentTaskPath, path);
        if (!file.parts) {
            EXPECT_TRUE(program.ui.shown.empty());
            continue;
        }
        ASSERT_EQ(program.ui.shown.size(), 1u);
        EXPECT_EQ(program.ui.shown[0].text, ended + file.parts);
        EXPECT_EQ(program.ui.shown[0].caption, "Daskor");
        EXPECT_EQ(program.ui.shown[0].type, kMessageOk | kMessageIconWarning);
    }
}

// Fault mended: an empty path was taken for a file that cannot be opened
// (13, with its message); it is the status of no path (9), without one.
TEST_F(Session, LoadWithoutAPath) {
    int format = kFormatUnknown;
    EXPECT_EQ(s->LoadTaskFile("", format, true), kTaskNoPath);
    EXPECT_EQ(format, kFormatUnknown);
    EXPECT_EQ(s->LoadTask(""), 0);
    EXPECT_TRUE(ui.shown.empty());
}

// Loading refreshes the reader array, the export names, the working copies
// and the terminal texts before the digest is taken.
TEST_F(Session, LoadTakesTheTaskWhole) {
    s->ResetNewTask();
    formAt(s->task, 2).setText(FormRec::zExportName, "Form  03");
    lookupAt(s->task, 1).setText(LookupRec::zFieldName, 0, "Code");
    s->reader.params[200] = 99;
    const std::string path = dir.file("t.Q95");
    ASSERT_EQ(s->WriteTask(path), 1);
    // Change everything in memory, then load.
    std::memset(s->task.image(), 0, kTaskFileSize);
    s->reader.params.fill(0);
    std::fill(s->workingForms.begin(), s->workingForms.end(), 0);
    ASSERT_EQ(s->LoadTask(path), 1);
    EXPECT_EQ(s->reader.params[200], 99);
    EXPECT_EQ(formAt(s->task, 2).text(FormRec::zExportName), "Form3");
    EXPECT_EQ(formAt(s->workingForms.data(), 2).text(FormRec::zExportName), "Form3");
    EXPECT_EQ(lookupAt(s->workingLookups.data(), 1).text(LookupRec::zFieldName, 0), "Code");
    EXPECT_EQ(fixedText(s->task.blocks.g_FileMessage, 81).substr(0, 10), "Cannot ope");
    EXPECT_EQ(s->formatType(), kFormatCurrent);
    EXPECT_EQ(s->IsTaskModified(), 0);
}

// ---------------------------------------------------------------- before a save

TEST_F(Session, PrepareTaskForSaveCases) {
    struct Form {
        std::uint8_t record = kRecordSave, nTotal = 1, noIndex = 1, menuSave = 0, stamp = 0, indexField = 0;
        std::uint8_t types[3] = {kTypeText, 0, 0};
        std::uint8_t lengths[3] = {30, 0, 0};
        std::uint8_t initial[3] = {0, 0, 0};
    };
    struct Row {
        const char* what;
        Form form;
        std::uint8_t columns, length, keys;
    };
    auto with = [](auto change) {
        Form f;
        change(f);
        return f;
    };
    const Row rows[] = {
        {"stamp on top, one text field, no index", with([](Form& f) { f.stamp = 1; }), 2, 8 + 20 + 30, 1},
        {"update lookup counts nothing", with([](Form& f) { f.stamp = 1; f.record = kRecordUpdateLookup; }), 0, 0, 0},
        {"no input lines count nothing", with([](Form& f) { f.nTotal = 0; }), 0, 0, 0},
        {"record mode above 3 counts nothing", with([](Form& f) { f.record = 7; }), 0, 0, 0},
        {"save & update, stamp at the bottom", with([](Form& f) { f.record = kRecordSaveUpdate; f.stamp = 2; }), 2,
         8 + 30 + 20, 1},
        {"indexed: key columns up to the index field",
         with([](Form& f) {
             f.noIndex = 0;
             f.indexField = 2;
             f.types[1] = kTypeInteger;
             f.lengths[1] = 10;
             f.types[2] = kTypeReal;
             f.lengths[2] = 12;
         }),
         3, 52, 2},
        {"a saving menu's mark adds 160", with([](Form& f) { f.menuSave = 1; f.noIndex = 0; }), 2, 190, 1},
        {"prompt, pause and plain lookup lines are no columns",
         with([](Form& f) {
             f.types[0] = kTypePrompt;
             f.types[1] = kTypePause;
             f.types[2] = kTypeLookup;
         }),
         0, 8, 1},
        {"a lookup line that saves its data is a column",
         with([](Form& f) {
             f.types[0] = kTypeLookup;
             f.initial[0] = 1;
             f.lengths[0] = 255;
         }),
         1, (8 + 255) & 0xFF, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        s->ResetNewTask();
        const FormRecord form = formAt(s->task, 0);
        form.set(FormRec::Record, r.form.record);
        form.set(FormRec::nTotal, r.form.nTotal);
        form.set(FormRec::bNoIndex, r.form.noIndex);
        form.set(FormRec::bMenuSave, r.form.menuSave);
        form.set(FormRec::TimeStamp::Stamp, r.form.stamp);
        form.set(FormRec::IndexField, r.form.indexField);
        for (std::size_t n = 0; n < 3; ++n) {
            form.set(FormRec::Type, n, r.form.types[n]);
            form.set(FormRec::nMaxLen, n, r.form.lengths[n]);
            form.set(FormRec::bInitial, n, r.form.initial[n]);
        }
        s->PrepareTaskForSave();
        EXPECT_EQ(form.get(FormRec::nColumns), r.columns);
        EXPECT_EQ(form.get(FormRec::nRecordLen), r.length);
        EXPECT_EQ(form.get(FormRec::nKeyColumns), r.keys);
    }
}

TEST_F(Session, PrepareTaskForSaveMarksFormsOfSavingMenus) {
    s->ResetNewTask();
    Task& t = s->task;
    // Menu 1 saves its item and leads to form 2 (save), form 4 (pass down,
    // form 5 is update lookup, form 6 saves) and form 7 (update lookup).
    const MenuRecord menu = menuAt(t, 0);
    menu.set(MenuRec::bSaveItem, 1);
    menu.set(MenuRec::Next, 0, 2);
    menu.set(MenuRec::Next, 1, 4);
    menu.set(MenuRec::Next, 2, 7);
    menu.set(MenuRec::Next, 3, 25);  // a menu: nothing
    formAt(t, 3).set(FormRec::Record, kRecordPassDown);
    formAt(t, 4).set(FormRec::Record, kRecordUpdateLookup);
    formAt(t, 6).set(FormRec::Record, kRecordUpdateLookup);
    formAt(t, 6).set(FormRec::bMenuSave, 1);
    // Menu 2 does not save and also leads to form 9, which keeps no mark.
    menuAt(t, 1).set(MenuRec::Next, 0, 9);
    formAt(t, 8).set(FormRec::bMenuSave, 1);
    // Form 12 is reached by no menu and keeps its mark.
    formAt(t, 11).set(FormRec::bMenuSave, 1);
    s->PrepareTaskForSave();
    EXPECT_EQ(formAt(t, 1).get(FormRec::bMenuSave), 1);
    EXPECT_EQ(formAt(t, 3).get(FormRec::bMenuSave), 0);
    EXPECT_EQ(formAt(t, 5).get(FormRec::bMenuSave), 1);
    EXPECT_EQ(formAt(t, 6).get(FormRec::bMenuSave), 0);
    EXPECT_EQ(formAt(t, 8).get(FormRec::bMenuSave), 0);
    EXPECT_EQ(formAt(t, 11).get(FormRec::bMenuSave), 1);
}

// With code IDs on, every saved form's lines carry 2 more bytes, computed
// afresh at each save rather than added again.
TEST_F(Session, CodeIdAddsTwoBytesOnceHoweverOftenSaved) {
    s->ResetNewTask();
    Task& t = s->task;
    settingsOf(t).set(SettingsRec::bCodeID, 1);
    const FormRecord form = formAt(t, 0);
    form.set(FormRec::nTotal, 1);
    form.set(FormRec::Type, 0, kTypeText);
    form.set(FormRec::bPrefix, 0, 1);
    form.setText(FormRec::zPrefix, 0, "abc");
    const std::string path = dir.file("c.Q95");
    for (int save = 0; save < 3; ++save) {
        ASSERT_EQ(s->WriteTask(path), 1);
        EXPECT_EQ(form.get(FormRec::nAddLen, 0), 3 + 2);
        EXPECT_EQ(form.get(FormRec::nAddLen, 11), 2);
    }
    // Form 2 has no input lines: its lines are not counted.
    EXPECT_EQ(formAt(t, 1).get(FormRec::nAddLen, 0), 0);
    settingsOf(t).set(SettingsRec::bCodeID, 0);
    ASSERT_EQ(s->WriteTask(path), 1);
    EXPECT_EQ(form.get(FormRec::nAddLen, 0), 3);
}

TEST_F(Session, PrepareTaskForSaveSetsTheReaderBytes) {
    struct Row {
        std::uint8_t readerType, before, after;
    };
    const Row rows[] = {{1, 7, 1}, {2, 7, 2}, {3, 7, 4}, {4, 7, 7}, {10, 7, 7}, {11, 0x41, 0x61}, {13, 4, 0x24}};
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.readerType));
        s->ResetNewTask();
        settingsOf(s->task).set(SettingsRec::ReaderType, r.readerType);
        settingsOf(s->task).set(SettingsRec::nVibratorDuration, 3);
        settingsOf(s->task).set(SettingsRec::WarningBeep, 5);
        s->reader.params[0] = r.before;
        s->reader.params[341] = r.before;
        s->PrepareTaskForSave();
        EXPECT_EQ(s->reader.params[0], r.after);
        EXPECT_EQ(s->reader.params[341], r.after);
        EXPECT_EQ(s->reader.params[345], 3);
        EXPECT_EQ(s->reader.params[343], 5);
        EXPECT_EQ(s->reader.params[344], 1);
    }
}

// ---------------------------------------------------------------- save roads

TEST_F(Session, SaveAsNamesTheFile) {
    struct Row {
        const char* chosen;
        const char* saved;
    };
    const Row rows[] = {{"task", "task.Q95"}, {"task.txt", "task.txt.Q95"}, {"task.q95x", "task.q95x"},
                        {"task.Q95", "task.Q95"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chosen);
        s->ResetNewTask();
        std::string path = "keep";
        ui.saveAnswers = {dir.file(r.chosen)};
        EXPECT_EQ(s->SaveTaskAs(nullptr, path), 1);
        EXPECT_EQ(path, dir.file(r.saved));
        EXPECT_EQ(readFile(path).size(), kTaskFileSize);
    }
    const FileDialogRequest& request = ui.saveRequests.back();
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "Daskor Files for V50 (*.Q95)");
    EXPECT_EQ(request.filters[0].pattern, "*.Q95");
    EXPECT_EQ(request.defaultExtension, "Q95");
    EXPECT_TRUE(request.fileName.empty());
    EXPECT_TRUE(request.folder.empty());

    // Cancelled: nothing is written, the path stays.
    std::string path = "keep";
    EXPECT_EQ(s->SaveTaskAs(nullptr, path), 0);
    EXPECT_EQ(path, "keep");
}

// A chosen name that has no room for ".Q95" in the program's path buffer is
// refused instead of running past it.
TEST_F(Session, SaveAsRefusesANameWithoutRoomForTheExtension) {
    s->ResetNewTask();
    const std::string longName(kTaskPathMax - 2, 'n');
    std::string path = "keep";
    ui.saveAnswers = {longName};
    EXPECT_EQ(s->SaveTaskAs(nullptr, path), 0);
    EXPECT_EQ(path, "keep");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Error");
    EXPECT_EQ(ui.shown[0].text, "Cannot open this file !! not found");
    // A name that fits with its extension is taken.
    const std::string fits = dir.file("f");
    ui.saveAnswers = {fits};
    EXPECT_EQ(s->SaveTaskAs(nullptr, path), 1);
    EXPECT_EQ(path, fits + ".Q95");
}

TEST_F(Session, SaveLogOfTheLatestSave) {
    const std::string path = makeTaskFile("log.Q95");
    s->currentTaskPath = path;
    // First save: the file exists before and after.
    formAt(s->task, 0).setText(FormRec::zPrompt, 0, "one");
    EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 1);
    // Second save over a deleted file: no "hash before" line; only its lines stay.
    std::remove(path.c_str());
    EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 1);
    const std::string log = saveLog();
    char digest[kDigestBufferSize] = {};
    {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(file);
        std::fseek(file.get(), 10, SEEK_SET);
        HashFile(file.get(), digest);
    }
    EXPECT_EQ(log, "begin save proc\nfile: " + path + " hash after save: " + digest + "\n");
    EXPECT_FALSE(s->saveLog().open());

    // A save without a path goes to Save As; recent files are told either way.
    int recent = 0;
    s->addToRecentFiles = [&] { ++recent; };
    s->currentTaskPath.clear();
    ui.saveAnswers = {std::nullopt};
    EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 0);
    EXPECT_EQ(saveLog(), "begin save proc\nno fileName, go to SaveAs mode\n");
    EXPECT_EQ(recent, 1);
}

TEST_F(Session, SaveLogHasTheDigestBeforeTheSave) {
    const std::string path = makeTaskFile("b.Q95");
    char before[kDigestBufferSize] = {};
    {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        std::fseek(file.get(), 10, SEEK_SET);
        HashFile(file.get(), before);
    }
    s->currentTaskPath = path;
    settingsOf(s->task).setText(SettingsRec::Password, "abc");
    EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 1);
    const std::string log = saveLog();
    EXPECT_NE(log.find("file: " + path + " hash before save: " + before + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" hash after save: "), std::string::npos);
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos);
}

// A failed write: error box, Save As offered; when that is cancelled the
// path stays, the failure is logged and the task still counts as modified.
TEST_F(Session, FailedSaveKeepsTheTaskModified) {
    s->ResetNewTask();
    s->StoreTaskHash(kFormatCurrent);
    formAt(s->task, 0).setText(FormRec::zPrompt, 0, "edit");
    const std::string path = dir.file("gone/x.Q95");
    s->currentTaskPath = path;
    EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 0);
    EXPECT_EQ(s->currentTaskPath, path);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Error");
    EXPECT_EQ(ui.shown[0].text, "The task was not saved: this file could not be written:\n" + path);
    EXPECT_EQ(ui.saveRequests.size(), 1u);
    EXPECT_EQ(saveLog(), "begin save proc\n[ERROR] write task error (5)\n[ERROR] SaveAs failed\n");
    EXPECT_EQ(s->IsTaskModified(), 1);

    // Save As to a good name rescues it.
    ui.saveAnswers = {dir.file("y")};
    EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 1);
    EXPECT_EQ(s->currentTaskPath, dir.file("y.Q95"));
    EXPECT_EQ(s->IsTaskModified(), 0);
}

// The save question stays while the save it starts fails: the user can try
// again, or choose No or Cancel knowingly.
TEST_F(Session, AskSaveChangesStaysOpenWhileTheSaveFails) {
    s->ResetNewTask();
    s->StoreTaskHash(kFormatCurrent);
    formAt(s->task, 0).setText(FormRec::zPrompt, 0, "edit");
    s->currentTaskPath = dir.file("gone/x.Q95");
    // Yes; the save fails (its error box, Save As cancelled); then Cancel.
    ui.answers = {kButtonYes, kButtonOk, kButtonCancel};
    ui.saveAnswers = {std::nullopt};
    EXPECT_FALSE(s->MayClose());
    int questions = 0;
    for (const auto& box : ui.shown)
        questions += box.text == "Save current program ?";
    EXPECT_EQ(questions, 2);

    // Yes whose save succeeds ends the question.
    ui.shown.clear();
    ui.answers = {kButtonYes, kButtonOk};
    ui.saveAnswers = {dir.file("ok")};
    EXPECT_TRUE(s->MayClose());
    EXPECT_EQ(s->currentTaskPath, dir.file("ok.Q95"));
    EXPECT_EQ(s->IsTaskModified(), 0);
}

// Fault mended: a Save As whose write failed said nothing, had already made
// the file it could not write the task's file, and counted the task as saved
// in the main window's eyes. Every road that saves now names the file that
// could not be written, keeps the task's file and keeps the task modified.
TEST_F(Session, EveryRoadThatSavesReportsAFailedWriteByName) {
    enum Road { saveAs, saveNamed, saveUnnamed, close, newTask, open, recent };
    const struct {
        const char* what;
        Road road;
        bool named;  // the task has a file of its own (else it is a new task)
    } roads[] = {
        {"Save As", saveAs, true},
        {"Save of a task whose file cannot be written", saveNamed, true},
        {"Save of a new task", saveUnnamed, false},
        {"the save offered at closing", close, false},
        {"the save offered by New", newTask, true},
        {"the save offered by Open", open, true},
        {"the save offered by a recent file", recent, true},
    };
    // Targets that take no task: a missing folder, and a folder in the way.
    const std::string missing = dir.file("none/backup.Q95");
    const std::string folder = dir.file("backup.Q95");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const std::string& bad : {missing, folder}) {
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(r.what) + " into " + bad);
            s = std::make_unique<TaskSession>(language, ui, programFolder.path());
            ui = {};
            std::string shop;
            if (r.named) {
                shop = makeTaskFile("shop.Q95");
                ASSERT_TRUE(s->LoadTaskRoad(shop, false));
            } else {
                ASSERT_TRUE(s->NewTaskRoad());
            }
            const std::string shopFile = r.named ? readFile(shop) : std::string();
            formAt(s->task, 1).setText(FormRec::zPrompt, 2, "not yet saved");
            ASSERT_EQ(s->IsTaskModified(), 1);
            // The task's own file cannot be written either (but by Save As,
            // which never writes it), and every Save As is answered with the
            // target that takes no task.
            std::vector<std::string> unwritten = {bad};
            if (r.named && r.road != saveAs) {
                s->currentTaskPath = bad;
                unwritten = {bad, bad};
            }
            const std::string pathBefore = s->currentTaskPath;
            ui.saveAnswers = {bad, bad};
            switch (r.road) {
            case saveAs:
                EXPECT_EQ(s->SaveTaskAs(nullptr, s->currentTaskPath), 0);
                break;
            case saveNamed:
            case saveUnnamed:
                EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 0);
                break;
            case close:
            case newTask:
            case open:
            case recent:
                // Yes, the failed save's boxes, then Cancel at the question again.
                ui.answers = {kButtonYes};
                for (std::size_t i = 0; i < unwritten.size(); ++i)
                    ui.answers.push_back(kButtonOk);
                ui.answers.push_back(kButtonCancel);
                if (r.road == close)
                    EXPECT_FALSE(s->MayClose());
                else if (r.road == newTask)
                    EXPECT_FALSE(s->NewTaskRoad());
                else if (r.road == open)
                    EXPECT_FALSE(s->OpenTaskRoad(false));
                else
                    EXPECT_FALSE(s->OpenRecentRoad(shop));
                break;
            }
            std::vector<std::string> named;
            for (const auto& box : ui.shown)
                if (box.caption == "Error")
                    named.push_back(box.text);
            std::vector<std::string> expected;
            for (const std::string& file : unwritten)
                expected.push_back("The task was not saved: this file could not be written:\n" + file);
            EXPECT_EQ(named, expected);
            EXPECT_EQ(s->currentTaskPath, pathBefore);
            EXPECT_EQ(s->IsTaskModified(), 1);
            EXPECT_EQ(formAt(s->task, 1).text(FormRec::zPrompt, 2), "not yet saved");
            if (r.named) {
                EXPECT_EQ(readFile(shop), shopFile);
            }
            EXPECT_FALSE(std::filesystem::exists(missing));
            EXPECT_TRUE(std::filesystem::is_directory(folder));
        }
    }
}

// ---------------------------------------------------------------- open roads

TEST_F(Session, OpenDialogFiltersAndStart) {
    const std::string path = makeTaskFile("o.Q95");
    s->currentTaskPath = path;
    int settingsRead = 0;
    s->loadSettings = [&] { ++settingsRead; };
    ui.openAnswers = {path};
    EXPECT_TRUE(s->OpenTaskRoad(false));
    EXPECT_EQ(settingsRead, 1);
    const FileDialogRequest& open = ui.openRequests.back();
    ASSERT_EQ(open.filters.size(), 2u);
    EXPECT_EQ(open.filters[0].description, "Daskor Files for V50 (*.Q95)");
    EXPECT_EQ(open.filters[0].pattern, "*.Q95");
    EXPECT_EQ(open.filters[1].description, "All files (*.*)");
    EXPECT_EQ(open.filters[1].pattern, "*.*");
    EXPECT_EQ(open.defaultExtension, "Q95");
    EXPECT_EQ(open.fileName, path);
    EXPECT_EQ(open.folder, dir.path());
    EXPECT_TRUE(s->taskOpen);
    EXPECT_FALSE(s->tx0Import);

    // Import Tx0: the filter and the extension of the old files; cancelled,
    // the task stays open as it was, and not as an import.
    EXPECT_FALSE(s->OpenTaskRoad(true));
    const FileDialogRequest& import = ui.openRequests.back();
    EXPECT_EQ(import.filters[0].description, "Daskor Files for Tx0 (*.DKX)");
    EXPECT_EQ(import.filters[0].pattern, "*.DKX");
    EXPECT_EQ(import.defaultExtension, "DKX");
    EXPECT_FALSE(s->tx0Import);
    EXPECT_TRUE(s->taskOpen);
    EXPECT_EQ(s->currentTaskPath, path);

    // A caller's own filter: the chosen path comes back without a load.
    std::string chosen = path;
    const FileFilter text{"Text", "*.txt"};
    ui.openAnswers = {dir.file("db.txt")};
    EXPECT_EQ(s->OpenTaskDialog(nullptr, chosen, &text), 1);
    EXPECT_EQ(chosen, dir.file("db.txt"));
    EXPECT_EQ(ui.openRequests.back().filters.size(), 1u);
}

// Fault mended: a cancelled Open or Import reset the task before its dialog,
// and the reset task, still under the user's path, then counted as modified:
// closing with Yes wrote the empty task over the user's file. A cancelled
// dialog now leaves the task, its path and its flags as they were, also when
// auto-preload gave the dialog another path to start at.
TEST_F(Session, CancelledOpenLeavesTheTaskAndItsFileAsTheyWere) {
    struct Road {
        const char* what;
        bool import;
        bool edited;  // unsaved edits before the Open (answered No)
    };
    const Road roads[] = {
        {"Open", false, false},
        {"Import task Tx0", true, false},
        {"Open with unsaved edits", false, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        s = std::make_unique<TaskSession>(language, ui, programFolder.path());
        ui = {};
        s->ResetNewTask();
        menuAt(s->task, 0).setText(MenuRec::zPrompt, "the user's menu");
        const std::string path = dir.file("shop.Q95");
        ASSERT_EQ(s->WriteTask(path), 1);
        const std::string file = readFile(path);
        ASSERT_EQ(s->LoadTask(path), 1);
        s->currentTaskPath = path;
        s->taskOpen = true;
        s->loadSettings = [this] { s->currentTaskPath = dir.file("last.Q95"); };
        if (road.edited) {
            formAt(s->task, 2).setText(FormRec::zPrompt, 1, "unsaved edit");
            ui.answers = {kButtonNo};
        }
        const std::string before(reinterpret_cast<const char*>(s->task.image()), kTaskFileSize);
        const ReaderParamArray params = s->reader.params;
        const std::vector<std::uint8_t> forms = s->workingForms;

        ui.openAnswers = {std::nullopt};
        EXPECT_FALSE(s->OpenTaskRoad(road.import));
        EXPECT_EQ(ui.openRequests.size(), 1u);
        EXPECT_EQ(ui.openRequests[0].fileName, dir.file("last.Q95")) << "the dialog starts at the preloaded path";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->task.image()), kTaskFileSize), before);
        EXPECT_EQ(s->reader.params, params);
        EXPECT_EQ(s->workingForms, forms);
        EXPECT_EQ(s->currentTaskPath, path);
        EXPECT_FALSE(s->tx0Import);
        EXPECT_TRUE(s->taskOpen);
        EXPECT_EQ(s->IsTaskModified(), road.edited ? 1 : 0);

        // Closing: nothing to ask, or the user's edits saved with Yes.
        ui.shown.clear();
        ui.answers = {kButtonYes};
        EXPECT_TRUE(s->MayClose());
        EXPECT_EQ(ui.shown.size(), road.edited ? 1u : 0u);
        std::string after = readFile(path);
        ASSERT_EQ(after.size(), kTaskFileSize);
        if (road.edited) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(after, file);
        }
        EXPECT_EQ(menuAt(reinterpret_cast<std::uint8_t*>(after.data() + offsetof(TaskBlocks, g_Menu)), 0)
                      .text(MenuRec::zPrompt),
                  "the user's menu");
    }
}

// Fault mended: a load that failed (a file that is not a task, one that
// cannot be read, one refused for its version) left the reset task, or the
// refused file's blocks, under the chosen file's path; counted as modified,
// closing with Yes wrote an empty task over that file. The start-up preload of
// such a file ended the same way. Open, the recent list and the preload now
// share one load, which puts the task, its path, its flags and its digest back
// when the file is not taken.
TEST_F(Session, FailedLoadLeavesTheTaskAndTheChosenFileAsTheyWere) {
    const std::string newer = readFile(makeTaskFileWithId("newer.Q95", "V500R4.006"));
    const std::string alien = readFile(makeTaskFileWithId("alien.Q95", "V500R5.005"));
    const struct {
        const char* name;
        std::string content;  // empty: no such file
        const char* message;
    } files[] = {
        {"notes.txt", "my notes\r\n", "Cannot open this file !! not found"},
        {"gone.Q95", "", "Cannot open this file !! not found"},
        {"newer.Q95", newer, "This file is of a newer version"},
        {"alien.Q95", alien, "Format of this DK file is incorrect !!"},
    };
    enum Road { open, recent, preload };
    for (const Road road : {open, recent, preload}) {
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.name) + (road == open ? " by Open" : road == recent ? " from the list" : " at start-up"));
            const std::string bad = dir.file(f.name);
            if (f.content.empty())
                std::remove(bad.c_str());
            else
                writeFile(bad, f.content);
            s = std::make_unique<TaskSession>(language, ui, programFolder.path());
            ui = {};
            s->ResetNewTask();
            std::string shop;
            if (road == preload) {
                // As at start-up: a reset task, no digest, the settings' last
                // task as the current path.
                s->currentTaskPath = bad;
            } else {
                menuAt(s->task, 0).setText(MenuRec::zPrompt, "the user's menu");
                shop = dir.file("shop.Q95");
                ASSERT_EQ(s->WriteTask(shop), 1);
                ASSERT_TRUE(s->LoadTaskRoad(shop, false));
                s->noticeSuppressed = true;
            }
            const std::string shopFile = road == preload ? std::string() : readFile(shop);
            const std::string before(reinterpret_cast<const char*>(s->task.image()), kTaskFileSize);
            const ReaderParamArray params = s->reader.params;
            const std::vector<std::uint8_t> forms = s->workingForms, lookups = s->workingLookups;
            const std::string digest = s->storedDigest();
            const std::string pathBefore = s->currentTaskPath;
            const bool openBefore = s->taskOpen;

            bool loaded = true;
            if (road == open) {
                ui.openAnswers = {bad};
                loaded = s->OpenTaskRoad(false);
            } else if (road == recent) {
                loaded = s->OpenRecentRoad(bad);
            } else {
                loaded = s->LoadTaskRoad(bad, false);
            }
            EXPECT_FALSE(loaded);
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_EQ(ui.shown[0].text.rfind(f.message, 0), 0u) << ui.shown[0].text;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->task.image()), kTaskFileSize), before);
            EXPECT_EQ(s->reader.params, params);
            EXPECT_EQ(s->workingForms, forms);
            EXPECT_EQ(s->workingLookups, lookups);
            EXPECT_EQ(s->storedDigest(), digest);
            EXPECT_EQ(s->currentTaskPath, pathBefore);
            EXPECT_EQ(s->taskOpen, openBefore);
            EXPECT_FALSE(s->tx0Import);
            EXPECT_EQ(s->noticeSuppressed, road != preload);
            EXPECT_EQ(s->IsTaskModified(), 0);

            // Nothing to ask at closing, and no file written.
            ui.shown.clear();
            ui.answers = {kButtonYes};
            EXPECT_TRUE(s->MayClose());
            EXPECT_TRUE(ui.shown.empty());
            EXPECT_EQ(readFile(bad), f.content);
            if (road != preload) {
                EXPECT_EQ(readFile(shop), shopFile);
            }
        }
    }
}

// Fault mended: a file of the recent list was loaded over the task in memory
// without the reset that Open makes first, so a short task file kept the
// previous task's bytes beyond its end (its FTP server, say), and an old task
// file the reader settings its conversion does not set. The list now loads as
// Open does.
TEST_F(Session, RecentFileLoadsAsOpenDoes) {
    const std::string full = readFile(makeTaskFile("full.Q95"));
    const std::size_t shortSize = offsetof(TaskBlocks, g_FTPSettings);
    writeFile(dir.file("short.Q95"), full.substr(0, shortSize));
    std::string old(kTx0FileSize, '\0');
    old.replace(0, 2, "T5");
    writeFile(dir.file("old.DKX"), old);
    for (const char* name : {"short.Q95", "old.DKX"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        std::string taskByOpen, taskFromList;
        ReaderParamArray readerByOpen{}, readerFromList{};
        for (const bool fromList : {false, true}) {
            s = std::make_unique<TaskSession>(language, ui, programFolder.path());
            ui = {};
            // The task before: another FTP server and other reader settings.
            s->ResetNewTask();
            ftpSettingsOf(s->task).setText(FtpRec::Host, "ftp.previous");
            s->reader.params.fill(0x77);
            ASSERT_EQ(s->WriteTask(dir.file("previous.Q95")), 1);
            s->currentTaskPath = dir.file("previous.Q95");
            if (fromList) {
                EXPECT_TRUE(s->OpenRecentRoad(path));
            } else {
                ui.openAnswers = {path};
                EXPECT_TRUE(s->OpenTaskRoad(false));
            }
            EXPECT_EQ(s->currentTaskPath, path);
            EXPECT_TRUE(s->taskOpen);
            EXPECT_EQ(ftpSettingsOf(s->task).text(FtpRec::Host), "");
            std::string& bytes = fromList ? taskFromList : taskByOpen;
            bytes.assign(reinterpret_cast<const char*>(s->task.image()), kTaskFileSize);
            (fromList ? readerFromList : readerByOpen) = s->reader.params;
        }
        EXPECT_EQ(taskFromList, taskByOpen);
        EXPECT_EQ(readerFromList, readerByOpen);
    }
}

TEST_F(Session, NewRoadAsksFirstWhenModified) {
    ASSERT_TRUE(s->NewTaskRoad());
    s->currentTaskPath = "somewhere";
    ui.answers = {kButtonCancel};
    EXPECT_FALSE(s->NewTaskRoad());
    EXPECT_EQ(s->currentTaskPath, "somewhere");
    ui.answers = {kButtonNo};
    EXPECT_TRUE(s->NewTaskRoad());
    EXPECT_TRUE(s->currentTaskPath.empty());
}

// ---------------------------------------------------------------- saves that cannot be written

// What a save into a folder that takes no file, or onto a full disk, must
// leave: the old file as it was, no stray file, the task still modified, the
// failure in the log.
struct Unwritable : Session {
    std::string original;
    std::string path;

    void prepare() {
        path = makeTaskFile("keep.Q95");
        original = readFile(path);
        s->currentTaskPath = path;
        formAt(s->task, 3).setText(FormRec::zPrompt, 5, "not yet saved");
    }

    // Runs the save; returns a text of what went wrong, empty when all held.
    std::string saveAndCheck() {
        std::string wrong;
        if (s->SaveTask(nullptr, s->currentTaskPath) != 0)
            wrong += "the save reported success; ";
        if (readFile(path) != original)
            wrong += "the old file changed; ";
        if (filesIn(dir.path()).size() != 1)
            wrong += "a stray file was left; ";
        if (s->IsTaskModified() != 1)
            wrong += "the task counts as saved; ";
        if (formAt(s->task, 3).text(FormRec::zPrompt, 5) != "not yet saved")
            wrong += "the edit is gone; ";
        return wrong;
    }
};

TEST_F(Unwritable, MissingFolder) {
    prepare();
    s->currentTaskPath = path = dir.file("none/keep.Q95");
    EXPECT_EQ(s->SaveTask(nullptr, s->currentTaskPath), 0);
    EXPECT_EQ(s->IsTaskModified(), 1);
    EXPECT_NE(saveLog().find("[ERROR] write task error (5)"), std::string::npos);
}

#ifndef _WIN32
int runChild(const std::function<std::string()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const std::string wrong = body();
        if (!wrong.empty())
            std::fprintf(stderr, "%s\n", wrong.c_str());
        _exit(wrong.empty() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(Unwritable, ReadOnlyFolder) {
    prepare();
    // The save log goes elsewhere; the task's folder takes no new file. Root
    // writes anywhere, so the save runs as an ordinary user then.
    ::chmod(programFolder.path().c_str(), 0777);
    ::chmod(dir.path().c_str(), 0555);
    const int result = runChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("cannot drop root");
        std::string wrong = saveAndCheck();
        if (saveLog().find("[ERROR] write task error (5)") == std::string::npos)
            wrong += "no error line: " + saveLog();
        return wrong;
    });
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result, 0);
}

TEST_F(Unwritable, FullFileSystem) {
    prepare();
    const int result = runChild([&] {
        // A file may not grow past 60000 bytes: the task file (135916) cannot be written.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{60000, 60000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("no file-size limit");
        std::string wrong = saveAndCheck();
        if (saveLog().find("[ERROR] write task error (7)") == std::string::npos)
            wrong += "no error line: " + saveLog();
        return wrong;
    });
    EXPECT_EQ(result, 0);
}
#endif

}  // namespace
