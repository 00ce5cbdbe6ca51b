// The terminal settings page of the task editor (SETTINGSDLG) and its help
// dialog for the single data file's name (SINGLE_FILE_HELP_DLG): the terminal
// settings of g_Settings, edited in a working copy that the sheet's OK writes back.
#include <array>
#include <cstring>
#include <string>

#include "DaskorResources.h"
#include "ExchangeRules.h"
#include "PageState.h"
#include "SettingsBlocks.h"
#include "SettingsRules.h"
#include "TaskPages.h"

namespace daskor {

namespace {

constexpr int kCaptionWarning = 2602;
constexpr int kTextInvalidValue = 2854;
constexpr int kTextPasswordTooLong = 2851;
constexpr int kTextInvalidCharacter = 2852;
constexpr int kTextSambaWithoutFolder = 2855;
constexpr int kTextExchangeButton = 4229;
constexpr int kTextHelp = 1220;
constexpr int kTextProgram = 1;
constexpr std::uint8_t kDelimiterRefused = 13;
constexpr std::uint8_t kSambaByte = static_cast<std::uint8_t>(kProtocolSamba);
constexpr int kProtectedBoxes = static_cast<int>(kProtectedFunctions);
// "Auto-preload" .. "Vibrator Duration": greyed while "Settings" is ticked.
constexpr int kSettingsMenuFirst = IDC_SET_PROTECT_SETTINGS + 1;
constexpr int kSettingsMenuLast = IDC_SET_PROTECT_SETTINGS + 5;

struct SettingsPageState {
    explicit SettingsPageState(Program& p) : program(p) {}
    Program& program;
    std::array<std::uint8_t, kSettingsSize> working{};
    int delimiters = 0;       // number of delimiters, 0..2
    bool delimitersChosen = false;  // the user chose the number in its list
    int promptRadio = IDC_SET_STAY;
    bool guard = false;       // set while the page rewrites the other delimiter box
    // Set while the page puts stored values into the checked boxes (delimiter
    // codes and characters, password, stay time): their handlers leave them
    // alone, so a stored value the boxes refuse is shown without a warning,
    // and one their rule would not take stays as it is until it is edited.
    bool filling = false;

    SettingsView view() { return SettingsView(working.data()); }
    Task& task() { return program.session->task; }
};

void select(HWND page, int id, std::size_t index) { SelectListItem(page, id, static_cast<int>(index)); }

void LocalizeSettingsPage(const Program& program, HWND page) {
    if (!program.language.languageLoaded())
        return;
    LocalizeControl(program, page, IDC_SET_RESET, 1161);
    for (int id = 201; id <= 209; ++id)
        LocalizeControl(program, page, id, 1162 + (id - 201));
    LocalizeControl(program, page, IDC_SET_STAY, 1171);
    LocalizeControl(program, page, IDC_SET_ENTER, 1172);
    for (int id = 210; id <= 214; ++id)
        LocalizeControl(program, page, id, 1173 + (id - 210));
    for (int k = 0; k < kProtectedBoxes; ++k)
        LocalizeControl(program, page, IDC_SET_PROTECT_FIRST + k, 1178 + k);
    LocalizeControl(program, page, IDC_SET_IMPORT_TEXTS, 1190);
    LocalizeControl(program, page, IDC_SET_SINGLE_FILE, 1198);
    SetControlTextAnsi(page, IDC_SET_EXCHANGE, program.language.GetLangText(kTextExchangeButton));
}

void FillSettingsLists(const Program& program, HWND page) {
    const Language& language = program.language;
    for (int id : {2241, 2242})
        AddListText(page, IDC_SET_START, language.GetLangText(id));
    for (int id : {1304, 2261, 2262})
        AddListText(page, IDC_SET_DELIMITERS, language.GetLangText(id));
    for (int id : {2281, 2282})
        AddListText(page, IDC_SET_PRELOAD, language.GetLangText(id));
    for (int id : {2301, 2302, 2303})
        AddListText(page, IDC_SET_ERASE, language.GetLangText(id));
    for (int id : {2321, 2322, 2323})
        AddListText(page, IDC_SET_PROMPT, language.GetLangText(id));
    AddListText(page, IDC_SET_BEEP, language.GetLangText(1307));
    const std::string sound = language.GetLangText(1306);
    for (int n = 1; n <= 9; ++n)
        AddListText(page, IDC_SET_BEEP, sound + " " + std::to_string(n));
    AddListText(page, IDC_SET_VIBRATOR, language.GetLangText(2341));
    const std::string seconds = language.GetLangText(2342);
    for (int n = 1; n <= 9; ++n)
        AddListText(page, IDC_SET_VIBRATOR, std::to_string(n) + " " + seconds);
}

void enableDelimiterBoxes(const SettingsPageState& state, HWND page) {
    EnableControl(page, IDC_SET_CODE_FIRST, state.delimiters >= 1);
    EnableControl(page, IDC_SET_CHAR_FIRST, state.delimiters >= 1);
    EnableControl(page, IDC_SET_CODE_FIRST + 1, state.delimiters == 2);
    EnableControl(page, IDC_SET_CHAR_FIRST + 1, state.delimiters == 2);
}

std::string delimiterText(std::uint8_t code) { return code ? std::string(1, static_cast<char>(code)) : std::string(); }

// The stored stay time in its box, as it is: a time from a task file past
// the box's rule (1..99) is kept until the user edits the box.
void showStayTime(SettingsPageState& state, HWND page) {
    const Filling filling(state.filling);
    SetControlNumber(page, IDC_SET_STAY_TIME, state.view().get(SettingsRec::RecordPromptStay));
}

void ShowSettings(SettingsPageState& state, HWND page) {
    const SettingsView s = state.view();
    select(page, IDC_SET_START, s.get(SettingsRec::StartID));

    const std::uint8_t first = s.get(SettingsRec::Delimiter, 0);
    const std::uint8_t second = s.get(SettingsRec::Delimiter, 1);
    state.delimiters = first == 0 ? 0 : second != 0 ? 2 : 1;
    select(page, IDC_SET_DELIMITERS, static_cast<std::size_t>(state.delimiters));
    for (int k = 0; k < 2; ++k) {
        LimitNumberBox(page, IDC_SET_CODE_FIRST + k, 3);
        LimitStoredText(page, IDC_SET_CHAR_FIRST + k, 1);
    }
    LimitStoredText(page, IDC_SET_SINGLE_NAME, SettingsRec::zSingleFileName.maxLength);
    {
        // The stored name is shown as it is: its corrections (onSingleFileName)
        // are for what the user types. The box is hidden, so a fault of its
        // mask is reported as the page shows it, and the name stays.
        const Filling filling(state.filling);
        const std::string name(s.text(SettingsRec::zSingleFileName));
        SetControlTextAnsi(page, IDC_SET_SINGLE_NAME, name);
        std::size_t position = 0;
        const std::string_view message = MaskCheckMessage(CheckFileNameMask(name, position));
        if (!message.empty())
            state.program.ui->showOwned(page, std::string(message), "", kMessageOk | kMessageIconWarning);
        for (int k = 0; k < 2; ++k) {
            const std::uint8_t code = s.get(SettingsRec::Delimiter, static_cast<std::size_t>(k));
            SetControlNumber(page, IDC_SET_CODE_FIRST + k, code);
            WriteRuleText(page, IDC_SET_CHAR_FIRST + k, delimiterText(code));
        }
    }
    enableDelimiterBoxes(state, page);

    select(page, IDC_SET_PRELOAD, s.get(SettingsRec::bAutoPreload));
    select(page, IDC_SET_ERASE, s.get(SettingsRec::DataErase));
    select(page, IDC_SET_PROMPT, s.get(SettingsRec::RecordPrompt));
    const bool prompt = s.get(SettingsRec::RecordPrompt) != 0;
    const std::uint8_t stay = s.get(SettingsRec::RecordPromptStay);
    EnableControl(page, IDC_SET_STAY, prompt);
    EnableControl(page, IDC_SET_ENTER, prompt);
    state.promptRadio = stay != 0 ? IDC_SET_STAY : IDC_SET_ENTER;
    CheckRadioButton(page, IDC_SET_STAY, IDC_SET_ENTER, state.promptRadio);
    LimitNumberBox(page, IDC_SET_STAY_TIME, 2);
    showStayTime(state, page);
    EnableControl(page, IDC_SET_STAY_TIME, prompt && stay != 0);

    select(page, IDC_SET_BEEP, s.get(SettingsRec::WarningBeep));
    select(page, IDC_SET_VIBRATOR, s.get(SettingsRec::nVibratorDuration));
    {
        // Shown whole (the field holds 12 characters); a password typed or
        // pasted past the 10 that a new one may have arrives whole in the box,
        // which takes more, and is refused by name (onPassword), not cut.
        const Filling filling(state.filling);
        SetControlTextAnsi(page, IDC_SET_PASSWORD, s.text(SettingsRec::Password));
    }
    LimitText(page, IDC_SET_PASSWORD, SettingsRec::Password.maxLength + kBoxBeyondField);

    for (int k = 0; k < kProtectedBoxes; ++k)
        SetChecked(page, IDC_SET_PROTECT_FIRST + k, s.get(SettingsRec::ProtectedFunction, static_cast<std::size_t>(k)) != 0);
    const bool settingsProtected = s.get(SettingsRec::ProtectedFunction, kProtectSettings) != 0;
    for (int id = kSettingsMenuFirst; id <= kSettingsMenuLast; ++id)
        EnableControl(page, id, !settingsProtected);
    SetChecked(page, IDC_SET_SINGLE_FILE, s.get(SettingsRec::bSingleFile) != 0);
}

// The single file's name, on each change: a text past the field or with a
// character the code page lacks is refused, the stored name back; a forbidden
// character takes the last one out and a mask fault its own character (each
// rewrite is checked again). The name the box then holds is stored.
void onSingleFileName(SettingsPageState& state, HWND page) {
    if (state.filling)
        return;
    const SettingsView s = state.view();
    std::optional<std::string> typed;
    {
        const Filling filling(state.filling);  // the stored name put back is not checked again
        typed = TypedTextAnsi(state.program, page, IDC_SET_SINGLE_NAME, s.text(SettingsRec::zSingleFileName));
    }
    if (!typed)
        return;
    const std::string& name = *typed;
    if (!name.empty() && !IsPlainFileName(name)) {
        SetControlTextAnsi(page, IDC_SET_SINGLE_NAME, name.substr(0, name.size() - 1));
        return;
    }
    std::size_t position = 0;
    const int result = CheckFileNameMask(name, position);
    if ((result == kMaskRunTooLong || result == kMaskBadChar) && position < name.size()) {
        std::string shorter = name;
        shorter.erase(position, 1);
        SetControlTextAnsi(page, IDC_SET_SINGLE_NAME, shorter);
        return;
    }
    // As it stands: a name from a file that is longer than a new one may be
    // (it fits the field) is kept whole.
    setFixedText(s.data() + SettingsRec::zSingleFileName.offset, SettingsRec::zSingleFileName.width, name);
    const std::string_view message = MaskCheckMessage(result);
    if (!message.empty())
        state.program.ui->showOwned(page, std::string(message), "", kMessageOk | kMessageIconWarning);
}

void warnInvalidValue(const SettingsPageState& state) {
    state.program.language.ShowLangMessage(kCaptionWarning, kTextInvalidValue, kMessageOk | kMessageIconWarning);
}

void onDelimiterCode(SettingsPageState& state, HWND page, int k) {
    if (state.filling)
        return;
    const int id = IDC_SET_CODE_FIRST + k;
    const std::size_t slot = static_cast<std::size_t>(k);
    const std::uint8_t stored = state.view().get(SettingsRec::Delimiter, slot);
    const std::string text = ControlTextAnsi(page, id);
    if (RefusedAsTooLong(state.program, page, id, text, std::to_string(stored)))
        return;
    const NumberBox box = ReadNumberBox(text, 255, 0);
    if (box.value == kDelimiterRefused) {
        warnInvalidValue(state);
        const Filling filling(state.filling);
        SetControlNumber(page, id, stored);
        return;
    }
    if (box.rewrite) {
        WriteRuleText(page, id, box.text);  // taken again by this handler
        return;
    }
    if (box.value == stored)
        return;
    state.view().set(SettingsRec::Delimiter, slot, static_cast<std::uint8_t>(box.value));
    if (!state.guard) {
        state.guard = true;
        WriteRuleText(page, IDC_SET_CHAR_FIRST + k, delimiterText(static_cast<std::uint8_t>(box.value)));
        state.guard = false;
    }
}

void onDelimiterChar(SettingsPageState& state, HWND page, int k) {
    if (state.filling)
        return;
    const std::size_t slot = static_cast<std::size_t>(k);
    std::optional<std::string> text;
    {
        const Filling filling(state.filling);
        text = TypedTextAnsi(state.program, page, IDC_SET_CHAR_FIRST + k,
                             delimiterText(state.view().get(SettingsRec::Delimiter, slot)));
    }
    if (!text)
        return;
    const std::uint8_t value = text->empty() ? 0 : static_cast<std::uint8_t>((*text)[0]);
    if (value == state.view().get(SettingsRec::Delimiter, slot))
        return;
    state.view().set(SettingsRec::Delimiter, slot, value);
    if (!state.guard) {
        state.guard = true;
        SetControlNumber(page, IDC_SET_CODE_FIRST + k, value);
        state.guard = false;
    }
}

// The password's warning: too long or an invalid character; false when it passes.
bool warnPassword(const SettingsPageState& state, std::string_view password) {
    const int check = CheckTaskPassword(password);
    if (check >= 0)
        return false;
    state.program.language.ShowLangMessage(kCaptionWarning, check == -2 ? kTextPasswordTooLong : kTextInvalidCharacter,
                                           kMessageOk | kMessageIconWarning);
    return true;
}

void onPassword(SettingsPageState& state, HWND page) {
    if (state.filling)
        return;
    const Filling filling(state.filling);  // what the page puts back is not checked again
    const std::string stored(state.view().text(SettingsRec::Password));
    const std::optional<std::string> text = TypedTextAnsi(state.program, page, IDC_SET_PASSWORD, stored);
    if (!text)
        return;
    if (!PasswordEditAccepted(stored, *text)) {
        warnPassword(state, *text);
        SetControlTextAnsi(page, IDC_SET_PASSWORD, stored);
        return;
    }
    // Stored as typed: a refused password made shorter may still be longer
    // than the box allows (it fits the field, as the stored one did).
    setFixedText(state.view().data() + SettingsRec::Password.offset, SettingsRec::Password.width, *text);
}

// The page is left (another page or OK): a stored value the boxes refuse,
// shown as the task held it, must be put right first.
bool leaveSettings(SettingsPageState& state, HWND page) {
    const SettingsView s = state.view();
    for (int k = 0; k < state.delimiters; ++k)
        if (s.get(SettingsRec::Delimiter, static_cast<std::size_t>(k)) == kDelimiterRefused) {
            warnInvalidValue(state);
            SetFocus(GetDlgItem(page, IDC_SET_CODE_FIRST + k));
            return false;
        }
    if (warnPassword(state, s.text(SettingsRec::Password))) {
        SetFocus(GetDlgItem(page, IDC_SET_PASSWORD));
        return false;
    }
    return true;
}

void afterExchangeSettings(SettingsPageState& state) {
    Task& task = state.task();
    const ProtoSettingsView proto = protoSettingsOf(task);
    const SambaSettingsView samba = sambaSettingsOf(task);
    const bool importNeedsFolder = proto.get(ProtoRec::ImportProtocol) == kSambaByte &&
                                   samba.text(SambaRec::ImportFolder).empty();
    const bool exportNeedsFolder = proto.get(ProtoRec::ExportProtocol) == kSambaByte &&
                                   samba.text(SambaRec::ExportFolder).empty();
    if (importNeedsFolder || exportNeedsFolder)
        state.program.language.ShowLangMessage(kCaptionWarning, kTextSambaWithoutFolder,
                                               kMessageOk | kMessageIconWarning);
}

void onCommand(SettingsPageState& state, HWND page, int id, int code) {
    const SettingsView s = state.view();
    if (id >= IDC_SET_PROTECT_FIRST && id < IDC_SET_PROTECT_EXIT) {
        if (code != BN_CLICKED)
            return;
        const bool on = !IsChecked(page, id);
        SetChecked(page, id, on);
        if (id == IDC_SET_PROTECT_SETTINGS)
            for (int other = kSettingsMenuFirst; other <= kSettingsMenuLast; ++other)
                EnableControl(page, other, !on);
        return;
    }
    switch (id) {
    case IDC_SET_DELIMITERS:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            state.delimiters = *chosen;
            state.delimitersChosen = true;
            enableDelimiterBoxes(state, page);
        }
        break;
    case IDC_SET_PRELOAD:
    case IDC_SET_ERASE:
    case IDC_SET_BEEP:
    case IDC_SET_VIBRATOR:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            const ByteField field = id == IDC_SET_PRELOAD ? SettingsRec::bAutoPreload
                                    : id == IDC_SET_ERASE ? SettingsRec::DataErase
                                    : id == IDC_SET_BEEP  ? SettingsRec::WarningBeep
                                                          : SettingsRec::nVibratorDuration;
            s.set(field, *chosen);
        }
        break;
    case IDC_SET_PROMPT:
        if (const auto chosen = ChosenListItem(page, id, code)) {
            const std::uint8_t prompt = *chosen;
            s.set(SettingsRec::RecordPrompt, prompt);
            EnableControl(page, IDC_SET_STAY, prompt != 0);
            EnableControl(page, IDC_SET_ENTER, prompt != 0);
            EnableControl(page, IDC_SET_STAY_TIME, prompt != 0 && state.promptRadio == IDC_SET_STAY);
        }
        break;
    case IDC_SET_START:
        if (const auto chosen = ChosenListItem(page, id, code))
            s.set(SettingsRec::StartID, *chosen);
        break;
    case IDC_SET_CODE_FIRST:
    case IDC_SET_CODE_FIRST + 1:
        if (code == EN_CHANGE)
            onDelimiterCode(state, page, id - IDC_SET_CODE_FIRST);
        break;
    case IDC_SET_CHAR_FIRST:
    case IDC_SET_CHAR_FIRST + 1:
        if (code == EN_CHANGE)
            onDelimiterChar(state, page, id - IDC_SET_CHAR_FIRST);
        break;
    case IDC_SET_STAY_TIME:
        if (code == EN_CHANGE && !state.filling) {
            const std::string text = ControlTextAnsi(page, id);
            if (RefusedAsTooLong(state.program, page, id, text, std::to_string(s.get(SettingsRec::RecordPromptStay))))
                break;
            const NumberBox box = ReadNumberBox(text, 99, 1);
            s.set(SettingsRec::RecordPromptStay, static_cast<std::uint8_t>(box.value));
            if (box.rewrite)
                WriteRuleText(page, id, box.text);
        }
        break;
    case IDC_SET_PASSWORD:
        if (code == EN_CHANGE)
            onPassword(state, page);
        break;
    case IDC_SET_RESET:
        if (code == BN_CLICKED) {
            ResetSettingsFields(s, state.program.language);
            LoadTerminalTexts(state.program.session->texts, state.task(), state.program.language);
            ShowSettings(state, page);
        }
        break;
    case IDC_SET_STAY:
        if (code == BN_CLICKED) {
            state.promptRadio = IDC_SET_STAY;
            CheckRadioButton(page, IDC_SET_STAY, IDC_SET_ENTER, IDC_SET_STAY);
            showStayTime(state, page);
            EnableControl(page, IDC_SET_STAY_TIME, true);
        }
        break;
    case IDC_SET_ENTER:
        if (code == BN_CLICKED) {
            state.promptRadio = IDC_SET_ENTER;
            CheckRadioButton(page, IDC_SET_STAY, IDC_SET_ENTER, IDC_SET_ENTER);
            s.set(SettingsRec::RecordPromptStay, 0);
            SetControlNumber(page, IDC_SET_STAY_TIME, 0);
            EnableControl(page, IDC_SET_STAY_TIME, false);
        }
        break;
    case IDC_SET_IMPORT_TEXTS:
        if (code == BN_CLICKED)
            ImportTextsFromTask(state.program.session->texts, state.task(), *state.program.ui, page,
                                state.program.session->currentTaskPath, state.program.language);
        break;
    case IDC_SET_EXCHANGE:
        if (code == BN_CLICKED) {
            ShowExchangeSettings(state.program, page);
            afterExchangeSettings(state);
        }
        break;
    case IDC_SET_SINGLE_NAME:
        if (code == EN_CHANGE)
            onSingleFileName(state, page);
        break;
    case IDC_SET_SINGLE_FILE:
        if (code == BN_CLICKED)
            EnableControl(page, IDC_SET_SINGLE_NAME, IsChecked(page, IDC_SET_SINGLE_FILE));
        break;
    case IDC_SET_SINGLE_HELP:
        if (code == BN_CLICKED)
            DialogBoxParamW(state.program.instance, L"SINGLE_FILE_HELP_DLG", page, SingleFileHelpDlgProc,
                            reinterpret_cast<LPARAM>(&state.program));
        break;
    default:
        break;
    }
}

// The bytes of g_Settings that the page writes back: StartID, the delimiters
// to the vibrator, the password with the protected functions and the reserved
// bytes after them, the export path, the reserved 376..422, the single file
// switch and name.
struct ByteRange {
    std::size_t offset, count;
};
constexpr ByteRange kPageBytes[] = {{1, 1}, {64, 8}, {72, 43}, {115, 31}, {376, 47}, {424, 1}, {633, 87}};

void applySettings(SettingsPageState& state, HWND page) {
    const SettingsView s = state.view();
    for (int k = 0; k < kProtectedBoxes; ++k) {
        const std::size_t slot = static_cast<std::size_t>(k);
        s.set(SettingsRec::ProtectedFunction, slot,
              TickedValue(IsChecked(page, IDC_SET_PROTECT_FIRST + k), s.get(SettingsRec::ProtectedFunction, slot)));
    }
    s.set(SettingsRec::bSingleFile,
          TickedValue(IsChecked(page, IDC_SET_SINGLE_FILE), s.get(SettingsRec::bSingleFile)));
    // The delimiters past the number the user chose are cleared; a number
    // shown from the task (a second delimiter behind a first of 0 shows
    // "nil") keeps both codes.
    if (state.delimitersChosen && state.delimiters < 2)
        s.set(SettingsRec::Delimiter, 1, 0);
    if (state.delimitersChosen && state.delimiters < 1)
        s.set(SettingsRec::Delimiter, 0, 0);
    std::uint8_t* target = state.task().blocks.g_Settings;
    for (const ByteRange& range : kPageBytes)
        std::memcpy(target + range.offset, state.working.data() + range.offset, range.count);
}

}  // namespace

INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto open = [page](SettingsPageState& state, Program& program) {
        std::memcpy(state.working.data(), state.task().blocks.g_Settings, kSettingsSize);
        state.guard = false;
        state.filling = false;
        LocalizeSettingsPage(program, page);
        FillSettingsLists(program, page);
        ShowSettings(state, page);
    };
    return RunWorkingPage<SettingsPageState>(page, message, wParam, lParam, open, onCommand, applySettings,
                                             leaveSettings);
}

INT_PTR CALLBACK SingleFileHelpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* program = reinterpret_cast<const Program*>(lParam);
        if (program) {
            SetWindowTextW(dialog, WidenAnsi(program->language.GetLangText(kTextProgram)).c_str());
            // The text's lines end in a line feed; a static control breaks at CR LF.
            std::string help = program->language.GetLangText(kTextHelp);
            std::string lines;
            for (char c : help) {
                if (c == '\n')
                    lines += '\r';
                lines += c;
            }
            SetControlTextAnsi(dialog, IDC_SET_HELP_TEXT, lines);
        }
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace daskor
