// The task editor sheet: its six pages, the description page, the
// bind-barcode notice and the RFID warning; and the small helpers every
// window of the editor uses.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "BarcodePage.h"
#include "DaskorResources.h"
#include "EditorChecks.h"
#include "PageState.h"
#include "Program.h"
#include "TaskEditor.h"
#include "TaskPages.h"

namespace daskor {

namespace {

constexpr int kCaptionWarning = 2602;
constexpr int kTextPageTitleFirst = 3;  // "Form" .. "Description": texts 3..8
constexpr int kTextDescriptionLabel = 8;
constexpr std::size_t kPageCount = 6;

struct EditorPage {
    const wchar_t* resource;
    DLGPROC procedure;
};
// The pages in sheet order; each commits its working data on PSN_APPLY.
const EditorPage kPages[kPageCount] = {
    {L"FORMDLG", FormPageProc},
    {L"MENUDLG", MenuPageProc},
    {L"LOOKUPDLG", LookupPageProc},
    {L"BARCODEDLG", BarcodePageProc},
    {L"SETTINGSDLG", SettingsPageProc},
    {L"DESC", DescriptionPageProc},
};

}  // namespace

// ---------------------------------------------------------------- helpers

namespace {

std::wstring windowTextW(HWND control) {
    const int length = control ? GetWindowTextLengthW(control) : 0;
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(control, &wide[0], length + 1);
    wide.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return wide;
}

std::wstring controlTextW(HWND dialog, int id) { return windowTextW(GetDlgItem(dialog, id)); }

// A mark on a box, a window property, for as long as the mark lives; a mark
// already there (one around this one) is left for its own owner to take off.
class BoxMark {
public:
    BoxMark(HWND box, const wchar_t* name) : box_(box), name_(name), before_(box ? GetPropW(box, name) : nullptr) {
        if (box_ && !before_)
            SetPropW(box_, name_, box_);
    }
    ~BoxMark() {
        if (box_ && !before_ && IsWindow(box_))
            RemovePropW(box_, name_);
    }
    BoxMark(const BoxMark&) = delete;
    BoxMark& operator=(const BoxMark&) = delete;

private:
    HWND box_;
    const wchar_t* name_;
    HANDLE before_;
};

bool marked(HWND box, const wchar_t* name) { return box && GetPropW(box, name) != nullptr; }

// While the message of a box's refusal is shown (RefusalShown): the message
// takes the focus, and the box's rules must not take the refused text
// meanwhile by another road (a rule on losing the focus, say).
constexpr wchar_t kRefusalProperty[] = L"DaskorRefusalShown";
// While a rule of the page or dialog writes its own text into a box
// (WriteRuleText): the box's change handler runs on it, and refuses nothing.
constexpr wchar_t kRuleTextProperty[] = L"DaskorRuleText";

void refuseCharacter(Program& program, HWND dialog, int id, char32_t character) {
    HWND box = GetDlgItem(dialog, id);
    {
        const BoxMark said(box, kRefusalProperty);
        RefusedCharacterMessage(program, dialog, character);
    }
    SetFocus(box);
}

// A refused text: the box shows `text` again, the caret at its end (its
// change notification reads it again, unchanged).
void putBack(HWND box, const std::wstring& text) {
    SetWindowTextW(box, text.c_str());
    const LPARAM end = GetWindowTextLengthW(box);
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), end);
}

// A LimitStoredText box: the field its text is stored in, its message, and
// the text it took last, which a refused keystroke or paste leaves it with.
// Kept with the box, whose window procedure this one stands in front of.
struct StoredTextBox {
    WNDPROC editProc = nullptr;
    std::size_t characters = 0;
    int tooLongText = 0;
    // What the box showed when it had handled its last message: a change that
    // is refused comes within a message (a key, a paste, a text set), so the
    // text from before that message is what the box last took.
    std::wstring taken;
    int handling = 0;  // the box's messages being handled, one within another
    bool destroyed = false;
};
constexpr wchar_t kStoredTextProperty[] = L"DaskorStoredText";

StoredTextBox* storedTextBoxOf(HWND box) {
    return box ? static_cast<StoredTextBox*>(GetPropW(box, kStoredTextProperty)) : nullptr;
}

LRESULT CALLBACK storedTextBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    StoredTextBox* kept = storedTextBoxOf(box);
    if (!kept)
        return DefWindowProcW(box, message, wParam, lParam);
    const WNDPROC editProc = kept->editProc;
    if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH)  // reading the text changes nothing
        return CallWindowProcW(editProc, box, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        RemovePropW(box, kStoredTextProperty);
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc));
        kept->destroyed = true;
    }
    ++kept->handling;
    const LRESULT result = CallWindowProcW(editProc, box, message, wParam, lParam);
    if (--kept->handling == 0) {
        if (kept->destroyed) {
            const std::unique_ptr<StoredTextBox> last(kept);  // its last message handled
        } else {
            kept->taken = windowTextW(box);
        }
    }
    return result;
}

constexpr int kTextTooLong = 6006;  // the program's own: "The text is too long: ..." and the limit

std::string tooLongMessage(const Program& program, const StoredTextBox& limit) {
    return limit.tooLongText != 0 ? program.language.GetLangText(limit.tooLongText)
                                  : program.language.GetLangText(kTextTooLong) + " " + std::to_string(limit.characters);
}

// What no one typed is never refused: the texts a page or dialog shows as it
// opens, before it is shown.
bool typedByUser(HWND dialog) { return IsWindowVisible(dialog) != FALSE; }

}  // namespace

AnsiText ReadControlAnsi(HWND dialog, int id) { return AnsiOf(controlTextW(dialog, id)); }

std::string ControlTextAnsi(HWND dialog, int id) { return ReadControlAnsi(dialog, id).text; }

std::optional<std::string> TypedTextAnsi(Program& program, HWND dialog, int id, std::string_view stored) {
    AnsiText typed = ReadControlAnsi(dialog, id);
    if (!typed.refused) {
        if (RefusedAsTooLong(program, dialog, id, typed.text, stored))
            return std::nullopt;
        return std::move(typed.text);
    }
    if (!typedByUser(dialog))
        return std::nullopt;  // shown as it opens: left as it stands, and nothing stored
    refuseCharacter(program, dialog, id, typed.refused);
    HWND box = GetDlgItem(dialog, id);
    const StoredTextBox* kept = storedTextBoxOf(box);
    putBack(box, kept ? kept->taken : WidenAnsi(std::string(stored)));
    return std::nullopt;
}

void LimitNumberBox(HWND dialog, int id, std::size_t digits) { LimitStoredText(dialog, id, digits); }

void LimitStoredText(HWND dialog, int id, std::size_t characters, int tooLongText) {
    HWND box = GetDlgItem(dialog, id);
    if (!box)
        return;
    StoredTextBox* kept = storedTextBoxOf(box);
    if (!kept) {
        auto made = std::make_unique<StoredTextBox>();
        made->taken = controlTextW(dialog, id);
        kept = made.release();  // the box's own until its WM_NCDESTROY (storedTextBoxProc)
        SetPropW(box, kStoredTextProperty, kept);
        kept->editProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(storedTextBoxProc)));
    }
    kept->characters = characters;
    kept->tooLongText = tooLongText;
    SendMessageW(box, EM_LIMITTEXT, characters + kBoxBeyondField, 0);
}

namespace {
// Says that a text is past its box's field, and gives the box the focus.
void warnTooLong(Program& program, HWND dialog, HWND box, const StoredTextBox& limit) {
    {
        const BoxMark said(box, kRefusalProperty);
        EditorMessageText(program, dialog, kCaptionWarning, tooLongMessage(program, limit),
                          kMessageOk | kMessageIconWarning);
    }
    SetFocus(box);
}
}  // namespace

bool RefusalShown(HWND dialog, int id) { return marked(GetDlgItem(dialog, id), kRefusalProperty); }

void WriteRuleText(HWND dialog, int id, std::string_view text) {
    const BoxMark own(GetDlgItem(dialog, id), kRuleTextProperty);
    SetControlTextAnsi(dialog, id, text);
}

bool RefusedAsTooLong(Program& program, HWND dialog, int id, std::string_view text, std::string_view stored) {
    HWND box = GetDlgItem(dialog, id);
    const StoredTextBox* kept = storedTextBoxOf(box);
    // A stored text already past the field (from a file) may stay as it is
    // or be made shorter; the box showing again the text it took last (put
    // back after a refusal) shows nothing new; and a rule's own text is no
    // one's typing: the change handler applies the box's rules to it.
    if (!kept || !typedByUser(dialog) || text.size() <= kept->characters || text.size() < stored.size() ||
        text == stored || controlTextW(dialog, id) == kept->taken || marked(box, kRuleTextProperty))
        return false;
    const std::wstring taken = kept->taken;
    warnTooLong(program, dialog, box, *kept);
    putBack(box, taken);
    return true;
}

std::optional<std::string> EnteredTextAnsi(Program& program, HWND dialog, int id) {
    AnsiText entered = ReadControlAnsi(dialog, id);
    const StoredTextBox* limit = storedTextBoxOf(GetDlgItem(dialog, id));
    if (!entered.refused && limit && entered.text.size() > limit->characters) {
        // Past the field: said, and the part that does not fit selected.
        warnTooLong(program, dialog, GetDlgItem(dialog, id), *limit);
        SendDlgItemMessageW(dialog, id, EM_SETSEL, limit->characters, -1);
        return std::nullopt;
    }
    if (!entered.refused)
        return std::move(entered.text);
    refuseCharacter(program, dialog, id, entered.refused);
    SendDlgItemMessageW(dialog, id, EM_SETSEL, entered.refusedAt, static_cast<LPARAM>(entered.refusedAt + 1));
    return std::nullopt;
}

std::optional<std::string> FilteredTextAnsi(HWND dialog, int id) {
    AnsiText typed = ReadControlAnsi(dialog, id);
    if (!typed.refused)
        return std::move(typed.text);
    std::wstring wide = controlTextW(dialog, id);
    std::size_t units = 1;
    CharacterAt(wide, typed.refusedAt, units);
    wide.erase(typed.refusedAt, units);
    SetDlgItemTextW(dialog, id, wide.c_str());  // its change notification reads it again
    SendDlgItemMessageW(dialog, id, EM_SETSEL, typed.refusedAt, static_cast<LPARAM>(typed.refusedAt));
    return std::nullopt;
}

void SetControlTextAnsi(HWND dialog, int id, std::string_view text) {
    SetDlgItemTextW(dialog, id, WidenAnsi(std::string(text)).c_str());
}

std::wstring LangTextW(const Program& program, int id) { return WidenAnsi(program.language.GetLangText(id)); }

std::wstring SlotTextW(const Program& program, int slot) { return WidenAnsi(std::string(program.language.slot(slot))); }

std::wstring SlotOrBuiltinW(const Program& program, int id) {
    return program.language.languageLoaded() ? SlotTextW(program, id) : LangTextW(program, id);
}

void LocalizeControl(const Program& program, HWND dialog, int control, int id) {
    if (program.language.languageLoaded())
        SetDlgItemTextW(dialog, control, SlotTextW(program, id).c_str());
}

void LocalizeCaption(const Program& program, HWND dialog, int id) {
    if (program.language.languageLoaded())
        SetWindowTextW(dialog, SlotTextW(program, id).c_str());
}

int EditorMessage(Program& program, HWND owner, int captionId, int textId, unsigned type) {
    return EditorMessageText(program, owner, captionId, program.language.GetLangText(textId), type);
}

int EditorMessageText(Program& program, HWND owner, int captionId, const std::string& text, unsigned type) {
    return program.ui->showOwned(owner, text, program.language.GetLangText(captionId), type);
}

void RefusedCharacterMessage(Program& program, HWND owner, char32_t character) {
    EditorMessageText(program, owner, kCaptionWarning, RefusedCharacterText(program.language, character),
                      kMessageOk | kMessageIconWarning);
}

void EditMarks::note(int id, int code) {
    if (filled_ && (code == EN_CHANGE || code == CBN_SELCHANGE) && !edited(id))
        edited_.push_back(id);
}

bool EditMarks::edited(int id) const { return std::find(edited_.begin(), edited_.end(), id) != edited_.end(); }

void AddListItem(HWND dialog, int id, const std::wstring& text) {
    SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void AddListText(HWND dialog, int id, std::string_view text) { AddListItem(dialog, id, WidenAnsi(std::string(text))); }

int ListSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); }

void SetControlNumber(HWND dialog, int id, unsigned value) { WriteRuleText(dialog, id, std::to_string(value)); }

void LimitText(HWND dialog, int id, std::size_t characters) { SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, characters, 0); }

void SelectListItem(HWND dialog, int id, int index) {
    const LRESULT count = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    const bool offered = index >= 0 && index < count;
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(offered ? index : -1), 0);
}

std::optional<std::uint8_t> ChosenListItem(HWND dialog, int id, int code) {
    if (code != CBN_SELCHANGE)
        return std::nullopt;
    const int chosen = ListSelection(dialog, id);
    if (chosen < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(chosen);
}

void StoreShownListItem(HWND dialog, int id, std::uint8_t& stored) {
    const int shown = ListSelection(dialog, id);
    if (shown >= 0)
        stored = static_cast<std::uint8_t>(shown);
}

void EnableControl(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

void SetChecked(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

bool ToggleChecked(HWND dialog, int id) {
    const bool on = !IsChecked(dialog, id);
    SetChecked(dialog, id, on);
    return on;
}

// ---------------------------------------------------------------- the sheet

void ShowTaskEditor(Program& program, HWND parent) {
    TaskEditorState& editor = program.editor;
    for (std::size_t i = 0; i < kFormCount; ++i)
        editor.numbers[i] = NumberText(i + 1);

    // Titles: a language file's texts as they stand, else the built-in ones.
    std::array<std::wstring, kPageCount> titles;
    for (std::size_t i = 0; i < kPageCount; ++i) {
        const int id = kTextPageTitleFirst + static_cast<int>(i);
        titles[i] = SlotOrBuiltinW(program, id);
    }
    const std::wstring caption =
        WidenAnsi(TaskEditorCaption(program.language, program.session ? program.session->currentTaskPath : ""));

    std::array<PROPSHEETPAGEW, kPageCount> pages{};
    for (std::size_t i = 0; i < kPageCount; ++i)
        pages[i] = ProgramPage(program, kPages[i].resource, kPages[i].procedure, titles[i].c_str());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USEICONID;
    header.hwndParent = parent;
    header.hInstance = program.instance;
    header.pszIcon = MAKEINTRESOURCEW(IDI_DASKOR);
    header.pszCaption = caption.c_str();
    header.nPages = static_cast<UINT>(kPageCount);
    header.nStartPage = 0;
    header.ppsp = pages.data();
    PropertySheetW(&header);

    CheckRfidFields(program, parent);
}

void CheckBindBarcodeForms(Program& program, HWND owner, std::size_t index, int mode) {
    TaskSession* session = program.session.get();
    if (!session || session->noticeSuppressed)
        return;
    const std::string notice = BindBarcodeNotice(session->workingForms.data(), session->workingLookups.data(),
                                                 FormFilter{index, mode}, program.language);
    if (!notice.empty())
        ShowNotice(program, owner, notice.c_str());
}

void CheckBindBarcodeForms(Program& program, HWND owner) {
    CheckBindBarcodeForms(program, owner, 0, -1);
}

void CheckRfidFields(Program& program, HWND owner) {
    if (!program.session)
        return;
    if (const std::optional<FieldPosition> field = FindRfidField(program.session->task))
        EditorMessageText(program, owner, kCaptionWarning, RfidWarningText(program.language, *field),
                          kMessageOk | kMessageIconWarning);
}

// ---------------------------------------------------------------- the description page

INT_PTR CALLBACK DescriptionPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Program& program = *KeepHandedState<Program>(page, reinterpret_cast<LPARAM>(PageProgram(lParam)));
        LimitStoredText(page, IDC_DESC_TEXT, kDescriptionMax);
        SetControlTextAnsi(page, IDC_DESC_TEXT, ReadDescription(program.session->task));
        LocalizeControl(program, page, IDC_DESC_LABEL, kTextDescriptionLabel);
        return TRUE;
    }
    if (message != WM_NOTIFY)
        return FALSE;
    Program* program = StateOf<Program>(page);
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == PSN_KILLACTIVE) {
        // A description the task cannot hold keeps the page (and the sheet)
        // open; the stored one, shown as it is, is always taken.
        const bool refused = program && ReadControlAnsi(page, IDC_DESC_TEXT).text != ReadDescription(program->session->task) &&
                             !EnteredTextAnsi(*program, page, IDC_DESC_TEXT);
        return SheetResult(page, refused ? TRUE : FALSE);
    }
    if (code == PSN_APPLY) {
        if (program) {
            const AnsiText text = ReadControlAnsi(page, IDC_DESC_TEXT);
            if (!text.refused)
                WriteDescription(program->session->task, text.text);
        }
        return SheetResult(page, PSNRET_NOERROR);
    }
    return FALSE;
}

}  // namespace daskor
