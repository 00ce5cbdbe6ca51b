// The library's C interface (include/quorvin.h): a thin layer over the device
// interface with its own process-wide device map and error code. Every
// function looks its ID up first; device results come back unchanged.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#define QUORVIN_BUILD
#include "CAddInNative.h"
#include "common/Common.h"
#include "device/ITerminalDevice.h"
#include "device/OlderFrame.h"
#include "include/quorvin.h"

namespace {

// One below the largest int: with every ID up to it taken, the search in createTerminalDevice
// steps to 2147483647 without overflowing and reports that no ID is free.
constexpr int kLastDeviceId = 2147483646;

// How large the program makes each text output (quorvin.h): what the devices
// keep fits them whole.
static_assert(QUORVIN_FIELD_SIZE == kFieldMax + 1, "a DOS terminal's record field fits its buffer");
static_assert(QUORVIN_SERIAL_NUMBER_SIZE == OlderFrame::kMaxReply + 1 &&
                  QUORVIN_STATE_SIZE == OlderFrame::kMaxReply + 1 && QUORVIN_ALL_FIELDS_SIZE == kDeviceTextSize,
              "a terminal's reply and a record text fit their buffers");
// sizeof counts the literal's closing zero, so the 14 clock characters need 15 bytes.
static_assert(QUORVIN_TIME_SIZE == sizeof "YYYYMMDDhhmmss", "the clock text fits its buffer");
static_assert(QUORVIN_PORT_SIZE <= kDeviceTextSize, "the port name is cut to its buffer");

// The interface's state: its devices and its error code. It lives until the
// process ends, as the devices in it do: the interface deletes devices only
// when asked, never while the library is being unloaded.
struct CInterface {
    // Owns the devices by ID; createTerminalDevice counts on the map's ascending order to find the
    // lowest free ID.
    std::map<int, std::unique_ptr<ITerminalDevice>> devices;
    int error = 0;
};

CInterface& state() {
    // The heap object has no static destructor; a plain static CInterface would have one, and it
    // would delete the devices at unload.
    static CInterface& s = *new CInterface;
    return s;
}

// The interface's own error texts, UTF-8.
const char* errorTextUtf8(int code) {
    switch (code) {
    case QUORVIN_ERROR_NO_DEVICE: return "Устройство с таким ID отсутствует";
    case QUORVIN_ERROR_NO_MEMORY: return "Ошибка выделения памяти для компоненты";
    case QUORVIN_ERROR_NO_FREE_ID: return "Нет свободных ID для нового устройства";
    case QUORVIN_ERROR_DATABASE_RANGE: return "Неверный диапазон базы (1..3)";
    case QUORVIN_ERROR_DOCUMENT_RANGE: return "Неверный диапазон документа (0..9)";
    case QUORVIN_ERROR_NULL_POINTER: return "Используется указатель, который равен NULL";
    case QUORVIN_ERROR_FIELD_TOO_LONG: return "Поле записи длиннее 255 байт";
    default: return nullptr;
    }
}

int fail(int code) {
    state().error = code;
    return -1;
}

// The start of every function but getError: the error code is cleared and the
// ID looked up (null, with error 1, for an ID without a device).
ITerminalDevice* begin(int id) {
    CInterface& s = state();
    // Cleared before the lookup, so an error left by an earlier call cannot hide the device's own
    // error from getError, which looks at the interface's code first.
    s.error = 0;
    const auto it = s.devices.find(id);
    if (it == s.devices.end()) {
        s.error = QUORVIN_ERROR_NO_DEVICE;
        return nullptr;
    }
    // The map keeps ownership: the pointer is good only until deleteTerminalDevice or
    // clearAllTerminalDevices destroys the device.
    return it->second.get();
}

// An output buffer: -1 with its error when it is null.
bool badBuffer(const void* buffer) {
    if (buffer == nullptr) {
        fail(QUORVIN_ERROR_NULL_POINTER);
        return true;
    }
    return false;
}

int flag(bool value) { return value ? 1 : 0; }

TerminalPath pathOf(const char* path) {
#ifdef _WIN32
    return Common::Convert::MB2WC(path);
#else
    return path;
#endif
}

// A device operation that fills a raw text (kDeviceTextSize bytes at most)
// and its copy into the caller's buffer of `room` bytes, only when the
// operation did not fail.
template <typename Operation>
int textOut(int id, char* buffer, std::size_t room, Operation operation) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    if (badBuffer(buffer))
        return -1;
    // The device writes into a full-size local buffer, because the caller's may be smaller; when
    // the operation fails with -1 the caller's buffer keeps its old contents.
    std::vector<char> text(kDeviceTextSize, 0);
    const int r = operation(*device, text.data());
    if (r != -1) {
        text.back() = 0;
        Common::StrUtil::Copy(buffer, room, text.data());
    }
    return r;
}

// getRecordDB and getRecordDoc.
int recordOut(int id, int number, bool database, char** fields) {
    // Every argument check comes before getRecord, so a wrong number or a null buffer costs no
    // record: the device is asked only when the result has somewhere to go.
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    // Databases count from 1 and documents from 0: numbers 0 and 4 are refused for a database but
    // accepted for a document.
    if (database ? (number < 1 || number > 3) : (number < 0 || number > 9))
        return fail(database ? QUORVIN_ERROR_DATABASE_RANGE : QUORVIN_ERROR_DOCUMENT_RANGE);
    if (badBuffer(fields))
        return -1;
    for (int i = 0; i < QUORVIN_FIELDS; ++i) {
        if (badBuffer(fields[i]))
            return -1;
    }
    const int r = device->getRecord(number, database ? "GDB" : "GDF");
    // Only 1 goes on to the fields; any other result is returned as it came, with the caller's
    // buffers untouched and no interface error set.
    if (r != 1)
        return r;
    std::vector<std::string> texts(QUORVIN_FIELDS);
    const int copied = device->dataFromFields(texts);
    if (copied != 0)
        return copied;
    // A field the caller's buffer cannot hold whole is an error, never a cut
    // (the record is read; the next call gives the next one).
    for (const std::string& text : texts) {
        // A text needs one byte more for its zero: kFieldMax bytes pass, kFieldMax + 1 fail. All
        // the fields are measured before the first is copied, so a refused record leaves no
        // half-filled buffers.
        if (text.size() >= QUORVIN_FIELD_SIZE)
            return fail(QUORVIN_ERROR_FIELD_TOO_LONG);
    }
    for (int i = 0; i < QUORVIN_FIELDS; ++i)
        Common::StrUtil::Copy(fields[i], QUORVIN_FIELD_SIZE, texts[static_cast<std::size_t>(i)].c_str());
    return 1;
}

}  // namespace

extern "C" {

// ---- devices

int QUORVIN_CALL createTerminalDevice(int kind) {
    CInterface& s = state();
    s.error = 0;
    std::unique_ptr<ITerminalDevice> device;
    try {
        if (kind == QUORVIN_DOS_TERMINAL || kind == QUORVIN_LAN_TERMINAL)
            device = CAddInNative::platformEnvironment().makeDevice(kind);
    } catch (const std::bad_alloc&) {
        device.reset();
    }
    if (!device)
        return fail(QUORVIN_ERROR_NO_MEMORY);
    // Finds the lowest free ID by walking the map in ascending order until an entry and the
    // counter differ: with IDs 1, 2 and 4 taken, the walk stops at entry 4 with id 3. A deleted
    // device's ID is therefore given out again.
    int id = 1;
    for (const auto& entry : s.devices) {
        if (entry.first != id)
            break;
        ++id;
    }
    if (id > kLastDeviceId)
        return fail(QUORVIN_ERROR_NO_FREE_ID);
    // Making the map entry can itself run out of memory; the exception is turned into a code here
    // because a C caller cannot catch it.
    try {
        s.devices.emplace(id, std::move(device));
    } catch (const std::bad_alloc&) {
        return fail(QUORVIN_ERROR_NO_MEMORY);
    }
    return id;
}

int QUORVIN_CALL deleteTerminalDevice(int id) {
    // Here an unknown ID gives 0 rather than -1, though begin has recorded the error.
    if (begin(id) == nullptr)
        return 0;
    state().devices.erase(id);
    return 1;
}

void QUORVIN_CALL clearAllTerminalDevices(void) {
    CInterface& s = state();
    s.error = 0;
    s.devices.clear();
}

// ---- connection

int QUORVIN_CALL openComm(int id) {
    ITerminalDevice* device = begin(id);
    // A -1 may mean a missing device or a failed initComm; getError tells them apart, since only
    // the first sets the interface's code.
    return device != nullptr ? device->initComm() : -1;
}

void QUORVIN_CALL closeComm(int id) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr) {
        state().error = 0;  // an ID without a device is ignored here
        return;
    }
    if (device->isEnabled())
        device->closeComm();
}

int QUORVIN_CALL isEnabled(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? flag(device->isEnabled()) : -1;
}

int QUORVIN_CALL pingDevice(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->pingDevice() : -1;
}

int QUORVIN_CALL pingCradle(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->pingCradle() : -1;
}

// ---- terminal queries

int QUORVIN_CALL getFreeMemory(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->getFreeMemory() : -1;
}

int QUORVIN_CALL getSerialNumber(int id, char* serial) {
    return textOut(id, serial, QUORVIN_SERIAL_NUMBER_SIZE, [](ITerminalDevice& d, char* raw) {
        // getSN gives a std::string, so the reply is carried over into the raw buffer that textOut
        // hands in; on failure textOut ignores that buffer.
        std::string reply;
        const int r = d.getSN(reply);
        Common::StrUtil::Copy(raw, kDeviceTextSize, reply.c_str());
        return r;
    });
}

int QUORVIN_CALL getTime(int id, char* text) {
    return textOut(id, text, QUORVIN_TIME_SIZE, [](ITerminalDevice& d, char* raw) {
        std::string clock;
        const int r = d.getTime(clock);
        Common::StrUtil::Copy(raw, kDeviceTextSize, clock.c_str());
        return r;
    });
}

int QUORVIN_CALL updateTime(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->updateTime() : -1;
}

int QUORVIN_CALL getCurrentState(int id, char* state) {
    return textOut(id, state, QUORVIN_STATE_SIZE, [](ITerminalDevice& d, char* raw) { return d.getCurrentState(raw); });
}

int QUORVIN_CALL checkVersion(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->checkVersion() : -1;
}

// ---- files

int QUORVIN_CALL fileToBase(int id, int database, const char* path, quorvin_bool update) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    if (path == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    // The database number is not checked here; if the device refuses it, the interface's code
    // stays 0 and getError reports the device's error.
    return device->fileToBase(database, pathOf(path), update != 0);
}

int QUORVIN_CALL baseToFile(int id, int database, const char* path) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    // Checked before the file is touched: the terminal takes only one digit.
    if (database < 1 || database > 3)
        return fail(QUORVIN_ERROR_DATABASE_RANGE);
    if (path == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    // "GDB" has the device read a database and "GDF" in docToFile a document, the same pair
    // recordOut uses.
    return device->tableToFile(database, pathOf(path), "GDB");
}

int QUORVIN_CALL docToFile(int id, int document, const char* path) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    if (document < 0 || document > 9)
        return fail(QUORVIN_ERROR_DOCUMENT_RANGE);
    if (path == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    return device->tableToFile(document, pathOf(path), "GDF");
}

// ---- counts and clearing

int QUORVIN_CALL getDataCount(int id, int document) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->getDataCount(document) : -1;
}

int QUORVIN_CALL getRecordsCount(int id, int database) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->getRecordsCount(database) : -1;
}

int QUORVIN_CALL clearDB(int id, int database) {
    ITerminalDevice* device = begin(id);
    // Database 0 is accepted here, though baseToFile and getRecordDB start at 1. A number out of
    // range gives -1 with the interface's code left at 0, so getError goes on to the device.
    if (device == nullptr || database < 0 || database > 3)
        return -1;
    return device->clearDB(database);
}

int QUORVIN_CALL clearDoc(int id, int document) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr || document < 0 || document > 9)
        return -1;
    return device->clearDoc(document);
}

int QUORVIN_CALL clearDBField(int id, int database, int field) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->clearDBField(database, field) : -1;
}

// ---- records

int QUORVIN_CALL getAllFields(int id, char* text) {
    return textOut(id, text, QUORVIN_ALL_FIELDS_SIZE,
                   [](ITerminalDevice& d, char* raw) { return d.getAllFields(raw); });
}

// The caller provides QUORVIN_FIELDS pointers, each to QUORVIN_FIELD_SIZE bytes; recordOut refuses
// null pointers but cannot check the sizes.
int QUORVIN_CALL getRecordDB(int id, int database, char** fields) { return recordOut(id, database, true, fields); }

int QUORVIN_CALL getRecordDoc(int id, int document, char** fields) { return recordOut(id, document, false, fields); }

int QUORVIN_CALL putRecordDB(int id, int database, const char* const* fields, quorvin_bool update) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    if (fields == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    // dataToFields must come first: it loads the fields into the device, and putRecord has no
    // field argument, so it works on what was loaded. If loading fails, putRecord is not called.
    if (device->dataToFields(fields) != 0)
        return -1;
    return device->putRecord(database, update != 0, false);
}

int QUORVIN_CALL isDataOverrun(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? flag(device->isDataOverrun()) : -1;
}

int QUORVIN_CALL finish(int id) {
    ITerminalDevice* device = begin(id);
    // To be called after the last putRecordDB, as the component does after its last portion;
    // putRecordDB does not call it.
    return device != nullptr ? device->finish() : -1;
}

// ---- settings

const char* QUORVIN_CALL getPort(int id) {
    ITerminalDevice* device = begin(id);
    // The pointer comes straight from the device, with no copy made, so a caller must neither free
    // it nor count on it after the device is deleted.
    return device != nullptr ? device->getPort() : nullptr;
}

int QUORVIN_CALL setPort(int id, const char* name) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    if (name == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    return device->setPort(name);
}

int QUORVIN_CALL getBaudrate(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->getBaudrate() : -1;
}

int QUORVIN_CALL setBaudrate(int id, int setting) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->setBaudrate(setting) : -1;
}

int QUORVIN_CALL getIR(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? flag(device->getIR()) : -1;
}

int QUORVIN_CALL setIR(int id, quorvin_bool ir) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->setIR(ir != 0) : -1;
}

int QUORVIN_CALL getWaitTime(int id) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? static_cast<int>(device->getWaitTime()) : -1;
}

int QUORVIN_CALL setWaitTime(int id, int ms) {
    ITerminalDevice* device = begin(id);
    return device != nullptr ? device->setWaitTime(static_cast<unsigned>(ms)) : -1;
}

int QUORVIN_CALL setParameters(int id, const char* port, int setting, quorvin_bool ir, int waitTime) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    // Checked before the device is called, so a null port leaves the other three settings
    // unchanged too.
    if (port == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    return device->setParameters(port, setting, ir != 0, static_cast<unsigned>(waitTime));
}

int QUORVIN_CALL getParameters(int id, char* port, int* setting, quorvin_bool* ir, int* waitTime) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    if (badBuffer(port))
        return -1;
    if (setting == nullptr || ir == nullptr || waitTime == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    // The device writes a bool and an unsigned where the C interface has its own types, so the
    // values land in locals first; the caller's variables change only when the result is not -1.
    std::vector<char> name(kDeviceTextSize, 0);
    int speed = 0;
    bool irFlag = false;
    unsigned wait = 0;
    const int r = device->getParameters(name.data(), &speed, &irFlag, &wait);
    if (r != -1) {
        name.back() = 0;
        Common::StrUtil::Copy(port, QUORVIN_PORT_SIZE, name.data());
        *setting = speed;
        *ir = irFlag ? 1 : 0;
        *waitTime = static_cast<int>(wait);
    }
    return r;
}

int QUORVIN_CALL getDelimiters(int id, char* database, char* document) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    if (database == nullptr || document == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    unsigned char db = 0;
    unsigned char doc = 0;
    device->getDelimiters(&db, &doc);
    *database = static_cast<char>(db);
    *document = static_cast<char>(doc);
    return 0;
}

int QUORVIN_CALL setDelimiters(int id, char database, char document) {
    ITerminalDevice* device = begin(id);
    if (device == nullptr)
        return -1;
    // Where char is signed, a separator byte such as 0xA7 arrives as -89; the cast restores 167
    // before it can be widened with its sign.
    device->setDatabaseSeparator(static_cast<unsigned char>(database));
    device->setDocumentSeparator(static_cast<unsigned char>(document));
    return 0;
}

// ---- errors and ports

int QUORVIN_CALL getError(int id, char* text) {
    // begin is not used, because it would clear the very code asked for. The code stays set after
    // reading, so repeated calls give the same answer until another function clears it.
    CInterface& s = state();
    if (const char* own = errorTextUtf8(s.error)) {
        if (text != nullptr) {
#ifdef _WIN32
            Common::StrUtil::Copy(text, QUORVIN_ERROR_TEXT_SIZE,
                                  Common::Convert::UTF8_TO_CP1251(own, std::strlen(own)).c_str());
#else
            Common::StrUtil::Copy(text, QUORVIN_ERROR_TEXT_SIZE, own);
#endif
        }
        return s.error;
    }
    const auto it = s.devices.find(id);
    if (it == s.devices.end()) {
        s.error = QUORVIN_ERROR_NO_DEVICE;
        // Calls itself once only: the code just set has its own text, so the second run ends in
        // the branch above.
        return getError(id, text);
    }
    const int code = it->second->getLastError();
    if (text != nullptr)
        Common::StrUtil::Copy(text, QUORVIN_ERROR_TEXT_SIZE, it->second->getErrorString(code));
    return code;
}

int QUORVIN_CALL getSerialPortNames(CStrArray** list) {
    state().error = 0;
    if (list == nullptr)
        return fail(QUORVIN_ERROR_NULL_POINTER);
    *list = nullptr;
    std::vector<std::string> names;
    // A failed scan and an empty one end alike; *list is already null by then, so the caller can
    // pass it to freeCStrArray even after a failure.
    if (!CAddInNative::platformEnvironment().scanPorts(names) || names.empty())
        return fail(QUORVIN_ERROR_NO_PORTS);
    // Allocated with calloc and malloc because freeCStrArray releases it with free; calloc's
    // zeroes also let the cleanup below free entries that were never filled.
    CStrArray* record = static_cast<CStrArray*>(std::calloc(1, sizeof(CStrArray)));
    char** items = static_cast<char**>(std::calloc(names.size(), sizeof(char*)));
    bool complete = record != nullptr && items != nullptr;
    for (std::size_t i = 0; complete && i < names.size(); ++i) {
        items[i] = static_cast<char*>(std::malloc(names[i].size() + 1));
        if (items[i] == nullptr)
            complete = false;
        else
            std::memcpy(items[i], names[i].c_str(), names[i].size() + 1);
    }
    if (!complete) {
        // Reached after a failure at any step: free ignores the null entries, and items is tested
        // because its own allocation may have failed.
        for (std::size_t i = 0; items != nullptr && i < names.size(); ++i)
            std::free(items[i]);
        std::free(items);
        std::free(record);
        return fail(QUORVIN_ERROR_NO_MEMORY);
    }
    record->items = items;
    record->count = names.size();
    *list = record;
    return 0;
}

int QUORVIN_CALL freeCStrArray(CStrArray** list) {
    state().error = 0;
    if (list == nullptr || *list == nullptr)
        return 0;
    CStrArray* record = *list;
    // Strings first, then the array that holds them, then the record, as each is reached through
    // the next. Clearing *list afterwards makes a second call with the same pointer return at
    // once.
    for (quorvin_uint64 i = 0; i < record->count; ++i)
        std::free(record->items[i]);
    std::free(record->items);
    std::free(record);
    *list = nullptr;
    return 0;
}

}  // extern "C"
