// Host methods that configure the driver: the settings pages for the host and
// the settings it sends back key by key.
#include "Tamsel.h"
#include "driver/host/TamselLog.h"

#include "addin/DebugLogger.h"
#include "driver/host/SettingsXml.h"

using Profiler = TamselProfiler;

Variant Tamsel::GetParameters(VariantParameters& params) {
    Profiler profiler("GetParameters");
    clearLastError();
    params[0] = currentSettingsXml();
    return Variant(true);
}

Variant Tamsel::SetParameter(VariantParameters& params) {
    Profiler profiler("SetParameter");
    clearLastError();
    const std::wstring key = params[0].getValue<std::wstring>();
    const SetParameterOutcome outcome = applySetting(settings, key, params[1], russianMessages(), kEquipmentType);
    if (outcome.errorCode != 0)
        setLastError(outcome.errorCode, outcome.errorText);
    if (outcome.switchDebugLog)
        enableDebugLog(outcome.debugLogValue);
    return Variant(outcome.result);
}
