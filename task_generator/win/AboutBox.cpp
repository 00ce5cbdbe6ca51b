// The About box: the program's version, and the maker's web and mail
// addresses as links that open through the shell.
#include <cstdio>
#include <vector>

#include "DaskorResources.h"
#include "PageState.h"
#include "Program.h"

namespace daskor {

const wchar_t* const kMakerWebAddress = L"https://example.com/daskor";
const wchar_t* const kMakerMailAddress = L"support@example.com";

namespace {

constexpr char kAboutTitle[] = u8"Даскор для ТСД";
constexpr char kAboutVersion[] = u8" на Android и Windows CE (Вер %d.%d.%d.%d)";

struct AboutState {
    Program& program;
    HFONT plain = nullptr;
    HFONT underlined = nullptr;
    HCURSOR hand = nullptr;
    HCURSOR arrow = nullptr;
    bool overWeb = false;
    bool overMail = false;
};

void redrawLink(HWND dialog, const AboutState& state, int id);

// The four parts of the program file's version; zeros when it has none.
void programVersion(int (&parts)[4]) {
    parts[0] = parts[1] = parts[2] = parts[3] = 0;
    wchar_t path[MAX_PATH + 1] = {};
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH))
        return;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return;
    std::vector<std::uint8_t> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data()))
        return;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof *info)
        return;
    parts[0] = HIWORD(info->dwFileVersionMS);
    parts[1] = LOWORD(info->dwFileVersionMS);
    parts[2] = HIWORD(info->dwFileVersionLS);
    parts[3] = LOWORD(info->dwFileVersionLS);
}

void initDialog(HWND dialog, AboutState& state) {
    ShowWindow(GetDlgItem(dialog, IDC_ABOUT_ICON), SW_HIDE);
    int version[4];
    programVersion(version);
    char line[160];
    std::snprintf(line, sizeof line, kAboutVersion, version[0], version[1], version[2], version[3]);
    const std::string text = std::string(kAboutTitle) + "\r\n" + line;
    SetDlgItemTextW(dialog, IDC_ABOUT_TEXT, WidenUtf8(text).c_str());
    SetDlgItemTextW(dialog, IDC_ABOUT_WEB, kMakerWebAddress);
    SetDlgItemTextW(dialog, IDC_ABOUT_MAIL, kMakerMailAddress);

    state.plain = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW font{};
    GetObjectW(state.plain, sizeof font, &font);
    font.lfUnderline = TRUE;
    state.underlined = CreateFontIndirectW(&font);
    state.hand = LoadCursorW(state.program.instance, MAKEINTRESOURCEW(IDC_HAND_CURSOR));
    state.arrow = LoadCursorW(nullptr, IDC_ARROW);
    state.overWeb = state.overMail = false;
    redrawLink(dialog, state, IDC_ABOUT_WEB);
    redrawLink(dialog, state, IDC_ABOUT_MAIL);
}

// The colour of the links: the system's hot-light colour; blue where the
// system has none, or where it cannot be read on the dialog's face.
COLORREF linkColour() {
    if (!GetSysColorBrush(COLOR_HOTLIGHT))
        return RGB(0, 0, 255);
    const COLORREF hot = GetSysColor(COLOR_HOTLIGHT);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    auto luma = [](COLORREF c) { return (299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c)) / 1000; };
    const int difference = luma(hot) - luma(face);
    return difference > -96 && difference < 96 ? RGB(0, 0, 255) : hot;
}

// The link under a point of the dialog's client area: its control id, or 0.
int linkAt(HWND dialog, POINT point) {
    HWND child = ChildWindowFromPointEx(dialog, point, CWP_SKIPINVISIBLE);
    if (!child || child == dialog)
        return 0;
    const int id = GetDlgCtrlID(child);
    return id == IDC_ABOUT_WEB || id == IDC_ABOUT_MAIL ? id : 0;
}

// Gives a link the font of its state and repaints it together with the
// dialog's background under it (the link has a transparent background, so
// its old text must go first).
void redrawLink(HWND dialog, const AboutState& state, int id) {
    HWND link = GetDlgItem(dialog, id);
    const bool over = id == IDC_ABOUT_WEB ? state.overWeb : state.overMail;
    SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(over ? state.plain : state.underlined), FALSE);
    RECT rect;
    GetWindowRect(link, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    RedrawWindow(dialog, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void onMouseMove(HWND dialog, AboutState& state, POINT point) {
    const int link = linkAt(dialog, point);
    const bool overWeb = link == IDC_ABOUT_WEB;
    const bool overMail = link == IDC_ABOUT_MAIL;
    if (overWeb != state.overWeb) {
        state.overWeb = overWeb;
        redrawLink(dialog, state, IDC_ABOUT_WEB);
    }
    if (overMail != state.overMail) {
        state.overMail = overMail;
        redrawLink(dialog, state, IDC_ABOUT_MAIL);
    }
    SetCursor(link ? state.hand : state.arrow);
}

}  // namespace

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initDialog(dialog, *KeepHandedState<AboutState>(dialog, lParam));
        return TRUE;
    }
    auto* state = StateOf<AboutState>(dialog);
    if (!state)
        return FALSE;
    switch (message) {
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id != IDC_ABOUT_WEB && id != IDC_ABOUT_MAIL)
            return FALSE;
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, linkColour());
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    }
    case WM_MOUSEMOVE:
        onMouseMove(dialog, *state, {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return TRUE;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(state->overWeb || state->overMail ? state->hand : state->arrow);
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_LBUTTONDOWN: {
        const int link = linkAt(dialog, {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        if (link == IDC_ABOUT_WEB && state->program.openLink)
            state->program.openLink(kMakerWebAddress);
        else if (link == IDC_ABOUT_MAIL && state->program.openLink)
            state->program.openLink(std::wstring(L"mailto:") + kMakerMailAddress);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (state->underlined)
            DeleteObject(state->underlined);
        state->underlined = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR ShowAboutBox(Program& program, HWND owner) {
    AboutState state{program};
    return DialogBoxParamW(program.instance, L"ABOUTBOX", owner, AboutDlgProc, reinterpret_cast<LPARAM>(&state));
}

}  // namespace daskor
