// The barcode page, the symbology dialogs, the RFID settings and the weight
// codes under Wine, on a user-interface thread of their own over a task of
// the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "BarcodePage.h"
#include "DaskorResources.h"
#include "DaskorTestSupport.h"
#include "DaskorUiHarness.h"
#include "LookupRecord.h"
#include "SettingsBlocks.h"
#include "SymbologyExpectations.h"
#include "TaskPages.h"
#include "WeightCode.h"

using namespace daskor;
using namespace daskor_ui;

namespace {

struct BarcodeDialogs : ::testing::Test {
    daskor_test::TempDir dir;
    ScriptedUi scripted;
    Program program{GetModuleHandleW(nullptr)};
    UiThread ui;

    void SetUp() override {
        program.ui = &scripted;
        program.programFolder = dir.path() + "\\";
        program.session = std::make_unique<TaskSession>(program.language, scripted, program.programFolder);
        program.language.setMessageBox(&scripted);
        program.session->ResetNewTask();
    }
    std::uint8_t& readerType() { return program.session->task.blocks.g_Settings[kReaderTypeByte]; }
    ReaderSettings& reader() { return program.session->reader; }

    // Starts a dialog on the UI thread and waits for its window.
    template <class Open>
    HWND open(Open work) {
        ui.start([work] { work(); });
        return ui.waitDialog();
    }
    HWND openSheet() {
        return open([this] {
            PROPSHEETPAGEW page = BarcodePropertyPage(program);
            PROPSHEETHEADERW header{};
            header.dwSize = sizeof header;
            header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
            header.pszCaption = L"Task editor";
            header.nPages = 1;
            header.ppsp = &page;
            PropertySheetW(&header);
        });
    }
    // The page inside a property sheet.
    static HWND pageOf(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
};

int comboCount(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0)); }
int comboSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); }
std::wstring comboItem(HWND dialog, int id, int index) {
    wchar_t text[300] = {};
    SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}
// A sheet button pressed through the sheet's own queue, so that its modal
// loop sees the end of the sheet.
void pressLater(HWND sheet, int button) { PostMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0); }
bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

}  // namespace

// Every symbology dialog, for every reader type it serves, against what its
// OK must store (written down apart from the program's table): it opens with
// the stored values, and OK after a change of every control stores exactly
// those values, in the reader-parameter array and in the reader-type-4
// record, and nothing else.
TEST_F(BarcodeDialogs, EverySymbologyDialogStoresWhatItsControlsSay) {
    using namespace symbology_expectations;
    std::set<std::string> pictured;
    for (const Expectation& e : Expectations()) {
        SCOPED_TRACE(std::string(e.name) + " key " + std::to_string(e.key) + " type " + std::to_string(e.readerType));
        const SymbologyDialog* d = FindSymbologyDialog(e.name, e.key, e.page);
        ASSERT_TRUE(d);
        program.session->ResetNewTask();
        readerType() = static_cast<std::uint8_t>(e.readerType);
        program.barcodePage.type4Page = e.page == 0 ? 1 : e.page;
        ReaderSettings expected = reader();

        HWND dialog = open([this, d] { ShowSymbologyDialog(program, nullptr, *d); });
        ASSERT_TRUE(dialog) << "the dialog did not open";
        EXPECT_EQ(text(dialog), WidenAnsi(e.caption));
        for (const Box& b : e.boxes)
            EXPECT_EQ(checked(dialog, b.id), b.stores.get(expected) != 0) << b.id;
        for (int id : e.disabled)
            EXPECT_FALSE(enabled(dialog, id)) << id;
        for (int id : e.disabledLists)
            EXPECT_FALSE(enabled(dialog, id)) << id;
        for (const List& l : e.lists) {
            EXPECT_EQ(comboCount(dialog, l.id), l.count) << l.id;
            if (l.entryIsValue) {
                EXPECT_EQ(comboSelection(dialog, l.id), l.stores.get(expected)) << l.id;
            }
        }
        for (const Radio& r : e.radios)
            for (const auto& [id, value] : r.buttons)
                EXPECT_EQ(checked(dialog, id), value == r.stores.get(expected)) << id;
        if (e.lengths) {
            EXPECT_EQ(itemText(dialog, kLengthBox1), std::to_wstring(e.lengths->first.get(expected)));
            EXPECT_EQ(itemText(dialog, kLengthBox2), std::to_wstring(e.lengths->second.get(expected)));
        }
        if (e.readerType % 10 != 4 || d->group == SymbologyGroup::type4)
            if (pictured.insert(d->name).second)
                screenshot(dialog, std::string("daskor_symbology_") + d->name);

        // Every control changed, then OK.
        for (const List& l : e.lists)
            selectItem(dialog, l.id, l.choose);
        for (const Radio& r : e.radios)
            click(dialog, r.click);
        for (const Box& b : e.boxes) {
            EXPECT_TRUE(enabled(dialog, b.id)) << b.id;
            click(dialog, b.id);
        }
        if (e.lengths) {
            setText(dialog, kLengthBox1, L"9");
            setText(dialog, kLengthBox2, L"7");
        }
        clickLater(dialog, IDOK);
        ASSERT_TRUE(ui.wait()) << "OK did not close the dialog";
        EXPECT_TRUE(scripted.shown().empty());
        ApplyExpectation(e, expected);
        EXPECT_EQ(reader().params, expected.params);
        EXPECT_EQ(Type4Values(reader().type4), Type4Values(expected.type4));
    }
}

TEST_F(BarcodeDialogs, LengthRefusalsKeepTheDialogOpen) {
    readerType() = 4;
    program.barcodePage.type4Page = 1;
    HWND dialog = open([this] { ShowSymbologyDialog(program, nullptr, *FindSymbologyDialog("CODE128OR49_DLG", 511)); });
    ASSERT_TRUE(dialog);
    setText(dialog, 401, L"2000");
    EXPECT_EQ(itemText(dialog, 401), L"1500") << "corrected as typed";
    setText(dialog, 401, L"0");
    clickLater(dialog, IDOK);
    eventually([this] { return !scripted.shown().empty(); });
    ASSERT_EQ(scripted.shown().size(), 1u);
    EXPECT_EQ(scripted.shown()[0].text, "Invalid value!");
    EXPECT_EQ(scripted.shown()[0].caption, "Warning");
    EXPECT_EQ(scripted.shown()[0].type, kMessageIconWarning);
    ui.call([] {});
    EXPECT_EQ(itemText(dialog, 401), L"1");
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(reader().type4.dataMatrix.minimum, 1) << "nothing stored";
    setText(dialog, 401, L"30");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(reader().type4.dataMatrix.minimum, 30);
    EXPECT_EQ(reader().type4.dataMatrix.maximum, 1500);
}

TEST_F(BarcodeDialogs, PageOfEveryReaderType) {
    // A reader type of no family (0 or 5..9 from a task file) shows the page
    // of the long-range reader, whose settings the page applies for it, and
    // keeps the stored type.
    const struct {
        int readerType;
        int listSelection;
        bool rfid;
    } cases[] = {{1, 0, false},   {12, 1, true},  {3, 2, false}, {4, -1, false},
                 {14, -1, true},  {0, -1, false}, {5, -1, false}, {17, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readerType);
        program.session->ResetNewTask();
        readerType() = static_cast<std::uint8_t>(c.readerType);
        HWND sheet = openSheet();
        ASSERT_TRUE(sheet);
        HWND page = pageOf(sheet);
        ASSERT_TRUE(page);
        EXPECT_EQ(comboSelection(page, BARCODE_READER_LIST), c.listSelection);
        EXPECT_EQ(checked(page, BARCODE_RFID), c.rfid);
        EXPECT_EQ(enabled(page, BARCODE_RFID_MORE), c.rfid);
        const int type = c.readerType % 10;
        const int shown = type >= 1 && type <= 4 ? type : 2;
        EXPECT_EQ(visible(page, BARCODE_CODE_ID), shown != 4);
        EXPECT_FALSE(enabled(page, BARCODE_CODE_ID));
        EXPECT_EQ(visible(page, BARCODE_POSTAL), shown == 3);
        EXPECT_EQ(visible(page, 127), shown == 4);
        // One page: the labels, the symbology boxes and the "more..." buttons of one reader.
        const wchar_t* firstBox[] = {L"", L"Code 39", L"UPC-A", L"UPC-A", L"Code 39"};
        EXPECT_EQ(itemText(page, 101), firstBox[shown]);
        EXPECT_EQ(visible(page, 120), shown != 2);
        EXPECT_EQ(visible(page, 210), shown == 2) << "AIM duration";
        if (shown == 2) {
            EXPECT_EQ(itemText(page, 210), L"AIM Duration :");
        }
        EXPECT_EQ(visible(page, 512), shown != 1) << "Code 93 / Code 128";
        EXPECT_EQ(visible(page, 511), shown == 4) << "Data Matrix";
        if (type == shown)
            screenshot(sheet, "daskor_barcode_page_type_" + std::to_string(type));
        if (type != shown)
            click(page, 103);  // UPC-E1 of the long-range reader
        pressLater(sheet, PSBTN_OK);
        ASSERT_TRUE(ui.wait());
        // Applying keeps the reader type (types 4 and those of no family are
        // not in the reader list).
        EXPECT_EQ(readerType(), c.readerType);
        if (type != shown) {
            EXPECT_EQ(reader().params[103], 1) << "the box stored into its own byte";
        }
    }
}

TEST_F(BarcodeDialogs, PageEditsAndApplies) {
    readerType() = 2;
    reader().params[105] = 0;
    HWND sheet = openSheet();
    ASSERT_TRUE(sheet);
    HWND page = pageOf(sheet);
    EXPECT_FALSE(checked(page, 106));
    EXPECT_FALSE(enabled(page, 106)) << "Bookland EAN needs EAN-13";
    click(page, 105);
    EXPECT_TRUE(enabled(page, 106));
    for (const auto& [typed, shown] : {std::pair<const wchar_t*, const wchar_t*>{L"0", L"5"}, {L"3", L"5"}, {L"07", L"7"}}) {
        setText(page, BARCODE_EDIT_403, typed);
        EXPECT_EQ(itemText(page, BARCODE_EDIT_403), shown) << typed;
    }
    // The reader list: the new type shows its stored values at once.
    selectItem(page, BARCODE_READER_LIST, 0);
    EXPECT_EQ(readerType(), 1);
    click(page, 101);  // Code 39 off, not applied
    selectItem(page, BARCODE_READER_LIST, 2);
    selectItem(page, BARCODE_READER_LIST, 0);
    EXPECT_TRUE(checked(page, 101)) << "the unapplied change was dropped";
    click(page, 122);  // RSS14 Expanded
    pressLater(sheet, PSBTN_OK);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(reader().params[72], 1);
    EXPECT_EQ(reader().params[68], 0);
}

TEST_F(BarcodeDialogs, ResetAndTheType4Pages) {
    readerType() = 14;
    HWND sheet = openSheet();
    ASSERT_TRUE(sheet);
    HWND page = pageOf(sheet);
    EXPECT_FALSE(enabled(page, BARCODE_PAGE_1));
    click(page, 101);  // Code 39 off
    click(page, BARCODE_PAGE_2);
    EXPECT_EQ(reader().type4.code39.enabled, 0) << "a page change stores the shown page";
    EXPECT_FALSE(visible(page, 122));
    EXPECT_EQ(itemText(page, 101), L"Maxicode");
    click(page, BARCODE_RESET);
    EXPECT_EQ(readerType(), 1);
    EXPECT_EQ(reader().type4.code39.enabled, 1);
    EXPECT_EQ(comboSelection(page, BARCODE_READER_LIST), 0);
    EXPECT_TRUE(checked(page, 101));
    pressLater(sheet, PSBTN_CANCEL);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(readerType(), 1) << "Reset is not undone by Cancel";
}

TEST_F(BarcodeDialogs, RfidParameters) {
    reader().params[kRfidReadDataByte] = 0;
    HWND dialog = open([this] { ShowRfidParams(program, nullptr); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog), L"RFID Parameters");
    EXPECT_TRUE(checked(dialog, RFID_READ_UID));
    EXPECT_FALSE(enabled(dialog, RFID_START));
    EXPECT_FALSE(enabled(dialog, RFID_USE_DELIMITER));
    EXPECT_EQ(itemText(dialog, RFID_DELIMITER), L",");
    setText(dialog, RFID_START, L"300");
    EXPECT_EQ(itemText(dialog, RFID_START), L"255");
    screenshot(dialog, "daskor_rfid_parameters");
    click(dialog, RFID_READ_DATA);
    EXPECT_TRUE(enabled(dialog, RFID_USE_DELIMITER));
    click(dialog, RFID_USE_DELIMITER);
    EXPECT_TRUE(enabled(dialog, RFID_DELIMITER));
    // A delimiter the code page lacks keeps the dialog open.
    setText(dialog, RFID_DELIMITER, L"\u00E9");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(eventually([this] { return !scripted.shown().empty(); }));
    ui.call([] {});
    EXPECT_EQ(scripted.shown()[0].text, "Invalid character!!! U+00E9");
    EXPECT_TRUE(IsWindow(dialog));
    setText(dialog, RFID_DELIMITER, L";");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(reader().params[kRfidStartByte], 255);
    EXPECT_EQ(reader().params[kRfidReadDataByte], 1);
    EXPECT_EQ(reader().params[kRfidUseDelimiterByte], 1);
    EXPECT_EQ(std::memcmp(&reader().params[kRfidDelimiterByte], ";\0\0\0", 4), 0);
}

// Fault mended: the number boxes of the barcode page, the RFID and the
// symbology dialogs, the RFID delimiter and the weight template cut a pasted
// text at their limit into another value ("1000" became 100, a template lost
// its end). Such a text is refused by name: a number box shows again at once
// the digits it took, a box read at OK keeps the dialog open.
TEST_F(BarcodeDialogs, BoxesRefuseAPastePastTheirFields) {
    const std::string tooLong = "The text is too long: at most this many characters are stored: ";
    const auto refusedAtOnce = [&](HWND dialog, int id, const wchar_t* pasted, int digits) {
        SCOPED_TRACE(id);
        scripted.clear();
        const std::wstring kept = itemText(dialog, id);
        ASSERT_TRUE(pasteText(dialog, id, pasted));
        EXPECT_EQ(scripted.shownTexts(), std::vector<std::string>{tooLong + std::to_string(digits)});
        EXPECT_EQ(itemText(dialog, id), kept);
    };
    const auto refusedAtOk = [&](HWND dialog, int id, const std::wstring& pasted, int digits) {
        SCOPED_TRACE(id);
        scripted.clear();
        ASSERT_TRUE(pasteText(dialog, id, pasted));
        EXPECT_EQ(itemText(dialog, id), pasted) << "taken whole by the box";
        clickLater(dialog, IDOK);
        ASSERT_TRUE(eventually([this] { return !scripted.shown().empty(); }));
        ui.call([] {});
        EXPECT_EQ(scripted.shownTexts(), std::vector<std::string>{tooLong + std::to_string(digits)});
        EXPECT_TRUE(IsWindow(dialog));
    };

    // The page of the long-range reader: the aim duration and the time-out.
    readerType() = 2;
    HWND sheet = openSheet();
    ASSERT_TRUE(sheet);
    HWND page = pageOf(sheet);
    refusedAtOnce(page, BARCODE_EDIT_402, L"1000", 3);
    refusedAtOnce(page, BARCODE_EDIT_403, L"100", 2);
    const std::uint8_t aim = reader().params[167];
    pressLater(sheet, PSBTN_OK);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(reader().params[167], aim);

    HWND rfid = open([this] { ShowRfidParams(program, nullptr); });
    ASSERT_TRUE(rfid);
    if (!checked(rfid, RFID_READ_DATA))
        click(rfid, RFID_READ_DATA);
    click(rfid, RFID_USE_DELIMITER);
    refusedAtOnce(rfid, RFID_START, L"1000", 3);
    refusedAtOnce(rfid, RFID_MAX_LENGTH, L"2555", 3);
    refusedAtOk(rfid, RFID_DELIMITER, L";,", 1);
    setText(rfid, RFID_DELIMITER, L";");
    clickLater(rfid, IDOK);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(std::memcmp(&reader().params[kRfidDelimiterByte], ";\0\0\0", 4), 0);

    readerType() = 4;
    program.barcodePage.type4Page = 1;
    HWND symbology =
        open([this] { ShowSymbologyDialog(program, nullptr, *FindSymbologyDialog("CODE128OR49_DLG", 511)); });
    ASSERT_TRUE(symbology);
    refusedAtOnce(symbology, 401, L"20000", 4);
    clickLater(symbology, IDCANCEL);
    ASSERT_TRUE(ui.wait());

    weightCodeOf(program.session->task).set(WeightRec::wWeightEnable, 1);
    HWND weight = open([this] { ShowWeightCodes(program, nullptr); });
    ASSERT_TRUE(weight);
    refusedAtOk(weight, WEIGHT_TEMPLATE, std::wstring(kWeightTemplateMax, L'2') + L"3", static_cast<int>(kWeightTemplateMax));
    clickLater(weight, IDCANCEL);
    ASSERT_TRUE(ui.wait());
}

// Fault mended: a box whose value is stored at OK (the page's boxes 401 to
// 403, the RFID start and maximum length, the symbology lengths, the remote
// database time-out) that refused a digit typed or pasted past its field
// showed again the value it had when its page or dialog opened, and OK stored
// that value ("128" and then "9" in the RFID start gave 0). A refused
// keystroke or paste leaves the box with the digits it took, and OK stores
// them. Each box: the digits it takes, typed one by one; one more typed where
// they fill its field (two boxes take three characters but their rule stops
// at 99); two more pasted at the caret; then OK.
TEST_F(BarcodeDialogs, BoxesStoredAtOkKeepTheDigitsTheyTookWhenMoreAreRefused) {
    const std::string tooLong = "The text is too long: at most this many characters are stored: ";
    const auto page = [this](int type) {
        return [this, type] {
            readerType() = static_cast<std::uint8_t>(type);
            program.barcodePage.type4Page = 1;
            return openSheet();
        };
    };
    const auto rfid = [this] {
        HWND dialog = open([this] { ShowRfidParams(program, nullptr); });
        if (dialog && !checked(dialog, RFID_READ_DATA))
            click(dialog, RFID_READ_DATA);
        return dialog;
    };
    using Prepare = void (*)(HWND);
    const auto symbology = [this](int type, const char* name, int key, Prepare prepare) {
        return [this, type, name, key, prepare] {
            readerType() = static_cast<std::uint8_t>(type);
            program.barcodePage.type4Page = 1;
            const SymbologyDialog* shown = FindSymbologyDialog(name, key);
            HWND dialog = open([this, shown] { ShowSymbologyDialog(program, nullptr, *shown); });
            if (dialog)
                prepare(dialog);
            return dialog;
        };
    };
    const Prepare fixedLength = [](HWND dialog) { click(dialog, 704); };  // the boxes as they stand
    const Prepare range = [](HWND dialog) {
        selectItem(dialog, 301, 3);
        setText(dialog, kLengthBox2, L"99");
    };
    const Prepare asItOpens = [](HWND) {};
    const auto remoteDb = [this] {
        const LookupRecord record = lookupAt(program.session->workingLookups.data(), 0);
        record.setText(LookupRec::zServerIP, "10.0.0.5");
        record.setText(LookupRec::zServerPort, "8080");
        record.set(LookupRec::nTimeout, 30);
        return open([this] { ShowRemoteDbDialog(program, nullptr, 0); });
    };
    const auto param = [this](std::size_t byte) { return [this, byte] { return int{reader().params[byte]}; }; };
    const struct {
        const char* what;
        std::function<HWND()> open;  // the sheet or the dialog, open
        int id;
        std::size_t digits;  // the box's field
        std::wstring typed;
        std::function<int()> stored;
    } boxes[] = {
        {"time-out of the laser reader", page(1), BARCODE_EDIT_401, 3, L"42", param(79)},
        {"time-out of the 2D reader", page(3), BARCODE_EDIT_401, 2, L"75", param(283)},
        {"aim duration of the long-range reader", page(2), BARCODE_EDIT_402, 3, L"42", param(167)},
        {"time-out of the long-range reader", page(2), BARCODE_EDIT_403, 2, L"75", param(165)},
        {"time-out of reader type 4", page(4), BARCODE_EDIT_403, 2, L"75",
         [this] { return int{reader().type4.reader.timeoutSeconds}; }},
        {"RFID start", rfid, RFID_START, 3, L"128", param(kRfidStartByte)},
        {"RFID maximum length", rfid, RFID_MAX_LENGTH, 3, L"200", param(kRfidMaxLengthByte)},
        {"first length of Industrial 25, laser reader", symbology(1, "INDUSTRIAL25_1DDLG", 0, fixedLength),
         kLengthBox1, 3, L"120", param(15)},
        {"minimum of Code 93, long-range reader", symbology(2, "CODE93_1DEDLG", 0, range), kLengthBox1, 2, L"75",
         param(135)},
        {"minimum of Data Matrix, reader type 4", symbology(4, "CODE128OR49_DLG", 511, asItOpens), kLengthBox1, 4,
         L"1200", [this] { return int{reader().type4.dataMatrix.minimum}; }},
        {"maximum of Data Matrix, reader type 4", symbology(4, "CODE128OR49_DLG", 511, asItOpens), kLengthBox2, 4,
         L"1300", [this] { return int{reader().type4.dataMatrix.maximum}; }},
        {"time-out of the remote database", remoteDb, IDC_RDB_TIMEOUT, 3, L"120",
         [this] { return int{lookupAt(program.session->workingLookups.data(), 0).get(LookupRec::nTimeout)}; }},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.what);
        program.session->ResetNewTask();
        HWND top = box.open();
        ASSERT_TRUE(top) << "it did not open";
        HWND sheetPage = pageOf(top);
        HWND holder = sheetPage ? sheetPage : top;
        const std::vector<std::string> refusal{tooLong + std::to_string(box.digits)};
        scripted.clear();
        SendDlgItemMessageW(holder, box.id, EM_SETSEL, 0, -1);
        typeText(holder, box.id, box.typed);
        EXPECT_TRUE(scripted.shownTexts().empty());
        EXPECT_EQ(itemText(holder, box.id), box.typed);
        if (box.typed.size() == box.digits) {
            typeText(holder, box.id, L"5");
            EXPECT_EQ(scripted.shownTexts(), refusal) << "one digit more typed";
            EXPECT_EQ(itemText(holder, box.id), box.typed) << "one digit more typed";
            scripted.clear();
        }
        ASSERT_TRUE(pasteAtCaret(holder, box.id, L"12"));
        EXPECT_EQ(scripted.shownTexts(), refusal) << "two digits more pasted";
        EXPECT_EQ(itemText(holder, box.id), box.typed) << "two digits more pasted";
        if (sheetPage)
            pressLater(top, PSBTN_OK);
        else
            clickLater(top, IDOK);
        ASSERT_TRUE(ui.wait()) << "OK did not close it";
        EXPECT_EQ(box.stored(), std::stoi(box.typed));
    }
}

// Fault mended: a choice in a symbology dialog's list wrote both length
// boxes again with what they held, and their rule (0..127) cut a length from
// a task file past it: Code 93's 200 became 127, which OK stored, although no
// box was edited. A box that the list's choice leaves keeps its text, and OK
// stores it.
TEST_F(BarcodeDialogs, ListChoiceLeavesTheLengthsAsTheyAre) {
    constexpr std::size_t kOption = 134, kFirst = 135, kSecond = 136;  // Code 93, long-range reader
    readerType() = 2;
    reader().params[kOption] = 2;  // two lengths
    reader().params[kFirst] = 200;
    reader().params[kSecond] = 10;
    HWND dialog = open([this] { ShowSymbologyDialog(program, nullptr, *FindSymbologyDialog("CODE93_1DEDLG", 0)); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(itemText(dialog, kLengthBox1), L"200");
    selectItem(dialog, 301, 3);  // a range
    EXPECT_EQ(itemText(dialog, kLengthBox1), L"200");
    EXPECT_EQ(itemText(dialog, kLengthBox2), L"10");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(ui.wait()) << "OK did not close the dialog";
    EXPECT_TRUE(scripted.shown().empty());
    EXPECT_EQ(reader().params[kOption], 3);
    EXPECT_EQ(reader().params[kFirst], 10) << "the range's minimum";
    EXPECT_EQ(reader().params[kSecond], 200) << "the range's maximum";
}

// The refusal of a template's mask digit uses the program's own texts, also
// while a language file is loaded.
TEST_F(BarcodeDialogs, WeightTemplateMaskRefusalInTheProgramsOwnWords) {
    const std::string language = "DaskorR4.02\r\n4058=Falsches Muster\r\n4059=Fehler\r\n";
    ASSERT_EQ(program.language.loadLanguageText(language.data(), language.size()), Language::TextLoad::loaded);
    program.language.setLanguageLoaded(true);
    weightCodeOf(program.session->task).set(WeightRec::wWeightEnable, 1);
    HWND dialog = open([this] { ShowWeightCodes(program, nullptr); });
    ASSERT_TRUE(dialog);
    setText(dialog, WEIGHT_TEMPLATE, L"22:0");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(eventually([this] { return !scripted.shown().empty(); }));
    ui.call([] {});
    ASSERT_EQ(scripted.shown().size(), 1u);
    EXPECT_EQ(scripted.shown()[0].text, "Error format pattern");
    EXPECT_EQ(scripted.shown()[0].caption, "Error");
    EXPECT_EQ(scripted.shown()[0].type, kMessageIconWarning);
    EXPECT_TRUE(IsWindow(dialog));
    clickLater(dialog, IDCANCEL);
    ASSERT_TRUE(ui.wait());
}

TEST_F(BarcodeDialogs, WeightCodesAndTheGs1List) {
    Task& task = program.session->task;
    settingsOf(task).setText(SettingsRec::KeyFieldCode, "1");
    weightCodeOf(task).set(WeightRec::wWeightEnable, 1);
    HWND dialog = open([this] { ShowWeightCodes(program, nullptr); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog), L"Weight code");
    EXPECT_EQ(itemText(dialog, WEIGHT_TEMPLATE), L"22:7");
    EXPECT_EQ(comboCount(dialog, WEIGHT_AI_LIST), 153) << "the 154 identifiers but 310";
    int entry7003 = -1;
    for (int i = 0; i < comboCount(dialog, WEIGHT_AI_LIST); ++i) {
        const std::wstring item = comboItem(dialog, WEIGHT_AI_LIST, i);
        EXPECT_NE(item.rfind(L"310  ", 0), 0u);
        if (item.rfind(L"7003  ", 0) == 0)
            entry7003 = i;
    }
    EXPECT_EQ(comboItem(dialog, WEIGHT_AI_LIST, comboSelection(dialog, WEIGHT_AI_LIST)).substr(0, 4), L"01  ")
        << "a stored code 1 is the identifier 01";
    EXPECT_EQ(comboCount(dialog, WEIGHT_KEY_LIST), 12);
    EXPECT_EQ(comboSelection(dialog, WEIGHT_QTY_LIST), 7);
    EXPECT_FALSE(enabled(dialog, WEIGHT_KEY_CODE)) << "without the weight from GS1";
    screenshot(dialog, "daskor_weight_codes");

    // A refused template keeps the dialog open.
    setText(dialog, WEIGHT_TEMPLATE, L"22:7,,");
    clickLater(dialog, IDOK);
    eventually([this] { return !scripted.shown().empty(); });
    ASSERT_EQ(scripted.shown().size(), 1u);
    EXPECT_EQ(scripted.shown()[0].text, "Error format pattern");
    EXPECT_EQ(scripted.shown()[0].type, kMessageOk);
    setText(dialog, WEIGHT_TEMPLATE, L"22:0");
    clickLater(dialog, IDOK);
    eventually([this] { return scripted.shown().size() >= 2; });
    ASSERT_EQ(scripted.shown().size(), 2u);
    EXPECT_EQ(scripted.shown()[1].type, kMessageIconWarning);

    click(dialog, WEIGHT_FROM_GS1);
    EXPECT_EQ(settingsOf(task).get(SettingsRec::bWeightFromGs1), 1) << "at once";
    click(dialog, WEIGHT_KEY_CODE);
    EXPECT_TRUE(enabled(dialog, WEIGHT_AI_LIST));
    ASSERT_GE(entry7003, 0);
    selectItem(dialog, WEIGHT_AI_LIST, entry7003);
    // A template with a character the code page lacks is refused, not taken as empty.
    setText(dialog, WEIGHT_TEMPLATE, L"22:7,23:5\u0101");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(eventually([this] { return scripted.shown().size() >= 3; }));
    ui.call([] {});
    EXPECT_EQ(scripted.shown()[2].text, "Invalid character!!! U+0101");
    EXPECT_TRUE(IsWindow(dialog));
    setText(dialog, WEIGHT_TEMPLATE, L"22:7,23:5");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(settingsOf(task).text(SettingsRec::KeyFieldCode), "7003");
    EXPECT_EQ(settingsOf(task).get(SettingsRec::b1CWeightFormat), 0);
    EXPECT_EQ(FormatWeightTemplate(task.blocks.g_WeightCode), "22:7,23:5");
}
