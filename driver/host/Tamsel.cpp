#include "Tamsel.h"
#include "driver/host/TamselLog.h"

#include <clocale>
#include <cstdarg>

#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"
#include "driver/host/DriverPlatform.h"

using DebugLoggerNameSpace::DebugLogger;
using Profiler = TamselProfiler;

namespace {

// Process-wide texts and the device-ID counter, made when the library loads.
const std::wstring g_description =
    L"Драйвер DOS-терминалов с прошивкой Q4 и Android/WinCE терминалов с ПО от компании \"Велмора\"";
// The maker has not published the address of its download page for this driver yet;
// the reserved .example domain stands in until it does.
const std::wstring g_downloadAddress = L"https://velmora.example/support/drivers/";
AtomicNumber<long> g_deviceIdCounter(1);

// The debug log is made when the library loads, before the class registry
// that owns the driver object: it is therefore destroyed after it, and the
// devices that the driver object closes on unload can still log.
DebugLogger* const g_debugLog = DebugLogger::getSingleton();

const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;

}  // namespace

void tamselLog(const char* function, char level, const char* format, ...) {
    DebugLogger* log = DebugLogger::getSingleton();
    if (!log->getEnabled())
        return;
    const MemberSource member("Tamsel", function);
    va_list args;
    va_start(args, format);
    log->vmessage(member.c_str(), level, format, args);
    va_end(args);
}

Tamsel::Tamsel() {
    // Narrow text from C callers, port names and terminals is decoded in the
    // locale of the environment.
    std::setlocale(LC_ALL, "");

    DebugLogger* log = DebugLogger::getSingleton();
    const std::string logName = StringConvert::UnicodeToAnsi(registeredName()) + "_debug.log";
    log->outputToTempFile(logName.c_str());
    log->setEnabled(true);
    tamselLog("Tamsel", ' ', "AddIn version: [%s]", kVersion);
    tamselLog("Tamsel", ' ', "Build date: [%s %s]", kBuildDate, kBuildTime);

    Profiler profiler("Tamsel");
    clearLastError();
    currentID = 0;
}

Tamsel::~Tamsel() { closeAllDevices(); }

void Tamsel::setError(long code, const std::wstring& russian, const std::wstring& english) {
    setLastError(code, russianMessages() ? russian : english);
}

bool Tamsel::messagesInRussian() const { return russianMessages(); }

long Tamsel::takeDeviceId() { return g_deviceIdCounter.fetchAndIncrement(); }

Variant Tamsel::GetVersion(VariantParameters&) {
    Profiler profiler("GetVersion");
    clearLastError();
    const std::string version = kVersion;
    return Variant(std::wstring(version.begin(), version.end()));
}

Variant Tamsel::GetDescription(VariantParameters& params) {
    Profiler profiler("GetDescription");
    clearLastError();
    params[0] = registeredName();
    params[1] = g_description;
    params[2] = std::wstring(kEquipmentType);
    params[3] = kInterfaceRevision;
    params[4] = false;  // integration library
    params[5] = false;  // main driver installed
    params[6] = g_downloadAddress;
    return Variant(true);
}

Variant Tamsel::GetErrorDescription(VariantParameters& params) {
    Profiler profiler("GetErrorDescription");
    params[0] = lastErrorText();
    return Variant(lastErrorCode());
}

Variant Tamsel::WQTEnableDebugLog(VariantParameters& params) {
    Profiler profiler("WQTEnableDebugLog");
    enableDebugLog(params[0].getValue<bool>());
    return Variant(true);
}

void Tamsel::enableDebugLog(bool enabled) {
    DebugLogger* log = DebugLogger::getSingleton();
    if (!enabled) {
        log->setEnabled(false);
        return;
    }
    if (!log->getEnabled())
        log->setEnabled(true, false);  // the lines of the earlier session stay
    if (DriverPlatform::kExtraLogLines)
        tamselLog("enableDebugLog", ' ', "%s", "- DEBUG VERSION -");
}

void Tamsel::SetLocale(const BaseNativeAPI::host_char* locale) {
    AddInObject<Tamsel>::SetLocale(locale);
    if (locale != nullptr)
        DriverPlatform::applyHostLocale(ConvertToWString(HostString(locale)));
}

void Tamsel::setDosWifiDBPath(const std::string& name, long kind, long value) {
    tamselLog("setDosWifiDBPath", ' ', "Device [%s] db%li: %li", name.c_str(), kind,
                                         value);
    if (kind < 0 || kind > 2)
        return;
    MutexLocker lock(dosWifiDBLock_);
    dosWifiDB_[static_cast<size_t>(kind)][name] = value;
}

long Tamsel::getDosWifiDBPath(const std::string& name, long kind) {
    if (kind < 0 || kind > 2)
        return -1;
    MutexLocker lock(dosWifiDBLock_);
    const auto& map = dosWifiDB_[static_cast<size_t>(kind)];
    const auto it = map.find(name);
    return it == map.end() ? -1 : it->second;
}
