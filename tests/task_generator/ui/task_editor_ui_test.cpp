// The task editor under Wine: the sheet, the form page, the form field
// dialogs, the key-code grid and the branch-function dialogs, driven through
// the UI harness. Each test compares the task bytes the program holds with
// the bytes the edits must give.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DaskorResources.h"
#include "DaskorTestSupport.h"
#include "DaskorUiHarness.h"
#include "EditorChecks.h"
#include "FormRecord.h"
#include "ExchangeRules.h"
#include "LookupRecord.h"
#include "MenuRecord.h"
#include "ReaderEditing.h"
#include "ReaderParams.h"
#include "SettingsBlocks.h"
#include "TaskEditor.h"

using namespace daskor;
using namespace daskor_ui;

namespace {

using Image = std::vector<std::uint8_t>;

constexpr std::size_t kFormBase = 7180;  // g_Form in the task file

struct TaskEditorUi : ::testing::Test {
    ScriptedUi scripted;
    Program program{GetModuleHandleW(nullptr)};
    UiThread ui;
    HWND sheet = nullptr;
    HWND page = nullptr;  // the form page

    void SetUp() override {
        program.ui = &scripted;
        program.session = std::make_unique<TaskSession>(program.language, scripted, "");
        ui.call([this] {
            program.session->ResetNewTask();
            BuildVarMenu(program);
        });
    }
    void TearDown() override {
        if (!ui.running())
            return;
        for (HWND dialog : ui.dialogs())
            if (IsWindow(dialog))
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        ui.wait(Seconds(20));
    }

    void openSheet() {
        ui.start([this] { ShowTaskEditor(program, nullptr); });
        sheet = ui.waitDialog();
        ASSERT_TRUE(sheet);
        page = ui.waitDialog();
        ASSERT_TRUE(page);
        ASSERT_EQ(GetParent(page), sheet) << "the form page is the start page";
    }
    // Posted: the sheet's own message loop must see it to end.
    void closeSheet(int button) {
        PostMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
        ASSERT_TRUE(ui.wait());
    }
    // Opens a dialog with a button of `owner` and waits for it.
    HWND openWith(HWND owner, int button) {
        clickLater(owner, button);
        return ui.waitDialog();
    }

    // Line 1 of form 1 gets `type`, `minimum` and a maximum of 30; the sheet
    // opens and line 1's maximum box takes the focus, its text selected.
    // Returns the box's id.
    int openWithMaximumSelected(std::uint8_t type, unsigned minimum) {
        ui.call([&] {
            const FormRecord form = formAt(program.session->task, 0);
            form.set(FormRec::Type, 0, type);
            SetFieldMinLength(form, 0, minimum);
            SetFieldMaxLength(form, 0, 30);
        });
        openSheet();
        const int id = IDC_FORM_MAX_FIRST;
        HWND box = GetDlgItem(page, id);
        HWND focused = nullptr;
        ui.call([&] {
            SetFocus(box);
            focused = GetFocus();
        });
        EXPECT_EQ(focused, box);
        SendMessageW(box, EM_SETSEL, 0, -1);
        return id;
    }
    // answerRealMessageBoxes with the program's own message boxes, shown for real.
    std::optional<std::vector<std::wstring>> withRealMessageBoxes(std::function<void()> act) {
        scripted.clear();
        ui.call([this] { program.ui = &program.win32Ui; });
        auto texts = answerRealMessageBoxes(ui, std::move(act));
        ui.call([this] { program.ui = &scripted; });
        return texts;
    }
    // Line 1's maximum length in `forms` (the working copy or g_Form).
    unsigned maximumOf(std::uint8_t* forms) {
        unsigned maximum = 0;
        ui.call([&] { maximum = GetFieldMaxLength(formAt(forms, 0), 0); });
        return maximum;
    }

    Image image() {
        Image bytes;
        ui.call([&] { bytes.assign(program.session->task.image(), program.session->task.image() + kTaskFileSize); });
        return bytes;
    }
    Image workingForm(std::size_t k) {
        Image bytes;
        ui.call([&] {
            const std::uint8_t* p = program.session->workingForms.data() + k * kFormRecordSize;
            bytes.assign(p, p + kFormRecordSize);
        });
        return bytes;
    }
    // The task saved to the file it was loaded from: SaveTask's result.
    int saveTask() {
        int saved = 0;
        ui.call([&] {
            std::string current = program.session->currentTaskPath;
            saved = program.session->SaveTask(nullptr, current);
        });
        return saved;
    }
    // A new task with `values` (none: as it is) written to `path` as the
    // program writes it after an editor's OK (its export names made FormNN,
    // its counts set), loaded and saved again; `file` gets the bytes then.
    void writeLoadedTask(const std::string& path, const std::function<void(TaskSession&)>& values,
                         std::string& file) {
        {
            Language language;
            ScriptedUi quiet;
            TaskSession writer(language, quiet, "");
            writer.ResetNewTask();
            if (values)
                values(writer);
            ClearUnusedFieldProperties(writer.task.blocks.g_Form);
            CommitForms(writer.task, language);
            ASSERT_EQ(writer.WriteTask(path), 1);
        }
        bool loaded = false;
        ui.call([&] { loaded = program.session->LoadTaskRoad(path, false); });
        ASSERT_TRUE(loaded);
        ASSERT_EQ(saveTask(), 1);
        file = daskor_test::readFile(path);
    }

    // The task as the sheet's OK leaves it for working forms edited by `edit`.
    Image committed(const Image& before, const std::function<void(const FormRecord&)>& edit) {
        auto task = std::make_unique<Task>();
        std::memcpy(task->image(), before.data(), kTaskFileSize);
        edit(formAt(*task, 0));
        ClearUnusedFieldProperties(task->blocks.g_Form);
        CommitForms(*task, program.language);
        return Image(task->image(), task->image() + kTaskFileSize);
    }
};

// The first offset where two images differ, for the failure message.
std::string firstDifference(const Image& a, const Image& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "first difference at " + std::to_string(i) + ": " + std::to_string(a[i]) + " != " +
                   std::to_string(b[i]);
    return "same bytes";
}

#define EXPECT_SAME_BYTES(a, b) EXPECT_TRUE((a) == (b)) << firstDifference((a), (b))

// Closes a dialog (none: nothing) with `button` and waits for it to go.
void closeWith(HWND dialog, int button) {
    if (!dialog)
        return;
    click(dialog, button);
    EXPECT_TRUE(waitClosed(dialog));
}

int line(int first, int n) { return first + n; }

}  // namespace

// ---------------------------------------------------------------- the sheet

TEST_F(TaskEditorUi, SheetCaptionPagesAndOkCommitsTheFormsAtOnce) {
    const Image before = image();
    openSheet();
    EXPECT_EQ(text(sheet), L"Daskor - [ New file ]");
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 6);
    HWND apply = GetDlgItem(sheet, 0x3021);
    EXPECT_FALSE(apply && IsWindowVisible(apply)) << "no Apply button";
    screenshot(sheet, "daskor_editor_form_page");
    closeSheet(PSBTN_OK);
    // The form page commits; the pages never shown commit nothing.
    EXPECT_SAME_BYTES(image(), committed(before, [](const FormRecord&) {}));
    EXPECT_TRUE(scripted.shown().empty());
}

TEST_F(TaskEditorUi, FormEditedThroughTheDialogsChangesExactlyTheseBytes) {
    const Image before = image();
    openSheet();
    // Line 2 becomes "integer" with a prompt and lengths.
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 1), kTypeInteger);
    EXPECT_EQ(itemText(page, line(IDC_FORM_MAX_FIRST, 1)), L"255");
    setText(page, line(IDC_FORM_PROMPT_FIRST, 1), L"Qty");
    setText(page, line(IDC_FORM_MAX_FIRST, 1), L"300");
    EXPECT_EQ(itemText(page, line(IDC_FORM_MAX_FIRST, 1)), L"255");
    setText(page, line(IDC_FORM_MAX_FIRST, 1), L"40");
    setText(page, line(IDC_FORM_MIN_FIRST, 1), L"50");
    EXPECT_EQ(itemText(page, line(IDC_FORM_MIN_FIRST, 1)), L"39");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, line(IDC_FORM_TYPE_FIRST, 2)))) << "one more line can be added";

    // Its properties: fixed length 12, an initial value, partial barcode.
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 1));
    ASSERT_TRUE(props);
    EXPECT_EQ(itemText(props, IDC_FIELD_FORM_NUMBER), L"1");
    EXPECT_EQ(itemText(props, IDC_FIELD_LINE_NUMBER), L"2");
    click(props, IDC_FIELD_FIXED);
    setText(props, IDC_FIELD_FIXED_LENGTH, L"012");
    EXPECT_EQ(itemText(props, IDC_FIELD_FIXED_LENGTH), L"12");
    click(props, IDC_FIELD_INITIAL_ON);
    setText(props, IDC_FIELD_INITIAL, L"12a.5.6");
    click(props, IDC_FIELD_PARTIAL);
    setText(props, IDC_FIELD_START, L"5");
    setText(props, IDC_FIELD_PARTIAL_LENGTH, L"100");
    EXPECT_EQ(itemText(props, IDC_FIELD_PARTIAL_LENGTH), L"36") << "40 - 5 + 1";
    selectItem(props, IDC_FIELD_AUTO_ENTER, 3);
    screenshot(props, "daskor_field_properties");
    click(props, IDOK);
    ASSERT_TRUE(waitClosed(props));
    closeSheet(PSBTN_OK);

    const Image expected = committed(before, [](const FormRecord& f) {
        std::uint8_t* p = f.data();
        p[49 + 1] = kTypeInteger;
        std::memcpy(p + 64 + 31, "Qty", 3);
        p[544 + 1] = 39;
        p[559 + 1] = 40;
        p[604 + 1] = 1;    // bFixDataLen
        p[634 + 1] = 12;   // nDataLen
        p[649 + 1] = 1;    // bInitial
        std::memcpy(p + 664 + 11, "1256", 4);
        p[1219 + 1] = 1;   // bExtractBarcode
        p[1234 + 1] = 5;   // BarcodeStart
        p[1249 + 1] = 36;  // BarcodeLength
        p[1459 + 1] = 3;   // bAutoEnter
    });
    const Image after = image();
    EXPECT_SAME_BYTES(after, expected);
    EXPECT_EQ(after[kFormBase + 589 + 1], 12) << "nAddLen from the fixed length";
    EXPECT_EQ(after[kFormBase + 1474], 2) << "two input lines";
}

TEST_F(TaskEditorUi, CancelLeavesTheTaskAsItWas) {
    const Image before = image();
    openSheet();
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 1), kTypeInteger);
    setText(page, line(IDC_FORM_PROMPT_FIRST, 1), L"Count");
    selectItem(page, IDC_FORM_RECORD, kRecordPassDown);
    selectItem(page, IDC_FORM_LIST, 4);
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 0), kTypeReal);
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    click(props, IDC_FIELD_LEADING_ON);
    setText(props, IDC_FIELD_LEADING, L"29");
    click(props, IDOK);
    ASSERT_TRUE(waitClosed(props));
    // The description page is created and edited too.
    SendMessageW(sheet, PSM_SETCURSEL, 5, 0);
    HWND desc = ui.waitDialog();
    ASSERT_TRUE(desc);
    setText(desc, IDC_DESC_TEXT, L"Thrown away");
    closeSheet(PSBTN_CANCEL);
    EXPECT_SAME_BYTES(image(), before);
}

TEST_F(TaskEditorUi, DescriptionStoredOnOk) {
    openSheet();
    SendMessageW(sheet, PSM_SETCURSEL, 5, 0);
    HWND desc = ui.waitDialog();
    ASSERT_TRUE(desc);
    EXPECT_EQ(itemText(desc, IDC_DESC_LABEL), L"Description");
    // A description pasted past its 199 characters is not cut by the box:
    // OK refuses it by name and the sheet stays open.
    ASSERT_TRUE(pasteText(desc, IDC_DESC_TEXT, std::wstring(250, L'd')));
    EXPECT_EQ(itemText(desc, IDC_DESC_TEXT).size(), 250u);
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(eventually([&] { return !scripted.shown().empty(); }));
    ui.call([] {});
    EXPECT_EQ(scripted.shown().back().text, "The text is too long: at most this many characters are stored: 199");
    EXPECT_TRUE(IsWindow(sheet)) << "the sheet stays open";
    setText(desc, IDC_DESC_TEXT, L"Shop 7\r\nEvening shift");
    screenshot(sheet, "daskor_editor_description");
    closeSheet(PSBTN_OK);
    const Image after = image();
    const char stored[] = "Shop 7\r\nEvening shift";
    EXPECT_EQ(std::memcmp(after.data() + 51216 + 433, stored, sizeof stored), 0);
}

// A character the ANSI code page lacks never reaches a stored text, neither
// as a look-alike ("a" for "ā", "e" for "é" at best fit) nor as an empty
// text: the text is refused with a warning that names the character, the box
// gets the stored text back and keeps the focus, and the stored text stays.
TEST_F(TaskEditorUi, TextsOutsideTheCodePageAreRefusedByName) {
    ui.call([this] {
        Task& task = program.session->task;
        settingsOf(task).setText(SettingsRec::Description, "Old");
        const FormRecord form = formAt(task, 0);
        form.set(FormRec::Type, 0, kTypeText);
        form.setText(FormRec::zPrompt, 0, "Qty");
        form.set(FormRec::bInitial, 0, 1);
        form.setText(FormRec::zInitial, 0, "7");
        form.set(FormRec::bLeading, 0, 1);
        form.setText(FormRec::zLeading, 0, "29");
        form.set(FormRec::InputMark, 0, '*');
        form.set(FormRec::bExportName, 1);
        form.setText(FormRec::zExportName, "Stock");
    });
    openSheet();
    std::vector<std::string> expected;
    auto refused = [&](HWND dialog, int box, const std::wstring& typed, const std::wstring& kept, const char* name) {
        SCOPED_TRACE(name);
        setText(dialog, box, typed);
        expected.push_back(std::string("Invalid character!!! ") + name);
        const auto shown = scripted.shown();
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_EQ(shown.back().text, expected.back());
        EXPECT_EQ(shown.back().caption, "Warning");
        EXPECT_EQ(shown.back().type, kMessageOk | kMessageIconWarning);
        EXPECT_EQ(shown.back().owner, static_cast<WindowHandle>(dialog));
        EXPECT_EQ(itemText(dialog, box), kept) << "the box shows the stored text again";
        HWND focused = nullptr;
        ui.call([&] { focused = GetFocus(); });
        EXPECT_EQ(focused, GetDlgItem(dialog, box)) << "the box keeps the focus";
    };
    auto prompt = [&] { return std::string(reinterpret_cast<const char*>(workingForm(0).data() + 64)); };

    // A prompt of the form page.
    refused(page, line(IDC_FORM_PROMPT_FIRST, 0), L"Qty\u0101", L"Qty", "U+0101");
    EXPECT_EQ(prompt(), "Qty");
    setText(page, line(IDC_FORM_PROMPT_FIRST, 0), L"\u041A\u043E\u043B-\u0432\u043E");  // "Кол-во"
    EXPECT_EQ(prompt(), "\xCA\xEE\xEB-\xE2\xEE") << "Cyrillic in the code page is kept";

    // The texts of the field dialogs.
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    refused(props, IDC_FIELD_INITIAL, L"7\u0101", L"7", "U+0101");
    refused(props, IDC_FIELD_LEADING, L"29\u4E2D", L"29", "U+4E2D");
    refused(props, IDC_FIELD_MARK, L"\u00E9", L"*", "U+00E9");
    click(props, IDOK);
    ASSERT_TRUE(waitClosed(props));
    HWND stamp = openWith(page, IDC_FORM_TIMESTAMP);
    ASSERT_TRUE(stamp);
    refused(stamp, IDC_STAMP_DATE_SEP, L"\u00E9", L"/", "U+00E9");
    refused(stamp, IDC_STAMP_TIME_SEP, L"\U0001F600", L":", "U+1F600");
    click(stamp, IDOK);
    ASSERT_TRUE(waitClosed(stamp));
    HWND formProps = openWith(page, IDC_FORM_ADVANCED);
    ASSERT_TRUE(formProps);
    refused(formProps, IDC_FORMPROPS_NAME, L"Stock\u00E9", L"Stock", "U+00E9");
    click(formProps, IDOK);
    ASSERT_TRUE(waitClosed(formProps));

    // The description: OK is refused while it holds such a character.
    SendMessageW(sheet, PSM_SETCURSEL, 5, 0);
    HWND desc = ui.waitDialog();
    ASSERT_TRUE(desc);
    setText(desc, IDC_DESC_TEXT, L"Caf\u00E9");
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ASSERT_TRUE(eventually([&] { return scripted.shown().size() == expected.size() + 1; }));
    ui.call([] {});
    EXPECT_EQ(scripted.shown().back().text, "Invalid character!!! U+00E9");
    EXPECT_TRUE(IsWindow(sheet)) << "the sheet stays open";
    EXPECT_EQ(itemText(desc, IDC_DESC_TEXT), L"Caf\u00E9") << "the box keeps what was typed";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image().data() + 51216 + 433)), "Old");
    setText(desc, IDC_DESC_TEXT, L"\u041A\u0430\u0444\u0435");  // "Кафе"
    closeSheet(PSBTN_OK);

    const Image after = image();
    const std::uint8_t* form = after.data() + kFormBase;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + 51216 + 433)), "\xCA\xE0\xF4\xE5");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form + 664)), "7") << "zInitial";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form + 1279)), "29") << "zLeading";
    EXPECT_EQ(form[1189], '*') << "InputMark";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form + 12)), "/") << "DateSeparator";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form + 19)), ":") << "TimeSeparator";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(form + 28)), "Stock") << "zExportName";
}

TEST_F(TaskEditorUi, RfidWarningWhenTheSheetCloses) {
    ui.call([this] {
        Task& task = program.session->task;
        task.blocks.g_Settings[SettingsRec::ReaderType.offset] = 3;
        formAt(task, 2).set(FormRec::Input, 1, 3);
        formAt(task, 4).set(FormRec::Input, 0, 3);
    });
    openSheet();
    closeSheet(PSBTN_CANCEL);
    const auto shown = scripted.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The field 2 on form 3 needs to RFID be switched on");
    EXPECT_EQ(shown[0].caption, "Warning");
    EXPECT_EQ(shown[0].type, kMessageOk | kMessageIconWarning);
}

// Fault mended: choosing RFID as a line's input switched the RFID reader on,
// and the barcode page, made before, switched it off again as the sheet
// closed with OK (it read the reader type back from its RFID box, which still
// showed it off); the warning that the field needs RFID followed.
TEST_F(TaskEditorUi, RfidChosenOnTheFormPageStaysOnPastTheBarcodePage) {
    ui.call([this] {
        Task& task = program.session->task;
        task.blocks.g_Settings[SettingsRec::ReaderType.offset] = 3;
        formAt(task, 0).set(FormRec::Type, 0, kTypeText);
    });
    openSheet();
    SendMessageW(sheet, PSM_SETCURSEL, 3, 0);
    ASSERT_TRUE(ui.waitDialog()) << "the barcode page";
    SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
    selectItem(page, line(IDC_FORM_INPUT_FIRST, 0), 3);
    closeSheet(PSBTN_OK);
    EXPECT_TRUE(scripted.shownTexts().empty());
    std::uint8_t readerType = 0;
    ui.call([&] { readerType = program.session->task.blocks.g_Settings[SettingsRec::ReaderType.offset]; });
    EXPECT_EQ(readerType, 13);
}

// ---------------------------------------------------------------- the form page

TEST_F(TaskEditorUi, TypeChangeRefusals) {
    openSheet();
    auto typeShown = [&](int n) { return static_cast<int>(SendDlgItemMessageW(page, line(IDC_FORM_TYPE_FIRST, n), CB_GETCURSEL, 0, 0)); };
    auto typeStored = [&](int n) { return workingForm(0)[49 + n]; };

    // A second BIG_DATA on the form.
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 1), kTypeBigData);
    EXPECT_EQ(itemText(page, line(IDC_FORM_MAX_FIRST, 1)), L"1024");
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 2), kTypeBigData);
    EXPECT_EQ(typeShown(2), kTypeNil);
    EXPECT_EQ(typeStored(2), kTypeNil);
    auto shown = scripted.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Already has same type field!!! You can choose only one");
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].owner, static_cast<WindowHandle>(page));

    // "nil" above a used line: the old type comes back without a message.
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 2), kTypeText);
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 1), kTypeNil);
    EXPECT_EQ(typeShown(1), kTypeBigData);
    EXPECT_EQ(typeStored(1), kTypeBigData);
    EXPECT_EQ(scripted.shown().size(), 1u);

    // An ALCO type enables the Pondle check.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_FORM_PONDLE)));
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 3), kTypePdf417Alco);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_FORM_PONDLE)));

    // BIG_DATA on a weight-code line.
    ui.call([this] {
        WeightCodeView weight = weightCodeOf(program.session->task);
        weight.set(WeightRec::wWeightEnable, 1);
        weight.set(WeightRec::wWeightKey, 4);
    });
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 1), kTypeText);
    selectItem(page, line(IDC_FORM_TYPE_FIRST, 4), kTypeBigData);
    EXPECT_EQ(typeStored(4), kTypeNil);
    shown = scripted.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, "A field of type BIG_DATA cannot be used as a source of weight code");

    // "RFID" switches the reader's RFID on once.
    selectItem(page, line(IDC_FORM_INPUT_FIRST, 1), 3);
    selectItem(page, line(IDC_FORM_INPUT_FIRST, 2), 3);
    EXPECT_EQ(image()[51216 + 2], 10 + program.session->task.blocks.g_Settings[2] % 10);
    closeSheet(PSBTN_CANCEL);
}

// A refused type change (a second BIG_DATA, a BIG_DATA weight-code source)
// leaves the line as it was: its type, prompt and lengths, also after OK. So
// does a change the page undoes ("nil" above a used line; fault mended: it
// reset the line's lengths to 0 and 255, and OK kept them).
TEST_F(TaskEditorUi, RefusedTypeChangeLeavesTheLineAsItWas) {
    const struct {
        const char* what;
        bool weightSource;
        std::uint8_t chosen;
        const char* message;  // nullptr: none
    } cases[] = {
        {"a second BIG_DATA", false, kTypeBigData, "Already has same type field!!! You can choose only one"},
        {"a weight-code source", true, kTypeBigData, "A field of type BIG_DATA cannot be used as a source of weight code"},
        {"nil above a used line", false, kTypeNil, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scripted.clear();
        ui.call([this, &c] {
            program.session->ResetNewTask();
            Task& task = program.session->task;
            const FormRecord form = formAt(task, 0);
            form.set(FormRec::Type, 0, c.weightSource ? kTypeText : kTypeBigData);
            form.set(FormRec::Type, 1, kTypeText);
            form.setText(FormRec::zPrompt, 1, "Qty");
            form.set(FormRec::nMinLen, 1, 5);
            form.set(FormRec::nMaxLen, 1, 40);
            form.set(FormRec::Type, 2, kTypeText);
            const WeightCodeView weight = weightCodeOf(task);
            weight.set(WeightRec::wWeightEnable, c.weightSource ? 1 : 0);
            weight.set(WeightRec::wWeightKey, 1);
        });
        openSheet();
        selectItem(page, line(IDC_FORM_TYPE_FIRST, 1), c.chosen);
        ASSERT_EQ(scripted.shown().size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(scripted.shown()[0].text, c.message);
        }
        EXPECT_EQ(SendDlgItemMessageW(page, line(IDC_FORM_TYPE_FIRST, 1), CB_GETCURSEL, 0, 0), kTypeText);
        EXPECT_EQ(itemText(page, line(IDC_FORM_MIN_FIRST, 1)), L"5");
        EXPECT_EQ(itemText(page, line(IDC_FORM_MAX_FIRST, 1)), L"40");
        EXPECT_EQ(itemText(page, line(IDC_FORM_PROMPT_FIRST, 1)), L"Qty");
        closeSheet(PSBTN_OK);
        const Image after = image();
        const std::uint8_t* form = after.data() + kFormBase;
        EXPECT_EQ(form[49 + 1], kTypeText);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(form + 64 + 31)), "Qty");
        EXPECT_EQ(form[544 + 1], 5);
        EXPECT_EQ(form[559 + 1], 40);
    }
}

// Without a lookup file the lookup field lists offer only "nil", and the
// stored bindings stay as they are, minus and plus fields included.
TEST_F(TaskEditorUi, LookupBindingsStayWithoutALookupFile) {
    ui.call([this] {
        const FormRecord form = formAt(program.session->task, 0);
        form.set(FormRec::Lookup, 0);
        form.set(FormRec::Type, 0, kTypeText);
        form.set(FormRec::LookupField, 0, 30);  // plus field 6
        form.set(FormRec::Type, 1, kTypeLookup);
        form.set(FormRec::LookupField, 1, 18);  // minus field 6
        form.set(FormRec::Type, 2, kTypeInteger);
        form.set(FormRec::LookupField, 2, 25);
    });
    openSheet();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(SendDlgItemMessageW(page, line(IDC_FORM_FIELD_FIRST, n), CB_GETCOUNT, 0, 0), 1) << n;
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, line(IDC_FORM_FIELD_FIRST, n)))) << n;
    }
    closeSheet(PSBTN_OK);
    const Image after = image();
    EXPECT_EQ(after[kFormBase + 574], 30);
    EXPECT_EQ(after[kFormBase + 574 + 1], 18);
    EXPECT_EQ(after[kFormBase + 574 + 2], 25);
}

TEST_F(TaskEditorUi, ResetNamesEveryFormAndOkCommitsIt) {
    openSheet();
    selectItem(page, IDC_FORM_LIST, 6);
    click(page, IDC_FORM_RESET);
    EXPECT_EQ(SendDlgItemMessageW(page, IDC_FORM_LIST, CB_GETCURSEL, 0, 0), 0) << "form 1 is current";
    closeSheet(PSBTN_OK);
    const Image after = image();
    for (std::size_t k = 0; k < kFormCount; ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "Form%02u", static_cast<unsigned>(k + 1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + kFormBase + k * kFormRecordSize + 28)), name);
        EXPECT_EQ(after[kFormBase + k * kFormRecordSize + 49], kTypeNil) << "line 1 reset";
    }
}

// The form page runs the bind-barcode check for the form it shows: after a
// change of form, of lookup file and of record mode. The notice names the
// lookup and the forms; "Do not show this again" silences it.
TEST_F(TaskEditorUi, BindBarcodeNoticeFromTheFormPage) {
    ui.call([this] {
        TaskSession& session = *program.session;
        const LookupRecord lookup = lookupAt(session.workingLookups.data(), 1);
        lookup.set(LookupRec::DataNoMatch, 6);  // "Bind barcode"
        lookup.set(LookupRec::bOnLine, 0);
        lookup.setText(LookupRec::zExportName, "goods");
        const FormRecord third = formAt(session.task, 2);
        third.set(FormRec::Lookup, 2);
        third.setText(FormRec::zExportName, "Stock");
        formAt(session.task, 0).setText(FormRec::zExportName, "Sales");
    });
    openSheet();
    // A selection whose handler opens the modal notice: posted, the selection
    // too (so that it follows what the selections posted before it did).
    auto selectLater = [&](int id, int index) {
        PostMessageW(GetDlgItem(page, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    };
    auto notice = [&](const std::wstring& forms) {
        HWND dialog = ui.waitDialog();
        if (!dialog)
            return dialog;
        EXPECT_EQ(text(dialog), L"Warning");
        EXPECT_EQ(itemText(dialog, IDC_NOTICE_HIDE), L"Do not show this again");
        EXPECT_EQ(itemText(dialog, IDC_NOTICE_TEXT),
                  L"\"Bind barcode\" for \"goods\" on form(s): " + forms +
                      L" will not be executed unless \"update lookup\" or \"save & update\" is selected");
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), sheet) << "modal over the editor";
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, IDC_NOTICE_TEXT), GWL_STYLE) & SS_NOPREFIX)
            << "the ampersand of \"save & update\" is shown, not taken for a mnemonic";
        return dialog;
    };

    selectLater(IDC_FORM_LIST, 2);  // form 3 uses the 2nd lookup file
    HWND dialog = notice(L"\"Stock\"");
    ASSERT_TRUE(dialog);
    screenshot(dialog, "daskor_bind_barcode_notice");
    clickLater(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));

    selectLater(IDC_FORM_RECORD, 1);  // "update lookup": nothing to tell
    selectLater(IDC_FORM_RECORD, 0);  // "save" again
    dialog = notice(L"\"Stock\"");
    ASSERT_TRUE(dialog);
    click(dialog, IDC_NOTICE_HIDE);
    clickLater(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));

    selectLater(IDC_FORM_LIST, 0);
    selectLater(IDC_FORM_LOOKUP, 2);  // form 1 to the same lookup file: silenced
    // (Posted: a call of the UI thread is handled before them.)
    EXPECT_TRUE(eventually([&] { return workingForm(0)[2] == 2; })) << "the lookup file is stored";
    bool suppressed = false;
    ui.call([&] { suppressed = program.session->noticeSuppressed; });
    EXPECT_TRUE(suppressed);
    EXPECT_EQ(ui.dialogs().size(), 4u) << "the sheet, its form page and two notices";
    closeSheet(PSBTN_CANCEL);
}

// ---------------------------------------------------------------- field dialogs

TEST_F(TaskEditorUi, FieldDialogsPutTheirBackupBackOnCancel) {
    ui.call([this] {
        const FormRecord form = formAt(program.session->task, 0);
        form.set(FormRec::Type, 0, kTypeText);
        form.set(FormRec::bExtractBarcode, 0, 1);
        form.set(FormRec::BarcodeLength, 0, 0);
        form.set(FormRec::BarcodeStart, 0, 1);
        formAt(program.session->task, 2).setText(FormRec::zExportName, "Stock");
    });
    openSheet();
    const Image opened = workingForm(0);

    // Field properties: corrections while filling and typing, then Cancel.
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    EXPECT_EQ(itemText(props, IDC_FIELD_PARTIAL_LENGTH), L"0") << "the stored length as it is";
    setText(props, IDC_FIELD_FIXED_LENGTH, L"300");
    EXPECT_EQ(itemText(props, IDC_FIELD_FIXED_LENGTH), L"255");
    setText(props, IDC_FIELD_FIXED_LENGTH, L"");
    EXPECT_EQ(itemText(props, IDC_FIELD_FIXED_LENGTH), L"0");
    selectItem(props, IDC_FIELD_AUTO_ENTER, 2);
    ASSERT_EQ(scripted.shown().size(), 1u);
    EXPECT_EQ(scripted.shown()[0].text,
              "This option is no longer supported (does not work) and is left for backward compatibility.");
    click(props, IDCANCEL);
    ASSERT_TRUE(waitClosed(props));
    EXPECT_EQ(workingForm(0), opened) << "the stored partial length 0 is back";

    // Date and time stamp: previews, then Cancel.
    HWND stamp = openWith(page, IDC_FORM_TIMESTAMP);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(itemText(stamp, IDC_STAMP_DATE_GROUP), L"Date Format : YYYY/MM/DD");
    EXPECT_EQ(itemText(stamp, IDC_STAMP_TIME_GROUP), L"Time Format : HH:MM:SS");
    click(stamp, IDC_STAMP_YEAR);
    EXPECT_EQ(itemText(stamp, IDC_STAMP_DATE_GROUP), L"Date Format : MM/DD");
    selectItem(stamp, IDC_STAMP_DATE_STYLE, 2);
    click(stamp, IDC_STAMP_YEAR);
    selectItem(stamp, IDC_STAMP_YEAR_FORMAT, 1);
    setText(stamp, IDC_STAMP_DATE_SEP, L".");
    EXPECT_EQ(itemText(stamp, IDC_STAMP_DATE_GROUP), L"Date Format : DD.MM.YY");
    screenshot(stamp, "daskor_time_stamp");
    click(stamp, IDCANCEL);
    ASSERT_TRUE(waitClosed(stamp));
    EXPECT_EQ(workingForm(0), opened);

    // Form properties: a name another form has is refused; another is stored in g_Form too.
    HWND formProps = openWith(page, IDC_FORM_ADVANCED);
    ASSERT_TRUE(formProps);
    EXPECT_EQ(text(formProps), L"Form #1");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(formProps, IDC_FORMPROPS_NAME)));
    click(formProps, IDC_FORMPROPS_CHANGE_NAME);
    setText(formProps, IDC_FORMPROPS_NAME, L"Stock");
    screenshot(formProps, "daskor_form_properties");
    click(formProps, IDOK);
    EXPECT_TRUE(IsWindow(formProps)) << "the dialog stays open";
    ASSERT_EQ(scripted.shown().size(), 2u);
    EXPECT_EQ(scripted.shown()[1].text, "There is same file name in Form 3");
    setText(formProps, IDC_FORMPROPS_NAME, L"Mine");
    click(formProps, IDOK);
    ASSERT_TRUE(waitClosed(formProps));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image().data() + kFormBase + 28)), "Mine");
    closeSheet(PSBTN_CANCEL);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image().data() + kFormBase + 28)), "Mine")
        << "written at once, kept after Cancel";
}

// Fault mended: the form page's length boxes and the field dialogs' number
// and one-character boxes cut a pasted text at their limit into another
// value ("1000" became 100 as a maximum length, "10000" 1000 as a fixed
// length, "./" a "." as a separator). Such a text is refused by name and the
// box shows the stored value again; the form keeps it.
TEST_F(TaskEditorUi, FormBoxesRefuseAPastePastTheirFields) {
    ui.call([this] {
        const FormRecord form = formAt(program.session->task, 0);
        form.set(FormRec::Type, 0, kTypeText);
        SetFieldMaxLength(form, 0, 30);
        form.set(FormRec::InputMark, 0, '*');
    });
    openSheet();
    const Image opened = workingForm(0);
    const std::string tooLong = "The text is too long: at most this many characters are stored: ";
    const auto refused = [&](HWND dialog, int id, const wchar_t* pasted, int digits) {
        SCOPED_TRACE(id);
        scripted.clear();
        const std::wstring kept = itemText(dialog, id);
        ASSERT_TRUE(pasteText(dialog, id, pasted));
        std::vector<std::string> texts;
        for (const ScriptedUi::Shown& shown : scripted.shown())
            texts.push_back(shown.text);
        EXPECT_EQ(texts, std::vector<std::string>{tooLong + std::to_string(digits)});
        EXPECT_EQ(itemText(dialog, id), kept);
    };
    refused(page, line(IDC_FORM_MAX_FIRST, 0), L"1000", 3);
    refused(page, line(IDC_FORM_MIN_FIRST, 0), L"0012", 3);
    EXPECT_EQ(itemText(page, line(IDC_FORM_MAX_FIRST, 0)), L"30");

    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    refused(props, IDC_FIELD_FIXED_LENGTH, L"10000", 4);
    refused(props, IDC_FIELD_MARK, L"*#", 1);
    click(props, IDC_FIELD_PARTIAL);
    refused(props, IDC_FIELD_START, L"1000", 3);
    click(props, IDCANCEL);
    ASSERT_TRUE(waitClosed(props));

    HWND stamp = openWith(page, IDC_FORM_TIMESTAMP);
    ASSERT_TRUE(stamp);
    refused(stamp, IDC_STAMP_DATE_SEP, L"./", 1);
    click(stamp, IDOK);
    ASSERT_TRUE(waitClosed(stamp));
    EXPECT_EQ(workingForm(0), opened) << "nothing of a refused text stored";
    closeSheet(PSBTN_CANCEL);
}

// Fault mended: a refusal's message box takes the focus, and a maximum
// length box's rule on losing it (no number or 0 becomes 1024, cut to the
// type's limit) ran on the refused text while the message was shown: "0000"
// pasted over a text field's maximum 30 was refused, and the rule's "1024"
// was refused a second time. While a box's refusal is shown its rules now
// change and store nothing: the refusal is said once, and the box and the
// form keep the maximum from before the paste. The message boxes here are
// the program's own, shown for real.
TEST_F(TaskEditorUi, MaximumLengthRuleTakesNothingWhileARefusalHasTheFocus) {
    const struct {
        std::uint8_t type;
        const wchar_t* pasted;  // one digit past the box
        int digits;
    } cases[] = {
        {kTypeText, L"0000", 3},
        {kTypeBigData, L"00000", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const int id = openWithMaximumSelected(c.type, 0);
        HWND owner = page;
        const std::wstring pasted = c.pasted;
        const auto texts = withRealMessageBoxes([owner, id, pasted] { pasteAtCaret(owner, id, pasted); });
        ASSERT_TRUE(texts) << "the paste was not handled";
        EXPECT_EQ(*texts, std::vector<std::wstring>{L"The text is too long: at most this many characters are stored: " +
                                                    std::to_wstring(c.digits)});
        EXPECT_EQ(itemText(page, id), L"30");
        EXPECT_EQ(maximumOf(program.session->workingForms.data()), 30u);
        closeSheet(PSBTN_OK);
        EXPECT_TRUE(scripted.shown().empty());
        EXPECT_EQ(maximumOf(program.session->task.blocks.g_Form), 30u) << "after OK";
    }
}

// Fault mended: a maximum length box's rule on losing the focus writes
// "1024" (no number, or 0) for the box's change handler to cut to the type's
// limit, and then the minimum + 1 when the maximum was below the minimum
// (cut to the limit too: when the minimum + 1 is past it, a big data minimum
// over 1023, the maximum stays below the minimum, and the editor's OK then
// lowers the minimum to the maximum - 1). A text field's box has 3 digits, and its refusal of a text past them took
// the rule's own "1024": "0" typed over 30 was answered "The text is too
// long", the focus was pulled back into the box at each try, and the
// editor's OK stored a maximum of 0. A rule's own text is never refused:
// the box shows and the form stores the type's limit, or the minimum + 1;
// what the user types past the box is refused as before. The message boxes
// here are the program's own, shown for real.
TEST_F(TaskEditorUi, MaximumLengthRuleWritesItsOwnNumbersUnrefused) {
    const struct {
        const char* what;
        std::uint8_t type;
        unsigned minimum;
        const wchar_t* typed;  // over the selected "30"; "\b" empties the box
        const wchar_t* shown;  // the box, and the maximum stored, after the focus left it
        unsigned kept;
        bool refused;  // one message, and the focus back in the box after the typing
    } cases[] = {
        {"text, 0 typed", kTypeText, 0, L"0", L"255", 255, false},
        {"text, emptied", kTypeText, 0, L"\b", L"255", 255, false},
        {"text with a minimum of 1, 0 typed", kTypeText, 1, L"0", L"2", 2, false},
        {"big data, 0 typed", kTypeBigData, 0, L"0", L"1024", 1024, false},
        {"text, 1024 typed by the user", kTypeText, 0, L"1024", L"102", 102, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = openWithMaximumSelected(c.type, c.minimum);
        HWND box = GetDlgItem(page, id);
        HWND prompt = GetDlgItem(page, line(IDC_FORM_PROMPT_FIRST, 0));
        // The focus after the typing, and after the line's prompt box took it.
        struct Focus {
            std::atomic<HWND> afterTyping{nullptr}, afterLeaving{nullptr};
        };
        const auto focus = std::make_shared<Focus>();
        HWND owner = page;
        const std::wstring typed = c.typed;
        UiThread* thread = &ui;
        const auto texts = withRealMessageBoxes([thread, owner, id, typed, prompt, focus] {
            typeText(owner, id, typed);
            thread->call([&] {
                focus->afterTyping = GetFocus();
                SetFocus(prompt);
                focus->afterLeaving = GetFocus();
            });
        });
        ASSERT_TRUE(texts) << "the typing was not handled";
        const std::vector<std::wstring> said =
            c.refused ? std::vector<std::wstring>{L"The text is too long: at most this many characters are stored: 3"}
                      : std::vector<std::wstring>{};
        EXPECT_EQ(*texts, said);
        if (c.refused) {
            EXPECT_EQ(focus->afterTyping.load(), box) << "the refusal gives the box the focus";
        }
        EXPECT_EQ(focus->afterLeaving.load(), prompt) << "the focus left the box";
        EXPECT_EQ(itemText(page, id), c.shown);
        EXPECT_EQ(maximumOf(program.session->workingForms.data()), c.kept);
        closeSheet(PSBTN_OK);
        EXPECT_TRUE(scripted.shown().empty());
        EXPECT_EQ(maximumOf(program.session->task.blocks.g_Form), c.kept) << "after the editor's OK";
    }
}

// Fault mended: a big data field's fixed length has two bytes, and a task
// file made elsewhere may hold one past 255, which the box's number rule
// (limit 255) does not take. Opening the field's properties ran the rule on
// it and wrote 255 into the low byte alone, without a word: 1000 became 1023
// and 20000 became 20223, and OK kept that; a length typed went into the low
// byte alone ("200" over 1000 gave 968). The dialog now opens storing
// nothing and shows the length as it is; a length typed is the whole length.
TEST_F(TaskEditorUi, BigDataFixedLengthChangesOnlyWhenTyped) {
    const struct {
        unsigned stored;
        const wchar_t* typed;  // over the whole box; none: opened and closed
        const wchar_t* shown;  // then
        unsigned kept;
    } cases[] = {
        {1000, nullptr, L"1000", 1000}, {20000, nullptr, L"20000", 20000}, {1000, L"200", L"200", 200},
        {255, nullptr, L"255", 255},    {20000, L"300", L"255", 255},       {12, L"7", L"7", 7},
    };
    const auto fixedLength = [this](std::uint8_t* forms) {
        unsigned length = 0;
        ui.call([&] { length = GetFieldFixedLength(formAt(forms, 0), 0); });
        return length;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + (c.typed ? " typed over" : " opened"));
        ui.call([&] {
            const FormRecord form = formAt(program.session->task, 0);
            form.set(FormRec::Type, 0, kTypeBigData);
            form.set(FormRec::bFixDataLen, 0, 1);
            SetFieldFixedLength(form, 0, c.stored);
        });
        openSheet();
        scripted.clear();
        HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
        ASSERT_TRUE(props);
        EXPECT_TRUE(scripted.shown().empty()) << "as the dialog opened";
        EXPECT_EQ(itemText(props, IDC_FIELD_FIXED_LENGTH), std::to_wstring(c.stored)) << "as it is stored";
        EXPECT_EQ(fixedLength(program.session->workingForms.data()), c.stored) << "opening stores nothing";
        if (c.typed) {
            SendDlgItemMessageW(props, IDC_FIELD_FIXED_LENGTH, EM_SETSEL, 0, -1);
            typeText(props, IDC_FIELD_FIXED_LENGTH, c.typed);
        }
        EXPECT_EQ(itemText(props, IDC_FIELD_FIXED_LENGTH), c.shown);
        click(props, IDOK);
        ASSERT_TRUE(waitClosed(props));
        EXPECT_EQ(fixedLength(program.session->workingForms.data()), c.kept);
        closeSheet(PSBTN_OK);
        EXPECT_TRUE(scripted.shown().empty());
        EXPECT_EQ(fixedLength(program.session->task.blocks.g_Form), c.kept) << "after the editor's OK";
    }
}

// Fault mended: a form whose date separator holds two characters (as the
// import of an older task file copies them) opened the date and time stamp
// dialog with "The text is too long" before anything was typed, and a big
// data field whose fixed length has five digits so opened its properties.
// What a dialog shows as it opens is never refused: a separator box shows the
// two characters and an untouched OK keeps them, the fixed length box shows
// the length as it is stored; a character typed past the separator is still
// refused.
TEST_F(TaskEditorUi, FieldDialogsOpenWithoutRefusingWhatTheyShow) {
    using TS = FormRec::TimeStamp;
    ui.call([this] {
        const FormRecord form = formAt(program.session->task, 0);
        // Two characters each, and no terminator, in the two-byte fields.
        std::memcpy(form.data() + TS::DateSeparator.offset, ".-", 2);
        std::memcpy(form.data() + TS::TimeSeparator.offset, "h;", 2);
        form.set(FormRec::Type, 0, kTypeBigData);
        SetFieldFixedLength(form, 0, 20000);
    });
    openSheet();

    HWND stamp = openWith(page, IDC_FORM_TIMESTAMP);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(scripted.shownTexts(), std::vector<std::string>{}) << "as the dialog opened";
    EXPECT_EQ(itemText(stamp, IDC_STAMP_DATE_SEP), L".-");
    EXPECT_EQ(itemText(stamp, IDC_STAMP_TIME_SEP), L"h;");
    EXPECT_EQ(itemText(stamp, IDC_STAMP_DATE_GROUP), L"Date Format : YYYY.MM.DD");
    EXPECT_EQ(itemText(stamp, IDC_STAMP_TIME_GROUP), L"Time Format : HHhMMhSS");
    scripted.clear();
    SendDlgItemMessageW(stamp, IDC_STAMP_DATE_SEP, EM_SETSEL, 1, 1);
    typeText(stamp, IDC_STAMP_DATE_SEP, L"/");
    EXPECT_EQ(scripted.shownTexts(),
              std::vector<std::string>{"The text is too long: at most this many characters are stored: 1"});
    EXPECT_EQ(itemText(stamp, IDC_STAMP_DATE_SEP), L".-");
    click(stamp, IDOK);
    ASSERT_TRUE(waitClosed(stamp));
    const Image form = workingForm(0);
    EXPECT_EQ(form[TS::DateSeparator.offset], '.');
    EXPECT_EQ(form[TS::DateSeparator.offset + 1], '-');
    EXPECT_EQ(form[TS::TimeSeparator.offset], 'h');
    EXPECT_EQ(form[TS::TimeSeparator.offset + 1], ';');

    scripted.clear();
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    EXPECT_EQ(scripted.shownTexts(), std::vector<std::string>{}) << "as the dialog opened";
    EXPECT_EQ(itemText(props, IDC_FIELD_FIXED_LENGTH), L"20000") << "the stored length as it is";
    click(props, IDCANCEL);
    ASSERT_TRUE(waitClosed(props));
    closeSheet(PSBTN_CANCEL);
}

// A "fixed data" line whose prompt is empty has the maximum length 0, and
// its disabled "Read partial barcode" may still be ticked from before its
// type changed: the field properties still close with OK, at the first press,
// and leave the partial barcode as it was.
TEST_F(TaskEditorUi, FixedDataFieldPropertiesCloseWithOk) {
    ui.call([this] {
        const FormRecord form = formAt(program.session->task, 0);
        form.set(FormRec::Type, 0, kTypeFixedData);
        form.set(FormRec::nMaxLen, 0, 0);
        form.set(FormRec::bExtractBarcode, 0, 1);
        form.set(FormRec::BarcodeStart, 0, 3);
        form.set(FormRec::BarcodeLength, 0, 20);
    });
    openSheet();
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(props, IDC_FIELD_PARTIAL)));
    EXPECT_TRUE(checked(props, IDC_FIELD_PARTIAL));
    clickLater(props, IDOK);
    ASSERT_TRUE(eventually([&] { return !IsWindow(props) || !scripted.shown().empty(); }));
    ui.call([] {});
    EXPECT_TRUE(scripted.shown().empty()) << scripted.shown().front().text;
    EXPECT_FALSE(IsWindow(props)) << "OK closed the dialog";
    const Image form = workingForm(0);
    EXPECT_EQ(form[1219], 1) << "bExtractBarcode";
    EXPECT_EQ(form[1234], 3) << "BarcodeStart";
    EXPECT_EQ(form[1249], 20) << "BarcodeLength";
    closeSheet(PSBTN_CANCEL);
}

TEST_F(TaskEditorUi, LookupFieldPropertiesClearTheInputMark) {
    ui.call([this] {
        const FormRecord form = formAt(program.session->task, 0);
        form.set(FormRec::Type, 0, kTypeLookup);
        form.set(FormRec::InputMark, 0, '*');
    });
    openSheet();
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(props, IDC_LFIELD_FIXED)));
    click(props, IDC_LFIELD_SAVE);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(props, IDC_LFIELD_FIXED)));
    screenshot(props, "daskor_lookup_field_properties");
    click(props, IDOK);
    ASSERT_TRUE(waitClosed(props));
    const Image form = workingForm(0);
    EXPECT_EQ(form[1189], 0) << "InputMark";
    EXPECT_EQ(form[649], 1) << "bInitial: save field data";
    closeSheet(PSBTN_CANCEL);
}

// ---------------------------------------------------------------- code boxes and the grid

TEST_F(TaskEditorUi, KeyCodeGridAndVariableMenu) {
    ui.call([this] {
        const FormRecord form = formAt(program.session->task, 0);
        form.set(FormRec::Type, 0, kTypeText);
        form.setText(FormRec::zPrefix, 0, "\x09\x20\x41");
        form.set(FormRec::bPrefix, 0, 1);
    });
    openSheet();
    HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
    ASSERT_TRUE(props);
    EXPECT_EQ(itemText(props, IDC_FIELD_PREFIX), L"HT SP A ");

    // A mouse button released over a code box opens the variable menu there;
    // its first item makes the suffix variable 1.
    HWND suffixBox = GetDlgItem(props, IDC_FIELD_SUFFIX);
    PostMessageW(suffixBox, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    HWND menu = ui.waitMenu();
    ASSERT_TRUE(menu) << "no variable menu";
    POINT released{4, 4};
    ClientToScreen(suffixBox, &released);
    RECT shown;
    GetWindowRect(menu, &shown);
    EXPECT_EQ(shown.left, released.x) << "at the point of the release";
    EXPECT_EQ(shown.top, released.y);
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(eventually([&] { return itemText(props, IDC_FIELD_SUFFIX) == L"variable1"; }));
    int suffixVariable = 0;
    ui.call([&] { suffixVariable = program.editor.suffix.isVariable ? program.editor.suffix.variable : 0; });
    EXPECT_EQ(suffixVariable, 1);

    // The suffix becomes variable 3 through the variable menu.
    SendMessageW(GetDlgItem(props, IDC_FIELD_SUFFIX), WM_COMMAND, IDM_VARIABLE_FIRST + 2, 0);
    EXPECT_EQ(itemText(props, IDC_FIELD_SUFFIX), L"variable3");

    // The grid from the prefix box: starts with its codes.
    HWND prefixBox = GetDlgItem(props, IDC_FIELD_PREFIX);
    PostMessageW(prefixBox, WM_COMMAND, IDM_GRID_CONTROL, 0);
    HWND grid = ui.waitDialog();
    ASSERT_TRUE(grid);
    EXPECT_EQ(text(grid), L"The Grid Control");
    HWND cells = GetDlgItem(grid, IDC_GRID);
    RECT client;
    GetClientRect(cells, &client);
    const int width = client.right / 17, height = client.bottom / 17;
    auto pick = [&](int column, int row) {
        SendMessageW(cells, WM_LBUTTONDOWN, MK_LBUTTON,
                     MAKELPARAM(column * width + width / 2, row * height + height / 2));
        SendMessageW(cells, WM_LBUTTONUP, 0, MAKELPARAM(column * width + width / 2, row * height + height / 2));
    };
    bool blue = false;
    ui.call([&] { blue = program.editor.grid.open && program.editor.grid.requester == prefixBox; });
    EXPECT_TRUE(blue) << "the box being edited is painted blue";
    screenshot(grid, "daskor_key_code_grid");

    pick(1, 11);  // LF: not picked
    pick(0, 5);   // a header
    click(grid, IDC_GRID_CLEAR);
    for (int i = 0; i < 10; ++i)
        pick(5, 2);  // 0x41 "A", ten times
    EXPECT_TRUE(scripted.shown().empty());
    pick(2, 12);  // ESC: the eleventh pick
    ASSERT_EQ(scripted.shown().size(), 1u);
    EXPECT_EQ(scripted.shown()[0].text, "Too many characters !!!");
    GridCell highlight{};
    ui.call([&] { highlight = program.editor.grid.highlight; });
    EXPECT_EQ(highlight.column, 2) << "the highlight still moves";
    EXPECT_EQ(highlight.row, 12);
    click(grid, IDC_GRID_CLEAR);
    pick(5, 2);
    pick(2, 12);
    pick(9, 1);  // 128
    click(grid, IDOK);
    ASSERT_TRUE(waitClosed(grid));
    EXPECT_EQ(itemText(props, IDC_FIELD_PREFIX), L"A ESC 128 ");

    // Cancel in the grid leaves the box as it was.
    PostMessageW(GetDlgItem(props, IDC_FIELD_SUFFIX), WM_COMMAND, IDM_GRID_CONTROL, 0);
    grid = ui.waitDialog();
    ASSERT_TRUE(grid);
    pick(5, 3);
    click(grid, IDCANCEL);
    ASSERT_TRUE(waitClosed(grid));
    EXPECT_EQ(itemText(props, IDC_FIELD_SUFFIX), L"variable3");

    click(props, IDOK);
    ASSERT_TRUE(waitClosed(props));
    const Image form = workingForm(0);
    EXPECT_EQ(std::memcmp(form.data() + 844, "\x41\x1B\x80\0", 4), 0) << "zPrefix";
    EXPECT_EQ(form[1476], 0) << "bPrefixVar";
    EXPECT_EQ(form[1506], 1) << "bSuffixVar";
    EXPECT_EQ(form[1521], 3) << "nSuffixVar";
    EXPECT_EQ(form[1024], 0) << "zSuffix emptied";
    closeSheet(PSBTN_CANCEL);
}

// ---------------------------------------------------------------- branch functions

TEST_F(TaskEditorUi, BranchFunctionsWrittenAtOnce) {
    ui.call([this] {
        const LookupRecord lookup = lookupAt(program.session->task, 1);
        lookup.set(LookupRec::FieldNo, 4);
        for (std::size_t i = 0; i < 4; ++i)
            lookup.setText(LookupRec::zFieldName, i, "F" + std::to_string(i + 1));
    });
    openSheet();
    HWND brunch = openWith(page, IDC_FORM_BRUNCH);
    ASSERT_TRUE(brunch);
    screenshot(brunch, "daskor_brunch");
    auto funcKey = [&](std::size_t key) {
        std::uint32_t value = 0;
        ui.call([&] { value = GetFuncKey(program.session->task, 0, key); });
        return value;
    };
    selectItem(brunch, 1038, 10);  // FN+2: form 7
    EXPECT_EQ(funcKey(1), 10u);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(brunch, 1025)));
    selectItem(brunch, 1037, 2);  // FN+1: Summation
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(brunch, 1024)));

    HWND more = openWith(brunch, 1024);
    ASSERT_TRUE(more);
    EXPECT_EQ(text(more), L"More");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(more, IDC_MORE_MUL_FIELD)));
    click(more, IDC_MORE_MULTIPLY);
    screenshot(more, "daskor_more_summation");
    click(more, IDCANCEL);
    ASSERT_TRUE(waitClosed(more));
    std::uint32_t mulOn = 0;
    ui.call([&] { mulOn = funcMulOf(program.session->task, 0, 0).get(FuncMulRec::mulOn); });
    EXPECT_EQ(mulOn, 1u) << "the check box stores at once";

    selectItem(brunch, 1035, 3);  // FN+3: Remains
    HWND view = openWith(brunch, 1026);
    ASSERT_TRUE(view);
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(view, IDC_VIEW_NAME_FIRST + i))) << "a form as source";
    selectItem(view, IDC_VIEW_SOURCE, 21);  // 2nd lookup file
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(view, IDC_VIEW_NAME_FIRST + 3)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(view, IDC_VIEW_NAME_FIRST + 4)));
    EXPECT_EQ(itemText(view, IDC_VIEW_NAME_FIRST + 2), L"F3");
    EXPECT_EQ(itemText(view, IDC_VIEW_LENGTH_FIRST + 2), L"30");
    EXPECT_TRUE(checked(view, IDC_VIEW_SHOW_FIRST + 2));
    // The user clicks into the length box (the source list loses the focus) and empties it.
    ui.call([&] { SetFocus(GetDlgItem(view, IDC_VIEW_LENGTH_FIRST + 1)); });
    setText(view, IDC_VIEW_LENGTH_FIRST + 1, L"");
    screenshot(view, "daskor_more_remains");
    click(view, IDOK);
    ASSERT_TRUE(waitClosed(view));
    ui.call([&] {
        const FuncViewView record = funcViewOf(program.session->task, 0, 2);
        EXPECT_EQ(record.get(FuncViewRec::source), 21u);
        EXPECT_EQ(record.get(FuncViewRec::length(1)), 0u) << "an emptied length stores 0";
        EXPECT_EQ(record.get(FuncViewRec::length(0)), 30u);
        EXPECT_EQ(record.get(FuncViewRec::show(3)), 1u);
        EXPECT_EQ(record.get(FuncViewRec::show(4)), 0u);
        EXPECT_EQ(record.get(FuncViewRec::length(4)), 30u) << "rows beyond the fields keep their length";
    });

    click(brunch, IDCANCEL);
    ASSERT_TRUE(waitClosed(brunch));
    closeSheet(PSBTN_CANCEL);
    EXPECT_EQ(funcKey(0), 2u);
    EXPECT_EQ(funcKey(1), 10u) << "kept after both Cancels";
    EXPECT_EQ(funcKey(2), 3u);
}

// Fault mended: the remains view read a length box's first 9 characters at
// OK, so that "1234567890" pasted was stored as 123456789 without a word. A
// length past the box's 9 digits is refused by name at OK, the dialog stays
// open, and nothing of it is stored until it is put right.
TEST_F(TaskEditorUi, RemainsViewLengthPastItsDigitsIsRefusedByName) {
    ui.call([this] { lookupAt(program.session->task, 1).set(LookupRec::FieldNo, 2); });
    openSheet();
    HWND brunch = openWith(page, IDC_FORM_BRUNCH);
    ASSERT_TRUE(brunch);
    selectItem(brunch, 1035, 3);  // FN+3: Remains
    HWND view = openWith(brunch, 1026);
    ASSERT_TRUE(view);
    selectItem(view, IDC_VIEW_SOURCE, 21);  // 2nd lookup file
    const auto length = [this](std::size_t i) {
        std::uint32_t value = 0;
        ui.call([&] { value = funcViewOf(program.session->task, 0, 2).get(FuncViewRec::length(i)); });
        return value;
    };
    // The user clicks into the length box (the source list loses the focus) and pastes.
    ui.call([&] { SetFocus(GetDlgItem(view, IDC_VIEW_LENGTH_FIRST)); });
    ASSERT_TRUE(pasteText(view, IDC_VIEW_LENGTH_FIRST, L"1234567890"));
    scripted.clear();
    click(view, IDOK);
    EXPECT_EQ(scripted.shownTexts(),
              std::vector<std::string>{"The text is too long: at most this many characters are stored: 9"});
    ASSERT_TRUE(IsWindow(view)) << "the dialog stays open";
    EXPECT_EQ(length(0), 30u) << "nothing stored";
    setText(view, IDC_VIEW_LENGTH_FIRST, L"123456789");
    scripted.clear();
    click(view, IDOK);
    ASSERT_TRUE(waitClosed(view));
    EXPECT_TRUE(scripted.shown().empty());
    EXPECT_EQ(length(0), 123456789u);
    click(brunch, IDCANCEL);
    ASSERT_TRUE(waitClosed(brunch));
    closeSheet(PSBTN_CANCEL);
}

// ---------------------------------------------------------------- values from a task file

// Faults mended: values from a task file changed although nobody touched
// them. A stay time of 150 (the box's rule takes 1..99) was cut to 99 by the
// settings page's change handler as the page filled its boxes, or showed the
// time again; a big data maximum of 20000 was cut to 1024 by the length rule
// once another form had been shown and this one shown again, and the editor's
// OK then lowered the untouched minimum to 1023 (form 1 kept 20000 when no
// other form was shown); a laser time-out of 150 was cut to 99 when the
// barcode page showed the laser's settings again. And the field properties
// corrected a partial barcode at opening by another rule than their OK's
// (bounded by 255 or 1024 less the start, not by the line's maximum less the
// start plus one): a range the OK takes opened as length 0, and the untouched
// OK said "Invalid value!". Each road here, with nothing typed, keeps the
// file's values through the editor's OK and Save, without a message. The task
// file is the program's own writer's; the message boxes are the program's
// own, shown for real.
TEST_F(TaskEditorUi, ValuesFromATaskFileStayAsTheyAreUntilEdited) {
    using Values = std::vector<unsigned>;
    const auto lineOne = [](Task& task, std::size_t k, std::uint8_t type) {
        const FormRecord form = formAt(task, k);
        form.set(FormRec::Type, 0, type);
        return form;
    };
    const auto lengths = [](Task& task) {
        return Values{GetFieldMaxLength(formAt(task, 0), 0), GetFieldMinLength(formAt(task, 0), 0),
                      GetFieldMaxLength(formAt(task, 1), 0), GetFieldMinLength(formAt(task, 1), 0)};
    };
    const auto partialBarcode = [](Task& task) {
        const FormRecord form = formAt(task, 0);
        return Values{form.get(FormRec::bExtractBarcode, 0), GetFieldStartPosition(form, 0),
                      GetFieldPartialLength(form, 0)};
    };
    const auto stayTime = [](Task& task) {
        return Values{settingsOf(task).get(SettingsRec::RecordPromptStay)};
    };
    // A page of the sheet shown (`index` in the sheet's order): the page.
    const auto showPage = [this](int index) {
        SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
        return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    };
    // The field properties of line 1 of form 1, opened (`open`, before the
    // message boxes are shown for real: the dialog is not one of them) and
    // closed with OK (`road`).
    HWND props = nullptr;
    const auto openFieldProperties = [&] {
        props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
        EXPECT_TRUE(props) << "the field properties did not open";
    };
    const auto fieldPropertiesOk = [&] {
        if (props)
            click(props, IDOK);
    };
    const auto nothing = [] {};
    constexpr std::size_t kLaserTimeout = 79;  // of the reader-parameter array
    const struct {
        const char* what;
        std::function<void(TaskSession&)> file;  // what the file holds besides a new task's values
        std::function<void()> open;              // on the sheet open at the form page
        std::function<void()> road;              // then, the message boxes shown for real; then OK
        std::function<Values(Task&)> values;
    } cases[] = {
        {"every page shown: a stay time of 150",
         [](TaskSession& s) { settingsOf(s.task).set(SettingsRec::RecordPromptStay, 150); }, nothing,
         [&] {
             for (int index = 1; index < 6; ++index)
                 EXPECT_TRUE(showPage(index)) << index;
         },
         stayTime},
        {"\"Stay on the LCD\" clicked again: a stay time of 150",
         [](TaskSession& s) { settingsOf(s.task).set(SettingsRec::RecordPromptStay, 150); }, nothing,
         [&] {
             HWND settings = showPage(4);
             ASSERT_TRUE(settings);
             EXPECT_EQ(itemText(settings, IDC_SET_STAY_TIME), L"150");
             click(settings, IDC_SET_STAY);
             EXPECT_EQ(itemText(settings, IDC_SET_STAY_TIME), L"150");
         },
         stayTime},
        {"form 2 shown, then form 1 again: big data lengths past the rule",
         [&](TaskSession& s) {
             const FormRecord first = lineOne(s.task, 0, kTypeBigData);
             SetFieldMaxLength(first, 0, 20000);
             SetFieldMinLength(first, 0, 15000);
             const FormRecord second = lineOne(s.task, 1, kTypeBigData);
             SetFieldMaxLength(second, 0, 9999);
             SetFieldMinLength(second, 0, 9998);
         },
         nothing,
         [&] {
             selectItem(page, IDC_FORM_LIST, 1);
             EXPECT_EQ(itemText(page, line(IDC_FORM_MAX_FIRST, 0)), L"9999");
             selectItem(page, IDC_FORM_LIST, 0);
             EXPECT_EQ(itemText(page, line(IDC_FORM_MAX_FIRST, 0)), L"20000");
             EXPECT_EQ(itemText(page, line(IDC_FORM_MIN_FIRST, 0)), L"15000");
         },
         lengths},
        {"the laser's settings shown again: a time-out of 150",
         [](TaskSession& s) { s.reader.params[kLaserTimeout] = 150; }, nothing,
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             selectItem(barcode, BARCODE_READER_LIST, 2);  // the 2D reader
             selectItem(barcode, BARCODE_READER_LIST, 0);  // the laser again
             EXPECT_EQ(itemText(barcode, BARCODE_EDIT_401), L"150");
         },
         [](Task& task) { return Values{task.blocks.g_ReaderParam[kLaserTimeout]}; }},
        {"field properties OK: the last character of a text line",
         [&](TaskSession& s) {
             const FormRecord form = lineOne(s.task, 0, kTypeText);
             form.set(FormRec::bExtractBarcode, 0, 1);
             SetFieldMaxLength(form, 0, 255);
             SetFieldStartPosition(form, 0, 255);
             SetFieldPartialLength(form, 0, 1);
         },
         openFieldProperties, fieldPropertiesOk, partialBarcode},
        {"field properties OK: a big data range past 1024",
         [&](TaskSession& s) {
             const FormRecord form = lineOne(s.task, 0, kTypeBigData);
             form.set(FormRec::bExtractBarcode, 0, 1);
             SetFieldMaxLength(form, 0, 20000);
             SetFieldStartPosition(form, 0, 15000);
             SetFieldPartialLength(form, 0, 5000);
         },
         openFieldProperties, fieldPropertiesOk, partialBarcode},
    };
    const daskor_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("values.Q95");
        {
            Language language;
            ScriptedUi quiet;
            TaskSession writer(language, quiet, "");
            writer.ResetNewTask();
            c.file(writer);
            ASSERT_EQ(writer.WriteTask(path), 1);
        }
        const std::string file = daskor_test::readFile(path);
        bool loaded = false;
        ui.call([&] { loaded = program.session->LoadTaskRoad(path, false); });
        ASSERT_TRUE(loaded);
        openSheet();
        props = nullptr;
        c.open();
        const auto texts = withRealMessageBoxes(c.road);
        ASSERT_TRUE(texts) << "the road was not handled";
        EXPECT_EQ(*texts, std::vector<std::wstring>{});
        if (props && IsWindow(props)) {
            ADD_FAILURE() << "OK left the field properties open";
            click(props, IDCANCEL);
        }
        if (props) {
            EXPECT_TRUE(waitClosed(props));
        }
        closeSheet(PSBTN_OK);
        ASSERT_EQ(saveTask(), 1);
        EXPECT_TRUE(scripted.shown().empty()) << scripted.shown().front().text;
        const auto valuesOf = [&](const std::string& bytes) {
            auto task = std::make_unique<Task>();
            std::memcpy(task->image(), bytes.data(), kTaskFileSize);
            return c.values(*task);
        };
        const std::string after = daskor_test::readFile(path);
        ASSERT_EQ(after.size(), kTaskFileSize);
        EXPECT_EQ(valuesOf(after), valuesOf(file)) << "after OK and Save, as in the file";
    }
}

// Faults mended: values shown from a task file changed although nobody
// touched them. Lists stored their selection on any notification (the focus
// passing, a drop-down opened and closed): a value a list does not offer
// became 255 or 0, and a line whose input source is RFID switched the RFID
// reader on; pages ran their typing rules on the texts they showed (a lookup
// binding folded, an FTP folder given its "/", a login's blank taken out, a
// single-file name cut at its colon, a separator or an initial value
// filtered); a text that fills its field lost its last character; the
// maximum length's rule on leaving its box ran over a box nobody edited; an
// untouched OK stored what it did not show (a second delimiter cleared, the
// MSI minimum 0 made 1, the weight codes' first entry taken), a time-out of 0
// was set to 15 as its dialog opened; the partial barcode was corrected at
// opening and stored without a word; a 10-digit remains view length was
// refused at an untouched OK. An untouched OK read values back through the
// rules of their boxes: the remote database port "080" became "80" and its
// time-out of 0 the 15 it shows, check boxes stored 1 for a byte of 2 (the
// remote database, the barcode page, a symbology and the RFID dialog), the
// barcode page's apply made a reader type of 21 11, the weight codes stored the
// 22:7 their box shows for no template, the RFID delimiter was cut to its first
// character; a stored address, port, symbology length or weight template that
// the OK refuses was not named, and the remote database dialog stored what its
// other boxes showed before "Close without saving?". Each row is a task file
// written by the program's own writer, loaded, walked with nothing typed or
// chosen, the editor's OK, and saved: the file must come back byte for byte,
// with only the messages the row names.
TEST_F(TaskEditorUi, UntouchedRoadsSaveTheTaskFileByteForByte) {
    std::set<HWND> pagesSeen;
    // A page of the sheet shown; a page made now is handed out by the harness
    // here, so that the dialogs a road opens come next.
    const auto showPage = [&](int index) {
        SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
        HWND shown = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        if (shown && pagesSeen.insert(shown).second) {
            EXPECT_EQ(ui.waitDialog(), shown);
        }
        return shown;
    };
    // The focus comes to a control and leaves it as Tab moves it.
    const auto tabOver = [this](HWND dialog, int id) {
        ui.call([&] {
            HWND control = GetDlgItem(dialog, id);
            SetFocus(control);
            SetFocus(GetNextDlgTabItem(dialog, control, FALSE));
        });
    };
    // A drop-down list gets the focus, opens, closes with nothing chosen and
    // loses the focus.
    const auto dropOpen = [this](HWND dialog, int id) {
        ui.call([&] {
            HWND list = GetDlgItem(dialog, id);
            SetFocus(list);
            SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
            SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
            SetFocus(GetNextDlgTabItem(dialog, list, FALSE));
        });
    };
    const auto lineOne = [](TaskSession& s, std::uint8_t type) {
        const FormRecord form = formAt(s.task, 0);
        form.set(FormRec::Type, 0, type);
        return form;
    };
    const auto fill = [](std::uint8_t* field, std::size_t width, char c) { std::memset(field, c, width); };
    // Lookup 1 with `fields` fields of 5 (one without fields goes back to
    // the defaults at the editor's OK).
    const auto withFields = [](TaskSession& s, std::size_t fields) {
        const LookupRecord lookup = lookupAt(s.task, 0);
        lookup.set(LookupRec::FieldNo, static_cast<std::uint8_t>(fields));
        for (std::size_t k = 0; k < fields && k < kLookupFields; ++k)
            lookup.set(LookupRec::FieldLen, k, 5);
        lookup.set(LookupRec::MemberLen, static_cast<std::uint8_t>(5 * std::min(fields, kLookupFields)));
        return lookup;
    };
    // Lookup 1 in OnLine mode with a time-out of 0 (not set).
    const auto onLineLookup = [&](TaskSession& s) {
        const LookupRecord lookup = withFields(s, 1);
        lookup.set(LookupRec::bOnLine, 1);
        lookup.set(LookupRec::DataNoMatch, 1);
        lookup.set(LookupRec::nTimeout, 0);
        return lookup;
    };
    const std::string kRfidWarning = "The field 1 on form 1 needs to RFID be switched on";
    const struct {
        const char* what;
        std::function<void(TaskSession&)> file;  // besides a new task's values
        std::function<void()> road;              // on the sheet open at the form page
        std::vector<std::string> messages;       // the boxes shown, the sheet's own RFID check included
    } cases[] = {
        // A list holding a value, or one it does not offer.
        {"form page: Tab over an input list showing RFID",
         [&](TaskSession& s) { lineOne(s, kTypeText).set(FormRec::Input, 0, 3); },
         [&] { tabOver(page, line(IDC_FORM_INPUT_FIRST, 0)); }, {kRfidWarning}},
        {"form page: Next 40 dropped open and closed",
         [](TaskSession& s) { formAt(s.task, 0).set(FormRec::Next, 40); },
         [&] {
             dropOpen(page, IDC_FORM_NEXT);
             tabOver(page, IDC_FORM_LOOKUP);
             tabOver(page, IDC_FORM_ESC);
         },
         {}},
        {"settings page: Start 2",
         [](TaskSession& s) { settingsOf(s.task).set(SettingsRec::StartID, 2); },
         [&] {
             HWND settings = showPage(4);
             ASSERT_TRUE(settings);
             dropOpen(settings, IDC_SET_START);
             tabOver(settings, IDC_SET_DELIMITERS);
         },
         {}},
        {"lookup page: 13 fields", [&](TaskSession& s) { withFields(s, 13); },
         [&] {
             HWND lookups = showPage(2);
             ASSERT_TRUE(lookups);
             dropOpen(lookups, IDC_LKP_FIELDS);
         },
         {}},
        {"lookup page: a no-match action the read-once list does not offer",
         [&](TaskSession& s) {
             SetReadDataOnce(s.task, 0, true);
             withFields(s, 1).set(LookupRec::DataNoMatch, 1);
         },
         [&] { ASSERT_TRUE(showPage(2)); }, {}},
        {"time stamp: place 3, Tab over its list, OK",
         [](TaskSession& s) { formAt(s.task, 0).set(FormRec::TimeStamp::Stamp, 3); },
         [&] {
             HWND stamp = openWith(page, IDC_FORM_TIMESTAMP);
             ASSERT_TRUE(stamp);
             tabOver(stamp, IDC_STAMP_PLACE);
             closeWith(stamp, IDOK);
         },
         {}},
        {"field properties: alignment 5 dropped open, OK",
         [&](TaskSession& s) {
             const FormRecord form = lineOne(s, kTypeText);
             form.set(FormRec::bFixDataLen, 0, 1);
             form.set(FormRec::nDataLen, 0, 8);
             form.set(FormRec::nAddLen, 0, 8);
             form.set(FormRec::Alignment, 0, 5);
         },
         [&] {
             HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
             ASSERT_TRUE(props);
             dropOpen(props, IDC_FIELD_ALIGNMENT);
             closeWith(props, IDOK);
         },
         {}},
        {"branch functions: a key's function 30, Tab over its list, Cancel",
         [](TaskSession& s) { SetFuncKey(s.task, 0, 0, 30); },
         [&] {
             HWND brunch = openWith(page, IDC_FORM_BRUNCH);
             ASSERT_TRUE(brunch);
             tabOver(brunch, 1037);
             closeWith(brunch, IDCANCEL);
         },
         {}},
        {"barcode page: a good read sound of 20",
         [](TaskSession& s) { s.reader.params[kGoodReadSoundByte] = 20; }, [&] { ASSERT_TRUE(showPage(3)); }, {}},
        // A value rewritten as its page shows it.
        {"form page: a text line bound to minus field 1",
         [&](TaskSession& s) {
             formAt(s.task, 0).set(FormRec::Lookup, 1);
             lineOne(s, kTypeText).set(FormRec::LookupField, 0, 13);
         },
         [&] {
             selectItem(page, IDC_FORM_LIST, 1);
             selectItem(page, IDC_FORM_LIST, 0);
         },
         {}},
        {"exchange settings opened and cancelled: an FTP folder, a login with a blank",
         [](TaskSession& s) {
             protoSettingsOf(s.task).set(ProtoRec::ExportProtocol, kProtocolFtp);
             protoSettingsOf(s.task).set(ProtoRec::ExportFileType, '7');
             ftpSettingsOf(s.task).setText(FtpRec::ExportFolder, "out");
             ftpSettingsOf(s.task).setText(FtpRec::Login, "a b");
             storageSettingsOf(s.task).setText(StorageRec::ImportFolder, "\\a*b");
         },
         [&] {
             HWND settings = showPage(4);
             ASSERT_TRUE(settings);
             HWND exchange = openWith(settings, IDC_SET_EXCHANGE);
             ASSERT_TRUE(exchange);
             EXPECT_TRUE(ui.waitDialog()) << "the export page";
             for (int index = 1; index < 4; ++index) {
                 SendMessageW(exchange, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
                 EXPECT_TRUE(ui.waitDialog()) << index;
             }
             PostMessageW(exchange, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
             EXPECT_TRUE(waitClosed(exchange));
         },
         {}},
        {"settings page: a single-file name with a colon, the switch off",
         [](TaskSession& s) {
             settingsOf(s.task).set(SettingsRec::bSingleFile, 0);
             settingsOf(s.task).setText(SettingsRec::zSingleFileName, "a:b|c");
         },
         [&] { ASSERT_TRUE(showPage(4)); }, {}},
        {"remote database opened and cancelled: a time-out of 0", [&](TaskSession& s) { onLineLookup(s); },
         [&] {
             HWND lookups = showPage(2);
             ASSERT_TRUE(lookups);
             HWND remote = openWith(lookups, IDC_LKP_REMOTE);
             ASSERT_TRUE(remote);
             closeWith(remote, IDCANCEL);
         },
         {}},
        {"texts that fill their fields: a prompt, a menu caption, a field name, the description",
         [&](TaskSession& s) {
             const FormRecord form = lineOne(s, kTypeText);
             fill(form.data() + FormRec::zPrompt.base, FormRec::zPrompt.width, 'p');
             fill(menuAt(s.task, 0).data() + MenuRec::zPrompt.offset, MenuRec::zPrompt.width, 'm');
             const LookupRecord lookup = withFields(s, 1);
             fill(lookup.data() + LookupRec::zFieldName.base, LookupRec::zFieldName.width, 'f');
             fill(s.task.blocks.g_Settings + SettingsRec::Description.offset, SettingsRec::Description.width, 'd');
         },
         [&] {
             for (int index = 1; index < 6; ++index)
                 EXPECT_TRUE(showPage(index)) << index;
         },
         {}},
        {"field properties OK: an initial value the type's filter would change",
         [&](TaskSession& s) {
             const FormRecord form = lineOne(s, kTypeInteger);
             form.set(FormRec::bInitial, 0, 1);
             form.setText(FormRec::zInitial, 0, "12a.5.7");
         },
         [&] {
             HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
             ASSERT_TRUE(props);
             closeWith(props, IDOK);
         },
         {}},
        {"time stamp OK: separators of two characters",
         [](TaskSession& s) {
             std::memcpy(formAt(s.task, 0).data() + FormRec::TimeStamp::DateSeparator.offset, "xy", 2);
         },
         [&] {
             HWND stamp = openWith(page, IDC_FORM_TIMESTAMP);
             ASSERT_TRUE(stamp);
             closeWith(stamp, IDOK);
         },
         {}},
        // A rule on leaving a box nobody edited.
        {"form page: Tab past a maximum length of 0",
         [&](TaskSession& s) { SetFieldMaxLength(lineOne(s, kTypeText), 0, 0); },
         [&] { tabOver(page, line(IDC_FORM_MAX_FIRST, 0)); }, {}},
        // An untouched OK.
        {"settings page OK: a second delimiter behind a first of 0",
         [](TaskSession& s) {
             settingsOf(s.task).set(SettingsRec::Delimiter, 0, 0);
             settingsOf(s.task).set(SettingsRec::Delimiter, 1, 59);
         },
         [&] { ASSERT_TRUE(showPage(4)); }, {}},
        {"barcode page: the MSI dialog of a new task, OK",
         nullptr,
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             HWND msi = openWith(barcode, 508);
             ASSERT_TRUE(msi);
             closeWith(msi, IDOK);
         },
         {}},
        {"barcode page: the weight codes of a new task, OK",
         nullptr,
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             HWND weight = openWith(barcode, BARCODE_WEIGHT_CODES);
             ASSERT_TRUE(weight);
             closeWith(weight, IDOK);
         },
         {}},
        {"field properties OK: a partial barcode the OK refuses is named, then Cancel",
         [&](TaskSession& s) {
             const FormRecord form = lineOne(s, kTypeText);
             SetFieldMaxLength(form, 0, 20);
             form.set(FormRec::bExtractBarcode, 0, 1);
             SetFieldStartPosition(form, 0, 30);
             SetFieldPartialLength(form, 0, 30);
         },
         [&] {
             HWND props = openWith(page, line(IDC_FORM_MORE_FIRST, 0));
             ASSERT_TRUE(props);
             click(props, IDOK);
             EXPECT_EQ(itemText(props, IDC_FIELD_START), L"30");
             EXPECT_EQ(itemText(props, IDC_FIELD_PARTIAL_LENGTH), L"30");
             if (IsWindow(props))
                 closeWith(props, IDCANCEL);
         },
         {"Invalid value! 30"}},
        // An untouched OK that read a value back through a box's rule: a
        // number's text, a default a box shows for none, a check box's byte.
        {"remote database OK: a port of 080, a time-out of 0, check boxes of byte 2",
         [&](TaskSession& s) {
             const LookupRecord lookup = onLineLookup(s);
             lookup.setText(LookupRec::zServerIP, "10.0.0.5");
             lookup.setText(LookupRec::zServerPort, "080");
             lookup.set(LookupRec::bNeedDocument, 2);
             lookup.set(LookupRec::bNeedLogin, 2);
         },
         [&] {
             HWND lookups = showPage(2);
             ASSERT_TRUE(lookups);
             HWND remote = openWith(lookups, IDC_LKP_REMOTE);
             ASSERT_TRUE(remote);
             EXPECT_EQ(itemText(remote, IDC_RDB_PORT), L"080");
             EXPECT_EQ(itemText(remote, IDC_RDB_TIMEOUT), L"15");
             closeWith(remote, IDOK);
         },
         {}},
        {"barcode page, Code 39 and RFID dialogs OK: check boxes of byte 2, a reader type of 21",
         [](TaskSession& s) {
             settingsOf(s.task).set(SettingsRec::ReaderType, 21);
             for (std::size_t byte : {std::size_t{1}, std::size_t{2}, kRfidReadUidByte, kRfidReadDataByte,
                                      kRfidUseDelimiterByte})
                 s.reader.params[byte] = 2;
         },
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             HWND code39 = openWith(barcode, 501);
             ASSERT_TRUE(code39);
             closeWith(code39, IDOK);
             HWND rfid = openWith(barcode, BARCODE_RFID_MORE);
             ASSERT_TRUE(rfid);
             closeWith(rfid, IDOK);
         },
         {}},
        {"weight codes OK: on, with no template (the box shows 22:7)",
         [](TaskSession& s) {
             const WeightCodeView weight = weightCodeOf(s.task);
             weight.set(WeightRec::wWeightEnable, 1);
             weight.clear(WeightRec::Prefix, 0);
         },
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             HWND weight = openWith(barcode, BARCODE_WEIGHT_CODES);
             ASSERT_TRUE(weight);
             EXPECT_EQ(itemText(weight, WEIGHT_TEMPLATE), L"22:7");
             closeWith(weight, IDOK);
         },
         {}},
        {"RFID dialog OK: a delimiter of two characters",
         [](TaskSession& s) {
             settingsOf(s.task).set(SettingsRec::ReaderType, 11);
             std::memcpy(&s.reader.params[kRfidDelimiterByte], "ab", 2);
         },
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             HWND rfid = openWith(barcode, BARCODE_RFID_MORE);
             ASSERT_TRUE(rfid);
             EXPECT_EQ(itemText(rfid, RFID_DELIMITER), L"ab");
             closeWith(rfid, IDOK);
         },
         {}},
        // An untouched OK that must refuse a stored value names it and
        // stores nothing of the dialog, also when it is closed with Yes.
        {"remote database OK: a stored address and port it refuses, then Yes",
         [&](TaskSession& s) {
             const LookupRecord lookup = onLineLookup(s);
             lookup.setText(LookupRec::zServerIP, "0.0.0.0");
             lookup.setText(LookupRec::zServerPort, "99999");
             lookup.set(LookupRec::bNeedDocument, 2);
         },
         [&] {
             HWND lookups = showPage(2);
             ASSERT_TRUE(lookups);
             HWND remote = openWith(lookups, IDC_LKP_REMOTE);
             ASSERT_TRUE(remote);
             scripted.answer({IDOK, IDOK, IDYES});
             click(remote, IDOK);
             EXPECT_TRUE(waitClosed(remote));
         },
         {"incorrect ip address 0.0.0.0", "incorrect port 99999", "Close without saving?"}},
        {"Code 39 dialog of the long-range reader OK: one length of 0, then Cancel",
         [](TaskSession& s) {
             settingsOf(s.task).set(SettingsRec::ReaderType, kReaderLongRange);
             s.reader.params[127] = 1;  // one length
             s.reader.params[128] = 0;
         },
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             HWND code39 = openWith(barcode, 510);
             ASSERT_TRUE(code39);
             click(code39, IDOK);
             EXPECT_EQ(itemText(code39, 401), L"0");
             closeWith(code39, IDCANCEL);
         },
         {"Invalid value! 0"}},
        {"weight codes OK: on, with a stored template it refuses, then Cancel",
         [](TaskSession& s) {
             const WeightCodeView weight = weightCodeOf(s.task);
             weight.set(WeightRec::wWeightEnable, 1);
             weight.setText(WeightRec::Prefix, 0, "2");
         },
         [&] {
             HWND barcode = showPage(3);
             ASSERT_TRUE(barcode);
             HWND weight = openWith(barcode, BARCODE_WEIGHT_CODES);
             ASSERT_TRUE(weight);
             click(weight, IDOK);
             closeWith(weight, IDCANCEL);
         },
         {"Error format pattern 2:7"}},
        {"branch functions: a remains view length of 10 digits, OK",
         [&](TaskSession& s) {
             // Every field of the lookup shown: the OK clears the show of
             // rows past the lookup's fields.
             SetFuncKey(s.task, 0, 0, kKeyRemains);
             withFields(s, kLookupFields);
             const FuncViewView view = funcViewOf(s.task, 0, 0);
             view.set(FuncViewRec::source, kSourceFirstLookup);
             view.set(FuncViewRec::length(0), 1234567890u);
             view.set(FuncViewRec::show(0), 1);
         },
         [&] {
             HWND brunch = openWith(page, IDC_FORM_BRUNCH);
             ASSERT_TRUE(brunch);
             HWND view = openWith(brunch, 1024);
             ASSERT_TRUE(view);
             click(view, IDOK);
             if (IsWindow(view))
                 closeWith(view, IDCANCEL);
             EXPECT_TRUE(waitClosed(view));
             closeWith(brunch, IDOK);
         },
         {}},
    };
    const daskor_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("untouched.Q95");
        // The task written again right after loading it: what every road must give.
        std::string file;
        ASSERT_NO_FATAL_FAILURE(writeLoadedTask(path, c.file, file));
        scripted.clear();
        pagesSeen.clear();
        openSheet();
        pagesSeen.insert(page);
        c.road();
        closeSheet(PSBTN_OK);
        ASSERT_EQ(saveTask(), 1);
        EXPECT_EQ(scripted.shownTexts(), c.messages);
        const std::string after = daskor_test::readFile(path);
        EXPECT_SAME_BYTES(Image(after.begin(), after.end()), Image(file.begin(), file.end()));
    }
}

// Faults mended: a dialog took a box as untouched while its text was the one
// it showed as it opened, so a value the user typed back was not stored: the
// weight codes' 22:7, which the template box shows for no template (or for a
// first pair whose further pairs lie behind a mask of 0); the identifier list's
// entry chosen again over a stored code the list shows padded ("1" as "01");
// the RFID delimiter of two characters typed back into its one-character box,
// kept without a word. A box or list counts as edited once the user changed
// it, whatever it ends as. Each row is a task file written by the program's
// own writer, loaded, edited, the editor's OK, and saved: the file must be
// the one the row's edit gives, with only the messages the row names. (An
// untouched dialog keeps what it shows: the table of untouched roads.)
TEST_F(TaskEditorUi, EditedRoadsStoreWhatIsTypedAlsoTheTextShown) {
    // Opens a dialog with a button of the barcode page.
    const auto openFromBarcodePage = [this](int button) -> HWND {
        SendMessageW(sheet, PSM_SETCURSEL, 3, 0);
        HWND barcode = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        EXPECT_EQ(ui.waitDialog(), barcode);
        return barcode ? openWith(barcode, button) : nullptr;
    };
    // The box's text selected whole and `typed` typed over it.
    const auto typeOver = [](HWND dialog, int id, const std::wstring& typed) {
        SendDlgItemMessageW(dialog, id, EM_SETSEL, 0, -1);
        typeText(dialog, id, typed);
    };
    const auto weightOn = [](TaskSession& s) {
        const WeightCodeView weight = weightCodeOf(s.task);
        weight.set(WeightRec::wWeightEnable, 1);
        return weight;
    };
    const auto onlyPair = [](const WeightCodeView& weight, const char* prefix, char mask) {
        for (std::size_t i = 0; i < kWeightPairs; ++i) {
            weight.clear(WeightRec::Prefix, i);
            weight.set(WeightRec::wWeightMask, i, 0);
        }
        weight.setText(WeightRec::Prefix, 0, prefix);
        weight.set(WeightRec::wWeightMask, 0, static_cast<std::uint8_t>(mask));
    };
    const struct {
        const char* what;
        std::function<void(TaskSession&)> file;    // besides a new task's values
        std::function<void()> road;                // on the sheet open at the form page
        std::function<void(TaskSession&)> stored;  // what the edit must change in the file
        std::vector<std::string> messages;
    } cases[] = {
        {"weight codes: on, no template; the 22:7 the box shows typed, OK",
         [&](TaskSession& s) { weightOn(s).clear(WeightRec::Prefix, 0); },
         [&] {
             HWND weight = openFromBarcodePage(BARCODE_WEIGHT_CODES);
             ASSERT_TRUE(weight);
             EXPECT_EQ(itemText(weight, WEIGHT_TEMPLATE), L"22:7");
             typeOver(weight, WEIGHT_TEMPLATE, L"22:7");
             closeWith(weight, IDOK);
         },
         [&](TaskSession& s) { onlyPair(weightOn(s), "22", '7'); }, {}},
        {"weight codes: 22:7 with a pair behind a mask of 0 (shown 22:7); 22:7 typed, OK",
         [&](TaskSession& s) {
             const WeightCodeView weight = weightOn(s);
             onlyPair(weight, "22", '7');
             weight.setText(WeightRec::Prefix, 1, "23");
         },
         [&] {
             HWND weight = openFromBarcodePage(BARCODE_WEIGHT_CODES);
             ASSERT_TRUE(weight);
             EXPECT_EQ(itemText(weight, WEIGHT_TEMPLATE), L"22:7");
             typeOver(weight, WEIGHT_TEMPLATE, L"22:7");
             closeWith(weight, IDOK);
         },
         [&](TaskSession& s) { onlyPair(weightOn(s), "22", '7'); }, {}},
        {"weight codes: a stored key code 1 (shown as 01); another entry chosen, then 01 again, OK",
         [&](TaskSession& s) {
             weightOn(s);
             settingsOf(s.task).set(SettingsRec::bWeightFromGs1, 1);
             settingsOf(s.task).set(SettingsRec::bKeyFieldCode, 1);
             settingsOf(s.task).setText(SettingsRec::KeyFieldCode, "1");
         },
         [&] {
             HWND weight = openFromBarcodePage(BARCODE_WEIGHT_CODES);
             ASSERT_TRUE(weight);
             const int shown = static_cast<int>(SendDlgItemMessageW(weight, WEIGHT_AI_LIST, CB_GETCURSEL, 0, 0));
             ASSERT_GE(shown, 0);
             EXPECT_EQ(itemText(weight, WEIGHT_AI_LIST).substr(0, 4), L"01  ");
             selectItem(weight, WEIGHT_AI_LIST, shown == 0 ? 1 : 0);
             selectItem(weight, WEIGHT_AI_LIST, shown);
             closeWith(weight, IDOK);
         },
         [](TaskSession& s) { settingsOf(s.task).setText(SettingsRec::KeyFieldCode, "01"); }, {}},
        {"RFID dialog: a delimiter of two characters typed back is refused; c typed, OK",
         [](TaskSession& s) {
             settingsOf(s.task).set(SettingsRec::ReaderType, 11);
             std::memcpy(&s.reader.params[kRfidDelimiterByte], "ab", 2);
         },
         [&] {
             HWND rfid = openFromBarcodePage(BARCODE_RFID_MORE);
             ASSERT_TRUE(rfid);
             typeOver(rfid, RFID_DELIMITER, L"ab");
             click(rfid, IDOK);
             if (IsWindow(rfid)) {
                 EXPECT_EQ(itemText(rfid, RFID_DELIMITER), L"ab");
                 typeOver(rfid, RFID_DELIMITER, L"c");
                 closeWith(rfid, IDOK);
             }
         },
         [](TaskSession& s) {
             std::memset(&s.reader.params[kRfidDelimiterByte], 0, kRfidDelimiterSize);
             s.reader.params[kRfidDelimiterByte] = 'c';
         },
         {"The text is too long: at most this many characters are stored: 1"}},
    };
    const daskor_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto edited = [&](TaskSession& s) {
            c.file(s);
            c.stored(s);
        };
        std::string expected;
        ASSERT_NO_FATAL_FAILURE(writeLoadedTask(dir.file("expected.Q95"), edited, expected));
        const std::string path = dir.file("edited.Q95");
        std::string file;
        ASSERT_NO_FATAL_FAILURE(writeLoadedTask(path, c.file, file));
        ASSERT_NE(file, expected) << "the row's edit changes the file";
        scripted.clear();
        openSheet();
        c.road();
        closeSheet(PSBTN_OK);
        ASSERT_EQ(saveTask(), 1);
        EXPECT_EQ(scripted.shownTexts(), c.messages);
        const std::string after = daskor_test::readFile(path);
        EXPECT_SAME_BYTES(Image(after.begin(), after.end()), Image(expected.begin(), expected.end()));
    }
}
