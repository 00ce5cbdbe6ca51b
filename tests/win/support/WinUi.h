// Working the windows of the code under test from a thread of the test
// program, as a user would: find a window of this process, read the texts of
// its controls and list rows, type into an edit field, press buttons and
// keys. The code under test runs its modal loop on the test's main thread;
// the script runs beside it (UiScript) and ends every window it leaves open
// when it gives up, so a failing test does not hang.
//
// GoogleTest's assertions are not thread-safe in this build: a script keeps
// what it saw in variables that the test checks after the modal call returned.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace winui {

std::wstring text(HWND window);
std::wstring className(HWND window);

// The visible top-level windows of this process whose class is `windowClass`
// (any when empty) and for which `match` is true.
std::vector<HWND> topWindows(const std::wstring& windowClass = L"",
                             const std::function<bool(HWND)>& match = nullptr);
// The first descendant of root with the class (and the control id, unless -1).
HWND findChild(HWND root, const std::wstring& windowClass, int id = -1);

// The rows of a list view, `columns` texts each.
std::vector<std::vector<std::wstring>> listRows(HWND list, int columns);
// The selected row of a single-selection list view, or -1.
int selectedRow(HWND list);
// The texts of a combo box's items, and the selected one (-1: none).
std::vector<std::wstring> comboItems(HWND combo);
int comboSelection(HWND combo);

// Presses a button (BM_CLICK, handled on the window's own thread).
void press(HWND button);
// A key pressed and released on the window (WM_KEYDOWN, WM_KEYUP).
void key(HWND window, UINT virtualKey);
// Replaces the text of an edit field, as typing does.
void type(HWND edit, const std::wstring& text);

// Screen rectangle of a window.
RECT screenRect(HWND window);

// A script that works the windows on a thread of its own. `run` gets a
// Script whose waits give up (false) after the time limit; the script then
// stops, and every window of the process that is still open is closed.
class UiScript {
public:
    class Script {
    public:
        // Polls `find` every 20 ms until it gives a window; null after the limit.
        HWND waitFor(const std::function<HWND()>& find);
        // Polls `done` until true; false after the limit.
        bool waitUntil(const std::function<bool()>& done);
        bool timedOut() const { return timedOut_; }

    private:
        friend class UiScript;
        DWORD deadline_ = 0;
        bool timedOut_ = false;
    };

    UiScript(std::function<void(Script&)> run, DWORD timeLimitMs = 60000);
    ~UiScript();  // waits for the script
    UiScript(const UiScript&) = delete;
    UiScript& operator=(const UiScript&) = delete;

    // Waits for the script to end; true when it never hit its time limit.
    bool finished();

private:
    Script script_;
    std::thread thread_;
    bool joined_ = false;
};

// Closes every dialog of this process (IDCANCEL), as a user giving up would.
void cancelAllDialogs();

}  // namespace winui
