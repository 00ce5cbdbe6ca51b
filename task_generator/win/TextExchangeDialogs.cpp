// The dialogs of the text-command exchange: the download choice
// (EXPORTBASEDLG1) with its folder browser, the download status dialog
// (DOWNLOADDLG), the upload choice (IMPORTDLG) and the upload status dialog
// (UPLOADDLG). A status dialog runs its server thread and lives as long as it.
#include "TextExchangeDialogs.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "DaskorResources.h"
#include "PageState.h"
#include "Program.h"
#include "ProgressDialog.h"
#include "TextExchangeServer.h"

namespace daskor {

namespace {

// Lets the user choose what to exchange with a terminal as text and runs the server thread that
// does it. ShowTextExchange opens a dialog by its template name: the download choice stores its
// boxes in program.downloadChoices and opens DOWNLOADDLG from within, while the upload choice
// stores a lookup index and UPLOADDLG follows. Both status dialogs use a StatusDialog, whose
// context must be filled before start hands it to the server. The server reports by window
// messages, and its results are read from the context after the thread has been joined. Program
// carries the settings, flags and outcome from one dialog to the next.
constexpr int kTextDownloadCaption = 2860;  // "Download from terminal"
constexpr int kTextUploadCaption = 2861;    // "Upload to terminal"
constexpr int kTextWaiting = 2862;
constexpr int kTextCancel = 2866;
constexpr int kTextImportOk = 2882;
constexpr int kTextErrorCaption = 2601;
constexpr int kTextErorr = 3891;
constexpr int kTextChooseFile = 3893;
constexpr int kTextServerNotStarted = 3884;  // "WSACreateEvent fail ": the server's events or thread
constexpr int kTextCannotOpen = 3781;
constexpr int kTextTaskSettings = 3045;
constexpr int kTextFirstLookup = 1321;
constexpr int kTextForm = 1302;
constexpr int kBaseLabelSlot = 4119;
constexpr std::size_t kDialogTextMax = 49;
constexpr std::size_t kCaptionMax = 9;
constexpr char kOkCaption[] = "Ok";
constexpr wchar_t kBrowserTitle[] = L"Please, choose the folder...";
constexpr char kBrowserCaption[] = u8"Обзор папок";
constexpr char kUploadFilter[] = "Fiels base {*.TXT}";

// Texts of the download choice that a language file gives it: control, slot.
constexpr ControlText kExportBaseTexts[] = {
    {IDC_TX_FOLDER_GROUP, 4110}, {IDC_TX_BROWSE, 4111},    {IDC_TX_MODE_GROUP, 4112}, {IDC_TX_OVERWRITE, 4113},
    {IDC_TX_SKIP, 4114},         {IDC_TX_APPEND, 4115},    {IDC_TX_ALL, 4116},        {IDCANCEL, 4118}};

// The language file's text while one is loaded, else the built-in one (at
// most `max` characters).
std::string loadedOrBuiltin(const Program& program, int id, std::size_t max = kTextSlotSize) {
    // A loaded language's slot is taken as it stands, even when empty. The limit counts bytes:
    // with `max` 49 a text of 60 keeps its first 49.
    std::string text = program.language.languageLoaded() ? std::string(program.language.slot(id))
                                                         : program.language.GetLangText(id);
    if (text.size() > max)
        text.resize(max);
    return text;
}

// A folder that names no place on disk: nothing is downloaded into it.
bool noFolder(const std::string& folder) { return folder.empty() || folder == kNoTaskPath; }

// Text that does not begin with a number gives port 0.
int portOf(const std::string& text) { return std::atoi(text.c_str()); }

// ---------------------------------------------------------------- status dialogs

// A status dialog and the server it runs.
struct StatusDialog {
    Program& program;
    // Selects the server procedure in start and, together with context.taskMode, whether join
    // deletes the uploaded file.
    bool upload;
    ExchangeServerContext context;
    // Null while no server runs; onServerMessage relies on this to recognise a done message that
    // comes too late.
    HANDLE thread = nullptr;
    HANDLE stopEvent = nullptr;
    ProgressWindow progress;

    StatusDialog(Program& p, bool isUpload) : program(p), upload(isUpload) {}
    // Destroying the state stops and joins the server, so the thread cannot outlive the context it
    // was given.
    ~StatusDialog() { stop(); }

    // The caller has filled the rest of the context before this call. On failure both handles are
    // null again, so a later stop or join finds no server to wait for.
    bool start(HWND dialog) {
        context.statusDialog = dialog;
        context.bindAddress = program.settings.interfaceAddress;
        // Each server has a stop event of its own, seen by no other program.
        stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!stopEvent)
            return false;
        context.stopEvent = stopEvent;
        // Without a starter function the thread stays null and takes the same way out as a failed
        // start.
        if (program.startExchangeServer)
            thread = program.startExchangeServer(upload ? UploadServerThread : DownloadServerThread, context);
        if (!thread) {
            CloseHandle(stopEvent);
            stopEvent = nullptr;
            return false;
        }
        return true;
    }
    bool started() const { return thread != nullptr; }

    // Asks the server to stop and joins it.
    void stop() {
        // The event has to be set before the wait, or join would last until the server ended by
        // itself. A second call finds both handles null and waits for nothing.
        if (stopEvent)
            SetEvent(stopEvent);
        join();
    }
    void join() {
        if (thread) {
            // The thread may use the stop event and the context until it ends, so the wait comes
            // before any clean-up. A plain wait would deadlock with a thread that is sending a
            // message to this dialog.
            WaitHandlingSentMessages(thread);
            CloseHandle(thread);
            thread = nullptr;
        }
        if (stopEvent) {
            CloseHandle(stopEvent);
            stopEvent = nullptr;
        }
        CloseProgress(progress);
        // The temporary copy of the task goes with the server, or without one
        // when none could be started.
        if (upload && context.taskMode && !context.uploadPath.empty()) {
            // In task mode the path names a temporary copy. In lookup mode it names the file the
            // user picked, which must stay, hence the test of taskMode.
            DeleteFileA(context.uploadPath.c_str());
            // Cleared because join runs again from the destructor and must not delete whatever
            // bears that name by then.
            context.uploadPath.clear();
        }
    }

    int showBox(HWND dialog, int textId, ExchangeCaption caption) {
        // The caption kind selects the texts and the icon together: kCaptionOk informs, the other
        // two warn. A value outside the enumeration is shown like kCaptionErorr.
        switch (caption) {
        case kCaptionOk:
            return program.ui->showOwned(dialog, loadedOrBuiltin(program, textId), kOkCaption,
                                         kMessageOk | kMessageIconInformation);
        case kCaptionError:
            return program.ui->showOwned(dialog, loadedOrBuiltin(program, textId),
                                         loadedOrBuiltin(program, kTextErrorCaption), kMessageOk | kMessageIconWarning);
        case kCaptionErorr:
        default:
            return program.ui->showOwned(dialog, program.language.GetLangText(textId),
                                         program.language.GetLangText(kTextErorr), kMessageOk | kMessageIconWarning);
        }
    }

    // The messages of the server; true when handled.
    bool onServerMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case kExchangeStatusText:
            // Here wParam is a text id, not a pointer, so the server has no string to keep alive.
            SetControlTextAnsi(dialog, IDC_TX_STATUS, program.language.GetLangText(static_cast<int>(wParam)));
            return true;
        case kExchangeMessage:
            showBox(dialog, static_cast<int>(wParam), static_cast<ExchangeCaption>(lParam));
            return true;
        case kExchangeProgressStart:
            // A start while a progress window is still in use ends that one first; progress is one
            // object that is filled anew for each run.
            CloseProgress(progress);
            progress.program = &program;
            progress.owner = dialog;
            progress.taskMode = program.uploadTask;
            StartProgress(progress);
            return true;
        case kExchangeProgress:
            SetProgress(progress, static_cast<int>(wParam));
            return true;
        case kExchangeServerDone:
            // After Cancel the thread has been joined and the handle cleared; a done message
            // handled later must not show the final box or end the dialog again.
            if (!thread)
                return true;
            // The result fields below belong to the thread until it has ended, so they are read
            // after the join.
            join();
            if (!upload)
                program.downloadSucceeded = context.downloadSucceeded;
            // 0 means that there is nothing to tell. The box comes before EndDialog because this
            // dialog is its owner.
            if (context.finalText != 0)
                showBox(dialog, context.finalText, context.finalCaption);
            // Returns to lookup mode, so the next upload does not send the task unless the flag is
            // set again.
            if (upload)
                program.uploadTask = false;
            EndDialog(dialog, 0);
            return true;
        default:
            return false;
        }
    }
};


// Shared by both status dialogs, which differ in the caption alone. It also puts the waiting text
// into the status line, so it has to run before the server can report its own status there.
void localizeStatus(HWND dialog, const Program& program, int captionId) {
    SetWindowTextW(dialog, WidenAnsi(loadedOrBuiltin(program, captionId, kDialogTextMax)).c_str());
    SetControlTextAnsi(dialog, IDC_TX_STATUS, loadedOrBuiltin(program, kTextWaiting, kDialogTextMax));
    SetControlTextAnsi(dialog, IDCANCEL, loadedOrBuiltin(program, kTextCancel, kDialogTextMax));
}

// ---------------------------------------------------------------- folder browser

struct BrowserState {
    Program& program;
    // Written by the browser's own OK button; closing the browser in another way leaves it as it
    // was.
    std::string* folder;   // the working folder
    // Receives what the subclass does not handle, and is put back at WM_NCDESTROY.
    WNDPROC original = nullptr;
    HWND ownOk = nullptr;
    std::wstring selected;  // the path of the selected folder (a browser without an edit box)
};

// Null when the browser has no edit control as a direct child; callers then fall back on
// BrowserState::selected.
HWND browserEdit(HWND browser) { return FindWindowExW(browser, nullptr, L"Edit", nullptr); }

}  // namespace

// ---------------------------------------------------------------- EXPORTBASEDLG1

void LocalizeDownloadDlg(HWND dialog, const Program& program) { localizeStatus(dialog, program, kTextDownloadCaption); }

void LocalizeUploadDlg(HWND dialog, const Program& program) { localizeStatus(dialog, program, kTextUploadCaption); }

// Without a loaded language the texts of the dialog template stay.
void LocalizeImportDlg(HWND dialog, const Program& program) {
    if (!program.language.languageLoaded())
        return;
    SetWindowTextW(dialog, SlotTextW(program, kTextUploadCaption).c_str());
    SetDlgItemTextW(dialog, IDC_TX_BASE_LABEL, SlotTextW(program, kBaseLabelSlot).c_str());
    SetDlgItemTextW(dialog, IDCANCEL, SlotTextW(program, kTextCancel).c_str());
}

// The names of the task, lookups and forms are set in any case, but the caption and the fixed
// labels just when a language is loaded; otherwise the template's own texts stay.
void InitExportBaseDlg(HWND dialog, const Program& program, const std::string& folder) {
    SetControlTextAnsi(dialog, IDC_TX_FOLDER, folder);
    const bool loaded = program.language.languageLoaded();
    if (loaded)
        SetWindowTextW(dialog, SlotTextW(program, kTextDownloadCaption).c_str());
    SetControlTextAnsi(dialog, IDC_TX_TASK, program.language.GetLangText(kTextTaskSettings));
    // Control ids and text ids both run on without gaps: k = 2 pairs IDC_TX_LOOKUP_FIRST + 2 with
    // text 1323.
    for (int k = 0; k < kExchangeLookups; ++k)
        SetControlTextAnsi(dialog, IDC_TX_LOOKUP_FIRST + k, program.language.GetLangText(kTextFirstLookup + k));
    const std::string form = program.language.GetLangText(kTextForm);
    // Forms share one text and are numbered from 1, so k = 0 gives the text followed by "1".
    for (int k = 0; k < kExchangeForms; ++k)
        SetControlTextAnsi(dialog, IDC_TX_FORM_FIRST + k, form + std::to_string(k + 1));
    if (loaded)
        LocalizeControls(program, dialog, kExportBaseTexts);
}

// The browser's callback.
int CALLBACK FolderBrowserProc(HWND browser, UINT message, LPARAM lParam, LPARAM data) {
    // This is info.lParam from browse, a BrowserState on that function's stack, valid until
    // SHBrowseForFolderW returns.
    auto* state = reinterpret_cast<BrowserState*>(data);
    switch (message) {
    case BFFM_INITIALIZED: {
        if (HWND help = GetDlgItem(browser, IDHELP))
            DestroyWindow(help);
        // The property is set before the window procedure is replaced, because the new procedure
        // finds its state through it.
        SetPropW(browser, L"DaskorBrowser", state);
        // Two functions bear the name FolderBrowserProc; the cast picks the overload with a window
        // procedure's signature.
        state->original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            browser, GWLP_WNDPROC,
            reinterpret_cast<LONG_PTR>(static_cast<LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM)>(FolderBrowserProc))));
        SetWindowTextW(browser, WidenUtf8(kBrowserCaption).c_str());
        // The browser's OK is hidden and a button with an id of its own takes its place, so that
        // the subclass can check the folder before the browser closes.
        if (HWND first = GetDlgItem(browser, IDOK))
            ShowWindow(first, SW_HIDE);
        RECT client;
        GetClientRect(browser, &client);
        // Placed from the client area's lower edge: a height of 300 puts the button at y 264 to
        // 287. As a child window it is destroyed with the browser.
        state->ownOk = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                       client.left + 150, client.bottom - 36, 80, 23, browser,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TX_BROWSER_OK)),
                                       GetModuleHandleW(nullptr), nullptr);
        SendMessageW(state->ownOk, WM_SETFONT, SendMessageW(browser, WM_GETFONT, 0, 0), TRUE);
        // With kNoTaskPath nothing is preselected and OK waits for a selection. An empty folder
        // preselects nothing either, but leaves OK enabled.
        if (*state->folder == kNoTaskPath) {
            EnableWindow(state->ownOk, FALSE);
        } else if (!state->folder->empty()) {
            const std::wstring folder = WidenAnsi(*state->folder);
            // TRUE says that lParam is a path rather than an item list. The edit box gets the path
            // too, since OK reads the folder from there.
            SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
            if (HWND edit = browserEdit(browser))
                SetWindowTextW(edit, folder.c_str());
        }
        return 0;
    }
    case BFFM_SELCHANGED: {
        wchar_t path[MAX_PATH] = {};
        // Fails for items that are not part of the file system; they clear `selected` and disable
        // OK, while the edit box keeps its text.
        const bool hasPath = lParam && SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path);
        state->selected = hasPath ? path : L"";
        if (hasPath)
            if (HWND edit = browserEdit(browser))
                SetWindowTextW(edit, path);
        // A selection reported before BFFM_INITIALIZED has created the button finds a null handle.
        if (state->ownOk)
            EnableWindow(state->ownOk, hasPath ? TRUE : FALSE);
        return 0;
    }
    default:
        return 0;
    }
}

// The browser's window procedure once subclassed.
LRESULT CALLBACK FolderBrowserProc(HWND browser, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = static_cast<BrowserState*>(GetPropW(browser, L"DaskorBrowser"));
    if (!state)
        return DefWindowProcW(browser, message, wParam, lParam);
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_TX_BROWSER_OK) {
        wchar_t text[kDownloadFolderMax + 1] = {};
        // The edit box comes first, so a typed path counts as well as a selected one. Both
        // branches cut at kDownloadFolderMax characters and leave room for the terminator.
        if (HWND edit = browserEdit(browser))
            GetWindowTextW(edit, text, static_cast<int>(kDownloadFolderMax + 1));
        else
            lstrcpynW(text, state->selected.c_str(), static_cast<int>(kDownloadFolderMax + 1));
        const AnsiText folder = AnsiOf(text);
        if (folder.refused) {
            // A folder the program's paths cannot name: refused by name, and
            // the browser stays open for another.
            RefusedCharacterMessage(state->program, browser, folder.refused);
            return 0;
        }
        *state->folder = folder.text;
        // The browser closes as on Cancel: the folder is taken from the edit box.
        return CallWindowProcW(state->original, browser, WM_COMMAND, IDCANCEL, 0);
    }
    if (message == WM_NCDESTROY) {
        // Copied to a local because the message still has to be passed on after the property and
        // the subclass are gone.
        const WNDPROC original = state->original;
        RemovePropW(browser, L"DaskorBrowser");
        SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        return CallWindowProcW(original, browser, message, wParam, lParam);
    }
    return CallWindowProcW(state->original, browser, message, wParam, lParam);
}

namespace {

struct ExportBaseState {
    Program& program;
    std::string folder;  // the working folder
};

// Starts from the saved folder, so leaving the browser without OK writes the same value back.
void browse(HWND dialog, ExportBaseState& state) {
    Program& program = state.program;
    state.folder = program.settings.downloadFolder;
    BrowserState browser{program, &state.folder};
    BROWSEINFOW info{};
    info.hwndOwner = dialog;
    info.lpszTitle = kBrowserTitle;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    // The cast picks the callback overload; the window procedure of the same name is installed by
    // the callback itself.
    info.lpfn = static_cast<int(CALLBACK*)(HWND, UINT, LPARAM, LPARAM)>(FolderBrowserProc);
    info.lParam = reinterpret_cast<LPARAM>(&browser);
    // The item list is freed unread: the button OK ends the browser as a cancel, and the path
    // arrives through state.folder.
    if (LPITEMIDLIST chosen = SHBrowseForFolderW(&info))
        CoTaskMemFree(chosen);
    SetControlTextAnsi(dialog, IDC_TX_FOLDER, state.folder);
    program.settings.downloadFolder = state.folder;
    WriteProgramSettings(program);
}

// Moves the boxes into program.downloadChoices before it opens the status dialog, which builds its
// list of items from them at WM_INITDIALOG.
void exportBaseOk(HWND dialog, ExportBaseState& state) {
    Program& program = state.program;
    DownloadChoices& choices = program.downloadChoices;
    // Cleared first because DOWNLOADDLG can end without running a server, and an earlier success
    // must not be reported again.
    program.downloadSucceeded = false;
    choices.fileMode = IsChecked(dialog, IDC_TX_SKIP)     ? FileMode::skip
                       : IsChecked(dialog, IDC_TX_APPEND) ? FileMode::append
                                                          : FileMode::overwrite;
    choices.downloadTask = IsChecked(dialog, IDC_TX_TASK) ? 1 : 0;
    choices.downloadAll = IsChecked(dialog, IDC_TX_ALL) ? 1 : 0;
    // With "all" checked the single flags keep their former values, so that selection is back when
    // "all" is cleared later.
    if (!choices.downloadAll) {
        for (int k = 0; k < kExchangeLookups; ++k)
            choices.lookupFlags[k] = IsChecked(dialog, IDC_TX_LOOKUP_FIRST + k) ? 1 : 0;
        for (int k = 0; k < kExchangeForms; ++k)
            choices.dataFlags[k] = IsChecked(dialog, IDC_TX_FORM_FIRST + k) ? 1 : 0;
    }
    // Modal: when it returns by way of the done message or Cancel, the server has been joined and
    // downloadSucceeded is final.
    DialogBoxParamW(program.instance, L"DOWNLOADDLG", dialog, DownloadDlgProc, reinterpret_cast<LPARAM>(&program));
    if (program.downloadSucceeded)
        program.ui->showOwned(dialog, loadedOrBuiltin(program, kTextImportOk, kDialogTextMax), kOkCaption,
                              kMessageOk | kMessageIconInformation);
    WriteProgramSettings(program);
    EndDialog(dialog, 0);
}

}  // namespace

INT_PTR CALLBACK ExportBaseDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = StateOf<ExportBaseState>(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        state = KeepHandedState<ExportBaseState>(dialog, lParam);
        Program& program = state->program;
        // The saved settings are read before the folder is taken from them for display.
        ReadTransferSettings(program.settingsPath, program.settings);
        state->folder = program.settings.downloadFolder;
        const DownloadChoices& choices = program.downloadChoices;
        SetChecked(dialog, IDC_TX_ALL, choices.downloadAll != 0);
        SetChecked(dialog, IDC_TX_TASK, choices.downloadTask != 0);
        for (int k = 0; k < kExchangeLookups; ++k)
            SetChecked(dialog, IDC_TX_LOOKUP_FIRST + k, choices.lookupFlags[k] != 0);
        for (int k = 0; k < kExchangeForms; ++k)
            SetChecked(dialog, IDC_TX_FORM_FIRST + k, choices.dataFlags[k] != 0);
        const int radio = choices.fileMode == FileMode::skip     ? IDC_TX_SKIP
                          : choices.fileMode == FileMode::append ? IDC_TX_APPEND
                                                                 : IDC_TX_OVERWRITE;
        // Clears the radio buttons whose ids lie between the first two arguments, so the id of
        // IDC_TX_SKIP has to lie within that range.
        CheckRadioButton(dialog, IDC_TX_OVERWRITE, IDC_TX_APPEND, radio);
        InitExportBaseDlg(dialog, program, state->folder);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_TX_BROWSE:
            browse(dialog, *state);
            return TRUE;
        case IDOK:
            exportBaseOk(dialog, *state);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            BuildMainMenu(state->program);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------- DOWNLOADDLG

INT_PTR CALLBACK DownloadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    StatusDialog* status = StateOf<StatusDialog>(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        Program& program = *reinterpret_cast<Program*>(lParam);
        // Ends the dialog before a state is attached, so no server starts and the command handler
        // below has to allow for a null status. exportBaseOk then finds downloadSucceeded still
        // false.
        if (noFolder(program.settings.downloadFolder)) {
            EndDialog(dialog, 0);
            BuildMainMenu(program);
            return TRUE;
        }
        status = AttachState(dialog, std::make_unique<StatusDialog>(program, false));
        // The context has to be complete before start, which hands it to the thread.
        ExchangeServerContext& context = status->context;
        context.port = portOf(program.settings.tcpPort);
        context.folder = program.settings.downloadFolder;
        context.fileMode = program.downloadChoices.fileMode;
        context.items = WantedDownloadItems(program.downloadChoices);
        LocalizeDownloadDlg(dialog, program);
        if (!status->start(dialog)) {
            // No server: the dialog would wait for ever.
            status->showBox(dialog, kTextServerNotStarted, kCaptionErorr);
            EndDialog(dialog, 0);
            BuildMainMenu(program);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && status) {
            Program& program = status->program;
            // Joins the server before its result is read; a download that finished just before
            // Cancel is still reported as done.
            status->stop();
            program.downloadSucceeded = status->context.downloadSucceeded;
            EndDialog(dialog, 0);
            BuildMainMenu(program);
            return TRUE;
        }
        return FALSE;
    case WM_NCDESTROY:
        DetachState<StatusDialog>(dialog);
        return FALSE;
    default:
        return status && status->onServerMessage(dialog, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------- IMPORTDLG

INT_PTR CALLBACK ImportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The state kept for this dialog is the Program itself, handed over by ShowTextExchange.
    auto* program = StateOf<Program>(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        program = KeepHandedState<Program>(dialog, lParam);
        LocalizeImportDlg(dialog, *program);
        ReadTransferSettings(program->settingsPath, program->settings);
        HWND list = GetDlgItem(dialog, IDC_TX_BASE_LIST);
        for (int k = 0; k < kExchangeLookups; ++k)
            SendMessageW(list, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(WidenAnsi(program->language.GetLangText(kTextFirstLookup + k)).c_str()));
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(program->uploadLookupIndex), 0);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            // CB_GETCURSEL gives -1 without a selection; the range check then keeps the earlier
            // index.
            const LRESULT selected = SendDlgItemMessageW(dialog, IDC_TX_BASE_LIST, CB_GETCURSEL, 0, 0);
            if (selected >= 0 && selected < kExchangeLookups)
                program->uploadLookupIndex = static_cast<int>(selected);
            WriteProgramSettings(*program);
            // ShowTextExchange opens the upload dialog on this result and stops on any other.
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------- UPLOADDLG

namespace {

// The open dialog of the lookup file to upload; false when none was chosen.
bool ChooseUploadFile(Program& program, std::string& path) {
    FileDialogRequest request;
    request.owner = GetActiveWindow();
    request.filters = {{kUploadFilter, "*.TXT"}};
    request.defaultExtension = "TXT";
    std::string chosen;
    // A path longer than kUploadPathMax counts as no choice, and `path` is left unchanged.
    if (!program.ui->chooseFileToOpen(request, chosen) || chosen.size() > kUploadPathMax)
        return false;
    path = chosen;
    return true;
}

// The upload path of this run; false when the dialog closes at once.
bool prepareUpload(HWND dialog, Program& program, std::string& path) {
    if (program.uploadTask) {
        // Task mode requires an open session, which is used here without a test for null.
        TaskSession& session = *program.session;
        // A task that has no path yet must be saved first, because the copy's path is derived from
        // it; giving up the save closes the upload dialog.
        if (session.currentTaskPath.empty() && !session.SaveTaskAs(dialog, session.currentTaskPath))
            return false;
        // When this path cannot be used, the result is still true: UploadDlgProc checks the path
        // again, shows its message and stays open.
        path = TemporaryTaskPath(session.currentTaskPath);
        // A copy that does not fit the program's path buffer, or whose path is
        // refused below (not a drive letter, a colon and a backslash), is not
        // written: no server would send it, nor delete it again.
        if (path.empty() || !IsFullUploadPath(path))
            return true;
        // The copy is written without counting as a save of the user's task.
        if (!session.WriteTaskCopy(path)) {
            program.ui->showOwned(dialog, program.language.GetLangText(kTextCannotOpen),
                                  program.language.GetLangText(kTextErorr), kMessageOk | kMessageIconWarning);
            return false;
        }
        return true;
    }
    if (!ChooseUploadFile(program, path))
        return false;
    program.settings.uploadFilePath = path;
    return true;
}

}  // namespace

INT_PTR CALLBACK UploadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    StatusDialog* status = StateOf<StatusDialog>(dialog);
    switch (message) {
    case WM_INITDIALOG: {
        Program& program = *reinterpret_cast<Program*>(lParam);
        // Attached before the first way out, so OK, Cancel and WM_NCDESTROY find a state even when
        // no server was started.
        status = AttachState(dialog, std::make_unique<StatusDialog>(program, true));
        // Comes before prepareUpload, which may put a newly chosen uploadFilePath into the same
        // settings.
        ReadTransferSettings(program.settingsPath, program.settings);
        LocalizeUploadDlg(dialog, program);
        std::string path;
        if (!prepareUpload(dialog, program, path)) {
            // Cleared when the run is given up, so the next upload does not start in task mode by
            // mistake.
            program.uploadTask = false;
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (!IsFullUploadPath(path)) {
            std::string caption = program.language.GetLangText(kTextErorr);
            // Shortens without padding: 12 bytes keep 9, while a caption of 5 stays as it is.
            caption.resize(std::min(caption.size(), kCaptionMax));
            std::string text = program.language.GetLangText(kTextChooseFile);
            text.resize(std::min(text.size(), kDialogTextMax));
            program.ui->showOwned(dialog, text, caption, kMessageOk | kMessageIconWarning);
            return TRUE;  // open without a server
        }
        ExchangeServerContext& context = status->context;
        context.port = portOf(program.settings.tcpPort);
        // Set before start, so that after a failed start the destructor's join still finds the
        // temporary copy and deletes it.
        context.uploadPath = path;
        // Also gives join leave to delete uploadPath, so it must be true for a temporary copy and
        // false for a file the user chose.
        context.taskMode = program.uploadTask;
        context.lookupIndex = program.uploadLookupIndex;
        if (!status->start(dialog)) {
            // No server: the dialog closes, and the task's copy goes with it.
            status->showBox(dialog, kTextServerNotStarted, kCaptionErorr);
            program.uploadTask = false;
            EndDialog(dialog, 0);
            return TRUE;
        }
        WriteProgramSettings(program);
        BuildMainMenu(program);
        return TRUE;
    }
    case WM_COMMAND:
        // OK ends the dialog like Cancel. Without a server stop has nothing to wait for, which is
        // the case after a refused path.
        if ((LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) && status) {
            status->stop();
            status->program.uploadTask = false;
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_NCDESTROY:
        DetachState<StatusDialog>(dialog);
        return FALSE;
    default:
        return status && status->onServerMessage(dialog, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------- entry

void ShowTextExchange(Program& program, HWND owner, const wchar_t* dialog) {
    // A null name becomes an empty one, which matches no dialog, so nothing opens.
    const std::wstring name = dialog ? dialog : L"";
    if (name == L"EXPORTBASEDLG1") {
        ExportBaseState state{program, {}};
        DialogBoxParamW(program.instance, L"EXPORTBASEDLG1", owner, ExportBaseDlgProc,
                        reinterpret_cast<LPARAM>(&state));
    } else if (name == L"IMPORTDLG") {
        // Selects lookup mode, in which UPLOADDLG asks for a file to send.
        program.uploadTask = false;
        if (DialogBoxParamW(program.instance, L"IMPORTDLG", owner, ImportDlgProc, reinterpret_cast<LPARAM>(&program)) ==
            IDOK)
            DialogBoxParamW(program.instance, L"UPLOADDLG", owner, UploadDlgProc, reinterpret_cast<LPARAM>(&program));
    } else if (name == L"UPLOADDLG") {
        // Opened directly, the dialog takes uploadTask as the caller left it, so the task can be
        // sent this way.
        DialogBoxParamW(program.instance, L"UPLOADDLG", owner, UploadDlgProc, reinterpret_cast<LPARAM>(&program));
    }
}

}  // namespace daskor
