// The driver object's open terminal connections: the device map and the
// current device, the liveness check, and the host methods Open, Close and
// DeviceTest.
#include "Tamsel.h"
#include "driver/host/TamselLog.h"

#include <chrono>
#include <thread>

#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"

using DebugLoggerNameSpace::DebugLogger;
using Profiler = TamselProfiler;

namespace {

// getDevice stores this code. DownloadTable and UploadTable put 909 over it after a failed lookup,
// while Close and ClearTable leave 77 for the host.
constexpr long kErrorNoDevice = 77;
constexpr long kTestTimeoutMs = 100;  // DeviceTest waits this long for answers, whatever Delay says
constexpr auto kReconnectPause = std::chrono::milliseconds(100);
const char* const kRelayClientPort = "ZRC";

}  // namespace

// ---------------------------------------------------------------- registry

bool Tamsel::getDevice(long id, Device*& device) {
    const auto it = devices.find(id);
    if (it == devices.end()) {
        // On this path the caller's pointer keeps its old value, so it may be used only after a
        // true return.
        setError(kErrorNoDevice, L"Устройство с таким ID не найдено", L"Can't find device by ID");
        return false;
    }
    // The map stays the owner. The pointer survives later additions to the map, but dies when
    // Close erases the entry or closeAllDevices runs.
    device = it->second.get();
    return true;
}

bool Tamsel::setDevice(long id) {
    Device* device = nullptr;
    // The lookup serves only to prove that the ID exists; an unknown one leaves the current device
    // as it was.
    if (!getDevice(id, device))
        return false;
    currentID = id;
    return true;
}

// True means that the current ID is in the map, not that the terminal answers: the outcome of a
// reconnect is not passed on. With skipCheck nothing is sent, which suits callers that read stored
// values only.
bool Tamsel::getCurrentDevice(Device*& device, bool skipCheck) {
    if (!getDevice(currentID, device))
        return false;
    if (!skipCheck)
        reconnectIfNoPing(*device);
    return true;
}

// A silent device is closed and opened again once, with a pause between. After that the result is
// that of openPort; no second ping follows.
bool Tamsel::reconnectIfNoPing(Device& device) {
    if (device.ping())
        return true;
    device.closePort();
    std::this_thread::sleep_for(kReconnectPause);
    return device.openPort();
}

// 0 is also a valid model number, so only the stored error 77 tells a missing device from a
// model-0 terminal.
long Tamsel::getCurrentDeviceModel() {
    Device* device = nullptr;
    if (!getCurrentDevice(device, true))
        return 0;
    return device->getModel();
}

long Tamsel::addDevice(std::unique_ptr<Device> device) {
    const long id = takeDeviceId();
    devices[id] = std::move(device);
    return id;
}

void Tamsel::closeAllDevices() {
    // The map is ordered by ID: the oldest connection closes first.
    for (auto& entry : devices) {
        entry.second->closePort();
        // Destroys each device before the next one is closed. currentID is not reset, so a later
        // lookup of it finds no entry and gives error 77.
        entry.second.reset();
    }
    devices.clear();
}

// Shared by Open and DeviceTest, which call openPort themselves. A test device gets the fixed
// time-out and goes without the clearing, GS1 and delimiter settings.
std::unique_ptr<Device> Tamsel::makeDeviceFromSettings(bool test) {
    const DriverSettings& s = settings;
    auto device = std::make_unique<Device>();
    device->setOwner(this);
    device->setPort(s.COMPort, s.BaudRate, test ? kTestTimeoutMs : s.Delay);
    device->setUseIR(s.UseIR);  // multiplies the timeout just set
    device->setDBDest(s.DBDest);
    device->setDBSrc(s.DBSrc);
    device->setIgnoreSD(s.ignoreSD);
    device->setChooseBeforeExchange(s.ChooseBeforeExchange);
    device->setClearOnUpload(s.ClearOnUploadFD);
    if (!test)
        device->setClearBeforeUpload(s.ClearBeforeUpload);
    device->setResizeOnUpload(s.ResizeDataOnUpload);
    device->setCustomFields(s.CustomFields);
    device->setUploadField(s.UF.data());
    device->setDownloadField(s.DF.data());
    if (!test) {
        device->setParseGS1(s.ParseGS1);
        device->setMinGS1Length(s.MinGS1Length);
    }
    device->setModel(s.DeviceModel);
    device->setLanDeviceSearcher(s.LANChooseDevice);
    device->setLanDeviceIPAddr(s.LANIPAddr);
    device->setLanDeviceIPPort(s.LANTCPPort);
    device->setLanDeviceInterface(s.LANLocalInterface);
    // Models 0 and 1 are the DOS terminals that DoAdditionalAction accepts, so 2 is the first
    // model to get delimiters.
    if (!test && s.DeviceModel > 1) setLanDelimiters(*device);
    device->setRDPAddr(s.RDPServerAddr);
    device->setRDPPort(s.RDPServerPort);
    return device;
}

void Tamsel::setLanDelimiters(Device& device) const {
    device.setDBDelimeter(settings.LANDelimeterDB);
    // The setting is spelled DF and the setter FD; the two belong together.
    device.setFDDelimeter(settings.LANDelimeterDF);
}

// ---------------------------------------------------------------- host methods

Variant Tamsel::Open(VariantParameters& params) {
    Profiler profiler("Open");
    clearLastError();
    std::unique_ptr<Device> device = makeDeviceFromSettings(false);
    if (!device->openPort())
        return Variant(false);  // the device goes; its error stays; no ID is used
    // The host passes this ID back to Close, UploadTable, DownloadTable and ClearTable. currentID
    // is not changed here, so methods that use the current device do not switch to the new one.
    params[0] = addDevice(std::move(device));
    return Variant(true);
}

Variant Tamsel::Close(VariantParameters& params) {
    Profiler profiler("Close");
    clearLastError();
    const long id = params[0].getValue<long>();
    Device* device = nullptr;
    // erase would silently accept an unknown ID; this check makes a second Close of the same ID
    // fail with error 77.
    if (!getDevice(id, device))
        return Variant(false);
    tamselLog("Close", ' ', "Close device %lu", static_cast<unsigned long>(id));
    // The local pointer dangles from here on. If this was the current device, currentID still
    // names it and getCurrentDevice fails until another is set.
    devices.erase(id);  // the device's destructor closes its connection
    return Variant(true);
}

Variant Tamsel::DeviceTest(VariantParameters& params) {
    Profiler profiler("DeviceTest");
    clearLastError();
    // This device never enters the map, so a test uses up no ID and leaves the open connections
    // registered as they were.
    std::unique_ptr<Device> device = makeDeviceFromSettings(true);
    // A failure does not return at once, because for the relay client the ping alone decides the
    // result.
    const bool opened = device->openPort();
    bool result = false;
    if (settings.COMPort != kRelayClientPort) {
        if (!opened) {
            tamselLog("DeviceTest", 'E', "Cant open port %s", settings.COMPort.c_str());
            // The host shows the reason from parameter 0. Model 1 gets the text about a wrong
            // port, model 2 the one about a failed connection.
            params[0] = std::wstring(settings.DeviceModel < 2 ? L"Не удалось открыть порт. Возможно указан неверный порт"
                                                              : L"Не удалось соединиться с устройством");
            return Variant(false);
        }
        tamselLog("DeviceTest", ' ', "%s", "Port open: OK");
        result = device->ping();
        if (result) {
            tamselLog("DeviceTest", ' ', "%s", "Ping device: OK");
            params[0] = std::wstring(L"Устройство протестировано успешно");
        } else {
            tamselLog("DeviceTest", 'E', "%s", "Ping device: Failed");
            params[0] = std::wstring(L"Устройство не отвечает на команду");
        }
    } else {
        // The relay client: the ping tells whether server and terminal are there.
        result = device->ping();
        if (result) {
            tamselLog("DeviceTest", ' ', "%s", "Port open: OK");
            params[0] = std::wstring(L"Устройство протестировано успешно");
        } else {
            // The error was cleared on entry, so this text comes from the present attempt and not
            // from an earlier call.
            params[0] = lastErrorText();
        }
    }
    device->closePort();
    return Variant(result);
}
