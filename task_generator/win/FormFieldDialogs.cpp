// The form field dialogs of the form page: date and time stamp
// (TIMESTAMPDLG), form properties (FORMADVANCEDLG), field properties
// (ADVANCEDLG) and lookup field properties (LOOKUPADVANCEDLG). They edit the
// working forms at once; their Cancel puts back the record as it was when
// they opened.
#include <cstring>

#include "DaskorResources.h"
#include "EditorChecks.h"
#include "FormEditRules.h"
#include "PageState.h"
#include "Program.h"
#include "TaskEditor.h"

namespace daskor {

namespace {

constexpr int kCaptionError = 2601;
constexpr int kCaptionWarning = 2602;
constexpr int kTextNil = 1304;
constexpr int kTextVariable = 1305;
// The "First" numbers each start a run of consecutive language texts. fillList adds the list
// position, so item 1 of the date style list is text 1542. A list can only grow while the numbers
// after its run are free.
constexpr int kTextStampFirst = 1501;
constexpr int kTextYearFormatFirst = 1521;
constexpr int kTextDateStyleFirst = 1541;
constexpr int kTextAlignmentFirst = 1561;
constexpr int kTextCheckDigitFirst = 1581;
constexpr int kTextAutoEnterFirst = 1601;
constexpr int kTextInvalidValue = 2854;
constexpr int kTextEnterScanWarning = 2858;
// The preview heads reuse texts 144 and 150, which the localizer table below also gives to
// controls 202 and 204.
constexpr int kTextDateHead = 144;
constexpr int kTextTimeHead = 150;
constexpr int kTextVariableNameBase = 4215;  // + k: variable k
// These stand in for the heads when no language is loaded; see previewHead.
constexpr char kDateHead[] = "Date Format : ";
constexpr char kTimeHead[] = "Time Format : ";
constexpr std::uint8_t kAutoEnterScan = 2;  // "ENTER+Scan"
// LoadCodeSlot cuts a variable's name to this many bytes before copying it into a slot. The cut is
// the only bound on that copy, so the slot's code array must hold at least 30 bytes.
constexpr std::size_t kVariableNameMax = 30;
constexpr unsigned kFixedLengthLimit = 255;

// Localizer tables: control (0 the caption) and language text.
constexpr ControlText kStampTexts[] = {{0, 141},   {201, 142}, {101, 143}, {202, 144}, {102, 145}, {103, 146},
                                       {104, 147}, {105, 148}, {203, 149}, {204, 150}, {106, 151}, {107, 152},
                                       {108, 153}, {109, 154}, {IDOK, 51}, {IDCANCEL, 52}};
// There is no entry for control 0 here, because fillFormPropsDlg builds the caption itself from
// the form's index.
constexpr ControlText kFormPropsTexts[] = {{101, 172}, {102, 173}, {IDOK, 51}, {IDCANCEL, 52}};
constexpr ControlText kFieldPropsTexts[] = {{0, 191},   {201, 192}, {202, 193}, {203, 194}, {101, 195}, {102, 196},
                                            {103, 197}, {104, 198}, {105, 199}, {204, 200}, {106, 201}, {205, 202},
                                            {206, 203}, {107, 204}, {108, 205}, {207, 206}, {208, 207}, {IDOK, 51},
                                            {IDCANCEL, 52}};
// The controls that both field dialogs localize under the same number can still have different
// texts: 101 is text 195 in the table above and 225 here.
constexpr ControlText kLookupPropsTexts[] = {{0, 221},   {201, 222}, {202, 223}, {203, 224}, {101, 225},
                                             {102, 226}, {103, 227}, {104, 228}, {IDOK, 51}, {IDCANCEL, 52}};

// One open field dialog: the current form of the working copy and its field.
struct FieldDialog {
    Program& program;
    // A handle on a record inside session->workingForms, not a copy of it. That is why set() can
    // be called through a const reference, and why writing to form.data() in cancel restores the
    // working form itself.
    FormRecord form;
    // Picks the record in the working forms and also its place in editor.backup, at formIndex *
    // kFormRecordSize.
    std::size_t formIndex;
    std::size_t field;
    // False while the fill function runs. Setting the text of an edit box raises EN_CHANGE just as
    // typing does, so the handlers that test this flag can leave a stored value alone until the
    // dialog is complete.
    bool filled = false;
    // The tick of the input mark box. The record has no column for it, only the mark itself with 0
    // for none, so the tick is kept here and takes effect at OK.
    bool markShown = false;
};

// Gives null until WM_INITDIALOG has attached the state, which dialogProc tests for.
FieldDialog* dialogOf(HWND dialog) { return StateOf<FieldDialog>(dialog); }

// Keeps the state handed over by runDialog with the window and takes the backup of this one
// record. It must run before any control is filled or edited, since cancel and
// partialBarcodeAsOpened both take the backup as the record at opening.
FieldDialog* attach(HWND dialog, LPARAM lParam) {
    auto* state = KeepHandedState<FieldDialog>(dialog, lParam);
    std::memcpy(state->program.editor.backup.data() + state->formIndex * kFormRecordSize, state->form.data(),
                kFormRecordSize);
    return state;
}

// Edits go into the working form as they are made, so Cancel has to copy the whole record back.
// The result 0 tells the caller that nothing was accepted, where OK gives 1.
void cancel(FieldDialog& state, HWND dialog) {
    std::memcpy(state.form.data(), state.program.editor.backup.data() + state.formIndex * kFormRecordSize,
                kFormRecordSize);
    EndDialog(dialog, 0);
}

// Items are added in text order and their positions are what the record stores, directly or
// shifted by one. The order of the texts is therefore part of the data format.
void fillList(const Program& program, HWND dialog, int id, int firstText, int count) {
    for (int i = 0; i < count; ++i)
        AddListItem(dialog, id, LangTextW(program, firstText + i));
}

void showNumbers(FieldDialog& state, HWND dialog) {
    SetControlTextAnsi(dialog, IDC_FIELD_FORM_NUMBER, state.program.editor.numbers.at(state.formIndex));
    SetControlTextAnsi(dialog, IDC_FIELD_LINE_NUMBER, state.program.editor.numbers.at(state.field));
}

// A one-character box that shows `shown` and stores its first character into
// `stored` (0 when empty); a character the code page lacks is refused and
// `stored` stays. A second character typed or pasted is refused as past the
// box's field (LimitStoredText); what the dialog shows as it opens (a
// separator of two characters from an older task file) is kept as it is
// until the user edits the box: false when nothing is to be stored.
bool oneCharacter(FieldDialog& state, HWND dialog, int id, std::string_view shown, std::uint8_t& stored) {
    // The fill function's own writes arrive here as changes too, and nothing was typed yet.
    if (!state.filled)
        return false;
    // No value means the text was refused. A text equal to the one shown is no edit, so a stored
    // separator of two characters is not cut to one merely by a notification.
    const std::optional<std::string> text = TypedTextAnsi(state.program, dialog, id, shown);
    if (!text || *text == shown)
        return false;
    // The cast goes through an unsigned byte so that code page characters above 127 keep their
    // value: a char of -23 is stored as 233.
    stored = text->empty() ? 0 : static_cast<std::uint8_t>((*text)[0]);
    return true;
}

// A number box that stores `stored`: the rule applied to its text; returns
// the value taken (`stored` when a text past its digits is refused).
unsigned numberBox(Program& program, HWND dialog, int id, unsigned limit, unsigned stored) {
    const std::string text = ControlTextAnsi(dialog, id);
    // Handing back the stored value lets the callers write the result without a test of their own,
    // since a refused text then changes nothing.
    if (RefusedAsTooLong(program, dialog, id, text, std::to_string(stored)))
        return stored;
    const BoxEntry entry = NumberBoxRule(text, limit);
    // The rule may want other text in the box than was typed; the value returned below is the one
    // that belongs to the rewritten text.
    if (entry.rewrite)
        WriteRuleText(dialog, id, *entry.rewrite);
    return entry.value;
}

// A fixed data length box (of ADVANCEDLG or LOOKUPADVANCEDLG). It opens with
// the stored length as it is: a big data field's length has two bytes, and a
// task file made elsewhere may hold one past what the box's rule takes, which
// nothing typed has changed. A length typed, by the number box rule up to
// 255, is the whole length.
void fixedLengthChanged(FieldDialog& state, HWND dialog, int id) {
    // Without this test the EN_CHANGE from filling the box would put the stored length through the
    // 255 rule. A stored 1000 would then be changed by just opening the dialog.
    if (!state.filled)
        return;
    SetFieldFixedLength(state.form, state.field,
                        numberBox(state.program, dialog, id, kFixedLengthLimit,
                                  GetFieldFixedLength(state.form, state.field)));
}

// ---------------------------------------------------------------- TIMESTAMPDLG

using TS = FormRec::TimeStamp;

// Ties a check box to its record column and to the preview it affects. Both the fill and the
// command function walk the table, so a further check box of this kind needs just one more row.
struct StampCheck {
    int control;
    ByteField column;
    bool date;  // changes the date preview, else the time preview
};
// The tick that separates date from time is counted with the time, so it redraws the time preview
// and leaves the date preview as it is.
constexpr StampCheck kStampChecks[] = {
    {IDC_STAMP_SEPARATE, TS::SeparateDateTime, false}, {IDC_STAMP_YEAR, TS::Year, true},
    {IDC_STAMP_MONTH, TS::Month, true},                {IDC_STAMP_DAY, TS::Day, true},
    {IDC_STAMP_DATE_SEP_ON, TS::SeparateDate, true},   {IDC_STAMP_HOUR, TS::Hour, false},
    {IDC_STAMP_MINUTE, TS::Minute, false},             {IDC_STAMP_SECOND, TS::Second, false},
    {IDC_STAMP_TIME_SEP_ON, TS::SeparateTime, false}};

// Whether a language is loaded decides, not whether its text is empty: with a language loaded, an
// empty slot gives an empty head.
std::string previewHead(const Program& program, int id, const char* builtin) {
    return program.language.languageLoaded() ? std::string(program.language.slot(id)) : std::string(builtin);
}

// The preview becomes the text of the date group's control. It is built from the record and not
// from the controls, so a handler must store its change before calling this.
void showDateFormat(FieldDialog& state, HWND dialog) {
    SetControlTextAnsi(dialog, IDC_STAMP_DATE_GROUP,
                      DateFormatPreview(state.form, previewHead(state.program, kTextDateHead, kDateHead)));
}

// The time counterpart of showDateFormat, with the same need to store first.
void showTimeFormat(FieldDialog& state, HWND dialog) {
    SetControlTextAnsi(dialog, IDC_STAMP_TIME_GROUP,
                      TimeFormatPreview(state.form, previewHead(state.program, kTextTimeHead, kTimeHead)));
}

void fillTimeStampDlg(FieldDialog& state, HWND dialog) {
    const Program& program = state.program;
    const FormRecord& form = state.form;
    // The "nil" item takes position 0 and moves the two stamp places to 1 and 2. A stored 2
    // therefore selects text 1502, and 0 means no stamp.
    AddListItem(dialog, IDC_STAMP_PLACE, LangTextW(program, kTextNil));
    fillList(program, dialog, IDC_STAMP_PLACE, kTextStampFirst, 2);
    fillList(program, dialog, IDC_STAMP_YEAR_FORMAT, kTextYearFormatFirst, 2);
    fillList(program, dialog, IDC_STAMP_DATE_STYLE, kTextDateStyleFirst, 3);
    // Selection comes after filling, because a position can only be selected once the list has
    // that item.
    SelectListItem(dialog, IDC_STAMP_PLACE, form.get(TS::Stamp));
    SelectListItem(dialog, IDC_STAMP_YEAR_FORMAT, form.get(TS::YearFormat));
    SelectListItem(dialog, IDC_STAMP_DATE_STYLE, form.get(TS::DateStyle));
    for (const StampCheck& check : kStampChecks)
        SetChecked(dialog, check.control, form.get(check.column) != 0);
    LimitStoredText(dialog, IDC_STAMP_DATE_SEP, 1);
    LimitStoredText(dialog, IDC_STAMP_TIME_SEP, 1);
    SetControlTextAnsi(dialog, IDC_STAMP_DATE_SEP, form.text(TS::DateSeparator));
    SetControlTextAnsi(dialog, IDC_STAMP_TIME_SEP, form.text(TS::TimeSeparator));
    showDateFormat(state, dialog);
    showTimeFormat(state, dialog);
}

// Returns whether the control belongs to this dialog, which dialogProc passes on to Windows. Each
// accepted change is stored in the working form at once and followed by the preview it affects.
bool timeStampCommand(FieldDialog& state, HWND dialog, int id, int code) {
    const FormRecord& form = state.form;
    for (const StampCheck& check : kStampChecks)
        if (check.control == id) {
            // Other notifications of a check box, such as a focus change, count as handled but
            // must not flip it.
            if (code == BN_CLICKED) {
                form.set(check.column, ToggleChecked(dialog, id) ? 1 : 0);
                check.date ? showDateFormat(state, dialog) : showTimeFormat(state, dialog);
            }
            return true;
        }
    switch (id) {
    case IDC_STAMP_PLACE:
        // A value is there only when the notification reports a choice. The same pattern guards
        // every list in these dialogs.
        if (const auto chosen = ChosenListItem(dialog, id, code))
            form.set(TS::Stamp, *chosen);
        return true;
    case IDC_STAMP_YEAR_FORMAT:
        if (const auto chosen = ChosenListItem(dialog, id, code)) {
            form.set(TS::YearFormat, *chosen);
            showDateFormat(state, dialog);
        }
        return true;
    case IDC_STAMP_DATE_STYLE:
        if (const auto chosen = ChosenListItem(dialog, id, code)) {
            form.set(TS::DateStyle, *chosen);
            showDateFormat(state, dialog);
        }
        return true;
    case IDC_STAMP_DATE_SEP:
    case IDC_STAMP_TIME_SEP:
        if (code == EN_CHANGE) {
            const bool date = id == IDC_STAMP_DATE_SEP;
            const TextField field = date ? TS::DateSeparator : TS::TimeSeparator;
            // Typing "/" gives 47 here and is stored as a text of one character. Emptying the box
            // gives 0, which becomes an empty text and not a text holding a zero byte.
            std::uint8_t separator = 0;
            if (oneCharacter(state, dialog, id, form.text(field), separator)) {
                form.setText(field, separator ? std::string(1, static_cast<char>(separator)) : std::string());
                date ? showDateFormat(state, dialog) : showTimeFormat(state, dialog);
            }
        }
        return true;
    // There is nothing left to store, as the working form already has every edit.
    case IDOK:
        EndDialog(dialog, 1);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- FORMADVANCEDLG

void fillFormPropsDlg(FieldDialog& state, HWND dialog) {
    const FormRecord& form = state.form;
    // The caption depends on which form is open, so it is set here after the localizer has run.
    SetWindowTextW(dialog, WidenAnsi(FormPropsCaption(state.program.language, state.formIndex)).c_str());
    SetChecked(dialog, IDC_FORMPROPS_READ_ONCE, form.get(FormRec::bReadOnce) != 0);
    SetChecked(dialog, IDC_FORMPROPS_CHANGE_NAME, form.get(FormRec::bExportName) != 0);
    LimitStoredText(dialog, IDC_FORMPROPS_NAME, FormRec::zExportName.maxLength);
    SetControlTextAnsi(dialog, IDC_FORMPROPS_NAME, form.text(FormRec::zExportName));
    // The name stays visible when the tick is off; it just can't be edited.
    EnableControl(dialog, IDC_FORMPROPS_NAME, form.get(FormRec::bExportName) != 0);
}

bool formPropsCommand(FieldDialog& state, HWND dialog, int id, int code) {
    Program& program = state.program;
    const FormRecord& form = state.form;
    switch (id) {
    case IDC_FORMPROPS_CHANGE_NAME:
        if (code == BN_CLICKED) {
            // This box is read, while the read-once box below is toggled. The two calls are not
            // interchangeable: toggling a box that has already flipped itself would undo the
            // click.
            const bool on = IsChecked(dialog, id);
            form.set(FormRec::bExportName, on ? 1 : 0);
            // Taking the tick away disables the box but keeps the name in the record, so ticking
            // again brings it back.
            EnableControl(dialog, IDC_FORMPROPS_NAME, on);
        }
        return true;
    case IDC_FORMPROPS_READ_ONCE:
        if (code == BN_CLICKED)
            form.set(FormRec::bReadOnce, ToggleChecked(dialog, id) ? 1 : 0);
        return true;
    case IDC_FORMPROPS_NAME:
        if (code == EN_CHANGE)
            if (const auto name = TypedTextAnsi(program, dialog, id, form.text(FormRec::zExportName)))
                form.setEditedText(FormRec::zExportName, *name);
        return true;
    case IDOK: {
        Task& task = program.session->task;
        const std::string name(form.text(FormRec::zExportName));
        // The name is compared with the forms of the task, not with the working copies, and
        // whether or not the change-name tick is set. The form's own index is passed so that the
        // search knows which record is being edited.
        if (const std::optional<std::size_t> other = FindSameExportName(task.blocks.g_Form, state.formIndex, name)) {
            EditorMessageText(program, dialog, kCaptionError, SameExportNameText(task, program.language, *other),
                              kMessageOk | kMessageIconError);
            // Returning without EndDialog keeps the dialog open with the name still in it, so the
            // user can change it or cancel.
            return true;
        }
        // The accepted name goes into the task's own record as well as the working form. The
        // search above reads the task, so the next form edited is checked against this name even
        // before the working forms are stored.
        formAt(task, state.formIndex).setEditedText(FormRec::zExportName, name);
        EndDialog(dialog, 1);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- code slots

void loadSlot(FieldDialog& state, CodeSlot& slot, ByteColumn isVariable, ByteColumn number, TextColumn codes) {
    const FormRecord& form = state.form;
    // Only a flag of exactly 1 means a variable; any other value loads the codes.
    LoadCodeSlot(state.program, slot, form.get(isVariable, state.field) == 1, form.get(number, state.field),
                 form.text(codes, state.field));
}

// The field's prefix and suffix into the editor's slots, shown in the
// dialog's two code boxes.
void attachSlots(FieldDialog& state, HWND dialog, int prefixBox, int suffixBox) {
    Program& program = state.program;
    // The slots live in program.editor and are shared by the field dialogs, so both are loaded
    // afresh before a box is attached. A box attached first would be tied to what the last dialog
    // left there.
    loadSlot(state, program.editor.prefix, FormRec::bPrefixVar, FormRec::nPrefixVar, FormRec::zPrefix);
    loadSlot(state, program.editor.suffix, FormRec::bSuffixVar, FormRec::nSuffixVar, FormRec::zSuffix);
    AttachCodeBox(program, GetDlgItem(dialog, prefixBox), program.editor.prefix);
    AttachCodeBox(program, GetDlgItem(dialog, suffixBox), program.editor.suffix);
}

// OK of the field dialogs: the slot into the field's columns. A variable
// empties the codes of a field but leaves a lookup field's; codes reset the
// variable number of a field but leave a lookup field's.
void storeSlot(FieldDialog& state, const CodeSlot& slot, ByteColumn isVariable, ByteColumn number, TextColumn codes,
               bool lookupField) {
    // Compares the slot with the record and, if they differ, writes it back as either a variable
    // or codes. The flag column decides which of the two a later load reads, so it is set in both
    // branches.
    const FormRecord& form = state.form;
    const std::size_t n = state.field;
    // A slot still as the field loaded it stores nothing: the codes of a
    // field that fills its 11 bytes, or those beside a variable, stay whole.
    CodeSlot loaded;
    // The record's columns are not touched while the user edits a slot, so loading them again
    // rebuilds what the slot held at the start or after the last OK.
    loadSlot(state, loaded, isVariable, number, codes);
    // A variable is compared by number, since its slot holds a name and not codes. The codes are
    // compared over the whole array, which works because LoadCodeSlot clears the unused bytes
    // first.
    if (loaded.isVariable == slot.isVariable && (slot.isVariable ? loaded.variable == slot.variable
                                                                 : std::memcmp(loaded.codes, slot.codes, sizeof slot.codes) == 0))
        return;
    if (slot.isVariable) {
        // The number column is one byte wide, so variable numbers must stay within 0 to 255.
        form.set(number, n, static_cast<std::uint8_t>(slot.variable));
        form.set(isVariable, n, 1);
        if (!lookupField)
            form.clear(codes, n);
    } else {
        if (!lookupField)
            form.set(number, n, 0);
        // The column's width is handed on so that the text taken from the slot suits the field and
        // not the slot's own array.
        form.setText(codes, n, fixedText(slot.codes, codes.width));
        form.set(isVariable, n, 0);
    }
}

void storeSlots(FieldDialog& state, bool lookupField) {
    const Program& program = state.program;
    storeSlot(state, program.editor.prefix, FormRec::bPrefixVar, FormRec::nPrefixVar, FormRec::zPrefix, lookupField);
    storeSlot(state, program.editor.suffix, FormRec::bSuffixVar, FormRec::nSuffixVar, FormRec::zSuffix, lookupField);
}

// The slots outlive the dialog but its windows do not, so the box pointers are cleared once it has
// closed. After a dialog that attached no box this changes nothing.
void releaseSlots(Program& program) {
    program.editor.prefix.box = nullptr;
    program.editor.suffix.box = nullptr;
}

// ---------------------------------------------------------------- ADVANCEDLG

std::uint8_t fieldType(const FieldDialog& state) { return state.form.get(FormRec::Type, state.field); }

// Reads the ticks from the record, so a click must be stored before this is called. A fixed data
// field gets all four inputs disabled, whatever its flags say.
void enableBarcodeInput(FieldDialog& state, HWND dialog) {
    const FormRecord& form = state.form;
    const std::size_t n = state.field;
    const bool notFixed = fieldType(state) != kTypeFixedData;
    EnableControl(dialog, IDC_FIELD_START, notFixed && form.get(FormRec::bExtractBarcode, n) != 0);
    EnableControl(dialog, IDC_FIELD_PARTIAL_LENGTH, notFixed && form.get(FormRec::bExtractBarcode, n) != 0);
    EnableControl(dialog, IDC_FIELD_LEADING, notFixed && form.get(FormRec::bLeading, n) != 0);
    // CDVerify serves as both tick and method: 0 is off and any other value is a method.
    EnableControl(dialog, IDC_FIELD_CD_METHOD, notFixed && form.get(FormRec::CDVerify, n) != 0);
}

void fillFieldPropsDlg(FieldDialog& state, HWND dialog) {
    Program& program = state.program;
    const FormRecord& form = state.form;
    const std::size_t n = state.field;
    const std::uint8_t type = fieldType(state);
    const bool fixedData = type == kTypeFixedData;
    showNumbers(state, dialog);

    // 1. Fixed data length and alignment.
    SetChecked(dialog, IDC_FIELD_FIXED, form.get(FormRec::bFixDataLen, n) != 0);
    // Four digits let a two-byte length such as 1200 be shown whole, although a typed length is
    // still held to 255 by the number box rule.
    LimitNumberBox(dialog, IDC_FIELD_FIXED_LENGTH, 4);
    SetControlNumber(dialog, IDC_FIELD_FIXED_LENGTH, GetFieldFixedLength(form, n));
    fillList(program, dialog, IDC_FIELD_ALIGNMENT, kTextAlignmentFirst, 4);
    SelectListItem(dialog, IDC_FIELD_ALIGNMENT, form.get(FormRec::Alignment, n));
    EnableControl(dialog, IDC_FIELD_FIXED_LENGTH, form.get(FormRec::bFixDataLen, n) != 0);
    EnableControl(dialog, IDC_FIELD_ALIGNMENT, form.get(FormRec::bFixDataLen, n) != 0);

    // 2. Initial value.
    if (fixedData) {
        // The tick and text of a fixed data field are left blank here, while what its record holds
        // for them stays stored.
        EnableControl(dialog, IDC_FIELD_INITIAL_ON, false);
    } else {
        SetChecked(dialog, IDC_FIELD_INITIAL_ON, form.get(FormRec::bInitial, n) != 0);
        SetControlTextAnsi(dialog, IDC_FIELD_INITIAL, form.text(FormRec::zInitial, n));
    }
    // The limit depends on the field's type, as does the filter applied when the user types.
    LimitStoredText(dialog, IDC_FIELD_INITIAL, InitialValueLimit(type));
    EnableControl(dialog, IDC_FIELD_INITIAL, !fixedData && IsChecked(dialog, IDC_FIELD_INITIAL_ON));

    // 3. Prefix and suffix.
    SetChecked(dialog, IDC_FIELD_PREFIX_ON, form.get(FormRec::bPrefix, n) != 0);
    SetChecked(dialog, IDC_FIELD_SUFFIX_ON, form.get(FormRec::bSuffix, n) != 0);
    EnableControl(dialog, IDC_FIELD_PREFIX, IsChecked(dialog, IDC_FIELD_PREFIX_ON));
    EnableControl(dialog, IDC_FIELD_SUFFIX, IsChecked(dialog, IDC_FIELD_SUFFIX_ON));
    // The editor slots are loaded here and written back only by OK, unlike the other values, which
    // are stored as they change.
    attachSlots(state, dialog, IDC_FIELD_PREFIX, IDC_FIELD_SUFFIX);

    // 4. Input mark.
    state.markShown = form.get(FormRec::InputMark, n) != 0;
    // markShown was taken from the record for fixed data as well. With the box disabled it can't
    // change, so OK does not clear a mark that this dialog never showed.
    if (fixedData) {
        EnableControl(dialog, IDC_FIELD_MARK_ON, false);
        EnableControl(dialog, IDC_FIELD_MARK, false);
    } else {
        SetChecked(dialog, IDC_FIELD_MARK_ON, state.markShown);
        const std::uint8_t mark = form.get(FormRec::InputMark, n);
        // A mark of 0 must become an empty text; a text made of one zero byte would not compare
        // equal to an empty box later.
        SetControlTextAnsi(dialog, IDC_FIELD_MARK, mark ? std::string(1, static_cast<char>(mark)) : std::string());
        LimitStoredText(dialog, IDC_FIELD_MARK, 1);
        EnableControl(dialog, IDC_FIELD_MARK, state.markShown);
    }

    // 5. Decimal places.
    AddListItem(dialog, IDC_FIELD_DECIMALS, LangTextW(program, kTextVariable));
    // "Variable" sits at position 0, so the position of each further item equals its number of
    // places: a stored 2 selects "2".
    for (int places = 1; places <= 6; ++places)
        AddListItem(dialog, IDC_FIELD_DECIMALS, std::to_wstring(places));
    SelectListItem(dialog, IDC_FIELD_DECIMALS, form.get(FormRec::nDecimals, n));
    EnableControl(dialog, IDC_FIELD_DECIMALS, type == kTypeReal);
    EnableControl(dialog, IDC_FIELD_DECIMALS_LABEL, type == kTypeReal);

    // 6. Partial barcode, as it is stored: a range the OK would not take is
    // named by the OK, not corrected unseen.
    SetChecked(dialog, IDC_FIELD_PARTIAL, form.get(FormRec::bExtractBarcode, n) != 0);
    // The start and length boxes take as many digits as the field's type calls for, so both share
    // one limit.
    const std::size_t digits = LengthBoxDigits(type);
    LimitNumberBox(dialog, IDC_FIELD_START, digits);
    LimitNumberBox(dialog, IDC_FIELD_PARTIAL_LENGTH, digits);
    SetControlNumber(dialog, IDC_FIELD_START, GetFieldStartPosition(form, n));
    SetControlNumber(dialog, IDC_FIELD_PARTIAL_LENGTH, GetFieldPartialLength(form, n));

    // 7. Leading code, check digit, auto ENTER.
    SetChecked(dialog, IDC_FIELD_LEADING_ON, form.get(FormRec::bLeading, n) != 0);
    LimitStoredText(dialog, IDC_FIELD_LEADING, FormRec::zLeading.maxLength);
    SetControlTextAnsi(dialog, IDC_FIELD_LEADING, form.text(FormRec::zLeading, n));
    SetChecked(dialog, IDC_FIELD_CHECK_DIGIT, form.get(FormRec::CDVerify, n) != 0);
    fillList(program, dialog, IDC_FIELD_CD_METHOD, kTextCheckDigitFirst, 8);
    const std::uint8_t method = form.get(FormRec::CDVerify, n);
    // The stored method is one more than its list position. A stored 3 selects position 2, text
    // 1583, while 0 (off) shows the first method in a disabled list.
    SelectListItem(dialog, IDC_FIELD_CD_METHOD, method == 0 ? 0 : method - 1);
    fillList(program, dialog, IDC_FIELD_AUTO_ENTER, kTextAutoEnterFirst, 4);
    // This list is stored without a shift: position 2 is kAutoEnterScan.
    SelectListItem(dialog, IDC_FIELD_AUTO_ENTER, form.get(FormRec::bAutoEnter, n));

    // 8. Enabling by type.
    for (int id : {IDC_FIELD_PARTIAL, IDC_FIELD_LEADING_ON, IDC_FIELD_CHECK_DIGIT, IDC_FIELD_AUTO_ENTER})
        EnableControl(dialog, id, !fixedData);
    enableBarcodeInput(state, dialog);
}

// The field's partial barcode as the dialog opened with it (the backup).
bool partialBarcodeAsOpened(const FieldDialog& state) {
    // The backup is laid out like the working forms, so the same index finds the record as it was
    // at opening.
    const FormRecord opened = formAt(state.program.editor.backup.data(), state.formIndex);
    const FormRecord& form = state.form;
    const std::size_t n = state.field;
    // Values are compared, not keystrokes. A range that was edited and then typed back to its old
    // numbers counts as untouched.
    return form.get(FormRec::bExtractBarcode, n) == opened.get(FormRec::bExtractBarcode, n) &&
           GetFieldStartPosition(form, n) == GetFieldStartPosition(opened, n) &&
           GetFieldPartialLength(form, n) == GetFieldPartialLength(opened, n);
}

// OK over a partial barcode range from the task that nobody edited and the
// OK would not take: "Invalid value!" names the value, its box gets the
// focus, and nothing of the dialog is stored. (A range the user edited is
// corrected by the OK's rule, which says "Invalid value!" too.)
bool refusedUntouchedRange(FieldDialog& state, HWND dialog) {
    // Both tests come first because the refusal is meant for a range that is in use and was not
    // edited; in other cases OK goes on to its own check.
    if (!PartialBarcodeChecked(state.form, state.field) || !partialBarcodeAsOpened(state))
        return false;
    // This only asks for the fault. The record must keep its range, since correcting it is what
    // this path avoids.
    const std::optional<PartialBarcodeFault> fault = PartialBarcodeRefused(state.form, state.field);
    if (!fault)
        return false;
    Program& program = state.program;
    // The number follows the text, so a faulty value of 0 reads "Invalid value! 0".
    EditorMessageText(program, dialog, kCaptionError,
                      program.language.GetLangText(kTextInvalidValue) + " " + std::to_string(fault->value),
                      kMessageOk | kMessageIconError);
    const int box = fault->start ? IDC_FIELD_START : IDC_FIELD_PARTIAL_LENGTH;
    SetFocus(GetDlgItem(dialog, box));
    // Selecting the whole text lets the next digit typed replace the faulty number.
    SendDlgItemMessageW(dialog, box, EM_SETSEL, 0, -1);
    return true;
}

// Stores most edits in the working form at once and updates the controls that depend on them. The
// input mark's tick and the two code slots wait for OK, which also checks the partial barcode
// range.
bool fieldPropsCommand(FieldDialog& state, HWND dialog, int id, int code) {
    Program& program = state.program;
    const FormRecord& form = state.form;
    const std::size_t n = state.field;
    const std::uint8_t type = fieldType(state);
    const bool clicked = code == BN_CLICKED;
    switch (id) {
    case IDC_FIELD_FIXED:
        if (clicked) {
            // Read and not toggled, as for the change-name box; the partial barcode box below is
            // handled the same way.
            const bool on = IsChecked(dialog, id);
            form.set(FormRec::bFixDataLen, n, on ? 1 : 0);
            EnableControl(dialog, IDC_FIELD_FIXED_LENGTH, on);
            EnableControl(dialog, IDC_FIELD_ALIGNMENT, on);
        }
        return true;
    case IDC_FIELD_INITIAL_ON:
        if (clicked) {
            const bool on = ToggleChecked(dialog, id);
            // Only the flag changes. The initial value stays in the record and returns with the
            // tick.
            form.set(FormRec::bInitial, n, on ? 1 : 0);
            EnableControl(dialog, IDC_FIELD_INITIAL, on);
        }
        return true;
    case IDC_FIELD_PREFIX_ON:
    case IDC_FIELD_SUFFIX_ON:
        if (clicked) {
            const bool on = ToggleChecked(dialog, id);
            const bool prefix = id == IDC_FIELD_PREFIX_ON;
            form.set(prefix ? FormRec::bPrefix : FormRec::bSuffix, n, on ? 1 : 0);
            EnableControl(dialog, prefix ? IDC_FIELD_PREFIX : IDC_FIELD_SUFFIX, on);
        }
        return true;
    case IDC_FIELD_MARK_ON:
        if (clicked) {
            // The mark is not cleared here, so taking the tick away and setting it again before OK
            // keeps the character.
            state.markShown = ToggleChecked(dialog, id);
            EnableControl(dialog, IDC_FIELD_MARK, state.markShown);
        }
        return true;
    case IDC_FIELD_PARTIAL:
        if (clicked) {
            // The flag is stored first because enableBarcodeInput reads it from the record.
            form.set(FormRec::bExtractBarcode, n, IsChecked(dialog, id) ? 1 : 0);
            enableBarcodeInput(state, dialog);
        }
        return true;
    case IDC_FIELD_LEADING_ON:
        if (clicked) {
            form.set(FormRec::bLeading, n, ToggleChecked(dialog, id) ? 1 : 0);
            enableBarcodeInput(state, dialog);
        }
        return true;
    case IDC_FIELD_CHECK_DIGIT:
        if (clicked) {
            const bool on = ToggleChecked(dialog, id);
            // Ticked over a list that shows no method (one it does not offer
            // was stored), the first method is the one shown and taken.
            const int shown = ListSelection(dialog, IDC_FIELD_CD_METHOD);
            const int method = shown < 0 ? 0 : shown;
            if (on)
                SelectListItem(dialog, IDC_FIELD_CD_METHOD, method);
            // With position 2 shown, ticking stores 3. Removing the tick stores 0 but leaves the
            // list's selection, so a second tick brings the same method back.
            form.set(FormRec::CDVerify, n, on ? static_cast<std::uint8_t>(method + 1) : 0);
            EnableControl(dialog, IDC_FIELD_CD_METHOD, on);
        }
        return true;
    case IDC_FIELD_CD_METHOD:
        // The list is enabled only while check digit verification is on, so storing a method here
        // does not switch it on behind an empty tick.
        if (const auto chosen = ChosenListItem(dialog, id, code))
            form.set(FormRec::CDVerify, n, static_cast<std::uint8_t>(*chosen + 1));
        return true;
    case IDC_FIELD_AUTO_ENTER:
        if (const auto chosen = ChosenListItem(dialog, id, code)) {
            // The choice is stored before the warning, which informs the user and does not take it
            // back.
            form.set(FormRec::bAutoEnter, n, *chosen);
            if (*chosen == kAutoEnterScan)
                EditorMessage(program, dialog, kCaptionWarning, kTextEnterScanWarning, kMessageOk);
        }
        return true;
    case IDC_FIELD_ALIGNMENT:
        if (const auto chosen = ChosenListItem(dialog, id, code))
            form.set(FormRec::Alignment, n, *chosen);
        return true;
    case IDC_FIELD_DECIMALS:
        if (const auto chosen = ChosenListItem(dialog, id, code))
            form.set(FormRec::nDecimals, n, *chosen);
        return true;
    case IDC_FIELD_FIXED_LENGTH:
        if (code == EN_CHANGE)
            fixedLengthChanged(state, dialog, id);
        return true;
    case IDC_FIELD_INITIAL:
        // The stored value is shown as it is: the type's filter is for what
        // the user types.
        if (code == EN_CHANGE && state.filled) {
            // The stored value is passed as the text that was shown. A refused or unchanged text
            // ends here, so the type's filter never runs over a value the user did not alter.
            const auto typed = TypedTextAnsi(program, dialog, id, form.text(FormRec::zInitial, n));
            if (!typed || *typed == form.text(FormRec::zInitial, n))
                return true;
            const InitialValueEntry entry = FilterInitialValue(type, *typed);
            // Stored before the box is rewritten, because the rewrite raises EN_CHANGE again while
            // this call is still running. If the box then equals the stored value, the comparison
            // above ends that second call.
            form.setText(FormRec::zInitial, n, entry.stored);
            if (entry.rewrite)
                SetControlTextAnsi(dialog, id, *entry.rewrite);
        }
        return true;
    case IDC_FIELD_MARK:
        if (code == EN_CHANGE) {
            // Starts from the stored mark, which oneCharacter replaces only when it returns true.
            // Emptying the box stores 0 but leaves the tick on.
            std::uint8_t mark = form.get(FormRec::InputMark, n);
            const std::string shown = mark ? std::string(1, static_cast<char>(mark)) : std::string();
            if (oneCharacter(state, dialog, id, shown, mark))
                form.set(FormRec::InputMark, n, mark);
        }
        return true;
    case IDC_FIELD_START:
        // As with the fixed length, a stored range must not be put through the rule just because
        // it is being shown.
        if (code == EN_CHANGE && state.filled)
            SetFieldStartPosition(form, n, numberBox(program, dialog, id, GetFieldMaxLength(form, n),
                                                     GetFieldStartPosition(form, n)));
        return true;
    case IDC_FIELD_PARTIAL_LENGTH:
        // The limit is worked out from the record at each change and is not kept, so it follows
        // the field's present values.
        if (code == EN_CHANGE && state.filled)
            SetFieldPartialLength(form, n, numberBox(program, dialog, id, PartialLengthLimit(form, n),
                                                     GetFieldPartialLength(form, n)));
        return true;
    case IDC_FIELD_LEADING:
        if (code == EN_CHANGE)
            if (const auto leading = TypedTextAnsi(program, dialog, id, form.text(FormRec::zLeading, n)))
                form.setEditedText(FormRec::zLeading, n, *leading);
        return true;
    case IDOK: {
        // This has to come before any other step of OK: the check further down corrects the range,
        // and a refusal must leave the record as it was.
        if (refusedUntouchedRange(state, dialog))
            return true;
        // This is where a removed tick finally drops the mark.
        if (!state.markShown)
            form.set(FormRec::InputMark, n, 0);
        bool valid = true;
        // A "fixed data" field has no barcode input: its partial-barcode
        // boxes are disabled, so what they hold is not the user's to put
        // right (a maximum length of 0 has no valid range at all).
        if (PartialBarcodeChecked(form, n)) {
            // The check may change the range in the record, so both boxes are written again to
            // show the user what is now stored.
            valid = CheckPartialBarcodeOnOk(form, n);
            SetControlNumber(dialog, IDC_FIELD_START, GetFieldStartPosition(form, n));
            SetControlNumber(dialog, IDC_FIELD_PARTIAL_LENGTH, GetFieldPartialLength(form, n));
        }
        // The slots are stored even when the range was invalid and the dialog stays open. Cancel
        // still undoes this, as the backup holds the whole record.
        storeSlots(state, false);
        if (valid)
            EndDialog(dialog, 1);
        else
            EditorMessage(program, dialog, kCaptionError, kTextInvalidValue, kMessageOk | kMessageIconError);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- LOOKUPADVANCEDLG

void enableLookupProps(HWND dialog) {
    // Unlike enableBarcodeInput, this reads the ticks from the dialog, so they must be set before
    // it runs. The save tick governs everything else: without it the other ticks are disabled, and
    // so are the inputs beneath them.
    const bool save = IsChecked(dialog, IDC_LFIELD_SAVE);
    for (int id : {IDC_LFIELD_FIXED, IDC_LFIELD_PREFIX_ON, IDC_LFIELD_SUFFIX_ON})
        EnableControl(dialog, id, save);
    EnableControl(dialog, IDC_LFIELD_FIXED_LENGTH, save && IsChecked(dialog, IDC_LFIELD_FIXED));
    EnableControl(dialog, IDC_LFIELD_ALIGNMENT, save && IsChecked(dialog, IDC_LFIELD_FIXED));
    EnableControl(dialog, IDC_LFIELD_PREFIX, save && IsChecked(dialog, IDC_LFIELD_PREFIX_ON));
    EnableControl(dialog, IDC_LFIELD_SUFFIX, save && IsChecked(dialog, IDC_LFIELD_SUFFIX_ON));
}

void fillLookupPropsDlg(FieldDialog& state, HWND dialog) {
    Program& program = state.program;
    const FormRecord& form = state.form;
    const std::size_t n = state.field;
    showNumbers(state, dialog);
    // For a lookup field the bInitial column holds the save tick; in the other field dialog it is
    // the initial value's tick.
    SetChecked(dialog, IDC_LFIELD_SAVE, form.get(FormRec::bInitial, n) != 0);
    SetChecked(dialog, IDC_LFIELD_FIXED, form.get(FormRec::bFixDataLen, n) != 0);
    SetChecked(dialog, IDC_LFIELD_PREFIX_ON, form.get(FormRec::bPrefix, n) != 0);
    SetChecked(dialog, IDC_LFIELD_SUFFIX_ON, form.get(FormRec::bSuffix, n) != 0);
    // Three digits are enough for the largest length the rule accepts from typing, 255.
    LimitNumberBox(dialog, IDC_LFIELD_FIXED_LENGTH, 3);
    SetControlNumber(dialog, IDC_LFIELD_FIXED_LENGTH, GetFieldFixedLength(form, n));
    fillList(program, dialog, IDC_LFIELD_ALIGNMENT, kTextAlignmentFirst, 4);
    SelectListItem(dialog, IDC_LFIELD_ALIGNMENT, form.get(FormRec::Alignment, n));
    attachSlots(state, dialog, IDC_LFIELD_PREFIX, IDC_LFIELD_SUFFIX);
    enableLookupProps(dialog);
}

bool lookupPropsCommand(FieldDialog& state, HWND dialog, int id, int code) {
    const FormRecord& form = state.form;
    const std::size_t n = state.field;
    // Each of these four ticks does the same two things, store its column and refresh the
    // enabling, so a table replaces four cases.
    struct Toggle {
        int control;
        ByteColumn column;
    };
    static constexpr Toggle kToggles[] = {{IDC_LFIELD_SAVE, FormRec::bInitial},
                                          {IDC_LFIELD_FIXED, FormRec::bFixDataLen},
                                          {IDC_LFIELD_PREFIX_ON, FormRec::bPrefix},
                                          {IDC_LFIELD_SUFFIX_ON, FormRec::bSuffix}};
    for (const Toggle& t : kToggles)
        if (t.control == id) {
            if (code == BN_CLICKED) {
                form.set(t.column, n, ToggleChecked(dialog, id) ? 1 : 0);
                enableLookupProps(dialog);
            }
            return true;
        }
    switch (id) {
    case IDC_LFIELD_ALIGNMENT:
        if (const auto chosen = ChosenListItem(dialog, id, code))
            form.set(FormRec::Alignment, n, *chosen);
        return true;
    case IDC_LFIELD_FIXED_LENGTH:
        if (code == EN_CHANGE)
            fixedLengthChanged(state, dialog, id);
        return true;
    case IDOK:
        // The dialog has no input mark box, and its OK leaves a lookup field without a mark.
        form.set(FormRec::InputMark, n, 0);
        // True keeps the codes beside a variable and the variable number beside codes, which a
        // normal field would lose.
        storeSlots(state, true);
        EndDialog(dialog, 1);
        return true;
    default:
        return false;
    }
}

using Filler = void (*)(FieldDialog&, HWND);
using Commander = bool (*)(FieldDialog&, HWND, int, int);

// The common procedure of the four dialogs. They differ in the localizer table chosen by kind, the
// function that fills the controls and the one that handles commands.
INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int kind, Filler fill,
                   Commander commandOf) {
    if (message == WM_INITDIALOG) {
        // The backup taken in attach comes first, so nothing done while filling can get into it.
        FieldDialog& state = *attach(dialog, lParam);
        // Localizing comes before filling so that texts built by the fill function, such as the
        // format previews, are the ones that remain.
        LocalizeFormDialog(state.program, kind, dialog);
        fill(state, dialog);
        // From here on a change in a box counts as the user's.
        state.filled = true;
        return TRUE;
    }
    FieldDialog* state = dialogOf(dialog);
    // Windows sends some messages, WM_SETFONT among them, before WM_INITDIALOG, when no state is
    // attached yet.
    if (!state || message != WM_COMMAND)
        return FALSE;
    // Handled here for all four dialogs. Esc and the close button of a dialog box also arrive as
    // IDCANCEL, so they restore the record too.
    if (LOWORD(wParam) == IDCANCEL) {
        cancel(*state, dialog);
        return TRUE;
    }
    return commandOf(*state, dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
}

INT_PTR runDialog(Program& program, HWND owner, const wchar_t* resource, DLGPROC procedure) {
    // The state can live on the stack because DialogBoxParamW returns only after the dialog has
    // ended. Form and field are fixed at this moment, whatever the editor's current ones become
    // later.
    FieldDialog state{program, formAt(program.session->workingForms.data(), program.editor.currentForm),
                      program.editor.currentForm, program.editor.currentField};
    // The result is 1 after OK and 0 after Cancel; Windows gives -1 when the dialog can't be
    // created.
    const INT_PTR result =
        DialogBoxParamW(program.instance, resource, owner, procedure, reinterpret_cast<LPARAM>(&state));
    releaseSlots(program);
    return result;
}

}  // namespace

// Without a loaded language the texts of the dialog resource stay as they are. The kinds 212 to
// 215 match the numbers the four dialog procedures pass, and an unknown kind changes nothing.
void LocalizeFormDialog(Program& program, int kind, HWND dialog) {
    if (!program.language.languageLoaded())
        return;
    switch (kind) {
    case 212:
        LocalizeControls(program, dialog, kStampTexts);
        break;
    case 213:
        LocalizeControls(program, dialog, kFormPropsTexts);
        break;
    case 214:
        LocalizeControls(program, dialog, kFieldPropsTexts);
        break;
    case 215:
        LocalizeControls(program, dialog, kLookupPropsTexts);
        break;
    default:
        break;
    }
}

// Fills a slot either with a variable's number and name or with plain codes. For a variable the
// codes given are ignored.
void LoadCodeSlot(Program& program, CodeSlot& slot, bool variable, int variableNumber, std::string_view codes) {
    // The whole array is cleared so that the text ends in a zero and storeSlot can compare two
    // slots byte by byte.
    std::memset(slot.codes, 0, sizeof slot.codes);
    slot.isVariable = variable;
    if (variable) {
        // Set only for a variable. With plain codes the old number stays in the slot, so
        // isVariable must be tested before it is read.
        slot.variable = variableNumber;
        // The code array then holds the name to show, not codes: variable 3 shows text 4218.
        std::string name = program.language.GetLangText(kTextVariableNameBase + variableNumber);
        name.resize(std::min(name.size(), kVariableNameMax));
        std::memcpy(slot.codes, name.data(), name.size());
    } else {
        // The codes as the field holds them: one that fills its field has a
        // code more than the grid picks.
        std::memcpy(slot.codes, codes.data(), std::min(codes.size(), sizeof slot.codes - 1));
    }
}

// Windows calls a dialog procedure with four fixed parameters, so each of these small functions
// adds the kind, fill function and command function of its dialog.
INT_PTR CALLBACK TimeStampDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialogProc(dialog, message, wParam, lParam, 212, fillTimeStampDlg, timeStampCommand);
}
INT_PTR CALLBACK FormPropsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialogProc(dialog, message, wParam, lParam, 213, fillFormPropsDlg, formPropsCommand);
}
INT_PTR CALLBACK FieldPropsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialogProc(dialog, message, wParam, lParam, 214, fillFieldPropsDlg, fieldPropsCommand);
}
INT_PTR CALLBACK LookupPropsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialogProc(dialog, message, wParam, lParam, 215, fillLookupPropsDlg, lookupPropsCommand);
}

// The Show functions return runDialog's result, so a caller can tell OK (1) from Cancel (0).
INT_PTR ShowTimeStampDlg(Program& program, HWND owner) {
    return runDialog(program, owner, L"TIMESTAMPDLG", TimeStampDlgProc);
}
INT_PTR ShowFormPropsDlg(Program& program, HWND owner) {
    return runDialog(program, owner, L"FORMADVANCEDLG", FormPropsDlgProc);
}
INT_PTR ShowFieldPropsDlg(Program& program, HWND owner) {
    const FormRecord form = formAt(program.session->workingForms.data(), program.editor.currentForm);
    // The type is read from the working form, so a type changed there but not yet stored in the
    // task already decides which dialog opens.
    if (form.get(FormRec::Type, program.editor.currentField) == kTypeLookup)
        return runDialog(program, owner, L"LOOKUPADVANCEDLG", LookupPropsDlgProc);
    return runDialog(program, owner, L"ADVANCEDLG", FieldPropsDlgProc);
}

}  // namespace daskor
