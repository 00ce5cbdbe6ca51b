// Windows implementation of the framework's threads and locks: system threads,
// critical sections, the system's thread ids.
//
// A Thread is made once its thread has begun: the system's set-up of a new
// thread (which takes the loader's lock) is over by then. A thread ends in two
// steps. When its function has returned it waits, holding nothing, until it
// may leave: a join, a detach or the end of its Thread object lets it go, and
// it then leaves the library's code and ends as any thread does. While the
// library is being unloaded the unloading thread holds the system loader's lock,
// which an ending thread needs: there the thread is not let go but ended where
// it waits (LibraryEnd.h). Once the unload is over nothing of the library runs
// on a thread of it that was waited for; a thread let go without a wait (a
// detached one, or the thread that ends its own Thread) may still be leaving
// the library's code. The thread's share of the state it has with its Thread
// object lies in that state, not on the thread's stack: whoever ends a thread
// where it waits releases it, so an unload leaves nothing of the library's
// behind for the threads it ended (what the system keeps of such a thread,
// its stack, stays). A thread is never ended nor waited for by itself: a
// thread that ends the library from inside its own work lets its own Thread
// go.
#include <windows.h>

#include <atomic>
#include <exception>

#include "DebugLogger.h"
#include "LibraryEnd.h"
#include "Thread.h"

struct Mutex::Impl {
    CRITICAL_SECTION section;
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) { InitializeCriticalSection(&impl_->section); }

Mutex::~Mutex() { DeleteCriticalSection(&impl_->section); }

void Mutex::lock() { EnterCriticalSection(&impl_->section); }

void Mutex::unlock() { LeaveCriticalSection(&impl_->section); }

namespace {

// Where a thread is with its function.
enum Phase : int {
    kNotBegun,  // it has not reached its function yet
    kRunning,   // it runs the function, or has returned from it
    kGivenUp,   // an unload came first: it never runs the function
};

// How long an unload waits for a thread that was told to stop to leave its
// function before it ends the thread where it stands.
constexpr DWORD kUnloadWaitMs = LibraryEnd::kUnloadWaitMs;
// How long a new Thread waits for its thread to begin. Past it (a Thread made
// under the loader's lock, which the thread needs to begin) the Thread is
// made all the same; an unload then ends a thread that has not begun before
// it runs anything.
constexpr DWORD kBeginWaitMs = 30000;
// How often a join that began before an unload looks whether one has begun
// since (it then holds the loader's lock, which the joined thread needs to end).
constexpr DWORD kUnloadLookMs = 10;

}  // namespace

struct Thread::State {
    State()
        : begun(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          returned(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          leave(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~State() {
        for (const HANDLE event : {begun, returned, leave}) {
            if (event != nullptr)
                CloseHandle(event);
        }
    }
    bool ready() const { return begun != nullptr && returned != nullptr && leave != nullptr; }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    Mutex lock;               // guards the four fields below
    HANDLE handle = nullptr;  // valid while `attached`
    DWORD id = 0;             // the system's id of the thread
    bool attached = false;    // the handle is still to be waited for or closed
    bool noThread = true;     // no running function belongs to the object
    std::atomic<int> phase{kNotBegun};
    const HANDLE begun;     // set when the thread has begun (it runs the function)
    const HANDLE returned;  // set once the function has returned and the thread waits to leave
    const HANDLE leave;     // set when the thread may leave the library's code
    // Set by a join before it lets the thread go: the joining thread, which
    // waits for the thread's end, drops the thread's share then, so that the
    // thread touches nothing more once it may leave.
    bool joined = false;
    Thread::Function function = nullptr;
    void* argument = nullptr;
    // The thread's share of this state: set before the thread is created and
    // taken by one side alone, without a lock (a thread ended where it stood
    // may have held any): by the thread once it may leave, else by whoever
    // ended it, once it has ended.
    std::shared_ptr<State> threadShare;
};

namespace {

void runFunction(Thread::Function function, void* argument) noexcept {
    // An exception leaving the function ends the process (noexcept).
    function(argument);
}

DWORD WINAPI threadEntry(void* raw) {
    Thread::State* const state = static_cast<Thread::State*>(raw);
    int notBegun = kNotBegun;
    if (!state->phase.compare_exchange_strong(notBegun, kRunning)) {
        // Given up by an unload before it began: it is ended here, and
        // touches nothing meanwhile.
        for (;;)
            Sleep(INFINITE);
    }
    SetEvent(state->begun);
    runFunction(state->function, state->argument);
    {
        MutexLocker lock(state->lock);
        state->noThread = true;
    }
    // The thread waits from the moment it says it has returned.
    if (SignalObjectAndWait(state->returned, state->leave, INFINITE, FALSE) == WAIT_FAILED) {
        SetEvent(state->returned);
        WaitForSingleObject(state->leave, INFINITE);
    }
    // Let go by a join: the joining thread drops the share. Else its share
    // goes with it.
    if (state->joined)
        return 0;
    const std::shared_ptr<Thread::State> share = std::move(state->threadShare);
    return 0;
}

// Under the loader's lock, which an ending thread needs: the thread is ended
// where it waits (or before it began), never waited for until it has ended.
void endDuringUnload(Thread::State& state, HANDLE handle) {
    int notBegun = kNotBegun;
    if (!state.phase.compare_exchange_strong(notBegun, kGivenUp) &&
        WaitForSingleObject(state.returned, kUnloadWaitMs) != WAIT_OBJECT_0)
        DebugLoggerNameSpace::DebugLogger::getSingleton()->message(
            "Thread::join", '!', "Thread [%lu] did not leave its work within %lu ms of the library's unload: ended there",
            static_cast<unsigned long>(state.id), static_cast<unsigned long>(kUnloadWaitMs));
    TerminateThread(handle, 0);
    // A thread ended from outside needs no lock of the loader to end.
    WaitForSingleObject(handle, INFINITE);
    state.threadShare.reset();  // the thread's share, which it never lets go now
}

// Lets the thread leave (or, during an unload, ends it) and closes its handle.
// The calling thread's own is let go, never ended nor waited for: it runs
// on in what called it. Any thread that waits for another while the library
// is being unloaded (the unloading thread, or one finishing work the unload
// waits for) ends it so: none could end while the unload holds the loader's
// lock.
// A join that began before the unload did is ended so as soon as the unload
// begins: the thread it let go cannot end meanwhile, and the joining thread's
// work may be what the unload waits for.
void release(Thread::State& state, HANDLE handle, bool wait) {
    const bool own = state.id == GetCurrentThreadId();
    if (LibraryEnd::kind() == LibraryEnd::Kind::unload && !own) {
        endDuringUnload(state, handle);
    } else if (!wait || own) {
        SetEvent(state.leave);
    } else {
        state.joined = true;
        SetEvent(state.leave);
        while (WaitForSingleObject(handle, kUnloadLookMs) == WAIT_TIMEOUT) {
            if (LibraryEnd::kind() == LibraryEnd::Kind::unload) {
                endDuringUnload(state, handle);
                break;
            }
        }
        state.threadShare.reset();  // the thread's share, which it left to this join
    }
    CloseHandle(handle);
}

}  // namespace

Thread::Thread(Function function, void* argument) : state_(std::make_shared<State>()) {
    {
        MutexLocker lock(state_->lock);
        if (!state_->ready())
            return;
        state_->function = function;
        state_->argument = argument;
        state_->threadShare = state_;
        state_->noThread = false;
        DWORD id = 0;
        const HANDLE handle = CreateThread(nullptr, 0, threadEntry, state_.get(), 0, &id);
        if (handle == nullptr) {
            state_->threadShare.reset();
            state_->noThread = true;
            return;
        }
        state_->handle = handle;
        state_->id = id;
        state_->attached = true;
    }
    WaitForSingleObject(state_->begun, kBeginWaitMs);
}

Thread::~Thread() {
    HANDLE handle = nullptr;
    {
        MutexLocker lock(state_->lock);
        if (!state_->noThread)
            std::terminate();
        if (state_->attached)
            handle = state_->handle;
        state_->attached = false;
    }
    // The function has returned but nobody joined: the thread is let go.
    if (handle != nullptr)
        release(*state_, handle, false);
}

bool Thread::joinable() const {
    MutexLocker lock(state_->lock);
    return !state_->noThread;
}

void Thread::join() {
    HANDLE handle = nullptr;
    {
        MutexLocker lock(state_->lock);
        if (!state_->attached)
            return;
        state_->attached = false;
        handle = state_->handle;
    }
    release(*state_, handle, true);
    MutexLocker lock(state_->lock);
    state_->noThread = true;
}

void Thread::detach() {
    HANDLE handle = nullptr;
    {
        MutexLocker lock(state_->lock);
        if (!state_->attached)
            return;
        handle = state_->handle;
        state_->attached = false;
        state_->noThread = true;
    }
    release(*state_, handle, false);
}

ThreadId Thread::getId() const {
    MutexLocker lock(state_->lock);
    return state_->noThread ? 0 : static_cast<ThreadId>(state_->id);
}

unsigned Thread::HardwareConcurrency() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

ThreadId ThisThread::getId() { return static_cast<ThreadId>(GetCurrentThreadId()); }
