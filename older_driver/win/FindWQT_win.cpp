// The COM port scan of the Windows build: COM1 to COM255, probed one after
// the other on a worker thread, so that a port that hangs in its open holds
// the scan up for a limited time only (the scan then goes on with a new
// worker and leaves the old one to end when its open does).
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "serial/FindWQT.h"

namespace {

constexpr unsigned kLastComPort = 255;
// What a probe that did not end in time counts as: a port that does not answer.
constexpr unsigned long kNoAnswer = ERROR_SEM_TIMEOUT;
// After a probe's time ran out and its open was cancelled, how long the scan
// still waits for it before it goes on without it.
constexpr std::chrono::milliseconds kCancelGrace{50};

bool portExists(unsigned long result) {
    switch (result) {
    case 0:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_SHARING_VIOLATION:
    case ERROR_SEM_TIMEOUT:
        return true;
    default:
        return false;
    }
}

// What the scan and one worker share (whichever lets go last frees it).
struct WorkerState {
    explicit WorkerState(ComProbe p) : probe(std::move(p)) {}
    const ComProbe probe;
    std::mutex mutex;
    std::condition_variable changed;
    unsigned port = 0;        // to be probed; 0: none
    bool answered = false;    // `result` holds the answer for the last port asked
    unsigned long result = kNoAnswer;
    bool leave = false;       // the scan no longer needs the worker
};

DWORD WINAPI workerThread(void* argument) {
    // The thread keeps the module loaded until it has left the module's code
    // (the reference was taken for it when it was started).
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&workerThread), &module);
    {
        std::unique_ptr<std::shared_ptr<WorkerState>> owned(static_cast<std::shared_ptr<WorkerState>*>(argument));
        WorkerState& w = **owned;
        std::unique_lock<std::mutex> lock(w.mutex);
        for (;;) {
            w.changed.wait(lock, [&] { return w.leave || w.port != 0; });
            if (w.leave)
                break;
            const unsigned port = w.port;
            lock.unlock();
            unsigned long result = kNoAnswer;
            try {
                result = w.probe(port);
            } catch (...) {
            }
            lock.lock();
            w.port = 0;
            w.result = result;
            w.answered = true;
            w.changed.notify_all();
        }
    }
    FreeLibraryAndExitThread(module, 0);
}

struct HandleCloser {
    void operator()(void* handle) const {
        if (handle != nullptr)
            CloseHandle(static_cast<HANDLE>(handle));
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// One worker thread and its state.
class Worker {
public:
    explicit Worker(const ComProbe& probe) : state_(std::make_shared<WorkerState>(probe)) {
        HMODULE module = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&workerThread),
                                &module))
            return;
        auto argument = std::make_unique<std::shared_ptr<WorkerState>>(state_);
        thread_.reset(CreateThread(nullptr, 0, workerThread, argument.get(), 0, nullptr));
        if (thread_)
            argument.release();  // the thread's now
        else
            FreeLibrary(module);
    }
    // An idle worker ends and is waited for; one still probing is left to end alone.
    ~Worker() {
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->leave = true;
            idle = state_->port == 0;
            state_->changed.notify_all();
        }
        if (idle && thread_)
            WaitForSingleObject(thread_.get(), INFINITE);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool started() const { return thread_ != nullptr; }

    // The probe's answer within the limit; false when it took longer (the
    // worker is then of no further use).
    bool probe(unsigned port, std::chrono::milliseconds limit, unsigned long& result) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->port = port;
        state_->answered = false;
        state_->changed.notify_all();
        if (!state_->changed.wait_for(lock, limit, [&] { return state_->answered; })) {
            // Too long: the open is cancelled where the driver allows it.
            lock.unlock();
            CancelSynchronousIo(thread_.get());
            lock.lock();
            if (!state_->changed.wait_for(lock, kCancelGrace, [&] { return state_->answered; }) ||
                state_->result == ERROR_OPERATION_ABORTED)
                return false;
        }
        result = state_->result;
        return true;
    }

private:
    std::shared_ptr<WorkerState> state_;
    Handle thread_;
};

}  // namespace

unsigned long probeComPort(unsigned number) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%u", number);
    // No read or write access: the port is looked at, not used.
    const HANDLE handle = CreateFileA(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(handle);
    return 0;
}

bool FindWQT(std::vector<std::string>& list, const ComProbe& probe, std::chrono::milliseconds limit) {
    list.clear();
    std::unique_ptr<Worker> worker;
    for (unsigned n = 1; n <= kLastComPort; ++n) {
        if (!worker)
            worker = std::make_unique<Worker>(probe);
        unsigned long result = kNoAnswer;
        if (!worker->started()) {
            result = probe(n);  // no thread to be had: the probe without a limit
            worker.reset();
        } else if (!worker->probe(n, limit, result)) {
            result = kNoAnswer;
            worker.reset();  // left to end when its probe does
        }
        if (portExists(result))
            list.push_back("COM" + std::to_string(n));
    }
    return !list.empty();
}

bool FindWQT(std::vector<std::string>& list) { return FindWQT(list, probeComPort, kComProbeLimit); }
