// Platform tools of the Windows build: threads, mutexes and events of the
// system, the local IPv4 interfaces (GetAdaptersAddresses), environment
// values, process modules and module names. The terminal chooser's window is
// not part of this build yet: chooseDev reports that and gives -1.
#pragma once

#include "LanDevice/Itools.h"

#include <functional>
#include <string>
#include <vector>

class WinTools : public PltTools::Itools {
public:
    // One local IPv4 interface as the system lists it.
    struct Adapter {
        std::string ip;           // dotted text of its first IPv4 unicast address
        std::wstring description;
        std::int32_t index = 0;   // the system's interface index
    };
    // Lists the adapters in the system's order; false when the list can't be
    // read. The default asks the system; tests put in a list of their own.
    using AdapterSource = std::function<bool(std::vector<Adapter>&)>;

    WinTools();
    ~WinTools() override;

    // The process-wide object, made on first use.
    static WinTools* GetInstance();

    int createThread(PltTools::ThreadProc proc, void* arg, PltTools::ThreadHandle* handle) override;
    // Waits until the thread has ended, then closes its handle (the handle
    // becomes 0). Threads are never stopped from outside.
    int closeThread(PltTools::ThreadHandle* handle) override;
    // The calling thread's system id (each thread its own).
    unsigned long getThreadId() override;
    int createMutex(PltTools::MutexHandle* mutex, const char* name) override;
    // 0 ms waits without limit; 0 when acquired, ETIMEDOUT when the time ran out.
    int lockMutex(PltTools::MutexHandle* mutex, unsigned long ms) override;
    // 0 when released, else the system's error code.
    int releaseMutex(PltTools::MutexHandle* mutex) override;
    int createEvent(PltTools::EventHandle* event, const char* name) override;
    int destroyEvent(PltTools::EventHandle* event) override;
    int setEvent(PltTools::EventHandle* event) override;
    // 0 or less waits without limit; 0 when signalled, ETIMEDOUT when the time ran out.
    int waitEvent(PltTools::EventHandle* event, int ms) override;
    bool destroyMutex(PltTools::MutexHandle* mutex) override;
    // Clears the records that fit in size bytes (at most ten), fills one per
    // adapter with an IPv4 address (description in the ANSI code page, cut to
    // its field) and returns their number.
    int GetNetInterfaces(_net_interface* table, int size) override;
    // Copies the value (ANSI code page) into buffer: at most size - 1 bytes
    // and a terminator. Returns the value's length in characters as the
    // system reports it, 0 when the variable is not set.
    long GetEnvVariable(const char* name, char* buffer, unsigned long size) override;
    // Fills modules (count is its size in bytes) with the process's module
    // handles; returns the byte count the system reports for all of them, or 0.
    int GetProcessModules(void** modules, int count) override;
    // Not in this build yet: logs so and gives -1 (address and port unchanged).
    int chooseDev(std::wstring& address, int& port, int& iface) override;
    const char* getDeviceSerial(int row) override;
    void doEvents() override;

    // The module's file name (ANSI code page), read in a buffer of `size`
    // units: at most size - 1 bytes of it and a terminator. Returns the length
    // the system reported (size when the name was cut), 0 on failure.
    long GetModuleName(void* module, char* buffer, unsigned long size);

    void setAdapterSource(AdapterSource source);

    // Address of the record of net_iface at index; "" when there is none.
    static std::string GetIfaceIpAddrByIndex(int index);

private:
    AdapterSource adapterSource_;
};
