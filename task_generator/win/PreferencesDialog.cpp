// The Preferences dialog: the settings record, the LAN port and the language.
#include <cstdio>

#include "DaskorResources.h"
#include "PageState.h"
#include "Program.h"
#include "TaskFile.h"

namespace daskor {

namespace {

constexpr int kCaptionError = 2601;
constexpr int kPortLabelSlot = 4031;
constexpr std::size_t kLanguageErrorItem = 12;  // of g_ErrorMessages
constexpr int kLanguageErrorText = 4412;
constexpr int kLanguageErrorCaption = 5000;
constexpr wchar_t kDefaultLanguage[] = L"Default <English>";

// The texts that a language file gives the dialog: control and text slot.
constexpr ControlText kPreferencesTexts[] = {
    {IDC_PREF_AUTOPRELOAD, 62}, {IDC_PREF_TOPMOST, 63},     {IDC_PREF_LANGUAGE_LABEL, 64},
    {IDC_PREF_WAIT_LABEL, 65},  {IDOK, 51},                 {IDCANCEL, 52},
    {IDC_PREF_PORT_LABEL, kPortLabelSlot}};
constexpr int kPreferencesCaptionSlot = 61;

// Check boxes and list change this copy, so Cancel can drop them without touching the program's
// settings. ShowPreferences owns it on its stack for the length of the modal call.
struct PreferencesState {
    Program& program;
    SettingsRecord edit;
    int selected = 0;  // 0 the built-in English texts, n language n of the list
};

// An item of a terminal text table as the task holds it, else the built-in text.
std::string taskText(const Program& program, const char* table, std::size_t item, int fallbackId) {
    // Falls through to the language text when there is no session, no such table or too few items
    // in it; the item count is tested before the item is read.
    if (program.session)
        if (const TextTableEntry* entry = program.session->texts.find(table))
            if (item < entry->items())
                return std::string(entry->itemText(item));
    return program.language.GetLangText(fallbackId);
}

// Shows the settings as just read again, not as they were in memory, and selects the stored
// language in the list.
void initDialog(HWND dialog, PreferencesState& state) {
    Program& program = state.program;
    if (program.language.languageLoaded()) {
        SetWindowTextW(dialog, SlotTextW(program, kPreferencesCaptionSlot).c_str());
        LocalizeControls(program, dialog, kPreferencesTexts);
    }
    // Must come before the copy into `edit`, which would otherwise hold the old values. With false
    // the last task is not made the current one.
    LoadProgramSettings(program, false);
    state.edit = program.settings.record;
    state.selected = 0;

    LimitNumberBox(dialog, IDC_PREF_PORT, kPortTextMax);
    SetDlgItemTextW(dialog, IDC_PREF_PORT, WidenAnsi(program.settings.tcpPort).c_str());
    SetDlgItemTextW(dialog, IDC_PREF_WAIT,
                    std::to_wstring(static_cast<std::uint32_t>(program.settings.waitTime)).c_str());
    CheckDlgButton(dialog, IDC_PREF_AUTOPRELOAD, state.edit.autoPreload ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_PREF_TOPMOST, state.edit.alwaysOnTop ? BST_CHECKED : BST_UNCHECKED);

    HWND list = GetDlgItem(dialog, IDC_PREF_LANGUAGE);
    // The built-in texts take item 0, so language i of the vector becomes item i + 1. takeLanguage
    // relies on this shift.
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDefaultLanguage));
    const int count = program.language.languageCount();
    // With no languages there is nothing to choose, so list and label are disabled; a negative
    // count adds no names but leaves them enabled.
    if (count == 0) {
        EnableWindow(GetDlgItem(dialog, IDC_PREF_LANGUAGE_LABEL), FALSE);
        EnableWindow(list, FALSE);
    } else if (count > 0) {
        const std::vector<LanguageEntry>& languages = program.language.languages();
        for (std::size_t i = 0; i < languages.size() && i < static_cast<std::size_t>(count); ++i) {
            SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WidenAnsi(languages[i].name).c_str()));
            // The first language with the stored name wins, since `selected` is no longer 0 after
            // it. If none matches, the built-in entry stays selected.
            if (state.selected == 0 && languages[i].name == state.edit.languageName)
                state.selected = static_cast<int>(i) + 1;
        }
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(state.selected), 0);
}

// The language file of list entry `selected`: false when it fails the version
// check (the dialog then stays open); an unreadable file keeps the language.
bool takeLanguage(HWND dialog, PreferencesState& state) {
    Program& program = state.program;
    if (state.selected == 0) {
        program.settings.record.languageName = std::string(kBuiltinLanguageName);
        return true;
    }
    const std::vector<LanguageEntry>& languages = program.language.languages();
    // Undoes the shift of the list: item 1 is languages[0].
    const std::size_t index = static_cast<std::size_t>(state.selected - 1);
    if (index >= languages.size())
        return true;
    FilePtr file(std::fopen(languages[index].path.c_str(), "rb"));
    if (!file)
        return true;
    char head[kLanguageVersionHead] = {};
    // Only the head of the file is needed for the version check. A shorter file gives a smaller n,
    // and the view passed on covers just the bytes read.
    const std::size_t n = std::fread(head, 1, sizeof head, file.get());
    if (!LanguageFileVersionOk(std::string_view(head, n))) {
        program.ui->showOwned(dialog, taskText(program, "g_ErrorMessages", kLanguageErrorItem, kLanguageErrorText),
                              taskText(program, "g_SimpleWordsUtils", 0, kLanguageErrorCaption), kMessageOk);
        return false;
    }
    program.settings.record.languageName = languages[index].name;
    return true;
}

void onOk(HWND dialog, PreferencesState& state) {
    Program& program = state.program;
    // A port the program cannot use is refused before anything is taken over;
    // one past the box's digits by name, not cut into another port.
    const std::optional<std::string> entered = EnteredTextAnsi(program, dialog, IDC_PREF_PORT);
    // No text was obtained from the port box, so nothing is changed and the dialog stays open.
    if (!entered)
        return;
    const std::string& port = *entered;
    if (!IsPortText(port)) {
        std::string label = program.language.GetLangText(kPortLabelSlot);
        // Trailing blanks and colons go because a colon is added again below: a label "Port: "
        // becomes "Port" and the message reads "Port: 1 - 65534".
        while (!label.empty() && (label.back() == ' ' || label.back() == ':'))
            label.pop_back();
        program.ui->showOwned(dialog, label + ": 1 - 65534", program.language.GetLangText(kCaptionError),
                              kMessageOk | kMessageIconError);
        SetFocus(GetDlgItem(dialog, IDC_PREF_PORT));
        return;
    }
    // Has to precede takeLanguage, which writes the chosen name into the program's record; copying
    // `edit` afterwards would put the old name back.
    program.settings.record = state.edit;
    program.settings.tcpPort = port;
    if (!takeLanguage(dialog, state))
        return;
    Language& language = program.language;
    // A result of 1 alone counts as loaded. The flag must be set before the menus are built, as
    // they test it to decide whether to localise.
    language.setLanguageLoaded(
        language.LoadLanguageFile(language.languageCount(), program.settings.record.languageName) == 1);
    // The terminal texts of an existing session are loaded again with the new language.
    if (program.session)
        LoadTerminalTexts(program.session->texts, program.session->task, language);
    // Both menus are made afresh from their resources. This also brings back the resource texts
    // when no language file is loaded any more, since localising overwrites them in place.
    BuildMainMenu(program);
    BuildVarMenu(program);
    WriteProgramSettings(program);
    EndDialog(dialog, 1);
}

}  // namespace

// Handles the edits in `state->edit` and leaves taking them over to onOk.
INT_PTR CALLBACK PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initDialog(dialog, *KeepHandedState<PreferencesState>(dialog, lParam));
        return TRUE;
    }
    auto* state = StateOf<PreferencesState>(dialog);
    if (!state || message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_PREF_AUTOPRELOAD:
        // The flag is flipped first and the box is then set from it, so the two cannot drift
        // apart.
        state->edit.autoPreload = !state->edit.autoPreload;
        CheckDlgButton(dialog, IDC_PREF_AUTOPRELOAD, state->edit.autoPreload ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    case IDC_PREF_TOPMOST:
        state->edit.alwaysOnTop = !state->edit.alwaysOnTop;
        CheckDlgButton(dialog, IDC_PREF_TOPMOST, state->edit.alwaysOnTop ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    case IDC_PREF_LANGUAGE: {
        const LRESULT selection = SendDlgItemMessageW(dialog, IDC_PREF_LANGUAGE, CB_GETCURSEL, 0, 0);
        // CB_ERR means that no item is selected; the earlier choice is then kept.
        if (selection != CB_ERR)
            state->selected = static_cast<int>(selection);
        return TRUE;
    }
    case IDOK:
        onOk(dialog, *state);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Returns 1 after OK and 0 after Cancel; DialogBoxParamW gives -1 when the dialog cannot be made.
INT_PTR ShowPreferences(Program& program, HWND owner) {
    PreferencesState state{program, {}, 0};
    return DialogBoxParamW(program.instance, L"PREFERENCESDLG", owner, PreferencesDlgProc,
                           reinterpret_cast<LPARAM>(&state));
}

}  // namespace daskor
