// Dialog 1056 "Available terminals": the local interfaces, the search of the
// chosen interface's network, the terminals that answered, the database and
// the clean-after-export choice of the transfers.
#include "LanLink.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "DaskorResources.h"

namespace daskor {

namespace {

// Runs the modal dialog in which the user picks a terminal that answered a search of the network.
// ShowTerminalsDialog keeps the DialogState on its stack, and TerminalsDlgProc reaches it through
// DWLP_USER. refresh starts a TerminalSearch on a worker thread, which writes the caller's
// terminal table and talks to the dialog by posted messages. The done message joins the worker
// through endSearch and then lets fillTerminalList read the table, so the two threads do not touch
// it at once. The user's choices go straight into the caller's TerminalChoice.
constexpr int kSlotSearchTitle = 4321;
constexpr char kSearchTitle[] = "Servers searching  ";
constexpr int kColumnTexts[] = {4324, 4325, 4326};
constexpr int kFirstDatabaseText = 1321;
constexpr int kDatabaseCount = 5;
constexpr int kFontHeight = 14;
constexpr int kDropDownHeight = 100;

constexpr ControlText kLanguageTexts[] = {{IDC_LAN_CLEAN, 4322},    {IDC_LAN_INTERFACES_LABEL, 4323},
                                          {IDC_LAN_REFRESH, 4327},  {IDC_LAN_GROUP, 4285},
                                          {IDC_LAN_DB_LABEL, 5},     {IDOK, 4056},
                                          {IDCANCEL, 4057},         {0, 4328}};  // 0: the caption

struct DialogState {
    const TerminalsDialogParams& params;
    std::vector<NetInterface> interfaces;
    HFONT bold = nullptr;
    std::wstring searchTitle;
    // Taken by refresh before the search title replaces it; empty until the first search, which
    // tells fillTerminalList that there is nothing to restore.
    std::wstring savedCaption;
    std::wstring columns[3];
    std::unique_ptr<TerminalSearch> search;
    std::thread worker;  // runs the search; joined before the dialog goes
};

// Null before WM_INITDIALOG stores the pointer and again after WM_DESTROY clears it.
DialogState* stateOf(HWND dialog) { return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Cancels first so that the join need not wait for a full search, joins next, and frees the search
// last because the worker uses it through a raw pointer. Does nothing when no search exists, so
// each way out of the dialog may call it.
void endSearch(DialogState& state) {
    if (state.search)
        state.search->cancel();
    if (state.worker.joinable())
        state.worker.join();
    state.search.reset();
}

// Rebuilds the list from the terminal table and gives back the caption and the buttons that
// refresh took away. The worker must have been joined before, since it writes the same table.
void fillTerminalList(HWND dialog, DialogState& state) {
    HWND list = GetDlgItem(dialog, IDC_LAN_LIST);
    if (!state.savedCaption.empty())
        SetWindowTextW(dialog, state.savedCaption.c_str());
    ListView_DeleteAllItems(list);
    // Column 0 is deleted until that fails; otherwise a second search would add three more columns
    // beside the old ones.
    while (ListView_DeleteColumn(list, 0)) {
    }
    RECT area{};
    GetClientRect(list, &area);
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = (area.right - area.left) / 3;
        column.pszText = state.columns[i].data();
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    int row = 0;
    // The first entry without a positive port ends the table: ports 5001, 5001, 0 give two rows.
    // Stopping instead of skipping keeps the row number equal to the table index, so
    // choice.selected, a row number, also names the table entry.
    for (const server& terminal : state.params.choice.terminals) {
        if (terminal.port <= 0)
            break;
        // strnlen stops at the array's size, so a field filled to its last byte without a
        // terminator is still read within bounds.
        const std::wstring texts[3] = {WidenAnsi(std::string(terminal.ip, strnlen(terminal.ip, sizeof terminal.ip))),
                                       WidenAnsi(std::string(terminal.name, strnlen(terminal.name, sizeof terminal.name))),
                                       WidenAnsi(std::string(terminal.serial, strnlen(terminal.serial, sizeof terminal.serial)))};
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<wchar_t*>(texts[0].c_str());
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int sub = 1; sub < 3; ++sub) {
            item.iSubItem = sub;
            item.pszText = const_cast<wchar_t*>(texts[sub].c_str());
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
        ++row;
    }
    AutosizeListColumns(list);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    state.params.choice.selected = 0;
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    SetFocus(list);
    EnableWindow(GetDlgItem(dialog, IDC_LAN_REFRESH), TRUE);
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), TRUE);
}

// Starts a search on the chosen interface and returns at once; Refresh and OK stay disabled until
// the done message reaches fillTerminalList. With no interface chosen it leaves selected at -1 and
// starts nothing.
void refresh(HWND dialog, DialogState& state) {
    const int chosen = static_cast<int>(SendDlgItemMessageW(dialog, IDC_LAN_INTERFACES, CB_GETCURSEL, 0, 0));
    state.params.choice.selected = chosen;  // during a search: the interface's row
    if (chosen < 0)
        return;
    endSearch(state);
    ListView_DeleteAllItems(GetDlgItem(dialog, IDC_LAN_LIST));
    UpdateWindow(dialog);
    EnableWindow(GetDlgItem(dialog, IDC_LAN_REFRESH), FALSE);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    state.savedCaption = windowText(dialog);
    SetWindowTextW(dialog, state.searchTitle.c_str());

    const std::string address = CopyInterfaceAddress(state.interfaces, chosen, kInterfaceAddressSize);
    // The search uses the port after the configured one: "5000" gives 5001, and text without
    // leading digits gives 1.
    const int port = std::atoi(state.params.program.settings.tcpPort.c_str()) + 1;
    // The sender threads post the spinner; the search ends with a posted
    // message, so that the dialog's thread never waits for them while they
    // wait for it.
    state.search = std::make_unique<TerminalSearch>(address, port, state.params.timing, [dialog](char spinner) {
        PostMessageW(dialog, kSearchSpinnerMessage, static_cast<WPARAM>(static_cast<unsigned char>(spinner)), 0);
    });
    // The worker gets plain pointers to the search and the table; both outlive it because
    // endSearch joins before it resets the search.
    TerminalSearch* search = state.search.get();
    TerminalTable* table = &state.params.choice.terminals;
    state.worker = std::thread([dialog, search, table] {
        FindTerminals(*search, *table);
        PostMessageW(dialog, kSearchDoneMessage, 0, 0);
    });
}

// Fills the controls and ends by posting either the done message, when the table already holds
// terminals, or a Refresh click. Posting lets WM_INITDIALOG return before a search or a list fill
// begins.
void initDialog(HWND dialog, DialogState& state) {
    Program& program = state.params.program;
    state.searchTitle = WidenAnsi(kSearchTitle);
    for (int i = 0; i < 3; ++i)
        state.columns[i] = WidenAnsi(program.language.GetLangText(kColumnTexts[i]));
    if (program.language.languageLoaded()) {
        state.searchTitle = SlotTextW(program, kSlotSearchTitle);
        LocalizeControls(program, dialog, kLanguageTexts);
        for (int i = 0; i < 3; ++i)
            state.columns[i] = SlotTextW(program, kColumnTexts[i]);
    }
    if (state.searchTitle.empty())
        state.searchTitle = L" ";  // its last character is the spinner's

    const BOOL choosable = state.params.uploadTask ? FALSE : TRUE;
    EnableWindow(GetDlgItem(dialog, IDC_LAN_DATABASE), choosable);
    EnableWindow(GetDlgItem(dialog, IDC_LAN_CLEAN), choosable);

    state.interfaces = state.params.interfaces ? state.params.interfaces() : std::vector<NetInterface>{};
    if (state.interfaces.size() > kInterfaceTableSize)
        state.interfaces.resize(kInterfaceTableSize);

    RECT box{};
    GetWindowRect(dialog, &box);
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (box.right - box.left)) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - (box.bottom - box.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    state.bold = CreateFontW(kFontHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
    for (int id : {IDC_LAN_INTERFACES, IDC_LAN_LIST, IDC_LAN_DATABASE})
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(state.bold), TRUE);
    // For a drop-down combo box the height set here includes the opened list, not just the closed
    // field.
    for (int id : {IDC_LAN_INTERFACES, IDC_LAN_DATABASE}) {
        HWND combo = GetDlgItem(dialog, id);
        RECT r{};
        GetWindowRect(combo, &r);
        SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, kDropDownHeight, SWP_NOMOVE | SWP_NOZORDER);
    }

    HWND interfaces = GetDlgItem(dialog, IDC_LAN_INTERFACES);
    int selected = 0;
    // The combo row is later used as an index into state.interfaces, so the loop stops at an entry
    // without an address rather than skipping it.
    for (std::size_t i = 0; i < state.interfaces.size(); ++i) {
        const NetInterface& entry = state.interfaces[i];
        if (entry.address.empty())
            break;
        // The 4 extra bytes hold the space, the two parentheses and the terminator; snprintf cuts
        // longer names.
        char text[kInterfaceNameSize + kInterfaceAddressSize + 4];
        std::snprintf(text, sizeof text, "%s (%s)", entry.friendlyName.c_str(), entry.address.c_str());
        SendMessageW(interfaces, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WidenAnsi(text).c_str()));
        // Without a match row 0 stays selected; among equal addresses the last one wins.
        if (entry.address == program.settings.interfaceAddress)
            selected = static_cast<int>(i);
    }
    SendMessageW(interfaces, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);

    HWND databases = GetDlgItem(dialog, IDC_LAN_DATABASE);
    for (int i = 0; i < kDatabaseCount; ++i)
        SendMessageW(databases, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(WidenAnsi(program.language.GetLangText(kFirstDatabaseText + i)).c_str()));
    SendMessageW(databases, CB_SETCURSEL, static_cast<WPARAM>(state.params.choice.databaseIndex), 0);

    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    CheckDlgButton(dialog, IDC_LAN_CLEAN, state.params.choice.cleanAfterExport > 0 ? BST_CHECKED : BST_UNCHECKED);
    // Terminals of an earlier search are shown at once; else a search starts.
    if (state.params.choice.terminals[0].port > 0)
        PostMessageW(dialog, kSearchDoneMessage, 0, 0);
    else
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_LAN_REFRESH, BN_CLICKED), 0);
}

// Keeps choice.selected in step with the list; a click beside the rows has iItem -1 and counts as
// row 0.
void onListNotify(HWND dialog, DialogState& state, const NMHDR& header, LPARAM lParam) {
    TerminalChoice& choice = state.params.choice;
    if (header.code == NM_CLICK) {
        const auto& click = *reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        choice.selected = click.iItem >= 0 ? click.iItem : 0;
    } else if (header.code == LVN_ITEMCHANGED) {
        // A row chosen with the keyboard counts like a clicked one.
        const auto& change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
        // A row that loses its selection sends this notification too, so the new state has to
        // contain LVIS_SELECTED.
        if ((change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED) && change.iItem >= 0)
            choice.selected = change.iItem;
    }
    (void)dialog;
}

}  // namespace

// Measures each column by its header and by its contents and keeps the wider: header 80 and
// contents 50 end at the header width, contents 120 stay at 120. The rows must be in the list
// already.
void AutosizeListColumns(HWND list) {
    HWND header = ListView_GetHeader(list);
    const int columns = header ? Header_GetItemCount(header) : 0;
    for (int i = 0; i < columns; ++i) {
        ListView_SetColumnWidth(list, i, LVSCW_AUTOSIZE_USEHEADER);
        const int headerWidth = ListView_GetColumnWidth(list, i);
        ListView_SetColumnWidth(list, i, LVSCW_AUTOSIZE);
        const int contentWidth = ListView_GetColumnWidth(list, i);
        if (headerWidth > contentWidth)
            ListView_SetColumnWidth(list, i, LVSCW_AUTOSIZE_USEHEADER);
    }
}

INT_PTR CALLBACK TerminalsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* state = reinterpret_cast<DialogState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
        initDialog(dialog, *state);
        return TRUE;
    }
    DialogState* state = stateOf(dialog);
    if (!state)
        return FALSE;
    TerminalChoice& choice = state->params.choice;
    switch (message) {
    case kSearchDoneMessage:
        endSearch(*state);
        fillTerminalList(dialog, *state);
        return TRUE;
    case kSearchSpinnerMessage: {
        std::wstring caption = windowText(dialog);
        // Spinner messages still queued when the search has ended are dropped here; they would
        // otherwise overwrite the last character of the restored caption.
        if (!caption.empty() && state->search) {
            caption.back() = static_cast<wchar_t>(wParam);
            SetWindowTextW(dialog, caption.c_str());
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.idFrom == IDC_LAN_LIST)
            onListNotify(dialog, *state, header, lParam);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_LAN_REFRESH:
            // initDialog posts this command itself, and a posted command is not held back by a
            // disabled button, hence the check.
            if (IsWindowEnabled(GetDlgItem(dialog, IDC_LAN_REFRESH)))
                refresh(dialog, *state);
            return TRUE;
        case IDC_LAN_INTERFACES:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                const int chosen =
                    static_cast<int>(SendDlgItemMessageW(dialog, IDC_LAN_INTERFACES, CB_GETCURSEL, 0, 0));
                // Goes into the settings as soon as the selection changes, and Cancel does not
                // take it back.
                state->params.program.settings.interfaceAddress =
                    CopyInterfaceAddress(state->interfaces, chosen, kInterfaceAddressSize);
            }
            return TRUE;
        case IDOK:
            if (state->search)
                return TRUE;  // not while a search runs
            choice.cleanAfterExport = IsDlgButtonChecked(dialog, IDC_LAN_CLEAN) == BST_CHECKED ? 1 : 0;
            choice.databaseIndex = static_cast<int>(SendDlgItemMessageW(dialog, IDC_LAN_DATABASE, CB_GETCURSEL, 0, 0));
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            choice.selected = -1;
            endSearch(*state);
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_DESTROY:
        // Covers a dialog destroyed without OK or Cancel. The pointer is cleared last, so later
        // messages find no state.
        endSearch(*state);
        if (state->bold)
            DeleteObject(state->bold);
        state->bold = nullptr;
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Returns 1 for OK, 0 for Cancel, or the failure value of DialogBoxParamW.
INT_PTR ShowTerminalsDialog(const TerminalsDialogParams& params, HWND owner) {
    DialogState state{params, {}, nullptr, {}, {}, {}, {}, {}};
    const INT_PTR result = DialogBoxParamW(params.program.instance, MAKEINTRESOURCEW(IDD_LAN_TERMINALS), owner,
                                           TerminalsDlgProc, reinterpret_cast<LPARAM>(&state));
    endSearch(state);  // also when the dialog could not be made
    return result;
}

}  // namespace daskor
