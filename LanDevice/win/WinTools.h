// Platform tools of the Windows build: threads, mutexes and events of the
// system, the local IPv4 interfaces (GetAdaptersAddresses), environment
// values, process modules and module names, and the terminal chooser: a
// modal dialog (template IDD_CHOOSER of ChooserDialog.rc) listing the LAN
// terminals that a search on the chosen local interface finds
// (WinToolsChooser.cpp).
#pragma once

#include "LanDevice/Itools.h"
#include "LanDevice/srv_search.h"

#include <functional>
#include <mutex>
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
    // The modal chooser on the calling thread. The first chooser of a process
    // searches at once; a later one shows the last search's rows until
    // Refresh. The row whose address equals `address` is preselected (else
    // row 0). OK returns the chosen row of srv_list and gives its address and
    // port back; Cancel (or nothing to choose) returns -1 and leaves them.
    // `iface` always receives the interface chosen in the dialog. No search
    // outlives the dialog.
    int chooseDev(std::wstring& address, int& port, int& iface) override;
    // The serial text of a row that chooseDev returned ("" for no row).
    const char* getDeviceSerial(int row) override;
    // Repaints the open chooser (no messages are taken from the queue).
    void doEvents() override;

    // The module's file name (ANSI code page), read in a buffer of `size`
    // units: at most size - 1 bytes of it and a terminator. Returns the length
    // the system reported (size when the name was cut), 0 on failure.
    long GetModuleName(void* module, char* buffer, unsigned long size);

    void setAdapterSource(AdapterSource source);
    // Receives the database locations that the terminals report to every
    // search started from these tools.
    void setDbLocationSink(SrvSearcher::DbLocationSink sink) override;
    SrvSearcher::DbLocationSink dbLocationSink() const;

    // Address of the record of net_iface at index; "" when there is none.
    static std::string GetIfaceIpAddrByIndex(int index);

    // The device address last given to chooseDev (ANSI code page).
    std::string getCurrentDevice() const;

    // The chooser's search thread (argument: the tools object): one search on
    // the chosen interface into srv_list, then the open chooser fills its list.
    static void* FindServersProc(void* tools);
    // Called by each probe of the search: turns the spinner at the end of the
    // chooser's title, then pauses 50 ms (the probes are paced so).
    static int OnProgressProc(void* tools);
    // Spinner characters, in turn.
    static constexpr const wchar_t* kSpinner = L"\\|/-";

    // State of the chooser, read and written on the chooser's thread (a
    // search takes the port and the interface as they are when it starts).
    int chooserPort = 0;
    int interfaceIndex = 0;
    std::string deviceAddress;

private:
    mutable std::mutex hooksMutex_;
    AdapterSource adapterSource_;
    SrvSearcher::DbLocationSink dbLocationSink_;
};
