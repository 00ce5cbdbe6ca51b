/*
 * Supplies what the test host hands to a component: host texts, a memory manager, a connection and
 * variant records. MemoryLedger tracks each block it grants, so that leaks and wrong frees can be
 * counted, while RecordingConnection stores errors and events and lets a test wait for them.
 * HostValue is the plain value that tests compare; HostRecords lays such values out as tVariant
 * records, remembers their first state and later frees what the component put in. Values have to
 * be read out of the records before they are released. Allocation, freeing and the reporting of
 * errors and events take a mutex, so they may come from another thread than the test's.
 */
#include "HostObjects.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace testhost {

// Converts unit for unit, so a surrogate pair stays two units and the length does not change.
std::basic_string<host_char> toHost(const Text& text) {
    std::basic_string<host_char> out;
    for (char16_t c : text)
        out.push_back(static_cast<host_char>(c));
    return out;
}

// Null gives an empty text. Copying stops at the first zero unit, or after 1,000,000 units, which
// bounds the result when no terminator turns up.
Text fromHost(const host_char* text) {
    Text out;
    if (text == nullptr)
        return out;
    for (std::size_t i = 0; text[i] != 0 && i < 1000000; ++i)
        out.push_back(static_cast<char16_t>(text[i]));
    return out;
}

// Here the count decides, not a terminator, so zero units inside the text are kept. Null gives an
// empty text whatever n is.
Text fromHost(const host_char* text, std::size_t n) {
    Text out;
    for (std::size_t i = 0; text != nullptr && i < n; ++i)
        out.push_back(static_cast<char16_t>(text[i]));
    return out;
}

std::string toUtf8(const Text& text) {
    std::string out;
    for (char16_t c16 : text) {
        const uint32_t c = c16;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits. For U+0416, 0x416 >> 6 is 0x10 and the low six bits
            // are 0x16, which gives D0 96.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Each wchar_t yields one unit, its low 16 bits. Where wchar_t has 32 bits, the text should
// therefore keep to characters up to U+FFFF.
Text fromWide(const std::wstring& text) {
    Text out;
    for (wchar_t c : text)
        out.push_back(static_cast<char16_t>(static_cast<uint32_t>(c) & 0xFFFF));
    return out;
}

// ---------------------------------------------------------------- memory

MemoryLedger::~MemoryLedger() {
    // Blocks still live are freed with the ledger, so a leak does not outlast it. Ask clean() or
    // report() before that.
    for (auto& entry : live_)
        std::free(const_cast<void*>(entry.first));
}

// A refusal returns false and leaves *pMemory as it was.
bool ADDIN_API MemoryLedger::AllocMemory(void** pMemory, unsigned long ulCountByte) {
    if (pMemory == nullptr || refuse_)
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    if (grantsLeft_ == 0)
        return false;
    // grantsLeft_ above zero counts down, zero refuses, and a negative number sets no limit. With
    // 2, two requests pass this check and the third is refused.
    if (grantsLeft_ > 0)
        --grantsLeft_;
    // malloc(0) may return null, which would look like a failure, so one byte is requested. The
    // ledger still records the size asked for, 0.
    void* block = std::malloc(ulCountByte == 0 ? 1 : ulCountByte);
    if (block == nullptr)
        return false;
    std::memset(block, 0xCD, ulCountByte == 0 ? 1 : ulCountByte);  // no zero the component did not write
    live_[block] = ulCountByte;
    ++allocations_;
    *pMemory = block;
    return true;
}

void ADDIN_API MemoryLedger::FreeMemory(void** pMemory) {
    if (pMemory == nullptr || *pMemory == nullptr)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    // Only a block found in the ledger reaches free. Freeing the same address twice, or one from
    // elsewhere, raises badFrees_ and leaves the caller's pointer alone, so the test can go on and
    // report it.
    auto it = live_.find(*pMemory);
    if (it == live_.end()) {
        ++badFrees_;
        return;
    }
    std::free(*pMemory);
    live_.erase(it);
    *pMemory = nullptr;
}

bool MemoryLedger::owns(const void* block) const {
    std::lock_guard<std::mutex> hold(lock_);
    return live_.count(block) != 0;
}

// Gives 0 for an unknown block and also for a block of zero bytes; owns() tells the two apart.
std::size_t MemoryLedger::sizeOf(const void* block) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = live_.find(block);
    return it == live_.end() ? 0 : it->second;
}

std::size_t MemoryLedger::outstanding() const {
    std::lock_guard<std::mutex> hold(lock_);
    return live_.size();
}

std::size_t MemoryLedger::allocations() const {
    std::lock_guard<std::mutex> hold(lock_);
    return allocations_;
}

std::size_t MemoryLedger::badFrees() const {
    std::lock_guard<std::mutex> hold(lock_);
    return badFrees_;
}

bool MemoryLedger::clean() const {
    std::lock_guard<std::mutex> hold(lock_);
    // A bad free keeps the answer false even after every block has been returned.
    return live_.empty() && badFrees_ == 0;
}

std::string MemoryLedger::report() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::ostringstream out;
    // The members are read directly because outstanding() and its like would lock the same mutex
    // again, which std::mutex does not allow. One leaked block of 16 bytes out of three reads "3
    // allocations, 1 outstanding, 0 bad frees; leaked 16 bytes".
    out << allocations_ << " allocations, " << live_.size() << " outstanding, " << badFrees_ << " bad frees";
    for (auto& entry : live_)
        out << "; leaked " << entry.second << " bytes";
    return out.str();
}

// ---------------------------------------------------------------- connection

bool ADDIN_API RecordingConnection::AddError(unsigned short kind, const host_char* source, const host_char* descr,
                                             long scode) {
    // The texts are copied before the lock is taken, which keeps it short, and the record does not
    // depend on the component's pointers after the call.
    Error error{kind, fromHost(source), fromHost(descr), scode};
    std::lock_guard<std::mutex> hold(lock_);
    errors.push_back(std::move(error));
    // Waiters for errors and for events share this condition variable, so all are woken;
    // notify_one could pick one that waits for the other list.
    changed_.notify_all();
    return true;
}
bool ADDIN_API RecordingConnection::Read(host_char*, tVariant*, long*, host_char**) { return false; }
bool ADDIN_API RecordingConnection::Write(host_char*, tVariant*) { return false; }
bool ADDIN_API RecordingConnection::RegisterProfileAs(host_char*) { return false; }
bool ADDIN_API RecordingConnection::SetEventBufferDepth(long depth) {
    eventBufferDepth = depth;
    return true;
}
long ADDIN_API RecordingConnection::GetEventBufferDepth() { return eventBufferDepth; }
bool ADDIN_API RecordingConnection::ExternalEvent(host_char* source, host_char* message, host_char* data) {
    Event event{fromHost(source), fromHost(message), fromHost(data)};
    std::lock_guard<std::mutex> hold(lock_);
    ++offers_;
    // offers_ counts refused offers too. With refuseEvery_ at 3, offers 3, 6 and 9 are refused and
    // the others recorded, unless refuseEvents_ refuses everything.
    if (refuseEvents_ || (refuseEvery_ > 0 && offers_ % refuseEvery_ == 0)) {
        ++refused_;
        changed_.notify_all();
        return false;
    }
    events.push_back(std::move(event));
    changed_.notify_all();
    return true;
}
void ADDIN_API RecordingConnection::CleanEventBuffer() {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the recorded events go; the counts of offers and refusals stay. A later waitForEvents
    // counts from an empty list.
    events.clear();
}

// Restarting the count makes the pattern begin with the next offer. An n of 1 refuses every offer,
// and 0 switches the pattern off; refused_ keeps its total.
void RecordingConnection::refuseEveryOffer(std::size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    refuseEvery_ = n;
    offers_ = 0;
}

std::size_t RecordingConnection::refusedEvents() const {
    std::lock_guard<std::mutex> hold(lock_);
    return refused_;
}

void RecordingConnection::forgetErrorsAfter(std::size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    // Keeps the oldest `count` errors. Without the check, resize would pad a shorter list with
    // blank errors.
    if (errors.size() > count)
        errors.resize(count);
}

// Returns a copy made under the lock, so the caller can walk it while another thread adds errors.
std::vector<RecordingConnection::Error> RecordingConnection::errorsSnapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    return errors;
}

std::vector<RecordingConnection::Event> RecordingConnection::eventsSnapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events;
}

// `count` is the total in the list, not the number of new events, so the call returns true at once
// when enough are there. It returns false if the time runs out first; the mutex is free during the
// wait.
bool RecordingConnection::waitForEvents(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return events.size() >= count; });
}

bool RecordingConnection::waitForErrors(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return errors.size() >= count; });
}
bool ADDIN_API RecordingConnection::SetStatusLine(host_char*) { return true; }
void ADDIN_API RecordingConnection::ResetStatusLine() {}

// ---------------------------------------------------------------- values

HostValue HostValue::empty() { return HostValue(); }
HostValue HostValue::error() {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_ERROR;
    return v;
}
// Integers of every width share `integer`, and floating values and dates share `real`; `type`
// alone tells which width the record gets.
HostValue HostValue::i2(int16_t x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_I2;
    v.integer = x;
    return v;
}
HostValue HostValue::i4(int32_t x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_I4;
    v.integer = x;
    return v;
}
HostValue HostValue::ui1(uint8_t x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_UI1;
    v.integer = x;
    return v;
}
HostValue HostValue::i8(int64_t x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_I8;
    v.integer = x;
    return v;
}
HostValue HostValue::r4(float x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_R4;
    // Widening a float to double is exact, so HostRecords gets the same float back when it narrows
    // the value.
    v.real = x;
    return v;
}
HostValue HostValue::r8(double x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_R8;
    v.real = x;
    return v;
}
HostValue HostValue::date(double x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_DATE;
    v.real = x;
    return v;
}
HostValue HostValue::boolean(bool x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_BOOL;
    v.flag = x;
    return v;
}
HostValue HostValue::string(const Text& x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_PWSTR;
    v.text = x;
    return v;
}
HostValue HostValue::wide(const std::wstring& x) { return string(fromWide(x)); }
// Stored just like a blob; only the type differs, and so the two never compare equal.
HostValue HostValue::byteString(const std::string& x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_PSTR;
    v.bytes = x;
    return v;
}
HostValue HostValue::blob(const std::string& x) {
    HostValue v;
    v.type = BaseNativeAPI::VTYPE_BLOB;
    v.bytes = x;
    return v;
}

// Fills only the field that belongs to the type and leaves the rest at their defaults, which lets
// operator== compare all fields. Strings are copied, so the value stays valid after the record is
// released.
HostValue HostValue::read(const tVariant& r) {
    HostValue v;
    v.type = r.vt;
    switch (r.vt) {
        case BaseNativeAPI::VTYPE_I2: v.integer = r.shortVal; break;
        case BaseNativeAPI::VTYPE_I4: v.integer = r.lVal; break;
        case BaseNativeAPI::VTYPE_ERROR: v.integer = r.lVal; break;
        case BaseNativeAPI::VTYPE_UI1: v.integer = r.ui8Val; break;
        case BaseNativeAPI::VTYPE_I8: v.integer = r.llVal; break;
        case BaseNativeAPI::VTYPE_R4: v.real = r.fltVal; break;
        case BaseNativeAPI::VTYPE_R8: v.real = r.dblVal; break;
        case BaseNativeAPI::VTYPE_DATE: v.real = r.date; break;
        case BaseNativeAPI::VTYPE_BOOL: v.flag = r.bVal; break;
        // The length comes from the record, so zero units inside the text survive.
        case BaseNativeAPI::VTYPE_PWSTR: v.text = fromHost(r.wstrVal.pwstrVal, r.wstrVal.wstrLen); break;
        case BaseNativeAPI::VTYPE_PSTR:
        case BaseNativeAPI::VTYPE_BLOB:
            if (r.strVal.pstrVal != nullptr)
                v.bytes.assign(r.strVal.pstrVal, r.strVal.strLen);
            break;
        // An empty record or a type not listed keeps only its type number.
        default: break;
    }
    return v;
}

// The type counts as well: i2(5) and i4(5) are not equal. Reals are compared exactly, so a NaN
// does not equal even itself.
bool operator==(const HostValue& a, const HostValue& b) {
    return a.type == b.type && a.integer == b.integer && a.real == b.real && a.flag == b.flag && a.text == b.text &&
           a.bytes == b.bytes;
}

// GoogleTest finds this function through the argument's namespace and uses it to show values in
// failed comparisons.
void PrintTo(const HostValue& v, std::ostream* os) {
    *os << "{type " << v.type;
    switch (v.type) {
        case BaseNativeAPI::VTYPE_PWSTR: *os << ", \"" << toUtf8(v.text) << "\" (" << v.text.size() << " units)"; break;
        case BaseNativeAPI::VTYPE_PSTR:
        case BaseNativeAPI::VTYPE_BLOB: *os << ", " << v.bytes.size() << " bytes \"" << v.bytes << "\""; break;
        case BaseNativeAPI::VTYPE_R4:
        case BaseNativeAPI::VTYPE_R8:
        case BaseNativeAPI::VTYPE_DATE: *os << ", " << v.real; break;
        case BaseNativeAPI::VTYPE_BOOL: *os << ", " << (v.flag ? "true" : "false"); break;
        case BaseNativeAPI::VTYPE_EMPTY: break;
        default: *os << ", " << v.integer; break;
    }
    *os << "}";
}

// ---------------------------------------------------------------- records

HostRecords::HostRecords(const std::vector<HostValue>& values) {
    records_.resize(values.size());
    // The records point into the elements of these lists, and a short string may hold its
    // characters within itself, so an element must not move. Each value adds at most one element,
    // hence this reserve rules out a reallocation.
    texts_.reserve(values.size());
    bytes_.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        tVariant& r = records_[i];
        // Zeroes the padding and the unused parts of the union too, since written() compares whole
        // records byte by byte.
        std::memset(&r, 0, sizeof r);
        const HostValue& v = values[i];
        r.vt = v.type;
        switch (v.type) {
            case BaseNativeAPI::VTYPE_I2: r.shortVal = static_cast<int16_t>(v.integer); break;
            case BaseNativeAPI::VTYPE_I4:
            case BaseNativeAPI::VTYPE_ERROR: r.lVal = static_cast<int32_t>(v.integer); break;
            case BaseNativeAPI::VTYPE_UI1: r.ui8Val = static_cast<uint8_t>(v.integer); break;
            case BaseNativeAPI::VTYPE_I8: r.llVal = v.integer; break;
            case BaseNativeAPI::VTYPE_R4: r.fltVal = static_cast<float>(v.real); break;
            case BaseNativeAPI::VTYPE_R8: r.dblVal = v.real; break;
            case BaseNativeAPI::VTYPE_DATE: r.date = v.real; break;
            case BaseNativeAPI::VTYPE_BOOL: r.bVal = v.flag; break;
            case BaseNativeAPI::VTYPE_PWSTR: {
                texts_.emplace_back();
                auto& units = texts_.back();
                for (char16_t c : v.text)
                    units.push_back(static_cast<host_char>(c));
                // The terminator is stored but not counted: "ab" takes three units and has wstrLen
                // 2.
                units.push_back(0);
                r.wstrVal.pwstrVal = units.data();
                r.wstrVal.wstrLen = static_cast<uint32_t>(v.text.size());
                break;
            }
            case BaseNativeAPI::VTYPE_PSTR:
            case BaseNativeAPI::VTYPE_BLOB: {
                bytes_.push_back(v.bytes);
                // Valid for an empty string as well, where it points at the terminator; an empty
                // blob thus has a pointer that is not null and a length of 0.
                r.strVal.pstrVal = &bytes_.back()[0];
                r.strVal.strLen = static_cast<uint32_t>(v.bytes.size());
                break;
            }
            default: break;
        }
    }
    // Taken last, when types, lengths and pointers are all in place. The copy shares the pointers,
    // not the strings.
    initial_ = records_;
}

bool HostRecords::written(std::size_t i) const {
    // Compares the records themselves, not the characters they point to, so a text altered in
    // place does not count as written. An index out of range throws std::out_of_range.
    return std::memcmp(&records_.at(i), &initial_.at(i), sizeof(tVariant)) != 0;
}

void HostRecords::release(BaseNativeAPI::IMemoryManager& memory) {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (written(i)) {
            const tVariant& before = initial_[i];
            // The component may have changed only the type or length and left the host's own
            // pointer there. That buffer belongs to texts_ or bytes_, so it must not go to the
            // memory manager.
            const void* hostOwned = before.vt == BaseNativeAPI::VTYPE_PWSTR ? static_cast<const void*>(before.wstrVal.pwstrVal)
                                    : (before.vt == BaseNativeAPI::VTYPE_PSTR || before.vt == BaseNativeAPI::VTYPE_BLOB)
                                        ? static_cast<const void*>(before.strVal.pstrVal)
                                        : nullptr;
            releaseRecord(records_[i], memory, hostOwned);
            // The released state becomes the new starting point: written(i) turns false, and a
            // second release skips the record.
            initial_[i] = records_[i];
        }
    }
}

void releaseRecord(tVariant& record, BaseNativeAPI::IMemoryManager& memory, const void* keep) {
    void* block = nullptr;
    switch (record.vt) {
        case BaseNativeAPI::VTYPE_PWSTR: block = record.wstrVal.pwstrVal; break;
        case BaseNativeAPI::VTYPE_PSTR:
        case BaseNativeAPI::VTYPE_BLOB: block = record.strVal.pstrVal; break;
        // Other types own no block, so the record stays as it is.
        default: return;
    }
    if (block == nullptr || block == keep)
        return;
    // FreeMemory receives the address of the local copy, so the pointer in the record has to be
    // nulled separately below. Type and length remain, and reading the record now gives an empty
    // string.
    memory.FreeMemory(&block);
    if (record.vt == BaseNativeAPI::VTYPE_PWSTR)
        record.wstrVal.pwstrVal = nullptr;
    else
        record.strVal.pstrVal = nullptr;
}

}  // namespace testhost
