// The records inside the task blocks: their layouts, and the functions the
// editor and the save use on forms, menus, lookup definitions and settings.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "DaskorTestSupport.h"
#include "FormRecord.h"
#include "Language.h"
#include "LookupRecord.h"
#include "MenuRecord.h"
#include "SettingsBlocks.h"
#include "Task.h"

using namespace daskor;

namespace {

// Checks the records laid over a task's memory, byte by byte against the file layout and through
// the functions that reset, normalise and commit them. A form, menu or lookup record is a view:
// what is set through it lands in the memory it was made on, either the task's image or a separate
// working copy. The tests therefore write through a record and read raw bytes, or the other way
// round. Several fill the memory with a marker byte first, so that a byte a function leaves alone
// can be told from one it sets. Each test gets its own fixture, so nothing carries over between
// them.
struct Records : ::testing::Test {
    std::unique_ptr<Task> task = std::make_unique<Task>();
    Language language;
    daskor_test::RecordingMessageBox ui;

    // Turns a record's pointer into its offset in the task file. The pointer must lie inside this
    // task's image; one into a working copy would give a meaningless distance.
    std::size_t imageOffset(const std::uint8_t* p) const { return static_cast<std::size_t>(p - task->image()); }
};

TEST_F(Records, FieldsSitWhereTheTaskFileHasThem) {
    // Form 2, line 3: Type, prompt, input, lengths, lookup field, auto ENTER.
    const FormRecord form = formAt(*task, 1);
    // The forms start right after the ten menus: 10 + 10 * 717 = 7180. Each form takes 1976 bytes,
    // so form 2 (index 1) starts at 9156.
    const std::size_t base = 7180 + 1976;
    EXPECT_EQ(imageOffset(form.data()), base);
    form.set(FormRec::Type, 2, 0xA1);
    form.setText(FormRec::zPrompt, 2, "Qty");
    form.set(FormRec::LookupField, 2, 0xA2);
    form.set(FormRec::bAutoEnter, 2, 0xA3);
    form.set(FormRec::nSuffixVar, 2, 0xA4);
    form.setText(FormRec::zLeading, 2, "LEAD");
    EXPECT_EQ(task->image()[base + 49 + 2], 0xA1);
    // Four bytes are compared for three letters, so the terminating zero is checked too. The other
    // text comparisons in this test count it in the same way.
    EXPECT_EQ(std::memcmp(task->image() + base + 64 + 2 * 31, "Qty", 4), 0);
    EXPECT_EQ(task->image()[base + 574 + 2], 0xA2);
    EXPECT_EQ(task->image()[base + 1459 + 2], 0xA3);
    EXPECT_EQ(task->image()[base + 1521 + 2], 0xA4);
    EXPECT_EQ(std::memcmp(task->image() + base + 1279 + 2 * 11, "LEAD", 5), 0);

    // Menu 3: item 5 and its target; lookup 4: field name 2 and length 2.
    const MenuRecord menu = menuAt(*task, 2);
    // Indexes are zero-based while the stored numbers are not reduced: item 5 is index 4, and its
    // target 23 is stored as it is.
    menu.setText(MenuRec::zItem, 4, "Stock");
    menu.set(MenuRec::Next, 4, 23);
    EXPECT_EQ(std::memcmp(task->image() + 10 + 2 * 717 + 32 + 4 * 31, "Stock", 6), 0);
    EXPECT_EQ(task->image()[10 + 2 * 717 + 498 + 4], 23);
    const LookupRecord lookup = lookupAt(*task, 3);
    lookup.setText(LookupRec::zFieldName, 1, "Name");
    lookup.set(LookupRec::FieldLen, 1, 40);
    // The lookups follow the twenty forms: 7180 + 20 * 1976 = 46700. Lookup 4 is 3 * 823 bytes
    // further, and its second name is one 31-byte field past the first.
    EXPECT_EQ(std::memcmp(task->image() + 46700 + 3 * 823 + 40 + 31, "Name", 5), 0);
    EXPECT_EQ(task->image()[46700 + 3 * 823 + 506], 40);

    // Settings: description and single-file name; weight code: the key line.
    settingsOf(*task).setText(SettingsRec::Description, "Shop");
    EXPECT_EQ(std::memcmp(task->image() + 51216 + 433, "Shop", 5), 0);
    weightCodeOf(*task).set(WeightRec::wWeightKey, 0x01020304u);
    // The number is stored with its low byte first: 0x01020304 puts 4 at offset 44 and 1 at offset
    // 47. Another byte order would break the file format.
    EXPECT_EQ(task->image()[61858 + 44], 4);
    EXPECT_EQ(task->image()[61858 + 47], 1);
    // Branch functions: key FN+2 of form 3, remains view entry 19 of FN+9, form 20.
    SetFuncKey(*task, 2, 1, 10);
    // Each form has nine keys of four bytes, stored form by form. Form index 2 and key index 1
    // give entry 2 * 9 + 1 = 19, so the value starts 76 bytes into the block.
    EXPECT_EQ(task->image()[61910 + (2 * 9 + 1) * 4], 10);
    funcViewOf(*task, 19, 8).set(FuncViewRec::viewAt(19), 1);
    // The last form and key give record 19 * 9 + 8 = 179 of 252 bytes each. Offset 248 is where
    // that record's last four bytes begin, so this checks the far end of the table.
    EXPECT_EQ(task->image()[65702 + (19 * 9 + 8) * 252 + 248], 1);
}

TEST_F(Records, AccessIsBounded) {
    const FormRecord form = formAt(*task, 0);
    // Each index here is the first one past the end: 15 lines, 20 forms, 10 menus, 5 lookups and
    // 20 view entries. They must throw, since an unchecked index would reach into the neighbouring
    // record or block.
    EXPECT_THROW(form.get(FormRec::Type, 15), std::out_of_range);
    EXPECT_THROW(formAt(*task, 20), std::out_of_range);
    EXPECT_THROW(menuAt(*task, 10), std::out_of_range);
    EXPECT_THROW(lookupAt(*task, 5), std::out_of_range);
    EXPECT_THROW(GetFuncKey(*task, 20, 0), std::out_of_range);
    EXPECT_THROW(FuncViewRec::show(20), std::out_of_range);
    // A text that fills its field is read up to the width, one that is too
    // long is cut to the field's characters.
    std::memset(form.data() + 28, 'x', 21);
    // The 21-byte field holds no terminating zero here, so the read must stop at the field's width
    // rather than run on into the next field. Writing keeps one byte for the zero, which is why
    // only 20 characters survive below.
    EXPECT_EQ(form.text(FormRec::zExportName).size(), 21u);
    form.setText(FormRec::zExportName, std::string(40, 'y'));
    EXPECT_EQ(form.text(FormRec::zExportName), std::string(20, 'y'));
    EXPECT_EQ(form.data()[28 + 20], 0);
}

TEST_F(Records, BigDataLengthsUseTheFormsHighBytes) {
    const FormRecord form = formAt(*task, 0);
    form.set(FormRec::Type, 1, kTypeBigData);
    // A length above 255 is split: 1024 = 4 * 256 + 0 puts 0 in the line's own byte and 4 in
    // nMaxLenHi. That high byte takes no line index, so the form has just one.
    SetFieldMaxLength(form, 1, 1024);
    EXPECT_EQ(form.get(FormRec::nMaxLen, 1), 0);
    EXPECT_EQ(form.get(FormRec::nMaxLenHi), 4);
    EXPECT_EQ(GetFieldMaxLength(form, 1), 1024u);
    // Setting a shorter length must also clear the high byte. With the 4 left in place, 200 would
    // read back as 1224.
    SetFieldMaxLength(form, 1, 200);
    EXPECT_EQ(form.get(FormRec::nMaxLenHi), 0);
    // Another type keeps only the low byte and leaves the high byte alone.
    form.set(FormRec::nMaxLenHi, 3);
    form.set(FormRec::Type, 2, kTypeText);
    // 300 keeps its low byte 44. Reading gives 44 as well, although nMaxLenHi holds 3, because the
    // high byte counts only for a big data line.
    SetFieldMaxLength(form, 2, 300);
    EXPECT_EQ(GetFieldMaxLength(form, 2), 300u & 0xFF);
    EXPECT_EQ(form.get(FormRec::nMaxLenHi), 3);
    SetFieldStartPosition(form, 1, 513);
    EXPECT_EQ(GetFieldStartPosition(form, 1), 513u);
    EXPECT_EQ(form.get(FormRec::BarcodeStartHi), 2);
    // ResetFormField clears Type first, so the high bytes stay.
    ResetFormField(form, 1);
    // The reset gives the line a maximum of 255. Had the type still been big data at that moment,
    // storing 255 would have turned this 3 into 0.
    EXPECT_EQ(form.get(FormRec::nMaxLenHi), 3);
    EXPECT_EQ(form.get(FormRec::nMaxLen, 1), 255);
    EXPECT_EQ(form.get(FormRec::Input, 1), 2);
    EXPECT_EQ(form.get(FormRec::BarcodeLength, 1), 20);
    EXPECT_EQ(form.get(FormRec::bAutoEnter, 1), 1);
}

TEST_F(Records, FieldTypePredicates) {
    // A field type and the answers expected of the five predicates, in the order in which the loop
    // below asks them.
    struct Row {
        std::uint8_t type;
        bool input, lengths, properties, prompt, lookup;
    };
    const Row rows[] = {
        {0, false, false, false, false, false},   {1, true, true, true, true, true},
        {6, true, false, true, true, true},       {7, false, false, true, true, true},
        {8, false, false, true, true, false},     {9, false, false, false, true, false},
        {12, false, false, false, false, false},  {13, false, false, false, true, false},
        {14, true, true, true, true, true},       {15, true, true, false, true, true},
        {26, true, true, true, true, true},       {27, true, true, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.type));
        EXPECT_EQ(HasInputSource(r.type), r.input);
        EXPECT_EQ(HasLengthLimits(r.type), r.lengths);
        EXPECT_EQ(HasFieldProperties(r.type), r.properties);
        EXPECT_EQ(HasPrompt(r.type), r.prompt);
        EXPECT_EQ(HasLookupField(r.type, 1), r.lookup);
        // With 0 as the second argument the answer is no for each type of the table, even for
        // those that say yes to 1.
        EXPECT_FALSE(HasLookupField(r.type, 0));
    }
    // Both ranges are tested at their edges: 16 is the last alco code type, and 17 and 26 are
    // variable types while 27 is not.
    EXPECT_TRUE(IsAlcoCodeType(15) && IsAlcoCodeType(16) && !IsAlcoCodeType(17));
    EXPECT_TRUE(IsVariableType(17) && IsVariableType(26) && !IsVariableType(27));

    SetNewTaskWeightCode(*task);
    // The new task's weight field is 7, yet source 7 is refused until wWeightEnable is set. Once
    // it is on, source 0 is accepted besides the configured 7, and source 1 is not.
    EXPECT_FALSE(IsWeightCodeSource(7, task->blocks.g_WeightCode));
    weightCodeOf(*task).set(WeightRec::wWeightEnable, 1);
    EXPECT_TRUE(IsWeightCodeSource(0, task->blocks.g_WeightCode));
    EXPECT_TRUE(IsWeightCodeSource(7, task->blocks.g_WeightCode));
    EXPECT_FALSE(IsWeightCodeSource(1, task->blocks.g_WeightCode));
}

TEST_F(Records, CommitNormalisesTheForms) {
    // The forms are built in a working copy of the whole form block. The records f and g point
    // into this vector, so it must not be resized while they are in use.
    std::vector<std::uint8_t> working(sizeof task->blocks.g_Form, 0);
    ResetAllForms(working.data(), language);
    EXPECT_EQ(formAt(working.data(), 0).text(FormRec::zExportName), "Form01");
    EXPECT_EQ(formAt(working.data(), 19).text(FormRec::zExportName), "Form20");

    const FormRecord f = formAt(working.data(), 0);
    // Line 1: text, max 100, prompt of 5, followed by four extensions.
    f.set(FormRec::Type, 0, kTypeText);
    f.setText(FormRec::zPrompt, 0, "Price");
    SetFieldMaxLength(f, 0, 100);
    // The minimum is deliberately above the maximum of 100. The commit brings it down to one below
    // the maximum, 99.
    SetFieldMinLength(f, 0, 120);
    f.set(FormRec::InputMark, 0, '_');
    f.set(FormRec::bAutoEnter, 0, 3);
    for (std::size_t n = 1; n <= 4; ++n) {
        f.set(FormRec::Type, n, kTypeExtension);
        f.setText(FormRec::zPrompt, n, "gone");
    }
    // Line 6: fixed data with a prompt of 3; line 7: a prompt with properties.
    f.set(FormRec::Type, 5, kTypeFixedData);
    f.setText(FormRec::zPrompt, 5, "ABC");
    f.set(FormRec::Type, 6, kTypePrompt);
    f.set(FormRec::bPrefix, 6, 1);
    f.setText(FormRec::zPrefix, 6, "12");
    f.set(FormRec::CDVerify, 6, 4);
    // Line 8: integer with a prefix of 2 codes, a suffix of 1 and a fixed length of 6.
    f.set(FormRec::Type, 7, kTypeInteger);
    f.set(FormRec::bPrefix, 7, 1);
    f.setText(FormRec::zPrefix, 7, "ab");
    f.set(FormRec::bSuffix, 7, 1);
    f.setText(FormRec::zSuffix, 7, "c");
    f.set(FormRec::bFixDataLen, 7, 1);
    f.set(FormRec::nDataLen, 7, 6);
    // Form 2: pass down with an index field and a name of its own with blanks.
    const FormRecord g = formAt(working.data(), 1);
    g.set(FormRec::Record, kRecordPassDown);
    g.set(FormRec::IndexField, 2);
    g.setText(FormRec::zExportName, "Stock  ");

    ClearUnusedFieldProperties(working.data());
    EXPECT_EQ(f.get(FormRec::bPrefix, 6), 0);
    EXPECT_TRUE(f.text(FormRec::zPrefix, 6).empty());
    EXPECT_EQ(f.get(FormRec::CDVerify, 6), 0);
    EXPECT_EQ(f.get(FormRec::bPrefix, 7), 1);

    // CommitForms normalises the forms inside the task, so the working copy has to be copied in
    // first. From here on the results are read through c and d, as f and g still show the working
    // copy.
    std::memcpy(task->blocks.g_Form, working.data(), working.size());
    CommitForms(*task, language);
    const FormRecord c = formAt(*task, 0);
    EXPECT_EQ(GetFieldMinLength(c, 0), 99u);
    const unsigned chain[] = {75, 45, 15, 0};
    for (std::size_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(GetFieldMaxLength(c, n), chain[n - 1]);
        EXPECT_EQ(c.get(FormRec::InputMark, n), '_');
        EXPECT_EQ(c.get(FormRec::bAutoEnter, n), 3);
        EXPECT_TRUE(c.text(FormRec::zPrompt, n).empty());
    }
    // A fixed data line has no length of its own to enter: its maximum becomes the length of its
    // prompt, 3 for "ABC".
    EXPECT_EQ(GetFieldMaxLength(c, 5), 3u);
    EXPECT_EQ(c.get(FormRec::nAddLen, 7), 6 + 2 + 1);
    EXPECT_EQ(c.get(FormRec::nTotal), 8);
    // Line 9 onwards are unused: maximum 255, input both.
    EXPECT_EQ(GetFieldMaxLength(c, 8), 255u);
    EXPECT_EQ(c.get(FormRec::Input, 8), 2);
    const FormRecord d = formAt(*task, 1);
    // A pass-down form loses its index field and is marked as having no index. Its own export name
    // stays, without the trailing blanks.
    EXPECT_EQ(d.get(FormRec::IndexField), 0);
    EXPECT_EQ(d.get(FormRec::bNoIndex), 1);
    EXPECT_EQ(d.text(FormRec::zExportName), "Stock");
    EXPECT_EQ(d.get(FormRec::nTotal), 0);
}

TEST_F(Records, DefaultExportNames) {
    const FormRecord form = formAt(*task, 2);
    struct Row {
        const char* stored;
        std::uint8_t flag;
        const char* name;
        std::uint8_t flagAfter;
    };
    // An empty name gets the default and keeps its flag. "Form  03", with two blanks and two
    // digits, is replaced by the default and its flag cleared. "Form 3" looks similar but counts
    // as a name of the user's own, so it stays.
    const Row rows[] = {
        {"", 1, "Form3", 1}, {"Form  03", 1, "Form3", 0}, {"Form 3", 1, "Form 3", 1}, {"Stock", 1, "Stock", 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        form.setText(FormRec::zExportName, r.stored);
        form.set(FormRec::bExportName, r.flag);
        SetDefaultExportName(form, 2, language);
        EXPECT_EQ(form.text(FormRec::zExportName), r.name);
        EXPECT_EQ(form.get(FormRec::bExportName), r.flagAfter);
    }
}

TEST_F(Records, LookupDefinitionsResetAndFinalize) {
    ResetLookups(task->blocks.g_Lookup, false, language);
    const LookupRecord third = lookupAt(*task, 2);
    EXPECT_EQ(third.text(LookupRec::zExportName), "3rd lookup file");
    EXPECT_EQ(third.get(LookupRec::bDelimited), 1);
    EXPECT_EQ(third.get(LookupRec::FieldProperty), 9);

    const LookupRecord first = lookupAt(*task, 0);
    first.set(LookupRec::FieldNo, 12);
    // Twelve fields of 255 add up to 3060, more than the one-byte MemberLen can hold.
    for (std::size_t k = 0; k < 12; ++k) {
        first.set(LookupRec::FieldLen, k, 255);
        first.setText(LookupRec::zFieldName, k, "f");
    }
    first.set(LookupRec::bOnLine, 1);
    lookupAt(*task, 1).set(LookupRec::bExportName, 1);
    lookupAt(*task, 1).setText(LookupRec::zExportName, "   ");
    third.set(LookupRec::bExportName, 1);
    third.setText(LookupRec::zExportName, "");
    ResetLookups(task->blocks.g_Lookup, true, language);  // only those without fields
    EXPECT_EQ(first.get(LookupRec::FieldNo), 12);
    EXPECT_EQ(first.get(LookupRec::bOnLine), 1);  // the server bytes are not the reset's

    // Lookups 2 and 3 had no fields at the reset above, so their field counts, flags and names are
    // set again for the finalize.
    lookupAt(*task, 1).set(LookupRec::FieldNo, 2);
    lookupAt(*task, 1).set(LookupRec::bExportName, 1);
    lookupAt(*task, 1).setText(LookupRec::zExportName, "   ");
    third.set(LookupRec::FieldNo, 1);
    third.set(LookupRec::bExportName, 1);
    third.setText(LookupRec::zExportName, "");
    FinalizeLookups(*task, language, &ui);
    EXPECT_EQ(first.get(LookupRec::MemberLen), 244);  // 12 x 255 modulo 256
    // A name of blanks only is trimmed to nothing and gets no default, while a name that was empty
    // from the start becomes the default one.
    EXPECT_EQ(lookupAt(*task, 1).text(LookupRec::zExportName), "");
    EXPECT_EQ(third.text(LookupRec::zExportName), "3rd lookup file");
    EXPECT_TRUE(ui.shown.empty());  // txt export: no check of the names

    // xml export with an empty field name among the used fields: one warning
    // with the g_Warnings text, nothing changed.
    task->blocks.g_ProtoSettings[1] = '1';
    std::memcpy(task->blocks.g_Warnings + 14 * 121, "Empty names", 12);
    FinalizeLookups(*task, language, &ui);
    // This has to be an ASSERT: without a box the test must stop here, because the next lines read
    // shown[0].
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Empty names");
    EXPECT_EQ(ui.shown[0].caption, "Warning");
    EXPECT_EQ(ui.shown[0].type, kMessageIconWarning);
}

TEST_F(Records, NoMatchActionsByMode) {
    using V = std::vector<std::uint8_t>;
    // The order of the actions is compared too, not just which ones are offered.
    EXPECT_EQ(OfferedNoMatchActions(false, false), (V{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(OfferedNoMatchActions(true, false), (V{1, 2, 3}));
    EXPECT_EQ(OfferedNoMatchActions(false, true), (V{2, 3}));
}

// A form's lookup file number outside 1..5 names no definition: the lengths
// of its lookup-type lines stay, and nothing past g_Lookup is read.
TEST_F(Records, LookupNumberAboveFiveReadsNothing) {
    // The marker makes a stray read visible: a length taken from beyond the lookups would be 0x77,
    // which is 119, instead of the 33 set below. Number 6 would be the record directly after the
    // last lookup.
    std::memset(task->image(), 0x77, kTaskFileSize);
    for (std::uint8_t lookup : {std::uint8_t{6}, std::uint8_t{200}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(lookup));
        const FormRecord form = formAt(*task, 19);
        form.set(FormRec::Lookup, lookup);
        form.set(FormRec::Type, 0, kTypeLookup);
        form.set(FormRec::LookupField, 0, 12);
        form.set(FormRec::nMaxLen, 0, 33);
        SyncLookupFieldLengths(*task);
        EXPECT_EQ(GetFieldMaxLength(form, 0), 33u);
    }
    // A valid number takes the field length, 255 for a length of 0.
    const FormRecord form = formAt(*task, 0);
    // Both numbers count from 1: lookup 5 is index 4, and lookup field 2 is index 1 of its
    // FieldLen.
    form.set(FormRec::Lookup, 5);
    form.set(FormRec::Type, 3, kTypeLookup);
    form.set(FormRec::LookupField, 3, 2);
    lookupAt(*task, 4).set(LookupRec::FieldLen, 1, 17);
    SyncLookupFieldLengths(*task);
    EXPECT_EQ(GetFieldMaxLength(form, 3), 17u);
    lookupAt(*task, 4).set(LookupRec::FieldLen, 1, 0);
    SyncLookupFieldLengths(*task);
    EXPECT_EQ(GetFieldMaxLength(form, 3), 255u);
}

TEST_F(Records, MenusResetAndCount) {
    const MenuRecord menu = menuAt(*task, 1);
    // The whole record is filled, so an item or target that the reset passes over would show up as
    // text or as 0x41.
    std::memset(menu.data(), 0x41, kMenuRecordSize);
    ResetMenus(task->blocks.g_Menu);
    for (std::size_t i = 0; i < kMenuItems; ++i) {
        EXPECT_TRUE(menu.text(MenuRec::zItem, i).empty());
        EXPECT_EQ(menu.get(MenuRec::Next, i), 0);
    }
    EXPECT_EQ(menu.data()[517], 0x41);  // reserved bytes stay

    // The working copy is taken after the reset, so the items set below are the only texts in this
    // menu. The record menu keeps looking at the task, where CommitMenus must bring them.
    std::vector<std::uint8_t> working(task->blocks.g_Menu, task->blocks.g_Menu + sizeof task->blocks.g_Menu);
    const MenuRecord w = menuAt(working.data(), 1);
    w.setText(MenuRec::zItem, 0, "In");
    w.setText(MenuRec::zItem, 2, "Out");
    w.setText(MenuRec::zItem, 13, "Hidden");
    w.setText(MenuRec::zItem, 4, std::string(40, 'x'));
    CommitMenus(*task, working.data());
    // The total counts the items that hold text: 1, 3, 5 and 14. It is neither the number of the
    // last one nor the length of the first unbroken run.
    EXPECT_EQ(menu.get(MenuRec::nTotal), 4);
    EXPECT_EQ(menu.text(MenuRec::zItem, 4).size(), 30u);
}

TEST_F(Records, ExchangeAndSettingsDefaults) {
    // The marker separates what the defaults set from what they leave alone: bytes that still read
    // 0x5A at the end were not written.
    std::memset(task->image(), 0x5A, kTaskFileSize);
    ResetExchangeSettings(*task, language);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(task->blocks.g_ProtoSettings), 7), "0010000");
    EXPECT_EQ(storageSettingsOf(*task).get(StorageRec::Kind), '0');
    EXPECT_EQ(storageSettingsOf(*task).text(StorageRec::InnerName), "Inner SD card");
    EXPECT_EQ(storageSettingsOf(*task).text(StorageRec::OuterName), "Outer SD card");
    EXPECT_TRUE(ftpSettingsOf(*task).text(FtpRec::Host).empty());
    EXPECT_TRUE(sambaSettingsOf(*task).text(SambaRec::ImportFolder).empty());
    for (std::uint8_t b : task->blocks.g_ProgrammSettings)
        EXPECT_EQ(b, 0);

    SetNewTaskSettings(*task, language);
    SetNewTaskWeightCode(*task);
    const SettingsView s = settingsOf(*task);
    EXPECT_EQ(s.get(SettingsRec::VerSion), 5);
    EXPECT_EQ(s.get(SettingsRec::Delimiter, 0), 9);
    EXPECT_EQ(s.get(SettingsRec::RecordPromptStay), 6);
    // The path is padded with blanks to 30 characters: 11 for the folder and 19 blanks. Code that
    // compares it has to allow for the padding.
    EXPECT_EQ(s.text(SettingsRec::zExportPath), "\\DiskOnChip" + std::string(19, ' '));
    EXPECT_EQ(s.get(SettingsRec::bSingleFile), 1);
    EXPECT_EQ(s.get(SettingsRec::bRemoveAppId), 1);
    EXPECT_TRUE(s.text(SettingsRec::KeyFieldCode).empty());
    EXPECT_EQ(s.get(SettingsRec::b1CWeightFormat), 0x5A);  // not the new task's
    EXPECT_EQ(s.get(SettingsRec::ReaderType), 0x5A);       // the reader defaults' own
    EXPECT_TRUE(s.text(SettingsRec::Description).empty());
    EXPECT_EQ(s.data()[146], 0x5A);  // reserved, untouched
    const WeightCodeView w = weightCodeOf(*task);
    EXPECT_EQ(w.text(WeightRec::Prefix, 0), "22");
    // The mask is text, so it holds the character '7' and a terminating zero, whereas wWeightField
    // below holds the number 7.
    EXPECT_EQ(w.get(WeightRec::wWeightMask, 0), '7');
    EXPECT_EQ(w.get(WeightRec::wWeightMask, 1), 0);
    EXPECT_EQ(w.get(WeightRec::wWeightField), 7u);

    SetNewTaskBranchFunctions(*task);
    EXPECT_EQ(GetFuncKey(*task, 7, 3), kKeyNone);
    EXPECT_EQ(funcMulOf(*task, 7, 3).get(FuncMulRec::mulOn), 0u);
    const FuncViewView v = funcViewOf(*task, 7, 3);
    EXPECT_EQ(v.get(FuncViewRec::source), 0u);
    EXPECT_EQ(v.get(FuncViewRec::show(19)), 1u);
    EXPECT_EQ(v.get(FuncViewRec::length(0)), 30u);
    // This field is four bytes wide, so untouched it reads as the marker repeated four times.
    EXPECT_EQ(v.get(FuncViewRec::hideZero), 0x5A5A5A5Au);  // keeps its value
}

}  // namespace
