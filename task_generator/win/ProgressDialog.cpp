/*
 * Shows a progress bar either as a modeless dialog on the caller's thread or as a modal one on a
 * thread of its own, which keeps painting while the caller works. Both use one dialog procedure
 * and share a ProgressWindow that holds the dialog handle, the position and the wish to close.
 * Callers store a value there first and then post a message if the handle is known, so updates
 * made before the dialog exists are picked up when it opens. After StartProgress the
 * ProgressWindow must stay alive until CloseProgress has returned.
 */
#include "ProgressDialog.h"

#include <commctrl.h>

#include "DaskorResources.h"
#include "Program.h"

namespace daskor {

namespace {

constexpr UINT kProgressSet = WM_APP + 0x340;
constexpr UINT kProgressClose = WM_APP + 0x341;
constexpr int kCaptionSlot = 2869;
constexpr int kBaseSlot = 2870;
constexpr int kTaskSlot = 2871;
constexpr wchar_t kImportTask[] = L"Import task...";

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        window = reinterpret_cast<ProgressWindow*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        UpdateWindow(dialog);
        SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
        const Program& program = *window->program;
        // Without a language file only task mode sets a text; otherwise the template's own stays.
        if (program.language.languageLoaded()) {
            SetWindowTextW(dialog, SlotTextW(program, kCaptionSlot).c_str());
            SetDlgItemTextW(dialog, IDC_PROGRESS_TEXT,
                            SlotTextW(program, window->taskMode ? kTaskSlot : kBaseSlot).c_str());
        } else if (window->taskMode) {
            SetDlgItemTextW(dialog, IDC_PROGRESS_TEXT, kImportTask);
        }
        // Known to the user-interface thread from here on; a close it asked
        // for before is taken now.
        window->dialog.store(dialog);
        // Read after the handle is stored, while CloseProgress sets `closing` before it reads the
        // handle. So at least one side notices the other, and a close during start-up is not lost.
        if (window->closing.load())
            EndDialog(dialog, 0);
        else
            SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(window->position.load()), 0);
        return TRUE;
    }
    case kProgressSet:
        SendDlgItemMessageW(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, wParam, 0);
        return TRUE;
    case kProgressClose:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Runs PROGRESSDLG modally, owned by `window.owner`; `parameter` is the window.
DWORD WINAPI ProgressDlgThread(LPVOID parameter) {
    auto* window = static_cast<ProgressWindow*>(parameter);
    DialogBoxParamW(window->program->instance, L"PROGRESSDLG", window->owner, ProgressDlgProc,
                    reinterpret_cast<LPARAM>(window));
    return 0;
}

// Must run before the dialog is created: done later, it could wipe a handle or position already
// stored.
void resetState(ProgressWindow& window) {
    window.dialog.store(nullptr);
    window.closing.store(false);
    window.position.store(0);
}

}  // namespace

HWND CreateProgress(ProgressWindow& window) {
    resetState(window);
    return CreateDialogParamW(window.program->instance, L"PROGRESSDLG", window.owner, ProgressDlgProc,
                              reinterpret_cast<LPARAM>(&window));
}

// On failure `thread` is null; SetProgress then merely stores the position and CloseProgress
// returns at once.
bool StartProgress(ProgressWindow& window) {
    resetState(window);
    window.thread = CreateThread(nullptr, 0, ProgressDlgThread, &window, 0, nullptr);
    return window.thread != nullptr;
}

void SetProgress(ProgressWindow& window, int position) {
    window.position.store(position);
    // Posted, not sent, so the working thread does not wait for the dialog to repaint.
    if (HWND dialog = window.dialog.load())
        PostMessageW(dialog, kProgressSet, static_cast<WPARAM>(position), 0);
}

void CloseProgress(ProgressWindow& window) {
    // A dialog made by CreateProgress sets no thread, so this function does not close it for that
    // reason.
    if (!window.thread)
        return;
    window.closing.store(true);
    if (HWND dialog = window.dialog.load())
        PostMessageW(dialog, kProgressClose, 0, 0);
    // Ending the dialog can send messages to its owner window. If the calling thread owns that
    // window, a plain wait would leave both threads waiting for each other.
    WaitHandlingSentMessages(window.thread);
    CloseHandle(window.thread);
    window.thread = nullptr;
    window.dialog.store(nullptr);
}

void WaitHandlingSentMessages(HANDLE handle) {
    for (;;) {
        // MWMO_INPUTAVAILABLE: a message sent before this wait began wakes it too.
        const DWORD n = MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        // WAIT_OBJECT_0 + 1 means a sent message is pending. Anything else, the signalled handle
        // or a failed wait, ends the loop.
        if (n != WAIT_OBJECT_0 + 1)
            return;
        MSG message;
        // The call itself delivers pending sent messages; posted ones stay queued, and `message`
        // is not used.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace daskor
