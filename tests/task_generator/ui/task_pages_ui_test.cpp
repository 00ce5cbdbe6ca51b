// The task editor's lookup, menu and terminal settings pages, the remote
// database dialog and the exchange settings sheet, driven through the UI
// harness under Wine: what each page stores in the task on OK and on Cancel,
// and the inputs it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DaskorResources.h"
#include "DaskorTestSupport.h"
#include "DaskorUiHarness.h"

#include <commctrl.h>

#include "FixedText.h"
#include "LookupRecord.h"
#include "MenuRecord.h"
#include "SettingsBlocks.h"
#include "TaskPages.h"
#include "TaskSession.h"

using namespace daskor;
using namespace daskor_ui;
using daskor_test::TempDir;

namespace {

enum Page { kMenuPage = 0, kLookupPage = 1, kSettingsPage = 2 };

// The three pages in a sheet of their own (in the task editor's order), on
// the program's UI thread, with a new task in the session.
struct TaskPagesTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<DaskorUnderTest> d;
    HWND sheet = nullptr;

    void SetUp() override {
        d = std::make_unique<DaskorUnderTest>(dir.path());
        d->onUi([this](Program& p) {
            p.session = std::make_unique<TaskSession>(p.language, d->scripted, p.programFolder);
            p.session->ResetNewTask();
        });
    }
    void TearDown() override {
        if (sheet && IsWindow(sheet))
            pressButton(sheet, PSBTN_CANCEL);
        d->ui.wait(Seconds(20));
    }

    Task& task() { return d->program.session->task; }
    template <class Work>
    void onUi(Work work) {
        d->onUi([&](Program&) { work(); });
    }

    // Opens the sheet at `start` and returns that page.
    HWND openSheet(Page start) {
        d->ui.start([this, start] {
            Program& p = d->program;
            PROPSHEETPAGEW pages[] = {ProgramPage(p, L"MENUDLG", MenuPageProc, L"Menu"),
                                      ProgramPage(p, L"LOOKUPDLG", LookupPageProc, L"Lookup"),
                                      ProgramPage(p, L"SETTINGSDLG", SettingsPageProc, L"Settings")};
            PROPSHEETHEADERW header{};
            header.dwSize = sizeof header;
            header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
            header.hInstance = p.instance;
            header.pszCaption = L"Daskor";
            header.nPages = 3;
            header.nStartPage = static_cast<UINT>(start);
            header.ppsp = pages;
            PropertySheetW(&header);
        });
        sheet = nextTopDialog();
        if (!sheet)
            return nullptr;
        return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    }
    // The exchange settings sheet, opened from the settings page, on its page
    // `index` (2 the Samba page): the sheet and the page, nulls when it did
    // not open.
    std::pair<HWND, HWND> openExchangePage(HWND settings, int index) {
        clickLater(settings, IDC_SET_EXCHANGE);
        HWND exchange = nextTopDialog();
        if (!exchange)
            return {nullptr, nullptr};
        SendMessageW(exchange, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
        return {exchange, reinterpret_cast<HWND>(SendMessageW(exchange, PSM_GETCURRENTPAGEHWND, 0, 0))};
    }
    // The next top-level dialog (pages, which are child windows, are passed over).
    HWND nextTopDialog() {
        for (int i = 0; i < 40; ++i) {
            HWND w = d->ui.waitDialog();
            if (!w)
                return nullptr;
            if (!(GetWindowLongW(w, GWL_STYLE) & WS_CHILD))
                return w;
        }
        return nullptr;
    }
    bool closeSheet(int button) {
        pressButton(sheet, button);
        const bool closed = waitClosed(sheet) && d->ui.wait();
        sheet = nullptr;
        return closed;
    }
    std::vector<ScriptedUi::Shown> shown() { return d->scripted.shown(); }
    std::vector<std::string> shownTexts() { return d->scripted.shownTexts(); }
    int listCount(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0)); }
    std::wstring listText(HWND page, int id, int index) {
        wchar_t buffer[128] = {};
        SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    int listSelection(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0)); }
    bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
};

}  // namespace

// ---------------------------------------------------------------- lookup page

TEST_F(TaskPagesTest, LookupOnLineModeSavesAndRestoresTheDefinition) {
    onUi([this] {
        const LookupRecord l = lookupAt(task(), 1);
        l.set(LookupRec::FieldNo, 2);
        l.set(LookupRec::bExportName, 1);
        l.setText(LookupRec::zExportName, "goods");
        SetReadDataOnce(task(), 1, true);
        l.set(LookupRec::DataNoMatch, kNoMatchWarnInsert);
        SetPermitNegativeRemains(task(), true);
    });
    HWND page = openSheet(kLookupPage);
    ASSERT_TRUE(page);
    screenshot(sheet, "daskor_lookup_page");
    selectItem(page, IDC_LKP_ID, 1);
    // Read once: the list offers "Insert to lookup file" and "Show warning message & Insert".
    ASSERT_EQ(listCount(page, IDC_LKP_NO_MATCH), 2);
    EXPECT_EQ(listText(page, IDC_LKP_NO_MATCH, 1), L"Show warning message & Insert");
    EXPECT_EQ(listSelection(page, IDC_LKP_NO_MATCH), 1);

    click(page, IDC_LKP_ONLINE);
    EXPECT_TRUE(checked(page, IDC_LKP_ONLINE));
    for (int id : {IDC_LKP_EXPORT_NAME_ON, IDC_LKP_NEGATIVE, IDC_LKP_READ_ONCE}) {
        EXPECT_FALSE(checked(page, id)) << id;
        EXPECT_FALSE(enabled(page, id)) << id;
    }
    EXPECT_TRUE(enabled(page, IDC_LKP_REMOTE));
    ASSERT_EQ(listCount(page, IDC_LKP_NO_MATCH), 3);
    EXPECT_EQ(listText(page, IDC_LKP_NO_MATCH, listSelection(page, IDC_LKP_NO_MATCH)), L"Show warning message");
    onUi([this] {
        EXPECT_FALSE(ReadDataOnce(task(), 1)) << "cleared in the task at once";
        EXPECT_FALSE(PermitNegativeRemains(task()));
        const LookupRecord w = lookupAt(d->program.session->workingLookups.data(), 1);
        EXPECT_EQ(w.get(LookupRec::bOnLine), 1);
        EXPECT_EQ(w.get(LookupRec::bExportName), 0);
        EXPECT_EQ(w.get(LookupRec::DataNoMatch), kNoMatchWarn);
    });
    screenshot(sheet, "daskor_lookup_page_online");

    // Off again: the definition, negative remains and read once come back;
    // code 1 becomes 2 under read once.
    click(page, IDC_LKP_ONLINE);
    EXPECT_TRUE(checked(page, IDC_LKP_EXPORT_NAME_ON));
    EXPECT_TRUE(checked(page, IDC_LKP_READ_ONCE));
    EXPECT_FALSE(enabled(page, IDC_LKP_REMOTE));
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] {
        const LookupRecord l = lookupAt(task(), 1);
        EXPECT_EQ(l.get(LookupRec::bOnLine), 0);
        EXPECT_EQ(l.get(LookupRec::bExportName), 1);
        EXPECT_EQ(l.text(LookupRec::zExportName), "goods");
        EXPECT_EQ(l.get(LookupRec::DataNoMatch), kNoMatchInsert);
        EXPECT_TRUE(ReadDataOnce(task(), 1));
        EXPECT_TRUE(PermitNegativeRemains(task()));
    });
}

TEST_F(TaskPagesTest, LookupBoxesClampRefuseAndCommit) {
    HWND page = openSheet(kLookupPage);
    ASSERT_TRUE(page);
    selectItem(page, IDC_LKP_ID, 2);
    selectItem(page, IDC_LKP_FIELDS, 3);
    EXPECT_TRUE(enabled(page, IDC_LKP_NAME_FIRST + 2));
    EXPECT_FALSE(enabled(page, IDC_LKP_NAME_FIRST + 3));
    setText(page, IDC_LKP_NAME_FIRST, L"code");
    setText(page, IDC_LKP_LENGTH_FIRST, L"013");
    EXPECT_EQ(itemText(page, IDC_LKP_LENGTH_FIRST), L"13");
    setText(page, IDC_LKP_LENGTH_FIRST + 1, L"300");
    EXPECT_EQ(itemText(page, IDC_LKP_LENGTH_FIRST + 1), L"255");
    setText(page, IDC_LKP_LENGTH_FIRST + 2, L"");
    EXPECT_EQ(itemText(page, IDC_LKP_LENGTH_FIRST + 2), L"0");
    click(page, IDC_LKP_KEY_FIRST + 1);
    // The delimiter: 13 is refused with a warning and the old value returns.
    setText(page, IDC_LKP_DELIMITER, L"59");
    setText(page, IDC_LKP_DELIMITER, L"13");
    EXPECT_EQ(itemText(page, IDC_LKP_DELIMITER), L"59");
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Invalid value!");
    EXPECT_EQ(shown()[0].caption, "Warning");
    EXPECT_EQ(shown()[0].type, unsigned(MB_ICONWARNING));
    click(page, IDC_LKP_EXPORT_NAME_ON);
    setText(page, IDC_LKP_EXPORT_NAME, L"   ");
    // The no-match action; the bind-barcode check runs for this lookup.
    std::vector<std::size_t> checkedLookups;
    onUi([&] { d->program.checkBindBarcodeForms = [&](HWND, std::size_t l) { checkedLookups.push_back(l); }; });
    selectItem(page, IDC_LKP_NO_MATCH, 6);
    EXPECT_EQ(checkedLookups, std::vector<std::size_t>{2});
    // A definition left without fields on another lookup is reset by OK.
    onUi([this] { lookupAt(d->program.session->workingLookups.data(), 4).setText(LookupRec::zFieldName, 0, "x"); });
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] {
        const LookupRecord l = lookupAt(task(), 2);
        EXPECT_EQ(l.get(LookupRec::FieldNo), 3);
        EXPECT_EQ(l.text(LookupRec::zFieldName, 0), "code");
        EXPECT_EQ(l.get(LookupRec::FieldLen, 0), 13);
        EXPECT_EQ(l.get(LookupRec::FieldLen, 1), 255);
        EXPECT_EQ(l.get(LookupRec::MemberLen), (13 + 255) & 0xFF);
        EXPECT_EQ(l.get(LookupRec::KeyField), 1);
        EXPECT_EQ(l.get(LookupRec::FieldProperty), 59);
        EXPECT_EQ(l.get(LookupRec::DataNoMatch), kNoMatchBindBarcode);
        EXPECT_EQ(l.get(LookupRec::bExportName), 1);
        EXPECT_EQ(l.text(LookupRec::zExportName), "") << "a name of blanks only is stored empty";
        EXPECT_EQ(lookupAt(task(), 4).text(LookupRec::zFieldName, 0), "");
    });
}

TEST_F(TaskPagesTest, LookupCancelKeepsTheDefinitionsButNotTheSmallBlocks) {
    HWND page = openSheet(kLookupPage);
    ASSERT_TRUE(page);
    selectItem(page, IDC_LKP_FIELDS, 5);
    click(page, IDC_LKP_NEGATIVE);
    ASSERT_TRUE(closeSheet(PSBTN_CANCEL));
    onUi([this] {
        EXPECT_EQ(lookupAt(task(), 0).get(LookupRec::FieldNo), 0);
        EXPECT_TRUE(PermitNegativeRemains(task())) << "written at once";
    });
}

TEST_F(TaskPagesTest, RemoteDatabaseDialogRefusesBadAddressAndPort) {
    onUi([this] { lookupAt(task(), 0).set(LookupRec::bOnLine, 1); });
    HWND page = openSheet(kLookupPage);
    ASSERT_TRUE(page);
    const struct {
        const wchar_t* address;
        const wchar_t* port;
        bool addressOk, portOk;
    } refused[] = {{L"10", L"8080", false, true},
                   {L"1.2.3.4.5", L"8080", false, true},
                   {L"999.0.0.1", L"8080", false, true},
                   {L"10.0.0.5", L"65536", true, false},
                   {L"10.0.0.5", L"", true, false}};
    d->scripted.setDefaultAnswer(IDNO);
    clickLater(page, IDC_LKP_REMOTE);
    HWND dialog = nextTopDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog), L"Remote DataBase Connection");
    EXPECT_EQ(itemText(dialog, IDC_RDB_ADDRESS), L"");
    EXPECT_EQ(itemText(dialog, IDC_RDB_PORT), L"0");
    EXPECT_EQ(itemText(dialog, IDC_RDB_TIMEOUT), L"15");
    screenshot(dialog, "daskor_remote_database");
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.address, r.address + wcslen(r.address)));
        d->scripted.clear();
        setText(dialog, IDC_RDB_ADDRESS, r.address);
        setText(dialog, IDC_RDB_PORT, r.port);
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        const std::vector<std::string> texts = shownTexts();
        std::vector<std::string> expected;
        if (!r.addressOk)
            expected.push_back("incorrect ip address");
        if (!r.portOk)
            expected.push_back("incorrect port");
        expected.push_back("Close without saving?");
        EXPECT_EQ(texts, expected);
        EXPECT_TRUE(IsWindow(dialog)) << "No keeps the dialog open";
    }
    onUi([this] {
        const LookupRecord w = lookupAt(d->program.session->workingLookups.data(), 0);
        EXPECT_EQ(w.text(LookupRec::zServerPort), "8080") << "the port accepted last";
    });
    // An address with a character the code page lacks: refused, the dialog stays.
    d->scripted.clear();
    setText(dialog, IDC_RDB_ADDRESS, L"10.0.0.\u0665");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid character!!! U+0665"});
    EXPECT_TRUE(IsWindow(dialog));
    // One pasted past the field: refused by name at OK, not cut by the box.
    d->scripted.clear();
    const std::wstring longAddress = L"10.0.0.5" + std::wstring(LookupRec::zServerIP.maxLength, L'0');
    ASSERT_TRUE(pasteText(dialog, IDC_RDB_ADDRESS, longAddress));
    EXPECT_EQ(itemText(dialog, IDC_RDB_ADDRESS), longAddress);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"The text is too long: at most this many characters are "
                                                     "stored: " +
                                                     std::to_string(LookupRec::zServerIP.maxLength)});
    EXPECT_TRUE(IsWindow(dialog));
    // Fault mended: a port or a time-out pasted past its digits was cut into
    // another number ("12345" of "123456", "100" of "1000"). It is refused by
    // name: the port at OK, the time-out at once with the stored one back.
    d->scripted.clear();
    setText(dialog, IDC_RDB_ADDRESS, L"10.0.0.5");
    ASSERT_TRUE(pasteText(dialog, IDC_RDB_PORT, L"123456"));
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"The text is too long: at most this many characters are stored: 5"});
    EXPECT_TRUE(IsWindow(dialog));
    d->scripted.clear();
    ASSERT_TRUE(pasteText(dialog, IDC_RDB_TIMEOUT, L"1000"));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"The text is too long: at most this many characters are stored: 3"});
    EXPECT_EQ(itemText(dialog, IDC_RDB_TIMEOUT), L"15");
    d->scripted.clear();
    setText(dialog, IDC_RDB_ADDRESS, L"10.0.0.5");
    setText(dialog, IDC_RDB_PORT, L"65535");
    setText(dialog, IDC_RDB_TIMEOUT, L"0");
    EXPECT_EQ(itemText(dialog, IDC_RDB_TIMEOUT), L"15");
    setText(dialog, IDC_RDB_TIMEOUT, L"30");
    click(dialog, IDC_RDB_DOCUMENT);
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitClosed(dialog));
    EXPECT_TRUE(shown().empty());
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] {
        const LookupRecord l = lookupAt(task(), 0);
        EXPECT_EQ(l.text(LookupRec::zServerIP), "10.0.0.5");
        EXPECT_EQ(l.text(LookupRec::zServerPort), "65535");
        EXPECT_EQ(l.get(LookupRec::nTimeout), 30);
        EXPECT_EQ(l.get(LookupRec::bNeedDocument), 1);
        EXPECT_EQ(l.get(LookupRec::bNeedLogin), 0);
    });
}

// Fault mended: the remote database dialog showed a stored port it could
// not read as a port (99999 from a task file) as 0, and its untouched OK
// stored "0" over it without a word. The port is shown as it is stored; OK
// refuses it by name, and it stays stored until it is put right.
TEST_F(TaskPagesTest, RemoteDatabasePortFromATaskFileIsShownAsItIs) {
    onUi([this] {
        const LookupRecord l = lookupAt(task(), 0);
        l.set(LookupRec::bOnLine, 1);
        l.setText(LookupRec::zServerIP, "10.0.0.5");
        l.setText(LookupRec::zServerPort, "99999");
    });
    HWND page = openSheet(kLookupPage);
    ASSERT_TRUE(page);
    d->scripted.setDefaultAnswer(IDNO);
    clickLater(page, IDC_LKP_REMOTE);
    HWND dialog = nextTopDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(itemText(dialog, IDC_RDB_PORT), L"99999");
    d->scripted.clear();
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"incorrect port 99999", "Close without saving?"}));
    ASSERT_TRUE(IsWindow(dialog)) << "No keeps the dialog open";
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(waitClosed(dialog));
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] { EXPECT_EQ(lookupAt(task(), 0).text(LookupRec::zServerPort), "99999"); });
}

// ---------------------------------------------------------------- menu page

TEST_F(TaskPagesTest, MenuPageEditsCommitOnOkOnly) {
    for (int button : {PSBTN_CANCEL, PSBTN_OK}) {
        SCOPED_TRACE(button);
        HWND page = openSheet(kMenuPage);
        ASSERT_TRUE(page);
        ASSERT_EQ(listCount(page, IDC_MNU_ESC), 31);
        EXPECT_EQ(listText(page, IDC_MNU_ESC, 0), L"main");
        EXPECT_EQ(listText(page, IDC_MNU_ESC, 1), L"form  1");
        EXPECT_EQ(listText(page, IDC_MNU_ESC, 23), L"menu  3");
        selectItem(page, IDC_MNU_ID, 1);
        click(page, IDC_MNU_CAPTION_ON);
        setText(page, IDC_MNU_CAPTION, L"Goods");
        click(page, IDC_MNU_CAPTION_ON);  // unticked again: the caption stays
        EXPECT_FALSE(enabled(page, IDC_MNU_CAPTION));
        setText(page, IDC_MNU_ITEM_FIRST, L"Receipt");
        // An item past its 30 characters is refused by name, not cut.
        d->scripted.clear();
        setText(page, IDC_MNU_ITEM_FIRST + 2, std::wstring(40, L'x'));
        EXPECT_EQ(shownTexts(),
                  std::vector<std::string>{"The text is too long: at most this many characters are stored: 30"});
        EXPECT_EQ(itemText(page, IDC_MNU_ITEM_FIRST + 2), L"");
        d->scripted.clear();
        setText(page, IDC_MNU_ITEM_FIRST + 2, std::wstring(30, L'x'));
        EXPECT_TRUE(shownTexts().empty());
        selectItem(page, IDC_MNU_NEXT_FIRST, 23);
        selectItem(page, IDC_MNU_NEXT_FIRST + 2, 1);
        selectItem(page, IDC_MNU_ESC, 0);
        click(page, IDC_MNU_SAVE_ITEM);
        // Switching menus keeps the edits.
        selectItem(page, IDC_MNU_ID, 4);
        EXPECT_EQ(itemText(page, IDC_MNU_ITEM_FIRST), L"");
        selectItem(page, IDC_MNU_ID, 1);
        EXPECT_EQ(itemText(page, IDC_MNU_ITEM_FIRST), L"Receipt");
        EXPECT_TRUE(checked(page, IDC_MNU_SAVE_ITEM));
        if (button == PSBTN_OK)
            screenshot(sheet, "daskor_menu_page");
        ASSERT_TRUE(closeSheet(button));
        onUi([this, button] {
            const MenuRecord m = menuAt(task(), 1);
            if (button == PSBTN_CANCEL) {
                EXPECT_EQ(m.text(MenuRec::zItem, 0), "");
                EXPECT_EQ(m.get(MenuRec::bSaveItem), 0);
                return;
            }
            EXPECT_EQ(m.get(MenuRec::bShowPrompt), 0);
            EXPECT_EQ(m.text(MenuRec::zPrompt), "Goods");
            EXPECT_EQ(m.text(MenuRec::zItem, 0), "Receipt");
            EXPECT_EQ(m.text(MenuRec::zItem, 1), "");
            EXPECT_EQ(m.text(MenuRec::zItem, 2), std::string(30, 'x'));
            EXPECT_EQ(m.get(MenuRec::Next, 0), 23);
            EXPECT_EQ(m.get(MenuRec::Next, 2), 1);
            EXPECT_EQ(m.get(MenuRec::Esc), 0);
            EXPECT_EQ(m.get(MenuRec::bSaveItem), 1);
            EXPECT_EQ(m.get(MenuRec::nTotal), 2);
        });
    }
}

// ---------------------------------------------------------------- terminal settings page

TEST_F(TaskPagesTest, SettingsDelimiterBoxesFollowEachOther) {
    HWND page = openSheet(kSettingsPage);
    ASSERT_TRUE(page);
    screenshot(sheet, "daskor_settings_page");
    // A new task: one delimiter, a TAB.
    EXPECT_EQ(listSelection(page, IDC_SET_DELIMITERS), 1);
    EXPECT_EQ(itemText(page, IDC_SET_CODE_FIRST), L"9");
    EXPECT_EQ(itemText(page, IDC_SET_CHAR_FIRST), L"\t");
    EXPECT_FALSE(enabled(page, IDC_SET_CODE_FIRST + 1));

    setText(page, IDC_SET_CHAR_FIRST, L";");
    EXPECT_EQ(itemText(page, IDC_SET_CODE_FIRST), L"59");
    selectItem(page, IDC_SET_DELIMITERS, 2);
    EXPECT_TRUE(enabled(page, IDC_SET_CODE_FIRST + 1));
    setText(page, IDC_SET_CODE_FIRST + 1, L"44");
    EXPECT_EQ(itemText(page, IDC_SET_CHAR_FIRST + 1), L",");
    setText(page, IDC_SET_CODE_FIRST + 1, L"13");
    EXPECT_EQ(itemText(page, IDC_SET_CODE_FIRST + 1), L"44");
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid value!"});
    setText(page, IDC_SET_CODE_FIRST + 1, L"300");
    EXPECT_EQ(itemText(page, IDC_SET_CODE_FIRST + 1), L"255");
    setText(page, IDC_SET_CODE_FIRST + 1, L"044");
    EXPECT_EQ(itemText(page, IDC_SET_CODE_FIRST + 1), L"44");
    // Back to one delimiter: OK stores the second as 0.
    selectItem(page, IDC_SET_DELIMITERS, 1);

    d->scripted.clear();
    setText(page, IDC_SET_PASSWORD, L"abc12");
    setText(page, IDC_SET_PASSWORD, L"abc-1");
    EXPECT_EQ(itemText(page, IDC_SET_PASSWORD), L"abc12");
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid character!!!"});
    click(page, IDC_SET_ENTER);
    click(page, IDC_SET_PROTECT_SETTINGS);
    EXPECT_FALSE(enabled(page, IDC_SET_PROTECT_SETTINGS + 1));
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] {
        const SettingsView s = settingsOf(task());
        EXPECT_EQ(s.get(SettingsRec::Delimiter, 0), 59);
        EXPECT_EQ(s.get(SettingsRec::Delimiter, 1), 0);
        EXPECT_EQ(s.text(SettingsRec::Password), "abc12");
        EXPECT_EQ(s.get(SettingsRec::RecordPromptStay), 0);
        EXPECT_EQ(s.get(SettingsRec::ProtectedFunction, kProtectSettings), 1);
    });
}

TEST_F(TaskPagesTest, SettingsCancelWritesNothingAndTheMaskIsCheckedOnOpening) {
    onUi([this] { settingsOf(task()).setText(SettingsRec::zSingleFileName, "word<YY>"); });
    HWND page = openSheet(kSettingsPage);
    ASSERT_TRUE(page);
    const std::vector<ScriptedUi::Shown> messages = shown();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "mask symbol not enought count");
    EXPECT_EQ(messages[0].caption, "");
    EXPECT_EQ(messages[0].owner, static_cast<WindowHandle>(page));
    // The help of the hidden "?" button.
    clickLater(page, IDC_SET_SINGLE_HELP);
    HWND help = nextTopDialog();
    ASSERT_TRUE(help);
    EXPECT_EQ(text(help), L"Daskor");
    EXPECT_NE(itemText(help, IDC_SET_HELP_TEXT).find(L"m(m) - minute"), std::wstring::npos);
    screenshot(help, "daskor_single_file_help");
    click(help, IDOK);
    EXPECT_TRUE(waitClosed(help));

    setText(page, IDC_SET_CODE_FIRST, L"44");
    selectItem(page, IDC_SET_START, 1);
    ASSERT_TRUE(closeSheet(PSBTN_CANCEL));
    onUi([this] {
        const SettingsView s = settingsOf(task());
        EXPECT_EQ(s.get(SettingsRec::Delimiter, 0), 9);
        EXPECT_EQ(s.get(SettingsRec::StartID), 0);
    });
}

// A character the ANSI code page lacks is refused in every text the pages
// store as it is typed: a warning names it, the box gets the stored text
// back, and the stored text stays.
TEST_F(TaskPagesTest, PagesRefuseTextsOutsideTheCodePage) {
    onUi([this] {
        const MenuRecord m = menuAt(task(), 0);
        m.setText(MenuRec::zPrompt, "Goods");
        m.setText(MenuRec::zItem, 0, "Receipt");
        const LookupRecord l = lookupAt(task(), 0);
        l.set(LookupRec::FieldNo, 1);
        l.setText(LookupRec::zFieldName, 0, "code");
        l.set(LookupRec::bExportName, 1);
        l.setText(LookupRec::zExportName, "goods");
        settingsOf(task()).setText(SettingsRec::Password, "abc12");
    });
    const struct {
        Page page;
        int box;
        const wchar_t* typed;
        const wchar_t* kept;
        const char* warning;
    } cases[] = {
        {kMenuPage, IDC_MNU_CAPTION, L"Goods\u0101", L"Goods", "Invalid character!!! U+0101"},
        {kMenuPage, IDC_MNU_ITEM_FIRST, L"\u4E2D", L"Receipt", "Invalid character!!! U+4E2D"},
        {kLookupPage, IDC_LKP_NAME_FIRST, L"code\u00E9", L"code", "Invalid character!!! U+00E9"},
        {kLookupPage, IDC_LKP_EXPORT_NAME, L"goods\u00E9", L"goods", "Invalid character!!! U+00E9"},
        {kSettingsPage, IDC_SET_PASSWORD, L"abc12\u0101", L"abc12", "Invalid character!!! U+0101"},
        {kSettingsPage, IDC_SET_CHAR_FIRST, L"\u00E9", L"\t", "Invalid character!!! U+00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        d->scripted.clear();
        HWND page = openSheet(c.page);
        ASSERT_TRUE(page);
        setText(page, c.box, c.typed);
        EXPECT_EQ(shownTexts(), std::vector<std::string>{c.warning});
        EXPECT_EQ(itemText(page, c.box), c.kept);
        ASSERT_TRUE(closeSheet(PSBTN_OK));
    }
    onUi([this] {
        EXPECT_EQ(menuAt(task(), 0).text(MenuRec::zPrompt), "Goods");
        EXPECT_EQ(menuAt(task(), 0).text(MenuRec::zItem, 0), "Receipt");
        EXPECT_EQ(lookupAt(task(), 0).text(LookupRec::zFieldName, 0), "code");
        EXPECT_EQ(lookupAt(task(), 0).text(LookupRec::zExportName), "goods");
        EXPECT_EQ(settingsOf(task()).text(SettingsRec::Password), "abc12");
        EXPECT_EQ(settingsOf(task()).get(SettingsRec::Delimiter, 0), 9);
    });
}

// Stored values the page's boxes refuse (from a task file): the page opens
// without a warning and shows them; leaving the page or OK asks, with one
// warning each time, to put them right; putting a value back into a box never
// runs its check again.
TEST_F(TaskPagesTest, SettingsRefusedStoredValuesOpenQuietlyAndMustBePutRight) {
    const struct {
        const char* what;
        std::uint8_t delimiter;
        const char* password;
        std::vector<std::string> warnings;  // on OK, one for each fault, first first
    } cases[] = {
        {"delimiter 13 and an invalid character", 13, "ab-c", {"Invalid value!", "Invalid character!!!"}},
        {"a password of 12 characters", 9, "abcdefghijkl", {"Password is too long!!!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d->scripted.clear();
        onUi([this, &c] {
            d->program.session->ResetNewTask();
            const SettingsView s = settingsOf(task());
            s.set(SettingsRec::Delimiter, 0, c.delimiter);
            // As a task file may hold it: the field's 12 bytes, no terminator.
            std::memset(s.data() + SettingsRec::Password.offset, 0, SettingsRec::Password.width);
            std::memcpy(s.data() + SettingsRec::Password.offset, c.password, std::strlen(c.password));
        });
        HWND page = openSheet(kSettingsPage);
        ASSERT_TRUE(page);
        EXPECT_TRUE(shown().empty()) << shown().size() << " warnings, the first: " << shown().front().text;
        EXPECT_EQ(itemText(page, IDC_SET_CODE_FIRST), std::to_wstring(c.delimiter));
        EXPECT_EQ(itemText(page, IDC_SET_PASSWORD), std::wstring(c.password, c.password + std::strlen(c.password)));
        if (c.delimiter == 13) {
            // Typed again: refused once, and the stored value put back quietly.
            setText(page, IDC_SET_CODE_FIRST, L"013");
            EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid value!"});
            EXPECT_EQ(itemText(page, IDC_SET_CODE_FIRST), L"13");
            d->scripted.clear();
        }
        if (std::strlen(c.password) == 12) {
            // Fault mended: each Backspace of a password longer than the box
            // allows was refused and the 12 characters came back. An edit that
            // makes it shorter is taken, though it is still too long.
            setText(page, IDC_SET_PASSWORD, L"abcdefghijk");
            EXPECT_TRUE(shown().empty()) << shownTexts().front();
            EXPECT_EQ(itemText(page, IDC_SET_PASSWORD), L"abcdefghijk");
            onUi([this] { EXPECT_EQ(settingsOf(task()).text(SettingsRec::Password), "abcdefghijkl") << "until OK"; });
        }
        for (const std::string& warning : c.warnings) {
            SCOPED_TRACE(warning);
            d->scripted.clear();
            PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
            ASSERT_TRUE(eventually([this] { return !shown().empty(); }));
            d->ui.call([] {});
            EXPECT_EQ(shownTexts(), std::vector<std::string>{warning});
            EXPECT_TRUE(IsWindow(sheet)) << "the sheet stays open";
            // The user puts it right.
            if (warning == "Invalid value!")
                setText(page, IDC_SET_CODE_FIRST, L"59");
            else
                setText(page, IDC_SET_PASSWORD, L"abc12");
        }
        d->scripted.clear();
        ASSERT_TRUE(closeSheet(PSBTN_OK));
        EXPECT_TRUE(shown().empty());
        onUi([this, &c] {
            const SettingsView s = settingsOf(task());
            EXPECT_EQ(s.get(SettingsRec::Delimiter, 0), c.delimiter == 13 ? 59 : c.delimiter);
            EXPECT_EQ(s.text(SettingsRec::Password), "abc12");
        });
    }
}

TEST_F(TaskPagesTest, LookupRefusedStoredDelimiterOpensQuietlyAndMustBePutRight) {
    onUi([this] {
        const LookupRecord l = lookupAt(task(), 2);
        l.set(LookupRec::FieldNo, 2);
        l.set(LookupRec::bDelimited, 1);
        l.set(LookupRec::FieldProperty, 13);
        // A definition without fields is reset by OK: its 13 is no fault.
        lookupAt(task(), 4).set(LookupRec::FieldProperty, 13);
    });
    HWND page = openSheet(kLookupPage);
    ASSERT_TRUE(page);
    selectItem(page, IDC_LKP_ID, 2);
    EXPECT_TRUE(shown().empty()) << shown().size() << " warnings";
    EXPECT_EQ(itemText(page, IDC_LKP_DELIMITER), L"13");
    selectItem(page, IDC_LKP_ID, 0);
    // OK: one warning, and the page shows the lookup to put right.
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(eventually([this] { return !shown().empty(); }));
    d->ui.call([] {});
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid value!"});
    EXPECT_TRUE(IsWindow(sheet));
    EXPECT_EQ(listSelection(page, IDC_LKP_ID), 2);
    EXPECT_EQ(itemText(page, IDC_LKP_DELIMITER), L"13");
    HWND focused = nullptr;
    d->ui.call([&] { focused = GetFocus(); });
    EXPECT_EQ(focused, GetDlgItem(page, IDC_LKP_DELIMITER));
    d->scripted.clear();
    setText(page, IDC_LKP_DELIMITER, L"59");
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    EXPECT_TRUE(shown().empty());
    onUi([this] { EXPECT_EQ(lookupAt(task(), 2).get(LookupRec::FieldProperty), 59); });
}

// ---------------------------------------------------------------- exchange settings sheet

// Fault mended: the server pages' boxes cut what was typed or pasted past
// their fields unseen (a 25-character password pasted showed 20 dots and the
// task held its first 20 characters, so the terminal's login failed). The
// boxes now take more than their fields, and a text past the field is refused
// by name, the stored one back, as a character the code page lacks is.
TEST_F(TaskPagesTest, BoxesRefuseTypedOrPastedTextPastTheirFields) {
    HWND page = openSheet(kSettingsPage);
    ASSERT_TRUE(page);
    // The task's password: 10 characters for a new one (the page stores it
    // on OK).
    setText(page, IDC_SET_PASSWORD, L"abc12");
    d->scripted.clear();
    ASSERT_TRUE(pasteText(page, IDC_SET_PASSWORD, L"abc12abc12abc"));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Password is too long!!!"});
    EXPECT_EQ(itemText(page, IDC_SET_PASSWORD), L"abc12");
    d->scripted.clear();
    typeText(page, IDC_SET_PASSWORD, L"abc12");
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(itemText(page, IDC_SET_PASSWORD), L"abc12abc12");
    typeText(page, IDC_SET_PASSWORD, L"x");
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Password is too long!!!"});
    EXPECT_EQ(itemText(page, IDC_SET_PASSWORD), L"abc12abc12");
    d->scripted.clear();
    clickLater(page, IDC_SET_EXCHANGE);
    HWND exchange = nextTopDialog();
    ASSERT_TRUE(exchange);
    const std::string passwordTooLong = "Password is too long!!!";
    const std::string textTooLong = "The text is too long: at most this many characters are stored: 20";
    const struct {
        const char* what;
        int page;  // of the exchange sheet
        int id;
        TextField field;
        const std::string& message;
    } boxes[] = {
        {"Samba password", 2, IDC_SMB_PASSWORD, SambaRec::Password, passwordTooLong},
        {"Samba login", 2, IDC_SMB_LOGIN, SambaRec::Login, textTooLong},
        {"Samba domain", 2, IDC_SMB_DOMAIN, SambaRec::Domain, textTooLong},
        {"FTP password", 3, IDC_FTP_PASSWORD, FtpRec::Password, passwordTooLong},
        {"FTP login", 3, IDC_FTP_LOGIN, FtpRec::Login, textTooLong},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.what);
        SendMessageW(exchange, PSM_SETCURSEL, static_cast<WPARAM>(box.page), 0);
        HWND server = reinterpret_cast<HWND>(SendMessageW(exchange, PSM_GETCURRENTPAGEHWND, 0, 0));
        ASSERT_TRUE(server);
        const auto stored = [this, &box] {
            std::string value;
            onUi([&] {
                const std::uint8_t* block = box.page == 2 ? task().blocks.g_SambaSettings : task().blocks.g_FTPSettings;
                value = std::string(fixedText(block + box.field.offset, box.field.width));
            });
            return value;
        };
        ASSERT_EQ(box.field.maxLength, 20u);
        setText(server, box.id, L"Secret7");
        ASSERT_EQ(stored(), "Secret7");
        d->scripted.clear();

        // 25 characters pasted: refused whole, the stored text back.
        ASSERT_TRUE(pasteText(server, box.id, L"Secret7Secret7Secret7Secr"));
        EXPECT_EQ(shownTexts(), std::vector<std::string>{box.message});
        EXPECT_EQ(itemText(server, box.id), L"Secret7");
        EXPECT_EQ(stored(), "Secret7");

        // 20 pasted fit the field and are taken.
        d->scripted.clear();
        ASSERT_TRUE(pasteText(server, box.id, L"Secret7Secret7Secret"));
        EXPECT_TRUE(shownTexts().empty());
        EXPECT_EQ(stored(), "Secret7Secret7Secret");

        // Typed one by one: the 21st character is refused, the 20 stay.
        setText(server, box.id, L"");
        d->scripted.clear();
        typeText(server, box.id, L"Typed7Typed7Typed7Ty");
        EXPECT_TRUE(shownTexts().empty());
        typeText(server, box.id, L"x");
        EXPECT_EQ(shownTexts(), std::vector<std::string>{box.message});
        EXPECT_EQ(itemText(server, box.id), L"Typed7Typed7Typed7Ty");
        EXPECT_EQ(stored(), "Typed7Typed7Typed7Ty");
        d->scripted.clear();
    }
    pressButton(exchange, PSBTN_CANCEL);
    EXPECT_TRUE(waitClosed(exchange));
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] { EXPECT_EQ(settingsOf(task()).text(SettingsRec::Password), "abc12abc12"); });
}

// Fault mended: the settings page's single file name cut a pasted
// 40-character name to 25 characters with no word and stored
// "Inventory_store_north_exp" (".txt" lost), and the number boxes of the
// pages cut a longer number into another one ("1234" pasted as a delimiter
// code became 123, "1000" as a field length 100). Such a text is refused by
// name, the stored value back, as in the other boxes; one that fits is taken.
TEST_F(TaskPagesTest, NameAndNumberBoxesRefuseAPastePastTheirFields) {
    onUi([this] {
        settingsOf(task()).setText(SettingsRec::zSingleFileName, "orders.txt");
        const LookupRecord l = lookupAt(task(), 0);
        l.set(LookupRec::FieldNo, 2);
        l.set(LookupRec::bDelimited, 1);
        l.set(LookupRec::FieldProperty, 59);
        l.set(LookupRec::FieldLen, 0, 12);
    });
    const std::string tooLong = "The text is too long: at most this many characters are stored: ";
    HWND page = openSheet(kSettingsPage);
    ASSERT_TRUE(page);
    EXPECT_TRUE(shown().empty());

    ASSERT_TRUE(pasteText(page, IDC_SET_SINGLE_NAME, L"Inventory_store_north_export_2024_05.txt"));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{tooLong + "25"});
    EXPECT_EQ(itemText(page, IDC_SET_SINGLE_NAME), L"orders.txt");
    d->scripted.clear();
    ASSERT_TRUE(pasteText(page, IDC_SET_SINGLE_NAME, L"Inventory_store_north.txt"));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(itemText(page, IDC_SET_SINGLE_NAME), L"Inventory_store_north.txt");
    typeText(page, IDC_SET_SINGLE_NAME, L"x");
    EXPECT_EQ(shownTexts(), std::vector<std::string>{tooLong + "25"});
    EXPECT_EQ(itemText(page, IDC_SET_SINGLE_NAME), L"Inventory_store_north.txt");

    const struct {
        int id;
        const wchar_t* pasted;
        const wchar_t* kept;
        int digits;
    } settingsBoxes[] = {
        {IDC_SET_CODE_FIRST, L"1234", L"9", 3},
        {IDC_SET_CHAR_FIRST, L";,", L"\t", 1},
        {IDC_SET_STAY_TIME, L"100", L"6", 2},
    };
    for (const auto& box : settingsBoxes) {
        SCOPED_TRACE(box.id);
        d->scripted.clear();
        ASSERT_TRUE(pasteText(page, box.id, box.pasted));
        EXPECT_EQ(shownTexts(), std::vector<std::string>{tooLong + std::to_string(box.digits)});
        EXPECT_EQ(itemText(page, box.id), box.kept);
    }
    d->scripted.clear();
    ASSERT_TRUE(pasteText(page, IDC_SET_STAY_TIME, L"45"));
    EXPECT_TRUE(shown().empty());
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] {
        const SettingsView s = settingsOf(task());
        EXPECT_EQ(s.text(SettingsRec::zSingleFileName), "Inventory_store_north.txt");
        EXPECT_EQ(s.get(SettingsRec::Delimiter, 0), 9);
        EXPECT_EQ(s.get(SettingsRec::RecordPromptStay), 45);
    });

    page = openSheet(kLookupPage);
    ASSERT_TRUE(page);
    d->scripted.clear();
    ASSERT_TRUE(pasteText(page, IDC_LKP_DELIMITER, L"1234"));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{tooLong + "3"});
    EXPECT_EQ(itemText(page, IDC_LKP_DELIMITER), L"59");
    d->scripted.clear();
    ASSERT_TRUE(pasteText(page, IDC_LKP_LENGTH_FIRST, L"1000"));
    EXPECT_EQ(shownTexts(), std::vector<std::string>{tooLong + "3"});
    EXPECT_EQ(itemText(page, IDC_LKP_LENGTH_FIRST), L"12");
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    onUi([this] {
        const LookupRecord l = lookupAt(task(), 0);
        EXPECT_EQ(l.get(LookupRec::FieldProperty), 59);
        EXPECT_EQ(l.get(LookupRec::FieldLen, 0), 12);
    });
}

TEST_F(TaskPagesTest, ExchangePagesStoreAtOnceAndOkSetsTheFtpPort) {
    for (int button : {PSBTN_CANCEL, PSBTN_OK}) {
        SCOPED_TRACE(button);
        HWND page = openSheet(kSettingsPage);
        ASSERT_TRUE(page);
        clickLater(page, IDC_SET_EXCHANGE);
        HWND exchange = nextTopDialog();
        ASSERT_TRUE(exchange);
        EXPECT_EQ(text(exchange), L"Protocol Settings");
        HWND exportPage = reinterpret_cast<HWND>(SendMessageW(exchange, PSM_GETCURRENTPAGEHWND, 0, 0));
        ASSERT_TRUE(exportPage);
        EXPECT_TRUE(checked(exportPage, IDC_EXP_STORAGE));
        EXPECT_TRUE(checked(exportPage, IDC_EXP_RENAME));
        EXPECT_EQ(itemText(exportPage, IDC_EXP_PATH), L"\\exchange_folder");
        if (button == PSBTN_OK)
            screenshot(exchange, "daskor_exchange_export");

        // FTP with an empty folder: the placeholder, not stored.
        click(exportPage, IDC_EXP_FTP);
        EXPECT_EQ(itemText(exportPage, IDC_EXP_PATH), L"ftp_exchange_folder/export");
        onUi([this] {
            EXPECT_EQ(protoSettingsOf(task()).get(ProtoRec::ExportProtocol), '1');
            EXPECT_EQ(ftpSettingsOf(task()).text(FtpRec::ExportFolder), "");
        });
        setText(exportPage, IDC_EXP_PATH, L"out//x");
        EXPECT_EQ(itemText(exportPage, IDC_EXP_PATH), L"/out/x");
        // A character the code page lacks is taken out like a forbidden one.
        setText(exportPage, IDC_EXP_PATH, L"/out/\u0101x");
        EXPECT_EQ(itemText(exportPage, IDC_EXP_PATH), L"/out/x");
        click(exportPage, IDC_EXP_XML);

        SendMessageW(exchange, PSM_SETCURSEL, 1, 0);
        HWND importPage = reinterpret_cast<HWND>(SendMessageW(exchange, PSM_GETCURRENTPAGEHWND, 0, 0));
        click(importPage, IDC_IMP_SAMBA);
        EXPECT_EQ(itemText(importPage, IDC_IMP_PATH), L"samba_exchange_folder\\import");
        click(importPage, IDC_IMP_DELETE);
        if (button == PSBTN_OK)
            screenshot(exchange, "daskor_exchange_import");

        SendMessageW(exchange, PSM_SETCURSEL, 2, 0);
        HWND sambaPage = reinterpret_cast<HWND>(SendMessageW(exchange, PSM_GETCURRENTPAGEHWND, 0, 0));
        setText(sambaPage, IDC_SMB_HOST, L"share");
        setText(sambaPage, IDC_SMB_HOST, L"");  // emptied: the host stays stored
        setText(sambaPage, IDC_SMB_LOGIN, L"us er");
        EXPECT_EQ(itemText(sambaPage, IDC_SMB_LOGIN), L"user");
        // Fault mended: a password box took a character the code page lacks
        // out unseen (it shows dots). It is refused by name, and the stored
        // password comes back.
        d->scripted.clear();
        setText(sambaPage, IDC_SMB_PASSWORD, L"pass");
        setText(sambaPage, IDC_SMB_PASSWORD, L"pa\u4E2Dss");
        EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid character!!! U+4E2D"});
        EXPECT_EQ(itemText(sambaPage, IDC_SMB_PASSWORD), L"pass");
        if (button == PSBTN_OK)
            screenshot(exchange, "daskor_exchange_samba");

        SendMessageW(exchange, PSM_SETCURSEL, 3, 0);
        HWND ftpPage = reinterpret_cast<HWND>(SendMessageW(exchange, PSM_GETCURRENTPAGEHWND, 0, 0));
        setText(ftpPage, IDC_FTP_HOST, L"10.0.0.5");
        EXPECT_EQ(itemText(ftpPage, IDC_FTP_HOST), L"10.0.0.5") << "a part of value 0 is kept";
        d->scripted.clear();
        setText(ftpPage, IDC_FTP_PASSWORD, L"secret7");
        setText(ftpPage, IDC_FTP_PASSWORD, L"m\u00F6t\u00F6r7");
        EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid character!!! U+00F6"});
        EXPECT_EQ(itemText(ftpPage, IDC_FTP_PASSWORD), L"secret7");
        if (button == PSBTN_OK)
            screenshot(exchange, "daskor_exchange_ftp");

        d->scripted.clear();
        pressButton(exchange, button);
        EXPECT_TRUE(waitClosed(exchange));
        // Samba import without a Samba folder: the settings page warns.
        eventually([this] { return !shown().empty(); });
        EXPECT_EQ(shownTexts(), std::vector<std::string>{"Must take at least one remote folder on shared resource "
                                                         "to export/mport via SAMBA, do not stay it empty!!!"});
        ASSERT_TRUE(closeSheet(PSBTN_CANCEL));
        onUi([this, button] {
            EXPECT_EQ(protoSettingsOf(task()).get(ProtoRec::ExportFileType), '1') << "kept after Cancel";
            EXPECT_EQ(protoSettingsOf(task()).get(ProtoRec::ImportProtocol), '2');
            EXPECT_EQ(ftpSettingsOf(task()).text(FtpRec::ExportFolder), "/out/x");
            EXPECT_EQ(ftpSettingsOf(task()).text(FtpRec::Host), "10.0.0.5");
            EXPECT_EQ(sambaSettingsOf(task()).text(SambaRec::Host), "share");
            EXPECT_EQ(sambaSettingsOf(task()).text(SambaRec::Login), "user");
            EXPECT_EQ(sambaSettingsOf(task()).text(SambaRec::Password), "pass");
            EXPECT_EQ(ftpSettingsOf(task()).text(FtpRec::Password), "secret7");
            EXPECT_EQ(sambaSettingsOf(task()).text(SambaRec::ImportFolder), "");
            EXPECT_EQ(ftpSettingsOf(task()).text(FtpRec::Port), button == PSBTN_OK ? "21" : "");
            // The next round starts from a new task again.
            d->program.session->ResetNewTask();
        });
    }
}

// Fault mended: a refusal's message box takes the focus, and the Samba host's
// rule on losing it (a last "-" is taken off) ran on the refused text while
// the message was shown. 50 "h" and a "-" pasted into the emptied host were
// refused by name and the box showed "" again, but the rule had cut the "-",
// and the 50 "h" fitted and were stored; pasted after "srv1", the rule's 54
// characters were refused a second time. While a box's refusal is shown its
// rules now change and store nothing: box and task stay as before the paste,
// the refusal is said once, and OK keeps them. The message boxes here are the
// program's own, shown for real.
TEST_F(TaskPagesTest, SambaHostRuleTakesNothingWhileARefusalHasTheFocus) {
    const std::wstring pasted = std::wstring(50, L'h') + L"-";
    const struct {
        const char* what;
        const wchar_t* shown;  // the host box before the paste; "srv1" is stored
    } cases[] = {
        {"the host emptied (which stores nothing)", L""},
        {"the paste after the host", L"srv1"},
    };
    const auto storedHost = [this] {
        std::string host;
        onUi([&] { host = std::string(sambaSettingsOf(task()).text(SambaRec::Host)); });
        return host;
    };
    // With no refusal shown the host's rule acts: a "-" typed at the end of
    // "srv1" is stored, and taken off as the focus leaves the host.
    const auto dashTakenOffAsTheFocusLeaves = [&](HWND samba) {
        HWND host = GetDlgItem(samba, IDC_SMB_HOST);
        d->ui.call([&] { SetFocus(host); });
        SendMessageW(host, EM_SETSEL, 4, 4);
        typeText(samba, IDC_SMB_HOST, L"-");
        EXPECT_EQ(storedHost(), "srv1-");
        d->ui.call([&] { SetFocus(GetDlgItem(samba, IDC_SMB_LOGIN)); });
        EXPECT_EQ(itemText(samba, IDC_SMB_HOST), L"srv1");
        EXPECT_EQ(storedHost(), "srv1");
    };
    HWND page = openSheet(kSettingsPage);
    ASSERT_TRUE(page);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<HWND, HWND> opened = openExchangePage(page, 2);
        HWND exchange = opened.first, samba = opened.second;
        ASSERT_TRUE(exchange && samba);
        HWND host = GetDlgItem(samba, IDC_SMB_HOST);
        setText(samba, IDC_SMB_HOST, L"srv1");
        setText(samba, IDC_SMB_HOST, c.shown);
        ASSERT_EQ(storedHost(), "srv1");
        HWND focused = nullptr;
        d->ui.call([&] {
            SetFocus(host);
            focused = GetFocus();
        });
        ASSERT_EQ(focused, host);
        SendMessageW(host, EM_SETSEL, wcslen(c.shown), static_cast<LPARAM>(wcslen(c.shown)));

        d->scripted.clear();
        d->onUi([](Program& p) { p.ui = &p.win32Ui; });
        const auto texts =
            answerRealMessageBoxes(d->ui, [samba, pasted] { pasteAtCaret(samba, IDC_SMB_HOST, pasted); });
        d->onUi([this](Program& p) { p.ui = &d->scripted; });
        ASSERT_TRUE(texts) << "the paste was not handled";
        EXPECT_EQ(*texts,
                  std::vector<std::wstring>{L"The text is too long: at most this many characters are stored: 50"});
        EXPECT_EQ(itemText(samba, IDC_SMB_HOST), c.shown);
        EXPECT_EQ(storedHost(), "srv1");
        if (std::wstring(c.shown) == L"srv1")
            dashTakenOffAsTheFocusLeaves(samba);  // the refusal's mark went with its message

        pressButton(exchange, PSBTN_OK);
        ASSERT_TRUE(waitClosed(exchange));
        EXPECT_TRUE(shown().empty());
        EXPECT_EQ(storedHost(), "srv1") << "after OK";
    }

    // With no refusal the rule stays, in a sheet opened again.
    const std::pair<HWND, HWND> opened = openExchangePage(page, 2);
    HWND exchange = opened.first, samba = opened.second;
    ASSERT_TRUE(exchange && samba);
    EXPECT_EQ(itemText(samba, IDC_SMB_HOST), L"srv1");
    dashTakenOffAsTheFocusLeaves(samba);
    pressButton(exchange, PSBTN_OK);
    ASSERT_TRUE(waitClosed(exchange));
    ASSERT_TRUE(closeSheet(PSBTN_OK));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(storedHost(), "srv1");
}

// Fault mended: the exchange settings' folder boxes stored a text past the
// folder's 255 characters cut, without a word. The rule that puts the
// separator in front cut its result to the field ("/" and 254 "a" stored for
// 255 "a" pasted into an FTP folder), and the box's change handler never asked
// whether a text fitted (a slash and 255 "b" showed 256 characters and stored
// 255). What the separator rule leaves is the user's text: stored when it
// fits, else refused by name, once, the box and the folder keeping what they
// held, also after OK. On both pages, for every protocol; the message boxes
// here are the program's own, shown for real.
TEST_F(TaskPagesTest, ExchangeFolderPastItsFieldIsRefusedByName) {
    const std::wstring a254(254, L'a'), a255(255, L'a'), a256(256, L'a'), a300(300, L'a'), b255(255, L'b');
    enum Protocol { kStorage = 0, kSamba = 1, kFtp = 2 };  // the radios' order on both pages
    const struct {
        const char* what;
        Protocol protocol;
        std::wstring before;  // the folder stored and shown before the paste
        std::wstring pasted;  // over the whole box
        std::wstring kept;    // the box and the folder after it; empty: refused, both keep `before`
    } cases[] = {
        {"FTP, 254 characters", kFtp, L"/out", a254, L"/" + a254},
        {"FTP, 255 characters", kFtp, L"/out", a255, L""},
        {"FTP, 300 characters", kFtp, L"/out", a300, L""},
        {"FTP, a slash and 255 characters", kFtp, L"/out", L"/" + b255, L""},
        {"local storage, 254 characters", kStorage, L"\\out", a254, L"\\" + a254},
        {"local storage, 255 characters", kStorage, L"\\out", a255, L""},
        {"local storage, 300 characters", kStorage, L"\\out", a300, L""},
        {"local storage, a backslash and 255 characters", kStorage, L"\\out", L"\\" + b255, L""},
        {"Samba, 255 characters", kSamba, L"srv\\out", a255, a255},
        {"Samba, 256 characters", kSamba, L"srv\\out", a256, L""},
        {"Samba, 300 characters", kSamba, L"srv\\out", a300, L""},
        {"Samba, a backslash and 255 characters", kSamba, L"srv\\out", L"\\" + b255, L""},
    };
    const std::wstring tooLong = L"The text is too long: at most this many characters are stored: 255";
    // The folder of `protocol` on the export or the import page, as the task holds it.
    const auto storedFolder = [this](bool exportPage, Protocol protocol) {
        std::wstring folder;
        onUi([&] {
            Task& t = task();
            const std::uint8_t* field =
                protocol == kFtp     ? ftpSettingsOf(t).data() + (exportPage ? FtpRec::ExportFolder : FtpRec::ImportFolder).offset
                : protocol == kSamba ? sambaSettingsOf(t).data() +
                                           (exportPage ? SambaRec::ExportFolder : SambaRec::ImportFolder).offset
                                     : storageSettingsOf(t).data() +
                                           (exportPage ? StorageRec::ExportFolder : StorageRec::ImportFolder).offset;
            folder = WidenAnsi(std::string(fixedText(field, 255)));
        });
        return folder;
    };
    HWND page = openSheet(kSettingsPage);
    ASSERT_TRUE(page);
    for (const bool exportPage : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(exportPage ? "export page, " : "import page, ") + c.what);
            const std::pair<HWND, HWND> opened = openExchangePage(page, exportPage ? 0 : 1);
            HWND exchange = opened.first, folderPage = opened.second;
            ASSERT_TRUE(exchange && folderPage);
            const int id = exportPage ? IDC_EXP_PATH : IDC_IMP_PATH;
            click(folderPage, (exportPage ? IDC_EXP_STORAGE : IDC_IMP_STORAGE) + c.protocol);
            setText(folderPage, id, c.before);
            ASSERT_EQ(storedFolder(exportPage, c.protocol), c.before);

            d->scripted.clear();
            d->onUi([](Program& p) { p.ui = &p.win32Ui; });
            const std::wstring pasted = c.pasted;
            const auto texts =
                answerRealMessageBoxes(d->ui, [folderPage, id, pasted] { pasteText(folderPage, id, pasted); });
            d->onUi([this](Program& p) { p.ui = &d->scripted; });
            ASSERT_TRUE(texts) << "the paste was not handled";
            const bool refused = c.kept.empty();
            EXPECT_EQ(*texts, refused ? std::vector<std::wstring>{tooLong} : std::vector<std::wstring>{});
            const std::wstring expected = refused ? c.before : c.kept;
            EXPECT_EQ(itemText(folderPage, id), expected);
            EXPECT_EQ(storedFolder(exportPage, c.protocol), expected);

            pressButton(exchange, PSBTN_OK);
            ASSERT_TRUE(waitClosed(exchange));
            EXPECT_TRUE(shown().empty());
            EXPECT_EQ(storedFolder(exportPage, c.protocol), expected) << "after OK";
        }
    }
    ASSERT_TRUE(closeSheet(PSBTN_OK));
}
