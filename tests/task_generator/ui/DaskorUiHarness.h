// The harness of Daskor's user-interface tests under Wine.
//
// The program (or a single dialog) runs on a user-interface thread of its own,
// `UiThread`, which records every window the program creates there through a
// WH_CBT hook. The test's thread waits for a dialog to appear and acts on its
// controls by id (clicks, list selections, texts, property-sheet buttons) the
// way a user would, then checks what the program holds: the task bytes, the
// settings file. Message boxes and file dialogs go through the program's seam
// (`IMessageBox`) and are answered from a script (`ScriptedUi`).
//
// Keep every modal call on the UI thread: a dialog run by the test's own
// thread can hold up the whole test program under Wine.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "Language.h"
#include "Program.h"

namespace daskor_ui {

using Seconds = std::chrono::seconds;
constexpr Seconds kUiTimeout{60};

// Message boxes and file dialogs answered from a script; safe to read from
// the test's thread while the program runs on its own.
class ScriptedUi : public daskor::IMessageBox {
public:
    struct Shown {
        std::string text, caption;
        unsigned type;
        daskor::WindowHandle owner;  // null: the main window
    };

    // Buttons of the next boxes (then `defaultAnswer`).
    void answer(std::initializer_list<int> buttons);
    void setDefaultAnswer(int button);
    // Paths the next open/save dialogs return; std::nullopt cancels one.
    void openAnswers(std::initializer_list<std::optional<std::string>> paths);
    void saveAnswers(std::initializer_list<std::optional<std::string>> paths);

    std::vector<Shown> shown() const;
    // The texts of the boxes shown, in order.
    std::vector<std::string> shownTexts() const;
    std::vector<daskor::FileDialogRequest> openRequests() const;
    std::vector<daskor::FileDialogRequest> saveRequests() const;
    void clear();

    int show(const std::string& text, const std::string& caption, unsigned type) override;
    int showOwned(daskor::WindowHandle owner, const std::string& text, const std::string& caption,
                  unsigned type) override;
    bool chooseFileToOpen(const daskor::FileDialogRequest& request, std::string& path) override;
    bool chooseFileToSave(const daskor::FileDialogRequest& request, std::string& path) override;

private:
    // The next of `answers` for a dialog asked for with `request`.
    bool chooseFile(std::deque<std::optional<std::string>>& answers,
                    std::vector<daskor::FileDialogRequest>& requests,
                    const daskor::FileDialogRequest& request, std::string& path);

    mutable std::mutex lock_;
    std::deque<int> answers_;
    int defaultAnswer_ = IDOK;
    std::deque<std::optional<std::string>> open_, save_;
    std::vector<Shown> shown_;
    std::vector<daskor::FileDialogRequest> openRequests_, saveRequests_;
};

// A thread that runs the program's user interface.
class UiThread {
public:
    UiThread();
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // Runs `work` on the UI thread and returns when it has; `work` must not
    // open a modal dialog (use start()). Runs inside modal loops too.
    void call(const std::function<void()>& work);
    // Starts `work` on the UI thread (a modal dialog, a message loop).
    void start(std::function<void()> work);
    // Waits until the work of start() has returned.
    bool wait(Seconds timeout = kUiTimeout);
    bool running() const { return busy_; }

    // The next dialog created on the UI thread (class #32770) that has not
    // been handed out yet, once it is visible; null after the time-out.
    HWND waitDialog(Seconds timeout = kUiTimeout);
    // The next popup menu window (class #32768), once visible.
    HWND waitMenu(Seconds timeout = kUiTimeout);
    // Every dialog created so far.
    std::vector<HWND> dialogs() const;
    DWORD threadId() const { return threadId_; }

private:
    struct Created {
        HWND window;
        bool menu;
        bool handedOut;
    };
    static LRESULT CALLBACK cbtHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK runnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void run();
    HWND waitCreated(bool menu, Seconds timeout);
    // Closes whatever is left open after a failed test.
    void rescue();

    std::thread thread_;
    DWORD threadId_ = 0;
    HWND runner_ = nullptr;
    HANDLE ready_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE exited_ = nullptr;
    std::atomic<bool> busy_{false};
    mutable std::mutex lock_;
    std::vector<Created> created_;
};

// ---- steps on a dialog of the UI thread (sent from the test's thread)
void click(HWND dialog, int id);             // BM_CLICK; returns after the click was handled
void clickLater(HWND dialog, int id);        // posts the command: for a button that opens a dialog
void selectItem(HWND dialog, int id, int index);  // CB_SETCURSEL and CBN_SELCHANGE
void setText(HWND dialog, int id, const std::wstring& text);
// Types `characters` into a box as the keyboard does, one WM_CHAR each at the
// caret: the box takes each or drops it by its own limit.
void typeText(HWND dialog, int id, const std::wstring& characters);
// Pastes `text` over the whole text of a box: through the clipboard and the
// box's own WM_PASTE, which cuts it to the box's limit. False when the
// clipboard could not be filled.
bool pasteText(HWND dialog, int id, const std::wstring& text);
// Pastes `text` at the caret of a box (over what is selected there), through
// the clipboard and the box's own WM_PASTE.
bool pasteAtCaret(HWND dialog, int id, const std::wstring& text);
std::wstring text(HWND window);
std::wstring itemText(HWND dialog, int id);
bool checked(HWND dialog, int id);
void pressButton(HWND sheet, int button);    // PSM_PRESSBUTTON of a property sheet
// Waits until a window is gone.
bool waitClosed(HWND window, Seconds timeout = kUiTimeout);
// Runs `act` on a thread of its own while the program on `ui` shows its
// message boxes for real (Program::win32Ui): such a box takes the focus as
// it opens, as the user's do. `act` sends a keystroke or a paste to a box and
// returns once the program has handled it, boxes and all. Each message box
// that opens meanwhile is read and closed with OK. The texts of the boxes, in
// the order they opened; nothing when `act` had not returned by `timeout`.
std::optional<std::vector<std::wstring>> answerRealMessageBoxes(UiThread& ui, std::function<void()> act,
                                                                Seconds timeout = kUiTimeout);
// Asks `done` every 20 ms until it holds; false when it still does not after `timeout`.
template <class Done>
bool eventually(Done done, Seconds timeout = kUiTimeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ---- pictures
// Saves what the screen shows of `window` as artifacts/<name>.png (when the
// test program was given an artifacts folder in TAM_ARTIFACTS). Returns the
// pixels (0x00RRGGBB, top row first) or nothing when it could not capture.
std::vector<std::uint32_t> screenshot(HWND window, const std::string& name);
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb);

// ---- the whole program
// Daskor with its folder and settings file in a folder of the test, scripted
// dialogs, and the parts not built yet replaced by recorders.
class DaskorUnderTest {
public:
    // `folder`: the program folder (language files, save log); the settings
    // file is folder\Daskor.ini.
    explicit DaskorUnderTest(const std::string& folder);
    ~DaskorUnderTest();

    // Starts the program and waits for its main window.
    bool start();
    // Sends a command to the main window and returns when it was handled
    // (for commands that open no real dialog).
    void command(int id);
    // Posts a command (for commands that open a dialog).
    void commandLater(int id);
    // Closes the main window as the user does; false when it stayed open.
    bool close(Seconds timeout = kUiTimeout);

    // Runs `work` with the program on the UI thread.
    template <class Work>
    auto onUi(Work work) -> decltype(work(std::declval<daskor::Program&>())) {
        using Result = decltype(work(std::declval<daskor::Program&>()));
        if constexpr (std::is_void_v<Result>) {
            ui.call([&] { work(program); });
        } else {
            std::optional<Result> result;
            ui.call([&] { result.emplace(work(program)); });
            return std::move(*result);
        }
    }

    HWND mainWindow() const { return main_; }
    const std::string& settingsPath() const { return program.settingsPath; }

    // The recorders of the parts reached through the main window.
    struct Link : daskor::ITerminalLink {
        std::atomic<int> result{0}, error{0};
        std::vector<std::string> copied, sent, received;
        int CopyTaskToTerminal(const std::string& path) override;
        int SendDatabaseToTerminal(const std::string& path) override;
        int ReceiveDatabaseFromTerminal(const std::string& path) override;
        int LanLastError() const override { return error; }
    };
    std::vector<std::wstring> linksOpened;    // About box
    int editorOpened = 0;                     // task editor sheet
    std::vector<std::wstring> exchangeDialogs;  // text-command dialogs
    Link* link = nullptr;

    ScriptedUi scripted;
    daskor::Program program;
    UiThread ui;

private:
    HWND main_ = nullptr;
    int exitCode_ = -1;
};

// A task file of the current format, written by a session of its own.
void writeTaskFile(const std::string& path);

}  // namespace daskor_ui
