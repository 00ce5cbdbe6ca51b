// POSIX implementation of the framework's threads, locks and thread numbers.
#include "Thread.h"

#include <pthread.h>
#include <unistd.h>

#include <exception>
#include <map>

struct Mutex::Impl {
    pthread_mutex_t mutex;
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) { pthread_mutex_init(&impl_->mutex, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&impl_->mutex); }

void Mutex::lock() { pthread_mutex_lock(&impl_->mutex); }

void Mutex::unlock() { pthread_mutex_unlock(&impl_->mutex); }

struct Thread::State {
    Mutex lock;              // guards every field below
    pthread_t handle{};      // valid while `attached`
    bool attached = false;   // a system thread is still to be joined or detached
    bool noThread = true;    // no running function belongs to the object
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

extern "C" void* threadWrapperFunction(void* raw) {
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(raw));
    runFunction(record->function, record->argument);
    {
        MutexLocker lock(record->state->lock);
        record->state->noThread = true;
    }
    return nullptr;
}

struct Numbering {
    Mutex mutex;
    std::map<pthread_t, ThreadId> ids;
    ThreadId next = 1;
};

Numbering& numbering() {
    static Numbering numbering;  // safe against concurrent first use
    return numbering;
}

// The numbering is made when the library (or program) is loaded, before any
// object of it that starts threads: it is therefore destroyed after every
// such object, whose destructor waits for its threads, and a thread that
// begins late (while its object is being destroyed, at an unload or at the
// end of the process) still finds it.
const bool numberingMade = (numbering(), true);

ThreadId numberOf(pthread_t handle) {
    Numbering& ids = numbering();
    MutexLocker lock(ids.mutex);
    auto it = ids.ids.find(handle);
    if (it == ids.ids.end())
        it = ids.ids.emplace(handle, ids.next++).first;
    return it->second;
}

}  // namespace

Thread::Thread(Function function, void* argument) : state_(std::make_shared<State>()) {
    MutexLocker lock(state_->lock);
    auto record = std::make_unique<StartRecord>(StartRecord{function, argument, state_});
    state_->noThread = false;
    if (pthread_create(&state_->handle, nullptr, threadWrapperFunction, record.get()) == 0) {
        record.release();  // the thread frees it
        state_->attached = true;
    } else {
        state_->noThread = true;
    }
}

Thread::~Thread() {
    bool release = false;
    {
        MutexLocker lock(state_->lock);
        if (!state_->noThread)
            std::terminate();
        release = state_->attached;
        state_->attached = false;
    }
    // The function has returned but nobody joined: let the system free the thread.
    if (release)
        pthread_detach(state_->handle);
}

bool Thread::joinable() const {
    MutexLocker lock(state_->lock);
    return !state_->noThread;
}

void Thread::join() {
    pthread_t handle{};
    {
        MutexLocker lock(state_->lock);
        if (!state_->attached)
            return;
        state_->attached = false;
        handle = state_->handle;
    }
    pthread_join(handle, nullptr);
    MutexLocker lock(state_->lock);
    state_->noThread = true;
}

void Thread::detach() {
    MutexLocker lock(state_->lock);
    if (!state_->attached)
        return;
    pthread_detach(state_->handle);
    state_->attached = false;
    state_->noThread = true;
}

ThreadId Thread::getId() const {
    pthread_t handle{};
    {
        MutexLocker lock(state_->lock);
        if (state_->noThread)
            return 0;
        handle = state_->handle;
    }
    return numberOf(handle);
}

unsigned Thread::HardwareConcurrency() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

ThreadId ThisThread::getId() { return numberOf(pthread_self()); }
