// The branch functions of a form: BRUNCHDLG chooses the function of FN+1 ..
// FN+9, MOREDLG what a summation adds up, MOREDLGVIEW what a remains view
// shows. They write g_FuncKey, g_FuncMul and g_FuncView at once.
#include <array>
#include <optional>
#include <string>

#include "DaskorResources.h"
#include "FormEditRules.h"
#include "LookupRecord.h"
#include "PageState.h"
#include "Program.h"
#include "SettingsBlocks.h"
#include "TaskEditor.h"

namespace daskor {

namespace {

// Texts that addNumbered completes with a number are stored once, such as the form and field
// words. The ids ending in First start a run of consecutive texts: the five lookup files use 1321
// to 1325, the four functions 4071 to 4074.
constexpr int kTextForm = 1302;
constexpr int kTextField = 1308;
constexpr int kTextLookupFirst = 1321;
constexpr int kTextFunctionFirst = 4071;  // "none", "Undo", "Summation", "Remains"
constexpr int kTextMore = 324;
constexpr int kTextViewAtFirst = 4103;  // "First string", "Second string"

// Localizer tables: control (0 the caption) and language text.
constexpr ControlText kBrunchTexts[] = {{0, 4070}, {IDCANCEL, 4075}, {IDOK, 4076}};
constexpr ControlText kMoreTexts[] = {{0, 4073},          {IDC_MORE_SOURCE_LABEL, 4090}, {IDC_MORE_SUM_LABEL, 4091},
                                      {IDC_MORE_MULTIPLY, 4092}, {IDCANCEL, 4093},           {IDOK, 4094}};
constexpr ControlText kMoreViewTexts[] = {{0, 4074},
                                          {IDC_MORE_SOURCE_LABEL, 4090},
                                          {IDC_VIEW_HIDE_ZERO, 4095},
                                          {IDCANCEL, 4093},
                                          {IDOK, 4094},
                                          {IDC_VIEW_FIELD_TITLE, 289},
                                          {IDC_VIEW_NAME_TITLE, 290},
                                          {IDC_VIEW_LENGTH_TITLE, 293},
                                          {IDC_VIEW_SHOW_TITLE, 295},
                                          {IDC_VIEW_AT_TITLE, 296}};
// The rows of the view dialog. The controls of a column have consecutive ids, so row i is found by
// adding i to the column's first id.
constexpr std::size_t kViewRows = 12;
// Nine digits reach at most 999999999, which fits a 32-bit length; ten digits could go past
// 4294967295.
constexpr std::size_t kLengthTextMax = 9;

// FN+1 .. FN+9: the function list and the "more" button of each key.
constexpr int kKeyLists[kFunctionKeys] = {1037, 1038, 1035, 1036, 1039, 1040, 1041, 1042, 1043};
// The buttons are numbered in key order, so key k (from 0) has button 1024 + k. The lists are not:
// FN+1 has 1037 but FN+3 has 1035, which is why they need the table above.
constexpr int kFirstMoreButton = 1024;

// Dereferences the session, so these dialogs may only be opened while the program has one.
Task& taskOf(Program& program) { return program.session->task; }

// The entry a list shows, as the dialogs store it at OK: a value the list does
// not offer shows no entry and stays `stored`.
std::uint32_t shownSelection(HWND dialog, int id, std::uint32_t stored) {
    // The sign is tested before the cast: a negative "nothing selected" would otherwise become a
    // huge unsigned value and be stored.
    const int shown = ListSelection(dialog, id);
    return shown >= 0 ? static_cast<std::uint32_t>(shown) : stored;
}

// Appends behind what the list already holds. In an empty list number k lands at position k - 1,
// and the dialogs store that position, not the number shown.
void addNumbered(const Program& program, HWND dialog, int id, int textId, std::size_t count) {
    for (std::size_t k = 1; k <= count; ++k)
        AddListItem(dialog, id, LangTextW(program, textId) + WidenAnsi(program.editor.numbers.at(k - 1)));
}

// A check box that switches a field list on: ticked, the list shows
// `selection`; cleared, the list is off at its first entry.
void showSwitchedList(HWND dialog, int box, int list, bool on, std::uint32_t selection) {
    // The first entry shown for a cleared box is not the stored one, so callers must look at the
    // box before they store the list's selection.
    SetChecked(dialog, box, on);
    SelectListItem(dialog, list, on ? static_cast<int>(selection) : 0);
    EnableControl(dialog, list, on);
}

// The switch's click: its state into the record's `field`, the list on or off.
template <class Record, class Field>
INT_PTR switchList(HWND dialog, int box, int list, const Record& record, Field field) {
    // The click is written to the task at once, so leaving the dialog with Cancel does not take it
    // back. The record is a view of the task's data, which is why a const reference can still be
    // written through. The selected field itself is not touched here.
    const bool on = IsChecked(dialog, box);
    record.set(field, on ? 1 : 0);
    EnableControl(dialog, list, on);
    return TRUE;
}

// Forms 1..20, then the five lookup files.
void fillSources(const Program& program, HWND dialog, int id) {
    // The position in this list is the source number kept in the records: form 1 is 0, form 20 is
    // 19, and the lookup files follow from 20. Adding anything in front would shift the meaning of
    // stored tasks.
    addNumbered(program, dialog, id, kTextForm, kFormCount);
    for (int k = 0; k < 5; ++k)
        AddListItem(dialog, id, LangTextW(program, kTextLookupFirst + k));
}

// ---------------------------------------------------------------- BRUNCHDLG

void enableMore(HWND dialog, std::size_t key, std::uint32_t function) {
    // Only these two functions have further settings. brunchCommand relies on this: it takes a
    // "more" click for anything but a summation as one for remains.
    EnableControl(dialog, kFirstMoreButton + static_cast<int>(key), function == kKeySummation || function == kKeyRemains);
}

// Fills the lists completely before selecting in them, since a selection is made by position and
// needs its entry to exist.
void fillBrunchDlg(Program& program, HWND dialog) {
    LocalizeControls(program, dialog, kBrunchTexts);
    for (std::size_t k = 0; k < kFunctionKeys; ++k)
        LocalizeControl(program, dialog, kFirstMoreButton + static_cast<int>(k), kTextMore);
    for (int list : kKeyLists) {
        for (int f = 0; f < 4; ++f)
            AddListItem(dialog, list, SlotOrBuiltinW(program, kTextFunctionFirst + f));
    }
    for (std::size_t k = 0; k < kFunctionKeys; ++k)
        EnableControl(dialog, kFirstMoreButton + static_cast<int>(k), false);
    // The forms go behind the four functions, so that an entry's position equals the stored
    // function value: 0 to 3 are the functions, form 1 is 4 and form 20 is 23.
    for (int list : kKeyLists)
        addNumbered(program, dialog, list, kTextForm, kFormCount);
    const std::size_t form = program.editor.branchForm;
    for (std::size_t k = 0; k < kFunctionKeys; ++k) {
        const std::uint32_t function = GetFuncKey(taskOf(program), form, k);
        SelectListItem(dialog, kKeyLists[k], static_cast<int>(function));
        enableMore(dialog, k, function);
    }
}

// Handles the nine lists and nine buttons by comparing the id with each key's pair, then OK. A
// list choice is stored immediately, so Cancel keeps it.
INT_PTR brunchCommand(Program& program, HWND dialog, int id, int code) {
    const std::size_t form = program.editor.branchForm;
    for (std::size_t k = 0; k < kFunctionKeys; ++k) {
        if (id == kKeyLists[k]) {
            // Notifications that choose nothing yield no value and change nothing, but still count
            // as handled.
            if (const auto chosen = ChosenListItem(dialog, id, code)) {
                SetFuncKey(taskOf(program), form, k, *chosen);
                enableMore(dialog, k, *chosen);
            }
            return TRUE;
        }
        if (id == kFirstMoreButton + static_cast<int>(k)) {
            // Must be set before the dialog opens: summationOf and viewOf find their record by
            // branchForm and branchKey. The dialog is modal, so the key stays put while it is
            // open.
            program.editor.branchKey = k;
            // Read from the task rather than from the list; the two agree because each choice was
            // stored when it was made.
            const bool summation = GetFuncKey(taskOf(program), form, k) == kKeySummation;
            DialogBoxParamW(program.instance, summation ? L"MOREDLG" : L"MOREDLGVIEW", dialog,
                            summation ? MoreDlgProc : MoreDlgViewProc, reinterpret_cast<LPARAM>(&program));
            return TRUE;
        }
    }
    switch (id) {
    case IDOK:
        // Writes every key again from its list. A stored value beyond the entries, say 50 in a
        // list of 24, shows no selection and is written back as 50.
        for (std::size_t k = 0; k < kFunctionKeys; ++k)
            SetFuncKey(taskOf(program), form, k,
                       shownSelection(dialog, kKeyLists[k], GetFuncKey(taskOf(program), form, k)));
        EndDialog(dialog, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------- MOREDLG

FuncMulView summationOf(Program& program) {
    // The summation record of the form and key being edited. Writing through the view changes the
    // task directly.
    return funcMulOf(taskOf(program), program.editor.branchForm, program.editor.branchKey);
}

// The lists are filled first and then set from the record by position, so "field 1" stands for a
// stored 0.
void fillMoreDlg(Program& program, HWND dialog) {
    LocalizeControls(program, dialog, kMoreTexts);
    fillSources(program, dialog, IDC_MORE_SOURCE);
    addNumbered(program, dialog, IDC_MORE_SUM_FIELD, kTextField, kFormLines);
    addNumbered(program, dialog, IDC_MORE_MUL_FIELD, kTextField, kFormLines);
    const FuncMulView record = summationOf(program);
    SelectListItem(dialog, IDC_MORE_SOURCE, static_cast<int>(record.get(FuncMulRec::source)));
    SelectListItem(dialog, IDC_MORE_SUM_FIELD, static_cast<int>(record.get(FuncMulRec::sumField)));
    showSwitchedList(dialog, IDC_MORE_MULTIPLY, IDC_MORE_MUL_FIELD, record.get(FuncMulRec::mulOn) != 0,
                     record.get(FuncMulRec::mulField));
}

// The notification code is unused, because list choices are only read at OK; the parameter is
// there to match Commander. Cancel therefore drops a changed source or field, but not a click on
// the multiply box, which switchList has already stored.
INT_PTR moreCommand(Program& program, HWND dialog, int id, int) {
    const FuncMulView record = summationOf(program);
    switch (id) {
    case IDC_MORE_MULTIPLY:
        return switchList(dialog, id, IDC_MORE_MUL_FIELD, record, FuncMulRec::mulOn);
    case IDOK:
        record.set(FuncMulRec::source, shownSelection(dialog, IDC_MORE_SOURCE, record.get(FuncMulRec::source)));
        record.set(FuncMulRec::sumField, shownSelection(dialog, IDC_MORE_SUM_FIELD, record.get(FuncMulRec::sumField)));
        // A field list switched off shows its first entry: its field stays.
        if (IsChecked(dialog, IDC_MORE_MULTIPLY))
            record.set(FuncMulRec::mulField,
                       shownSelection(dialog, IDC_MORE_MUL_FIELD, record.get(FuncMulRec::mulField)));
        EndDialog(dialog, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------- MOREDLGVIEW

FuncViewView viewOf(Program& program) {
    // The remains view record of the same form and key, used like summationOf.
    return funcViewOf(taskOf(program), program.editor.branchForm, program.editor.branchKey);
}

// Shows one row per field of the record's source and disables the rest. With 5 fields, rows 0 to 4
// are filled and 5 to 11 are off. `clearDisabled` also wipes the name, length and tick of the rows
// switched off; it is needed when the source changes, as they may still show the previous source's
// fields. The source is read from the record, so it must be stored before the call.
void showRows(Program& program, HWND dialog, bool clearDisabled) {
    const FuncViewView record = viewOf(program);
    const std::uint32_t source = record.get(FuncViewRec::source);
    const std::size_t fields = RemainsViewFieldCount(taskOf(program), source);
    for (std::size_t i = 0; i < kViewRows; ++i) {
        const int row = static_cast<int>(i);
        const int controls[] = {IDC_VIEW_NAME_FIRST + row, IDC_VIEW_LENGTH_FIRST + row, IDC_VIEW_SHOW_FIRST + row,
                                IDC_VIEW_AT_FIRST + row};
        const bool on = i < fields;
        if (on) {
            // Turns the source number into a lookup index counted from 0. The subtraction is
            // unsigned, so it only makes sense for a source from kSourceFirstLookup up.
            const LookupRecord lookup = lookupAt(taskOf(program), source - kSourceFirstLookup);
            SendDlgItemMessageW(dialog, IDC_VIEW_NAME_FIRST + row, EM_LIMITTEXT, 30, 0);
            SetControlTextAnsi(dialog, IDC_VIEW_NAME_FIRST + row, lookup.text(LookupRec::zFieldName, i));
            SetChecked(dialog, IDC_VIEW_SHOW_FIRST + row, record.get(FuncViewRec::show(i)) != 0);
            // A length typed or pasted past the box's digits arrives whole,
            // for OK to refuse by name.
            LimitNumberBox(dialog, IDC_VIEW_LENGTH_FIRST + row, kLengthTextMax);
            SetControlNumber(dialog, IDC_VIEW_LENGTH_FIRST + row, record.get(FuncViewRec::length(i)));
            SelectListItem(dialog, IDC_VIEW_AT_FIRST + row, static_cast<int>(record.get(FuncViewRec::viewAt(i))));
        } else if (clearDisabled) {
            SetDlgItemTextW(dialog, IDC_VIEW_NAME_FIRST + row, L"");
            SetDlgItemTextW(dialog, IDC_VIEW_LENGTH_FIRST + row, L"");
            SetChecked(dialog, IDC_VIEW_SHOW_FIRST + row, false);
        }
        for (int id : controls)
            EnableControl(dialog, id, on);
    }
}

void fillMoreDlgView(Program& program, HWND dialog) {
    const bool loaded = program.language.languageLoaded();
    LocalizeControls(program, dialog, kMoreViewTexts);
    for (std::size_t i = 0; i < kViewRows; ++i) {
        const int list = IDC_VIEW_AT_FIRST + static_cast<int>(i);
        // With a language loaded the two entries come from slots 297 and 298, otherwise from texts
        // 4103 and 4104.
        for (int k = 0; k < 2; ++k)
            AddListItem(dialog, list, loaded ? SlotTextW(program, 297 + k)
                                             : LangTextW(program, kTextViewAtFirst + k));
    }
    fillSources(program, dialog, IDC_VIEW_SOURCE);
    addNumbered(program, dialog, IDC_VIEW_ZERO_FIELD, kTextField, kFormLines);
    const FuncViewView record = viewOf(program);
    SelectListItem(dialog, IDC_VIEW_SOURCE, static_cast<int>(record.get(FuncViewRec::source)));
    showSwitchedList(dialog, IDC_VIEW_HIDE_ZERO, IDC_VIEW_ZERO_FIELD, record.get(FuncViewRec::hideZero) != 0,
                     record.get(FuncViewRec::zeroField));
    // Runs last, when the position lists of the rows have their entries. Nothing of an earlier
    // source is on show yet, so there is nothing to clear.
    showRows(program, dialog, false);
}

INT_PTR moreViewCommand(Program& program, HWND dialog, int id, int code) {
    const FuncViewView record = viewOf(program);
    switch (id) {
    case IDC_VIEW_HIDE_ZERO:
        return switchList(dialog, id, IDC_VIEW_ZERO_FIELD, record, FuncViewRec::hideZero);
    case IDC_VIEW_SOURCE:
        if (const auto chosen = ChosenListItem(dialog, id, code)) {
            // Stored before showRows, which reads the source back from the record. The rows are
            // then refilled from the record, so lengths and ticks changed since the last store are
            // replaced by the stored ones.
            record.set(FuncViewRec::source, *chosen);
            if (IsChecked(dialog, IDC_VIEW_HIDE_ZERO))
                record.set(FuncViewRec::zeroField,
                           shownSelection(dialog, IDC_VIEW_ZERO_FIELD, record.get(FuncViewRec::zeroField)));
            showRows(program, dialog, true);
        }
        return TRUE;
    case IDOK: {
        const std::uint32_t source = shownSelection(dialog, IDC_VIEW_SOURCE, record.get(FuncViewRec::source));
        // A form as the source has no lookup fields: the count becomes 0, no length is checked and
        // the row settings in the record stay untouched.
        const bool lookupSource = source >= kSourceFirstLookup && source < kSourceFirstLookup + kLookupCount;
        const std::size_t fields = lookupSource ? RemainsViewFieldCount(taskOf(program), source) : 0;
        // The lengths first: one typed or pasted past its box's digits is
        // refused by name, and then nothing is stored. A stored length the
        // box shows as it is (up to 10 digits) is taken whole.
        std::array<std::uint32_t, kViewRows> lengths{};
        for (std::size_t i = 0; i < fields && i < kViewRows; ++i) {
            const int box = IDC_VIEW_LENGTH_FIRST + static_cast<int>(i);
            const std::uint32_t stored = record.get(FuncViewRec::length(i));
            // For example, a stored 4000000000 has ten digits, one more than may be typed.
            // Unchanged, it is kept here and never reaches the check below.
            if (ControlTextAnsi(dialog, box) == std::to_string(stored)) {
                lengths[i] = stored;
                continue;
            }
            // No text means the entry was refused. Returning without EndDialog keeps the dialog
            // open for a correction, and no field of the record has been written by this OK yet.
            const std::optional<std::string> text = EnteredTextAnsi(program, dialog, box);
            if (!text)
                return TRUE;
            // Text that cannot be read as a number is stored as length 0.
            lengths[i] = ReadUnsigned(*text).value_or(0);
        }
        record.set(FuncViewRec::source, source);
        if (IsChecked(dialog, IDC_VIEW_HIDE_ZERO))
            record.set(FuncViewRec::zeroField,
                       shownSelection(dialog, IDC_VIEW_ZERO_FIELD, record.get(FuncViewRec::zeroField)));
        record.set(FuncViewRec::hideZero,
                   TickedValue(IsChecked(dialog, IDC_VIEW_HIDE_ZERO), record.get(FuncViewRec::hideZero)));
        if (lookupSource) {
            for (std::size_t i = 0; i < kViewRows; ++i) {
                const int row = static_cast<int>(i);
                if (i < fields) {
                    record.set(FuncViewRec::length(i), lengths[i]);
                    const bool shown = IsChecked(dialog, IDC_VIEW_SHOW_FIRST + row);
                    record.set(FuncViewRec::show(i), TickedValue(shown, record.get(FuncViewRec::show(i))));
                    record.set(FuncViewRec::viewAt(i),
                               shownSelection(dialog, IDC_VIEW_AT_FIRST + row, record.get(FuncViewRec::viewAt(i))));
                } else {
                    // Clears show flags left by a source with more fields. After a change from 8
                    // fields to 5, rows 5 to 7 would otherwise stay marked as shown. Their lengths
                    // and positions are left alone.
                    record.set(FuncViewRec::show(i), 0);
                }
            }
        }
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

using Filler = void (*)(Program&, HWND);
using Commander = INT_PTR (*)(Program&, HWND, int, int);

// The common procedure of the three dialogs. The Program pointer arrives as the creation parameter
// and is kept with the window before `fill` runs, so commands raised while filling already find
// it. Messages that come before WM_INITDIALOG find no state and are left to the system. Cancel is
// dealt with ahead of `commandOf`, so the command functions only need to handle OK and their own
// controls.
INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, Filler fill, Commander commandOf) {
    if (message == WM_INITDIALOG) {
        fill(*KeepHandedState<Program>(dialog, lParam), dialog);
        return TRUE;
    }
    Program* program = StateOf<Program>(dialog);
    if (!program || message != WM_COMMAND)
        return FALSE;
    if (EndOnCancel(dialog, wParam))
        return TRUE;
    return commandOf(*program, dialog, LOWORD(wParam), HIWORD(wParam));
}

}  // namespace

// Must be started through DialogBoxParamW with a Program pointer as the last argument; dialogProc
// casts it back unchecked. The same holds for the two procedures below.
INT_PTR CALLBACK BrunchDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialogProc(dialog, message, wParam, lParam, fillBrunchDlg, brunchCommand);
}
INT_PTR CALLBACK MoreDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialogProc(dialog, message, wParam, lParam, fillMoreDlg, moreCommand);
}
INT_PTR CALLBACK MoreDlgViewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialogProc(dialog, message, wParam, lParam, fillMoreDlgView, moreViewCommand);
}

// The caller sets program.editor.branchForm first, as it selects the form whose keys are shown and
// written. The result is IDOK after OK, but choices made before a Cancel are in the task as well,
// so it does not tell whether anything changed.
INT_PTR ShowBrunchDlg(Program& program, HWND owner) {
    return DialogBoxParamW(program.instance, L"BRUNCHDLG", owner, BrunchDlgProc, reinterpret_cast<LPARAM>(&program));
}

}  // namespace daskor
