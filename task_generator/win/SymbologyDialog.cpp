// The symbology settings dialogs: one engine for all of them. A dialog's
// template is laid out from its descriptor when it opens; its controls show
// and edit a `SymbologyForm`, which stores the values on OK.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BarcodePage.h"

namespace daskor {

namespace {

// In dialog units. The x positions and widths in layOut are fixed numbers chosen against it, such
// as the group box from 7 to 193, so a change here moves only the OK and Cancel buttons.
constexpr int kWidth = 200;
// Ordinals of the system's own control classes. A template names a class this way by writing
// 0xFFFF before the ordinal, as item does.
constexpr WORD kButtonClass = 0x0080, kEditClass = 0x0081, kStaticClass = 0x0082, kComboClass = 0x0085;

// An in-memory dialog template (DLGTEMPLATE with its items).
class TemplateBuilder {
public:
    // Writes the header in the order the system reads it: the fixed structure, menu, class,
    // caption, then font size and face. The last two are expected only because DS_SETFONT is set.
    // The item count and size stay zero until finish.
    TemplateBuilder(const char* caption) {
        DLGTEMPLATE head{};
        head.style = DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        put(&head, sizeof head);
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the standard class
        text(caption);
        words_.push_back(8);
        text("Microsoft Sans Serif");
    }

    void item(WORD cls, int id, const char* caption, DWORD style, int x, int y, int cx, int cy) {
        // Each item must start on a DWORD boundary. The buffer counts in 16-bit words, so an odd
        // size gets one word of padding; without it the system would read the item's fields
        // shifted.
        while (words_.size() % 2)
            words_.push_back(0);
        DLGITEMTEMPLATE it{};
        it.style = style | WS_CHILD | WS_VISIBLE;
        it.x = static_cast<short>(x);
        it.y = static_cast<short>(y);
        it.cx = static_cast<short>(cx);
        it.cy = static_cast<short>(cy);
        it.id = static_cast<WORD>(id);
        put(&it, sizeof it);
        words_.push_back(0xFFFF);
        words_.push_back(cls);
        text(caption);
        words_.push_back(0);  // no creation data
        // finish writes this count into the header; an item appended without it would not be
        // created.
        ++count_;
    }

    // The finished template; `height` in dialog units.
    const DLGTEMPLATE* finish(int height) {
        // The header is looked up again here because the vector may have moved its storage while
        // items were added. For the same reason the returned pointer holds only while the builder
        // lives and gets no further items.
        auto* head = reinterpret_cast<DLGTEMPLATE*>(words_.data());
        head->cdit = static_cast<WORD>(count_);
        head->cx = kWidth;
        head->cy = static_cast<short>(height);
        return head;
    }

private:
    // Copies whole words only, so the size must be even. Both structures passed here take 18
    // bytes, which gives 9 words.
    void put(const void* data, std::size_t size) {
        const auto* w = static_cast<const WORD*>(data);
        words_.insert(words_.end(), w, w + size / sizeof(WORD));
    }
    // Widens each byte to one UTF-16 unit and ends with a zero word. The cast to unsigned char
    // keeps a byte such as 0xE9 as 0x00E9 instead of sign-extending it to 0xFFE9.
    void text(const char* t) {
        for (; *t; ++t)
            words_.push_back(static_cast<unsigned char>(*t));
        words_.push_back(0);
    }

    std::vector<WORD> words_;
    int count_ = 0;
};

// What one open dialog works on. It lives on the stack of ShowSymbologyDialog and the window holds
// only a pointer to it, which is sound because the dialog is modal.
struct SymbologySession {
    Program& program;
    const SymbologyDialog& dialog;
    SymbologyForm form;
    // The length boxes changed since the dialog showed the stored lengths
    // (typed, or set by the rule of a length option the user chose).
    std::array<bool, 2> lengthEdited{};
};

// Stacks the controls from top to bottom, with y as the next free line, and returns the total
// height through `height`. Two checks and one list without length boxes give y = 8 + 26 + 16 = 50,
// buttons at 54 and a height of 76.
void layOut(const SymbologyDialog& d, const SymbologyForm& form, TemplateBuilder& t, int& height) {
    int y = 8;
    for (const SymCheck& c : d.checks) {
        // BS_CHECKBOX does not toggle itself: handleCommand flips the value in the form and then
        // draws the tick from it.
        t.item(kButtonClass, c.id, c.caption, BS_CHECKBOX | WS_TABSTOP, 10, y, 180, 10);
        y += 13;
    }
    for (const SymRadioGroup& g : d.radios) {
        const int top = y;
        if (g.groupBox) {
            const int h = 14 + static_cast<int>(g.buttons.size()) * 12;
            t.item(kButtonClass, g.groupBox, g.caption, BS_GROUPBOX, 7, y, 186, h);
            y += 12;
        }
        for (const SymRadio& b : g.buttons) {
            t.item(kButtonClass, b.id, b.caption, (g.autoRadio ? BS_AUTORADIOBUTTON : BS_RADIOBUTTON) | WS_TABSTOP,
                   g.groupBox ? 14 : 10, y, 170, 10);
            y += 12;
        }
        // For three buttons the box is 14 + 36 = 50 high and the next control starts at top + 54,
        // so 4 units stay free below it. A group without a box gets the same gap from y + 4.
        y = g.groupBox ? top + 18 + static_cast<int>(g.buttons.size()) * 12 : y + 4;
    }
    for (const SymList& l : d.lists) {
        t.item(kStaticClass, l.label, l.caption, SS_LEFT, 10, y + 2, 104, 8);
        t.item(kComboClass, l.id, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 116, y, 76, 100);
        y += 16;
    }
    // The length boxes exist only for a dialog with a length rule, so code that fills or enables
    // them tests the kind first.
    if (form.length().kind != LengthKind::none) {
        for (int which = 0; which < 2; ++which) {
            const char* caption = which == 0 ? "Min Length :" : "Max Length :";
            t.item(kStaticClass, form.lengthLabel(which), caption, SS_LEFT, 10, y + 2, 104, 8);
            t.item(kEditClass, which == 0 ? kLengthBox1 : kLengthBox2, "", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
                   116, y, 40, 12);
            y += 16;
        }
    }
    y += 4;
    t.item(kButtonClass, IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, kWidth - 112, y, 50, 14);
    t.item(kButtonClass, IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, kWidth - 58, y, 50, 14);
    height = y + 22;
}

SymbologySession& sessionOf(HWND dialog) {
    return *reinterpret_cast<SymbologySession*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// Only these two kinds have labels whose wording follows the current choice, so this runs again
// after a list change or a click in a radio group that qualifies the lengths. Other kinds keep the
// label set at opening.
void showLengthLabels(SymbologySession& s, HWND dialog) {
    if (s.form.length().kind == LengthKind::qualification || s.form.length().kind == LengthKind::option)
        for (int which = 0; which < 2; ++which)
            SetDlgItemTextW(dialog, s.form.lengthLabel(which),
                            LangTextW(s.program, s.form.lengthLabelText(which)).c_str());
}

// Asks the form about each check, list and length box again, since one choice can enable or grey
// other controls. A length label follows its box, while a list's label is asked for by its own id.
void showEnabling(SymbologySession& s, HWND dialog) {
    const SymbologyDialog& d = s.dialog;
    for (const SymCheck& c : d.checks)
        EnableWindow(GetDlgItem(dialog, c.id), s.form.enabled(c.id));
    for (const SymList& l : d.lists) {
        EnableWindow(GetDlgItem(dialog, l.id), s.form.enabled(l.id));
        EnableWindow(GetDlgItem(dialog, l.label), s.form.enabled(l.label));
    }
    if (s.form.length().kind != LengthKind::none)
        for (int which = 0; which < 2; ++which) {
            const int box = which == 0 ? kLengthBox1 : kLengthBox2;
            EnableWindow(GetDlgItem(dialog, box), s.form.enabled(box));
            EnableWindow(GetDlgItem(dialog, s.form.lengthLabel(which)), s.form.enabled(box));
        }
}

// The form keeps, per group index, the id of the chosen button. Every button is set from it, so
// the screen matches the form for both the automatic and the plain radio style.
void showRadios(SymbologySession& s, HWND dialog) {
    for (std::size_t g = 0; g < s.dialog.radios.size(); ++g)
        for (const SymRadio& b : s.dialog.radios[g].buttons)
            CheckDlgButton(dialog, b.id, s.form.radios[static_cast<int>(g)] == b.id ? BST_CHECKED : BST_UNCHECKED);
}

void initSymbology(SymbologySession& s, HWND dialog) {
    // The language file's texts, as they stand, when one is loaded.
    for (const SymText& text : s.dialog.texts) {
        // Control 0 stands for the dialog's own caption.
        if (text.control == 0)
            LocalizeCaption(s.program, dialog, text.text);
        else
            LocalizeControl(s.program, dialog, text.control, text.text);
    }
    LocalizeControl(s.program, dialog, IDOK, kTextOk);
    LocalizeControl(s.program, dialog, IDCANCEL, kTextCancel);
    for (const SymCheck& c : s.dialog.checks)
        CheckDlgButton(dialog, c.id, s.form.checks[c.id] ? BST_CHECKED : BST_UNCHECKED);
    showRadios(s, dialog);
    for (const SymList& l : s.dialog.lists) {
        for (int i = 0; i < l.count; ++i)
            SendDlgItemMessageW(dialog, l.id, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(LangTextW(s.program, l.firstString + i).c_str()));
        // The selection is an index, so it can be set only after the strings have been added.
        SendDlgItemMessageW(dialog, l.id, CB_SETCURSEL, static_cast<WPARAM>(s.form.lists[l.id]), 0);
    }
    const LengthRule& rule = s.form.length();
    if (rule.kind != LengthKind::none) {
        for (int box : {kLengthBox1, kLengthBox2})
            LimitNumberBox(dialog, box, static_cast<std::size_t>(rule.limit));
        // Setting the text raises EN_CHANGE, but the dialog is not visible yet during
        // WM_INITDIALOG. handleCommand therefore neither corrects the stored length nor marks it
        // as edited.
        SetDlgItemTextW(dialog, kLengthBox1, WidenAnsi(s.form.box1).c_str());
        SetDlgItemTextW(dialog, kLengthBox2, WidenAnsi(s.form.box2).c_str());
    }
    showLengthLabels(s, dialog);
    showEnabling(s, dialog);
}

// Sets `group` only when it returns true; on false the caller's pointer is left as it was.
bool isRadio(const SymbologyDialog& d, int id, const SymRadioGroup** group) {
    for (const SymRadioGroup& g : d.radios)
        for (const SymRadio& b : g.buttons)
            if (b.id == id) {
                *group = &g;
                return true;
            }
    return false;
}

// Returns true when the command was handled. User actions change the form first and the controls
// are then redrawn from it, so the form stays the one source of the dialog's state.
bool handleCommand(SymbologySession& s, HWND dialog, int id, int code) {
    const SymbologyDialog& d = s.dialog;
    for (const SymCheck& c : d.checks)
        if (c.id == id && code == BN_CLICKED) {
            s.form.checks[id] = !s.form.checks[id];
            CheckDlgButton(dialog, id, s.form.checks[id] ? BST_CHECKED : BST_UNCHECKED);
            showEnabling(s, dialog);
            return true;
        }
    const SymRadioGroup* group = nullptr;
    if (isRadio(d, id, &group) && code == BN_CLICKED) {
        ClickRadio(s.form, id);
        showRadios(s, dialog);
        if (group->lengthQualification)
            showLengthLabels(s, dialog);
        return true;
    }
    for (const SymList& l : d.lists)
        if (l.id == id && code == CBN_SELCHANGE) {
            // The boxes are read into the form before the list entry is applied, so its rule works
            // on what the user sees. The copies show afterwards which box the rule changed.
            const std::string shown1 = ControlTextAnsi(dialog, kLengthBox1);
            const std::string shown2 = ControlTextAnsi(dialog, kLengthBox2);
            s.form.box1 = shown1;
            s.form.box2 = shown2;
            SelectListEntry(s.form, id, static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)));
            if (s.form.length().kind != LengthKind::none) {
                // The rule's "1" for an option that needs a length; a box the
                // rule leaves keeps its text as it is (a stored length past
                // the box's rule too, until the user edits it).
                if (s.form.box1 != shown1)
                    WriteRuleText(dialog, kLengthBox1, s.form.box1);
                if (s.form.box2 != shown2)
                    WriteRuleText(dialog, kLengthBox2, s.form.box2);
            }
            showLengthLabels(s, dialog);
            showEnabling(s, dialog);
            return true;
        }
    if ((id == kLengthBox1 || id == kLengthBox2) && code == EN_CHANGE) {
        // Changes made while the dialog is still being filled are ignored; only later ones count
        // as edits and are corrected.
        if (IsWindowVisible(dialog)) {
            s.lengthEdited[id == kLengthBox1 ? 0 : 1] = true;
            CorrectNumberBox(s.program, dialog, id, s.form.length().edit, id == kLengthBox1 ? s.form.box1 : s.form.box2);
        }
        return true;
    }
    if (id == IDOK) {
        // The form takes the box texts as they stand now. If storing fails, the dialog stays open
        // with the focus in the box at fault.
        s.form.box1 = ControlTextAnsi(dialog, kLengthBox1);
        s.form.box2 = ControlTextAnsi(dialog, kLengthBox2);
        const SymbologyOk ok = StoreSymbologyForm(s.form, s.program.session->reader);
        if (ok.stored) {
            EndDialog(dialog, IDOK);
            return true;
        }
        // A stored length the box shows as the dialog opened is named and
        // stays as it is; one the user typed gets the rule's value, where it
        // has one.
        if (!s.lengthEdited[ok.failBox == kLengthBox1 ? 0 : 1]) {
            s.program.language.ShowLangMessage(kTextWarning, kTextInvalidValue, ControlTextAnsi(dialog, ok.failBox),
                                               kMessageIconWarning);
        } else {
            s.program.language.ShowLangMessage(kTextWarning, kTextInvalidValue, kMessageIconWarning);
            if (ok.fix)
                WriteRuleText(dialog, ok.failBox, *ok.fix);
        }
        SetFocus(GetDlgItem(dialog, ok.failBox));
        return true;
    }
    if (id == IDCANCEL) {
        // Leaves without calling StoreSymbologyForm. The result 0 differs from IDOK, which is
        // returned only after the values were stored.
        EndDialog(dialog, 0);
        return true;
    }
    return false;
}

}  // namespace

INT_PTR ShowSymbologyDialog(Program& program, HWND owner, const SymbologyDialog& dialog) {
    const int readerType = program.session->task.blocks.g_Settings[kReaderTypeByte];
    // The form must be opened before the layout, because layOut asks it for the length kind and
    // the label ids.
    SymbologySession session{program, dialog, OpenSymbologyForm(dialog, program.session->reader, readerType)};
    TemplateBuilder builder(dialog.caption);
    int height = 0;
    layOut(dialog, session.form, builder, height);
    // The call returns only when the dialog has closed, so the local builder and session outlive
    // every use of the template and of the session pointer.
    return DialogBoxIndirectParamW(program.instance, builder.finish(height), owner, SymbologyDlgProc,
                                   reinterpret_cast<LPARAM>(&session));
}

INT_PTR CALLBACK SymbologyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // The pointer is stored before the controls are filled, because filling them already sends
        // WM_COMMAND messages that need the session.
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        initSymbology(sessionOf(dialog), dialog);
        return TRUE;
    case WM_COMMAND:
        // Until WM_INITDIALOG has stored the pointer it is null, and sessionOf would dereference
        // it.
        if (GetWindowLongPtrW(dialog, GWLP_USERDATA))
            return handleCommand(sessionOf(dialog), dialog, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
        break;
    default:
        break;
    }
    return FALSE;
}

}  // namespace daskor
