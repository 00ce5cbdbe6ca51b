/*
 * Wraps Win32 threads, mutexes, events, environment values and module queries behind the PltTools
 * interface, and lists the local IPv4 adapters. Text goes from the system's UTF-16 into fixed-size
 * ANSI buffers through toAnsiCodePage, which cuts only between whole characters. GetNetInterfaces
 * takes its adapters from a replaceable source, systemAdapters by default; hooksMutex_ guards that
 * source and the database sink. The two address lookups read the global table net_iface instead,
 * whose first record with an empty ip ends it, so they find nothing until it holds records. A
 * thread handle given to the caller is waited for and closed by closeThread.
 */
#include "LanDevice/win/WinTools.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <psapi.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "LanDevice/server.h"
#include "addin/StringConvert.h"

std::array<_net_interface, kNetIfaceCount> net_iface{};

namespace {

HANDLE asHandle(void* handle) { return static_cast<HANDLE>(handle); }

// Wide text to the ANSI code page, at most maxBytes bytes of whole characters.
std::string toAnsiCodePage(const std::wstring& text, std::size_t maxBytes) {
    // Tries ever shorter prefixes until the converted text fits. With two characters of two bytes
    // each and maxBytes 3, the first pass counts 4 bytes; the second counts 2 and returns one
    // whole character.
    for (std::size_t units = text.size(); units > 0; --units) {
        const int length = static_cast<int>(units);
        const int count = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
        if (count <= 0)
            return std::string();
        if (static_cast<std::size_t>(count) > maxBytes)
            continue;  // too long: one character less (never half a character)
        std::string out(static_cast<std::size_t>(count), '\0');
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, &out[0], count, nullptr, nullptr);
        return out;
    }
    return std::string();
}

// Only A to Z change, as the C library's single-byte lower-casing does in the default locale.
std::wstring lowerAscii(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// fieldSize must be at least 1, since fieldSize - 1 would wrap round at 0. The last byte stays
// zero: in a field of 16, a text of 8 bytes is followed by 8 zeros and a text of 20 is cut to 15.
void copyText(char* field, std::size_t fieldSize, const std::string& text) {
    const std::size_t length = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, fieldSize - length);
}

bool systemAdapters(std::vector<WinTools::Adapter>& out) {
    ULONG size = 0;
    if (GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size]());
        auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(block.get());
        // On overflow the call has set size to what is needed now, so the next pass allocates a
        // block to match; after three overflows the listing fails.
        const ULONG result = GetAdaptersAddresses(AF_INET, 0, nullptr, list, &size);
        if (result == ERROR_BUFFER_OVERFLOW)
            continue;  // the list grew in between
        if (result != NO_ERROR)
            return false;
        for (const IP_ADAPTER_ADDRESSES* a = list; a != nullptr; a = a->Next) {
            for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
                if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET)
                    continue;
                char text[INET_ADDRSTRLEN] = {};
                const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
                inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
                // Adapter holds copies, since the system's strings lie in block, which is freed on
                // return.
                out.push_back({text, a->Description != nullptr ? a->Description : L"",
                               static_cast<std::int32_t>(a->IfIndex)});
                break;  // the adapter's first IPv4 address
            }
        }
        return true;
    }
    return false;
}

std::string fieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The start record of a thread made by createThread.
struct ThreadStart {
    PltTools::ThreadProc proc;
    void* arg;
};

DWORD WINAPI threadEntry(void* raw) {
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    start->proc(start->arg);
    return 0;
}

int waitResult(DWORD result) {
    switch (result) {
    case WAIT_OBJECT_0:
    // The thread that held the mutex ended without releasing it; the wait has still given
    // ownership to the caller, so this counts as acquired.
    case WAIT_ABANDONED: return 0;
    case WAIT_TIMEOUT: return ETIMEDOUT;
    default: return static_cast<int>(GetLastError());
    }
}

std::wstring objectName(const char* name) { return name != nullptr ? StringConvert::AnsiToUnicode(name) : L""; }

}  // namespace

WinTools::WinTools() : adapterSource_(systemAdapters) {}

WinTools::~WinTools() = default;

WinTools* WinTools::GetInstance() {
    // Built on the first call, even if several threads arrive together, and owned by the process:
    // callers must not delete the pointer.
    static WinTools instance;
    return &instance;
}

PltTools::Itools* GetTools() { return WinTools::GetInstance(); }

int WinTools::createThread(PltTools::ThreadProc proc, void* arg, PltTools::ThreadHandle* handle) {
    if (proc == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Lives on the heap because the new thread may read it after this call has returned. If
    // CreateThread fails, the unique_ptr frees it.
    auto start = std::make_unique<ThreadStart>(ThreadStart{proc, arg});
    const HANDLE thread = CreateThread(nullptr, 0, threadEntry, start.get(), 0, nullptr);
    if (thread == nullptr)
        return static_cast<int>(GetLastError());
    start.release();  // the thread frees it
    if (handle != nullptr)
        *handle = reinterpret_cast<PltTools::ThreadHandle>(thread);
    else
        CloseHandle(thread);
    return 0;
}

int WinTools::closeThread(PltTools::ThreadHandle* handle) {
    if (handle == nullptr || *handle == 0)
        return ERROR_INVALID_HANDLE;
    const HANDLE thread = reinterpret_cast<HANDLE>(*handle);
    // Has no time limit, so a thread must not pass its own handle: it would wait for its own end.
    WaitForSingleObject(thread, INFINITE);
    const int result = CloseHandle(thread) ? 0 : static_cast<int>(GetLastError());
    *handle = 0;
    return result;
}

unsigned long WinTools::getThreadId() { return GetCurrentThreadId(); }

int WinTools::createMutex(PltTools::MutexHandle* mutex, const char* name) {
    const std::wstring wide = objectName(name);
    // FALSE leaves a new mutex unowned. A null name makes an unnamed mutex; the name of an
    // existing mutex opens that one, which also returns 0.
    const HANDLE handle = CreateMutexW(nullptr, FALSE, name != nullptr ? wide.c_str() : nullptr);
    if (handle == nullptr)
        return static_cast<int>(GetLastError());
    *mutex = handle;
    return 0;
}

int WinTools::lockMutex(PltTools::MutexHandle* mutex, unsigned long ms) {
    return waitResult(WaitForSingleObject(asHandle(*mutex), ms == 0 ? INFINITE : static_cast<DWORD>(ms)));
}

int WinTools::releaseMutex(PltTools::MutexHandle* mutex) {
    return ReleaseMutex(asHandle(*mutex)) ? 0 : static_cast<int>(GetLastError());
}

int WinTools::createEvent(PltTools::EventHandle* event, const char* name) {
    const std::wstring wide = objectName(name);
    // Auto-reset and not signalled at first: a set lets one waiter through, and a set made before
    // the wait is kept until someone waits.
    const HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, name != nullptr ? wide.c_str() : nullptr);
    if (handle == nullptr)
        return static_cast<int>(GetLastError());
    *event = handle;
    return 0;
}

int WinTools::destroyEvent(PltTools::EventHandle* event) {
    if (*event != nullptr)
        CloseHandle(asHandle(*event));
    *event = nullptr;
    return 0;
}

int WinTools::setEvent(PltTools::EventHandle* event) {
    SetEvent(asHandle(*event));
    return 0;
}

int WinTools::waitEvent(PltTools::EventHandle* event, int ms) {
    if (event == nullptr || *event == nullptr)
        return -1;
    return waitResult(WaitForSingleObject(asHandle(*event), ms <= 0 ? INFINITE : static_cast<DWORD>(ms)));
}

bool WinTools::destroyMutex(PltTools::MutexHandle* mutex) {
    if (!CloseHandle(asHandle(*mutex)))
        return false;
    *mutex = nullptr;
    return true;
}

int WinTools::GetNetInterfaces(_net_interface* table, int size) {
    if (table == nullptr || size <= 0)
        return 0;
    // Only whole records, and only as many as the caller's table holds.
    const std::size_t capacity =
        std::min<std::size_t>(kNetIfaceCount, static_cast<std::size_t>(size) / sizeof(_net_interface));
    std::fill_n(table, capacity, _net_interface{});
    AdapterSource source;
    {
        std::lock_guard<std::mutex> lock(hooksMutex_);
        // The source is copied here and called without the lock, so a slow listing does not hold
        // up the setters, and a source may call them itself.
        source = adapterSource_;
    }
    std::vector<Adapter> adapters;
    if (!source || !source(adapters))
        return 0;
    std::size_t filled = 0;
    for (const Adapter& adapter : adapters) {
        if (filled == capacity)
            break;
        if (adapter.ip.empty())
            continue;  // an empty address would end the table early
        _net_interface& record = table[filled++];
        copyText(record.ip, sizeof record.ip, adapter.ip);
        // Cutting to the field less one byte here keeps copyText from splitting a multi-byte
        // character.
        copyText(record.name, sizeof record.name, toAnsiCodePage(adapter.description, sizeof record.name - 1));
        record.index = adapter.index;
    }
    return static_cast<int>(filled);
}

long WinTools::GetEnvVariable(const char* name, char* buffer, unsigned long size) {
    if (name == nullptr)
        return 0;
    const std::wstring wideName = StringConvert::AnsiToUnicode(name);
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    // The count includes the terminator: for the value abc, needed is 4 and length below is 3. A
    // variable that is set but empty has needed 1 and length 0.
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0)
        return 0;
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &value[0], needed);
    if (length == 0 || length >= needed)
        return static_cast<long>(length);
    value.resize(length);
    if (buffer != nullptr && size > 0) {
        const std::string text = toAnsiCodePage(value, size - 1);
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    }
    // Counts the UTF-16 units of the whole value, not the bytes copied, so it can exceed what
    // buffer holds.
    return static_cast<long>(length);
}

int WinTools::GetProcessModules(void** modules, int count) {
    const HANDLE process = GetCurrentProcess();
    DWORD needed = 0;
    if (!EnumProcessModules(process, nullptr, 0, &needed))
        return 0;
    const DWORD room = count > 0 ? static_cast<DWORD>(count) : 0;
    if (modules == nullptr || room == 0)
        return static_cast<int>(needed);
    // Stores no more than room bytes yet reports the size for all modules. With 8-byte handles, 12
    // modules and count 80, ten handles are stored and 96 is returned, so the caller must compare
    // the two.
    if (!EnumProcessModules(process, reinterpret_cast<HMODULE*>(modules), std::min(room, needed), &needed))
        return 0;
    return static_cast<int>(needed);
}

long WinTools::GetModuleName(void* module, char* buffer, unsigned long size) {
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    std::vector<wchar_t> name(size, L'\0');
    // A path too long for the buffer makes this return size itself: with size 8, length is 8, at
    // most 7 units are converted, and the returned 8 tells the caller of the cut.
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), name.data(), static_cast<DWORD>(size));
    if (length == 0)
        return 0;
    // A name cut to the buffer's size ends before its last unit.
    const std::size_t units = std::min<std::size_t>(length, size - 1);
    const std::string text = toAnsiCodePage(std::wstring(name.data(), wcsnlen(name.data(), units)), size - 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<long>(length);
}

void WinTools::setAdapterSource(AdapterSource source) {
    std::lock_guard<std::mutex> lock(hooksMutex_);
    // An empty source brings the system's listing back, so adapterSource_ stays callable.
    adapterSource_ = source ? std::move(source) : AdapterSource(systemAdapters);
}

void WinTools::setDbLocationSink(SrvSearcher::DbLocationSink sink) {
    std::lock_guard<std::mutex> lock(hooksMutex_);
    dbLocationSink_ = std::move(sink);
}

SrvSearcher::DbLocationSink WinTools::dbLocationSink() const {
    std::lock_guard<std::mutex> lock(hooksMutex_);
    // Returns a copy, so a search keeps the sink it started with even if another is set meanwhile.
    return dbLocationSink_;
}

std::string WinTools::GetIfaceIpAddrByIndex(int index) {
    if (index < 0)
        return std::string();
    for (std::size_t i = 0; i < kNetIfaceCount; ++i) {
        // An index beyond the end of the filled records gives an empty string, just as a negative
        // one does.
        if (net_iface[i].ip[0] == '\0')
            return std::string();
        if (static_cast<int>(i) == index)
            return fieldText(net_iface[i].ip, sizeof net_iface[i].ip);
    }
    return std::string();
}

std::string GetIfaceIpAddrByName(std::string name) {
    // Both sides in the ANSI code page, compared without regard to case.
    const std::wstring wanted = lowerAscii(StringConvert::AnsiToUnicode(name));
    for (const _net_interface& entry : net_iface) {
        if (entry.ip[0] == '\0')
            break;
        const std::wstring candidate = lowerAscii(StringConvert::AnsiToUnicode(fieldText(entry.name, sizeof entry.name)));
        // When several records share a name, the first one wins.
        if (candidate == wanted)
            return fieldText(entry.ip, sizeof entry.ip);
    }
    return std::string();
}
