// Settings of the older driver's host component: the values the host sets
// with SetParameter (key, value) after showing the settings page of
// GetParameters, the serial port list the page offers and the `Port` key
// selects from, and the page text itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Common.h"

// Component error codes that the settings set.
namespace SettingsError {
constexpr int kBadValue = 8;      // "Некорректное значение параметра."
constexpr int kWrongType = 7;     // "Неверный тип параметра функции."
constexpr int kNoPortList = 11;   // "Отсутствует список COM портов."
}  // namespace SettingsError

// One value handed over by the host: empty, a 32-bit integer, a boolean or a
// wide string.
struct SettingValue {
    enum class Type { Empty, Integer, Boolean, String };
    Type type = Type::Empty;
    std::int32_t integer = 0;
    bool boolean = false;
    std::wstring text;

    static SettingValue ofInteger(std::int32_t v) {
        SettingValue s;
        s.type = Type::Integer;
        s.integer = v;
        return s;
    }
    static SettingValue ofBoolean(bool v) {
        SettingValue s;
        s.type = Type::Boolean;
        s.boolean = v;
        return s;
    }
    static SettingValue ofString(std::wstring v) {
        SettingValue s;
        s.type = Type::String;
        s.text = std::move(v);
        return s;
    }

    // The value as an integer whatever its type: a boolean is 0 or 1, a
    // string its leading decimal number, an empty value 0.
    std::int32_t asInteger() const;
    // The value as a boolean whatever its type: an integer is true when not 0,
    // a string when it reads "true" or "1" (any letter case), an empty value false.
    bool asBoolean() const;
};

// The values that the keys fill (initial values: those of a new component).
struct QuorvinSettings {
    static constexpr int kFieldCount = 8;

    bool ir = true;                       // IR
    std::uint16_t baudrate = 1;           // Baudrate, 1..5
    std::uint16_t pauseDelay = 100;       // PauseDelay, ms
    std::uint32_t destination = 1;        // Destination
    std::uint32_t source = 1;             // Source
    std::uint8_t databaseSeparator = 9;   // DatabaseFieldSeparator
    std::uint8_t documentSeparator = 9;   // DocumentFieldSeparator
    bool clearAfterDownload = true;       // ClearAfterDownload
    std::int32_t uploadDatabaseMode = 2;  // 1 update without clearing, 2 clear and load
    bool customFields = false;            // CustomFields
    // For record field 1..8 the goods field 0..7 that fills it (upload) or
    // receives it (download); -1 none.
    std::array<std::int32_t, kFieldCount> uploadFieldMap{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<std::int32_t, kFieldCount> downloadFieldMap{-1, -1, -1, -1, -1, -1, -1, -1};
    bool reopenPort = true;               // ReopenPort
    std::wstring model;                   // Model text
    std::wstring equipmentType;           // EquipmentType
    std::wstring importPath;              // ImportPath
    std::wstring exportPath;              // ExportPath
    std::wstring ipAddress;               // IpAddress
    std::int32_t ipPort = 3000;           // IpPort
    std::int32_t netInterfaceIndex = -1;  // NetInterFaceIndex
    std::int32_t modelKind = 0;           // 0 DOS terminal, 1 Windows CE/Android terminal
    std::string selectedPort;             // key of the port chosen with Port
};

// Serial ports found by the last scan: key (the name without its first three
// characters) -> full name, shorter keys first; and the `Port` element of the
// settings page built from them.
struct PortList {
    std::map<std::string, std::string, Common::StringLengthCompare> ports;
    std::wstring fragment;
};

// A port scan: fills the list with port names, true when it found any (FindWQT).
using PortScanner = std::function<bool(std::vector<std::string>&)>;

// Rescans the ports. None found: error 11, the list stays as it was, false.
// Else the map is refilled in the scan's order (the first of equal keys
// wins) and the fragment rebuilt; true.
bool updatePortList(PortList& list, const PortScanner& scan, int& lastError);

// One local network interface offered for Windows CE/Android terminals.
struct NetInterfaceChoice {
    std::string name;  // interface name
    std::string ipv4;  // address text; an empty one ends the list
};

// The last part of the settings page: the Windows CE/Android page with one
// choice per interface (numbered from 0, up to the first without an address,
// at most ten).
std::wstring interfacePageText(const std::vector<NetInterfaceChoice>& interfaces);

// The whole settings page: head, port fragment, serial and database pages,
// the two field groups, the interface page.
std::wstring settingsPage(const PortList& ports, const std::wstring& interfacePage);

// What SetParameter works on.
struct SettingsContext {
    QuorvinSettings& settings;
    PortList& ports;
    bool& chooseDevice;  // the process-wide ChooseDevice flag
    int& lastError;      // the component's last error code
    PortScanner scanPorts;
};

// Stores one setting. The key is compared without regard to case; true when
// the key is known and the value accepted. Error 7 for a wrong value type
// where a key needs one; error 8 for a field separator that is not one byte.
bool setParameter(SettingsContext& context, const std::wstring& key, const SettingValue& value);
