// The progress dialog PROGRESSDLG. The upload of the text-command exchange
// runs it on a thread of its own: the user-interface thread starts it, moves
// its bar and closes it through messages, never through the dialog itself.
// The LAN transfers show it modeless on the user-interface thread.
#pragma once

#include <atomic>

#include <windows.h>

namespace daskor {

class Program;

// One progress dialog and, when it runs modally, its thread.
struct ProgressWindow {
    const Program* program = nullptr;  // its texts
    HWND owner = nullptr;
    bool taskMode = false;              // "Import task..."
    std::atomic<HWND> dialog{nullptr};  // set by the dialog once it exists
    std::atomic<int> position{0};
    std::atomic<bool> closing{false};
    HANDLE thread = nullptr;
};

// Modeless, owned by `window.owner`, on the calling thread: the dialog, or null.
// `window` must outlive it; its bar is moved and the dialog destroyed directly.
HWND CreateProgress(ProgressWindow& window);

// From the user-interface thread: start, move and close (joins the thread).
bool StartProgress(ProgressWindow& window);
void SetProgress(ProgressWindow& window, int position);
void CloseProgress(ProgressWindow& window);

// Waits for `handle` while the messages sent to this thread by others are
// handled (a dialog on another thread that this one owns sends some).
void WaitHandlingSentMessages(HANDLE handle);

}  // namespace daskor
