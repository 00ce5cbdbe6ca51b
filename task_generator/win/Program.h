// Daskor.exe: the state of the running program and the functions of its main
// window, menus and small dialogs. The program runs on one user-interface
// thread; every function here is called on it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include "Language.h"
#include "Settings.h"
#include "TaskEditor.h"
#include "TaskSession.h"
#include "TerminalKeys.h"
#include "TextExchange.h"
#include "Win32UserInterface.h"

namespace daskor {

struct ExchangeServerContext;

// The transfers of tasks and databases to and from a terminal on the LAN.
class ITerminalLink {
public:
    virtual ~ITerminalLink() = default;
    // Each returns above 0 on success.
    virtual int CopyTaskToTerminal(const std::string& path) = 0;
    virtual int SendDatabaseToTerminal(const std::string& path) = 0;
    virtual int ReceiveDatabaseFromTerminal(const std::string& path) = 0;
    // The client's error of the last transfer: 0 none, 2 no client or no
    // sockets, 3 not connected, 5 time-out.
    virtual int LanLastError() const = 0;
};

// No LAN client in this build: every transfer fails without an error of its own.
class NoTerminalLink : public ITerminalLink {
public:
    int CopyTaskToTerminal(const std::string&) override { return 0; }
    int SendDatabaseToTerminal(const std::string&) override { return 0; }
    int ReceiveDatabaseFromTerminal(const std::string&) override { return 0; }
    int LanLastError() const override { return 0; }
};

struct MenuDeleter {
    void operator()(HMENU menu) const {
        if (menu)
            DestroyMenu(menu);
    }
};
using MenuPtr = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const {
        if (bitmap)
            DeleteObject(bitmap);
    }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// What the barcode page keeps besides the task: the reader type it shows, the
// page of symbologies of reader type 4 (1 or 2) and, while a shared length
// dialog of reader type 4 is open, the "more..." button that opened it.
struct BarcodePageState {
    int readerType = 1;
    int type4Page = 1;
    int sharedDialogKey = 0;
    // Set while the page shows the stored reader settings in its number
    // boxes: their handlers leave them alone.
    bool filling = false;
};

// One running Daskor.
class Program {
public:
    explicit Program(HINSTANCE instance);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HINSTANCE instance;
    HWND mainWindow = nullptr;
    HWND clientWindow = nullptr;
    // The folder of the executable, ending in a backslash (language files, save log).
    std::string programFolder;
    // The settings file; empty when the application-data folder is not to be had.
    std::string settingsPath;

    Language language;
    Win32UserInterface win32Ui;
    IMessageBox* ui = &win32Ui;               // message boxes and file dialogs
    std::unique_ptr<TaskSession> session;     // made with the main window
    DaskorSettings settings;

    // The popup menu of the main window and the variable menu of the code boxes.
    MenuPtr mainMenuResource, varMenuResource;
    HMENU mainMenu = nullptr;
    HMENU varMenu = nullptr;
    std::size_t recentItemsShown = 0;         // recent items now in the main menu

    // The client window's pictures and the key clicked last.
    std::array<BitmapPtr, kPictureCount> pictures;
    int recordedKey = 0;
    POINT keyOrigin{};

    bool uploadTask = false;  // read by the transfers
    BarcodePageState barcodePage;

    TaskEditorState editor;   // the task editor's shared values
    // The text-command exchange: the download choices and the lookup file an
    // upload sends (the folder, port and upload path are in `settings`).
    DownloadChoices downloadChoices;
    int uploadLookupIndex = 0;
    bool downloadSucceeded = false;

    // Parts of the program reached through the main window.
    std::unique_ptr<ITerminalLink> link = std::make_unique<NoTerminalLink>();
    std::function<void(const std::wstring& target)> openLink;          // the About box's links
    std::function<void(HWND owner)> showTaskEditor;                    // the task editor sheet
    std::function<void(HWND owner, const wchar_t* dialog)> showTextExchange;  // text-command dialogs
    // Starts a server thread of the text-command exchange; null when it cannot
    // be started (StartExchangeServer).
    std::function<HANDLE(LPTHREAD_START_ROUTINE procedure, ExchangeServerContext& context)> startExchangeServer;
    // The bind-barcode check of the forms whose lookup file is `lookup` + 1
    // (the lookup page runs it after a change of the no-match action).
    std::function<void(HWND owner, std::size_t lookup)> checkBindBarcodeForms;
};

// ---- program start and message loop
// The folder of the running executable, with its last backslash.
std::string ExecutableFolder();
// The settings file in the user's roaming application-data folder ("" when
// that folder cannot be found or the program's folder in it cannot be made).
std::string GetSettingsPath();
// Registers the classes "Daskor" and "Client" (a class already registered by
// this process counts as registered).
bool RegisterWindowClasses(HINSTANCE instance);
// Creates the main window, runs the message loop through the accelerator
// table and writes the settings at the end; returns the exit code (0 when a
// class cannot be registered or the window cannot be made).
int RunProgram(Program& program, int showMode);

// ---- main window
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ClientWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Topmost or not by the settings, at (300, 50), 260 x 638, shown.
void PlaceMainWindow(Program& program);
void SetWindowShape(HWND window, HINSTANCE instance);
// The region of the pixels of a bitmap whose colour differs from the colour at
// `point` (at the top-left pixel when there is no point or it lies outside).
HRGN RegionFromBitmap(HBITMAP bitmap, const POINT* point = nullptr);
HRGN RegionFromBitmap(HINSTANCE instance, int bitmapId, const POINT* point = nullptr);
void DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y, DWORD rop);
// Reports the LAN client's error after a failed transfer.
void ShowCopyError(Program& program, int code);
// The program's "Settings" read into memory; with `preload` the last task
// becomes the current one when auto-preload is set.
int LoadProgramSettings(Program& program, bool preload);
int WriteProgramSettings(Program& program);

// ---- menus
void BuildMainMenu(Program& program);
void BuildVarMenu(Program& program);
void LocalizeMainMenu(Program& program);
void LocalizeVarMenu(Program& program);
void EnableTaskMenuItems(Program& program);
void InsertRecentItems(Program& program);
void RemoveRecentItems(Program& program);
void AddToRecentFiles(Program& program);

// ---- dialogs
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK NoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ShowAboutBox(Program& program, HWND owner);
INT_PTR ShowPreferences(Program& program, HWND owner);
// Dialog 1062 with `notice` (ANSI text, or none); sets the session's notice
// suppression flag from its check box.
INT_PTR ShowNotice(Program& program, HWND owner, const char* notice);

// ---- the text-command exchange (TextExchangeDialogs.cpp)
// Opens EXPORTBASEDLG1, IMPORTDLG or UPLOADDLG (task mode by `uploadTask`).
void ShowTextExchange(Program& program, HWND owner, const wchar_t* dialog);

// The About box's link targets and texts.
extern const wchar_t* const kMakerWebAddress;
extern const wchar_t* const kMakerMailAddress;

}  // namespace daskor
