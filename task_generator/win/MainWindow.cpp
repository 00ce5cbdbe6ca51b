// The main window of Daskor: a picture of a terminal cut to its shape, the
// child window that shows it and reports clicks on its keys, and the commands
// of the popup menu and the shortcuts.
#include "Program.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "DaskorResources.h"
#include "TextExchangeServer.h"

namespace daskor {

namespace {

// Also names the accelerator table that RunProgram loads, so a change here has to be matched in
// the resources or the shortcuts stop working.
constexpr wchar_t kMainClass[] = L"Daskor";
constexpr wchar_t kClientClass[] = L"Client";
// Used when the window is created and again in PlaceMainWindow, so a window the user has dragged
// away returns to 300, 50 whenever that function runs.
constexpr int kWindowX = 300;
constexpr int kWindowY = 50;

constexpr int kCaptionProgram = 1;
constexpr int kTextDatabaseImported = 3806;
constexpr int kTextDatabaseExported = 3807;
constexpr int kTextNotOpened = 3790;
constexpr int kTextSaveQuestion = 2651;
constexpr int kTextSendPrevious = 2652;
constexpr int kTextCannotOpen = 3781;
constexpr int kTextSettingsNotWritten = 6007;  // the settings file could not be written
constexpr int kCaptionErrorText = 2601;  // "Error"
constexpr int kTextSuccess = 4501;
constexpr int kTextNoConnection = 4001;
constexpr int kTextUnknownError = 4419;
// The caption of each box shown through boxOnMain. It is fixed, while the text under it is looked
// up in the current language.
constexpr char kCopyCaption[] = "Daskor";
// The database text files of "Import to PDT".
constexpr char kDatabaseFilter[] = u8"Текстовый файл с разделителями полей *.txt";

// Null until WM_NCCREATE has stored the pointer; callers have to check for that.
Program* programOf(HWND window) { return reinterpret_cast<Program*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// The Program a window was created for: its creation parameter, kept with the
// window from WM_NCCREATE on.
Program* windowProgram(HWND window, UINT message, LPARAM lParam) {
    // Some messages, such as WM_GETMINMAXINFO, can reach a window before WM_NCCREATE. They find no
    // stored pointer, get null back, and both window procedures then pass them to DefWindowProcW.
    // Both CreateWindowExW calls must therefore give the Program as their last argument.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return programOf(window);
}

void showTaskEditor(Program& program) {
    if (program.showTaskEditor)
        program.showTaskEditor(program.mainWindow);
}

void showTextExchange(Program& program, const wchar_t* dialog) {
    if (program.showTextExchange)
        program.showTextExchange(program.mainWindow, dialog);
}

int boxOnMain(Program& program, int textId, unsigned type) {
    return program.ui->show(program.language.GetLangText(textId), kCopyCaption, type);
}

// "Copy task to TSD".
void copyTaskToTerminal(Program& program) {
    // What is sent is the file at currentTaskPath, not the task in memory. Unsaved changes have to
    // be settled first: saved, knowingly left out, or the copy given up.
    TaskSession& session = *program.session;
    if (!session.taskOpen) {
        boxOnMain(program, kTextNotOpened, kMessageOk | kMessageIconError);
        return;
    }
    if (session.IsTaskModified()) {
        const int answer = boxOnMain(program, kTextSaveQuestion, kMessageYesNoCancel | kMessageIconQuestion);
        if (answer == kButtonCancel)
            return;
        if (answer == kButtonYes) {
            if (!session.SaveTask(program.mainWindow, session.currentTaskPath))
                return;
        } else {
            // A changed task with no path has no earlier saved file that could be sent instead.
            if (session.currentTaskPath.empty()) {
                boxOnMain(program, kTextCannotOpen, kMessageOk | kMessageIconError);
                return;
            }
            if (boxOnMain(program, kTextSendPrevious, kMessageYesNo | kMessageIconQuestion) != kButtonYes)
                return;
        }
    }
    // Only a positive result counts as success. Zero or less leads to ShowCopyError, which stays
    // silent if the link's last error is 0.
    if (program.link->CopyTaskToTerminal(session.currentTaskPath) > 0)
        boxOnMain(program, kTextSuccess, kMessageOk);
    else
        ShowCopyError(program, program.link->LanLastError());
}

// "Import to PDT": a database text file to the terminal.
void sendDatabase(Program& program) {
    // A copy, so that the dialog starts from the current task's path but the choice of a database
    // file does not change which task is open.
    std::string path = program.session->currentTaskPath;
    const FileFilter filter{kDatabaseFilter, "*.txt", true};
    if (program.session->OpenTaskDialog(program.mainWindow, path, &filter) != 1)
        return;
    if (program.link->SendDatabaseToTerminal(path))
        program.language.ShowLangMessage(kCaptionProgram, kTextDatabaseImported, kMessageOk);
    else
        ShowCopyError(program, program.link->LanLastError());
}

// "Export from PDT": the terminal's database into a text file.
void receiveDatabase(Program& program) {
    // The chosen file is the destination and gets written, although it is picked with the open
    // dialog.
    FileDialogRequest request;
    request.owner = program.mainWindow;
    request.filters = {{"test", "*.txt"}};
    request.defaultExtension = "txt";
    request.folder = program.programFolder;
    request.createPrompt = true;
    std::string path;
    if (!program.ui->chooseFileToOpen(request, path))
        return;
    if (program.link->ReceiveDatabaseFromTerminal(path) > 0)
        program.language.ShowLangMessage(kCaptionProgram, kTextDatabaseExported, kMessageOk);
    else
        ShowCopyError(program, program.link->LanLastError());
}

// A file of the recent list: loaded as Open loads a file; its place in the
// list stays.
void openRecent(Program& program, std::size_t index) {
    // The menu's id range may be wider than the list is long, so an id without an entry is
    // ignored.
    if (index >= program.settings.recent.size())
        return;
    if (program.session->OpenRecentRoad(program.settings.recent[index]))
        showTaskEditor(program);
    // Runs after a failed load too, so the menu follows whatever state the attempt left the
    // session in.
    EnableTaskMenuItems(program);
}

void onCommand(Program& program, HWND window, int id) {
    // Popup menu items and shortcuts both arrive here as ids. Commands that need an open task test
    // taskOpen themselves and do not rely on the menu item being disabled, since a shortcut or
    // another SendMessageW can bring the same id.
    TaskSession& session = *program.session;
    switch (id) {
    case IDM_NEW:
        if (session.NewTaskRoad()) {
            EnableTaskMenuItems(program);
            showTaskEditor(program);
        }
        break;
    case IDM_OPEN:
    case IDM_IMPORT_TX0:
        // Open and TX0 import share one path; the flag alone tells the session which of the two is
        // meant.
        if (session.OpenTaskRoad(id == IDM_IMPORT_TX0)) {
            EnableTaskMenuItems(program);
            showTaskEditor(program);
            AddToRecentFiles(program);
        } else {
            EnableTaskMenuItems(program);
        }
        break;
    case IDM_SAVE:
        if (!session.taskOpen)
            break;
        // A task that came from a TX0 import is not written straight to currentTaskPath.
        // SendMessageW re-enters this function at once with IDM_SAVE_AS, so the save has finished
        // when the call returns.
        if (session.tx0Import)
            SendMessageW(window, WM_COMMAND, IDM_SAVE_AS, 0);
        else
            session.SaveTask(window, session.currentTaskPath);
        break;
    case IDM_SAVE_AS:
        if (session.taskOpen)
            session.SaveTaskAs(window, session.currentTaskPath);
        break;
    case IDM_EDIT:
        if (session.taskOpen)
            showTaskEditor(program);
        break;
    case IDM_PREFERENCES:
        ShowPreferences(program, window);
        // Applies a changed always-on-top setting right away, and puts the window back at its
        // fixed position as well.
        PlaceMainWindow(program);
        break;
    case IDM_ABOUT:
        ShowAboutBox(program, window);
        break;
    case IDM_EXIT:
        // Goes through WM_CLOSE so that MayClose can still refuse; destroying the window directly
        // would skip that question.
        SendMessageW(window, WM_CLOSE, 0, 0);
        break;
    case IDM_DOWNLOAD:
        showTextExchange(program, L"EXPORTBASEDLG1");
        break;
    case IDM_IMPORT:
        // The flag has to be set before the dialog opens, because import and upload share the same
        // entry point and differ in this flag and the dialog name.
        program.uploadTask = false;
        showTextExchange(program, L"IMPORTDLG");
        break;
    case IDM_UPLOAD:
        program.uploadTask = true;
        showTextExchange(program, L"UPLOADDLG");
        break;
    case IDM_IMPORT_TO_PDT:
        sendDatabase(program);
        break;
    case IDM_EXPORT_FROM_PDT:
        receiveDatabase(program);
        break;
    case IDM_COPY_TASK:
        copyTaskToTerminal(program);
        break;
    default:
        // The offset from the first id is the index in the list: IDM_RECENT_FIRST + 2 opens
        // recent[2].
        if (id >= IDM_RECENT_FIRST && id <= IDM_RECENT_LAST)
            openRecent(program, static_cast<std::size_t>(id - IDM_RECENT_FIRST));
        break;
    }
}

// Auto-preload of the last task at start-up.
void preloadLastTask(Program& program) {
    const std::string& last = program.settings.record.lastTaskPath;
    if (!program.settings.record.autoPreload || last.empty())
        return;
    // A probe only: with OPEN_EXISTING and no sharing it succeeds if the file exists, can be read
    // and written, and is not held open in a conflicting way by someone else. If it fails,
    // start-up goes on without a message and without a task.
    HANDLE file = CreateFileA(last.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Closed before the load, because a handle opened with share mode 0 would make any further
    // open of the same file fail.
    CloseHandle(file);
    LoadProgramSettings(program, true);
    if (program.session->LoadTaskRoad(program.settings.record.lastTaskPath, false)) {
        EnableTaskMenuItems(program);
        showTaskEditor(program);
        AddToRecentFiles(program);
    }
}

// Runs inside the CreateWindowExW call of RunProgram, and its order matters. PlaceMainWindow does
// nothing until mainWindow is set, LoadProgramSettings passes on the task path only once the
// session exists, InitLanguage needs the language name from the settings, and LoadTerminalTexts
// needs the language.
LRESULT onCreate(HWND window, Program& program) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    SetWindowShape(window, program.instance);

    program.mainWindow = window;
    program.win32Ui.setOwner(window);
    program.session = std::make_unique<TaskSession>(program.language, *program.ui, program.programFolder);
    TaskSession& session = *program.session;
    session.mainWindow = window;
    // The callbacks hold a reference to the Program, which also owns the session, so the session
    // must not be handed to anything that outlives the Program.
    session.addToRecentFiles = [&program] { AddToRecentFiles(program); };
    session.loadSettings = [&program] {
        LoadProgramSettings(program, true);
        PlaceMainWindow(program);
    };

    LoadProgramSettings(program, true);
    program.language.InitLanguage(program.programFolder, program.settings.record.languageName);
    LoadTerminalTexts(session.texts, session.task, program.language);
    session.ResetNewTask();
    PlaceMainWindow(program);

    // The child covers the whole main window. Its WM_CREATE loads the pictures and builds the
    // menus before this call returns, so clientWindow is not yet assigned while that handler runs.
    program.clientWindow =
        CreateWindowExW(0, kClientClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, kTerminalWidth, kTerminalHeight,
                        window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_CLIENT)), program.instance, &program);
    // Comes last so that the menus already exist when a loaded task updates their items and opens
    // the editor.
    preloadLastTask(program);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- program

Program::Program(HINSTANCE instance_) : instance(instance_) {
    // These hooks capture this, so a Program must stay at one address: a copied or moved one would
    // carry hooks that still point to the old object.
    showTaskEditor = [this](HWND owner) { ShowTaskEditor(*this, owner); };
    checkBindBarcodeForms = [this](HWND owner, std::size_t lookup) { CheckBindBarcodeForms(*this, owner, lookup, 1); };
    // The result of ShellExecuteW is dropped, so a link that cannot be opened gives no message
    // here.
    openLink = [](const std::wstring& target) {
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    showTextExchange = [this](HWND owner, const wchar_t* dialog) { ShowTextExchange(*this, owner, dialog); };
    startExchangeServer = StartExchangeServer;
    // A file chosen in a file dialog whose name the code page lacks a character of.
    win32Ui.refusedName = [this](WindowHandle owner, char32_t character) {
        RefusedCharacterMessage(*this, static_cast<HWND>(owner), character);
    };
}

std::string ExecutableFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA returns 0 on failure, which gives an empty name and so an empty folder.
    std::string folder(path, n > MAX_PATH ? 0 : n);
    const std::size_t slash = folder.find_last_of('\\');
    // The trailing backslash is kept, so a file name can be appended directly: C:\Tools\Daskor.exe
    // gives C:\Tools\.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// An empty result means there is no usable settings path: the application data folder was not
// found, or its name does not fit the ANSI code page. WriteProgramSettings takes an empty path as
// nothing to write.
std::string GetSettingsPath() {
    wchar_t folder[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return {};
    std::string narrow;
    if (!NarrowAnsi(folder, narrow))
        return {};
    return SettingsPathIn(narrow);
}

int LoadProgramSettings(Program& program, bool preload) {
    // The task path is offered only when preload is asked for and a session exists; otherwise
    // LoadSettings gets null.
    return LoadSettings(program.settingsPath, program.settings,
                        preload && program.session ? &program.session->currentTaskPath : nullptr);
}

// Returns 1 only when the file was written. An empty path gives 0 without a message, a failed
// write gives 0 after an error box.
int WriteProgramSettings(Program& program) {
    if (program.settingsPath.empty())
        return 0;
    if (WriteSettings(program.settingsPath, program.settings))
        return 1;
    // Said, naming the file; at exit the main window is gone and owns no box.
    HWND owner = program.mainWindow && IsWindow(program.mainWindow) ? program.mainWindow : nullptr;
    program.ui->showOwned(owner, program.language.GetLangText(kTextSettingsNotWritten) + "\n" + program.settingsPath,
                          program.language.GetLangText(kCaptionErrorText), kMessageOk | kMessageIconError);
    return 0;
}

// Each class is looked up before it is registered, so a second call for the same instance succeeds
// where RegisterClassExW would fail on the duplicate name.
bool RegisterWindowClasses(HINSTANCE instance) {
    WNDCLASSEXW existing{sizeof existing};
    if (!GetClassInfoExW(instance, kMainClass, &existing)) {
        WNDCLASSEXW main{sizeof main};
        main.style = CS_HREDRAW | CS_VREDRAW;
        main.lpfnWndProc = MainWndProc;
        main.hInstance = instance;
        main.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_DASKOR));
        // A missing icon is only reported to the debugger; the class is still registered and
        // Windows shows its default icon.
        if (!main.hIcon) {
            wchar_t text[32];
            std::swprintf(text, 32, L"error: %lu\n", GetLastError());
            OutputDebugStringW(text);
        }
        main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A system colour used as a class brush is given as its index plus one, so that index 0 is
        // not mistaken for no brush.
        main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        main.lpszClassName = kMainClass;
        if (!RegisterClassExW(&main))
            return false;
    }
    if (!GetClassInfoExW(instance, kClientClass, &existing)) {
        // The style stays zero, without CS_DBLCLKS, so two quick presses on a key arrive as two
        // WM_LBUTTONDOWN messages and both are hit-tested.
        WNDCLASSEXW client{sizeof client};
        client.lpfnWndProc = ClientWndProc;
        client.hInstance = instance;
        client.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        client.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        client.lpszClassName = kClientClass;
        if (!RegisterClassExW(&client))
            return false;
    }
    return true;
}

// Returns the exit code of WM_QUIT. It returns 0 if the classes or the window cannot be set up,
// and in that case the settings are not written.
int RunProgram(Program& program, int showMode) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    if (!RegisterWindowClasses(program.instance))
        return 0;
    // WS_POPUP gives no frame or title bar, so the picture alone is seen and dragging is left to
    // the client window. WS_SYSMENU and WS_MINIMIZEBOX still allow closing and minimising from the
    // taskbar.
    HWND window = CreateWindowExW(0, kMainClass, L"Daskor", WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, kWindowX,
                                  kWindowY, kTerminalWidth, kTerminalHeight, nullptr, nullptr, program.instance,
                                  &program);
    if (!IsWindow(window))
        return 0;
    ShowWindow(window, showMode);
    UpdateWindow(window);

    HACCEL accelerators = LoadAcceleratorsW(program.instance, kMainClass);
    MSG message;
    int code = 0;
    for (;;) {
        // The BOOL has three outcomes: positive for a message, 0 for WM_QUIT and -1 for an error.
        // A plain truth test would take -1 for a message and dispatch stale data.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1)
            break;
        // Shortcuts are sent to the main window as WM_COMMAND whichever window of this thread the
        // key press was meant for. A translated key must not be dispatched again, or it would act
        // twice.
        if (!accelerators || !TranslateAcceleratorW(program.mainWindow, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Reached on both ways out of the loop; after a normal exit the main window is already
    // destroyed.
    WriteProgramSettings(program);
    return code;
}

// ---------------------------------------------------------------- main window

void PlaceMainWindow(Program& program) {
    // There is no window before onCreate stores it, nor after WM_NCDESTROY clears it.
    if (!program.mainWindow)
        return;
    // HWND_NOTOPMOST is needed as well as HWND_TOPMOST, because switching the setting off has to
    // take the window out of the topmost group again.
    SetWindowPos(program.mainWindow, program.settings.record.alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, kWindowX,
                 kWindowY, kTerminalWidth, kTerminalHeight, SWP_SHOWWINDOW);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Program* program = windowProgram(window, message, lParam);
    if (!program)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        return onCreate(window, *program);
    case WM_COMMAND:
        // The low word is the id. The high word, which tells a menu choice from a shortcut, is
        // dropped because both are handled alike.
        onCommand(*program, window, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        // Returning 0 without calling DefWindowProcW keeps the window open, as the default
        // handling of WM_CLOSE would destroy it.
        if (program->session && !program->session->MayClose())
            return 0;
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    // The last message the window gets. Clearing the stored handles here keeps code that runs
    // later, such as the final settings write, from using a dead window as owner. The session may
    // be null if creation ended before onCreate made one.
    case WM_NCDESTROY:
        program->mainWindow = nullptr;
        program->win32Ui.setOwner(nullptr);
        if (program->session)
            program->session->mainWindow = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------- client window

LRESULT CALLBACK ClientWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Program* program = windowProgram(window, message, lParam);
    if (!program)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        // Picture i comes from resource kFirstPictureResource + i, so the resource ids must be
        // consecutive and in the order PressedPictureIndex expects. A picture that fails to load
        // stays null and is later skipped by DrawBitmap.
        for (int i = 0; i < kPictureCount; ++i)
            program->pictures[static_cast<std::size_t>(i)].reset(static_cast<HBITMAP>(
                LoadImageW(program->instance, MAKEINTRESOURCEW(kFirstPictureResource + i), IMAGE_BITMAP, 0, 0,
                           LR_CREATEDIBSECTION)));
        BuildMainMenu(*program);
        BuildVarMenu(*program);
        return 0;
    case WM_DESTROY:
        for (BitmapPtr& picture : program->pictures)
            picture.reset();
        program->clientWindow = nullptr;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // Picture 0, the whole terminal, goes first; the pressed key's picture is then laid over
        // it at the origin found by the hit test. In the other order it would be covered.
        DrawBitmap(dc, program->pictures[0].get(), 0, 0, SRCCOPY);
        if (program->recordedKey > 0)
            DrawBitmap(dc, program->pictures[static_cast<std::size_t>(PressedPictureIndex(program->recordedKey))].get(),
                       program->keyOrigin.x, program->keyOrigin.y, SRCCOPY);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // The coordinates are signed 16-bit values. Without the cast, a position of -1 would be
        // read as 65535.
        const int x = static_cast<short>(LOWORD(lParam));
        const int y = static_cast<short>(HIWORD(lParam));
        // Starts from the stored origin, so the old value survives if HitTestKey leaves it
        // untouched.
        int originX = program->keyOrigin.x, originY = program->keyOrigin.y;
        program->recordedKey = HitTestKey(x, y, originX, originY);
        program->keyOrigin = {originX, originY};
        if (program->recordedKey == 0) {
            // Outside the keys the picture is the window's caption: it drags the window.
            POINT point{x, y};
            ClientToScreen(window, &point);
            // Tells the main window that its title bar was pressed, which makes the default
            // handling start a move. That message carries screen coordinates, hence the conversion
            // before it.
            PostMessageW(program->mainWindow, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
        }
        return 0;
    }
    case WM_RBUTTONDOWN: {
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(window, &point);
        // The main window is the menu's owner, so the chosen command reaches onCommand; the client
        // window has no WM_COMMAND handling. TrackPopupMenu expects screen coordinates.
        if (program->mainMenu)
            TrackPopupMenu(program->mainMenu, TPM_LEFTALIGN | TPM_LEFTBUTTON, point.x, point.y, 0,
                           program->mainWindow, nullptr);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---------------------------------------------------------------- shape and pictures

HRGN RegionFromBitmap(HBITMAP bitmap, const POINT* point) {
    // Builds a region from the pixels that differ from the background colour. The caller owns the
    // result; null means the bitmap was missing or could not be read.
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    const int width = info.bmWidth;
    const int height = info.bmHeight;
    // The pixels as 32-bit values whatever the bitmap's own depth, top row first.
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = width;
    // A negative height asks for the top row first, which matches window coordinates. With a
    // positive one the shape would come out upside down.
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so pixel (x, y) is at y * width + x: with a width of
    // 100, (5, 2) is element 205.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != height)
        return nullptr;

    // The mask drops the top byte, which is no part of the colour in this format, so that it
    // cannot make equal colours differ.
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x] & 0x00FFFFFFu; };
    // Without a point, or with one outside the bitmap, the top left pixel sets the background
    // colour.
    const bool inside = point && point->x >= 0 && point->y >= 0 && point->x < width && point->y < height;
    const std::uint32_t background = inside ? at(point->x, point->y) : at(0, 0);

    // One rectangle for each horizontal run of non-background pixels. A row with background at 0,
    // 1 and 4 and other colours at 2, 3 and 5 gives the spans 2 to 4 and 5 to 6, the right edge
    // being excluded.
    std::vector<RECT> rects;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            while (x < width && at(x, y) == background)
                ++x;
            const int start = x;
            while (x < width && at(x, y) != background)
                ++x;
            // A row that ends in background leaves start and x both at width, and no empty
            // rectangle is added.
            if (x > start)
                rects.push_back({start, y, x, y + 1});
        }
    }
    // ExtCreateRegion wants the header and the rectangles in one block: three rectangles take 32 +
    // 3 * 16 = 80 bytes.
    std::vector<std::uint8_t> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* region = reinterpret_cast<RGNDATA*>(data.data());
    region->rdh.dwSize = sizeof(RGNDATAHEADER);
    region->rdh.iType = RDH_RECTANGLES;
    region->rdh.nCount = static_cast<DWORD>(rects.size());
    region->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    region->rdh.rcBound = {0, 0, width, height};
    // A bitmap of a single colour has no runs, so there is nothing to copy and the count stays 0.
    if (!rects.empty())
        std::memcpy(region->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region);
}

HRGN RegionFromBitmap(HINSTANCE instance, int bitmapId, const POINT* point) {
    // The bitmap is needed only while the region is built and is released on return.
    BitmapPtr bitmap(static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    return RegionFromBitmap(bitmap.get(), point);
}

void SetWindowShape(HWND window, HINSTANCE instance) {
    // If no region can be made, the window simply keeps its rectangular shape.
    if (HRGN region = RegionFromBitmap(instance, IDB_TERMINAL))
        SetWindowRgn(window, region, TRUE);  // the window owns the region from here
}

void DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y, DWORD rop) {
    if (!bitmap)
        return;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HDC memory = CreateCompatibleDC(dc);
    // The previous bitmap is put back before the DC is deleted. A bitmap still selected into a DC
    // cannot be deleted, and the client window frees these pictures when it is destroyed.
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, rop);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Code 0 shows nothing, so a failed transfer that left no error code ends silently. Codes 2, 3 and
// 5 share the no-connection text, and any other value, negative ones included, gets the
// unknown-error text.
void ShowCopyError(Program& program, int code) {
    switch (code) {
    case 0:
        return;
    case 2:
    case 3:
    case 5:
        program.language.ShowLangMessage(kCaptionProgram, kTextNoConnection, kMessageIconError);
        return;
    default:
        program.language.ShowLangMessage(kCaptionProgram, kTextUnknownError, kMessageIconError);
        return;
    }
}

}  // namespace daskor
