// The state of one of Daskor's pages or dialogs, kept in DWLP_USER: owned by
// its window from WM_INITDIALOG until WM_NCDESTROY (AttachState), or handed in
// by the caller (KeepHandedState).
#pragma once

#include <memory>

#include <windows.h>
#include <commctrl.h>

namespace daskor {

template <class State>
State* AttachState(HWND window, std::unique_ptr<State> state) {
    State* kept = state.release();
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(kept));
    return kept;
}

template <class State>
State* StateOf(HWND window) {
    return reinterpret_cast<State*>(GetWindowLongPtrW(window, DWLP_USER));
}

// Keeps the state a dialog was handed (DialogBoxParam's lParam, owned by the
// caller) with the dialog at WM_INITDIALOG; StateOf gives it back.
template <class State>
State* KeepHandedState(HWND dialog, LPARAM initParam) {
    SetWindowLongPtrW(dialog, DWLP_USER, initParam);
    return reinterpret_cast<State*>(initParam);
}

// Takes the state back from the window (at WM_NCDESTROY); it ends with the result.
template <class State>
std::unique_ptr<State> DetachState(HWND window) {
    std::unique_ptr<State> state(StateOf<State>(window));
    SetWindowLongPtrW(window, DWLP_USER, 0);
    return state;
}

// The Program a property sheet page was made for (WM_INITDIALOG's lParam is
// its PROPSHEETPAGEW).
class Program;
inline Program* PageProgram(LPARAM initParam) {
    const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(initParam);
    return page ? reinterpret_cast<Program*>(page->lParam) : nullptr;
}

// A property sheet page of template `templateName` run by `procedure`, with
// `program` handed to it (PageProgram gives it back); a null `title` keeps the
// template's caption.
PROPSHEETPAGEW ProgramPage(Program& program, const wchar_t* templateName, DLGPROC procedure, const wchar_t* title);

// The Cancel of a modal dialog that has nothing to put back: ends it with
// IDCANCEL. False for any other command.
inline bool EndOnCancel(HWND dialog, WPARAM commandParam) {
    if (LOWORD(commandParam) != IDCANCEL)
        return false;
    EndDialog(dialog, IDCANCEL);
    return true;
}

// Answers a property sheet notification.
inline INT_PTR SheetResult(HWND page, LONG_PTR result) {
    SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace daskor
