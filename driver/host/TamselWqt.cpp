// WQT host methods: direct control of one terminal at a time. The three open
// methods make a device of their own and make it current; every other method
// works on the current device.
//
// These methods never change the driver's settings beyond what the host set
// (apart from the model that a successful WQTLanConnect chooses): the
// delimiters that a record read needs are kept in the device that reads.
#include <string>
#include <vector>

#include "Tamsel.h"
#include "driver/device/UploadRecord.h"
#include "driver/exchange/RecordText.h"
#include "driver/host/DriverPlatform.h"
#include "driver/host/TamselLog.h"

#include "addin/DebugLogger.h"
#include "addin/RecordFraming.h"
#include "addin/StringConvert.h"
#include "serial/Serial.h"

using DebugLoggerNameSpace::DebugLogger;
using Profiler = TamselProfiler;

namespace {

// Serial time-out given to the devices of the WQT open methods; the device
// triples it whether or not the terminal sits in a cradle (Device::setUseIR),
// so each read of an answer waits 300 ms for its next byte.
constexpr long kWqtTimeoutMs = 100;
constexpr long kPortNotFound = 300;    // an opening error that gets its own text
constexpr long kLanModel = 2;          // model of devices opened by WQTLanConnect
constexpr long kSerialModel = 1;       // model of devices opened by WQTOpenCom(Str)
constexpr std::size_t kRecordFields = 8;
constexpr long kFirstDocument = 100;  // numbers from here on name documents, below databases

// Terminal text is Windows-1251 on every build, whatever the process locale
// or the ANSI code page (the upload sends it so).
std::wstring fromTerminal(const std::string& text) { return StringConvert::Cp1251ToUnicode(text); }

long toHost(long value) { return value; }
std::wstring toHost(const std::string& text) { return fromTerminal(text); }

// Asks the current device (reconnected when silent) for one value and writes
// it to params[0]; false, with params[0] untouched, when there is no device or
// the terminal does not answer.
template <class Value>
Variant queryCurrentDevice(Tamsel& driver, bool (Device::*query)(Value&), VariantParameters& params) {
    Device* device = nullptr;
    if (!driver.getCurrentDevice(device, false))
        return Variant(false);
    Value value{};
    if (!(device->*query)(value))
        return Variant(false);
    params[0] = toHost(value);
    return Variant(true);
}

// The number of records in the document or database named by params[0],
// written to params[1].
Variant countOnCurrentDevice(Tamsel& driver, bool (Device::*count)(long, long*), VariantParameters& params) {
    const long number = params[0].getValue<long>();
    Device* device = nullptr;
    if (!driver.getCurrentDevice(device, false))
        return Variant(false);
    long value = 0;
    if (!(device->*count)(number, &value))
        return Variant(false);
    params[1] = value;
    return Variant(true);
}

}  // namespace

// ---------------------------------------------------------------- opening and choosing

Variant Tamsel::WQTGetComList(VariantParameters& params) {
    Profiler profiler("WQTGetComList");
    clearLastError();
    std::wstring list;
    for (const Serial::PortInfo& info : Serial::GetPortsList()) {
        if (!list.empty())
            list += L";";
        list += StringConvert::AnsiToUnicode(info.port);
    }
    params[0] = list;
    return Variant(true);
}

Variant Tamsel::WQTLanConnect(VariantParameters& params) {
    Profiler profiler("WQTLanConnect");
    clearLastError();
    const long chooser = params[0].getValue<long>();
    const std::string address = StringConvert::UnicodeToAnsi(params[1].getValue<std::wstring>());
    const long port = params[2].getValue<long>();

    auto device = std::make_unique<Device>();
    device->setOwner(this);
    device->setModel(kLanModel);
    device->setLanDeviceSearcher(chooser != 0);
    device->setLanDeviceIPAddr(address);
    device->setLanDeviceIPPort(port);
    device->setLanDeviceInterface(0);
    // A LAN terminal does not tell its delimiters: they come from the
    // settings, as for a LAN device that Open makes.
    setLanDelimiters(*device);
    if (!device->openPort())
        return Variant(false);  // settings untouched, parameter 3 unchanged

    // The driver now works with a LAN terminal: the DOS-only additional
    // actions refuse until the host sets the model again.
    settings.DeviceModel = kLanModel;
    const long id = addDevice(std::move(device));
    currentID = id;
    params[3] = id;
    return Variant(true);
}

Variant Tamsel::WQTOpenCom(VariantParameters& params) {
    const long number = params[0].getValue<long>();
    params[0] = DriverPlatform::serialPortName(number);  // the host gets the name back
    return WQTOpenComStr(params);
}

Variant Tamsel::WQTOpenComStr(VariantParameters& params) {
    Profiler profiler("WQTOpenComStr");
    clearLastError();
    const std::string name = StringConvert::UnicodeToAnsi(params[0].getValue<std::wstring>());
    const long speed = params[1].getValue<long>();
    const long cradle = params[2].getValue<long>();

    auto device = std::make_unique<Device>();
    device->setOwner(this);
    device->setPort(name, speed, kWqtTimeoutMs);
    device->setUseIR(cradle != 0);
    device->setModel(kSerialModel);
    tamselLog("WQTOpenComStr", ' ', "Port: %s", name.c_str());
    if (!device->openPort()) {
        params[3] = 0L;
        if (lastErrorCode() == kPortNotFound)
            setLastError(kPortNotFound, russianMessages() ? L"Порт не найден" : L"Port not found");
        return Variant(false);
    }
    const long id = addDevice(std::move(device));
    currentID = id;
    params[3] = id;
    return Variant(true);
}

Variant Tamsel::WQTCloseCom(VariantParameters&) {
    Profiler profiler("WQTCloseCom");
    clearLastError();
    Device* device = nullptr;
    if (getCurrentDevice(device, true)) {
        devices.erase(currentID);  // the device's destructor closes its connection
        currentID = 0;
    }
    return Variant(true);  // also without a current device (error 77 stays)
}

Variant Tamsel::WQTChooseWQT(VariantParameters& params) {
    Profiler profiler("WQTChooseWQT");
    clearLastError();
    return Variant(setDevice(params[0].getValue<long>()));
}

Variant Tamsel::WQTGetIDWQT(VariantParameters& params) {
    Profiler profiler("WQTGetIDWQT");
    clearLastError();
    if (currentID < 1)
        return Variant(false);
    params[0] = currentID;
    return Variant(true);
}

// ---------------------------------------------------------------- queries

Variant Tamsel::WQTPingWQT(VariantParameters&) {
    Profiler profiler("WQTPingWQT");
    clearLastError();
    Device* device = nullptr;
    if (!getCurrentDevice(device, true))
        return Variant(false);
    const bool answered = device->ping();
    if (answered)
        tamselLog("WQTPingWQT", ' ', "%s", "Device ping OK");
    return Variant(answered);
}

Variant Tamsel::WQTPingIRCradle(VariantParameters&) {
    Profiler profiler("WQTPingIRCradle");
    clearLastError();
    Device* device = nullptr;
    if (!getCurrentDevice(device, true))
        return Variant(false);
    return Variant(device->pingIR());
}

Variant Tamsel::WQTGetFreeMemory(VariantParameters& params) {
    Profiler profiler("WQTGetFreeMemory");
    clearLastError();
    return queryCurrentDevice(*this, &Device::getFreeMemory, params);
}

Variant Tamsel::WQTGetFreeMemorySD(VariantParameters& params) {
    Profiler profiler("WQTGetFreeMemorySD");
    clearLastError();
    return queryCurrentDevice(*this, &Device::getFreeMemorySD, params);
}

Variant Tamsel::WQTGetSerialNumber(VariantParameters& params) {
    Profiler profiler("WQTGetSerialNumber");
    clearLastError();
    return queryCurrentDevice(*this, &Device::getSerialNumber, params);
}

Variant Tamsel::WQTGetTime(VariantParameters& params) {
    Profiler profiler("WQTGetTime");
    clearLastError();
    return queryCurrentDevice(*this, &Device::getTime, params);
}

Variant Tamsel::WQTUpdateTime(VariantParameters&) {
    Profiler profiler("WQTUpdateTime");
    clearLastError();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    return Variant(device->updateTime());
}

Variant Tamsel::WQTGetDataCount(VariantParameters& params) {
    Profiler profiler("WQTGetDataCount");
    clearLastError();
    return countOnCurrentDevice(*this, &Device::getDataFileCount, params);
}

Variant Tamsel::WQTGetRecordsCount(VariantParameters& params) {
    Profiler profiler("WQTGetRecordsCount");
    clearLastError();
    return countOnCurrentDevice(*this, &Device::getRecordCount, params);
}

Variant Tamsel::WQTGetFieldsLengths(VariantParameters& params) {
    Profiler profiler("WQTGetFieldsLengths");
    clearLastError();
    const long database = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    // The lengths are those of the database asked for: read its parameters,
    // keeping the device's upload target.
    const long target = device->getDBDest();
    device->setDBDest(database);
    const bool busy = device->getModel() <= kSerialModel && device->isBusy();
    const bool read = device->readDBParams();
    device->setDBDest(target);
    // A database whose parameters the terminal did not give has no lengths to
    // report (those held are another database's). A document has no field
    // parameters at all: its call reports the lengths the device holds.
    if (!read && database < kFirstDocument) {
        if (busy)
            device->recordExchangeOpen();  // a transfer open on the terminal: it is not asked
        return Variant(false);
    }
    int32_t lengths[kRecordFields] = {};
    if (!device->getFieldsLength(lengths))
        return Variant(false);
    for (std::size_t i = 0; i < kRecordFields; ++i)
        params[i + 1] = static_cast<long>(lengths[i]);
    return Variant(true);
}

Variant Tamsel::WQTIsDBOnSD(VariantParameters& params) {
    Profiler profiler("WQTIsDBOnSD");
    clearLastError();
    const long database = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    // The location is known only when the terminal answered for that
    // database: silence is a failure, not "in memory". The database becomes
    // the device's upload target.
    device->setDBDest(database);
    if (!device->readDBParams()) {
        if (device->getModel() <= kSerialModel && device->isBusy())
            device->recordExchangeOpen();  // a transfer open on the terminal: it is not asked
        return Variant(false);
    }
    params[1] = device->usesDBOnSD();
    return Variant(true);
}

Variant Tamsel::WQTGetDelimiterData(VariantParameters& params) {
    Profiler profiler("WQTGetDelimiterData");
    clearLastError();
    return queryCurrentDevice(*this, &Device::getDataFileDelimiter, params);
}

Variant Tamsel::WQTCheckVersion(VariantParameters&) {
    Profiler profiler("WQTCheckVersion");
    clearLastError();
    Device* device = nullptr;
    if (!getCurrentDevice(device, true))
        return Variant(false);
    return Variant(device->checkVersion2());
}

// ---------------------------------------------------------------- clearing

Variant Tamsel::WQTClearDoc(VariantParameters& params) {
    if (DriverPlatform::kExtraLogLines)
        tamselLog("WQTClearDoc", ' ', "%s", "proishodit vizoc WQT Clear Doc v addln");
    Profiler profiler("WQTClearDoc");
    clearLastError();
    const long document = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    return Variant(device->clearDoc(document));
}

Variant Tamsel::WQTClearDB(VariantParameters& params) {
    Profiler profiler("WQTClearDB");
    clearLastError();
    const long database = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    device->setDBDest(database);  // stays the device's upload target
    return Variant(device->clearTable());
}

// ---------------------------------------------------------------- record transfers

Variant Tamsel::WQTStartReadData(VariantParameters& params) {
    Profiler profiler("WQTStartReadData");
    clearLastError();
    const long document = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    // The terminal's document delimiter splits the records that follow; when
    // it cannot be read the device keeps the one it has.
    std::string delimiter;
    if (device->getDataFileDelimiter(delimiter))
        device->setFDDelimeter(delimiter);
    return Variant(device->startReadFile(document));
}

Variant Tamsel::WQTStartReadRecord(VariantParameters& params) {
    Profiler profiler("WQTStartReadRecord");
    clearLastError();
    const long database = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    // The records that follow are split by the delimiter of this database,
    // which the terminal reports with the database's parameters. The device's
    // upload target stays; when the terminal does not say, the device keeps
    // the delimiter it knew.
    const std::string known = device->getDBDelimeter();
    const long target = device->getDBDest();
    device->setDBDest(database);
    device->setDBDelimeter(std::string());
    std::string delimiter;
    if (!device->getDBDelimiter(delimiter) || delimiter.empty())
        device->setDBDelimeter(known);
    device->setDBDest(target);
    return Variant(device->startReadDB(database));
}

namespace {

// The next record of the reading open on the device. The end of the reading
// is a failure that names it, with nothing for the caller: a caller reads
// until a read fails and takes every record it got for the terminal's.
bool readRecordOrEnd(Device& device, bool document, std::string& record) {
    switch (device.readNextRecord(document, record)) {
        case Device::RecordRead::Record: return true;
        case Device::RecordRead::End: device.recordReadEnd(); return false;
        case Device::RecordRead::Failed: return false;
    }
    return false;
}

}  // namespace

Variant Tamsel::wqtReadFields(VariantParameters& params, bool document) {
    Device* device = nullptr;
    if (!getCurrentDevice(device, true))
        return Variant(false);
    std::string record;
    if (!readRecordOrEnd(*device, document, record))
        return Variant(false);

    // The device's delimiter as the terminal reported it (of one character
    // or more: the fields end at its whole text); the host's setting when
    // the device knows none.
    std::string delimiter = document ? device->getFDDelimeter() : device->getDBDelimeter();
    if (delimiter.empty())
        delimiter = document ? settings.LANDelimeterDF : settings.LANDelimeterDB;

    // Field i goes to parameter i, empty fields included, so every value stays
    // in its column; the parameters after the record's last field are emptied
    // so that no value of an earlier record is taken for one of this record.
    // A record of more fields than the eight parameters is refused by name,
    // not cut (the line read, WQTReadRecordEx / WQTReadDataEx, holds it whole).
    Exchange::RecordFieldViews pieces;
    const std::size_t fields = RecordFraming::fieldCount(record, delimiter);
    const std::size_t n = Exchange::splitRecordFields(record, delimiter, true, pieces);
    if (fields > kRecordFields) {
        const std::wstring key = fromTerminal(std::string(pieces.front()));
        const std::wstring count = std::to_wstring(fields);
        const std::wstring most = std::to_wstring(kRecordFields);
        tamselLog(document ? "WQTReadData" : "WQTReadRecord", 'E', "Record of %lu fields",
                  static_cast<unsigned long>(fields));
        setError(DeviceError::SplittingValue,
                 L"Запись терминала (поле 1 \"" + key + L"\"): полей " + count + L", чтение по полям даёт не больше " +
                     most,
                 L"The terminal's record (field 1 \"" + key + L"\") holds " + count +
                     L" fields; a read by fields gives at most " + most);
        return Variant(false);
    }
    for (std::size_t i = 0; i < kRecordFields; ++i)
        params[i] = i < n ? fromTerminal(std::string(pieces[i])) : std::wstring();
    return Variant(true);
}

Variant Tamsel::wqtReadLine(VariantParameters& params, bool document) {
    Device* device = nullptr;
    if (!getCurrentDevice(device, true))
        return Variant(false);
    std::string record;
    if (!readRecordOrEnd(*device, document, record))
        return Variant(false);
    // Written also when empty (a record without text): the host must not see
    // the previous line again.
    params[0] = fromTerminal(record);
    return Variant(true);
}

Variant Tamsel::WQTReadData(VariantParameters& params) {
    Profiler profiler("WQTReadData");
    clearLastError();
    return wqtReadFields(params, true);
}

Variant Tamsel::WQTReadDataEx(VariantParameters& params) {
    Profiler profiler("WQTReadDataEx");
    clearLastError();
    return wqtReadLine(params, true);
}

Variant Tamsel::WQTReadRecord(VariantParameters& params) {
    Profiler profiler("WQTReadRecord");
    clearLastError();
    return wqtReadFields(params, false);
}

Variant Tamsel::WQTReadRecordEx(VariantParameters& params) {
    Profiler profiler("WQTReadRecordEx");
    clearLastError();
    return wqtReadLine(params, false);
}

Variant Tamsel::WQTStartPutRecord(VariantParameters& params) {
    Profiler profiler("WQTStartPutRecord");
    clearLastError();
    const long database = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    // The device's upload target becomes the database; the driver's own
    // setting stays what the host set.
    return Variant(device->startPutDB(database));
}

Variant Tamsel::wqtPutRecord(VariantParameters& params, bool update) {
    Device* device = nullptr;
    if (!getCurrentDevice(device, true))
        return Variant(false);
    // Each field in the terminal's code page; a character the code page lacks
    // goes as '?', which the debug log counts.
    std::string f[kRecordFields];
    bool replaced[kRecordFields] = {};
    for (std::size_t i = 0; i < kRecordFields; ++i)
        f[i] = StringConvert::UnicodeToAnsi(params[i].getValue<std::wstring>(), replaced[i]);
    UploadRecord::Replacements replacements;
    for (std::size_t i = 0; i < kRecordFields; ++i)
        replacements.count(replaced[i], [&] { return UploadRecord::fieldPlace(f[0], static_cast<int>(i) + 1); });
    if (replacements.count() > 0)
        tamselLog(update ? "WQTUpdateRecord" : "WQTPutRecord", '!', "%s", replacements.logText().c_str());
    return Variant(device->putDBRecord(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], update));
}

Variant Tamsel::WQTPutRecord(VariantParameters& params) {
    Profiler profiler("WQTPutRecord");
    clearLastError();
    return wqtPutRecord(params, false);
}

Variant Tamsel::WQTUpdateRecord(VariantParameters& params) {
    Profiler profiler("WQTUpdateRecord");
    clearLastError();
    return wqtPutRecord(params, true);
}

Variant Tamsel::WQTFinish(VariantParameters&) {
    Profiler profiler("WQTFinish");
    clearLastError();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    return Variant(device->stopTransmittion());
}

// ---------------------------------------------------------------- notification

Variant Tamsel::WQTPlayNotification(VariantParameters& params) {
    Profiler profiler("WQTPlayNotification");
    clearLastError();
    const long a = params[0].getValue<long>();
    const long b = params[1].getValue<long>();
    const long c = params[2].getValue<long>();
    const long d = params[3].getValue<long>();
    Device* device = nullptr;
    if (!getCurrentDevice(device, false))
        return Variant(false);
    return Variant(device->buzzer(a, b, c, d));
}
