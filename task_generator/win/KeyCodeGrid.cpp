// Code boxes and the key-code grid: a prefix or suffix box shows the names of
// its codes and changes only through the variable menu (VARMENU) or the grid
// dialog (GRIDDLG), which shows the 256 codes as a 16 x 16 table.
#include <cstring>

#include "DaskorResources.h"
#include "FixedText.h"
#include "PageState.h"
#include "Program.h"
#include "TaskEditor.h"

namespace daskor {

namespace {

constexpr wchar_t kProgramProperty[] = L"DaskorProgram";
constexpr wchar_t kOldProcProperty[] = L"DaskorOldProc";
constexpr int kCaptionWarning = 2602;
constexpr int kTextTooMany = 2853;
constexpr int kTextVariableNameBase = 4215;
constexpr std::size_t kMenuNameMax = 19;
constexpr std::size_t kCancelNameMax = 30;

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kLineGrey = RGB(196, 196, 196);
constexpr COLORREF kFrameGrey = RGB(128, 128, 128);
constexpr COLORREF kLightGrey = RGB(212, 208, 200);

constexpr ControlText kGridTexts[] = {{IDC_GRID_RESULT_LABEL, 82}, {IDC_GRID_CLEAR, 83}, {IDOK, 51}, {IDCANCEL, 52}};
constexpr int kGridCaptionText = 81;

Program* programOf(HWND window) { return static_cast<Program*>(GetPropW(window, kProgramProperty)); }

WNDPROC oldProcOf(HWND window) { return reinterpret_cast<WNDPROC>(GetPropW(window, kOldProcProperty)); }

// Puts `procedure` on a control, keeping its own for everything else.
void subclass(HWND window, Program& program, WNDPROC procedure) {
    SetPropW(window, kProgramProperty, &program);
    const LONG_PTR old = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    SetPropW(window, kOldProcProperty, reinterpret_cast<HANDLE>(old));
}

LRESULT passOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC old = oldProcOf(window);
    if (message == WM_NCDESTROY) {
        RemovePropW(window, kProgramProperty);
        RemovePropW(window, kOldProcProperty);
        if (old)
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    }
    return old ? CallWindowProcW(old, window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

CodeSlot* slotOfBox(Program& program, HWND box) {
    if (box && box == program.editor.prefix.box)
        return &program.editor.prefix;
    if (box && box == program.editor.suffix.box)
        return &program.editor.suffix;
    return nullptr;
}

std::string variableName(const Program& program, int variable, std::size_t max) {
    std::string name = program.language.GetLangText(kTextVariableNameBase + variable);
    if (name.size() > max)
        name.resize(max);
    return name;
}

std::string slotText(const CodeSlot& slot) {
    const std::string_view stored = fixedText(slot.codes, sizeof slot.codes);
    if (slot.isVariable)
        return std::string(stored);
    std::string text;
    FormatKeyCodes(slot.codes, kKeyCodeMax, text, kKeyCodeMax);
    return text;
}

// ---------------------------------------------------------------- the grid

void cellRect(const RECT& client, int column, int row, RECT& cell) {
    const int width = client.right / kGridCells, height = client.bottom / kGridCells;
    cell = {column * width, row * height, (column + 1) * width, (row + 1) * height};
}

void line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

void drawCentred(HDC dc, const std::string& text, RECT rect, COLORREF colour, UINT vertical) {
    SetTextColor(dc, colour);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER | DT_SINGLELINE | vertical | DT_NOPREFIX);
}

void PaintGrid(HWND grid, HDC dc, const GridState& state) {
    RECT client;
    GetClientRect(grid, &client);
    const int width = client.right / kGridCells, height = client.bottom / kGridCells;
    if (width <= 0 || height <= 0)
        return;
    const int right = width * kGridCells, bottom = height * kGridCells;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(grid), WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);

    HBRUSH grey = CreateSolidBrush(kLightGrey);
    HBRUSH white = CreateSolidBrush(kWhite);
    HBRUSH blue = CreateSolidBrush(kBlue);
    FillRect(dc, &client, grey);
    RECT cells{width, height, right, bottom};
    FillRect(dc, &cells, white);

    HPEN blackPen = CreatePen(PS_SOLID, 1, kBlack);
    HPEN whitePen = CreatePen(PS_SOLID, 1, kWhite);
    HPEN greyPen = CreatePen(PS_SOLID, 1, kLineGrey);
    HGDIOBJ oldPen = SelectObject(dc, greyPen);
    for (int k = 2; k < kGridCells; ++k) {
        line(dc, k * width, height, k * width, bottom);
        line(dc, width, k * height, right, k * height);
    }
    // The headers: a white inner outline and black separating lines.
    SelectObject(dc, whitePen);
    for (int k = 1; k < kGridCells; ++k) {
        line(dc, k * width + 1, 1, (k + 1) * width - 1, 1);
        line(dc, k * width + 1, 1, k * width + 1, height - 1);
        line(dc, 1, k * height + 1, width - 1, k * height + 1);
        line(dc, 1, k * height + 1, 1, (k + 1) * height - 1);
    }
    SelectObject(dc, blackPen);
    for (int k = 1; k <= kGridCells; ++k) {
        line(dc, k * width, 0, k * width, height);
        line(dc, 0, k * height, width, k * height);
    }
    line(dc, width, height, right, height);
    line(dc, width, height, width, bottom);
    line(dc, right - 1, height, right - 1, bottom);
    line(dc, width, bottom - 1, right, bottom - 1);

    static const char kHex[] = "0123456789ABCDEF";
    for (int k = 0; k < 16; ++k) {
        RECT rect;
        cellRect(client, k + 1, 0, rect);
        drawCentred(dc, std::string{kHex[k], '0'}, rect, kBlack, DT_VCENTER);
        cellRect(client, 0, k + 1, rect);
        drawCentred(dc, std::string{'0', kHex[k]}, rect, kBlack, DT_VCENTER);
    }
    for (int column = 1; column <= 16; ++column)
        for (int row = 1; row <= 16; ++row) {
            RECT rect;
            cellRect(client, column, row, rect);
            const std::uint8_t code = GridCellCode({column, row});
            const bool highlighted = state.highlight.column == column && state.highlight.row == row;
            COLORREF colour = IsGreyedGridCode(code) ? kLineGrey : kBlack;
            if (highlighted) {
                RECT inner{rect.left + 1, rect.top + 1, rect.right, rect.bottom};
                FillRect(dc, &inner, blue);
                colour = kWhite;
            }
            drawCentred(dc, std::string(KeyCodeName(code)), rect, colour, DT_TOP);
        }

    SelectObject(dc, oldPen);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(blackPen), static_cast<HGDIOBJ>(whitePen),
                           static_cast<HGDIOBJ>(greyPen), static_cast<HGDIOBJ>(grey), static_cast<HGDIOBJ>(white),
                           static_cast<HGDIOBJ>(blue)})
        DeleteObject(object);
    if (oldFont)
        SelectObject(dc, oldFont);
}

LRESULT CALLBACK GridCtrlProc(HWND grid, UINT message, WPARAM wParam, LPARAM lParam) {
    Program* program = programOf(grid);
    if (!program)
        return passOn(grid, message, wParam, lParam);
    GridState& state = program->editor.grid;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(grid, &paint);
        PaintGrid(grid, dc, state);
        EndPaint(grid, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        RECT client;
        GetClientRect(grid, &client);
        const GridCell cell = GridCellAt(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                                         client.right, client.bottom);
        if (!IsPickableGridCell(cell))
            return 0;
        state.highlight = cell;
        InvalidateRect(grid, nullptr, TRUE);
        UpdateWindow(grid);
        if (!state.selection.add(GridCellCode(cell))) {
            program->language.ShowLangMessage(kCaptionWarning, kTextTooMany, kMessageOk | kMessageIconWarning);
            return 0;
        }
        InvalidateRect(GetDlgItem(GetParent(grid), IDC_GRID_RESULT), nullptr, TRUE);
        return 0;
    }
    default:
        return passOn(grid, message, wParam, lParam);
    }
}

LRESULT CALLBACK GridResultProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    Program* program = programOf(box);
    if (!program || message != WM_PAINT)
        return passOn(box, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(box, &paint);
    RECT client;
    GetClientRect(box, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPEN grey = CreatePen(PS_SOLID, 1, kFrameGrey);
    HPEN white = CreatePen(PS_SOLID, 1, kWhite);
    HGDIOBJ oldPen = SelectObject(dc, grey);
    line(dc, 0, 0, client.right, 0);
    line(dc, 0, 0, 0, client.bottom);
    SelectObject(dc, white);
    line(dc, 0, client.bottom - 1, client.right, client.bottom - 1);
    line(dc, client.right - 1, 0, client.right - 1, client.bottom);
    SelectObject(dc, oldPen);
    DeleteObject(grey);
    DeleteObject(white);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(box), WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kFrameGrey);
    RECT text{5, 0, client.right, client.bottom};
    const std::string& result = program->editor.grid.selection.text();
    DrawTextA(dc, result.c_str(), static_cast<int>(result.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (oldFont)
        SelectObject(dc, oldFont);
    EndPaint(box, &paint);
    return 0;
}

void setBoxText(HWND box, const std::string& text) { SetWindowTextW(box, WidenAnsi(text).c_str()); }

}  // namespace

void AttachCodeBox(Program& program, HWND box, CodeSlot& slot) {
    slot.box = box;
    setBoxText(box, slotText(slot));
    if (!programOf(box))
        subclass(box, program, CodeEditProc);
}

void LoadKeyCodes(Program& program, const std::uint8_t* codes, std::size_t count) {
    GridState& grid = program.editor.grid;
    grid.selection.clear();
    const CodeSlot* slot = slotOfBox(program, grid.requester);
    if (slot && slot->isVariable)
        return;
    grid.selection.load(codes, count);
    grid.boxTextBefore = WidenAnsi(grid.selection.text());
}

LRESULT CALLBACK CodeEditProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    Program* program = programOf(box);
    if (!program)
        return passOn(box, message, wParam, lParam);
    GridState& grid = program->editor.grid;
    switch (message) {
    case WM_LBUTTONUP: {
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(box, &point);
        SetForegroundWindow(box);
        RECT rect;
        GetWindowRect(box, &rect);
        const bool inside = point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
        if (inside && program->varMenu)
            TrackPopupMenuEx(program->varMenu, TPM_LEFTALIGN | TPM_NONOTIFY | TPM_RECURSE, point.x, point.y, box,
                             nullptr);
        return 0;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id >= IDM_VARIABLE_FIRST && id < IDM_VARIABLE_FIRST + 10) {
            const int variable = id - IDM_VARIABLE_FIRST + 1;
            setBoxText(box, variableName(*program, variable, kMenuNameMax));
            if (CodeSlot* slot = slotOfBox(*program, box)) {
                slot->isVariable = true;
                slot->variable = variable;
            }
            return 0;
        }
        if (id == IDM_GRID_CONTROL) {
            grid.requester = box;
            SetFocus(box);
            grid.open = true;
            InvalidateRect(box, nullptr, TRUE);
            DialogBoxParamW(program->instance, L"GRIDDLG", box, GridDlgProc, reinterpret_cast<LPARAM>(program));
            grid.open = false;
            grid.requester = nullptr;
            InvalidateRect(box, nullptr, TRUE);
            return 0;
        }
        break;
    }
    case WM_PAINT:
        if (grid.open && grid.requester == box) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(box, &paint);
            RECT client;
            GetClientRect(box, &client);
            HBRUSH blue = CreateSolidBrush(kBlue);
            FillRect(dc, &client, blue);
            DeleteObject(blue);
            EndPaint(box, &paint);
            return 0;
        }
        break;
    default:
        break;
    }
    return passOn(box, message, wParam, lParam);
}

INT_PTR CALLBACK GridDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Program& program = *KeepHandedState<Program>(dialog, lParam);
        GridState& grid = program.editor.grid;
        grid.highlight = {3, 1};
        grid.selection.clear();
        grid.boxTextBefore.clear();
        LocalizeCaption(program, dialog, kGridCaptionText);
        LocalizeControls(program, dialog, kGridTexts);
        subclass(GetDlgItem(dialog, IDC_GRID), program, GridCtrlProc);
        subclass(GetDlgItem(dialog, IDC_GRID_RESULT), program, GridResultProc);
        if (grid.requester && grid.requester == program.editor.prefix.box)
            LoadKeyCodes(program, program.editor.prefix.codes, kKeyCodeMax);
        else if (grid.requester && grid.requester == program.editor.suffix.box)
            LoadKeyCodes(program, program.editor.suffix.codes, kKeyCodeMax);
        return TRUE;
    }
    auto* program = StateOf<Program>(dialog);
    if (!program || message != WM_COMMAND)
        return FALSE;
    GridState& grid = program->editor.grid;
    CodeSlot* slot = slotOfBox(*program, grid.requester);
    switch (LOWORD(wParam)) {
    case IDC_GRID_CLEAR:
        grid.selection.clear();
        InvalidateRect(GetDlgItem(dialog, IDC_GRID_RESULT), nullptr, TRUE);
        return TRUE;
    case IDOK:
        EndDialog(dialog, 1);
        if (grid.requester)
            setBoxText(grid.requester, grid.selection.text());
        if (slot) {
            slot->isVariable = false;
            std::memset(slot->codes, 0, sizeof slot->codes);
            std::memcpy(slot->codes, grid.selection.codes(), grid.selection.count());
        }
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 1);
        if (slot && slot->isVariable)
            setBoxText(grid.requester, variableName(*program, slot->variable, kCancelNameMax));
        else if (grid.requester)
            SetWindowTextW(grid.requester, grid.boxTextBefore.c_str());
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace daskor
