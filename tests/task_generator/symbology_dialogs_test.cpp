// The symbology dialogs as data: every dialog opens over the stored values
// and its OK stores exactly its own settings; the length rules and the
// special cases of single dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "ReaderParams.h"
#include "SymbologyDialogs.h"
#include "SymbologyExpectations.h"
#include "Task.h"

using namespace daskor;

namespace {

// Reader settings in zeroed storage, so that two of them compare byte for
// byte (the record has padding).
struct Reader {
    // A plain char array is only aligned for chars, so alignas is needed before a ReaderSettings
    // may be built in it. The array is declared ahead of the pointer and members are initialised
    // in that order: the zeros are written first, then the settings are placed over them.
    alignas(ReaderSettings) unsigned char storage[sizeof(ReaderSettings)] = {};
    ReaderSettings* settings;
    // The defaults come from a fresh Task that lives only as long as the constructor. Two new
    // readers therefore start equal, and the tests use a second one as the picture of "nothing was
    // stored".
    Reader() : settings(new (storage) ReaderSettings) {
        Task task;
        SetDefaultReaderParams(*settings, task);
    }
    // An object made by placement new is not destroyed by itself, so its destructor is called
    // here. Its memory belongs to the array and must not be deleted.
    ~Reader() { settings->~ReaderSettings(); }
    // A copied pointer would still point into the other reader's storage, and that object would be
    // destroyed twice.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ReaderSettings& operator*() { return *settings; }
    bool operator==(const Reader& other) const { return std::memcmp(storage, other.storage, sizeof storage) == 0; }
};

// Looks a dialog up and throws when there is none, so a wrong name, key or page fails the test
// with the name in the message instead of a null dereference. Several dialogs can share a name;
// key and page tell them apart, as in CODE128OR49_DLG with key 514, pages 1 and 2.
const SymbologyDialog& dialog(const char* name, int key = 0, int page = 0) {
    const SymbologyDialog* d = FindSymbologyDialog(name, key, page);
    if (!d)
        throw std::runtime_error(std::string("no dialog ") + name);
    return *d;
}

}  // namespace

TEST(SymbologyDialogTable, FortyNineTemplates) {
    std::set<std::string> names;
    int laser = 0, longRange = 0, twoD = 0, type4 = 0;
    for (const SymbologyDialog& d : SymbologyDialogs()) {
        // Entries that share a template name count once, in the group of the first one met; the
        // later ones are passed over. CODE128OR49_DLG, listed under keys 511, 514 and 525, adds
        // one to the totals.
        if (!names.insert(d.name).second)
            continue;
        // Each comparison yields 0 or 1, so a template raises the counter of its own group and
        // leaves the other three alone.
        laser += d.group == SymbologyGroup::laser;
        longRange += d.group == SymbologyGroup::longRange;
        twoD += d.group == SymbologyGroup::twoD;
        type4 += d.group == SymbologyGroup::type4;
        // The caption's language text comes first; no control gets two texts.
        ASSERT_FALSE(d.texts.empty());
        EXPECT_EQ(d.texts[0].control, 0) << d.name;
        std::set<int> controls;
        for (const SymText& t : d.texts)
            EXPECT_TRUE(controls.insert(t.control).second) << d.name << " " << t.control;
    }
    // The group counts add up to the total, 17 + 11 + 16 + 5 = 49, so no template falls outside
    // the four groups. A new template changes the total and one group count.
    EXPECT_EQ(names.size(), 49u);
    EXPECT_EQ(laser, 17);
    EXPECT_EQ(longRange, 11);
    EXPECT_EQ(twoD, 16);
    EXPECT_EQ(type4, 5);
}

// Every dialog, for every reader type it serves, against what its OK must
// store (written down apart from the program's table): it has the controls
// the expectation names and shows their stored values, and OK after a change
// of every control stores exactly those values, in the reader-parameter array
// and in the reader-type-4 record, and nothing else.
TEST(SymbologyDialogTable, EveryDialogStoresWhatItsControlsSay) {
    using namespace symbology_expectations;
    // Holds the addresses of the table entries that were looked up, so a dialog tested for several
    // reader types counts once. The last check compares this count with the size of the table, and
    // a dialog added without an expectation fails there.
    std::set<const SymbologyDialog*> covered;
    for (const Expectation& e : Expectations()) {
        SCOPED_TRACE(std::string(e.name) + " key " + std::to_string(e.key) + " type " + std::to_string(e.readerType));
        const SymbologyDialog& d = dialog(e.name, e.key, e.page);
        covered.insert(&d);
        // Both readers start from the same defaults. One is changed through the form, the other by
        // ApplyExpectation, and they must agree at the end.
        Reader reader, expected;
        SymbologyForm form = OpenSymbologyForm(d, *reader, e.readerType);
        EXPECT_STREQ(d.caption, e.caption);

        // The controls.
        std::set<int> boxes, expectedBoxes(e.disabled.begin(), e.disabled.end());
        for (const SymCheck& c : d.checks)
            boxes.insert(c.id);
        for (const Box& b : e.boxes)
            expectedBoxes.insert(b.id);
        EXPECT_EQ(boxes, expectedBoxes);
        std::set<int> lists, expectedLists(e.disabledLists.begin(), e.disabledLists.end());
        for (const SymList& l : d.lists)
            lists.insert(l.id);
        for (const List& l : e.lists)
            expectedLists.insert(l.id);
        EXPECT_EQ(lists, expectedLists);
        std::set<int> buttons, expectedButtons;
        for (const SymRadioGroup& g : d.radios)
            for (const SymRadio& b : g.buttons)
                buttons.insert(b.id);
        for (const Radio& r : e.radios)
            for (const auto& button : r.buttons)
                expectedButtons.insert(button.first);
        EXPECT_EQ(buttons, expectedButtons);
        // Length boxes must be present exactly when the expectation names two lengths; a dialog
        // with unexpected ones fails as well.
        EXPECT_EQ(form.length().kind != LengthKind::none, e.lengths.has_value());

        // Opening shows the stored values.
        for (const Box& b : e.boxes)
            EXPECT_EQ(form.checks[b.id], b.stores.get(*reader) != 0) << b.id;
        for (int id : e.disabled)
            EXPECT_FALSE(form.enabled(id)) << id;
        for (int id : e.disabledLists)
            EXPECT_FALSE(form.enabled(id)) << id;
        // Only a list whose entry number is the stored value can be compared directly. Others
        // translate, as list 302 of MACROPDF_2DDLG does, where entry 1 is stored as 2.
        for (const List& l : e.lists)
            if (l.entryIsValue) {
                EXPECT_EQ(form.lists[l.id], l.stores.get(*reader)) << l.id;
            }
        for (const Radio& r : e.radios) {
            // The form keeps one checked button for each group, but the expectation gives only
            // button ids. The loops search for the group whose checked button is among those ids;
            // 0 means that none was found.
            int shown = 0;
            for (const auto& [group, checked] : form.radios)
                for (const auto& button : r.buttons)
                    if (button.first == checked)
                        shown = checked;
            // A stored value that belongs to no button is not compared here; the RadioValues test
            // covers that case.
            for (const auto& [id, value] : r.buttons)
                if (value == r.stores.get(*reader)) {
                    EXPECT_EQ(shown, id);
                }
        }
        if (e.lengths) {
            EXPECT_EQ(form.box1, std::to_string(e.lengths->first.get(*reader)));
            EXPECT_EQ(form.box2, std::to_string(e.lengths->second.get(*reader)));
        }

        // Every control changed, then OK.
        for (const List& l : e.lists)
            SelectListEntry(form, l.id, l.choose);
        for (const Radio& r : e.radios)
            ClickRadio(form, r.click);
        // Boxes come after the lists because a list choice can enable a box, as entry 1 of list
        // 301 does for box 101 in MACROPDF_2DDLG. The order among boxes matters as well: in
        // SYMBOLOGIES_2DDLG box 103 is enabled only while 102 is checked, so 102 has to be
        // switched on first.
        for (const Box& b : e.boxes) {
            EXPECT_TRUE(form.enabled(b.id)) << b.id;
            form.checks[b.id] = !form.checks[b.id];
        }
        // The two lengths differ and the larger comes first, so a dialog that sorts them and one
        // that stores them as typed give different results. The texts are set for dialogs without
        // length boxes too.
        form.box1 = "9";
        form.box2 = "7";
        const SymbologyOk ok = StoreSymbologyForm(form, *reader);
        ASSERT_TRUE(ok.stored) << ok.failBox;
        ApplyExpectation(e, *expected);
        // All bytes are compared, not only those the dialog owns, so a control that writes into a
        // neighbour's setting fails with the index of that byte.
        for (std::size_t i = 0; i < kReaderParamSize; ++i)
            EXPECT_EQ((*reader).params[i], (*expected).params[i]) << "byte " << i;
        EXPECT_EQ(Type4Values((*reader).type4), Type4Values((*expected).type4));
    }
    EXPECT_EQ(covered.size(), SymbologyDialogs().size()) << "every dialog has its expectation";
}

TEST(SymbologyDialogTable, CancelStoresNothing) {
    // Nothing reaches the settings before OK: a form is a copy.
    Reader reader, untouched;
    // The form is changed but never handed to StoreSymbologyForm; the byte comparison at the end
    // covers the array and the type 4 record together.
    SymbologyForm form = OpenSymbologyForm(dialog("CODE39_1DEDLG"), *reader, 2);
    form.checks[101] = true;
    SelectListEntry(form, 301, 2);
    EXPECT_TRUE(reader == untouched);
}

// Option 0 stores no lengths, option 1 only the first, options 2 and 3 both with the smaller one
// first: "20" and "8" become 8 and 20. A box in use that is empty or 0 is refused, and failBox
// names it; with two bad boxes it names the first, 401. In refused rows the two lengths are not
// looked at.
TEST(SymbologyLengths, OptionList) {
    const struct {
        int option;
        const char *box1, *box2;
        int failBox;
        int length1, length2;
    } cases[] = {
        {2, "20", "8", 0, 8, 20}, {3, "8", "20", 0, 8, 20}, {1, "12", "30", 0, 12, 0}, {0, "12", "30", 0, 0, 0},
        {1, "0", "5", 401, 0, 0}, {1, "", "5", 401, 0, 0},  {2, "5", "0", 402, 0, 0},  {3, "0", "0", 401, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + c.box1 + " " + c.box2);
        // Bytes 128 and 129 get values that no row would store, so a write that happened in spite
        // of a refusal would show.
        Reader reader;
        (*reader).params[128] = 55;
        (*reader).params[129] = 66;
        SymbologyForm form = OpenSymbologyForm(dialog("CODE39_1DEDLG"), *reader, 2);
        form.lists[301] = c.option;
        // The texts are written after the option, so the row with an empty box 401 reaches OK with
        // it still empty. Choosing an entry through SelectListEntry can fill empty boxes.
        form.box1 = c.box1;
        form.box2 = c.box2;
        const SymbologyOk ok = StoreSymbologyForm(form, *reader);
        EXPECT_EQ(ok.failBox, c.failBox);
        EXPECT_FALSE(ok.fix) << "the long-range dialogs correct nothing on a refusal";
        if (c.failBox) {
            // Byte 127 holds the option and still has its default 0, although each refused row
            // chose 1, 2 or 3. The lengths must therefore be checked before the first byte is
            // stored.
            EXPECT_FALSE(ok.stored);
            EXPECT_EQ((*reader).params[128], 55);
            EXPECT_EQ((*reader).params[127], 0) << "nothing is stored on a refusal";
        } else {
            EXPECT_EQ((*reader).params[127], c.option);
            EXPECT_EQ((*reader).params[128], c.length1);
            EXPECT_EQ((*reader).params[129], c.length2);
        }
    }
}

TEST(SymbologyLengths, ChoosingAnOptionFillsEmptyBoxesAndRelabels) {
    Reader reader;
    SymbologyForm form = OpenSymbologyForm(dialog("CODE39_1DEDLG"), *reader, 2);
    // The default option is 0, which uses no lengths, so the controls that belong to them start
    // disabled.
    EXPECT_FALSE(form.enabled(401));
    EXPECT_FALSE(form.enabled(603));
    EXPECT_EQ(form.lengthLabelText(0), 493);  // "Length 1 :"
    form.box1 = "";
    form.box2 = "";
    // Choosing an entry puts "1" into empty boxes only, which is why both are emptied beforehand.
    SelectListEntry(form, 301, 3);
    EXPECT_EQ(form.box1, "1");
    EXPECT_EQ(form.box2, "1");
    EXPECT_TRUE(form.enabled(402));
    // lengthLabel gives the control that carries the label, lengthLabelText the number of its
    // language text. Both follow the chosen option: the first label had text 493 under option 0
    // and has 491 under option 3.
    EXPECT_EQ(form.lengthLabel(0), 602);
    EXPECT_EQ(form.lengthLabelText(0), 491);  // "Min Length :"
    EXPECT_EQ(form.lengthLabelText(1), 492);  // "Max Length :"
    form.box2 = "40";
    SelectListEntry(form, 301, 1);  // the second box is disabled and keeps its text
    EXPECT_EQ(form.box2, "40");
    EXPECT_FALSE(form.enabled(402));
    // The 2D group has its own label texts.
    SymbologyForm twoD = OpenSymbologyForm(dialog("CODE39_2DDLG"), *reader, 3);
    // The same entry 3 gives text 571 here and 491 in the long-range dialog.
    SelectListEntry(twoD, 301, 3);
    EXPECT_EQ(twoD.lengthLabelText(0), 571);
}

// Button 705 stores the larger length first and raises 0 to 1, so "0" and "30" become 30 and 1.
// Button 704 stores the boxes as typed: "5", "30" stays 5, 30 and "40", "7" stays 40, 7. Unlike
// the option lists of the long-range dialogs, a 0 is corrected on OK and not refused.
TEST(SymbologyLengths, LaserQualification) {
    const struct {
        int radio;
        const char *box1, *box2;
        int first, second;
    } cases[] = {{705, "5", "30", 30, 5}, {704, "5", "30", 5, 30}, {705, "0", "30", 30, 1}, {704, "40", "7", 40, 7}};
    for (const auto& c : cases) {
        Reader reader;
        SymbologyForm form = OpenSymbologyForm(dialog("INDUSTRIAL25_1DDLG"), *reader, 1);
        ClickRadio(form, c.radio);
        form.box1 = c.box1;
        form.box2 = c.box2;
        EXPECT_TRUE(StoreSymbologyForm(form, *reader).stored);
        EXPECT_EQ((*reader).params[14], c.radio == 705 ? 1 : 0);
        EXPECT_EQ((*reader).params[15], c.first) << c.radio << " " << c.box1;
        EXPECT_EQ((*reader).params[16], c.second);
    }
    Reader reader;
    SymbologyForm msi = OpenSymbologyForm(dialog("MSI_1DDLG"), *reader, 1);
    // The checked buttons are kept by group number: group 2 holds the choice between 707 and 708,
    // group 0 the one that starts at 701.
    EXPECT_EQ(msi.radios[2], 708) << "default: max/min";
    ClickRadio(msi, 707);
    EXPECT_EQ(msi.lengthLabelText(0), 413);  // "Fixed Length 1 :"
    ClickRadio(msi, 708);
    EXPECT_EQ(msi.radios[2], 708);
    EXPECT_EQ(msi.radios[0], 701) << "the other groups keep their choice";
    EXPECT_EQ(msi.lengthLabel(0), 601);
    EXPECT_EQ(msi.lengthLabelText(0), 411);  // "Max Length :"
    EXPECT_EQ(msi.lengthLabelText(1), 412);  // "Min Length :"
    EXPECT_EQ(msi.length().limit, 3);
}

// The smallest length depends on the dialog: key 511 needs 1, key 525 accepts 0, and key 514 needs
// 4 on page 2 but takes 3 on page 1. A refusal names the box and, in some dialogs, a text to put
// into it; rows with nullptr expect no such text.
TEST(SymbologyLengths, ReaderType4Bounds) {
    const struct {
        const char* name;
        int key, page;
        const char *box1, *box2;
        int failBox;
        const char* fix;
    } cases[] = {
        {"CODE128OR49_DLG", 511, 1, "0", "5", 401, "1"},  {"CODE128OR49_DLG", 511, 1, "5", "1500", 0, nullptr},
        {"CODE128OR49_DLG", 525, 1, "0", "0", 0, nullptr}, {"CODE128OR49_DLG", 514, 2, "3", "9", 401, "4"},
        {"CODE128OR49_DLG", 514, 1, "3", "9", 0, nullptr}, {"CODABARKELMO_1DEDLG", 520, 1, "1", "9", 401, "2"},
        {"CODABARKELMO_1DEDLG", 506, 2, "9", "3", 402, "4"}, {"POSICODE_DLG", 510, 2, "10", "3", 402, "4"},
        {"TELEPEN_KELMO_1DDLG", 517, 1, "0", "3", 401, nullptr}, {"CODE93_1DEDLG", 0, 1, "3", "0", 402, nullptr},
        {"MSI_1DEDLG", 0, 1, "0", "3", 401, nullptr},     {"CODE11_2DDLG", 0, 1, "6", "", 402, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.key) + " " + c.box1 + " " + c.box2);
        Reader reader, untouched;
        SymbologyForm form = OpenSymbologyForm(dialog(c.name, c.key, c.page), *reader, 4);
        form.box1 = c.box1;
        form.box2 = c.box2;
        const SymbologyOk ok = StoreSymbologyForm(form, *reader);
        EXPECT_EQ(ok.failBox, c.failBox);
        // A missing fix and a nullptr in the row both turn into an empty text, so they compare
        // equal.
        EXPECT_EQ(ok.fix.value_or(""), c.fix ? c.fix : "");
        if (c.failBox) {
            EXPECT_TRUE(reader == untouched);
        }
    }
    // The 16-bit lengths.
    Reader reader;
    // The first key and page of the table above again, now for the values. 1400 does not fit into
    // one byte (it would be cut to 120), so the record must keep the full number. The boxes are
    // filled larger first and are still stored as minimum 20 and maximum 1400.
    SymbologyForm form = OpenSymbologyForm(dialog("CODE128OR49_DLG", 511, 1), *reader, 4);
    EXPECT_EQ(form.box1, "1");
    EXPECT_EQ(form.box2, "1500");
    EXPECT_EQ(form.length().limit, 4);
    EXPECT_EQ(form.length().edit.maximum, 1500);
    form.box1 = "1400";
    form.box2 = "20";
    ASSERT_TRUE(StoreSymbologyForm(form, *reader).stored);
    EXPECT_EQ((*reader).type4.dataMatrix.minimum, 20);
    EXPECT_EQ((*reader).type4.dataMatrix.maximum, 1400);
    // Name and key are the same in these two lookups; only the page decides which dialog is found.
    EXPECT_EQ(FindSymbologyDialog("CODE128OR49_DLG", 514, 2)->caption, std::string("IATA 25 Parameters"));
    EXPECT_EQ(FindSymbologyDialog("CODE128OR49_DLG", 514, 1)->caption, std::string("Code 49 Parameters"));
}

TEST(SymbologyDialogsSpecial, SharedDialogsForReaderType4) {
    // Both reader types keep their settings in the type 4 record, although the dialog is the one
    // the laser reader stores into the array.
    for (int readerType : {4, 14}) {
        Reader reader;
        SymbologyForm form = OpenSymbologyForm(dialog("EAN13_1DDLG"), *reader, readerType);
        for (int id : {101, 102, 106})
            EXPECT_FALSE(form.enabled(id)) << id;
        for (int id : {103, 104, 105})
            EXPECT_TRUE(form.enabled(id)) << id;
        form.checks[104] = false;
        ASSERT_TRUE(StoreSymbologyForm(form, *reader).stored);
        EXPECT_EQ((*reader).type4.ean13.transmitUpcaSystemNumber, 0);
        EXPECT_EQ((*reader).params[59], 1) << "the array stays";
    }
    Reader reader;
    // A long-range dialog opened for reader type 4: the option list is disabled, so the length
    // boxes cannot depend on it and are open at once, with the record's defaults 4 and 48.
    SymbologyForm msi = OpenSymbologyForm(dialog("MSI_1DEDLG"), *reader, 4);
    for (int id : {301, 302, 303, 601, 604, 605})
        EXPECT_FALSE(msi.enabled(id)) << id;
    EXPECT_TRUE(msi.enabled(401));
    EXPECT_TRUE(msi.enabled(402));
    EXPECT_EQ(msi.box1, "4");
    EXPECT_EQ(msi.box2, "48");
}

TEST(SymbologyDialogsSpecial, SharedFlagsAcrossDialogs) {
    // Byte 118 is one value for the UPC dialogs of the long-range reader.
    Reader reader;
    // The byte has a different box in each dialog: 103 in UPCE_1DEDLG and UPCE1_1DEDLG, 102 in
    // UPCA_1DEDLG. The other two are opened after the OK, because a form copies the values when it
    // is opened.
    SymbologyForm upce = OpenSymbologyForm(dialog("UPCE_1DEDLG"), *reader, 2);
    upce.checks[103] = true;
    ASSERT_TRUE(StoreSymbologyForm(upce, *reader).stored);
    EXPECT_EQ((*reader).params[118], 1);
    EXPECT_TRUE(OpenSymbologyForm(dialog("UPCA_1DEDLG"), *reader, 2).checks[102]);
    EXPECT_TRUE(OpenSymbologyForm(dialog("UPCE1_1DEDLG"), *reader, 2).checks[103]);
}

TEST(SymbologyDialogsSpecial, DependentControls) {
    Reader reader;
    SymbologyForm symbologies = OpenSymbologyForm(dialog("SYMBOLOGIES_2DDLG"), *reader, 3);
    EXPECT_FALSE(symbologies.enabled(103)) << "MicroPDF417 is off by default";
    // The check is written straight into the form, and box 103 follows without a further call:
    // enabled() goes by the present state of the other controls.
    symbologies.checks[102] = true;
    EXPECT_TRUE(symbologies.enabled(103));

    SymbologyForm macro = OpenSymbologyForm(dialog("MACROPDF_2DDLG"), *reader, 3);
    EXPECT_EQ(macro.lists[301], 2);
    EXPECT_EQ(macro.lists[302], 0);
    SelectListEntry(macro, 301, 1);
    EXPECT_TRUE(macro.enabled(101));
    macro.checks[101] = true;
    // Entry 0 disables box 101 while it is checked, which sets up the store below: disabling must
    // not clear the check.
    SelectListEntry(macro, 301, 0);
    EXPECT_FALSE(macro.enabled(101));
    SelectListEntry(macro, 302, 1);
    ASSERT_TRUE(StoreSymbologyForm(macro, *reader).stored);
    EXPECT_EQ((*reader).params[281], 1) << "a disabled box keeps its check, which is stored";
    EXPECT_EQ((*reader).params[282], 2) << "GLI protocol is stored as 2";
    // Reading back reverses the translation: a stored 2 opens as entry 1, while a stored 1 opens
    // as entry 0.
    EXPECT_EQ(OpenSymbologyForm(dialog("MACROPDF_2DDLG"), *reader, 3).lists[302], 1);
    (*reader).params[282] = 1;
    EXPECT_EQ(OpenSymbologyForm(dialog("MACROPDF_2DDLG"), *reader, 3).lists[302], 0);
}

// Fault mended: an untouched OK stored 1 for a check box's byte of 2 (from a
// task file). A box keeps its byte while it shows it; switched, it stores 1
// or 0.
TEST(SymbologyDialogsSpecial, CheckBoxKeepsItsByteUntilSwitched) {
    // The byte is set to 2 in both places, since type 1 reads it from the array and type 4 from
    // the record.
    Reader reader;
    (*reader).params[2] = 2;  // Code 39 of the 1D reader: "Transmit Start/Stop"
    (*reader).type4.code39.transmitStartStop = 2;
    for (int readerType : {1, 4}) {
        SCOPED_TRACE(readerType);
        auto stored = [&] {
            return readerType == 4 ? (*reader).type4.code39.transmitStartStop : (*reader).params[2];
        };
        // One form goes through three OKs. The byte stays 2 while the box is as it was opened,
        // becomes 0 when unchecked, and 1 when checked again; the earlier 2 does not come back.
        SymbologyForm code39 = OpenSymbologyForm(dialog("CODE39_1DDLG"), *reader, readerType);
        EXPECT_TRUE(code39.checks[101]);
        ASSERT_TRUE(StoreSymbologyForm(code39, *reader).stored);
        EXPECT_EQ(stored(), 2);
        code39.checks[101] = false;
        ASSERT_TRUE(StoreSymbologyForm(code39, *reader).stored);
        EXPECT_EQ(stored(), 0);
        code39.checks[101] = true;
        ASSERT_TRUE(StoreSymbologyForm(code39, *reader).stored);
        EXPECT_EQ(stored(), 1);
    }
}

TEST(SymbologyDialogsSpecial, RadioValues) {
    Reader reader;
    (*reader).params[63] = 1;
    // In byte 63 a 1 shows button 701; 0 and other values, such as the 7 below, show 702.
    EXPECT_EQ(OpenSymbologyForm(dialog("TELEPEN_1DDLG"), *reader, 1).radios[0], 701);
    (*reader).params[63] = 7;
    SymbologyForm telepen = OpenSymbologyForm(dialog("TELEPEN_1DDLG"), *reader, 1);
    EXPECT_EQ(telepen.radios[0], 702);
    ASSERT_TRUE(StoreSymbologyForm(telepen, *reader).stored);
    EXPECT_EQ((*reader).params[63], 7) << "a value no button holds stays while the button it shows is checked";
    ClickRadio(telepen, 701);
    ASSERT_TRUE(StoreSymbologyForm(telepen, *reader).stored);
    EXPECT_EQ((*reader).params[63], 1);
    telepen = OpenSymbologyForm(dialog("TELEPEN_1DDLG"), *reader, 1);
    ClickRadio(telepen, 702);
    ASSERT_TRUE(StoreSymbologyForm(telepen, *reader).stored);
    EXPECT_EQ((*reader).params[63], 0);
    // The button it showed checked again by the user: the group was changed,
    // and that button's value is stored.
    (*reader).params[63] = 7;
    telepen = OpenSymbologyForm(dialog("TELEPEN_1DDLG"), *reader, 1);
    ClickRadio(telepen, 702);
    ASSERT_TRUE(StoreSymbologyForm(telepen, *reader).stored);
    EXPECT_EQ((*reader).params[63], 7) << "a click on the checked button changes nothing";
    // Going to 701 and back ends on the button shown at the start, so comparing buttons would find
    // no change. The form has to remember that the group was switched.
    ClickRadio(telepen, 701);
    ClickRadio(telepen, 702);
    ASSERT_TRUE(StoreSymbologyForm(telepen, *reader).stored);
    EXPECT_EQ((*reader).params[63], 0) << "the button shown for 7 chosen again";

    (*reader).type4.posicode.decoding = 5;
    // Here 5 leaves the group with no button checked, where the Telepen dialog falls back to one.
    // An OK in that state keeps the 5; only a click replaces it.
    SymbologyForm posicode = OpenSymbologyForm(dialog("POSICODE_DLG", 510), *reader, 4);
    EXPECT_EQ(posicode.radios[0], 0) << "no button for a value out of range";
    ASSERT_TRUE(StoreSymbologyForm(posicode, *reader).stored);
    EXPECT_EQ((*reader).type4.posicode.decoding, 5);
    ClickRadio(posicode, 1045);
    ASSERT_TRUE(StoreSymbologyForm(posicode, *reader).stored);
    EXPECT_EQ((*reader).type4.posicode.decoding, 2);

    SymbologyForm codabar = OpenSymbologyForm(dialog("CODABAR_1DDLG"), *reader, 1);
    ClickRadio(codabar, 704);
    ASSERT_TRUE(StoreSymbologyForm(codabar, *reader).stored);
    EXPECT_EQ((*reader).params[32], 3);
}

TEST(SymbologyDialogsSpecial, LanguageTexts) {
    const SymbologyDialog& code39 = dialog("CODE39_1DEDLG");
    // Pairs of control id and language text number, with control 0 for the caption. The order is
    // compared too.
    const std::vector<std::pair<int, int>> expected = {{0, 901},   {101, 902}, {102, 903}, {103, 904},
                                                       {104, 905}, {105, 906}, {601, 907}};
    ASSERT_EQ(code39.texts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(code39.texts[i].control, expected[i].first);
        EXPECT_EQ(code39.texts[i].text, expected[i].second);
    }
    const SymbologyDialog& msi = dialog("MSI_1DDLG");
    EXPECT_EQ(msi.texts.back().control, 708);
    EXPECT_EQ(msi.texts.back().text, 762);
    EXPECT_EQ(dialog("POSTNET_1DDLG", 516).texts.back().text, 653);
}
