// Windows implementation of the framework's threads and locks: threads of the
// C run-time library (_beginthreadex), critical sections, the system's thread
// ids.
#include <windows.h>

#include <process.h>

#include <exception>

#include "Thread.h"

struct Mutex::Impl {
    CRITICAL_SECTION section;
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) { InitializeCriticalSection(&impl_->section); }

Mutex::~Mutex() { DeleteCriticalSection(&impl_->section); }

void Mutex::lock() { EnterCriticalSection(&impl_->section); }

void Mutex::unlock() { LeaveCriticalSection(&impl_->section); }

struct Thread::State {
    Mutex lock;               // guards every field below
    HANDLE handle = nullptr;  // valid while `attached`
    unsigned id = 0;          // the system's id of the thread
    bool attached = false;    // the handle is still to be waited for or closed
    bool noThread = true;     // no running function belongs to the object
};

namespace {

// What the new thread receives; owned by the thread once it has started.
struct StartRecord {
    Thread::Function function;
    void* argument;
    std::shared_ptr<Thread::State> state;
};

void runFunction(Thread::Function function, void* argument) noexcept {
    // An exception leaving the function ends the process (noexcept).
    function(argument);
}

unsigned __stdcall threadWrapperFunction(void* raw) {
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(raw));
    runFunction(record->function, record->argument);
    MutexLocker lock(record->state->lock);
    record->state->noThread = true;
    return 0;
}

}  // namespace

Thread::Thread(Function function, void* argument) : state_(std::make_shared<State>()) {
    MutexLocker lock(state_->lock);
    auto record = std::make_unique<StartRecord>(StartRecord{function, argument, state_});
    state_->noThread = false;
    unsigned id = 0;
    const uintptr_t handle = _beginthreadex(nullptr, 0, threadWrapperFunction, record.get(), 0, &id);
    if (handle != 0) {
        record.release();  // the thread frees it
        state_->handle = reinterpret_cast<HANDLE>(handle);
        state_->id = id;
        state_->attached = true;
    } else {
        state_->noThread = true;
    }
}

Thread::~Thread() {
    HANDLE release = nullptr;
    {
        MutexLocker lock(state_->lock);
        if (!state_->noThread)
            std::terminate();
        if (state_->attached)
            release = state_->handle;
        state_->attached = false;
    }
    // The function has returned but nobody joined: let the system free the thread.
    if (release != nullptr)
        CloseHandle(release);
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
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    MutexLocker lock(state_->lock);
    state_->noThread = true;
}

void Thread::detach() {
    MutexLocker lock(state_->lock);
    if (!state_->attached)
        return;
    CloseHandle(state_->handle);
    state_->attached = false;
    state_->noThread = true;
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
