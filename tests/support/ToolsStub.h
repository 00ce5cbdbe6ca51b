// The platform tools of the LAN devices with nothing behind them: no
// threads, mutexes or events (each call fails), no environment, no process
// modules, one loopback interface and no terminal chosen. A suite derives
// from it and answers the calls it looks at.
#pragma once

#include <cstring>
#include <string>

#include "LanDevice/Itools.h"

class ToolsStub : public PltTools::Itools {
public:
    int createThread(PltTools::ThreadProc, void*, PltTools::ThreadHandle*) override { return -1; }
    int closeThread(PltTools::ThreadHandle*) override { return 0; }
    unsigned long getThreadId() override { return 0; }
    int createMutex(PltTools::MutexHandle*, const char*) override { return -1; }
    int lockMutex(PltTools::MutexHandle*, unsigned long) override { return -1; }
    int releaseMutex(PltTools::MutexHandle*) override { return -1; }
    int createEvent(PltTools::EventHandle*, const char*) override { return -1; }
    int destroyEvent(PltTools::EventHandle*) override { return -1; }
    int setEvent(PltTools::EventHandle*) override { return -1; }
    int waitEvent(PltTools::EventHandle*, int) override { return -1; }
    bool destroyMutex(PltTools::MutexHandle*) override { return false; }
    // One interface: lo, 127.0.0.1 (none when the table is too small for it).
    int GetNetInterfaces(_net_interface* table, int size) override {
        if (size < static_cast<int>(sizeof(_net_interface)))
            return 0;
        std::memset(table, 0, sizeof(_net_interface));
        std::strcpy(table[0].ip, "127.0.0.1");
        std::strcpy(table[0].name, "lo");
        return 1;
    }
    long GetEnvVariable(const char*, char*, unsigned long) override { return 0; }
    int GetProcessModules(void**, int) override { return 0; }
    int chooseDev(std::wstring&, int&, int&) override { return -1; }
    const char* getDeviceSerial(int) override { return ""; }
    void doEvents() override {}
};
