// The form page of the task editor (FORMDLG): the 20 forms of the working
// copy, line by line, committed to g_Form when the sheet is closed with OK.
#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "DaskorResources.h"
#include "FormEditRules.h"
#include "Program.h"
#include "SettingsBlocks.h"
#include "TaskEditor.h"
#include "TaskPages.h"  // Filling

namespace daskor {

namespace {

constexpr int kCaptionError = 2601;
constexpr int kTextMain = 1301;
constexpr int kTextForm = 1302;
constexpr int kTextMenu = 1303;
constexpr int kTextNil = 1304;
constexpr int kTextNone = 1309;
constexpr int kTextLine = 1310;
constexpr int kTextLookupFirst = 1321;
constexpr int kTextRecordFirst = 1341;
constexpr int kTextInputFirst = 1381;
constexpr int kTextField = 1401;
constexpr int kTextMinusField = 1402;
constexpr int kTextPlusField = 1403;
constexpr int kTextTypeFirst = 4200;
constexpr int kTypeCount = 28;
constexpr int kInputCount = 15;
constexpr int kMenuCount = 10;
constexpr std::uint8_t kInputRfid = 3;
constexpr std::uint8_t kRfidOn = 10;

// Localizer texts of the page: control, language text.
constexpr ControlText kPageTexts[] = {
    {201, 101}, {202, 102}, {203, 103}, {204, 104}, {205, 105}, {206, 106},  {211, 107},
    {212, 108}, {213, 109}, {214, 110}, {215, 111}, {216, 112}, {217, 113},  {218, 114},
    {591, 116}, {592, 117}, {593, 118}, {1136, 120}, {1024, 4070}};
constexpr int kMoreText = 115;

// The page's program and its initialised flag (the length boxes and the
// lookup field lists do nothing until the page is filled).
struct PageState {
    Program& program;
    bool& ready;
};

Program* programOf(HWND page) { return reinterpret_cast<Program*>(GetWindowLongPtrW(page, DWLP_USER)); }

TaskSession& sessionOf(PageState& state) { return *state.program.session; }

FormRecord currentForm(PageState& state) {
    return formAt(sessionOf(state).workingForms.data(), state.program.editor.currentForm);
}

std::wstring numbered(const Program& program, int textId, std::size_t number) {
    return LangTextW(program, textId) + WidenAnsi(program.editor.numbers.at(number - 1));
}

// Fills line `n`'s lookup field list and shows its binding. A binding the
// list does not offer (from a task file, or kept from another type or lookup
// file) shows no entry and stays as it is; only a type the user chose for the
// line (`typeChosen`) folds a minus or plus binding onto its plain field.
void fillLookupFieldList(PageState& state, HWND page, std::size_t n, bool typeChosen = false) {
    Program& program = state.program;
    const FormRecord form = currentForm(state);
    const int id = IDC_FORM_FIELD_FIRST + static_cast<int>(n);
    const std::uint8_t type = form.get(FormRec::Type, n);
    const std::uint8_t lookup = form.get(FormRec::Lookup);
    SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
    AddListItem(page, id, LangTextW(program, kTextNil));
    const int items = LookupFieldItemCount(type, lookup);
    if (items > 1) {
        for (std::size_t k = 1; k <= 12; ++k)
            AddListItem(page, id, numbered(program, kTextField, k));
        if (items > 13) {
            for (std::size_t k = 1; k <= 12; ++k)
                AddListItem(page, id, numbered(program, kTextMinusField, k));
            for (std::size_t k = 1; k <= 12; ++k)
                AddListItem(page, id, numbered(program, kTextPlusField, k));
        }
    }
    if (typeChosen)
        form.set(FormRec::LookupField, n, FoldLookupBinding(type, lookup, form.get(FormRec::LookupField, n)));
    EnableControl(page, id, HasLookupField(type, lookup));
    SelectListItem(page, id, form.get(FormRec::LookupField, n));
}

void updateFieldRow(PageState& state, HWND page, std::size_t n) {
    const FormRecord form = currentForm(state);
    const int line = static_cast<int>(n);
    const std::uint8_t type = form.get(FormRec::Type, n);
    EnableControl(page, IDC_FORM_PROMPT_FIRST + line, HasPrompt(type));
    EnableControl(page, IDC_FORM_INPUT_FIRST + line, HasInputSource(type));
    EnableControl(page, IDC_FORM_FIELD_FIRST + line, HasLookupField(type, form.get(FormRec::Lookup)));
    EnableControl(page, IDC_FORM_MIN_FIRST + line, HasLengthLimits(type));
    EnableControl(page, IDC_FORM_MAX_FIRST + line, HasLengthLimits(type));
    EnableControl(page, IDC_FORM_MORE_FIRST + line, HasFieldProperties(type));
}

void enableSaveControls(HWND page, std::uint8_t record) {
    const bool save = record == kRecordSave || record == kRecordSaveUpdate;
    EnableControl(page, IDC_FORM_INDEX, save);
    EnableControl(page, IDC_FORM_ADVANCED, save);
}

void setLengthBox(HWND page, int id, std::size_t digits, unsigned value) {
    LimitNumberBox(page, id, digits);
    SetControlNumber(page, id, value);
}

void initFormPage(PageState& state, HWND page) {
    Program& program = state.program;
    TaskSession& session = sessionOf(state);
    std::memcpy(session.workingForms.data(), session.task.blocks.g_Form, session.workingForms.size());
    for (std::size_t k = 1; k <= kFormCount; ++k)
        AddListItem(page, IDC_FORM_LIST, numbered(program, kTextForm, k));
    AddListItem(page, IDC_FORM_INDEX, LangTextW(program, kTextNone));
    for (std::size_t k = 1; k <= kFormLines; ++k)
        AddListItem(page, IDC_FORM_INDEX, numbered(program, kTextLine, k));
    for (int list : {IDC_FORM_ESC, IDC_FORM_NEXT}) {
        AddListItem(page, list, LangTextW(program, kTextMain));
        for (std::size_t k = 1; k <= kFormCount; ++k)
            AddListItem(page, list, numbered(program, kTextForm, k));
        for (std::size_t k = 1; k <= kMenuCount; ++k)
            AddListItem(page, list, numbered(program, kTextMenu, k));
    }
    AddListItem(page, IDC_FORM_LOOKUP, LangTextW(program, kTextNil));
    for (int k = 0; k < 5; ++k)
        AddListItem(page, IDC_FORM_LOOKUP, LangTextW(program, kTextLookupFirst + k));
    for (int k = 0; k < 4; ++k)
        AddListItem(page, IDC_FORM_RECORD, LangTextW(program, kTextRecordFirst + k));
    for (int n = 0; n < static_cast<int>(kFormLines); ++n) {
        AddListItem(page, IDC_FORM_TYPE_FIRST + n, LangTextW(program, kTextNil));
        for (int t = 1; t < kTypeCount; ++t)
            AddListItem(page, IDC_FORM_TYPE_FIRST + n, LangTextW(program, kTextTypeFirst + t - 1));
        for (int i = 0; i < kInputCount; ++i)
            AddListItem(page, IDC_FORM_INPUT_FIRST + n, LangTextW(program, kTextInputFirst + i));
    }
}

// Shows the current form. Its lengths are shown as they are stored: the
// boxes' handlers take nothing meanwhile, so a length from a task file past a
// box's rule stays as it is, however often the form is shown, until the user
// edits that box.
void showCurrentForm(PageState& state, HWND page) {
    const Filling showing(state.ready, false);
    Program& program = state.program;
    program.editor.maximumEdited.fill(false);
    const FormRecord form = currentForm(state);
    SelectListItem(page, IDC_FORM_LIST, static_cast<int>(program.editor.currentForm));
    SelectListItem(page, IDC_FORM_INDEX, form.get(FormRec::IndexField));
    SelectListItem(page, IDC_FORM_ESC, form.get(FormRec::Esc));
    SelectListItem(page, IDC_FORM_NEXT, form.get(FormRec::Next));
    SelectListItem(page, IDC_FORM_LOOKUP, form.get(FormRec::Lookup));
    SelectListItem(page, IDC_FORM_RECORD, form.get(FormRec::Record));
    bool alco = false;
    for (std::size_t n = 0; n < kFormLines; ++n) {
        const int line = static_cast<int>(n);
        const std::uint8_t type = form.get(FormRec::Type, n);
        SelectListItem(page, IDC_FORM_TYPE_FIRST + line, type);
        EnableControl(page, IDC_FORM_TYPE_FIRST + line, type != kTypeNil);
        LimitStoredText(page, IDC_FORM_PROMPT_FIRST + line, FormRec::zPrompt.maxLength);
        SetControlTextAnsi(page, IDC_FORM_PROMPT_FIRST + line, form.text(FormRec::zPrompt, n));
        SelectListItem(page, IDC_FORM_INPUT_FIRST + line, form.get(FormRec::Input, n));
        const std::size_t digits = LengthBoxDigits(type);
        // Read both before filling: the minimum box's handler reads the stored maximum.
        const unsigned minimum = GetFieldMinLength(form, n), maximum = GetFieldMaxLength(form, n);
        setLengthBox(page, IDC_FORM_MIN_FIRST + line, digits, minimum);
        setLengthBox(page, IDC_FORM_MAX_FIRST + line, digits, maximum);
        fillLookupFieldList(state, page, n);
        updateFieldRow(state, page, n);
        alco = alco || IsAlcoCodeType(type);
    }
    EnableControl(page, IDC_FORM_PONDLE, alco);
    if (const std::optional<std::size_t> next = NextFreeLine(form))
        EnableControl(page, IDC_FORM_TYPE_FIRST + static_cast<int>(*next), true);
    enableSaveControls(page, form.get(FormRec::Record));
    SetChecked(page, IDC_FORM_PONDLE, form.get(FormRec::bPondleCheck) != 0);
}

void localize(Program& program, HWND page) {
    if (!program.language.languageLoaded())
        return;
    LocalizeControls(program, page, kPageTexts);
    for (int n = 0; n < static_cast<int>(kFormLines); ++n)
        LocalizeControl(program, page, IDC_FORM_MORE_FIRST + n, kMoreText);
}

void typeChanged(PageState& state, HWND page, std::size_t n) {
    Program& program = state.program;
    const FormRecord form = currentForm(state);
    const int line = static_cast<int>(n);
    const int chosen = ListSelection(page, IDC_FORM_TYPE_FIRST + line);
    const std::uint8_t oldType = form.get(FormRec::Type, n);
    const TypeChange change = ChangeFieldType(form, n, static_cast<std::uint8_t>(chosen < 0 ? 0 : chosen),
                                              program.session->task.blocks.g_WeightCode);
    SelectListItem(page, IDC_FORM_TYPE_FIRST + line, change.type);
    if (n + 1 < kFormLines)
        EnableControl(page, IDC_FORM_TYPE_FIRST + line + 1, change.type != kTypeNil);
    EnableControl(page, IDC_FORM_PONDLE, change.alcoField);
    if (change.refusal != 0) {
        // The line stays as it was: its type, lengths and binding.
        EditorMessage(program, page, kCaptionError, change.refusal, kMessageOk | kMessageIconError);
        return;
    }
    // So does a change that was undone ("nil" above a used line).
    if (change.type == oldType)
        return;
    setLengthBox(page, IDC_FORM_MIN_FIRST + line, 4, 0);
    setLengthBox(page, IDC_FORM_MAX_FIRST + line, 4, MaxLengthLimit(change.type));
    fillLookupFieldList(state, page, n, true);
    updateFieldRow(state, page, n);
}

void lengthChanged(PageState& state, HWND page, std::size_t n, bool minimum) {
    const FormRecord form = currentForm(state);
    const int id = (minimum ? IDC_FORM_MIN_FIRST : IDC_FORM_MAX_FIRST) + static_cast<int>(n);
    const std::string text = ControlTextAnsi(page, id);
    const unsigned stored = minimum ? GetFieldMinLength(form, n) : GetFieldMaxLength(form, n);
    if (RefusedAsTooLong(state.program, page, id, text, std::to_string(stored)))
        return;
    const BoxEntry entry = minimum ? MinLengthChanged(form, n, text) : MaxLengthChanged(form, n, text);
    if (entry.rewrite)
        WriteRuleText(page, id, *entry.rewrite);
}

void maxLengthLeft(HWND page, std::size_t n) {
    const int line = static_cast<int>(n);
    const MaxLengthLeave leave =
        MaxLengthLeft(ControlTextAnsi(page, IDC_FORM_MIN_FIRST + line), ControlTextAnsi(page, IDC_FORM_MAX_FIRST + line));
    // The rule's own numbers ("1024", minimum + 1), cut to the type's limit
    // by the box's change handler: a box of 3 digits takes them too.
    if (leave.first)
        WriteRuleText(page, IDC_FORM_MAX_FIRST + line, *leave.first);
    if (leave.second)
        WriteRuleText(page, IDC_FORM_MAX_FIRST + line, *leave.second);
}

void applyForms(PageState& state) {
    TaskSession& session = sessionOf(state);
    ClearUnusedFieldProperties(session.workingForms.data());
    std::memcpy(session.task.blocks.g_Form, session.workingForms.data(), sizeof session.task.blocks.g_Form);
    CommitForms(session.task, state.program.language);
}

// A line control: its column and line, or false.
bool lineOf(int id, int first, std::size_t& n) {
    if (id < first || id >= first + static_cast<int>(kFormLines))
        return false;
    n = static_cast<std::size_t>(id - first);
    return true;
}

bool command(PageState& state, HWND page, int id, int code) {
    // A box whose refusal is being said holds still: the maximum length's rule
    // on losing the focus would otherwise take the refused text.
    if (RefusalShown(page, id))
        return true;
    Program& program = state.program;
    TaskEditorState& editor = program.editor;
    const FormRecord form = currentForm(state);
    std::size_t n = 0;
    if (lineOf(id, IDC_FORM_TYPE_FIRST, n)) {
        if (code == CBN_SELCHANGE)
            typeChanged(state, page, n);
        return true;
    }
    if (lineOf(id, IDC_FORM_PROMPT_FIRST, n)) {
        if (code == EN_CHANGE)
            if (const auto text = TypedTextAnsi(program, page, id, form.text(FormRec::zPrompt, n)))
                form.setEditedText(FormRec::zPrompt, n, *text);
        return true;
    }
    if (lineOf(id, IDC_FORM_INPUT_FIRST, n)) {
        // Only a source the user chose is stored, and only choosing RFID
        // switches the RFID reader on: a line that holds RFID from the file
        // leaves the reader type as it is.
        if (const auto input = ChosenListItem(page, id, code)) {
            form.set(FormRec::Input, n, *input);
            std::uint8_t& readerType = program.session->task.blocks.g_Settings[SettingsRec::ReaderType.offset];
            if (*input == kInputRfid && readerType < kRfidOn)
                readerType = static_cast<std::uint8_t>(readerType + kRfidOn);
        }
        return true;
    }
    if (lineOf(id, IDC_FORM_MIN_FIRST, n)) {
        if (code == EN_CHANGE && state.ready)
            lengthChanged(state, page, n, true);
        return true;
    }
    if (lineOf(id, IDC_FORM_MAX_FIRST, n)) {
        // Its rule on losing the focus is for a maximum the user edited: a
        // box the focus only passes keeps the length the form holds.
        if (code == EN_CHANGE && state.ready) {
            editor.maximumEdited.at(n) = true;
            lengthChanged(state, page, n, false);
        } else if (code == EN_KILLFOCUS && editor.maximumEdited.at(n)) {
            maxLengthLeft(page, n);
        }
        return true;
    }
    if (lineOf(id, IDC_FORM_FIELD_FIRST, n)) {
        if (const auto chosen = ChosenListItem(page, id, code); chosen && state.ready)
            form.set(FormRec::LookupField, n, *chosen);
        return true;
    }
    if (lineOf(id, IDC_FORM_MORE_FIRST, n)) {
        if (code == BN_CLICKED) {
            editor.currentField = n;
            ShowFieldPropsDlg(program, page);
        }
        return true;
    }
    switch (id) {
    case IDC_FORM_LIST:
        if (code == CBN_SELCHANGE) {
            const int chosen = ListSelection(page, id);
            if (chosen >= 0 && static_cast<std::size_t>(chosen) != editor.currentForm) {
                editor.currentForm = static_cast<std::size_t>(chosen);
                showCurrentForm(state, page);
                CheckBindBarcodeForms(program, page, editor.currentForm, 0);
            }
        }
        return true;
    case IDC_FORM_LOOKUP:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            form.set(FormRec::Lookup, *chosen);
            for (std::size_t line = 0; line < kFormLines; ++line)
                fillLookupFieldList(state, page, line);
            CheckBindBarcodeForms(program, page, editor.currentForm, 0);
        }
        return true;
    case IDC_FORM_NEXT:
        if (const auto chosen = ChosenListItem(page, id, code))
            form.set(FormRec::Next, *chosen);
        return true;
    case IDC_FORM_ESC:
        if (const auto chosen = ChosenListItem(page, id, code))
            form.set(FormRec::Esc, *chosen);
        return true;
    case IDC_FORM_RECORD:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            form.set(FormRec::Record, *chosen);
            CheckBindBarcodeForms(program, page, editor.currentForm, 0);
            enableSaveControls(page, form.get(FormRec::Record));
        }
        return true;
    case IDC_FORM_TIMESTAMP:
        if (code == BN_CLICKED)
            ShowTimeStampDlg(program, page);
        return true;
    case IDC_FORM_ADVANCED:
        if (code == BN_CLICKED)
            ShowFormPropsDlg(program, page);
        return true;
    case IDC_FORM_RESET:
        if (code == BN_CLICKED) {
            ResetAllForms(sessionOf(state).workingForms.data(), program.language);
            editor.currentForm = 0;
            showCurrentForm(state, page);
        }
        return true;
    case IDC_FORM_BRUNCH:
        if (code == BN_CLICKED) {
            editor.branchForm = editor.currentForm;
            ShowBrunchDlg(program, page);
        }
        return true;
    case IDC_FORM_PONDLE:
        if (code == BN_CLICKED)
            form.set(FormRec::bPondleCheck, IsChecked(page, id) ? 1 : 0);
        return true;
    default:
        return false;
    }
}

}  // namespace

INT_PTR CALLBACK FormPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        SetWindowLongPtrW(page, DWLP_USER, sheetPage->lParam);
        Program& program = *programOf(page);
        PageState state{program, program.editor.formPageReady};
        state.ready = false;
        program.editor.currentForm = 0;
        localize(program, page);
        initFormPage(state, page);
        showCurrentForm(state, page);
        state.ready = true;
        return TRUE;
    }
    case WM_COMMAND:
        if (Program* program = programOf(page)) {
            PageState state{*program, program->editor.formPageReady};
            return command(state, page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
        }
        return FALSE;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(PSN_APPLY)) {
            if (Program* program = programOf(page)) {
                PageState state{*program, program->editor.formPageReady};
                applyForms(state);
            }
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace daskor
