// Reading terminal data back: the host method DownloadTable (a database or
// document as table XML) and the downloads to text files WQTBaseToFile and
// WQTDocToFile.
#include "Tamsel.h"
#include "driver/host/DriverPlatform.h"
#include "driver/host/TamselLog.h"

#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"

using DebugLoggerNameSpace::DebugLogger;
using Profiler = TamselProfiler;

namespace {

constexpr long kErrorDeviceNotFound = 909;
constexpr long kLastDatabase = 100;  // download source above 100: document source - 100

}  // namespace

Variant Tamsel::DownloadTable(VariantParameters& params) {
    Profiler profiler("DownloadTable");
    clearLastError();
    const long id = params[0].getValue<long>();
    Device* device = nullptr;
    if (!getDevice(id, device)) {
        tamselLog("DownloadTable", 'E', "%s", "Device not found");
        setError(kErrorDeviceNotFound, L"Устройство не найдено или не подключено", L"Device not found or not connected");
        return Variant(false);
    }
    device->openPort();
    device->readDBParams();
    std::string table;
    const bool result = device->getTableTo1C(table);
    if (result) {
        tamselLog("DownloadTable", ' ', "Table generated. Size: %i", static_cast<int>(table.size()));
        if (DriverPlatform::kExtraLogLines) tamselLog("DownloadTable", ' ', "Generated XML:\n[%s]", table.c_str());
        params[1] = Variant(std::move(table));
        // A document that reached the host may be cleared on the terminal; a
        // database never is, and a document that did not arrive stays.
        if (settings.ClearOnUploadFD) {
            const long source = device->getDBSrc();
            tamselLog("DownloadTable", ' ', "Clear doc %li", source);
            if (source > kLastDatabase) device->clearDoc(source - kLastDatabase);
        }
    }
    device->closePort();
    return Variant(result);
}

Variant Tamsel::WQTBaseToFile(VariantParameters& params) {
    Profiler profiler("WQTBaseToFile");
    clearLastError();
    const long database = params[0].getValue<long>();
    const std::string path = StringConvert::UnicodeToUtf8(params[1].getValue<std::wstring>());
    Device* device = nullptr;
    if (!getCurrentDevice(device, false)) return Variant(false);
    return Variant(device->baseToFile(database, path));
}

Variant Tamsel::WQTDocToFile(VariantParameters& params) {
    Profiler profiler("WQTDocToFile");
    clearLastError();
    const long document = params[0].getValue<long>();
    const std::string path = StringConvert::UnicodeToUtf8(params[1].getValue<std::wstring>());
    Device* device = nullptr;
    if (!getCurrentDevice(device, false)) return Variant(false);
    return Variant(device->dataToFile(document, path));
}
