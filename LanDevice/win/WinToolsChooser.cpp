// The terminal chooser of the Windows tools: the modal dialog IDD_CHOOSER
// (ChooserDialog.rc) listing the LAN terminals that a search on the chosen
// local interface finds, and the repaint of the open chooser.
//
// Threads: the caller's thread runs the dialog. A refresh starts one search
// thread (one at a time), which runs the searcher's sender and receiver
// threads. The search threads touch no control and never wait for the
// dialog: every change they make to the title, and the end of the search,
// reaches the dialog as a posted message. srv_list is read on the dialog's
// thread only after the search has ended. Before the dialog goes, its
// thread stops a running search and waits for its thread.
#include "LanDevice/win/WinTools.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "LanDevice/win/ChooserDialog.h"
#include "addin/StringConvert.h"
#include "platform/win/DllModule.h"

namespace {

// Messages of the chooser: the search has ended and the list is to be
// filled; the title is to show the searching text, the spinner, or the
// saved caption again.
constexpr UINT kMsgFill = WM_USER + 1;
constexpr UINT kMsgTitle = WM_APP + 1;
enum TitleChange : WPARAM { titleSearching, titleSpinner, titleSaved };

constexpr int kSenderThreads = 5;
constexpr int kMaxRows = 255;
constexpr std::size_t kMaxTitle = 510;  // UTF-16 units of a title read back
constexpr std::size_t kMaxCellText = 255;
constexpr DWORD kProbePauseMs = 50;
constexpr int kInterfaceBoxHeight = 100;
constexpr DWORD kHostWindowPauseMs = 100;

// The chooser's constant texts, held as UTF-8.
const char* const kColumnTitles[] = {"IP адрес", "Наименование", "Серийный номер"};
const char* const kSearchingTitle = "Поиск терминалов  ";
const char* const kFillingTitle = "Формирование списка";
const char* const kNothingChosen = "ничего не выбрано";
const char* const kMessageCaption = "Corvane";

struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer<HFONT>::type, FontDeleter>;

// The one chooser of the process (one at a time).
struct ChooserState {
    WinTools* tools = nullptr;  // the tools whose chooseDev runs
    std::atomic<HWND> dialog{nullptr};
    FontHandle font;
    std::wstring savedCaption;
    HCURSOR savedCursor = nullptr;
    int chosenRow = -1;
    std::atomic<int> spinnerPosition{0};
};
ChooserState chooser;

// The chooser's search. `thread` and `running` belong to the dialog's
// thread; `closing` and `searcher` are shared with the search thread, which
// reads `port` and `iface` (taken when it was started) as they were then.
struct SearchControl {
    PltTools::ThreadHandle thread = 0;
    bool running = false;
    int port = 0;
    int iface = 0;
    std::atomic<bool> closing{false};
    std::mutex mutex;  // guards `searcher`
    SrvSearcher* searcher = nullptr;
};
SearchControl search;

std::wstring fromUtf8(const char* text) { return StringConvert::Utf8ToUnicode(text); }

// A text field of a discovery record or an interface record, read only up to
// the end of its field, in the ANSI code page, cut to `maxUnits`.
std::wstring cellText(const char* field, std::size_t fieldSize, std::size_t maxUnits = kMaxCellText) {
    std::wstring text = StringConvert::AnsiToUnicode(std::string(field, strnlen(field, fieldSize)));
    if (text.size() > maxUnits)
        text.resize(maxUnits);
    return text;
}

std::wstring windowText(HWND window) {
    wchar_t text[kMaxTitle + 1] = {};
    const int length = GetWindowTextW(window, text, static_cast<int>(kMaxTitle + 1));
    return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

void postTitle(TitleChange change, wchar_t spinner = 0) {
    const HWND dialog = chooser.dialog.load();
    if (dialog != nullptr)
        PostMessageW(dialog, kMsgTitle, change, static_cast<LPARAM>(spinner));
}

// Stops a running search and waits for its thread. On the dialog's thread.
void endSearch() {
    search.closing = true;
    {
        std::lock_guard<std::mutex> lock(search.mutex);
        if (search.searcher != nullptr)
            search.searcher->cancel();
    }
    if (search.thread != 0 && chooser.tools != nullptr)
        chooser.tools->closeThread(&search.thread);  // waits for it
    search.thread = 0;
    search.running = false;
}

void setListItemText(HWND list, int row, int column, const std::wstring& text) {
    std::wstring buffer = text;
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = &buffer[0];
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int stringWidth(HWND list, const wchar_t* text) {
    return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
}

int columnCount(HWND list) {
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

// Sizes each column to its widest row text, or to its header when that is wider.
void autoSizeListViewColumns(HWND list) {
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int column = 0;; ++column) {
        wchar_t header[kMaxCellText + 1] = {};
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT;
        info.pszText = header;
        info.cchTextMax = static_cast<int>(kMaxCellText);
        if (!SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info)))
            break;
        const int headerWidth = stringWidth(list, header);
        int widest = 0;
        for (int row = 0; row < rows; ++row) {
            wchar_t text[kMaxCellText + 1] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = static_cast<int>(kMaxCellText + 1);
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            widest = std::max(widest, stringWidth(list, text));
        }
        SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                     widest >= headerWidth ? LVSCW_AUTOSIZE : LVSCW_AUTOSIZE_USEHEADER);
    }
}

void centre(HWND dialog) {
    RECT r{};
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    MoveWindow(dialog, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
               width, height, FALSE);
}

void onInitDialog(HWND dialog) {
    chooser.dialog = dialog;
    const HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
    const HWND box = GetDlgItem(dialog, IDC_INTERFACE);
    if (!chooser.font) {
        chooser.savedCaption = windowText(dialog);
        LOGFONTW description{};
        description.lfHeight = 14;
        description.lfWeight = FW_BOLD;
        description.lfCharSet = DEFAULT_CHARSET;
        chooser.font.reset(CreateFontIndirectW(&description));
        SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(chooser.font.get()), TRUE);
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(chooser.font.get()), TRUE);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        centre(dialog);
        ShowWindow(dialog, SW_SHOW);
        UpdateWindow(dialog);
    }

    // The interface box: its drop-down list 100 pixels high, one item per interface.
    RECT r{};
    GetWindowRect(box, &r);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(box, r.left, r.top, r.right - r.left, kInterfaceBoxHeight, FALSE);
    for (const _net_interface& entry : net_iface) {
        if (entry.ip[0] == '\0')
            break;
        const std::wstring item = cellText(entry.name, sizeof entry.name) + L" (" +
                                  cellText(entry.ip, sizeof entry.ip) + L")";
        SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(chooser.tools->interfaceIndex), 0);

    if (srv_list[0].ip[0] != '\0')
        SendMessageW(dialog, kMsgFill, 0, 0);  // the rows of the last search
    else
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_REFRESH, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_REFRESH)));
}

void onRefresh(HWND dialog) {
    if (search.running)
        return;  // one search at a time
    if (search.thread != 0)
        chooser.tools->closeThread(&search.thread);  // the last search has ended
    chooser.savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SendMessageW(GetDlgItem(dialog, IDC_DEVICE_LIST), LVM_DELETEALLITEMS, 0, 0);
    SetWindowTextW(dialog, fromUtf8(kSearchingTitle).c_str());
    EnableWindow(GetDlgItem(dialog, IDC_REFRESH), FALSE);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    search.closing = false;
    search.running = true;
    search.port = chooser.tools->chooserPort;
    search.iface = chooser.tools->interfaceIndex;
    if (chooser.tools->createThread(&WinTools::FindServersProc, chooser.tools, &search.thread) != 0) {
        search.thread = 0;
        PostMessageW(dialog, kMsgFill, 0, 0);  // nothing searched: the list as it is
    }
}

// The rows of srv_list into the list, the row of the device address (or row
// 0) chosen and selected. On the dialog's thread, after the search ended.
void onFill(HWND dialog) {
    if (search.thread != 0)
        chooser.tools->closeThread(&search.thread);  // it has posted this as its last step
    search.running = false;
    const HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    RECT client{};
    GetClientRect(list, &client);
    for (int column = columnCount(list); column < 3; ++column) {
        std::wstring title = fromUtf8(kColumnTitles[column]);
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        info.cx = (client.right - client.left) / 3;
        info.pszText = &title[0];
        info.cchTextMax = static_cast<int>(kMaxCellText);
        info.iSubItem = column;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
    }
    SetWindowTextW(dialog, fromUtf8(kFillingTitle).c_str());

    // Nothing is chosen until there is a row to choose.
    int chosen = -1;
    const std::string& address = chooser.tools->deviceAddress;
    int rows = 0;
    for (const server& record : srv_list) {
        if (rows == kMaxRows || record.port <= 0)
            break;
        const std::string ip(record.ip, strnlen(record.ip, sizeof record.ip));
        if (ip == address)
            chosen = rows;
        std::wstring first = cellText(record.ip, sizeof record.ip);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = rows;
        item.pszText = &first[0];
        const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (at < 0)
            break;
        setListItemText(list, at, 1, cellText(record.name, sizeof record.name));
        setListItemText(list, at, 2, cellText(record.serial, sizeof record.serial));
        ++rows;
    }
    if (chosen < 0 && rows > 0)
        chosen = 0;
    chooser.chosenRow = chosen;
    autoSizeListViewColumns(list);
    if (chosen >= 0) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(&state));
        state.stateMask = LVIS_FOCUSED;
        state.state = LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(&state));
        SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(chosen), FALSE);
    }
    if (chooser.savedCursor != nullptr) {
        SetCursor(chooser.savedCursor);
        chooser.savedCursor = nullptr;
    }
    SetWindowTextW(dialog, chooser.savedCaption.c_str());
    EnableWindow(GetDlgItem(dialog, IDC_REFRESH), TRUE);
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    SetFocus(list);
}

void onTitle(HWND dialog, WPARAM change, LPARAM spinner) {
    switch (change) {
    case titleSearching:
        SetWindowTextW(dialog, fromUtf8(kSearchingTitle).c_str());
        break;
    case titleSpinner: {
        std::wstring title = windowText(dialog);
        if (!title.empty()) {
            title.back() = static_cast<wchar_t>(spinner);
            SetWindowTextW(dialog, title.c_str());
        }
        break;
    }
    default:
        SetWindowTextW(dialog, chooser.savedCaption.c_str());
        break;
    }
}

void onNotify(const NMHDR& header, LPARAM l) {
    if (header.idFrom != IDC_DEVICE_LIST)
        return;
    if (header.code == NM_CLICK) {
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(l);
        if (click->iItem >= 0)
            chooser.chosenRow = click->iItem;  // a click beside the rows keeps the choice
    } else if (header.code == LVN_ITEMCHANGED) {
        // A row selected with the keyboard is chosen as one clicked.
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(l);
        if (change->iItem >= 0 && (change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0 &&
            (change->uOldState & LVIS_SELECTED) == 0)
            chooser.chosenRow = change->iItem;
    }
}

INT_PTR CALLBACK chooserProc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG:
        onInitDialog(dialog);
        break;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDOK:
            if (search.running)
                break;  // nothing to choose while a search runs
            if (chooser.chosenRow == -1) {
                MessageBoxW(dialog, fromUtf8(kNothingChosen).c_str(), fromUtf8(kMessageCaption).c_str(),
                            MB_OK | MB_ICONWARNING);
                break;
            }
            endSearch();
            EndDialog(dialog, 0);
            break;
        case IDCANCEL:
            chooser.chosenRow = -1;
            endSearch();
            EndDialog(dialog, -1);
            break;
        case IDC_REFRESH:
            if (HIWORD(w) == BN_CLICKED)
                onRefresh(dialog);
            break;
        case IDC_INTERFACE:
            if (HIWORD(w) == CBN_SELCHANGE) {
                const LRESULT selected = SendMessageW(GetDlgItem(dialog, IDC_INTERFACE), CB_GETCURSEL, 0, 0);
                if (selected != CB_ERR)
                    chooser.tools->interfaceIndex = static_cast<int>(selected);
            }
            break;
        default:
            break;
        }
        break;
    case WM_NOTIFY:
        onNotify(*reinterpret_cast<const NMHDR*>(l), l);
        break;
    case kMsgFill:
        onFill(dialog);
        break;
    case kMsgTitle:
        onTitle(dialog, w, l);
        break;
    case WM_DESTROY:
        endSearch();  // however the dialog goes, no search outlives it
        break;
    default:
        break;
    }
    return FALSE;
}

// Brings the host's main window to the front again.
void activateHostWindow() {
    const HWND host = FindWindowW(L"V8TopLevelFrameSDI", nullptr);
    if (host == nullptr)
        return;
    SetForegroundWindow(host);
    UpdateWindow(host);
    Sleep(kHostWindowPauseMs);
}

}  // namespace

int WinTools::chooseDev(std::wstring& address, int& port, int& iface) {
    chooser.chosenRow = -1;
    chooser.tools = this;
    interfaceIndex = iface;
    deviceAddress = StringConvert::UnicodeToAnsi(address);
    chooserPort = port;

    static std::once_flag controlsInit;
    std::call_once(controlsInit, [] {
        INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
    });
    search.closing = false;
    const INT_PTR result = DialogBoxParamW(DllModule(), MAKEINTRESOURCEW(IDD_CHOOSER), nullptr, chooserProc,
                                           reinterpret_cast<LPARAM>(this));
    endSearch();
    chooser.dialog = nullptr;
    chooser.font.reset();
    activateHostWindow();

    const int row = chooser.chosenRow;
    if (result >= 0 && row >= 0 && row < static_cast<int>(srv_list.size())) {
        const server& record = srv_list[static_cast<std::size_t>(row)];
        address = StringConvert::AnsiToUnicode(std::string(record.ip, strnlen(record.ip, sizeof record.ip)));
        port = record.port;
    }
    iface = interfaceIndex;
    return result >= 0 ? row : -1;
}

const char* WinTools::getDeviceSerial(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= srv_list.size())
        return "";
    return srv_list[static_cast<std::size_t>(row)].serial;
}

void WinTools::doEvents() {
    const HWND dialog = chooser.dialog.load();
    if (dialog != nullptr)
        UpdateWindow(dialog);
}

std::string WinTools::getCurrentDevice() const { return deviceAddress; }

void* WinTools::FindServersProc(void* arg) {
    auto* tools = static_cast<WinTools*>(arg);
    SrvSearcher searcher(tools);
    bool run = false;
    {
        std::lock_guard<std::mutex> lock(search.mutex);
        if (!search.closing) {
            search.searcher = &searcher;
            run = true;
        }
    }
    if (run) {
        postTitle(titleSearching);
        searcher.setThreadsCount(kSenderThreads);
        searcher.setStartHost(1);
        searcher.setPort(search.port + 1);
        searcher.setDbLocationSink(tools->dbLocationSink());
        srv_list.fill(server{});
        searcher.find(GetIfaceIpAddrByIndex(search.iface), srv_list.data(), &WinTools::OnProgressProc);
        {
            std::lock_guard<std::mutex> lock(search.mutex);
            search.searcher = nullptr;
        }
        postTitle(titleSaved);
    }
    const HWND dialog = chooser.dialog.load();
    if (dialog != nullptr)
        PostMessageW(dialog, kMsgFill, 0, 0);
    return nullptr;
}

int WinTools::OnProgressProc(void* tools) {
    if (tools == nullptr || search.closing)
        return 0;
    const int position = chooser.spinnerPosition.load();
    postTitle(titleSpinner, kSpinner[position]);
    chooser.spinnerPosition = (position + 1) % 4;
    Sleep(kProbePauseMs);
    return 1;
}
