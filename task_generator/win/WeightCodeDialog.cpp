// The weight-code dialog (WEIGHTCODEDLG): the template of weight barcodes,
// the form lines of key and quantity, and the GS1 options with the key
// field's application identifier.
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "BarcodePage.h"
#include "BuiltinStrings.h"
#include "DaskorResources.h"
#include "WeightCode.h"

namespace daskor {

namespace {

constexpr int kTextLine = 1310;
constexpr int kTextBigDataSource = 2857;
constexpr int kCaptionError = 2601;
constexpr int kTextBadMask = 4058;
constexpr int kCaptionBadMask = 4059;
constexpr int kFormLines = 12;

struct WeightSession {
    Program& program;
    std::uint8_t work[kWeightCodeSize];
    bool initialised = false;
    AiList list;
    bool openedOn = false;  // the weight codes were on as the dialog opened
    EditMarks edits;        // the template box and the AI list, once the user changed them
};

WeightSession& sessionOf(HWND dialog) {
    return *reinterpret_cast<WeightSession*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}
SettingsView settings(WeightSession& s) { return settingsOf(s.program.session->task); }
WeightCodeView work(WeightSession& s) { return WeightCodeView(s.work); }
int lineOf(std::uint32_t value) { return value == kWeightNoLine ? -1 : static_cast<int>(value); }

void SetWeightCodeTexts(WeightSession& s, HWND dialog) {
    static constexpr ControlText kTexts[] = {{0, 4051},                 {WEIGHT_ENABLE, 4052},
                                             {WEIGHT_TEMPLATE_LABEL, 4053}, {WEIGHT_KEY_LABEL, 4054},
                                             {WEIGHT_QTY_LABEL, 4055},  {IDOK, 4056},
                                             {IDCANCEL, 4057},          {WEIGHT_EXAMPLE, 4060},
                                             {WEIGHT_FROM_GS1, 4061},   {WEIGHT_KEY_CODE, 4062},
                                             {WEIGHT_REMOVE_AI, 4063},  {WEIGHT_1C_FORMAT, 4064}};  // 0: the caption
    LocalizeControls(s.program, dialog, kTexts);
}

void UpdateGs1Controls(WeightSession& s, HWND dialog) {
    const SettingsView st = settings(s);
    CheckDlgButton(dialog, WEIGHT_FROM_GS1, st.get(SettingsRec::bWeightFromGs1) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, WEIGHT_KEY_CODE, st.get(SettingsRec::bKeyFieldCode) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, WEIGHT_REMOVE_AI, st.get(SettingsRec::bRemoveAppId) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, WEIGHT_1C_FORMAT, st.get(SettingsRec::b1CWeightFormat) ? BST_CHECKED : BST_UNCHECKED);
    const bool on = work(s).get(WeightRec::wWeightEnable) != 0;
    const bool keyCode = st.get(SettingsRec::bKeyFieldCode) != 0;
    EnableControl(dialog, WEIGHT_FROM_GS1, on);
    EnableControl(dialog, WEIGHT_AI_LIST, keyCode && on);
    EnableControl(dialog, WEIGHT_KEY_CODE, st.get(SettingsRec::bWeightFromGs1) != 0 && on);
    EnableControl(dialog, WEIGHT_REMOVE_AI, keyCode && on);
    EnableControl(dialog, WEIGHT_1C_FORMAT, on);
}

void LoadAiList(WeightSession& s, HWND dialog, int listId, AiList& list) {
    HINSTANCE module = s.program.instance;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kAiListResourceId), L"JSON");
    if (!found)
        return;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data || size == 0)
        return;
    // The resource has no terminating zero of its own.
    const std::string text(static_cast<const char*>(data), size);
    ParseAiJson(text.c_str(), list);

    // No code stored (a new task) matches no entry.
    const std::string_view storedCode = settings(s).text(SettingsRec::KeyFieldCode);
    const std::string stored = storedCode.empty() ? std::string() : PadAiCode(storedCode);
    HWND combo = GetDlgItem(dialog, listId);
    int remembered = -1;
    for (AiRecord& record : list) {
        if (record.code == kWeightAiCode)
            continue;
        const std::string item = AiItemText(record);  // the bytes as they stand, in the ANSI code page
        const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        if (index < 0)
            continue;
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&record));
        if (!stored.empty() && stored == record.code)
            remembered = static_cast<int>(index);
    }
    // A stored code the list does not hold (none in a new task) shows no
    // entry, and OK keeps it.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(remembered), 0);
}

// A BIG_DATA line chosen as key or quantity: the message, no line.
bool refuseBigData(WeightSession& s, HWND dialog, int line) {
    if (line < 0 || !IsBigDataLine(s.program.session->workingForms.data(), static_cast<std::size_t>(line)))
        return false;
    s.program.language.ShowLangMessage(kCaptionError, kTextBigDataSource, kMessageIconError);
    return true;
}

void initWeight(WeightSession& s, HWND dialog) {
    std::memcpy(s.work, s.program.session->task.blocks.g_WeightCode, kWeightCodeSize);
    s.initialised = false;
    SetWeightCodeTexts(s, dialog);
    LimitStoredText(dialog, WEIGHT_TEMPLATE, kWeightTemplateMax);
    const bool on = work(s).get(WeightRec::wWeightEnable) != 0;
    CheckDlgButton(dialog, WEIGHT_ENABLE, on ? BST_CHECKED : BST_UNCHECKED);
    UpdateGs1Controls(s, dialog);
    LoadAiList(s, dialog, WEIGHT_AI_LIST, s.list);
    SetDlgItemTextW(dialog, WEIGHT_TEMPLATE, WidenAnsi(FormatWeightTemplate(s.work)).c_str());
    s.openedOn = on;
    for (int id : {WEIGHT_TEMPLATE, WEIGHT_KEY_LIST, WEIGHT_QTY_LIST})
        EnableControl(dialog, id, on);
    const std::wstring line = LangTextW(s.program, kTextLine);
    for (int id : {WEIGHT_KEY_LIST, WEIGHT_QTY_LIST})
        for (int n = 1; n <= kFormLines; ++n)
            SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>((line + std::to_wstring(n)).c_str()));
    SelectListItem(dialog, WEIGHT_KEY_LIST, lineOf(work(s).get(WeightRec::wWeightKey)));
    SelectListItem(dialog, WEIGHT_QTY_LIST, lineOf(work(s).get(WeightRec::wWeightField)));
    s.initialised = true;
    s.edits.filled();
}

// OK: false when the template is refused and the dialog stays. A template
// box nobody edited, over weight codes that were on as the dialog opened,
// keeps the template as it is stored (none, which the box shows as 22:7, or
// pairs behind a mask of 0, which it does not show); one the user edited
// (whatever its text ends as, 22:7 too), or switched the weight codes on
// with, is read from the box. A stored one that the template's rules refuse
// is refused by name.
bool storeWeight(WeightSession& s, HWND dialog) {
    if (work(s).get(WeightRec::wWeightEnable)) {
        const bool asOpened = s.openedOn && !s.edits.edited(WEIGHT_TEMPLATE);
        const std::optional<std::string> typed = asOpened ? ControlTextAnsi(dialog, WEIGHT_TEMPLATE)
                                                          : EnteredTextAnsi(s.program, dialog, WEIGHT_TEMPLATE);
        if (!typed)
            return false;
        std::array<std::uint8_t, kWeightCodeSize> scratch{};  // a stored template is only checked
        const TemplateResult result = ParseWeightTemplate(*typed, asOpened ? scratch.data() : s.work);
        const std::string named = asOpened ? " " + *typed : std::string();
        if (result == TemplateResult::badMask) {
            // The program's own texts, whatever language file is loaded.
            s.program.ui->showOwned(dialog, builtinString(kTextBadMask) + named, builtinString(kCaptionBadMask),
                                    kMessageIconWarning);
            return false;
        }
        if (result == TemplateResult::badFormat) {
            s.program.ui->showOwned(dialog, "Error format pattern" + named, "Error", kMessageOk);
            return false;
        }
    }
    // The code of the entry the user chose (also the one the list opened
    // with, chosen again); the stored code (as it stands, a short one
    // unpadded) while nobody chose.
    const LRESULT selected = SendDlgItemMessageW(dialog, WEIGHT_AI_LIST, CB_GETCURSEL, 0, 0);
    if (selected >= 0 && s.edits.edited(WEIGHT_AI_LIST)) {
        const auto* record = reinterpret_cast<const AiRecord*>(
            SendDlgItemMessageW(dialog, WEIGHT_AI_LIST, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
        if (record && record != reinterpret_cast<const AiRecord*>(CB_ERR))
            settings(s).setText(SettingsRec::KeyFieldCode, record->code);
    }
    std::memcpy(s.program.session->task.blocks.g_WeightCode, s.work, kWeightCodeSize);
    return true;
}

void handleCommand(WeightSession& s, HWND dialog, int id, int code) {
    const SettingsView st = settings(s);
    s.edits.note(id, code);
    switch (id) {
    case WEIGHT_ENABLE:
        if (code != BN_CLICKED)
            return;
        if (refuseBigData(s, dialog, lineOf(work(s).get(WeightRec::wWeightKey))) ||
            refuseBigData(s, dialog, lineOf(work(s).get(WeightRec::wWeightField)))) {
            SendDlgItemMessageW(dialog, WEIGHT_KEY_LIST, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            SendDlgItemMessageW(dialog, WEIGHT_QTY_LIST, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            work(s).set(WeightRec::wWeightKey, kWeightNoLine);
            work(s).set(WeightRec::wWeightField, kWeightNoLine);
        }
        work(s).set(WeightRec::wWeightEnable, IsChecked(dialog, WEIGHT_ENABLE) ? 1 : 0);
        for (int control : {WEIGHT_TEMPLATE, WEIGHT_KEY_LIST, WEIGHT_QTY_LIST})
            EnableControl(dialog, control, IsChecked(dialog, WEIGHT_ENABLE));
        UpdateGs1Controls(s, dialog);
        return;
    case WEIGHT_KEY_LIST:
    case WEIGHT_QTY_LIST: {
        if (code != CBN_SELCHANGE || !s.initialised)
            return;
        const int line = static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
        const U32Field field = id == WEIGHT_KEY_LIST ? WeightRec::wWeightKey : WeightRec::wWeightField;
        if (refuseBigData(s, dialog, line)) {
            SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            work(s).set(field, kWeightNoLine);
        } else {
            work(s).set(field, static_cast<std::uint32_t>(line));
        }
        return;
    }
    case WEIGHT_FROM_GS1:
        if (code != BN_CLICKED)
            return;
        st.set(SettingsRec::bWeightFromGs1, IsChecked(dialog, id) ? 1 : 0);
        if (!IsChecked(dialog, id))
            st.set(SettingsRec::bKeyFieldCode, 0);
        UpdateGs1Controls(s, dialog);
        return;
    case WEIGHT_KEY_CODE:
        if (code != BN_CLICKED)
            return;
        st.set(SettingsRec::bKeyFieldCode, IsChecked(dialog, id) ? 1 : 0);
        UpdateGs1Controls(s, dialog);
        return;
    case WEIGHT_REMOVE_AI:
        if (code == BN_CLICKED)
            st.set(SettingsRec::bRemoveAppId, IsChecked(dialog, id) ? 1 : 0);
        return;
    case WEIGHT_1C_FORMAT:
        if (code == BN_CLICKED)
            st.set(SettingsRec::b1CWeightFormat, IsChecked(dialog, id) ? 1 : 0);
        return;
    case IDOK:
        if (storeWeight(s, dialog))
            EndDialog(dialog, IDOK);
        return;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return;
    default:
        return;
    }
}

}  // namespace

INT_PTR ShowWeightCodes(Program& program, HWND owner) {
    WeightSession session{program, {}, false, {}, false, {}};
    return DialogBoxParamW(program.instance, L"WEIGHTCODEDLG", owner, WeightCodeDlgProc,
                           reinterpret_cast<LPARAM>(&session));
}

INT_PTR CALLBACK WeightCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        initWeight(sessionOf(dialog), dialog);
        return TRUE;
    case WM_COMMAND:
        if (GetWindowLongPtrW(dialog, GWLP_USERDATA))
            handleCommand(sessionOf(dialog), dialog, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_DESTROY:
        if (GetWindowLongPtrW(dialog, GWLP_USERDATA))
            FreeAiList(sessionOf(dialog).list);
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace daskor
