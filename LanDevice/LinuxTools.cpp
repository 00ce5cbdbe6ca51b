/*
 * Implements the driver's system calls on POSIX threads, semaphores and getifaddrs, and holds the
 * process-wide interface table and tools pointer. Timed waits turn a relative time into an
 * absolute monotonic deadline, which timedLock and timedWait then use. Interface addresses pass
 * from the source function through lookup_addr_indx into fixed-size records that GetNetInterfaces
 * copies out; the lookups by index and by name read net_iface, which a caller has to fill first.
 * hooksMutex_ guards the interface source and the database location sink, which are copied out
 * under it.
 */
#include "LanDevice/LinuxTools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ifaddrs.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::array<_net_interface, kNetIfaceCount> net_iface{};
LinuxTools* nixTools = nullptr;

namespace {

bool systemInterfaces(std::vector<LinuxTools::NetAddress>& out) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == -1) {
        std::perror("getifaddrs");
        return false;
    }
    // An interface with several IPv4 addresses gives one record for each, and loopback is not
    // filtered out.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        out.push_back({text, entry->ifa_name ? entry->ifa_name : ""});
    }
    ::freeifaddrs(list);
    return true;
}

// A 50-byte name field takes at most 49 bytes of text. Zeroing the rest ends the text and clears
// what a reused record held. fieldSize must be at least 1, or the subtraction wraps around.
void copyText(char* field, std::size_t fieldSize, const std::string& text) {
    const std::size_t len = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), len);
    std::memset(field + len, 0, fieldSize - len);
}

std::string fieldText(const char* field, std::size_t fieldSize) { return std::string(field, strnlen(field, fieldSize)); }

std::string lowered(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which plain char can give for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}


// The moment `ms` milliseconds from now on the monotonic clock.
timespec monotonicDeadline(unsigned long ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // The timed calls reject a tv_nsec of a full second or more. For 2500 ms at a clock reading of
    // 700000000 ns the sum is 1200000000, which carries to 3 s more and 200000000 ns. Both parts
    // are below a second, so one carry is enough.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return until;
}

// ThreadSanitizer knows the locks and semaphores only through the calls it
// intercepts, which do not include the clock-choosing ones: its builds wait on
// the wall clock so that the analysis sees every lock.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAM_WAITS_ON_WALL_CLOCK 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TAM_WAITS_ON_WALL_CLOCK 1
#endif

#if defined(TAM_WAITS_ON_WALL_CLOCK)
// Adds the time still left on the monotonic clock to the wall clock. The nanosecond difference can
// be negative: wall 100 ms, deadline 200 ms and now 900 ms give -600 ms, which becomes 400 ms with
// one second borrowed.
timespec onWallClock(const timespec& monotonic) {
    timespec now{}, wall{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_REALTIME, &wall);
    wall.tv_sec += monotonic.tv_sec - now.tv_sec;
    wall.tv_nsec += monotonic.tv_nsec - now.tv_nsec;
    while (wall.tv_nsec < 0) {
        wall.tv_nsec += 1000000000L;
        wall.tv_sec -= 1;
    }
    while (wall.tv_nsec >= 1000000000L) {
        wall.tv_nsec -= 1000000000L;
        wall.tv_sec += 1;
    }
    return wall;
}
int timedLock(pthread_mutex_t* mutex, const timespec& until) {
    const timespec wall = onWallClock(until);
    return pthread_mutex_timedlock(mutex, &wall);
}
int timedWait(sem_t* event, const timespec& until) {
    const timespec wall = onWallClock(until);
    return sem_timedwait(event, &wall);
}
#else
int timedLock(pthread_mutex_t* mutex, const timespec& until) {
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &until);
}
int timedWait(sem_t* event, const timespec& until) { return sem_clockwait(event, CLOCK_MONOTONIC, &until); }
#endif

}  // namespace

LinuxTools::LinuxTools() : interfaceSource_(systemInterfaces) {}

LinuxTools::~LinuxTools() = default;

LinuxTools* LinuxTools::GetInstance() {
    static LinuxTools instance;
    nixTools = &instance;
    return &instance;
}

PltTools::Itools* GetTools() { return LinuxTools::GetInstance(); }

int LinuxTools::createThread(PltTools::ThreadProc proc, void* arg, PltTools::ThreadHandle* handle) {
    pthread_t thread{};
    // The new thread may already run before *handle is stored, so proc can't count on finding it
    // set.
    const int rc = pthread_create(&thread, nullptr, proc, arg);
    if (rc == 0 && handle)
        *handle = static_cast<PltTools::ThreadHandle>(thread);
    return rc;
}

// Blocks until the thread ends. The handle is zeroed whatever the join returns, so a second call
// gets EINVAL instead of joining twice.
int LinuxTools::closeThread(PltTools::ThreadHandle* handle) {
    if (handle == nullptr || *handle == 0)
        return EINVAL;
    const int rc = pthread_join(static_cast<pthread_t>(*handle), nullptr);
    *handle = 0;
    return rc;
}

unsigned long LinuxTools::getThreadId() { return static_cast<unsigned long>(pthread_self()); }

int LinuxTools::createMutex(PltTools::MutexHandle* mutex, const char*) { return pthread_mutex_init(mutex, nullptr); }

int LinuxTools::lockMutex(PltTools::MutexHandle* mutex, unsigned long ms) {
    if (ms == 0)
        return pthread_mutex_lock(mutex);
    // The monotonic clock: a change of the wall clock neither ends the wait
    // early nor stretches it.
    return timedLock(mutex, monotonicDeadline(ms));
}

int LinuxTools::releaseMutex(PltTools::MutexHandle* mutex) { return pthread_mutex_unlock(mutex); }

// Starts at 0, so a wait blocks until setEvent posts. Semaphore calls report failure through
// errno, unlike the pthread calls, hence the conversion to an error number.
int LinuxTools::createEvent(PltTools::EventHandle* event, const char*) { return sem_init(event, 0, 0) == 0 ? 0 : errno; }

int LinuxTools::destroyEvent(PltTools::EventHandle* event) { return sem_destroy(event) == 0 ? 0 : errno; }

// Posts are counted: one made before the wait is kept, and two let two waits through.
int LinuxTools::setEvent(PltTools::EventHandle* event) { return sem_post(event) == 0 ? 0 : errno; }

int LinuxTools::waitEvent(PltTools::EventHandle* event, int ms) {
    if (ms <= 0) {
        while (sem_wait(event) != 0) {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }
    // Computed once, outside the loop, so a wait resumed after a signal keeps its first deadline
    // instead of starting the full time again.
    const timespec until = monotonicDeadline(static_cast<unsigned long>(ms));
    while (timedWait(event, until) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool LinuxTools::destroyMutex(PltTools::MutexHandle* mutex) { return pthread_mutex_destroy(mutex) == 0; }

int LinuxTools::lookup_addr_indx(_net_interface* table, unsigned long size) {
    InterfaceSource source;
    {
        // The source is copied so that it runs without the lock; it may then call
        // setInterfaceSource without deadlock.
        std::lock_guard<std::mutex> lock(hooksMutex_);
        source = interfaceSource_;
    }
    std::vector<NetAddress> addresses;
    if (!source || !source(addresses))
        return -1;
    // Here size counts records, while GetNetInterfaces takes bytes.
    const std::size_t count = std::min<std::size_t>(addresses.size(), size);
    for (std::size_t i = 0; i < count; ++i) {
        copyText(table[i].ip, sizeof table[i].ip, addresses[i].ip);
        copyText(table[i].name, sizeof table[i].name, addresses[i].name);
        table[i].index = 0;
    }
    return static_cast<int>(count);
}

int LinuxTools::GetNetInterfaces(_net_interface* table, int size) {
    std::array<_net_interface, kNetIfaceCount> found{};
    int filled = lookup_addr_indx(found.data(), found.size());
    if (filled < 0)
        filled = 0;  // nothing readable: the caller's table is cleared
    if (table == nullptr || size <= 0)
        return 0;
    // Only whole records, and only as many as the caller's table holds.
    const std::size_t capacity =
        std::min<std::size_t>(kNetIfaceCount, static_cast<std::size_t>(size) / sizeof(_net_interface));
    // Copies empty records too, so old entries vanish and an empty ip ends a list shorter than the
    // table. With 200 bytes the capacity is 200 / 76 = 2 records, and the third is never touched.
    std::copy_n(found.begin(), capacity, table);
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(filled), capacity));
}

long LinuxTools::GetEnvVariable(const char* name, char* buffer, unsigned long size) {
    if (name == nullptr || buffer == nullptr || size == 0)
        return 0;
    const char* value = std::getenv(name);
    if (value == nullptr)
        return 0;
    // Cuts the value to leave room for the NUL: a size of 8 keeps 7 bytes.
    const std::size_t len = std::min<std::size_t>(std::strlen(value), size - 1);
    std::memcpy(buffer, value, len);
    buffer[len] = '\0';
    return 0;
}

int LinuxTools::GetProcessModules(void**, int) { return 0; }

const char* LinuxTools::getDeviceSerial(int row) {
    // The pointer returned below leads into srv_list itself, so its text changes when a new search
    // refills the table.
    if (row < 0 || static_cast<std::size_t>(row) >= srv_list.size())
        return "";
    return srv_list[static_cast<std::size_t>(row)].serial;
}

void LinuxTools::setInterfaceSource(InterfaceSource source) {
    std::lock_guard<std::mutex> lock(hooksMutex_);
    // An empty source restores the system list.
    interfaceSource_ = source ? std::move(source) : InterfaceSource(systemInterfaces);
}

void LinuxTools::setDbLocationSink(SrvSearcher::DbLocationSink sink) {
    std::lock_guard<std::mutex> lock(hooksMutex_);
    dbLocationSink_ = std::move(sink);
}

// Returns a copy, so a search that has taken its sink keeps it when another is installed.
SrvSearcher::DbLocationSink LinuxTools::dbLocationSink() const {
    std::lock_guard<std::mutex> lock(hooksMutex_);
    return dbLocationSink_;
}

std::string LinuxTools::GetIfaceIpAddrByIndex(int index) {
    // Stops at the requested index, at the tenth record or at the first empty one.
    std::size_t i = 0;
    while (static_cast<int>(i) != index && i + 1 < kNetIfaceCount && net_iface[i].ip[0] != '\0')
        ++i;
    return fieldText(net_iface[i].ip, sizeof net_iface[i].ip);
}

std::string GetIfaceIpAddrByName(std::string name) {
    // Lowered once here, then compared with each lowered record name; the first match wins.
    const std::string wanted = lowered(std::move(name));
    for (const _net_interface& entry : net_iface) {
        if (entry.ip[0] == '\0')
            break;
        if (lowered(fieldText(entry.name, sizeof entry.name)) == wanted)
            return fieldText(entry.ip, sizeof entry.ip);
    }
    return std::string();
}
