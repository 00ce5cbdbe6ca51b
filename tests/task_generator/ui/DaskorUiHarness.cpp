/*
 * Lets a test drive the program's real windows from outside while the program runs on a thread of
 * its own. That thread keeps a message loop and a hidden window; work is sent to it to run at once
 * or posted to run in the background, and a hook records the dialogs and menus it opens so that a
 * test can wait for them. Message boxes and file dialogs raised through the program's interface
 * get scripted answers and are recorded instead of shown. The program object joins these parts and
 * must be started before commands are sent to it. Helpers for clicks, typing, real message boxes
 * and screenshots complete the set.
 */
#include "DaskorUiHarness.h"

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "TaskSession.h"

namespace daskor_ui {

namespace {

// Both messages carry a pointer to a function in lParam, but ownership differs: with the call
// message it stays with the sender, who waits, and with the start message it passes to the
// receiver, who deletes it.
constexpr UINT kCallMessage = WM_APP + 1;
constexpr UINT kStartMessage = WM_APP + 2;
constexpr wchar_t kRunnerClass[] = L"DaskorTestRunner";

// The UiThread of the running thread (the hook has no other way to find it).
thread_local UiThread* tCurrent = nullptr;

// Names longer than 31 characters are cut by the buffer. That does no harm for the short names
// compared here.
bool isClass(HWND window, const wchar_t* name) {
    wchar_t buffer[32] = {};
    GetClassNameW(window, buffer, 32);
    return std::wcscmp(buffer, name) == 0;
}

}  // namespace

// ---------------------------------------------------------------- scripted dialogs

void ScriptedUi::answer(std::initializer_list<int> buttons) {
    // The lock is needed because a test queues answers on its own thread while the program takes
    // them on the user-interface thread.
    std::lock_guard<std::mutex> guard(lock_);
    answers_.insert(answers_.end(), buttons.begin(), buttons.end());
}

void ScriptedUi::setDefaultAnswer(int button) {
    std::lock_guard<std::mutex> guard(lock_);
    defaultAnswer_ = button;
}

void ScriptedUi::openAnswers(std::initializer_list<std::optional<std::string>> paths) {
    std::lock_guard<std::mutex> guard(lock_);
    open_.insert(open_.end(), paths.begin(), paths.end());
}

void ScriptedUi::saveAnswers(std::initializer_list<std::optional<std::string>> paths) {
    std::lock_guard<std::mutex> guard(lock_);
    save_.insert(save_.end(), paths.begin(), paths.end());
}

std::vector<ScriptedUi::Shown> ScriptedUi::shown() const {
    // Returns a copy made under the lock, so the caller can go through it while the program adds
    // more.
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
}

// Takes no lock of its own, because `shown()` does so and a std::mutex must not be locked twice by
// one thread.
std::vector<std::string> ScriptedUi::shownTexts() const {
    std::vector<std::string> texts;
    for (const Shown& box : shown())
        texts.push_back(box.text);
    return texts;
}

std::vector<daskor::FileDialogRequest> ScriptedUi::openRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return openRequests_;
}

std::vector<daskor::FileDialogRequest> ScriptedUi::saveRequests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return saveRequests_;
}

// Forgets what was recorded but keeps the queued answers and the default one, so a script can run
// on across a clear.
void ScriptedUi::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    shown_.clear();
    openRequests_.clear();
    saveRequests_.clear();
}

int ScriptedUi::show(const std::string& text, const std::string& caption, unsigned type) {
    return showOwned(nullptr, text, caption, type);
}

int ScriptedUi::showOwned(daskor::WindowHandle owner, const std::string& text, const std::string& caption,
                          unsigned type) {
    // Records the box first, then answers at once without showing anything. Queued answers are
    // used in order and the default fills in after them: with IDYES queued and IDNO as default,
    // the first box gets IDYES and each later one IDNO.
    std::lock_guard<std::mutex> guard(lock_);
    shown_.push_back({text, caption, type, owner});
    if (answers_.empty())
        return defaultAnswer_;
    const int button = answers_.front();
    answers_.pop_front();
    return button;
}

// Shared by the open and save dialogs, each with its own queue and record. An empty queue and a
// queued nullopt both mean that the user cancelled: the result is false and `path` keeps its
// value. The request is recorded in either case.
bool ScriptedUi::chooseFile(std::deque<std::optional<std::string>>& answers,
                            std::vector<daskor::FileDialogRequest>& requests,
                            const daskor::FileDialogRequest& request, std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    requests.push_back(request);
    if (answers.empty())
        return false;
    const std::optional<std::string> next = answers.front();
    answers.pop_front();
    if (!next)
        return false;
    path = *next;
    return true;
}

bool ScriptedUi::chooseFileToOpen(const daskor::FileDialogRequest& request, std::string& path) {
    return chooseFile(open_, openRequests_, request, path);
}

bool ScriptedUi::chooseFileToSave(const daskor::FileDialogRequest& request, std::string& path) {
    return chooseFile(save_, saveRequests_, request, path);
}

// ---------------------------------------------------------------- the UI thread

UiThread::UiThread() {
    // All three events are manual-reset, so they stay signalled for every later wait. `done_`
    // starts signalled because no work is running yet, and a wait before the first start returns
    // immediately.
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    exited_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { run(); });
    // After this wait the thread id and the runner window are set, and the other methods need
    // both.
    WaitForSingleObject(ready_, 60000);
}

UiThread::~UiThread() {
    // Work still running usually means an open dialog or menu, and a quit message would not get it
    // to return properly. So those are closed first.
    if (busy_)
        rescue();
    if (busy_) {
        // Something is still open on the thread: leave it rather than hang.
        std::fprintf(stderr, "UiThread: the user-interface thread did not come back\n");
        thread_.detach();
        return;
    }
    // A message loop run on the thread may take one quit message for itself.
    for (int i = 0; i < 5; ++i) {
        // Each round posts one quit message and waits up to five seconds, at most 25 seconds in
        // all.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        if (WaitForSingleObject(exited_, 5000) == WAIT_OBJECT_0)
            break;
    }
    if (WaitForSingleObject(exited_, 0) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "UiThread: the user-interface thread did not end\n");
        thread_.detach();
        return;
    }
    // The thread signals `exited_` as its last step, so the join is short. The handles are closed
    // only after it, when the thread can no longer use them.
    thread_.join();
    CloseHandle(ready_);
    CloseHandle(done_);
    CloseHandle(exited_);
}

void UiThread::run() {
    threadId_ = GetCurrentThreadId();
    // Set before the hook is installed, since the hook does nothing while this pointer is null.
    tCurrent = this;
    // The hook is limited to this thread, so windows opened by other threads are not recorded.
    HHOOK hook = SetWindowsHookExW(WH_CBT, cbtHook, nullptr, threadId_);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{sizeof cls};
    // A window class belongs to the process. A second UiThread finds it already registered and
    // uses it again.
    if (!GetClassInfoExW(instance, kRunnerClass, &cls)) {
        cls.lpfnWndProc = runnerProc;
        cls.hInstance = instance;
        cls.lpszClassName = kRunnerClass;
        RegisterClassExW(&cls);
    }
    // A message-only window: it is never shown and serves only as the address for work sent to
    // this thread.
    runner_ = CreateWindowExW(0, kRunnerClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    // Messages that arrive during creation find no object yet. That is why the window procedure
    // checks `self` before it uses it.
    SetWindowLongPtrW(runner_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetEvent(ready_);
    MSG message;
    // GetMessage gives 0 for a quit message and -1 for an error, and the loop ends on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // A window can be destroyed only by the thread that made it, so this has to happen here and
    // not in the destructor.
    DestroyWindow(runner_);
    if (hook)
        UnhookWindowsHookEx(hook);
    tCurrent = nullptr;
    SetEvent(exited_);
}

// Runs on the user-interface thread, also from inside the loop of a modal dialog or menu, since
// such a loop dispatches messages for all windows of its thread. This is what lets a test use
// `call()` while started work waits in a dialog.
LRESULT CALLBACK UiThread::runnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kCallMessage) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    if (message == kStartMessage && self) {
        // Takes over the function allocated by `start()` and frees it when the work is done.
        std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
        (*work)();
        // The flag is cleared before the event is set, so a thread woken by the event already sees
        // the work as finished.
        self->busy_ = false;
        SetEvent(self->done_);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK UiThread::cbtHook(int code, WPARAM wParam, LPARAM lParam) {
    // The hook is called while the window is still being created, before it can be seen. It is
    // only noted here, and `waitCreated()` checks later whether it has become visible. The two
    // class names are those Windows gives to dialogs and menus.
    if (code == HCBT_CREATEWND && tCurrent) {
        HWND window = reinterpret_cast<HWND>(wParam);
        const bool dialog = isClass(window, L"#32770");
        const bool menu = isClass(window, L"#32768");
        if (dialog || menu) {
            std::lock_guard<std::mutex> guard(tCurrent->lock_);
            tCurrent->created_.push_back({window, menu, false});
        }
    }
    // The result has to be passed on, because a nonzero value would stop the window from being
    // created.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs the work on the user-interface thread and returns when it is finished, so the work may
// refer to the caller's local variables. On that thread itself it is simply called.
void UiThread::call(const std::function<void()>& work) {
    if (GetCurrentThreadId() == threadId_) {
        work();
        return;
    }
    SendMessageW(runner_, kCallMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void UiThread::start(std::function<void()> work) {
    // Both are set before the message is posted. Otherwise short work could finish first, and the
    // reset would wipe out its signal and leave `wait()` to run into its timeout.
    busy_ = true;
    ResetEvent(done_);
    // The caller does not wait, so the function needs a copy on the heap that lives until the
    // thread takes it. If posting fails nobody else will free it, and the state is put back to
    // idle.
    auto* posted = new std::function<void()>(std::move(work));
    if (!PostMessageW(runner_, kStartMessage, 0, reinterpret_cast<LPARAM>(posted))) {
        delete posted;
        busy_ = false;
        SetEvent(done_);
    }
}

bool UiThread::wait(Seconds timeout) {
    return WaitForSingleObject(done_, static_cast<DWORD>(timeout.count() * 1000)) == WAIT_OBJECT_0;
}

// Polls the recorded windows and gives out each one once, oldest first: with dialogs A and B open,
// the first call returns A and the next B. The result is null if none becomes visible in time. The
// lock is taken anew for each poll, so the hook can add windows in between.
HWND UiThread::waitCreated(bool menu, Seconds timeout) {
    HWND found = nullptr;
    const auto visible = [&] {
        std::lock_guard<std::mutex> guard(lock_);
        for (Created& c : created_) {
            if (c.handedOut || c.menu != menu)
                continue;
            if (!IsWindow(c.window)) {
                c.handedOut = true;  // came and went
                continue;
            }
            if (IsWindowVisible(c.window)) {
                c.handedOut = true;
                found = c.window;
                return true;
            }
            return false;  // the oldest one first
        }
        return false;
    };
    eventually(visible, timeout);
    return found;
}

HWND UiThread::waitDialog(Seconds timeout) { return waitCreated(false, timeout); }

HWND UiThread::waitMenu(Seconds timeout) { return waitCreated(true, timeout); }

// The list also holds dialogs that have closed or were given out already. Positions therefore stay
// the same, and callers must test each window with IsWindow.
std::vector<HWND> UiThread::dialogs() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<HWND> result;
    for (const Created& c : created_)
        if (!c.menu)
            result.push_back(c.window);
    return result;
}

void UiThread::rescue() {
    for (int round = 0; round < 3 && busy_; ++round) {
        // EndMenu ends the menu of the calling thread, so it has to run over there.
        call([] { EndMenu(); });
        std::vector<HWND> open;
        {
            // The lock is held only while copying. Closing one dialog may open another, and the
            // hook needs the lock to record it.
            std::lock_guard<std::mutex> guard(lock_);
            for (const Created& c : created_)
                if (!c.menu && IsWindow(c.window))
                    open.push_back(c.window);
        }
        // Newest first, so that a dialog opened from another one goes before its owner. Anything
        // opened in reply is caught in the next of the three rounds, each of which waits up to ten
        // seconds.
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            PostMessageW(*it, WM_COMMAND, IDCANCEL, 0);
        wait(Seconds(10));
    }
}

// ---------------------------------------------------------------- steps

void click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Posts the click and returns at once. This is for buttons that open a modal dialog, where a sent
// click would not return until that dialog had closed.
void clickLater(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void selectItem(HWND dialog, int id, int index) {
    HWND list = GetDlgItem(dialog, id);
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL does not tell the parent about the change, so the notice a user's choice would
    // cause is sent by hand.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void setText(HWND dialog, int id, const std::wstring& value) { SetDlgItemTextW(dialog, id, value.c_str()); }

// Sends one character message after another, so each passes through the control's own key
// handling, which setting the text as a whole would skip.
void typeText(HWND dialog, int id, const std::wstring& characters) {
    HWND box = GetDlgItem(dialog, id);
    for (const wchar_t c : characters)
        SendMessageW(box, WM_CHAR, c, 1);
}

bool pasteText(HWND dialog, int id, const std::wstring& value) {
    // Selects the whole content, so the paste replaces it.
    SendDlgItemMessageW(dialog, id, EM_SETSEL, 0, -1);
    return pasteAtCaret(dialog, id, value);
}

bool pasteAtCaret(HWND dialog, int id, const std::wstring& value) {
    // Includes the closing zero: "abc" takes (3 + 1) * 2 = 8 bytes.
    const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    // The clipboard requires movable memory, which is why it has to be locked to get an address
    // for the copy.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory)
        return false;
    std::memcpy(GlobalLock(memory), value.c_str(), bytes);
    GlobalUnlock(memory);
    // Another program may hold the clipboard a moment.
    if (!eventually([] { return OpenClipboard(nullptr) != FALSE; }, Seconds(10))) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    // Once this succeeds the system owns the memory and it must not be freed here. Only the
    // failure paths free it.
    const bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!put) {
        GlobalFree(memory);
        return false;
    }
    SendDlgItemMessageW(dialog, id, WM_PASTE, 0, 0);
    return true;
}

// Reads at most 1023 characters; longer text is cut.
std::wstring text(HWND window) {
    wchar_t buffer[1024] = {};
    const LRESULT n = SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return std::wstring(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::wstring itemText(HWND dialog, int id) { return text(GetDlgItem(dialog, id)); }

bool checked(HWND dialog, int id) {
    // A three-state box in its undecided state counts as not checked.
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void pressButton(HWND sheet, int button) {
    SendMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
    // A modal sheet notices that it has ended only when its message loop gets
    // the next posted message.
    PostMessageW(sheet, WM_NULL, 0, 0);
}

bool waitClosed(HWND window, Seconds timeout) {
    return eventually([window] { return !IsWindow(window); }, timeout);
}

namespace {

// Finds the message among the child windows of a box: the first static control that is not the
// icon and has text. TRUE goes on to the next child and FALSE ends the search.
BOOL CALLBACK findMessageText(HWND child, LPARAM found) {
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    if (_wcsicmp(cls, L"Static") != 0 || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        return TRUE;
    std::wstring shown = text(child);
    if (shown.empty())
        return TRUE;
    *reinterpret_cast<std::wstring*>(found) = std::move(shown);
    return FALSE;
}

}  // namespace

// Runs `act` and presses OK in each real message box it opens, then returns their texts in the
// order the boxes opened, or nullopt if `act` is not done in time. `act` needs its own thread
// because it may block until a box is closed, and this thread is the one that closes it.
std::optional<std::vector<std::wstring>> answerRealMessageBoxes(UiThread& ui, std::function<void()> act,
                                                                Seconds timeout) {
    // The dialogs that open from here on; a message box is a top-level one.
    const std::size_t before = ui.dialogs().size();
    // Shared between both threads, because after a timeout the detached thread goes on using it
    // when this function has already returned.
    struct Run {
        std::function<void()> act;
        std::atomic<bool> done{false};
    };
    const auto run = std::make_shared<Run>();
    run->act = std::move(act);
    std::thread actor([run] {
        run->act();
        run->done = true;
    });
    struct Box {
        std::wstring text;
        std::chrono::steady_clock::time_point closedAt;
    };
    std::vector<std::optional<Box>> boxes;  // by the order they opened
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!run->done && std::chrono::steady_clock::now() < end) {
        const std::vector<HWND> dialogs = ui.dialogs();
        // Slot i belongs to dialog `before + i`: with 2 dialogs known before and 3 now there is
        // one slot. Slots of windows that are skipped below stay empty and add no text.
        boxes.resize(dialogs.size() > before ? dialogs.size() - before : 0);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            HWND box = dialogs[before + i];
            // Leaves out closed windows, those not yet visible, and child dialogs such as the
            // pages of a property sheet.
            if (!IsWindow(box) || !IsWindowVisible(box) || (GetWindowLongW(box, GWL_STYLE) & WS_CHILD))
                continue;
            const auto now = std::chrono::steady_clock::now();
            // The text is read once, at first sight, while the box is sure to be there. OK is then
            // posted straight away, and repeated only if the box is still open after half a
            // second.
            if (!boxes[i]) {
                std::wstring shown;
                EnumChildWindows(box, findMessageText, reinterpret_cast<LPARAM>(&shown));
                boxes[i] = Box{std::move(shown), {}};
            } else if (now - boxes[i]->closedAt < std::chrono::milliseconds(500)) {
                continue;  // closed just now: its OK is on its way
            }
            // Again while it stays: a command posted before the box was ready may be lost.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            boxes[i]->closedAt = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!run->done) {
        actor.detach();  // left to the run it belongs to: the test fails rather than hangs
        return std::nullopt;
    }
    actor.join();
    std::vector<std::wstring> texts;
    for (const std::optional<Box>& box : boxes)
        if (box)
            texts.push_back(box->text);
    return texts;
}

// ---------------------------------------------------------------- pictures

namespace {

// The checksum PNG uses, worked out a byte at a time from a table made on the first call. Because
// the value is inverted on entry and on return, an earlier result can be passed as `crc` to go on
// with more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static std::uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG stores numbers with the high byte first: 800 becomes 00 00 03 20.
void putBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts only the data, while the checksum covers the type and the data together.
// `type` must have four characters.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBig32(out, crc32(body.data(), body.size()));
}

}  // namespace

// `rgb` must hold at least width * height pixels, row by row from the top, each as 0x00RRGGBB.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb) {
    // Scanlines without filtering, in stored (uncompressed) deflate blocks.
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        // Every row starts with its filter type, 0 for none. A 2 by 2 picture thus gives 2 * (1 +
        // 6) = 14 raw bytes.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = rgb[static_cast<std::size_t>(y) * width + x];
            raw.push_back(static_cast<std::uint8_t>(p >> 16));
            raw.push_back(static_cast<std::uint8_t>(p >> 8));
            raw.push_back(static_cast<std::uint8_t>(p));
        }
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t at = 0;
    do {
        // The length field of a stored block has 16 bits, so larger data is split: 70000 bytes
        // become blocks of 65535 and 4465.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The flag 1 marks the last block. It is followed by the length and its complement, low
        // byte first, unlike the numbers in PNG itself.
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // The Adler-32 checksum that ends a zlib stream. It is taken over the raw rows, not over the
    // blocks they were packed into.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBig32(z, (b << 16) | a);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBig32(header, static_cast<std::uint32_t>(width));
    putBig32(header, static_cast<std::uint32_t>(height));
    // Eight bits per channel, true colour without alpha, the standard compression and filter
    // methods, and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // The file is closed first, so this happens after a failed write as well, and an error while
    // closing also makes the result false.
    return std::fclose(file) == 0 && ok;
}

// Returns the window's pixels as 0x00RRGGBB, top row first, or an empty list on failure. They are
// copied from the screen, so whatever covers the window is in the picture too.
std::vector<std::uint32_t> screenshot(HWND window, const std::string& name) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return {};
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the first row the top one, the order `writePng()` expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // With 32 bits per pixel the rows have no padding, so the whole picture can be copied in one
    // piece.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<std::uint32_t> pixels;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        // GDI may hold drawing calls back, and the copy has to be finished before the bits are
        // read directly.
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        pixels.assign(p, p + static_cast<std::size_t>(width) * height);
        // The top byte carries no colour. Clearing it lets tests compare pixels as plain numbers.
        for (std::uint32_t& px : pixels)
            px &= 0x00FFFFFFu;
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    char folder[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("TAM_ARTIFACTS", folder, MAX_PATH);
    // The length is 0 when the variable is not set, and at least MAX_PATH when the value does not
    // fit. In both cases the picture is only returned and not saved.
    if (n > 0 && n < MAX_PATH && !pixels.empty()) {
        CreateDirectoryA(folder, nullptr);
        writePng(std::string(folder) + "\\" + name + ".png", width, height, pixels);
    }
    return pixels;
}

// ---------------------------------------------------------------- the program

int DaskorUnderTest::Link::CopyTaskToTerminal(const std::string& path) {
    // No transfer takes place. The path is noted and `result` comes back, so a test chooses
    // whether the program sees success or failure. The other two do the same.
    copied.push_back(path);
    return result;
}

int DaskorUnderTest::Link::SendDatabaseToTerminal(const std::string& path) {
    sent.push_back(path);
    return result;
}

int DaskorUnderTest::Link::ReceiveDatabaseFromTerminal(const std::string& path) {
    received.push_back(path);
    return result;
}

DaskorUnderTest::DaskorUnderTest(const std::string& folder) : program(GetModuleHandleW(nullptr)) {
    program.programFolder = folder;
    // Adds a separator only where one is missing, because file names are appended directly. An
    // empty folder stays empty, and the settings path is then just the file name.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        program.programFolder += '\\';
    program.settingsPath = program.programFolder + "Daskor.ini";
    program.ui = &scripted;
    auto recorder = std::make_unique<Link>();
    // Keeps a plain pointer for the tests before ownership moves to the program, so it is valid
    // only as long as the program holds this link.
    link = recorder.get();
    program.link = std::move(recorder);
    // These callbacks keep the address of this object, so it must stay where it was built.
    program.openLink = [this](const std::wstring& target) { linksOpened.push_back(target); };
    program.showTaskEditor = [this](HWND) { ++editorOpened; };
    program.showTextExchange = [this](HWND, const wchar_t* dialog) { exchangeDialogs.emplace_back(dialog); };
}

DaskorUnderTest::~DaskorUnderTest() {
    if (!ui.running())
        return;
    // A test that failed half-way: close what is open, answer "No" to a save
    // question, and end the program.
    scripted.setDefaultAnswer(IDNO);
    ui.call([] { EndMenu(); });
    for (HWND dialog : ui.dialogs())
        if (IsWindow(dialog))
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    if (main_ && IsWindow(main_))
        PostMessageW(main_, WM_CLOSE, 0, 0);
    // Gives the program up to 20 seconds to leave its loop before the members it uses are
    // destroyed.
    ui.wait(Seconds(20));
}

// Runs the whole program as one piece of background work and polls until its main window is
// visible. The result is false if the program ends before that or the window does not appear in
// time.
bool DaskorUnderTest::start() {
    ui.start([this] { exitCode_ = daskor::RunProgram(program, SW_SHOWNORMAL); });
    return eventually([this] {
        if (!ui.running())
            return true;  // ended at once
        HWND window = nullptr;
        // The window handle is read on the thread that runs the program, so the two threads do not
        // touch it at the same time.
        ui.call([&] { window = program.mainWindow; });
        if (window && IsWindowVisible(window)) {
            main_ = window;
            return true;
        }
        return false;
    }) && main_ != nullptr;
}

// Returns only after the command has been handled. A command that opens a modal dialog would hold
// the caller here, and `commandLater()` is meant for those.
void DaskorUnderTest::command(int id) { SendMessageW(main_, WM_COMMAND, static_cast<WPARAM>(id), 0); }

void DaskorUnderTest::commandLater(int id) { PostMessageW(main_, WM_COMMAND, static_cast<WPARAM>(id), 0); }

bool DaskorUnderTest::close(Seconds timeout) {
    SendMessageW(main_, WM_CLOSE, 0, 0);
    // The window is still there if the program declined to close, for instance after a cancelled
    // question. Otherwise the result tells whether the program also returned in time.
    if (IsWindow(main_))
        return false;
    return ui.wait(timeout);
}

void writeTaskFile(const std::string& path) {
    daskor::Language language;
    // With nothing queued, any message box gets the default answer and any file dialog counts as
    // cancelled, so no window can stop the helper.
    ScriptedUi quiet;
    daskor::TaskSession session(language, quiet, "");
    // The reset comes first, so that the file written is that of a new task.
    session.ResetNewTask();
    session.WriteTask(path);
}

}  // namespace daskor_ui
