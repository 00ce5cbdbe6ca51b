// The task editor: the modal property sheet with its pages, the form field
// dialogs, the code boxes with their variable menu and key-code grid, and the
// branch-function dialogs. Everything here runs on the user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "FormRecord.h"
#include "KeyCodes.h"
#include "Win32UserInterface.h"

namespace daskor {

class Program;

// One prefix or suffix code box while a field dialog is open.
struct CodeSlot {
    HWND box = nullptr;
    std::uint8_t codes[kKeyCodeBufferSize] = {};  // the codes, or the variable's name
    bool isVariable = false;
    int variable = 0;  // 1..10
};

// The grid dialog while it is open (one at a time).
struct GridState {
    HWND requester = nullptr;
    bool open = false;
    KeyCodeSelection selection;
    std::wstring boxTextBefore;  // what the requesting box showed when the grid opened
    GridCell highlight{3, 1};    // column and row of the grid, headers counted
};

// The values the editor's pages and dialogs share; they outlive the sheet.
struct TaskEditorState {
    std::array<std::string, kFormCount> numbers;  // "1".."20"
    std::size_t currentForm = 0;
    std::size_t currentField = 0;
    std::vector<std::uint8_t> backup = std::vector<std::uint8_t>(kFormCount * kFormRecordSize);
    CodeSlot prefix, suffix;
    GridState grid;
    std::size_t branchForm = 0;
    std::size_t branchKey = 0;
    bool formPageReady = false;  // the form page has been filled
    // The form page's maximum length boxes the user edited since the form was
    // shown: only theirs has a rule on losing the focus.
    std::array<bool, kFormLines> maximumEdited{};
};

// ---- the sheet
void ShowTaskEditor(Program& program, HWND parent);
// `mode` 0: form `index` only; 1: the forms of lookup file `index` + 1;
// anything else: every form.
void CheckBindBarcodeForms(Program& program, HWND owner, std::size_t index, int mode);
void CheckBindBarcodeForms(Program& program, HWND owner);
void CheckRfidFields(Program& program, HWND owner);
INT_PTR CALLBACK DescriptionPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// ---- the form page and its dialogs
INT_PTR CALLBACK FormPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TimeStampDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FormPropsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FieldPropsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LookupPropsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The four dialogs for the current form (and field), owned by `owner`.
INT_PTR ShowTimeStampDlg(Program& program, HWND owner);
INT_PTR ShowFormPropsDlg(Program& program, HWND owner);
INT_PTR ShowFieldPropsDlg(Program& program, HWND owner);
// Puts the loaded language's texts on the form page (211) or a field dialog
// (212..215); nothing without a language file.
void LocalizeFormDialog(Program& program, int kind, HWND dialog);

// ---- code boxes and the grid
// Makes `box` a code box of `slot`, showing the slot's codes or variable.
void AttachCodeBox(Program& program, HWND box, CodeSlot& slot);
// Loads a slot from a field's prefix or suffix columns.
void LoadCodeSlot(Program& program, CodeSlot& slot, bool variable, int variableNumber, std::string_view codes);
LRESULT CALLBACK CodeEditProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK GridDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void LoadKeyCodes(Program& program, const std::uint8_t* codes, std::size_t count);

// ---- branch functions
INT_PTR CALLBACK BrunchDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MoreDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MoreDlgViewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ShowBrunchDlg(Program& program, HWND owner);

// ---- helpers shared by the editor's windows
// The text of a dialog's control in the ANSI code page, byte for byte as the
// task stores it (AnsiOf).
AnsiText ReadControlAnsi(HWND dialog, int id);
// ReadControlAnsi's text: for number boxes and texts the page wrote itself.
std::string ControlTextAnsi(HWND dialog, int id);
// The text a box holds, for a text that is stored as it is typed. A character
// the code page lacks, or a text longer than the field of a LimitStoredText
// box, is refused: a warning says so, the box shows again the text it took
// last (`stored` for a box of another kind) and keeps the focus, and there is
// no text. What the page or dialog shows as it opens is never refused: then
// there is no text for a character the code page lacks, without a word.
std::optional<std::string> TypedTextAnsi(Program& program, HWND dialog, int id, std::string_view stored);
// The text a box holds, for a text read when the dialog or page is confirmed.
// A character the code page lacks is refused: a warning names it, the box
// keeps its text and gets the focus with the character selected, and there is
// no text. So is a text past the field of a LimitStoredText box, with the
// part past the field selected.
std::optional<std::string> EnteredTextAnsi(Program& program, HWND dialog, int id);
// The text of a box whose rules take out the characters they refuse: a
// character the code page lacks is taken out likewise (the box, rewritten,
// runs its change handler again), and there is no text.
std::optional<std::string> FilteredTextAnsi(HWND dialog, int id);
void SetControlTextAnsi(HWND dialog, int id, std::string_view text);
// Writes a text of the page's or dialog's own into a box: a number a rule
// sets, corrects or cuts, a stored value the page shows. It is never refused
// as too long, whatever the box's field: a refusal is for what the user typed
// or pasted. The box's change handler applies its rule to it as to any text,
// and so cuts a number past the rule's limit (255 or 1024 for a maximum
// length, 99 for a stay time, say), whatever digits the box has. A number
// the page or dialog shows from the task is not cut: where the box's rule
// would not take it (a number from a task file), it is shown while the box's
// handler leaves the box alone (as the page opens, or shows a form or a
// reader type again), and kept as it is until the user edits that box. (A
// rule that edits the user's text, taking a character out, writes it as any
// text: what it leaves is the user's.)
void WriteRuleText(HWND dialog, int id, std::string_view text);
// Text `id` of the program's language.
std::wstring LangTextW(const Program& program, int id);
// The language file's own text `slot`, as it stands (empty when none is loaded).
std::wstring SlotTextW(const Program& program, int slot);
// The language file's own text while one is loaded, else text `id` of the
// program's language.
std::wstring SlotOrBuiltinW(const Program& program, int id);
// The language file's own text `id` (also when empty) on a control, when a
// language file is loaded.
void LocalizeControl(const Program& program, HWND dialog, int control, int id);
void LocalizeCaption(const Program& program, HWND dialog, int id);
// A control (0: the dialog's caption) and the language file's text for it.
struct ControlText {
    int control;
    int slot;
};
// The language file's texts on a dialog's controls, when a language file is loaded.
template <std::size_t N>
void LocalizeControls(const Program& program, HWND dialog, const ControlText (&texts)[N]) {
    for (const ControlText& text : texts) {
        if (text.control == 0)
            LocalizeCaption(program, dialog, text.slot);
        else
            LocalizeControl(program, dialog, text.control, text.slot);
    }
}
// A message box owned by `owner` with texts `captionId` and `textId`.
int EditorMessage(Program& program, HWND owner, int captionId, int textId, unsigned type);
int EditorMessageText(Program& program, HWND owner, int captionId, const std::string& text, unsigned type);
// The warning, owned by `owner`, that names a character the code page lacks
// (a text or a path of the user's that the program cannot hold).
void RefusedCharacterMessage(Program& program, HWND owner, char32_t character);
// Adds an entry to a drop-down list: a wide text, or ANSI code page text.
void AddListItem(HWND dialog, int id, const std::wstring& text);
void AddListText(HWND dialog, int id, std::string_view text);
int ListSelection(HWND dialog, int id);
// A number of the page's or dialog's own in a box (WriteRuleText).
void SetControlNumber(HWND dialog, int id, unsigned value);
// At most `characters` characters in an edit box.
void LimitText(HWND dialog, int id, std::size_t characters);
// What a box takes beyond the field its text is stored in: any cut the box
// makes itself still leaves a text over the field, which is refused.
constexpr std::size_t kBoxBeyondField = 1024;
// A box whose text the task stores in a field of `characters` characters:
// the box itself takes more, so that typing or a paste past the field arrives
// whole and TypedTextAnsi (or RefusedAsTooLong) refuses it, by the message
// `tooLongText` (0: the program's own, which names the limit), instead of the
// box cutting it unseen. The box keeps the text it took last, which a refusal
// leaves it with, whether its value is stored at each change or at OK.
void LimitStoredText(HWND dialog, int id, std::size_t characters, int tooLongText = 0);
// A number box of at most `digits` digits: LimitStoredText for a number, so
// that a longer one typed or pasted arrives whole and is refused by name
// (RefusedAsTooLong) instead of being cut into another number.
void LimitNumberBox(HWND dialog, int id, std::size_t digits);
// Whether `text` is longer than the field of a LimitStoredText box (and
// neither `stored` itself nor shorter than a `stored` text already past it,
// nor the text the box took last): then the warning is shown, the box shows
// again the text it took last and keeps the focus. A text the page or dialog
// shows as it opens (before it is shown), and a text a rule writes
// (WriteRuleText), are never refused.
bool RefusedAsTooLong(Program& program, HWND dialog, int id, std::string_view text, std::string_view stored);
// Whether the message of a refusal of the box (TypedTextAnsi, EnteredTextAnsi,
// RefusedAsTooLong) is being shown. The message takes the focus: a box refused
// as it is typed or pasted into loses the focus with the refused text still
// in it (at a refusal at OK, EnteredTextAnsi, the focus is on OK). A page
// whose boxes have a rule on losing the focus applies none of a box's rules
// while its mark is there, so that they change and store nothing, and the
// refusal is said once. Once the message is closed, the box gets the focus,
// and the mark is gone. What the box then shows depends on the refusal: a
// refused keystroke or paste (TypedTextAnsi, RefusedAsTooLong) puts back the
// text the box took last; a refusal at OK (EnteredTextAnsi) leaves the text
// as it is, with the part past the field, or the character the code page
// lacks, selected.
bool RefusalShown(HWND dialog, int id);
// The boxes and lists of one dialog or page that the user edited. A box
// counts as edited once its text changes (EN_CHANGE), a list once its
// selection does (CBN_SELCHANGE), after the dialog has shown its values:
// whatever the text then ends as, also the very text it showed. A box nobody
// edited keeps the value from the task as it is stored, whatever the box
// shows for it (a placeholder for none, a default, a number's text), and an
// OK reads back only the edited ones.
class EditMarks {
public:
    // The dialog shows its values: what changes from now on is edited.
    void filled() { filled_ = true; }
    // A control's notification: marks it when it is a change of its text or
    // selection after filled().
    void note(int id, int code);
    bool edited(int id) const;

private:
    bool filled_ = false;
    std::vector<int> edited_;
};
// Shows entry `index` of a drop-down list; a value the list does not offer
// (from a task file) shows no entry at all, not the entry shown before.
void SelectListItem(HWND dialog, int id, int index);
// The entry the user chose in a drop-down list: on a change of its selection
// only. Its other notifications (the focus got or lost, the list dropped open
// or closed) choose nothing, so a value the list shows, or one it does not
// offer and shows as no entry, stays as it is until the user chooses.
std::optional<std::uint8_t> ChosenListItem(HWND dialog, int id, int code);
// At a page's or dialog's OK: `stored` := the entry the list shows; a value
// the list does not offer (no entry shown) stays as it is.
void StoreShownListItem(HWND dialog, int id, std::uint8_t& stored);
void EnableControl(HWND dialog, int id, bool on);
bool IsChecked(HWND dialog, int id);
void SetChecked(HWND dialog, int id, bool on);
// A check box the dialog toggles itself: flips it and returns its new state.
bool ToggleChecked(HWND dialog, int id);

}  // namespace daskor
