// The driver's settings: the values the host sets key by key with SetParameter
// and that a new terminal connection copies when it is made.
#pragma once

#include <array>
#include <string>

#include "addin/Variant.h"

// One value per settings key. A setting the host never sent holds the default
// that the settings pages offer (see SettingsXml.cpp), so a connection made
// before the host's first SetParameter still gets sound values.
// Texts are narrow Windows-1251 strings.
struct DriverSettings {
    static constexpr std::size_t kFieldCount = 8;  // terminal database/document fields mapped by UF_n / DF_n
    using FieldMap = std::array<long, kFieldCount>;

    bool configured = false;  // set by every key but "EquipmentType"; additional actions wait for it
    long DeviceModel = 1;     // 0, 1: DOS terminals; 2: Android; 3: WinCE
    std::string COMPort;      // serial port; "ZRC" selects the RDP relay client
    long BaudRate = 115200;
    long Delay = 100;  // serial timeout, ms
    bool UseIR = false;
    bool ignoreSD = false;  // set by a port name with the "RDP" prefix, never cleared
    bool ParseGS1 = false;
    long MinGS1Length = 14;
    std::string RDPServerAddr;
    long RDPServerPort = 0;
    long DBDest = 1;   // database 1..5 that uploads fill
    long DBSrc = 101;  // database 1..5 or document 101..120 that downloads read
    bool ChooseBeforeExchange = false;
    bool ClearOnUploadFD = false;
    bool ClearBeforeUpload = true;
    bool ResizeDataOnUpload = true;
    bool CustomFields = false;
    FieldMap UF{0, 1, 6, 7, 8, 8, 8, 8};  // goods attribute of terminal database field i+1 on upload
    FieldMap DF{0, 7, 8, 8, 8, 8, 8, 8};  // goods attribute of terminal document field i+1 on download
    std::string FirmwareFile;
    std::string TaskUploadFile;
    std::string TaskDownloadFile;
    bool LANChooseDevice = false;
    std::string LANIPAddr;
    long LANTCPPort = 3000;
    long LANLocalInterface = 0;
    std::string LANDelimeterDF = "\t";  // one character
    std::string LANDelimeterDB = "\t";  // one character
};

// What one SetParameter call came to, beyond the field it stored.
struct SetParameterOutcome {
    bool result = true;      // the host method's result
    long errorCode = 0;      // 0, or 920 for a refused equipment type
    std::wstring errorText;  // the text that goes with errorCode
    // "EnableDebugLog": the caller switches the debug log with this value, after
    // the setting's own log line has been written.
    bool switchDebugLog = false;
    bool debugLogValue = false;
};

// Stores one setting. `key` is the host's key as it came (a wide string);
// `equipmentType` is the driver's own type ("ТерминалСбораДанных"), which the
// host's key "EquipmentType" must name;
// `value` is read at the type the key names (a long, a bool or a string) with
// Variant::getValue, so a value of another type throws Variant::BadCast and
// leaves the field as it was. Unknown keys (also "UF_8", "DF_9") are logged
// with level '!' and change nothing but `configured`. Writes the setting's line
// to the debug log (source "SetParameter").
SetParameterOutcome applySetting(DriverSettings& settings, const std::wstring& key, const Variant& value,
                                 bool russianMessages, const std::wstring& equipmentType);
