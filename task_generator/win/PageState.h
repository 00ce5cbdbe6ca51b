// The state of a page or dialog of the task editor, owned by its window from
// WM_INITDIALOG until WM_NCDESTROY (kept in DWLP_USER).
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

// Answers a property sheet notification.
inline INT_PTR SheetResult(HWND page, LONG_PTR result) {
    SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace daskor
