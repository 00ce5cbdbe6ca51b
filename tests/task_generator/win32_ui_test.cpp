// The Windows dialogs of the program, shown for real and answered by a second
// thread that finds them among the windows of the test's thread.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <windows.h>

#include "DaskorTestSupport.h"
#include "Win32UserInterface.h"

using namespace daskor;

namespace {

// Answers the dialogs of `thread` by `answer` until the dialog call has
// returned (the answer is repeated while the dialog stays up, since a message
// posted before the dialog is ready may be lost). After 60 s the dialog is
// cancelled, so a test fails rather than hangs.
class DialogAnswer {
public:
    DialogAnswer(DWORD thread, std::function<void(HWND)> answer)
        : worker_([this, thread, answer] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (!stop_) {
                  HWND dialog = nullptr;
                  EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(&dialog));
                  if (dialog) {
                      if (std::chrono::steady_clock::now() < end) {
                          answered_ = true;
                          answer(dialog);
                      } else {
                          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(dialog ? 500 : 50));
              }
          }) {}
    ~DialogAnswer() {
        stop_ = true;
        worker_.join();
    }
    bool answered() const { return answered_; }

private:
    static BOOL CALLBACK findDialog(HWND window, LPARAM found) {
        wchar_t cls[16] = {};
        GetClassNameW(window, cls, 16);
        if (IsWindowVisible(window) && std::wstring(cls) == L"#32770") {
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        }
        return TRUE;
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> answered_{false};
    std::thread worker_;
};

TEST(Win32Dialogs, FilterTextAndCodePage) {
    const std::wstring filter = BuildFilterText({{"Daskor Files for V50 (*.Q95)", "*.Q95"}, {"All files (*.*)", "*.*"}});
    const wchar_t expected[] = L"Daskor Files for V50 (*.Q95)\0*.Q95\0All files (*.*)\0*.*\0";
    EXPECT_EQ(filter, std::wstring(expected, sizeof expected / sizeof expected[0]));
    std::string back;
    EXPECT_TRUE(NarrowAnsi(WidenAnsi("C:\\tasks\\a.Q95"), back));
    EXPECT_EQ(back, "C:\\tasks\\a.Q95");
    // A character outside the ANSI code page cannot become a narrow path.
    EXPECT_FALSE(NarrowAnsi(L"\u4E2D.Q95", back));
}

TEST(Win32Dialogs, MessageBoxReturnsTheButton) {
    Win32UserInterface ui;
    DialogAnswer answer(GetCurrentThreadId(), [](HWND box) { PostMessageW(box, WM_COMMAND, IDNO, 0); });
    EXPECT_EQ(ui.show("Save current program ?", "Corvane's V50 Daskor", kMessageYesNoCancel | kMessageIconQuestion),
              kButtonNo);
    EXPECT_TRUE(answer.answered());
}

// One call of a file dialog on a thread of its own, answered by `answer`.
// Returns false when the call did not come back within 90 s: the test then
// fails instead of holding up the whole test program (the thread is left).
struct DialogCall {
    FileDialogRequest request;
    std::string path = "unchanged";
    bool chosen = false;
    std::atomic<bool> done{false};
    std::atomic<DWORD> thread{0};
    std::atomic<char32_t> refused{0};  // the character the dialog's answer was refused for
};

bool runOpenDialog(const std::shared_ptr<DialogCall>& call, std::function<void(HWND)> answer, bool& answered) {
    std::thread worker([call] {
        call->thread = GetCurrentThreadId();
        Win32UserInterface ui;
        ui.refusedName = [call](WindowHandle, char32_t character) { call->refused = character; };
        call->chosen = ui.chooseFileToOpen(call->request, call->path);
        call->done = true;
    });
    while (call->thread == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DialogAnswer responder(call->thread, std::move(answer));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!call->done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answered = responder.answered();
    if (!call->done) {
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

// The answer that types `name` into the dialog's file name box (a combo box,
// cmb13, or an edit box, edt1) and presses OK.
std::function<void(HWND)> chooseName(std::wstring name) {
    return [name](HWND dialog) {
        for (int id : {0x47C, 0x480})
            if (HWND box = GetDlgItem(dialog, id))
                SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
}

TEST(Win32Dialogs, OpenDialogCancelledAndChosen) {
    daskor_test::TempDir dir;
    const std::string task = dir.file("t.Q95");
    daskor_test::writeFile(task, "V500R4.005");
    FileDialogRequest request;
    request.filters = {{"Daskor Files for V50 (*.Q95)", "*.Q95"}};
    request.folder = dir.path();
    request.defaultExtension = "Q95";

    auto cancelled = std::make_shared<DialogCall>();
    cancelled->request = request;
    bool answered = false;
    ASSERT_TRUE(runOpenDialog(
        cancelled, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }, answered))
        << "the open dialog did not come back";
    EXPECT_TRUE(answered);
    EXPECT_FALSE(cancelled->chosen);
    EXPECT_EQ(cancelled->path, "unchanged");

    auto chosen = std::make_shared<DialogCall>();
    chosen->request = request;
    ASSERT_TRUE(runOpenDialog(chosen, chooseName(WidenAnsi(task)), answered)) << "the open dialog did not come back";
    EXPECT_TRUE(answered);
    EXPECT_TRUE(chosen->chosen);
    EXPECT_EQ(_stricmp(chosen->path.c_str(), task.c_str()), 0) << chosen->path;
}

// Fault mended: a file whose name the code page lacks a character of came back
// from the dialog as a Cancel, without a word. It is refused by name.
TEST(Win32Dialogs, OpenDialogRefusesANameOutsideTheCodePage) {
    daskor_test::TempDir dir;
    const std::wstring name = WidenAnsi(dir.path()) + L"\\\u4E2D.Q95";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    auto call = std::make_shared<DialogCall>();
    call->request.filters = {{"All files (*.*)", "*.*"}};
    call->request.folder = dir.path();
    bool answered = false;
    ASSERT_TRUE(runOpenDialog(call, chooseName(name), answered)) << "the open dialog did not come back";
    EXPECT_TRUE(answered);
    EXPECT_FALSE(call->chosen);
    EXPECT_EQ(call->path, "unchanged");
    EXPECT_EQ(call->refused, U'\u4E2D');
}

}  // namespace

#endif
