// The COM port scan of the Windows build: COM1 to COM255, each probed on a
// thread of its own so that a port that hangs in its open holds the scan up
// for a limited time only.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "serial/FindWQT.h"

namespace {

constexpr unsigned kLastComPort = 255;
// What a probe that did not end in time counts as: a port that does not answer.
constexpr unsigned long kNoAnswer = ERROR_SEM_TIMEOUT;
// After a probe's time ran out and its wait was cancelled, how long the scan
// still waits for it before it goes on without it.
constexpr DWORD kCancelGraceMs = 50;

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

struct HandleCloser {
    void operator()(void* handle) const {
        if (handle != nullptr)
            CloseHandle(static_cast<HANDLE>(handle));
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// One probe, shared by the scan and the probe's thread (whichever lets go last frees it).
struct ProbeRun {
    ComProbe probe;
    unsigned number = 0;
    unsigned long result = kNoAnswer;
    Handle done;  // set when the probe has ended
};

DWORD WINAPI probeThread(void* argument) {
    // The thread keeps the module loaded until it has left the module's code.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&probeThread), &module);
    {
        std::unique_ptr<std::shared_ptr<ProbeRun>> run(static_cast<std::shared_ptr<ProbeRun>*>(argument));
        ProbeRun& probe = **run;
        try {
            probe.result = probe.probe(probe.number);
        } catch (...) {
            probe.result = kNoAnswer;
        }
        SetEvent(probe.done.get());
    }
    FreeLibraryAndExitThread(module, 0);
}

// The probe's result within the limit, kNoAnswer when it took longer.
unsigned long probeWithin(const ComProbe& probe, unsigned number, std::chrono::milliseconds limit) {
    auto run = std::make_shared<ProbeRun>();
    run->probe = probe;
    run->number = number;
    run->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The reference that the thread gives back when it ends (see probeThread).
    HMODULE module = nullptr;
    if (!run->done || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                          reinterpret_cast<LPCWSTR>(&probeThread), &module))
        return probe(number);
    auto argument = std::make_unique<std::shared_ptr<ProbeRun>>(run);
    Handle thread(CreateThread(nullptr, 0, probeThread, argument.get(), 0, nullptr));
    if (!thread) {
        FreeLibrary(module);
        return probe(number);
    }
    argument.release();  // the thread's now
    const DWORD ms = static_cast<DWORD>(limit.count() > 0 ? limit.count() : 0);
    if (WaitForSingleObject(run->done.get(), ms) == WAIT_OBJECT_0)
        return run->result;
    // Too long: the open is cancelled where the driver allows it; the thread
    // closes whatever it opened once the open ends.
    CancelSynchronousIo(thread.get());
    if (WaitForSingleObject(run->done.get(), kCancelGraceMs) == WAIT_OBJECT_0 && run->result != ERROR_OPERATION_ABORTED)
        return run->result;
    return kNoAnswer;
}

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
    for (unsigned n = 1; n <= kLastComPort; ++n) {
        if (portExists(probeWithin(probe, n, limit)))
            list.push_back("COM" + std::to_string(n));
    }
    return !list.empty();
}

bool FindWQT(std::vector<std::string>& list) { return FindWQT(list, probeComPort, kComProbeLimit); }
