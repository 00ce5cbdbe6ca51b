// Host-side objects of the test host: the memory manager with a ledger of
// blocks, the connection that records what the component reports, and the
// helpers that turn test values into host value records and back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "hostapi/HostApi.h"

namespace testhost {

using BaseNativeAPI::host_char;
using BaseNativeAPI::tVariant;

// Host text written in tests as u"..." literals, whatever the host's unit type.
using Text = std::u16string;
std::basic_string<host_char> toHost(const Text& text);
Text fromHost(const host_char* text);                 // up to the zero unit
Text fromHost(const host_char* text, std::size_t n);  // exactly n units
std::string toUtf8(const Text& text);                 // for messages
Text fromWide(const std::wstring& text);              // unit by unit, low 16 bits

// The host's memory manager. Every block is recorded with its size; freeing a
// block twice, or one the ledger never gave, is counted, never done. A
// component may allocate from its own threads: the ledger takes a lock.
class MemoryLedger final : public BaseNativeAPI::IMemoryManager {
public:
    MemoryLedger() = default;
    MemoryLedger(const MemoryLedger&) = delete;
    MemoryLedger& operator=(const MemoryLedger&) = delete;
    ~MemoryLedger();

    bool ADDIN_API AllocMemory(void** pMemory, unsigned long ulCountByte) override;
    void ADDIN_API FreeMemory(void** pMemory) override;

    // Allocations fail from now on (true) or succeed again (false).
    void refuse(bool on) {
        refuse_ = on;
        grantsLeft_ = -1;
    }
    // The next `count` allocations succeed, every later one fails (until refuse(false)).
    void refuseAfter(int count) {
        refuse_ = false;
        grantsLeft_ = count;
    }

    bool owns(const void* block) const;
    std::size_t sizeOf(const void* block) const;
    std::size_t outstanding() const;
    std::size_t allocations() const;
    std::size_t badFrees() const;
    // The ledger is clean: nothing outstanding and no bad free.
    bool clean() const;
    std::string report() const;

private:
    mutable std::mutex lock_;
    std::map<const void*, std::size_t> live_;
    std::size_t allocations_ = 0;
    std::size_t badFrees_ = 0;
    std::atomic<bool> refuse_{false};
    int grantsLeft_ = -1;  // under lock_; -1 = no countdown
};

// A host connection for programs that only take external events: errors are
// accepted, the profile and values refused, the event buffer one deep.
// takeEvent gets each event's data (as ExternalEvent answers, true when taken)
// on the thread the component reports from.
class EventConnection : public BaseNativeAPI::IAddInDefBase {
public:
    bool ADDIN_API AddError(unsigned short, const host_char*, const host_char*, long) override { return true; }
    bool ADDIN_API Read(host_char*, tVariant*, long*, host_char**) override { return false; }
    bool ADDIN_API Write(host_char*, tVariant*) override { return false; }
    bool ADDIN_API RegisterProfileAs(host_char*) override { return false; }
    bool ADDIN_API SetEventBufferDepth(long) override { return true; }
    long ADDIN_API GetEventBufferDepth() override { return 1; }
    bool ADDIN_API ExternalEvent(host_char*, host_char*, host_char* data) final { return takeEvent(fromHost(data)); }
    void ADDIN_API CleanEventBuffer() override {}
    bool ADDIN_API SetStatusLine(host_char*) override { return true; }
    void ADDIN_API ResetStatusLine() override {}

protected:
    ~EventConnection() = default;
    virtual bool takeEvent(const Text& data) = 0;
};

// The host connection handed to Init: records errors and external events.
// A component may report from its own threads (a server or an event worker):
// recording takes a lock, and the snapshot and wait functions read under it.
// The public lists may be read directly while no other thread reports.
class RecordingConnection final : public BaseNativeAPI::IAddInDefBase {
public:
    struct Error {
        unsigned short kind;
        Text source;
        Text text;
        long code;
    };
    struct Event {
        Text source;
        Text message;
        Text data;
    };

    bool ADDIN_API AddError(unsigned short kind, const host_char* source, const host_char* descr,
                            long scode) override;
    bool ADDIN_API Read(host_char* name, tVariant* value, long* error, host_char** text) override;
    bool ADDIN_API Write(host_char* name, tVariant* value) override;
    bool ADDIN_API RegisterProfileAs(host_char* name) override;
    bool ADDIN_API SetEventBufferDepth(long depth) override;
    long ADDIN_API GetEventBufferDepth() override;
    bool ADDIN_API ExternalEvent(host_char* source, host_char* message, host_char* data) override;
    void ADDIN_API CleanEventBuffer() override;
    bool ADDIN_API SetStatusLine(host_char* text) override;
    void ADDIN_API ResetStatusLine() override;

    // ExternalEvent copies the three texts, as the host does; the component
    // keeps the blocks it passed and releases them itself.
    // While on, ExternalEvent refuses (answers false) and records nothing but
    // the refusal, as a host whose event buffer is full.
    void refuseEvents(bool on) { refuseEvents_ = on; }
    // Refuses chosen offers instead: from now on the n-th, 2n-th ... call of
    // ExternalEvent (refused or taken), so that a run refuses a known share of
    // its offers whenever they come; 0 takes every offer again.
    void refuseEveryOffer(std::size_t n);
    std::size_t refusedEvents() const;

    std::vector<Error> errorsSnapshot() const;
    std::vector<Event> eventsSnapshot() const;
    // Waits until at least `count` events (errors) are recorded; false when
    // `timeoutMs` passes first.
    bool waitForEvents(std::size_t count, int timeoutMs) const;
    bool waitForErrors(std::size_t count, int timeoutMs) const;
    // Forgets the errors recorded after the first `count` (what a start on
    // a port that another program took reported).
    void forgetErrorsAfter(std::size_t count);

    std::vector<Error> errors;
    std::vector<Event> events;
    long eventBufferDepth = 1;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::atomic<bool> refuseEvents_{false};
    std::size_t refused_ = 0;
    std::size_t refuseEvery_ = 0;  // under lock_
    std::size_t offers_ = 0;       // under lock_, counted since refuseEveryOffer
};

// One value as a test writes it and reads it back: the host type code and
// the member that the code selects.
struct HostValue {
    BaseNativeAPI::TYPEVAR type = BaseNativeAPI::VTYPE_EMPTY;
    int64_t integer = 0;   // I2, I4, UI1, I8, ERROR
    double real = 0;       // R4, R8, DATE
    bool flag = false;     // BOOL
    Text text;             // PWSTR
    std::string bytes;     // PSTR, BLOB

    static HostValue empty();
    static HostValue error();
    static HostValue i2(int16_t v);
    static HostValue i4(int32_t v);
    static HostValue ui1(uint8_t v);
    static HostValue i8(int64_t v);
    static HostValue r4(float v);
    static HostValue r8(double v);
    static HostValue date(double v);
    static HostValue boolean(bool v);
    static HostValue string(const Text& v);
    static HostValue wide(const std::wstring& v);
    static HostValue byteString(const std::string& v);
    static HostValue blob(const std::string& v);

    // Reads a record (strings copied out; nothing freed).
    static HostValue read(const tVariant& record);
};
bool operator==(const HostValue& a, const HostValue& b);
inline bool operator!=(const HostValue& a, const HostValue& b) { return !(a == b); }
void PrintTo(const HostValue& v, std::ostream* os);

// Host records built from HostValues. The texts and bytes live here, as the
// host's own memory; whatever the component puts into a record in their place
// came from the memory manager and is freed by release().
class HostRecords {
public:
    explicit HostRecords(const std::vector<HostValue>& values);
    HostRecords(const HostRecords&) = delete;
    HostRecords& operator=(const HostRecords&) = delete;

    tVariant* data() { return records_.empty() ? nullptr : records_.data(); }
    std::size_t size() const { return records_.size(); }
    tVariant& operator[](std::size_t i) { return records_.at(i); }
    // True when record i differs from what the host put there.
    bool written(std::size_t i) const;
    // Frees, through the ledger, every block the component stored in the records.
    void release(BaseNativeAPI::IMemoryManager& memory);

private:
    std::vector<tVariant> records_;
    std::vector<tVariant> initial_;
    std::vector<std::vector<host_char>> texts_;
    std::vector<std::string> bytes_;
};

// Frees a block of a record when the record holds one (string, byte string,
// binary data) and it is not one of `keep`.
void releaseRecord(tVariant& record, BaseNativeAPI::IMemoryManager& memory, const void* keep = nullptr);

}  // namespace testhost
