// Small concurrency primitives of the add-in framework: a joinable thread that
// runs a plain function with one argument, sequential thread numbers, a plain
// lock with its guard, and a number guarded by its own lock.
//
// The header is platform-neutral; Thread.cpp is the POSIX implementation,
// platform/win/Thread_win.cpp the Windows one.
#pragma once

#include <cstdint>
#include <memory>

// 0 = no thread. POSIX: running threads are numbered 1, 2, 3 ...; Windows:
// the system's thread id.
using ThreadId = uint64_t;

// A plain, non-recursive lock private to the process. Waits without limit.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds a Mutex for the lifetime of the guard.
class MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLocker() { mutex_.unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& mutex_;
};

// A thread running `function(argument)`. Every started Thread must be joined
// or detached before it is destroyed while its function still runs (else the
// process is terminated). The state shared with the running thread is owned
// jointly by this object and the thread, so a detached thread may outlive its
// Thread object safely; but a library must not be unloaded before such a
// thread has ended (join it instead). Windows: a Thread is made once its
// thread has begun (at most 30 s), so none is made under the system loader's
// lock; while the library is being unloaded, joining a thread ends it where it
// waits once its function has returned, and a join that began before and has
// let its thread go stops waiting (LibraryEnd.h, Thread_win.cpp).
class Thread {
public:
    using Function = void (*)(void*);

    Thread(Function function, void* argument);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // True while the thread's function runs and the thread is neither joined
    // nor detached.
    bool joinable() const;
    // Waits for the thread to end. Also releases the system thread of a
    // function that has already returned; returns at once when there is none.
    void join();
    // Lets the thread run on its own; its system resources go when it ends.
    void detach();
    // Number of the object's thread while joinable, else 0.
    ThreadId getId() const;

    static unsigned HardwareConcurrency();

    struct State;  // shared between the object and its thread (Thread.cpp)

private:
    std::shared_ptr<State> state_;
};

namespace ThisThread {
// Number of the calling thread: 1 for the first thread that asks, then 2, 3 ...
// (Windows: the system's thread id). The same thread always gets the same number.
ThreadId getId();
}  // namespace ThisThread

// A number guarded by its own lock; each operation is atomic by itself.
template <typename T>
class AtomicNumber {
public:
    explicit AtomicNumber(T initial) : value_(initial) {}
    AtomicNumber(const AtomicNumber&) = delete;
    AtomicNumber& operator=(const AtomicNumber&) = delete;

    operator T() const {
        MutexLocker lock(mutex_);
        return value_;
    }

    // Adds one; returns the new value.
    T operator++() {
        MutexLocker lock(mutex_);
        return ++value_;
    }

    // Adds one; returns the value before the increment. One operation, so two
    // callers never get the same value and no value is skipped.
    T fetchAndIncrement() {
        MutexLocker lock(mutex_);
        return value_++;
    }

private:
    mutable Mutex mutex_;
    T value_;
};
