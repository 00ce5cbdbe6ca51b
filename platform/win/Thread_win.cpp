// Windows implementation of the framework's threads and locks: system threads,
// critical sections, the system's thread ids.
//
// A Thread is made once its thread has begun: the system's set-up of a new
// thread (which takes the loader's lock) is over by then. A thread ends in two
// steps. When its function has returned it says so and waits, holding
// nothing and touching nothing of the library's any more, until it is let go:
// a join, a detach or the end of its Thread object then queues the system's
// own end of a thread to it (ExitThread, run from inside that wait), so that
// the thread never returns into the library's code and ends as any thread
// does, in the system's code alone. A thread let go while its function still
// runs (a detached one, or the thread that ends its own Thread) leaves by
// itself once its function has returned, through the library's code.
// While the library is being unloaded the unloading thread holds the system
// loader's lock, which an ending thread needs: a thread that was not let go
// before is not let go then but ended where it waits (LibraryEnd.h), where it
// holds nothing (one still in its work after the unload's wait for it, where
// it stands). A thread that was let go before is never ended: it runs only
// the system's end of a thread (the process's end-of-thread callbacks, which
// may hold the heap's lock, then the wait for the loader's lock) and ends once
// the unload is over. A join that began before the unload stops waiting for
// it then (the thread cannot end while the unload holds the loader's lock).
// The thread's share of the state it has with its Thread object lies in that
// state, not on the thread's stack: whoever lets a waiting thread go, or ends
// it where it waits, releases it, so that an unload leaves nothing of the
// library's behind for its threads (what the system keeps of a thread it
// ended, its stack, stays). A thread is never ended nor waited for by itself:
// a thread that ends the library from inside its own work lets its own Thread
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
        : begun(CreateEventW(nullptr, TRUE, FALSE, nullptr)), returned(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~State() {
        for (const HANDLE event : {begun, returned}) {
            if (event != nullptr)
                CloseHandle(event);
        }
    }
    bool ready() const { return begun != nullptr && returned != nullptr; }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    Mutex lock;               // guards the six fields below
    HANDLE handle = nullptr;  // valid while `attached`
    DWORD id = 0;             // the system's id of the thread
    bool attached = false;    // the handle is still to be waited for or closed
    bool noThread = true;     // no running function belongs to the object
    bool letGo = false;       // let go while its function ran: it leaves by itself
    bool waits = false;       // its function has returned and it waits to be let go
    std::atomic<int> phase{kNotBegun};
    const HANDLE begun;     // set when the thread has begun (it runs the function)
    const HANDLE returned;  // set once the thread waits to be let go (the last it touches)
    Thread::Function function = nullptr;
    void* argument = nullptr;
    // The thread's share of this state: set before the thread is created and
    // taken by one side alone, without a lock (a thread ended where it stood
    // may have held any): by the thread when it was let go before its
    // function returned, else by whoever lets it go or ends it, once it waits
    // or has ended.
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
    bool letGo = false;
    {
        MutexLocker lock(state->lock);
        state->noThread = true;
        letGo = state->letGo;
        state->waits = !letGo;
    }
    if (letGo) {
        // Its share goes with it.
        const std::shared_ptr<Thread::State> share = std::move(state->threadShare);
        return 0;
    }
    // The last it touches of the state: whoever lets it go (or ends it) from
    // now on releases its share. The system's end of a thread comes to it in
    // this wait.
    SetEvent(state->returned);
    for (;;)
        SleepEx(INFINITE, TRUE);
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

// Whether the thread waits to be let go (else it has ended, or was ended at
// the end of the process), after at most `milliseconds`.
bool waitsOrEnded(const Thread::State& state, HANDLE handle, DWORD milliseconds) {
    const HANDLE either[] = {state.returned, handle};
    return WaitForMultipleObjects(2, either, FALSE, milliseconds) != WAIT_TIMEOUT;
}

// Lets a thread that waits (or has ended) go: the system's end of a thread
// runs on it in place of its wait, and its share is released (it touches
// nothing of the state any more). The system's own function is queued, not
// one of the library's: the thread runs nothing of the library's after this.
void letWaitingThreadGo(Thread::State& state, HANDLE handle) {
    QueueUserAPC(reinterpret_cast<PAPCFUNC>(reinterpret_cast<void (*)()>(&ExitThread)), handle, 0);
    state.threadShare.reset();
}

// A join. It first waits, in steps, for the thread's function to return: an
// unload that begins meanwhile ends the thread where it then waits, as the
// unload's own joins do. Then it lets the thread go and waits, in steps, for
// its end: once an unload has begun it stops waiting, and the thread, which
// runs nothing of the library's any more, ends after the unload (it needs the
// loader's lock the unload holds). Every step looks whether an unload has
// begun: the joining thread's work may be what the unload waits for.
void join(Thread::State& state, HANDLE handle) {
    while (!waitsOrEnded(state, handle, kUnloadLookMs)) {
        if (LibraryEnd::kind() == LibraryEnd::Kind::unload) {
            endDuringUnload(state, handle);
            return;
        }
    }
    letWaitingThreadGo(state, handle);
    while (WaitForSingleObject(handle, kUnloadLookMs) == WAIT_TIMEOUT) {
        if (LibraryEnd::kind() == LibraryEnd::Kind::unload)
            return;
    }
}

// Lets the thread go without waiting for its end: one whose function still
// runs leaves by itself once it has returned; one that waits already (or is
// about to) is let go at once.
void letGo(Thread::State& state, HANDLE handle) {
    {
        MutexLocker lock(state.lock);
        if (!state.waits) {
            state.letGo = true;
            return;
        }
    }
    // It said it waits: it is at most a few steps away from the wait.
    waitsOrEnded(state, handle, INFINITE);
    letWaitingThreadGo(state, handle);
}

// Lets the thread go, or waits for it (a join), or, during an unload, ends it
// where it waits; then closes its handle. The calling thread's own is let go,
// never ended nor waited for: it runs on in what called it. Any thread that
// waits for another while the library is being unloaded (the unloading thread,
// or one finishing work the unload waits for) ends it so: none could end while
// the unload holds the loader's lock.
void release(Thread::State& state, HANDLE handle, bool wait) {
    const bool own = state.id == GetCurrentThreadId();
    if (LibraryEnd::kind() == LibraryEnd::Kind::unload && !own)
        endDuringUnload(state, handle);
    else if (wait && !own)
        join(state, handle);
    else
        letGo(state, handle);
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
