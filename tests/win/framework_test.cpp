// The add-in framework's Windows primitives under Wine: threads, locks and
// thread ids, the timer, the debug log file in the user's temporary folder,
// UTF-8 file paths, and the text conversions - terminal text is Windows-1251
// whatever the ANSI code page; narrow text of C callers follows the ANSI code
// page. The suite runs twice: with a Western and with a Cyrillic code page.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DebugLogger.h"
#include "FileSystem.h"
#include "StringConvert.h"
#include "Thread.h"
#include "Timer.h"
#include "WinRig.h"

namespace {

std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list)
        out.push_back(static_cast<char>(b));
    return out;
}

// ---------------------------------------------------------------- threads

struct Seen {
    ThreadId id = 0;
    std::atomic<DWORD> system{0};
    std::atomic<bool> go{false};
};

void recordId(void* raw) {
    auto* seen = static_cast<Seen*>(raw);
    while (!seen->go)
        Sleep(1);
    seen->id = ThisThread::getId();
    seen->system = GetCurrentThreadId();
}

TEST(WinThread, RunsJoinsAndNamesItsThreadWithTheSystemId) {
    Seen seen;
    Thread thread(recordId, &seen);
    EXPECT_TRUE(thread.joinable());
    const ThreadId id = thread.getId();
    EXPECT_NE(id, 0u);
    seen.go = true;
    thread.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(thread.getId(), 0u);  // finished
    EXPECT_EQ(seen.id, id);
    EXPECT_EQ(seen.id, static_cast<ThreadId>(seen.system));
    EXPECT_NE(seen.id, ThisThread::getId());
    EXPECT_EQ(ThisThread::getId(), static_cast<ThreadId>(GetCurrentThreadId()));
    EXPECT_GE(Thread::HardwareConcurrency(), 1u);
}

void quick(void*) {}

// Polls `done` every 2 ms until it holds or 30 s have passed.
bool within30s(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until)
        Sleep(2);
    return done();
}

TEST(WinThread, FinishedThreadIsJoinedAtOnceAndDetachLetsItGo) {
    Thread finished(quick, nullptr);
    EXPECT_TRUE(within30s([&] { return !finished.joinable(); }));
    finished.join();  // returns at once

    // The detached thread outlives this scope's stack: its data must not.
    static Seen seen;
    Thread detached(recordId, &seen);
    detached.detach();
    EXPECT_FALSE(detached.joinable());
    seen.go = true;
    EXPECT_TRUE(within30s([&] { return seen.system != 0; }));
}

struct Shared {
    Mutex mutex;
    long plain = 0;
    AtomicNumber<long> counter{1};
    std::vector<long> taken;
};

void work(void* raw) {
    auto* shared = static_cast<Shared*>(raw);
    for (int i = 0; i < 2000; ++i) {
        const long value = shared->counter.fetchAndIncrement();
        MutexLocker lock(shared->mutex);
        ++shared->plain;
        shared->taken.push_back(value);
    }
}

TEST(WinThread, LockOrdersThreadsAndTheCounterNeverRepeats) {
    Shared shared;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(std::make_unique<Thread>(work, &shared));
    for (auto& t : threads)
        t->join();
    EXPECT_EQ(shared.plain, 8000);
    std::sort(shared.taken.begin(), shared.taken.end());
    EXPECT_TRUE(std::adjacent_find(shared.taken.begin(), shared.taken.end()) == shared.taken.end());
    EXPECT_EQ(shared.taken.front(), 1);
    EXPECT_EQ(shared.taken.back(), 8000);
}

// What the timer counts lies within what the steady clock counted around
// it, however long the machine stalls in between.
TEST(WinTimer, CountsRealSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const Clock::time_point made = Clock::now();
    Timer timer;
    Sleep(60);
    const double elapsed = timer.elapsed();
    EXPECT_GE(elapsed, 0.05);
    EXPECT_LE(elapsed, secondsSince(made));
    const Clock::time_point restarted = Clock::now();
    timer.restart();
    const double again = timer.elapsed();
    EXPECT_GE(again, 0.0);
    EXPECT_LE(again, secondsSince(restarted));
}

// ---------------------------------------------------------------- text

TEST(WinText, TerminalTextIsWindows1251WhateverTheAnsiCodePage) {
    EXPECT_EQ(StringConvert::UnicodeToAnsi(L"Тест Ёж №5"),
              bytes({0xD2, 0xE5, 0xF1, 0xF2, 0x20, 0xA8, 0xE6, 0x20, 0xB9, 0x35}));
    EXPECT_EQ(StringConvert::UnicodeToAnsi(L"a\u4E2Db"), "a?b");
    EXPECT_EQ(StringConvert::Cp1251ToUnicode(bytes({0xD2, 0xE5, 0xF1, 0xF2})), L"Тест");
    EXPECT_EQ(StringConvert::UnicodeToUtf8(L"Тест"), bytes({0xD0, 0xA2, 0xD0, 0xB5, 0xD1, 0x81, 0xD1, 0x82}));
}

TEST(WinText, NarrowTextOfCallersFollowsTheAnsiCodePage) {
    EXPECT_EQ(StringConvert::AnsiToUnicode("COM1"), L"COM1");
    EXPECT_EQ(StringConvert::AnsiToUnicode(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(StringConvert::AnsiToUnicode(""), L"");
    const std::string high = bytes({0xD2, 0xE5, 0xF1, 0xF2});
    if (GetACP() == 1251) {
        EXPECT_EQ(StringConvert::AnsiToUnicode(high), L"Тест");
    } else if (GetACP() == 1252) {
        EXPECT_EQ(StringConvert::AnsiToUnicode(high), L"\u00D2\u00E5\u00F1\u00F2");
    } else {
        ADD_FAILURE() << "code page " << GetACP();
    }
}

// A narrow field that the driver gave out in Windows-1251 comes back as
// what it stands for under every ANSI code page; the caller's own text in
// its code page as long as its characters exist in Windows-1251.
TEST(WinText, CallerTextOrWindows1251GivenOut) {
    CPINFO info;  // the ANSI code page has one byte a character
    EXPECT_TRUE(GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1);
    EXPECT_EQ(StringConvert::CallerTextToUnicode(bytes({0xE4, 0xE2, 0xE0, 0x20, 0xA8, 0xB9, 0x88})), L"два Ё№€");
    EXPECT_EQ(StringConvert::CallerTextToUnicode("222"), L"222");
    if (GetACP() == 1252) {
        EXPECT_EQ(StringConvert::CallerTextToUnicode(bytes({0x80, 0x35, 0xAB})), L"€5«");  // the caller's
        EXPECT_EQ(StringConvert::CallerTextToUnicode(bytes({0x43, 0x61, 0x66, 0xE9})), L"Cafй");
    } else if (GetACP() == 1251) {
        EXPECT_EQ(StringConvert::CallerTextToUnicode(bytes({0xF2, 0xF0, 0xE8, 0x20, 0x80})), L"три Ђ");
    } else {
        ADD_FAILURE() << "code page " << GetACP();
    }
}

TEST(WinText, CodePageOfThisRun) {
    const char* expected = std::getenv("TAM_EXPECT_ACP");
    if (expected != nullptr) {
        EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
    }
}

// ---------------------------------------------------------------- files

TEST(WinFiles, Utf8PathsOpenThroughTheWideCalls) {
    const std::string folder = winrig::windowsPath(winrig::newFolder("files"));
    const std::string path = folder + "\\" + StringConvert::UnicodeToUtf8(L"Документ №1.txt");
    std::FILE* file = OpenFile(path, "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite("abc", 1, 3, file), 3u);
    EXPECT_TRUE(FlushToDisk(file));
    std::fclose(file);
    const std::wstring wide = std::wstring(folder.begin(), folder.end()) + L"\\Документ №1.txt";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(OpenFile(folder + "\\missing\\x.txt", "rb"), nullptr);
}

TEST(WinLog, LogFileInTheTemporaryFolder) {
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    log->outputToTempFile("TamFrameworkTest_debug.log");
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH + 1, temp);
    EXPECT_EQ(log->path(), std::string(temp) + "TamFrameworkTest_debug.log");
    EXPECT_EQ(log->oldPath(), log->path() + ".old");

    // A folder with a Cyrillic name: the path is UTF-8.
    const std::string folder = winrig::windowsPath(winrig::newFolder("log"));
    const std::string path = folder + "\\" + StringConvert::UnicodeToUtf8(L"журнал.log");
    log->outputToFile(path.c_str());
    log->setEnabled(true);
    log->message("Class::function", ' ', "value %d", 42);
    log->setEnabled(false);
    log->message("Class::function", ' ', "dropped");
    const std::wstring wide = std::wstring(folder.begin(), folder.end()) + L"\\журнал.log";
    std::FILE* file = _wfopen(wide.c_str(), L"rb");
    ASSERT_NE(file, nullptr);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const std::string text(buffer, n);
    EXPECT_EQ(text.substr(0, 2), " [");
    EXPECT_NE(text.find("][Class::function]: value 42\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

}  // namespace
