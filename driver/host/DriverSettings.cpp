#include "DriverSettings.h"

#include <cstring>

#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"

namespace {

constexpr const char* kSource = "SetParameter";

using Strings = StringUtils;

template <typename... Args>
void logLine(char level, const char* format, Args... args) {
    DebugLoggerNameSpace::DebugLogger::getSingleton()->message(kSource, level, format, args...);
}

const char* flagText(bool value) { return value ? "true" : "false"; }

// Keys whose value is a long stored as it comes.
struct LongKey {
    const char* key;
    long DriverSettings::*field;
};
constexpr LongKey kLongKeys[] = {
    {"DeviceModel", &DriverSettings::DeviceModel},
    {"BaudRate", &DriverSettings::BaudRate},
    {"Delay", &DriverSettings::Delay},
    {"RDPServerPort", &DriverSettings::RDPServerPort},
    {"DBDest", &DriverSettings::DBDest},
    {"DBSrc", &DriverSettings::DBSrc},
    {"MinGS1Length", &DriverSettings::MinGS1Length},
    {"LANTCPPort", &DriverSettings::LANTCPPort},
    {"LANLocalInterface", &DriverSettings::LANLocalInterface},
};

// Keys whose value is a flag.
struct FlagKey {
    const char* key;
    bool DriverSettings::*field;
};
constexpr FlagKey kFlagKeys[] = {
    {"UseIR", &DriverSettings::UseIR},
    {"ChooseBeforeExchange", &DriverSettings::ChooseBeforeExchange},
    {"ClearOnUploadFD", &DriverSettings::ClearOnUploadFD},
    {"ClearBeforeUpload", &DriverSettings::ClearBeforeUpload},
    {"ResizeDataOnUpload", &DriverSettings::ResizeDataOnUpload},
    {"ParseGS1", &DriverSettings::ParseGS1},
    {"CustomFields", &DriverSettings::CustomFields},
    {"LANChooseDevice", &DriverSettings::LANChooseDevice},
};

// Keys whose value is a text, stored in Windows-1251. File paths are logged in quotes.
struct TextKey {
    const char* key;
    std::string DriverSettings::*field;
    bool quoted;
};
constexpr TextKey kTextKeys[] = {
    {"RDPServerAddr", &DriverSettings::RDPServerAddr, false},
    {"LANIPAddr", &DriverSettings::LANIPAddr, false},
    {"TaskUploadFile", &DriverSettings::TaskUploadFile, true},
    {"TaskDownloadFile", &DriverSettings::TaskDownloadFile, true},
    {"FirmwareFile", &DriverSettings::FirmwareFile, true},
};

// Keys whose long value is a character code; the field becomes that one character.
struct DelimiterKey {
    const char* key;
    std::string DriverSettings::*field;
};
constexpr DelimiterKey kDelimiterKeys[] = {
    {"LANDelimeterDB", &DriverSettings::LANDelimeterDB},
    {"LANDelimeterDF", &DriverSettings::LANDelimeterDF},
};

// "UF_n" and "DF_n": element n of the upload or download field map.
struct FieldMapKey {
    const char* prefix;
    DriverSettings::FieldMap DriverSettings::*field;
};
constexpr FieldMapKey kFieldMapKeys[] = {
    {"UF_", &DriverSettings::UF},
    {"DF_", &DriverSettings::DF},
};
constexpr std::size_t kPrefixLength = 3;

// The RDP port prefix of a "COMPort" value: a port redirected by a remote
// desktop connection, on which the terminal's SD card is not reached.
constexpr char kRdpPrefix[] = "RDP";

std::string narrow(const std::wstring& text) { return StringConvert::UnicodeToAnsi(text); }

void logUnknownKey(const std::string& key) { logLine('!', "Unknown or deprecated param \"%s\"", key.c_str()); }

void applyComPort(DriverSettings& settings, const std::string& key, const Variant& value) {
    std::string port = narrow(value.getValue<std::wstring>());
    if (port.compare(0, std::strlen(kRdpPrefix), kRdpPrefix) == 0) {
        settings.ignoreSD = true;
        port.erase(0, std::strlen(kRdpPrefix));
    }
    settings.COMPort = port;
    logLine(' ', "%s = %s", key.c_str(), settings.COMPort.c_str());
}

SetParameterOutcome applyEquipmentType(const std::string& key, const Variant& value, bool russianMessages,
                                       const std::wstring& equipmentType) {
    const std::wstring type = value.getValue<std::wstring>();
    logLine(' ', "%s = %s", key.c_str(), narrow(type).c_str());
    SetParameterOutcome outcome;
    if (type == equipmentType) return outcome;
    outcome.result = false;
    outcome.errorCode = 920;
    outcome.errorText =
        (russianMessages ? L"Драйвер терминала сбора данных настроен как " : L"WQT driver configured as ") + type;
    return outcome;
}

}  // namespace

SetParameterOutcome applySetting(DriverSettings& settings, const std::wstring& wideKey, const Variant& value,
                                 bool russianMessages, const std::wstring& equipmentType) {
    const std::string key = narrow(wideKey);
    if (key == "EquipmentType") return applyEquipmentType(key, value, russianMessages, equipmentType);

    // Any other key marks the driver as configured, also one that no row names
    // and one whose value turns out to have the wrong type.
    settings.configured = true;
    SetParameterOutcome outcome;

    for (const LongKey& row : kLongKeys) {
        if (key != row.key) continue;
        settings.*row.field = value.getValue<long>();
        logLine(' ', "%s = %ld", key.c_str(), settings.*row.field);
        return outcome;
    }
    for (const FlagKey& row : kFlagKeys) {
        if (key != row.key) continue;
        settings.*row.field = value.getValue<bool>();
        logLine(' ', "%s = %s", key.c_str(), flagText(settings.*row.field));
        return outcome;
    }
    for (const TextKey& row : kTextKeys) {
        if (key != row.key) continue;
        settings.*row.field = narrow(value.getValue<std::wstring>());
        logLine(' ', row.quoted ? "%s = \"%s\"" : "%s = %s", key.c_str(), (settings.*row.field).c_str());
        return outcome;
    }
    for (const DelimiterKey& row : kDelimiterKeys) {
        if (key != row.key) continue;
        // The low 8 bits of the code: 9 is a tab, 59 a semicolon, 265 a tab again.
        const char delimiter = static_cast<char>(static_cast<unsigned char>(value.getValue<long>() & 0xFF));
        settings.*row.field = std::string(1, delimiter);
        logLine(' ', "%s = %s", key.c_str(), (settings.*row.field).c_str());
        return outcome;
    }
    if (key == "COMPort") {
        applyComPort(settings, key, value);
        return outcome;
    }
    if (key == "EnableDebugLog") {
        const bool enabled = value.getValue<bool>();
        logLine(' ', "%s = %s", key.c_str(), flagText(enabled));
        outcome.switchDebugLog = true;
        outcome.debugLogValue = enabled;
        return outcome;
    }
    for (const FieldMapKey& row : kFieldMapKeys) {
        if (key.compare(0, kPrefixLength, row.prefix) != 0) continue;
        // The one character after the prefix is the element number ("UF_" alone
        // or a non-digit gives 0); further characters are ignored. The maps have
        // eight elements: "UF_8" and "UF_9" name none and count as unknown keys.
        const long index = Strings::FromString<long>(key.substr(kPrefixLength, 1));
        if (index < 0 || index >= static_cast<long>(DriverSettings::kFieldCount)) break;
        long& element = (settings.*row.field)[static_cast<std::size_t>(index)];
        element = value.getValue<long>();
        logLine(' ', "%s = %ld", key.c_str(), element);
        return outcome;
    }

    logUnknownKey(key);
    return outcome;
}
