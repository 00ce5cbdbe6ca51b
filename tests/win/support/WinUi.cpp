/*
 * Finds windows of the test's own process, reads and works their controls through window messages,
 * and runs a script against them on a second thread. Reads go through one helper that waits a
 * limited time for the answer, while clicks and keys are posted and return at once. A script polls
 * with waitFor and waitUntil, which share one deadline. When that deadline passes, the script
 * thread cancels the open dialogs once the script function returns, so that a modal loop on the
 * main thread can end.
 */
#include "WinUi.h"

#include <commctrl.h>

#include <utility>

namespace winui {

namespace {

constexpr DWORD kPollMs = 20;
constexpr int kCloseRounds = 100;
constexpr UINT kSendLimitMs = 5000;

// A message to a window of another thread: its result, or 0 when the thread
// does not take it in time (a script never hangs on a busy window).
LRESULT send(HWND window, UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, w, l, SMTO_NORMAL, kSendLimitMs, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

struct TopSearch {
    std::wstring windowClass;
    const std::function<bool(HWND)>* match;
    std::vector<HWND> found;
};

BOOL CALLBACK collectTop(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TopSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    // className is itself a plain lookup and sends nothing, so windows are filtered cheaply before
    // `match` runs, which may send messages.
    if (!search->windowClass.empty() && className(window) != search->windowClass)
        return TRUE;
    // A null `match` arrives as an empty std::function, which must be tested before the call
    // because calling it would throw.
    if (*search->match && !(*search->match)(window))
        return TRUE;
    search->found.push_back(window);
    return TRUE;
}

struct ChildSearch {
    std::wstring windowClass;
    int id;
    HWND found;
};

BOOL CALLBACK findChildProc(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ChildSearch*>(data);
    if (className(window) == search->windowClass && (search->id == -1 || GetDlgCtrlID(window) == search->id)) {
        search->found = window;
        // FALSE ends the enumeration, so the first match stays in `found`; EnumChildWindows also
        // visits nested descendants.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::wstring text(HWND window) {
    const LRESULT length = send(window, WM_GETTEXTLENGTH, 0, 0);
    // WM_GETTEXT counts the terminating null in its buffer size but not in its result: for "OK"
    // the buffer is 3, the result 2, and the resize drops the null. If neither message is
    // answered, the text is empty.
    std::wstring out(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = send(window, WM_GETTEXT, static_cast<WPARAM>(out.size()),
                                     reinterpret_cast<LPARAM>(&out[0]));
    out.resize(static_cast<std::size_t>(got));
    return out;
}

std::wstring className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 255);
    return name;
}

std::vector<HWND> topWindows(const std::wstring& windowClass, const std::function<bool(HWND)>& match) {
    TopSearch search{windowClass, &match, {}};
    EnumWindows(collectTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND findChild(HWND root, const std::wstring& windowClass, int id) {
    ChildSearch search{windowClass, id, nullptr};
    EnumChildWindows(root, findChildProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<std::vector<std::wstring>> listRows(HWND list, int columns) {
    std::vector<std::vector<std::wstring>> rows;
    const int count = static_cast<int>(send(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::wstring> cells;
        for (int column = 0; column < columns; ++column) {
            // The control writes into this buffer by pointer, which works only because the list
            // belongs to this process; list view messages are not marshalled between processes.
            wchar_t buffer[1024] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 1023;
            const LRESULT length =
                send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            cells.emplace_back(buffer, static_cast<std::size_t>(length));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

int selectedRow(HWND list) {
    return static_cast<int>(send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::vector<std::wstring> comboItems(HWND combo) {
    std::vector<std::wstring> items;
    const int count = static_cast<int>(send(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const LRESULT length = send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // CB_GETLBTEXTLEN gives CB_ERR (-1) on failure; clamping it to 0 keeps the size from
        // wrapping and yields an empty text.
        std::wstring item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item[0]));
        item.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        items.push_back(item);
    }
    return items;
}

int comboSelection(HWND combo) { return static_cast<int>(send(combo, CB_GETCURSEL, 0, 0)); }

// Posted, not sent: a click that opens a modal dialog would hold a sent message until that dialog
// closed, and the script could not go on to work it.
void press(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void key(HWND window, UINT virtualKey) {
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // The low word is the repeat count and the scan code starts at bit 16. Bits 30 and 31 mark a
    // release of a key that was down: Enter, scan code 0x1C, gives 0x001C0001 and then 0xC01C0001.
    PostMessageW(window, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageW(window, WM_KEYUP, virtualKey, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

void type(HWND edit, const std::wstring& value) {
    send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
}

RECT screenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

void cancelAllDialogs() {
    // Repeats because closing one dialog can uncover or open another; after 100 rounds of 50 ms,
    // about 5 seconds, it gives up.
    for (int round = 0; round < kCloseRounds; ++round) {
        const std::vector<HWND> open = topWindows(L"#32770");
        if (open.empty())
            return;
        for (HWND dialog : open)
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        Sleep(50);
    }
}

HWND UiScript::Script::waitFor(const std::function<HWND()>& find) {
    // Once one wait has timed out, each later wait returns at once without polling, so the rest of
    // the script runs through quickly.
    while (!timedOut_) {
        if (HWND window = find())
            return window;
        if (GetTickCount() > deadline_) {
            timedOut_ = true;
            break;
        }
        Sleep(kPollMs);
    }
    return nullptr;
}

bool UiScript::Script::waitUntil(const std::function<bool()>& done) {
    while (!timedOut_) {
        if (done())
            return true;
        if (GetTickCount() > deadline_) {
            timedOut_ = true;
            break;
        }
        Sleep(kPollMs);
    }
    return false;
}

UiScript::UiScript(std::function<void(Script&)> run, DWORD timeLimitMs) {
    // Set before the thread starts, as the script reads it without a lock. It limits the script as
    // a whole, not each wait.
    script_.deadline_ = GetTickCount() + timeLimitMs;
    thread_ = std::thread([this, run = std::move(run)] {
        run(script_);
        if (script_.timedOut_)
            cancelAllDialogs();
    });
}

UiScript::~UiScript() { finished(); }

bool UiScript::finished() {
    // A second join would throw, and the destructor calls this again after a test has. The flag is
    // read only after the join, when the script thread can no longer change it.
    if (!joined_) {
        thread_.join();
        joined_ = true;
    }
    return !script_.timedOut_;
}

}  // namespace winui
