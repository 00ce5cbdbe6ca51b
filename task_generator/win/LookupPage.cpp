// The lookup page of the task editor (LOOKUPDLG) and its remote database
// dialog (REMOTE_DB_CONNECT_SETTINGS): the five lookup definitions, edited in
// the session's working lookups that the sheet's OK commits to g_Lookup.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "DaskorResources.h"
#include "ExchangeRules.h"
#include "LookupRecord.h"
#include "PageState.h"
#include "SettingsRules.h"
#include "TaskPages.h"

namespace daskor {

namespace {

// Lets the user edit the task's lookup definitions in a working copy and open a second dialog for
// a lookup's remote server. Opening the page copies g_Lookup into the session's working lookups,
// the control handlers write each change there at once, and applyLookups copies the result back
// into the task. The negative-remains and read-once settings are the exception: their handlers
// change the task directly. A saved copy of the current lookup and those settings lets OnLine mode
// be switched off again without losing what it cleared. Before the page is left, leaveLookups can
// hold it back.
constexpr int kCaptionError = 2601;
constexpr int kCaptionWarning = 2602;
constexpr int kTextInvalidValue = 2854;
constexpr int kTextBadAddress = 2803;
constexpr int kTextBadPort = 2804;
constexpr int kTextCloseWithoutSaving = 2830;
constexpr int kTextRecordFormatFirst = 1721;
// Turned down when typed into the delimiter box, and looked for again by leaveLookups, because a
// loaded task can already hold it.
constexpr std::uint8_t kDelimiterRefused = 13;
constexpr std::uint8_t kDefaultTimeout = 15;
constexpr int kRows = static_cast<int>(kLookupFields);

constexpr ControlText kLookupPageTexts[] = {
    {IDC_LKP_ID_LABEL, 281},       {IDC_LKP_FIELDS_LABEL, 282},   {IDC_LKP_PROPERTY_GROUP, 283},
    {IDC_LKP_FIXED, 284},          {IDC_LKP_DELIMITED, 285},      {IDC_LKP_EXPORT_NAME_ON, 286},
    {IDC_LKP_WRONG_LABEL, 287},    {IDC_LKP_NO_MATCH_LABEL, 288}, {IDC_LKP_FIELD_TITLE, 289},
    {IDC_LKP_NAME_TITLE, 290},     {IDC_LKP_KEY_TITLE, 291},      {IDC_LKP_RESET, 292},
    {IDC_LKP_NEGATIVE, 4080},      {IDC_LKP_READ_ONCE, 4096},     {IDC_LKP_ONLINE, 121},
    {IDC_LKP_REMOTE, 122}};
constexpr int kSlotLength = 293;
constexpr int kSlotMaxLength = 294;

struct LookupPageState {
    explicit LookupPageState(Program& p) : program(p) {}
    Program& program;
    // Index of the lookup on show; it selects both the working definition and the g_ReadDataOnce
    // byte, so it must stay below kLookupCount.
    std::size_t current = 0;
    std::vector<std::uint8_t> codes;  // the no-match list's codes, in list order
    // The saved copy: the current definition, g_Enable_Ost and the current
    // lookup's g_ReadDataOnce byte.
    std::array<std::uint8_t, kLookupRecordSize> saved{};
    std::array<std::uint8_t, sizeof(TaskBlocks::g_Enable_Ost)> savedEnableOst{};
    std::uint8_t savedReadOnce = 0;
    // Set while the page puts a stored delimiter into its box: the box's
    // handler leaves it alone, so a refused one is shown without a warning.
    bool filling = false;

    Task& task() { return program.session->task; }
    std::uint8_t* lookups() { return program.session->workingLookups.data(); }
    // The record refers to the working buffer instead of holding a copy, so a set() on it, even
    // through a const LookupRecord, changes the working lookups. It keeps pointing at the same
    // definition when `current` changes later.
    LookupRecord lookup() { return lookupAt(lookups(), current); }

    // Notes the state that onOnLine goes back to when OnLine is unticked. The copy does not record
    // which lookup it came from.
    void takeSavedCopy() {
        std::memcpy(saved.data(), lookup().data(), kLookupRecordSize);
        std::memcpy(savedEnableOst.data(), task().blocks.g_Enable_Ost, savedEnableOst.size());
        savedReadOnce = task().blocks.g_ReadDataOnce[current];
    }
    // Writes into the lookup that is current at the time of the call. The whole record goes back,
    // so edits made to its names, lengths or server settings since the copy was taken are undone
    // too.
    void restoreSavedCopy() {
        std::memcpy(lookup().data(), saved.data(), kLookupRecordSize);
        std::memcpy(task().blocks.g_Enable_Ost, savedEnableOst.data(), savedEnableOst.size());
        task().blocks.g_ReadDataOnce[current] = savedReadOnce;
    }
};


// The title depends on the lookup's mode, so it is set here and not through kLookupPageTexts.
// Without a loaded language the English words are used.
void showLengthTitle(const LookupPageState& state, HWND page, bool delimited) {
    if (state.program.language.languageLoaded())
        LocalizeControl(state.program, page, IDC_LKP_LENGTH_TITLE, delimited ? kSlotMaxLength : kSlotLength);
    else
        SetDlgItemTextW(page, IDC_LKP_LENGTH_TITLE, delimited ? L"Max length" : L"Length");
}

// Rows from index `fields` on are greyed but keep their contents: with 3 fields, rows 0 to 2 can
// be edited, and with 0 fields none can.
void enableRows(HWND page, std::size_t fields) {
    for (int k = 0; k < kRows; ++k) {
        const bool used = static_cast<std::size_t>(k) < fields;
        EnableControl(page, IDC_LKP_NAME_FIRST + k, used);
        EnableControl(page, IDC_LKP_LENGTH_FIRST + k, used);
        EnableControl(page, IDC_LKP_KEY_FIRST + k, used);
    }
}

// Fills the no-match list with the actions the lookup's mode offers and
// shows the stored one. One the mode does not offer shows no entry and stays
// as it is, unless the user has just changed the mode (`modeChosen`): then
// the first action offered is taken.
void FillNoMatchActions(LookupPageState& state, HWND page, bool modeChosen) {
    const LookupRecord lookup = state.lookup();
    // The offered actions depend on both OnLine mode and read-once, so this list has to be rebuilt
    // whenever either of them changes.
    state.codes = OfferedNoMatchActions(lookup.get(LookupRec::bOnLine) == 1,
                                        ReadDataOnce(state.task(), state.current));
    SendDlgItemMessageW(page, IDC_LKP_NO_MATCH, CB_RESETCONTENT, 0, 0);
    // An index one past the last entry stands for "not found": with three codes on offer and no
    // match, `selected` stays 3. The second test in the loop keeps the first match.
    std::size_t selected = state.codes.size();
    for (std::size_t i = 0; i < state.codes.size(); ++i) {
        AddListText(page, IDC_LKP_NO_MATCH, state.program.language.GetLangText(kNoMatchTextFirst + state.codes[i]));
        if (state.codes[i] == lookup.get(LookupRec::DataNoMatch) && selected == state.codes.size())
            selected = i;
    }
    // Without `modeChosen` the stored action is left alone, so merely showing a lookup does not
    // alter it. If nothing is on offer, 0 is stored.
    if (selected == state.codes.size() && modeChosen) {
        selected = 0;
        lookup.set(LookupRec::DataNoMatch, state.codes.empty() ? 0 : state.codes[0]);
    }
    SelectListItem(page, IDC_LKP_NO_MATCH, static_cast<int>(selected));
}

// Reads the box as it stands, so it serves a user's click as well as ShowCurrentLookup, which
// clears the box first and then calls it.
void onExportNameToggle(LookupPageState& state, HWND page) {
    const bool on = IsChecked(page, IDC_LKP_EXPORT_NAME_ON);
    state.lookup().set(LookupRec::bExportName, on ? 1 : 0);
    EnableControl(page, IDC_LKP_EXPORT_NAME, on);
}

// Takes no lookup index: the setting belongs to the task, and it is changed there at once, not in
// the working lookups.
void onNegativeToggle(LookupPageState& state, HWND page) {
    SetPermitNegativeRemains(state.task(), IsChecked(page, IDC_LKP_NEGATIVE));
}

void onReadOnceToggle(LookupPageState& state, HWND page) {
    SetReadDataOnce(state.task(), state.current, IsChecked(page, IDC_LKP_READ_ONCE));
    // Goes back to the continue action before the list is rebuilt. If the new list does not offer
    // it, the refill stores the first action that is offered.
    state.lookup().set(LookupRec::DataNoMatch, kNoMatchContinue);
    FillNoMatchActions(state, page, true);
}

// Shows the current lookup. An OnLine lookup has no export name, no negative
// remains and no read-once: when the user has just switched OnLine mode on or
// off (`onLineChosen`), the boxes' own handlers clear those values; a lookup
// the task holds OnLine is shown as it is.
void ShowCurrentLookup(LookupPageState& state, HWND page, bool onLineChosen = false) {
    // Edits need no saving before another lookup is shown, because the handlers have already put
    // them in the working lookups.
    const LookupRecord lookup = state.lookup();
    const bool delimited = lookup.get(LookupRec::bDelimited) == 1;
    SelectListItem(page, IDC_LKP_ID, static_cast<int>(state.current));
    showLengthTitle(state, page, delimited);
    // The list starts at 0 fields, so the field count is also the index of its entry.
    SelectListItem(page, IDC_LKP_FIELDS, lookup.get(LookupRec::FieldNo));

    CheckRadioButton(page, IDC_LKP_FIXED, IDC_LKP_DELIMITED, delimited ? IDC_LKP_DELIMITED : IDC_LKP_FIXED);
    LimitNumberBox(page, IDC_LKP_DELIMITER, 3);
    {
        // Setting the text raises EN_CHANGE. Without this guard a stored 13 would bring up the
        // warning and be handled as if the user had typed it.
        const Filling filling(state.filling);
        SetControlNumber(page, IDC_LKP_DELIMITER, lookup.get(LookupRec::FieldProperty));
    }
    EnableControl(page, IDC_LKP_DELIMITER, delimited);

    SelectListItem(page, IDC_LKP_WRONG, lookup.get(LookupRec::RecordFormatWrong));
    FillNoMatchActions(state, page, onLineChosen);

    SetChecked(page, IDC_LKP_EXPORT_NAME_ON, lookup.get(LookupRec::bExportName) != 0);
    EnableControl(page, IDC_LKP_EXPORT_NAME, lookup.get(LookupRec::bExportName) != 0);
    SetChecked(page, IDC_LKP_NEGATIVE, PermitNegativeRemains(state.task()));
    SetChecked(page, IDC_LKP_READ_ONCE, ReadDataOnce(state.task(), state.current));
    LimitStoredText(page, IDC_LKP_EXPORT_NAME, LookupRec::zExportName.maxLength);
    SetControlTextAnsi(page, IDC_LKP_EXPORT_NAME, lookup.text(LookupRec::zExportName));

    for (int k = 0; k < kRows; ++k) {
        const std::size_t row = static_cast<std::size_t>(k);
        LimitStoredText(page, IDC_LKP_NAME_FIRST + k, LookupRec::zFieldName.maxLength);
        SetControlTextAnsi(page, IDC_LKP_NAME_FIRST + k, lookup.text(LookupRec::zFieldName, row));
        LimitNumberBox(page, IDC_LKP_LENGTH_FIRST + k, 3);
        SetControlNumber(page, IDC_LKP_LENGTH_FIRST + k, lookup.get(LookupRec::FieldLen, row));
    }
    // A stored key row outside the table is shown as row 0, while the stored value stays until the
    // user clicks a key button.
    const int key = lookup.get(LookupRec::KeyField) < kLookupFields ? lookup.get(LookupRec::KeyField) : 0;
    CheckRadioButton(page, IDC_LKP_KEY_FIRST, IDC_LKP_KEY_FIRST + kRows - 1, IDC_LKP_KEY_FIRST + key);
    enableRows(page, lookup.get(LookupRec::FieldNo));

    const bool onLine = lookup.get(LookupRec::bOnLine) == 1;
    // An OnLine lookup shows as delimited whatever its bDelimited says; only the buttons change
    // here, not the stored flag.
    if (onLine)
        CheckRadioButton(page, IDC_LKP_FIXED, IDC_LKP_DELIMITED, IDC_LKP_DELIMITED);
    // Windows sends no BN_CLICKED for a check mark set by code, so each handler is called by hand
    // after its box is cleared. Boxes already clear are skipped, which matters most for read-once,
    // whose handler also resets the no-match action.
    if (onLine && onLineChosen) {
        if (IsChecked(page, IDC_LKP_EXPORT_NAME_ON)) {
            SetChecked(page, IDC_LKP_EXPORT_NAME_ON, false);
            onExportNameToggle(state, page);
        }
        if (IsChecked(page, IDC_LKP_NEGATIVE)) {
            SetChecked(page, IDC_LKP_NEGATIVE, false);
            onNegativeToggle(state, page);
        }
        if (IsChecked(page, IDC_LKP_READ_ONCE)) {
            SetChecked(page, IDC_LKP_READ_ONCE, false);
            // This replaces the action that onOnLine has just settled: the handler stores the
            // continue action, then the refill picks the first one offered if continue is not in
            // the OnLine list.
            onReadOnceToggle(state, page);
        }
    }
    SetChecked(page, IDC_LKP_ONLINE, onLine);
    // The delimited button is not in this list, since it is the one an OnLine lookup shows as
    // chosen.
    for (int id : {IDC_LKP_FIXED, IDC_LKP_EXPORT_NAME_ON, IDC_LKP_NEGATIVE, IDC_LKP_READ_ONCE})
        EnableControl(page, id, !onLine);
    EnableControl(page, IDC_LKP_REMOTE, onLine);
}

void InitLookupPage(LookupPageState& state, HWND page) {
    // Starts from the task's definitions each time, overwriting whatever the working lookups held.
    // From here on the page reads and writes only the working copy of them.
    std::memcpy(state.lookups(), state.task().blocks.g_Lookup, sizeof(TaskBlocks::g_Lookup));
    state.current = 0;
    const Language& language = state.program.language;
    for (int i = 0; i < static_cast<int>(kLookupCount); ++i)
        AddListText(page, IDC_LKP_ID, language.GetLangText(kLookupNameFirst + i));
    // Runs up to and including kRows so that entry n means n fields; the handler stores the chosen
    // index directly as FieldNo.
    for (int n = 0; n <= kRows; ++n)
        AddListText(page, IDC_LKP_FIELDS, " " + std::to_string(n));
    // The entry's index is what RecordFormatWrong stores, so 0, 1 and 2 go with texts 1721, 1722
    // and 1723 and the order must not change.
    for (int i = 0; i < 3; ++i)
        AddListText(page, IDC_LKP_WRONG, language.GetLangText(kTextRecordFormatFirst + i));
    // Adds the full range of actions; the first ShowCurrentLookup empties the list again and
    // leaves those the lookup's mode offers.
    for (int code = kNoMatchContinue; code <= kNoMatchBindBarcode; ++code)
        AddListText(page, IDC_LKP_NO_MATCH, language.GetLangText(kNoMatchTextFirst + code));
}

// A number box of 0..255 that stores `stored`: rewritten when the rule says
// so; returns its value (`stored` when a text past its digits is refused).
unsigned readByteBox(Program& program, HWND page, int id, unsigned stored) {
    const std::string text = ControlTextAnsi(page, id);
    // Returning the stored value makes the caller write back what it already had, so a refused
    // text changes nothing in the record.
    if (RefusedAsTooLong(program, page, id, text, std::to_string(stored)))
        return stored;
    const NumberBox box = ReadNumberBox(text, 255, 0);
    if (box.rewrite)
        WriteRuleText(page, id, box.text);
    return box.value;
}

void warnDelimiter(const LookupPageState& state) {
    state.program.language.ShowLangMessage(kCaptionWarning, kTextInvalidValue, kMessageOk | kMessageIconWarning);
}

// The hook is optional and may be unset. It is called after the lookup has its new action, so that
// it can look at the current state.
void checkBindBarcode(LookupPageState& state, HWND page) {
    if (state.program.checkBindBarcodeForms)
        state.program.checkBindBarcodeForms(page, state.current);
}

void onOnLine(LookupPageState& state, HWND page) {
    const LookupRecord lookup = state.lookup();
    if (IsChecked(page, IDC_LKP_ONLINE)) {
        // Set before the copy is taken, so the saved record itself says OnLine; the other branch
        // therefore has to clear the flag after restoring.
        lookup.set(LookupRec::bOnLine, 1);
        // Must come before the action is changed and before ShowCurrentLookup clears the export
        // name, negative remains and read-once, or unticking could not bring those back.
        state.takeSavedCopy();
        const std::uint8_t code = lookup.get(LookupRec::DataNoMatch);
        // An action between kNoMatchWarn and kNoMatchWarnInsert is kept when OnLine is switched
        // on; one outside that range becomes kNoMatchWarn.
        if (code < kNoMatchWarn || code > kNoMatchWarnInsert)
            lookup.set(LookupRec::DataNoMatch, kNoMatchWarn);
    } else {
        // Read before the restore, which would overwrite it: the action chosen during OnLine mode
        // outlives the switch, unlike the rest of the record.
        const std::uint8_t code = lookup.get(LookupRec::DataNoMatch);
        state.restoreSavedCopy();
        lookup.set(LookupRec::bOnLine, 0);
        lookup.set(LookupRec::DataNoMatch, code);
        checkBindBarcode(state, page);
    }
    // Passing true in both directions lets the no-match list replace an action the new mode does
    // not offer. The boxes are cleared only when OnLine is now on.
    ShowCurrentLookup(state, page, true);
}

void onCommand(LookupPageState& state, HWND page, int id, int code) {
    // Refers to the lookup that was current when the command arrived; after the ID case changes
    // `current`, it still means the old one.
    const LookupRecord lookup = state.lookup();
    // The control ids of the rows run in sequence, so the offset gives the row: IDC_LKP_NAME_FIRST
    // + 2 is row 2. The length boxes and key buttons work the same way.
    if (id >= IDC_LKP_NAME_FIRST && id < IDC_LKP_NAME_FIRST + kRows) {
        const std::size_t row = static_cast<std::size_t>(id - IDC_LKP_NAME_FIRST);
        if (code == EN_CHANGE)
            if (const auto name = TypedTextAnsi(state.program, page, id, lookup.text(LookupRec::zFieldName, row)))
                lookup.setEditedText(LookupRec::zFieldName, row, *name);
        return;
    }
    if (id >= IDC_LKP_LENGTH_FIRST && id < IDC_LKP_LENGTH_FIRST + kRows) {
        const std::size_t row = static_cast<std::size_t>(id - IDC_LKP_LENGTH_FIRST);
        // The value is stored on each change of the text, not when the box loses focus, so there
        // is nothing left to collect when the page closes.
        if (code == EN_CHANGE)
            lookup.set(LookupRec::FieldLen, row,
                       static_cast<std::uint8_t>(readByteBox(state.program, page, id, lookup.get(LookupRec::FieldLen, row))));
        return;
    }
    if (id >= IDC_LKP_KEY_FIRST && id < IDC_LKP_KEY_FIRST + kRows) {
        if (code == BN_CLICKED) {
            lookup.set(LookupRec::KeyField, static_cast<std::uint8_t>(id - IDC_LKP_KEY_FIRST));
            CheckRadioButton(page, IDC_LKP_KEY_FIRST, IDC_LKP_KEY_FIRST + kRows - 1, id);
        }
        return;
    }
    switch (id) {
    case IDC_LKP_EXPORT_NAME_ON:
        if (code == BN_CLICKED)
            onExportNameToggle(state, page);
        break;
    case IDC_LKP_NEGATIVE:
        if (code == BN_CLICKED)
            onNegativeToggle(state, page);
        break;
    case IDC_LKP_READ_ONCE:
        if (code == BN_CLICKED)
            onReadOnceToggle(state, page);
        break;
    case IDC_LKP_FIELDS:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            // The list index is the number of fields. Lowering it only greys the rows beyond it;
            // their names and lengths stay in the record.
            lookup.set(LookupRec::FieldNo, *chosen);
            enableRows(page, lookup.get(LookupRec::FieldNo));
        }
        break;
    case IDC_LKP_WRONG:
        if (const auto chosen = ChosenListItem(page, id, code))
            lookup.set(LookupRec::RecordFormatWrong, *chosen);
        break;
    case IDC_LKP_NO_MATCH:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            // The list shows a selection of the actions, so the index has to go through
            // state.codes to become an action code.
            if (*chosen < state.codes.size())
                lookup.set(LookupRec::DataNoMatch, state.codes[*chosen]);
            checkBindBarcode(state, page);
        }
        break;
    case IDC_LKP_ID:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            if (*chosen < kLookupCount) {
                // The index changes first, since both calls below work on the current lookup; the
                // saved copy then belongs to the newly shown one.
                state.current = *chosen;
                ShowCurrentLookup(state, page);
                state.takeSavedCopy();
            }
        }
        break;
    case IDC_LKP_DELIMITER:
        // Changes made by the page itself while `filling` is set are ignored; only the user's own
        // edits are checked and stored.
        if (code == EN_CHANGE && !state.filling) {
            // Kept so that a refused entry can be put back. Once "1" is stored, adding a "3" makes
            // 13: the user is warned and the box returns to 1.
            const std::uint8_t previous = lookup.get(LookupRec::FieldProperty);
            const std::string text = ControlTextAnsi(page, id);
            if (RefusedAsTooLong(state.program, page, id, text, std::to_string(previous)))
                break;
            const NumberBox box = ReadNumberBox(text, 255, 0);
            if (box.value == kDelimiterRefused) {
                warnDelimiter(state);
                // Stops the put-back text from running this handler again. Otherwise a previous
                // value of 13 from the task would be refused in turn, and the warning would
                // repeat.
                const Filling filling(state.filling);
                SetControlNumber(page, id, previous);
                break;
            }
            lookup.set(LookupRec::FieldProperty, static_cast<std::uint8_t>(box.value));
            if (box.rewrite)
                WriteRuleText(page, id, box.text);
        }
        break;
    case IDC_LKP_EXPORT_NAME:
        if (code == EN_CHANGE)
            if (const auto name = TypedTextAnsi(state.program, page, id, lookup.text(LookupRec::zExportName)))
                lookup.setEditedText(LookupRec::zExportName, *name);
        break;
    case IDC_LKP_RESET:
        if (code == BN_CLICKED) {
            ResetLookups(state.lookups(), false, state.program.language);
            state.current = 0;
            // Index 0 is shown as after a mode change, so a no-match action that is not on offer
            // is replaced at once.
            ShowCurrentLookup(state, page, true);
        }
        break;
    case IDC_LKP_FIXED:
        if (code == BN_CLICKED) {
            // Only the flag changes; the delimiter code stays in the record and in its box for a
            // later return to delimited.
            lookup.set(LookupRec::bDelimited, 0);
            showLengthTitle(state, page, false);
            EnableControl(page, IDC_LKP_DELIMITER, false);
        }
        break;
    case IDC_LKP_DELIMITED:
        if (code == BN_CLICKED) {
            lookup.set(LookupRec::bDelimited, 1);
            // Takes the delimiter from the box as it stands. A 13 is not looked for at this point;
            // leaveLookups does that when the page is left.
            const NumberBox box = ReadNumberBox(ControlTextAnsi(page, IDC_LKP_DELIMITER), 255, 0);
            lookup.set(LookupRec::FieldProperty, static_cast<std::uint8_t>(box.value));
            showLengthTitle(state, page, true);
            EnableControl(page, IDC_LKP_DELIMITER, true);
        }
        break;
    case IDC_LKP_REMOTE:
        if (code == BN_CLICKED)
            ShowRemoteDbDialog(state.program, page, state.current);
        break;
    case IDC_LKP_ONLINE:
        if (code == BN_CLICKED)
            onOnLine(state, page);
        break;
    default:
        break;
    }
}

void applyLookups(LookupPageState& state, HWND page) {
    // The action the list shows; one it does not offer (no entry) stays.
    const int shown = ListSelection(page, IDC_LKP_NO_MATCH);
    // A negative index means that no entry is selected, as for a stored action the mode does not
    // offer.
    if (shown >= 0 && static_cast<std::size_t>(shown) < state.codes.size())
        state.lookup().set(LookupRec::DataNoMatch, state.codes[static_cast<std::size_t>(shown)]);
    // Runs on the working lookups before the copy, so the task receives the definitions as this
    // call leaves them.
    ResetLookups(state.lookups(), true, state.program.language);
    std::memcpy(state.task().blocks.g_Lookup, state.lookups(), sizeof(TaskBlocks::g_Lookup));
    // Works on the task itself, so it has to follow the copy; run earlier, it would see the old
    // definitions.
    FinalizeLookups(state.task(), state.program.language, state.program.ui);
}

// The page is left (another page or OK): a delimiter code of 13 that a task
// file held, shown as it stands, must be put right first in every definition
// that OK keeps (one with fields).
bool leaveLookups(LookupPageState& state, HWND page) {
    // Checks every definition, not just the one on show, and stops at the first that fails. A 13
    // in a lookup without fields or in a fixed-length one does not hold the page.
    for (std::size_t i = 0; i < kLookupCount; ++i) {
        const LookupRecord lookup = lookupAt(state.lookups(), i);
        if (lookup.get(LookupRec::FieldNo) == 0 || lookup.get(LookupRec::bDelimited) != 1 ||
            lookup.get(LookupRec::FieldProperty) != kDelimiterRefused)
            continue;
        // Brings the failing lookup on show so that the focus lands on its own delimiter box: with
        // lookup 0 on show and the 13 in lookup 3, the page moves to 3. If it is already on show,
        // its saved copy is left alone.
        if (i != state.current) {
            state.current = i;
            ShowCurrentLookup(state, page);
            state.takeSavedCopy();
        }
        warnDelimiter(state);
        SetFocus(GetDlgItem(page, IDC_LKP_DELIMITER));
        // False keeps the user on the page.
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- remote database dialog

struct RemoteDbState {
    Program& program;
    // Index into the working lookups, checked by ShowRemoteDbDialog before this state is built.
    std::size_t lookup;
    // Only a box the user edited stores its text at OK.
    EditMarks edits;
    LookupRecord record() { return lookupAt(program.session->workingLookups.data(), lookup); }
};

constexpr ControlText kRemoteDbTexts[] = {{IDC_RDB_ADDRESS_LABEL, 4324}, {IDC_RDB_PORT_LABEL, 4241},
                                          {IDC_RDB_DOCUMENT, 3009},      {IDC_RDB_LOGIN, 3010},
                                          {IDC_RDB_TIMEOUT_LABEL, 353},  {IDC_RDB_SECONDS_LABEL, 432},
                                          {IDCANCEL, 4093}};

// The port box's text for the stored port: as it is, 0 when there is none.
std::string shownPort(const LookupRecord& record) {
    // A view into the record, so the text is copied before it is returned. An empty port gives
    // "0", while "080" stays "080".
    const std::string_view port = record.text(LookupRec::zServerPort);
    return port.empty() ? std::string("0") : std::string(port);
}

void initRemoteDb(RemoteDbState& state, HWND dialog) {
    const Language& language = state.program.language;
    // Without a loaded language the captions from the dialog template stay.
    if (language.languageLoaded()) {
        SetWindowTextW(dialog, WidenAnsi(language.GetLangText(4350)).c_str());
        for (const ControlText& text : kRemoteDbTexts)
            SetControlTextAnsi(dialog, text.control, language.GetLangText(text.slot));
    }
    LimitNumberBox(dialog, IDC_RDB_TIMEOUT, 3);
    LimitNumberBox(dialog, IDC_RDB_PORT, 5);
    LimitStoredText(dialog, IDC_RDB_ADDRESS, LookupRec::zServerIP.maxLength);
    const LookupRecord record = state.record();
    SetControlTextAnsi(dialog, IDC_RDB_ADDRESS, record.text(LookupRec::zServerIP));
    // The stored port as it is: one from a task file that OK does not take
    // is shown, and OK names it.
    WriteRuleText(dialog, IDC_RDB_PORT, shownPort(record));
    // A time-out not set (0) shows 15, which OK stores only once the box is
    // edited.
    const std::uint8_t timeout = record.get(LookupRec::nTimeout);
    SetControlNumber(dialog, IDC_RDB_TIMEOUT, timeout == 0 ? kDefaultTimeout : timeout);
    SetChecked(dialog, IDC_RDB_DOCUMENT, record.get(LookupRec::bNeedDocument) != 0);
    SetChecked(dialog, IDC_RDB_LOGIN, record.get(LookupRec::bNeedLogin) != 0);
    // Has to come last: the state is already attached to the dialog, so the EN_CHANGE messages
    // from filling the boxes are noted as edits until this call.
    state.edits.filled();
}

// The time-out box: 1..255, else 15.
bool timeoutValue(const std::string& text, unsigned& value) {
    // The limit passed is 1000 and not 255, so a three-digit entry such as 300 stays below it and
    // is caught by the range test that follows.
    const NumberBox box = ReadNumberBox(text, 1000, 0);
    // An empty text, "0", "300" and "12a" all fail and leave `value` untouched; "20" gives 20. The
    // caller decides what a failure means.
    if (box.value == 0 || box.value > 255 || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = box.value;
    return true;
}

// OK. A box the user edited goes through its rule; one nobody edited stores
// nothing, so the values from the task stay as they are (a port of "080", a
// time-out of 0 shown as 15, a check box's byte other than 0 and 1). A stored
// address or port that OK does not take is named, and then nothing of the
// dialog is stored, whatever "Close without saving?" is answered.
void onRemoteDbOk(RemoteDbState& state, HWND dialog) {
    const LookupRecord record = state.record();
    // An edited text past its field is refused by name, not read as another;
    // a stored one the box shows whole is taken as it is.
    const bool addressEdited = state.edits.edited(IDC_RDB_ADDRESS);
    const bool portEdited = state.edits.edited(IDC_RDB_PORT);
    // Starts from the stored text, so an address nobody edited is checked exactly as the task
    // holds it.
    std::optional<std::string> address(record.text(LookupRec::zServerIP));
    if (addressEdited)
        address = EnteredTextAnsi(state.program, dialog, IDC_RDB_ADDRESS);
    // No text means the entry was refused; the dialog stays open and nothing has been stored yet.
    if (!address)
        return;
    // Uses the same text the box was filled with, so an unedited empty port is checked as "0".
    std::optional<std::string> port = shownPort(record);
    if (portEdited)
        port = EnteredTextAnsi(state.program, dialog, IDC_RDB_PORT);
    if (!port)
        return;
    // An empty address closes the dialog with IDOK before any check or store: the record keeps all
    // its values, and edits to the other boxes are dropped.
    if (address->empty()) {
        EndDialog(dialog, IDOK);
        return;
    }
    const Language& language = state.program.language;
    // Dereferenced without a test, so the program must have its message box set before this dialog
    // is used.
    IMessageBox& ui = *state.program.ui;
    bool failed = false;
    bool storedRefused = false;  // a value from the task that nobody edited
    // The message for a stored value also quotes the value, since the user did not type it; an
    // edited one gets the plain message.
    const auto refuse = [&](int text, bool edited, const std::string& value) {
        const std::string message = language.GetLangText(text);
        ui.showOwned(dialog, edited ? message : message + " " + value, language.GetLangText(kCaptionError),
                     kMessageOk | kMessageIconError);
        failed = true;
        storedRefused = storedRefused || !edited;
    };
    // Address and port are both checked before anything is stored, so each bad one gets its own
    // message.
    const bool addressTaken = ParseIPv4Text(*address);
    if (!addressTaken)
        refuse(kTextBadAddress, addressEdited, *address);
    unsigned portNumber = 0;
    const bool portTaken = ParseServerPort(*port, portNumber);
    if (!portTaken)
        refuse(kTextBadPort, portEdited, *port);
    unsigned timeout = 0;
    // A refused typed value is skipped by itself and does not stop the others: with a bad typed
    // address and a good typed port of 5000, the port is stored and the old address stays.
    if (!storedRefused) {
        if (addressTaken && addressEdited)
            record.setEditedText(LookupRec::zServerIP, *address);
        if (portTaken && portEdited)
            record.setText(LookupRec::zServerPort, std::to_string(portNumber));
        // A time-out that was edited but is out of range leaves the stored one unchanged.
        if (state.edits.edited(IDC_RDB_TIMEOUT) && timeoutValue(ControlTextAnsi(dialog, IDC_RDB_TIMEOUT), timeout))
            record.set(LookupRec::nTimeout, static_cast<std::uint8_t>(timeout));
        record.set(LookupRec::bNeedDocument,
                   TickedValue(IsChecked(dialog, IDC_RDB_DOCUMENT), record.get(LookupRec::bNeedDocument)));
        record.set(LookupRec::bNeedLogin,
                   TickedValue(IsChecked(dialog, IDC_RDB_LOGIN), record.get(LookupRec::bNeedLogin)));
    }
    // Asked only after a refusal. Any answer but Yes returns to the open dialog for another try;
    // it does not undo values stored just above.
    if (failed && ui.showOwned(dialog, language.GetLangText(kTextCloseWithoutSaving),
                               language.GetLangText(kCaptionWarning),
                               kMessageYesNo | kMessageIconQuestion) != kButtonYes)
        return;
    EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR CALLBACK LookupPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto open = [page](LookupPageState& state, Program& program) {
        LocalizeControls(program, page, kLookupPageTexts);
        InitLookupPage(state, page);
        ShowCurrentLookup(state, page);
        // Taken once the first lookup is on show, so a task that already holds it OnLine has a
        // state to return to when OnLine is unticked.
        state.takeSavedCopy();
    };
    // Hands the page's steps to the shared runner: `open` fills the page, onCommand handles its
    // controls, applyLookups commits and leaveLookups may refuse to let the page go.
    return RunWorkingPage<LookupPageState>(page, message, wParam, lParam, open, onCommand, applyLookups,
                                           leaveLookups);
}

INT_PTR CALLBACK RemoteDbDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The state is attached before the boxes are filled, so notifications raised by the
        // filling already find it below.
        initRemoteDb(*KeepHandedState<RemoteDbState>(dialog, lParam), dialog);
        return TRUE;
    }
    auto* state = StateOf<RemoteDbState>(dialog);
    // Windows sends some messages before WM_INITDIALOG, when no state is attached yet; those get
    // the default handling.
    if (!state || message != WM_COMMAND)
        return FALSE;
    // Cancel needs no undo, because edits stay in the boxes until onRemoteDbOk stores them.
    if (EndOnCancel(dialog, wParam))
        return TRUE;
    // Runs ahead of the switch so that notifications from any control are noted, including those
    // whose case does nothing more.
    state->edits.note(LOWORD(wParam), HIWORD(wParam));
    switch (LOWORD(wParam)) {
    case IDC_RDB_ADDRESS:
    case IDC_RDB_PORT:
        return TRUE;
    case IDC_RDB_TIMEOUT:
        if (HIWORD(wParam) == EN_CHANGE) {
            const std::string text = ControlTextAnsi(dialog, IDC_RDB_TIMEOUT);
            const unsigned stored = state->record().get(LookupRec::nTimeout);
            unsigned value = 0;
            // Tested before the range check, so that a text with too many digits is refused
            // against the stored value instead of being turned into 15.
            if (RefusedAsTooLong(state->program, dialog, IDC_RDB_TIMEOUT, text, std::to_string(stored)))
                return TRUE;
            // Acts while the user types: clearing the box or entering 0 puts 15 there at once.
            // That raises EN_CHANGE again, but 15 passes, so it ends there.
            if (!timeoutValue(text, value))
                SetControlNumber(dialog, IDC_RDB_TIMEOUT, kDefaultTimeout);
        }
        return TRUE;
    case IDOK:
        onRemoteDbOk(*state, dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR ShowRemoteDbDialog(Program& program, HWND owner, std::size_t lookup) {
    // Returns 0 without opening anything when there is no session to edit or the index is out of
    // range.
    if (!program.session || lookup >= kLookupCount)
        return 0;
    // May live on the stack because DialogBoxParamW is modal and returns only after the dialog has
    // ended.
    RemoteDbState state{program, lookup};
    return DialogBoxParamW(program.instance, L"REMOTE_DB_CONNECT_SETTINGS", owner, RemoteDbDlgProc,
                           reinterpret_cast<LPARAM>(&state));
}

}  // namespace daskor
