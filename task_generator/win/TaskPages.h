// The task editor's lookup, menu and terminal settings pages, the remote
// database dialog of the lookup page, and the exchange settings sheet that the
// terminal settings page opens. The task editor sheet runs the three pages
// (templates MENUDLG, LOOKUPDLG, SETTINGSDLG) by the procedures below.
#pragma once

#include <windows.h>
#include <prsht.h>

#include <memory>

#include "PageState.h"
#include "Program.h"

namespace daskor {

// The pages' procedures (ProgramPage hands them the Program). A page's working
// data lives from its first activation until the sheet closes; PSN_APPLY
// commits it.
INT_PTR CALLBACK MenuPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LookupPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// REMOTE_DB_CONNECT_SETTINGS on working lookup `lookup` (modal, owned by `owner`).
INT_PTR ShowRemoteDbDialog(Program& program, HWND owner, std::size_t lookup);
INT_PTR CALLBACK RemoteDbDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// SINGLE_FILE_HELP_DLG.
INT_PTR CALLBACK SingleFileHelpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The exchange settings sheet (modal, owned by `owner`): its four pages write
// every change into the task's exchange blocks at once.
void ShowExchangeSettings(Program& program, HWND owner);
INT_PTR CALLBACK ExportSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ImportSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SambaSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FtpSettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// ---- shared by the pages
// The procedure of a page whose working state lives from WM_INITDIALOG (when
// the editor has a task) until WM_NCDESTROY: `open` fills the page from its new
// state, `command` takes its WM_COMMAND (control id, notification), `leave`
// says whether the page may be left (PSN_KILLACTIVE: another page or OK; it
// warns about what must be put right first) and `apply` commits the working
// state at PSN_APPLY.
template <class State, class Open, class Command, class Apply, class Leave>
INT_PTR RunWorkingPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, Open open, Command command,
                       Apply apply, Leave leave) {
    switch (message) {
    case WM_INITDIALOG: {
        Program* program = PageProgram(lParam);
        if (!program || !program->session)
            return TRUE;
        open(*AttachState(page, std::make_unique<State>(*program)), *program);
        return TRUE;
    }
    case WM_NCDESTROY:
        DetachState<State>(page);
        return FALSE;
    default:
        break;
    }
    State* state = StateOf<State>(page);
    if (!state)
        return FALSE;
    if (message == WM_COMMAND) {
        command(*state, page, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_KILLACTIVE)
        return SheetResult(page, leave(*state, page) ? FALSE : TRUE);
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
        apply(*state, page);
        return SheetResult(page, PSNRET_NOERROR);
    }
    return FALSE;
}

// A page that may always be left.
template <class State, class Open, class Command, class Apply>
INT_PTR RunWorkingPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, Open open, Command command,
                       Apply apply) {
    return RunWorkingPage<State>(page, message, wParam, lParam, open, command, apply,
                                 [](State&, HWND) { return true; });
}

// Sets a page's flag for as long as it lives (to `value`: a page whose
// handlers run while a flag is clear clears it): while the page writes into
// its own boxes, their change handlers leave what it writes alone.
class Filling {
public:
    explicit Filling(bool& flag, bool value = true) : flag_(flag), before_(flag) { flag_ = value; }
    ~Filling() { flag_ = before_; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

private:
    bool& flag_;
    bool before_;
};

// The target list of menu items and Esc keys: "main", "form  1".."form  20",
// "menu  1".."menu  10" (entry index = target code).
void FillTargetList(const Program& program, HWND dialog, int id);

}  // namespace daskor
