// pellix_end_check: the component's library at the end of its host. A host
// loads the library as the platform does (or a C program through its C
// interface), starts the server, perhaps takes a terminal's event, and then
// unloads the library or ends the process, with or without releasing the
// object first. Each such end must come within a bound: no hang, no crash and
// no report of a sanitizer, also when a thread the library started begins
// late (a busy machine).
//
//   pellix_end_check LIBRARY ROUNDS      every row of the table, ROUNDS rounds each
//   pellix_end_check LIBRARY ROUNDS TEXT the rows whose name holds TEXT
//   pellix_end_check LIBRARY --round ROW  one round of one row (a process of its own)
//   pellix_end_check DLL --cycles N MODE  Windows: what N cycles of load and unload
//                                         leave in one process (figures, no check)
//
// The table runs each round as a process of its own and waits for it at most
// kRoundSeconds; a row stops at its first failed round. Exit status 0 when
// every round of every row ended cleanly. On Windows an unload must also have
// closed the handles the library's own code opened after its load through the
// imports the check follows (its threads, their events, its files).
//
// Late threads: on Linux the program runs with the preloaded library
// late_threads (tests/support/preload), which holds the next thread created
// back until it is joined; on Windows the program holds it itself, through
// the library's own imports: right after the thread has begun, until the end
// begins and the library waits for something on another thread (the unload's
// own wait, under the loader's lock).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostLoader.h"
#include "wifi_component/include/pellix.h"
extern "C" {
#include "capi_platform.h"
}

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testhost::HostValue;
using testhost::Text;

// A round that takes longer fails: far below the 30 s after which a Windows
// unload ends a thread that has not left its work, so that such an end never
// passes unseen.
constexpr int kRoundSeconds = 20;
constexpr int kFailStatus = 3;  // a round's own failure (fail)
constexpr int kEventWaitMs = 10000;  // within the round's limit, so that the round says why
constexpr int kUnloadWaitMs = 8000;  // after the event came: with kEventWaitMs within the round's limit
constexpr int kThreadsGoneMs = 10000;
constexpr int kServerStopWaitMs = 15000;
const char kPacket[] = "Q11\001Z1\002;Z1/1\r";

enum class Interface { host, program };
enum class Moment { started, event };
// The end comes from the host (or program) thread, or from inside the
// component's own event: the host's event handler, or the program's callback,
// ends the process there (and in a row that releases the object, releases it
// there first), or unloads the library there, which a host must not do: that
// unload must still return, never hang nor crash. The handler then ends the
// process right there on the event's thread, which never returns into the
// code that is gone.
enum class End { unload, exit, exitInEvent, unloadInEvent };

struct Row {
    const char* name;
    Interface face;
    Moment moment;
    bool detachFirst;    // the control: the server stopped before the end
    bool releaseObject;  // Done and DestroyObject (a program: pellixDestroy); inside the event with End::exitInEvent
    bool lateWorker;     // the first thread the start makes begins late
    End end;
    bool callInEvent = false;  // the host's event handler calls the component while the end runs
    bool callsAfterEnd = false;  // the program's own end (after the library's) stops and destroys its object
    // The program's callback destroys its object (many terminals sending
    // packets, so that the destruction has much to close), and the end comes
    // from the program's thread while it does.
    bool destroyInCallback = false;
    // After an unload the program goes on: it uses the heap, makes threads,
    // loads another library and the component again. On Windows a DLL whose
    // end-of-thread callback holds the heap's lock a while is loaded first
    // (thread_end_heap.c), as a program's run-time library may be: an end
    // that ends a thread inside the system's end of a thread leaves that lock
    // held, and the program hangs.
    bool goesOn = false;
    // The start fails: another socket holds the port.
    bool startFails = false;
};

// clang-format off
const Row kRows[] = {
    //  name                                        interface           moment           detach release late   end          call in event, calls after end
    {"unload after Attach, object released",        Interface::host,    Moment::started, false, true,  false, End::unload},
    {"unload after Attach, nothing released",       Interface::host,    Moment::started, false, false, false, End::unload},
    {"unload after an event, object released",      Interface::host,    Moment::event,   false, true,  false, End::unload},
    {"unload after an event, nothing released",     Interface::host,    Moment::event,   false, false, false, End::unload},
    {"unload after Attach, worker begins late",     Interface::host,    Moment::started, false, true,  true,  End::unload},
    {"exit after Attach, object released",          Interface::host,    Moment::started, false, true,  false, End::exit},
    {"exit after Attach, nothing released",         Interface::host,    Moment::started, false, false, false, End::exit},
    {"exit after an event, object released",        Interface::host,    Moment::event,   false, true,  false, End::exit},
    {"exit after an event, nothing released",       Interface::host,    Moment::event,   false, false, false, End::exit},
    {"exit after Attach, worker begins late",       Interface::host,    Moment::started, false, true,  true,  End::exit},
    {"C program: unload after an event",            Interface::program, Moment::event,   false, false, false, End::unload},
    {"C program: exit after an event",              Interface::program, Moment::event,   false, false, false, End::exit},
    {"C program: exit after start, worker late",    Interface::program, Moment::started, false, false, true,  End::exit},
    {"C program: unload after start, worker late",  Interface::program, Moment::started, false, false, true,  End::unload},
    {"unload while the host's event calls back",    Interface::host,    Moment::event,   false, false, false, End::unload, true},
    {"exit while the host's event calls back",      Interface::host,    Moment::event,   false, false, false, End::exit,   true},
    {"C program: exit, its own end calls after",    Interface::program, Moment::event,   false, false, false, End::exit,   false, true},
    {"exit in the host's event",                    Interface::host,    Moment::event,   false, false, false, End::exitInEvent},
    {"exit in the host's event, object released",   Interface::host,    Moment::event,   false, true,  false, End::exitInEvent},
    {"C program: exit in its callback",             Interface::program, Moment::event,   false, false, false, End::exitInEvent},
    {"C program: pellixDestroy, exit in callback",  Interface::program, Moment::event,   false, true,  false, End::exitInEvent},
    {"unload in the host's event, then exit",       Interface::host,    Moment::event,   false, false, false, End::unloadInEvent},
    {"C program: unload in callback, then exit",    Interface::program, Moment::event,   false, false, false, End::unloadInEvent},
    {"control: Detach, then unload",                Interface::host,    Moment::event,   true,  true,  false, End::unload},
    {"control: Detach, then exit",                  Interface::host,    Moment::event,   true,  true,  false, End::exit},
    {"C program: pellixDestroy in the callback, main returns meanwhile",
                                                    Interface::program, Moment::started, false, false, false, End::exit,   false, false, true},
    {"C program: pellixDestroy in the callback, unloads meanwhile",
                                                    Interface::program, Moment::started, false, false, false, End::unload, false, false, true},
    {"C program: pellixDestroy in the callback, unloads meanwhile, goes on",
                                                    Interface::program, Moment::started, false, false, false, End::unload, false, false, true, true},
    {"C program: exit after a failed start (port taken)",
                                                    Interface::program, Moment::started, false, false, false, End::exit,   false, false, false, false, true},
};
// clang-format on
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// ---------------------------------------------------------------- late threads

#if defined(_WIN32)

// The library's imports of three kernel functions, replaced in its own import
// table. The armed number of threads it creates next are held back right
// after they have begun (when a new thread says so, with SetEvent), before
// they run anything of their own, until the end begins: then the first wait
// or signal of another thread in the library (the unload's own, under the
// loader's lock) lets them go.
namespace late {

using CreateThreadFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);
using SetEventFn = BOOL(WINAPI*)(HANDLE);
using WaitFn = DWORD(WINAPI*)(HANDLE, DWORD);

constexpr DWORD kLongestHoldMs = 60000;

CreateThreadFn g_create = nullptr;
SetEventFn g_setEvent = nullptr;
WaitFn g_wait = nullptr;
std::atomic<int> g_armed{0};
std::atomic<int> g_heldCount{0};
std::atomic<bool> g_ending{false};
HANDLE g_release = nullptr;  // manual reset: the held threads go on
CRITICAL_SECTION g_lock;
std::vector<DWORD> g_toHold;  // ids of armed threads not held yet, under g_lock

// True when this new thread is to be held (the armed number counts down).
bool takeArmed() {
    int armed = g_armed.load();
    while (armed > 0 && !g_armed.compare_exchange_weak(armed, armed - 1)) {
    }
    return armed > 0;
}

// Whether the calling thread is an armed thread not held yet (and now held).
bool holdThisThread() {
    const DWORD self = GetCurrentThreadId();
    EnterCriticalSection(&g_lock);
    bool hold = false;
    for (auto it = g_toHold.begin(); it != g_toHold.end(); ++it) {
        if (*it == self) {
            g_toHold.erase(it);
            hold = true;
            break;
        }
    }
    LeaveCriticalSection(&g_lock);
    return hold;
}

// Another thread of the library waits or signals once the end has begun:
// the held threads go on.
void releaseIfEnding() {
    if (g_ending.load())
        g_setEvent(g_release);
}

HANDLE WINAPI createThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID argument,
                           DWORD flags, LPDWORD id) {
    if (!takeArmed())
        return g_create(security, stack, start, argument, flags, id);
    DWORD made = 0;
    EnterCriticalSection(&g_lock);  // the thread is known before it can begin
    const HANDLE thread = g_create(security, stack, start, argument, flags, &made);
    if (thread != nullptr)
        g_toHold.push_back(made);
    LeaveCriticalSection(&g_lock);
    if (id != nullptr)
        *id = made;
    return thread;
}

BOOL WINAPI setEvent(HANDLE event) {
    if (!holdThisThread()) {
        releaseIfEnding();
        return g_setEvent(event);
    }
    ++g_heldCount;
    const BOOL result = g_setEvent(event);  // the thread has begun
    g_wait(g_release, kLongestHoldMs);
    return result;
}

DWORD WINAPI waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    releaseIfEnding();
    return g_wait(handle, milliseconds);
}

// Replaces the entry of `name` imported from `from` in the module's import
// table; the replaced address, or null.
void* replaceImport(HMODULE module, const char* from, const char* name, void* replacement) {
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return nullptr;
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name != 0;
         ++import) {
        if (_stricmp(reinterpret_cast<const char*>(base + import->Name), from) != 0 ||
            import->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                continue;
            DWORD old = 0;
            VirtualProtect(&addresses->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            void* previous = reinterpret_cast<void*>(addresses->u1.Function);
            addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof(void*), old, &old);
            return previous;
        }
    }
    return nullptr;
}

// Holds the next `count` threads of the library back; false when it cannot.
bool arm(void* library, int count) {
    InitializeCriticalSection(&g_lock);
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto module = static_cast<HMODULE>(library);
    g_create = reinterpret_cast<CreateThreadFn>(
        replaceImport(module, "kernel32.dll", "CreateThread", reinterpret_cast<void*>(&createThread)));
    g_setEvent =
        reinterpret_cast<SetEventFn>(replaceImport(module, "kernel32.dll", "SetEvent", reinterpret_cast<void*>(&setEvent)));
    g_wait = reinterpret_cast<WaitFn>(
        replaceImport(module, "kernel32.dll", "WaitForSingleObject", reinterpret_cast<void*>(&waitForSingleObject)));
    if (g_release == nullptr || g_create == nullptr || g_setEvent == nullptr || g_wait == nullptr)
        return false;
    g_armed = count;
    return true;
}

// How many threads were held back so far.
int held() { return g_heldCount.load(); }

// The end begins: the held threads go on at the library's next wait or signal.
void ending() { g_ending = true; }

}  // namespace late

// A thread of the library caught where the end of a Windows process may find
// it: inside the threading library of the C++ run-time linked into the
// library, while that holds its lock for making a condition (the first wait
// on a condition makes it, two semaphores among it). Armed, the next thread
// the library makes is held inside its first such making (the library's
// import of CreateSemaphoreA, followed below), until the process ends.
namespace caught {

constexpr DWORD kLongestHoldMs = 60000;

std::atomic<bool> g_armed{false};
std::atomic<DWORD> g_thread{0};  // the thread to catch
HANDLE g_caught = nullptr;       // manual reset: it is caught

void arm() {
    g_caught = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_armed = g_caught != nullptr;
}

// The library made a thread.
void made(HANDLE thread) {
    if (thread != nullptr && g_armed.exchange(false))
        g_thread = GetThreadId(thread);
}

// The library makes a semaphore: the thread to catch is held there.
void making() {
    DWORD self = GetCurrentThreadId();
    if (self == 0 || !g_thread.compare_exchange_strong(self, 0))
        return;
    SetEvent(g_caught);
    Sleep(kLongestHoldMs);
}

// Whether the thread was caught within `milliseconds`.
bool wait(DWORD milliseconds) {
    return g_caught != nullptr && WaitForSingleObject(g_caught, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace caught

// The handles the library opens through its own imports, each until it is
// closed through them. The library's own code makes its threads, their
// events and its files; the C++ run-time linked into it makes the other kinds
// (its locks' semaphores, and for each thread that waits on one of its locks
// an event and the thread's handle).
namespace opened {

enum Kind { thread, event, file, runtimeEvent, runtimeSemaphore, runtimeThreadHandle, kKinds };
const char* const kKindNames[kKinds] = {"thread", "event", "file", "run-time event", "run-time semaphore",
                                        "run-time thread handle"};
constexpr int kOwnKinds = runtimeEvent;  // the kinds below it are the library's own code's

using CreateThreadFn = late::CreateThreadFn;
using CreateEventWFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR);
using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using CreateEventAFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
using CreateSemaphoreAFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR);
using DuplicateHandleFn = BOOL(WINAPI*)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

CreateThreadFn g_thread = nullptr;
CreateEventWFn g_eventW = nullptr;
CreateFileWFn g_fileW = nullptr;
CreateEventAFn g_eventA = nullptr;
CreateSemaphoreAFn g_semaphore = nullptr;
DuplicateHandleFn g_duplicate = nullptr;
CloseHandleFn g_close = nullptr;
struct Lock {
    Lock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
} g_lock;
std::vector<std::pair<HANDLE, Kind>> g_open;  // under g_lock

HANDLE add(HANDLE handle, Kind kind) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        EnterCriticalSection(&g_lock.section);
        g_open.emplace_back(handle, kind);
        LeaveCriticalSection(&g_lock.section);
    }
    return handle;
}

HANDLE WINAPI createThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID argument,
                           DWORD flags, LPDWORD id) {
    const HANDLE made = add(g_thread(security, stack, start, argument, flags, id), thread);
    caught::made(made);
    return made;
}
HANDLE WINAPI createEventW(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCWSTR name) {
    return add(g_eventW(security, manual, initial, name), event);
}
HANDLE WINAPI createFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE from) {
    return add(g_fileW(name, access, share, security, disposition, flags, from), file);
}
HANDLE WINAPI createEventA(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCSTR name) {
    return add(g_eventA(security, manual, initial, name), runtimeEvent);
}
HANDLE WINAPI createSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initial, LONG most, LPCSTR name) {
    caught::making();
    return add(g_semaphore(security, initial, most, name), runtimeSemaphore);
}
BOOL WINAPI duplicateHandle(HANDLE fromProcess, HANDLE source, HANDLE toProcess, LPHANDLE target, DWORD access,
                            BOOL inherit, DWORD options) {
    const BOOL done = g_duplicate(fromProcess, source, toProcess, target, access, inherit, options);
    if (done && target != nullptr && toProcess == GetCurrentProcess())
        add(*target, runtimeThreadHandle);
    return done;
}
BOOL WINAPI closeHandle(HANDLE handle) {
    EnterCriticalSection(&g_lock.section);
    for (auto it = g_open.begin(); it != g_open.end(); ++it) {
        if (it->first == handle) {
            g_open.erase(it);
            break;
        }
    }
    LeaveCriticalSection(&g_lock.section);
    return g_close(handle);
}

template <class Fn>
bool replace(HMODULE module, const char* name, Fn& previous, Fn replacement) {
    void* const old = late::replaceImport(module, "kernel32.dll", name, reinterpret_cast<void*>(replacement));
    if (old == nullptr)
        return false;
    previous = reinterpret_cast<Fn>(old);
    return true;
}

// From now on the handles of this load of the library are followed; false
// when they cannot be.
bool follow(void* library) {
    const auto module = static_cast<HMODULE>(library);
    return replace(module, "CreateThread", g_thread, &createThread) &
           replace(module, "CreateEventW", g_eventW, &createEventW) &
           replace(module, "CreateFileW", g_fileW, &createFileW) &
           replace(module, "CreateEventA", g_eventA, &createEventA) &
           replace(module, "CreateSemaphoreA", g_semaphore, &createSemaphoreA) &
           replace(module, "DuplicateHandle", g_duplicate, &duplicateHandle) &
           replace(module, "CloseHandle", g_close, &closeHandle);
}

// The handles followed that are still open, counted by kind ("none"), those
// of the library's own code or all.
std::string left(bool ownOnly) {
    int counts[kKinds] = {};
    EnterCriticalSection(&g_lock.section);
    for (const auto& handle : g_open)
        ++counts[handle.second];
    LeaveCriticalSection(&g_lock.section);
    std::string text;
    for (int kind = 0; kind < (ownOnly ? kOwnKinds : kKinds); ++kind) {
        if (counts[kind] > 0)
            text += (text.empty() ? "" : ", ") + std::to_string(counts[kind]) + " " + kKindNames[kind];
    }
    return text.empty() ? "none" : text;
}

}  // namespace opened

#else

namespace late {

template <class Fn>
Fn preloaded(const char* name) {
    void* address = dlsym(RTLD_DEFAULT, name);
    Fn fn = nullptr;
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

// The preloaded library's switch.
bool arm(void*, int count) {
    const auto armFn = preloaded<void (*)(int)>("tam_late_threads_arm");
    if (armFn == nullptr)
        return false;
    armFn(count);
    return true;
}

int held() {
    const auto heldFn = preloaded<int (*)()>("tam_late_threads_held");
    return heldFn != nullptr ? heldFn() : 0;
}

// The preloaded library lets a held thread go when it is waited for.
void ending() {}

}  // namespace late

#endif

// ---------------------------------------------------------------- the process's threads

// The ids of the process's threads.
std::vector<unsigned long> processThreads() {
    std::vector<unsigned long> ids;
#if defined(_WIN32)
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
#else
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            // A thread that has ended but is still being taken down is gone.
            const std::string stat = std::string("/proc/self/task/") + entry->d_name + "/stat";
            if (FILE* file = std::fopen(stat.c_str(), "r")) {
                char text[512] = {0};
                const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
                std::fclose(file);
                const char* state = std::strrchr(text, ')');
                if (read > 0 && state != nullptr && (state[2] == 'Z' || state[2] == 'X'))
                    continue;
            }
            ids.push_back(std::strtoul(entry->d_name, nullptr, 10));
        }
        closedir(tasks);
    }
#endif
    return ids;
}

// ---------------------------------------------------------------- one round

// The host's connection: counts the events; in a row that says so, the first
// event's handler waits until the end has stopped the server (the component
// is then being destroyed) and calls the component from there, as a host
// that answers inside its event handler does; or it answers the event and
// ends the process right there (releasing the object first where the row
// says so).
class EndConnection final : public testhost::EventConnection {
public:
    std::atomic<int> events{0};
    std::atomic<bool> callInEvent{false};
    std::atomic<bool> exitInEvent{false};
    std::atomic<bool> releaseInEvent{false};
    std::atomic<bool> unloadInEvent{false};
    std::atomic<int> port{0};
    std::atomic<int> calledBack{0};  // 1 after the call made from inside the event

private:
    bool takeEvent(const Text&) override;
};

// What a host keeps for as long as the component may use it: never destroyed
// (the process may end with the component still running).
struct Host {
    testhost::MemoryLedger memory;
    EndConnection connection;
    std::unique_ptr<testhost::AddInLibrary> library;
    std::unique_ptr<testhost::Component> component;
    PellixObject* program = nullptr;
    std::atomic<int> programEvents{0};
};

Host& host() {
    static Host& kept = *new Host;
    return kept;
}

// Set when the unload made inside the event has returned.
std::atomic<bool> g_unloadReturned{false};

// Inside the event, from the handler's own frame: unloads the library and, once
// that has returned, ends the process on this thread, which thus never
// returns into the unloaded code.
[[noreturn]] void unloadAndEnd() {
    host().library.reset();
    g_unloadReturned = true;
    std::_Exit(0);
}

bool EndConnection::takeEvent(const Text&) {
    ++events;
    if (exitInEvent.load()) {
        std::vector<HostValue> answer(9, HostValue::string(Text()));
        answer[0] = HostValue::string(u"Z1");
        answer[1] = HostValue::string(u"OK");
        host().component->call(u"Answer", answer);
        if (releaseInEvent.load()) {
            host().component->done();
            host().component.reset();  // DestroyObject
        }
        std::exit(0);
    }
    if (unloadInEvent.exchange(false))
        unloadAndEnd();
    if (!callInEvent.exchange(false))
        return true;
    // The end stops the server before it waits for this handler.
    const double deadline = now_ms() + kServerStopWaitMs;
    while (now_ms() < deadline) {
        const net_socket probe = net_connect(port.load());
        if (probe < 0)
            break;
        net_close(probe);
        sleep_ms(2);
    }
    const testhost::CallResult version = host().component->call(u"GetVersion", {});
    calledBack = version.ok ? 1 : 2;
    return true;
}

// Ends the round's process with the check's own failure. On Windows the end
// does not wait for the loader's lock, which an unload that hangs inside the
// event holds.
[[noreturn]] void fail(const char* what) {
    std::printf("FAIL %s\n", what);
    std::fflush(stdout);
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), kFailStatus);
#endif
    std::_Exit(kFailStatus);
}

// The C interface's functions, from the library.
struct ProgramApi {
    int(PELLIX_CALL* create)(PellixObject**) = nullptr;
    int(PELLIX_CALL* destroy)(PellixObject*) = nullptr;
    int(PELLIX_CALL* setCallback)(PellixObject*, PellixEventCallback, void*) = nullptr;
    int(PELLIX_CALL* setProperties)(PellixObject*, long, long, long) = nullptr;
    int(PELLIX_CALL* start)(PellixObject*) = nullptr;
    int(PELLIX_CALL* stop)(PellixObject*) = nullptr;
};

template <class Fn>
void load(Fn& slot, const char* name) {
    void* address = host().library->symbol(name);
    if (address == nullptr)
        fail(name);
    std::memcpy(&slot, &address, sizeof slot);
}

ProgramApi g_api;

// ---- the program's callback destroys its object while the end comes

constexpr int kDestroyingTerminals = 50;
std::atomic<bool> g_destroyingRow{false};
std::atomic<bool> g_destroyBegun{false};
std::atomic<bool> g_destroyReturned{false};

// In such a row, the first event's callback destroys the object (and tells
// when it begins and when pellixDestroy has returned): true.
bool destroyedInCallback() {
    if (!g_destroyingRow.load())
        return false;
    if (!g_destroyBegun.exchange(true)) {
        g_api.destroy(host().program);
        g_destroyReturned = true;
    }
    return true;
}

// The terminals connect and send their packets; returns as soon as the first
// event's callback has begun to destroy the object.
void destroyingInTheCallback(int port) {
    g_destroyingRow = true;
    std::vector<net_socket> terminals;
    for (int i = 0; i < kDestroyingTerminals; ++i) {
        terminals.push_back(net_connect(port));
        if (terminals.back() < 0)
            fail("no terminal");
    }
    for (const net_socket terminal : terminals) {
        if (net_send(terminal, kPacket, sizeof kPacket - 1) != 0 && !g_destroyBegun.load())
            fail("no terminal");
    }
    const double deadline = now_ms() + kEventWaitMs;
    while (!g_destroyBegun.load()) {
        if (now_ms() >= deadline)
            fail("no event");
        std::this_thread::yield();
    }
}

// The library's end waits for a destruction in progress and for the worker
// it ran on: pellixDestroy has returned in the callback by then (Linux, at
// either end; Windows at an unload: at the end of a Windows process the
// system ends the worker first).
void checkDestroyReturned() {
    if (!g_destroyReturned.load()) {
        std::printf("FAIL the library's end did not wait for the pellixDestroy in progress in the callback\n");
        std::fflush(stdout);
        std::_Exit(7);
    }
}

std::atomic<bool> g_exitInCallback{false};
std::atomic<bool> g_destroyInCallback{false};
std::atomic<bool> g_unloadInCallback{false};

// Counts the events; in a row that says so, ends the process from inside the
// callback (destroying the object there first where the row says so).
int PELLIX_CALL onProgramEvent(void*, void*) {
    ++host().programEvents;
    if (destroyedInCallback())
        return 0;
    if (g_exitInCallback.load()) {
        if (g_destroyInCallback.load())
            g_api.destroy(host().program);
        std::exit(0);
    }
    if (g_unloadInCallback.exchange(false))
        unloadAndEnd();
    return 0;
}

int startHost(int port, void*) {
    testhost::Component& component = *host().component;
    const std::string digits = std::to_string(port);
    if (!component.setProp(4 /* Port */, HostValue::string(Text(digits.begin(), digits.end()))))
        return -1;
    const testhost::CallResult attached = component.call(u"Attach", {});
    return attached.ok && attached.result == HostValue::boolean(true) ? 0 : -1;
}

int startProgram(int port, void*) {
    g_api.setProperties(host().program, port, 1, 1);
    return g_api.start(host().program) == PELLIX_OK ? 0 : -1;
}

// A terminal connects and sends its packet; it stays connected until the end.
void sendPacket(int port) {
    const net_socket terminal = net_connect(port);
    if (terminal < 0 || net_send(terminal, kPacket, sizeof kPacket - 1) != 0)
        fail("no terminal");
}

// Waits at most `milliseconds` until `done` holds; whether it does.
template <class Done>
bool waitFor(Done done, int milliseconds) {
    const double deadline = now_ms() + milliseconds;
    while (!done()) {
        if (now_ms() >= deadline)
            return false;
        sleep_ms(5);
    }
    return true;
}

// Whether the row's event handler (the host's or the program's) was entered.
bool eventCame(const Row& row) {
    return (row.face == Interface::host ? host().connection.events.load() : host().programEvents.load()) > 0;
}

// A terminal's packet, and its event taken.
void takeEvent(int port, const Row& row) {
    sendPacket(port);
    if (!waitFor([&] { return eventCame(row); }, kEventWaitMs))
        fail("no event");
}

// A terminal's packet, whose event ends the process, or unloads the library
// and then ends the process there: this thread only waits for that end,
// touching nothing of the library. A process that has not ended by then
// fails the round: no event, an unload that did not return (a hang), or an
// end that did not come.
[[noreturn]] void endFromInsideTheEvent(int port, const Row& row) {
    sendPacket(port);
    if (row.end == End::unloadInEvent) {
        if (!waitFor([&] { return eventCame(row); }, kEventWaitMs))
            fail("no event");
        if (!waitFor([] { return g_unloadReturned.load(); }, kUnloadWaitMs))
            fail("the unload inside the event did not return");
    }
    // The end comes from the event's thread: nothing here to wait for but it.
    waitFor([] { return false; }, kEventWaitMs);
    fail("the process did not end from inside the event");
}

// At the end of a process whose library's destructors wait for the event
// worker (Linux), the call from inside the event has come by then.
void checkCalledBack() {
    if (host().connection.calledBack.load() != 1) {
        std::printf("FAIL the call made inside the event did not come back (%d)\n", host().connection.calledBack.load());
        std::fflush(stdout);
        std::_Exit(5);
    }
}

// The program's start on a port another socket of it listens on: it must
// fail. The port, which the socket holds to the end. On Windows the event
// worker the start made is then caught in its first wait, inside the
// threading library's lock (caught, above), and the process ends there.
int startOnATakenPort() {
    const net_socket holder = net_listen(0);
    const int taken = holder >= 0 ? net_port(holder) : 0;
    if (taken == 0)
        fail("no socket to take a port");
    g_api.setProperties(host().program, taken, 1, 1);
#if defined(_WIN32)
    caught::arm();
#endif
    if (g_api.start(host().program) == PELLIX_OK)
        fail("the start on a port taken did not fail");
#if defined(_WIN32)
    if (!caught::wait(kEventWaitMs))
        fail("the event worker was not caught in its first wait");
#endif
    return taken;
}

// After the unload the program goes on as programs do: it uses the heap,
// makes threads, loads another library and the component again (an object
// started and destroyed, then the unload). A step that never ends fails the
// round at its time limit.
void goOn(const std::string& path) {
    constexpr int kThreads = 20;
    const auto useTheHeap = [] {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (std::size_t size = 16; size <= (1u << 20); size *= 4)
            blocks.push_back(std::make_unique<char[]>(size));
#if defined(_WIN32)
        const HANDLE heap = GetProcessHeap();
        void* const block = HeapAlloc(heap, 0, 4096);
        if (block == nullptr)
            fail("no block of the process heap");
        HeapFree(heap, 0, block);
#endif
    };
    useTheHeap();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(useTheHeap);
    for (std::thread& thread : threads)
        thread.join();
#if defined(_WIN32)
    const HMODULE another = LoadLibraryW(L"version.dll");
    if (another == nullptr)
        fail("another library does not load");
    FreeLibrary(another);
#else
    void* const another = dlopen("librt.so.1", RTLD_NOW);
    if (another == nullptr)
        fail("another library does not load");
    dlclose(another);
#endif
    Host& h = host();
    h.library = std::make_unique<testhost::AddInLibrary>(path);
    load(g_api.create, "pellixCreate");
    load(g_api.destroy, "pellixDestroy");
    load(g_api.setProperties, "pellixSetProperties");
    load(g_api.start, "pellixStart");
    if (g_api.create(&h.program) != PELLIX_OK)
        fail("pellixCreate after the unload");
    if (net_start_server(startProgram, nullptr) == 0)
        fail("the server does not start after the unload");
    g_api.destroy(h.program);
    h.library.reset();
}

// A program's own end that runs after the library's (a destructor of an
// object made before the library was loaded): it stops and destroys its
// object, whose handle the library has ended by then (Linux; on Windows a
// program's end runs before its DLLs').
void programEndsItsObject() {
    g_api.stop(host().program);
    g_api.destroy(host().program);
}

int runOne(const std::string& path, const Row& row) {
#if defined(_WIN32)
    // Before anything makes a thread: every thread after it runs its callback at its end.
    if (row.goesOn && LoadLibraryA(TAM_THREAD_END_DLL) == nullptr)
        fail("the DLL with the end-of-thread callback does not load");
#endif
    if (net_start() != 0)
        fail("no sockets");
    if (row.callsAfterEnd)
        std::atexit(programEndsItsObject);
#if !defined(_WIN32)
    // Registered before the library is loaded: it runs after the library's
    // destructors. (At the end of a Windows process the system ends the
    // worker first.)
    if (row.callInEvent && row.end == End::exit)
        std::atexit(checkCalledBack);
    if (row.destroyInCallback && row.end == End::exit)
        std::atexit(checkDestroyReturned);
#endif
    Host& h = host();
    // ThreadSanitizer's run-time starts a thread of its own with the
    // process's first thread: it comes before the library's are counted.
    std::thread([] {}).join();
    const std::vector<unsigned long> before = processThreads();
    h.library = std::make_unique<testhost::AddInLibrary>(path);
#if defined(_WIN32)
    if (!opened::follow(h.library->nativeHandle()))
        fail("the library's handles cannot be followed");
#endif
    if (row.face == Interface::host) {
        h.component = std::make_unique<testhost::Component>(*h.library, u"Pellix", h.memory, h.connection);
    } else {
        load(g_api.create, "pellixCreate");
        load(g_api.destroy, "pellixDestroy");
        load(g_api.setCallback, "pellixSetEventCallback");
        load(g_api.setProperties, "pellixSetProperties");
        load(g_api.start, "pellixStart");
        load(g_api.stop, "pellixStop");
        if (g_api.create(&h.program) != PELLIX_OK)
            fail("pellixCreate");
        g_api.setCallback(h.program, onProgramEvent, nullptr);
    }
    // The start makes the event worker first, then the server's thread.
    if (row.lateWorker && !late::arm(h.library->nativeHandle(), 1))
        fail("the late threads cannot be armed");
    const int port = row.startFails ? startOnATakenPort()
                                    : net_start_server(row.face == Interface::host ? startHost : startProgram, nullptr);
    if (port == 0)
        fail("the server does not start");
    h.connection.port = port;
    h.connection.callInEvent = row.callInEvent;
    if (row.lateWorker && late::held() != 1)
        fail("the worker was not held back");
    if (row.end == End::exitInEvent || row.end == End::unloadInEvent) {
        const bool exits = row.end == End::exitInEvent;
        h.connection.releaseInEvent = row.releaseObject;
        h.connection.exitInEvent = exits;
        h.connection.unloadInEvent = !exits;
        g_destroyInCallback = row.releaseObject;
        g_exitInCallback = exits;
        g_unloadInCallback = !exits;
        endFromInsideTheEvent(port, row);
    }
    if (row.destroyInCallback)
        destroyingInTheCallback(port);
    if (row.moment == Moment::event)
        takeEvent(port, row);
    if (row.detachFirst) {
        if (row.face == Interface::host)
            h.component->call(u"Detach", {});
        else
            g_api.stop(h.program);
    }
    if (row.releaseObject) {
        if (row.face == Interface::host) {
            h.component->done();
            h.component.reset();  // DestroyObject
        } else {
            g_api.destroy(h.program);
        }
    }
    if (row.lateWorker)
        late::ending();
    if (row.end == End::exit)
        std::exit(0);  // with the library loaded and, perhaps, its object running
    h.library.reset();
    if (row.callInEvent)
        checkCalledBack();
    if (row.destroyInCallback)
        checkDestroyReturned();
#if defined(_WIN32)
    // What the library's own code opened it has closed, also of the threads
    // the unload ended. (What the run-time keeps of such a thread, as the
    // system does, stays: --cycles shows it.)
    const std::string leftOpen = opened::left(true);
    if (leftOpen != "none") {
        std::printf("FAIL the library left open after its unload: %s\n", leftOpen.c_str());
        std::fflush(stdout);
        std::_Exit(6);
    }
#endif
    // Nothing of the library runs any more: every thread it started has ended.
    // A thread that was waited for may still be listed for a moment while
    // the system takes it down: the check waits for that, a bounded time.
    const auto newThreads = [&] {
        std::vector<unsigned long> left;
        for (const unsigned long id : processThreads()) {
            if (std::find(before.begin(), before.end(), id) == before.end())
                left.push_back(id);
        }
        return left;
    };
    const double deadline = now_ms() + kThreadsGoneMs;
    std::vector<unsigned long> left = newThreads();
    while (!left.empty() && now_ms() < deadline) {
        sleep_ms(2);
        left = newThreads();
    }
    if (!left.empty()) {
        std::printf("FAIL thread %lu, which the library started, outlives its unload\n", left.front());
        std::fflush(stdout);
        std::_Exit(4);
    }
    if (row.goesOn)
        goOn(path);
    return 0;
}

#if defined(_WIN32)

// The process's open handles: the system's table of every process's handles,
// counted for this one (0 when the system does not give it).
unsigned long processHandles() {
    using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    struct Entry {
        USHORT process;
        USHORT creatorBackTraceIndex;
        UCHAR objectType;
        UCHAR attributes;
        USHORT handle;
        void* object;
        ULONG access;
    };
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    QueryFn query = nullptr;
    std::memcpy(&query, &found, sizeof query);
    if (query == nullptr)
        return 0;
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    while (query(16 /* handles */, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) ==
           static_cast<LONG>(0xC0000004L) /* too small */) {
        if (buffer.size() >= (64u << 20))
            return 0;
        buffer.resize(buffer.size() * 2);
    }
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    const auto* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(void*));
    unsigned long mine = 0;
    // The table keeps 16 bits of a process number: where numbers pass 65535
    // another process's handles may count too (Wine's numbers stay small).
    for (ULONG i = 0; i < count; ++i)
        mine += entries[i].process == static_cast<USHORT>(GetCurrentProcessId()) ? 1 : 0;
    return mine;
}

// The process's committed private memory, region by region.
std::size_t committedPrivate() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += region.RegionSize;
    }
    return total;
}

// What cycles of load, start and unload leave behind in the process: COUNT
// cycles of MODE ("load": the object made, never started; "attach": Attach,
// then the unload; "detach": Attach, Detach, then the unload), with the
// process's handles and private bytes every tenth cycle and the handles the
// library opened and left open.
int cycles(const std::string& path, int count, const std::string& mode) {
    if (net_start() != 0)
        fail("no sockets");
    Host& h = host();
    const auto figures = [&](int cycle) {
        const unsigned long handles = processHandles();
        const double mib = committedPrivate() / 1048576.0;
        std::printf("%-6s cycle %4d: %5lu handles, %7.1f MiB private; the library's left open: %s\n", mode.c_str(),
                    cycle, handles, mib, opened::left(false).c_str());
        std::fflush(stdout);
    };
    figures(0);
    for (int cycle = 1; cycle <= count; ++cycle) {
        h.library = std::make_unique<testhost::AddInLibrary>(path);
        if (!opened::follow(h.library->nativeHandle()))
            fail("the library's handles cannot be followed");
        h.component = std::make_unique<testhost::Component>(*h.library, u"Pellix", h.memory, h.connection);
        if (mode != "load" && net_start_server(startHost, nullptr) == 0)
            fail("the server does not start");
        if (mode == "detach")
            h.component->call(u"Detach", {});
        h.component->done();
        h.component.reset();
        h.library.reset();
        if (cycle % 10 == 0 || cycle == 1)
            figures(cycle);
    }
    return 0;
}

#endif

// ---------------------------------------------------------------- the table

enum class Outcome { ended, failed, hung };

std::string g_path;  // the library

// Starts a round's process with `start` (true once it runs; else false and
// the system's reason). A busy machine may refuse a new process for a moment:
// a round whose process was not started has not run, and its start is tried
// again, a bounded number of times, each refusal named. False when every
// attempt was refused (the row then fails, with the reason).
template <class Start>
bool startRoundProcess(int row, Start start) {
    constexpr int kAttempts = 5;
    std::string why;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (start(why))
            return true;
        std::printf("note  %-44s a round's process was not started (%s), attempt %d of %d\n", kRows[row].name,
                    why.c_str(), attempt, kAttempts);
        std::fflush(stdout);
    }
    return false;
}

#if defined(_WIN32)

Outcome runRound(int row, int& status) {
    // The child's command line: this program, the library and the row.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" \"" + std::wstring(g_path.begin(), g_path.end()) +
                           L"\" --round " + std::to_wstring(row);  // the paths here are ASCII
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started = startRoundProcess(row, [&](std::string& why) {
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
            return true;
        why = "CreateProcessW: error " + std::to_string(GetLastError());
        return false;
    });
    if (!started) {
        status = -1;
        return Outcome::failed;
    }
    CloseHandle(process.hThread);
    Outcome outcome = Outcome::ended;
    if (WaitForSingleObject(process.hProcess, kRoundSeconds * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 124);
        WaitForSingleObject(process.hProcess, kRoundSeconds * 1000);
        outcome = Outcome::hung;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    status = static_cast<int>(code);
    if (outcome == Outcome::ended && code != 0)
        outcome = Outcome::failed;
    return outcome;
}

#else

std::string g_self;  // this program

Outcome runRound(int row, int& status) {
    const std::string number = std::to_string(row);
    pid_t child = -1;
    const bool started = startRoundProcess(row, [&](std::string& why) {
        child = fork();
        if (child >= 0)
            return true;
        why = std::string("fork: ") + std::strerror(errno);
        return false;
    });
    if (!started) {
        status = -1;
        return Outcome::failed;
    }
    if (child == 0) {
        // A process that ends on the event worker runs LeakSanitizer's check
        // with that thread still there, and GCC 12's LeakSanitizer crashes
        // on such a thread's dynamic TLS block ("Tracer caught signal 11",
        // as for pellix_destroy_then_exit, tests/pellix/CMakeLists.txt): the
        // rest of the sanitizer's checks stay.
        if (kRows[row].end == End::exitInEvent) {
            const char* const options = std::getenv("ASAN_OPTIONS");
            const std::string withoutLeaks =
                std::string(options != nullptr && *options != '\0' ? std::string(options) + ":" : "") + "detect_leaks=0";
            setenv("ASAN_OPTIONS", withoutLeaks.c_str(), 1);
        }
        execl(g_self.c_str(), g_self.c_str(), g_path.c_str(), "--round", number.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRoundSeconds);
    int raw = 0;
    for (;;) {
        const pid_t done = waitpid(child, &raw, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
            status = -1;
            return Outcome::hung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(raw)) {
        status = WEXITSTATUS(raw);
        return status == 0 ? Outcome::ended : Outcome::failed;
    }
    status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return Outcome::failed;
}

#endif

int table(int rounds, const char* only) {
    int failedRows = 0;
    int rowsRun = 0;
    for (int row = 0; row < kRowCount; ++row) {
        if (only != nullptr && std::strstr(kRows[row].name, only) == nullptr)
            continue;
        ++rowsRun;
        const auto began = std::chrono::steady_clock::now();
        int ended = 0;
        int status = 0;
        Outcome outcome = Outcome::ended;
        for (int i = 0; i < rounds && outcome == Outcome::ended; ++i) {
            outcome = runRound(row, status);
            if (outcome == Outcome::ended)
                ++ended;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (outcome == Outcome::ended) {
            std::printf("ok    %-44s %d of %d rounds ended (%.1f s)\n", kRows[row].name, ended, rounds, seconds);
        } else {
            ++failedRows;
            std::printf("FAIL  %-44s round %d %s (exit status %d) after %d ended\n", kRows[row].name, ended + 1,
                        outcome == Outcome::hung ? "did not end within the limit" : "failed", status, ended);
        }
        std::fflush(stdout);
    }
    std::printf("%d of %d rows failed\n", failedRows, rowsRun);
    return failedRows == 0 && rowsRun > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    if (argc == 5 && std::strcmp(argv[2], "--cycles") == 0)
        return cycles(argv[1], std::atoi(argv[3]), argv[4]);
#endif
    if (argc == 4 && std::strcmp(argv[2], "--round") == 0) {
        const int row = std::atoi(argv[3]);
        if (row < 0 || row >= kRowCount)
            return 2;
        return runOne(argv[1], kRows[row]);
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pellix_end_check LIBRARY ROUNDS [TEXT] | LIBRARY --round ROW\n");
        return 2;
    }
    g_path = argv[1];
#if !defined(_WIN32)
    g_self = "/proc/self/exe";
    char resolved[4096];
    const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (length > 0)
        g_self.assign(resolved, static_cast<std::size_t>(length));
#endif
    return table(std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr);
}
