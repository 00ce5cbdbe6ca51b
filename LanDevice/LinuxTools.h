// Platform tools of the Linux build.
#pragma once

#include "LanDevice/Itools.h"
#include "LanDevice/srv_search.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class LinuxTools : public PltTools::Itools {
public:
    struct NetAddress {
        std::string ip;
        std::string name;
    };
    // Lists the local IPv4 addresses in the system's order; false when the
    // list can't be read. The default asks the system (getifaddrs); tests
    // put in a list of their own.
    using InterfaceSource = std::function<bool(std::vector<NetAddress>&)>;

    LinuxTools();
    ~LinuxTools() override;

    // The process-wide object, made on first use.
    static LinuxTools* GetInstance();

    int createThread(PltTools::ThreadProc proc, void* arg, PltTools::ThreadHandle* handle) override;
    int closeThread(PltTools::ThreadHandle* handle) override;
    unsigned long getThreadId() override;
    int createMutex(PltTools::MutexHandle* mutex, const char* name) override;
    int lockMutex(PltTools::MutexHandle* mutex, unsigned long ms) override;
    int releaseMutex(PltTools::MutexHandle* mutex) override;
    int createEvent(PltTools::EventHandle* event, const char* name) override;
    int destroyEvent(PltTools::EventHandle* event) override;
    int setEvent(PltTools::EventHandle* event) override;
    int waitEvent(PltTools::EventHandle* event, int ms) override;
    bool destroyMutex(PltTools::MutexHandle* mutex) override;
    int GetNetInterfaces(_net_interface* table, int size) override;
    long GetEnvVariable(const char* name, char* buffer, unsigned long size) override;
    int GetProcessModules(void** modules, int count) override;
    int chooseDev(std::wstring& address, int& port, int& iface) override;
    const char* getDeviceSerial(int row) override;
    void doEvents() override;

    void setInterfaceSource(InterfaceSource source);
    // Receives the database locations that the terminals report to every
    // search started from these tools (the driver object installs it).
    void setDbLocationSink(SrvSearcher::DbLocationSink sink) override;
    SrvSearcher::DbLocationSink dbLocationSink() const;

    // Address of the record of net_iface at index (see the .cpp for the walk).
    static std::string GetIfaceIpAddrByIndex(int index);
    // Fills at most size records of table from the interface source; the count filled.
    int lookup_addr_indx(_net_interface* table, unsigned long size);

    // The terminal chooser (LinuxToolsChooser.cpp). UpdateListView (called
    // under the GDK lock) appends the rows of srv_list, up to the first record
    // without a port, to the list; FindServersProc_nix runs one search for the
    // open chooser on its own thread; OnProgressProc turns the spinner in the
    // chooser's title once per probe.
    int UpdateListView();
    static void* FindServersProc_nix(void* unused);
    static int OnProgressProc(void* tools);

    // State of the terminal chooser.
    int chooserPort = 0;
    int selectedIndex = -1;
    std::wstring deviceAddress;
    int interfaceIndex = -1;
    int spinnerIndex = 0;
    std::string searchTitle = "Поиск терминалов  ";
    std::string savedTitle;
    const char* const spinnerChars = "\\|/-";

private:
    mutable std::mutex hooksMutex_;
    InterfaceSource interfaceSource_;
    SrvSearcher::DbLocationSink dbLocationSink_;
};

// Set by every GetInstance; the chooser's callbacks reach the tools through it.
extern LinuxTools* nixTools;
