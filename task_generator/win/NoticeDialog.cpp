// Dialog 1062: a notice of the task editor with "Do not show this again".
#include "DaskorResources.h"
#include "PageState.h"
#include "Program.h"

namespace daskor {

namespace {

constexpr int kCaptionWarning = 2602;
constexpr int kTextDoNotShow = 2603;

// Lives on the stack of ShowNotice, which is enough because the modal call returns only after the
// dialog has ended. `notice` may be null.
struct NoticeState {
    Program& program;
    const char* notice;
};

}  // namespace

INT_PTR CALLBACK NoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto& state = *KeepHandedState<NoticeState>(dialog, lParam);
        const Language& language = state.program.language;
        SetWindowTextW(dialog, WidenAnsi(language.GetLangText(kCaptionWarning)).c_str());
        SetDlgItemTextW(dialog, IDC_NOTICE_HIDE, WidenAnsi(language.GetLangText(kTextDoNotShow)).c_str());
        // Without a notice the text of the dialog template stays.
        if (state.notice)
            SetDlgItemTextW(dialog, IDC_NOTICE_TEXT, WidenAnsi(state.notice).c_str());
        return TRUE;
    }
    auto* state = StateOf<NoticeState>(dialog);
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no state yet.
    if (!state || message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_NOTICE_HIDE:
        // Stored at each click, so the choice holds whether the dialog is then left by OK or
        // Cancel.
        if (state->program.session)
            state->program.session->noticeSuppressed = IsDlgButtonChecked(dialog, IDC_NOTICE_HIDE) == BST_CHECKED;
        return TRUE;
    case IDOK:
    case IDCANCEL:
        // The caller gets IDOK or IDCANCEL, whichever closed the dialog.
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR ShowNotice(Program& program, HWND owner, const char* notice) {
    NoticeState state{program, notice};
    return DialogBoxParamW(program.instance, MAKEINTRESOURCEW(IDD_NOTICE), owner, NoticeDlgProc,
                           reinterpret_cast<LPARAM>(&state));
}

}  // namespace daskor
