// The driver's interface to the operating system for what differs between
// Linux and Windows: threads, mutexes, events, local network interfaces,
// environment, process modules, the terminal chooser and the GUI message pump.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#ifdef _WIN32
namespace PltTools {
using MutexHandle = void*;  // HANDLE of a mutex
using EventHandle = void*;  // HANDLE of an event
}  // namespace PltTools
#else
#include <pthread.h>
#include <semaphore.h>
namespace PltTools {
using MutexHandle = pthread_mutex_t;
using EventHandle = sem_t;
}  // namespace PltTools
#endif

namespace PltTools {
using ThreadHandle = std::uintptr_t;  // pthread_t, or the HANDLE of a Windows thread
using ThreadProc = void* (*)(void*);
}  // namespace PltTools

// One local IPv4 network interface.
struct _net_interface {
    char ip[20];         // dotted text, NUL-terminated
    char name[50];       // interface name, NUL-terminated
    std::int32_t index;  // 0 on Linux
};
static_assert(sizeof(_net_interface) == 76, "ten records make the 760-byte table callers pass");

constexpr std::size_t kNetIfaceCount = 10;
// Local interfaces: the first record with an empty ip ends the list.
extern std::array<_net_interface, kNetIfaceCount> net_iface;

namespace PltTools {

class Itools {
public:
    virtual ~Itools() = default;

    // 0 when started, else the error number. The thread is joinable.
    virtual int createThread(ThreadProc proc, void* arg, ThreadHandle* handle) = 0;
    // Waits until the thread has ended and releases it. Threads are never
    // cancelled: the caller first tells the thread to stop (its own flag).
    virtual int closeThread(ThreadHandle* handle) = 0;
    virtual unsigned long getThreadId() = 0;
    virtual int createMutex(MutexHandle* mutex, const char* name) = 0;
    // 0 ms waits without limit; else 0, or ETIMEDOUT when the time ran out.
    virtual int lockMutex(MutexHandle* mutex, unsigned long ms) = 0;
    virtual int releaseMutex(MutexHandle* mutex) = 0;
    virtual int createEvent(EventHandle* event, const char* name) = 0;
    virtual int destroyEvent(EventHandle* event) = 0;
    virtual int setEvent(EventHandle* event) = 0;
    // 0 or less waits without limit.
    virtual int waitEvent(EventHandle* event, int ms) = 0;
    virtual bool destroyMutex(MutexHandle* mutex) = 0;
    // Fills at most size bytes of table (whole records, at most ten);
    // returns the number of records filled.
    virtual int GetNetInterfaces(_net_interface* table, int size) = 0;
    virtual long GetEnvVariable(const char* name, char* buffer, unsigned long size) = 0;
    virtual int GetProcessModules(void** modules, int count) = 0;
    // The terminal chooser: the chosen row of srv_list, or -1.
    virtual int chooseDev(std::wstring& address, int& port, int& iface) = 0;
    virtual const char* getDeviceSerial(int row) = 0;
    virtual void doEvents() = 0;

    // Receives the database locations that terminals report while the
    // chooser searches (serial number, database number - 1, location); the
    // search threads call it. An empty sink drops them.
    using DbLocationSink = std::function<void(const std::string& serial, long kind, long value)>;
    virtual void setDbLocationSink(DbLocationSink sink) { (void)sink; }
};

}  // namespace PltTools

// The process-wide tools object.
PltTools::Itools* GetTools();

// Address of the first interface in net_iface with that name (case-blind); empty when none.
std::string GetIfaceIpAddrByName(std::string name);
