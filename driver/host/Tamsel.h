// The driver's one host-visible object: the settings, the open terminal
// connections, the current device of the WQT operations and the database
// locations that the LAN search reports. The host and the C interface reach
// terminals only through it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "addin/AddInObject.h"
#include "addin/Thread.h"
#include "driver/device/Device.h"
#include "driver/device/DeviceOwner.h"
#include "driver/host/DriverSettings.h"
#include "driver/host/FileDialogs.h"

class Tamsel : public AddInObject<Tamsel>, public DeviceOwner {
public:
    static constexpr const char* kVersion = TAMSEL_VERSION;  // per platform, set by the build
    static constexpr const wchar_t* kEquipmentType = L"ТерминалСбораДанных";
    // Interface revision of the host's data collection terminal driver standard.
    static constexpr long kInterfaceRevision = 2004;

    Tamsel();
    ~Tamsel() override;
    Tamsel(const Tamsel&) = delete;
    Tamsel& operator=(const Tamsel&) = delete;

    // The registered class name, under which the host and the C interface find the object.
    static std::wstring registeredName() { return L"Tamsel"; }
    // The class table: the 52 host-visible methods in host index order.
    static void getMetadata(ClassMetadata<Tamsel>& metadata);

    // Host-visible methods (index and English name).
    Variant GetVersion(VariantParameters& params);  // 0 GetVersion
    Variant GetDescription(VariantParameters& params);  // 1 GetDescription
    Variant GetErrorDescription(VariantParameters& params);  // 2 GetLastError
    Variant GetParameters(VariantParameters& params);  // 3 GetParameters
    Variant SetParameter(VariantParameters& params);  // 4 SetParameter
    Variant Open(VariantParameters& params);  // 5 Open
    Variant Close(VariantParameters& params);  // 6 Close
    Variant DeviceTest(VariantParameters& params);  // 7 DeviceTest
    Variant GetAdditionalActions(VariantParameters& params);  // 8 GetAdditionalActions
    Variant DoAdditionalAction(VariantParameters& params);  // 9 DoAdditionalAction
    Variant UploadTable(VariantParameters& params);  // 10 UploadTable
    Variant DownloadTable(VariantParameters& params);  // 11 DownloadTable
    Variant ClearTable(VariantParameters& params);  // 12 ClearTable
    Variant WQTGetComList(VariantParameters& params);  // 13 WQTGetComList
    Variant WQTLanConnect(VariantParameters& params);  // 14 WQTLanConnect
    Variant WQTOpenCom(VariantParameters& params);  // 15 WQTOpenCom
    Variant WQTOpenComStr(VariantParameters& params);  // 16 WQTOpenComStr
    Variant WQTCloseCom(VariantParameters& params);  // 17 WQTCloseCom
    Variant WQTChooseWQT(VariantParameters& params);  // 18 WQTChooseWQT
    Variant WQTGetIDWQT(VariantParameters& params);  // 19 WQTGetIDWQT
    Variant WQTPingWQT(VariantParameters& params);  // 20 WQTPingWQT
    Variant WQTPingIRCradle(VariantParameters& params);  // 21 WQTPingIRCradle
    Variant WQTGetFreeMemory(VariantParameters& params);  // 22 WQTGetFreeMemory
    Variant WQTGetFreeMemorySD(VariantParameters& params);  // 23 WQTGetFreeMemorySD
    Variant WQTGetSerialNumber(VariantParameters& params);  // 24 WQTGetSerialNumber
    Variant WQTGetTime(VariantParameters& params);  // 25 WQTGetTime
    Variant WQTUpdateTime(VariantParameters& params);  // 26 WQTUpdateTime
    Variant WQTGetDataCount(VariantParameters& params);  // 27 WQTGetDataCount
    Variant WQTGetRecordsCount(VariantParameters& params);  // 28 WQTGetRecordsCount
    Variant WQTGetFieldsLengths(VariantParameters& params);  // 29 WQTGetFieldsLengths
    Variant WQTClearDoc(VariantParameters& params);  // 30 WQTClearDoc
    Variant WQTClearDB(VariantParameters& params);  // 31 WQTClearDB
    Variant WQTIsDBOnSD(VariantParameters& params);  // 32 WQTIsDBOnSD
    Variant WQTStartReadData(VariantParameters& params);  // 33 WQTStartReadData
    Variant WQTReadData(VariantParameters& params);  // 34 WQTReadData
    Variant WQTReadDataEx(VariantParameters& params);  // 35 WQTReadDataEx
    Variant WQTStartReadRecord(VariantParameters& params);  // 36 WQTStartReadRecord
    Variant WQTReadRecord(VariantParameters& params);  // 37 WQTReadRecord
    Variant WQTReadRecordEx(VariantParameters& params);  // 38 WQTReadRecordEx
    Variant WQTStartPutRecord(VariantParameters& params);  // 39 WQTStartPutRecord
    Variant WQTPutRecord(VariantParameters& params);  // 40 WQTPutRecord
    Variant WQTUpdateRecord(VariantParameters& params);  // 41 WQTUpdateRecord
    Variant WQTFinish(VariantParameters& params);  // 42 WQTFinish
    Variant WQTUploadFirmware(VariantParameters& params);  // 43 WQTUploadFirmware
    Variant WQTUploadTask(VariantParameters& params);  // 44 WQTUploadTask
    Variant WQTDownloadTask(VariantParameters& params);  // 45 WQTDownloadTask
    Variant WQTFileToBase(VariantParameters& params);  // 46 WQTFileToBase
    Variant WQTFileToBaseUpd(VariantParameters& params);  // 47 WQTFileToBaseUpd
    Variant WQTBaseToFile(VariantParameters& params);  // 48 WQTBaseToFile
    Variant WQTDocToFile(VariantParameters& params);  // 49 WQTDocToFile
    Variant WQTPlayNotification(VariantParameters& params);  // 50 WQTPlayNotification
    Variant WQTEnableDebugLog(VariantParameters& params);  // 51 WQTEnableDebugLog

    // Reached only through the C interface.
    Variant WQTCheckVersion(VariantParameters& params);
    Variant WQTGetDelimiterData(VariantParameters& params);

    // false switches the debug log off; true switches it on again when it is off.
    void enableDebugLog(bool enabled);

    // The host's locale: the message language, and on Windows also the process locale.
    void ADDIN_API SetLocale(const BaseNativeAPI::host_char* locale) override;

    // Database location of a LAN terminal as the LAN search reports it (kind =
    // database number - 1: 0, 1 or 2; other kinds are only logged). Called on
    // the search's receiver thread.
    void setDosWifiDBPath(const std::string& name, long kind, long value) override;

    // DeviceOwner
    long getDosWifiDBPath(const std::string& name, long kind) override;
    void setError(long code, const std::wstring& russian, const std::wstring& english) override;
    bool messagesInRussian() const override;

    // Clears the last error (code 0, empty text); every host method but
    // GetLastError and WQTEnableDebugLog starts with it.
    using AddInObject<Tamsel>::clearLastError;

    // Takes the next device ID (1, 2, 3 ... in the process, never reused) in one
    // step: call only once a connection has opened.
    static long takeDeviceId();

    // ---- device registry (TamselDevices.cpp) ----
    // The open device with this ID; error 77 and false when there is none.
    bool getDevice(long id, Device*& device);
    // Makes an open device current; error 77 and false (current unchanged) when there is none.
    bool setDevice(long id);
    long getCurrentID() const { return currentID; }
    // The current device (error 77 and false when there is none). Unless
    // `skipCheck`, a device that does not answer a ping is reconnected; the
    // result says only whether the device was found.
    bool getCurrentDevice(Device*& device, bool skipCheck);
    // Pings; on silence closes, waits 100 ms and opens again (its result).
    bool reconnectIfNoPing(Device& device);
    // Model of the current device; 0 (and error 77) when there is none.
    long getCurrentDeviceModel();
    // A new device with the settings copied in, as Open (test false) or
    // DeviceTest (test true: 100 ms timeout, no upload-only settings) make it.
    std::unique_ptr<Device> makeDeviceFromSettings(bool test);
    // The field delimiters of a LAN terminal's records (the settings
    // "LANDelimeterDB" and "LANDelimeterDF"), for every LAN device opened.
    void setLanDelimiters(Device& device) const;
    // Stores an opened device under the next device ID and returns the ID.
    long addDevice(std::unique_ptr<Device> device);

    // ---- additional actions (TamselActions.cpp) ----
    // Replaces the file dialogs the actions ask with (default: the modal
    // NativeFileDialog dialogs).
    void setFileDialogs(FileDialogs dialogs);
    // Replaces the mount list in which the devices search the terminal's SD
    // card (empty: the system's).
    void setCardMounts(MountListSource source) { cardMounts_ = std::move(source); }
    MountListSource cardMounts() const override { return cardMounts_; }
    // Replaces the waits of the SD card road for every device (none: each
    // device's own, the times of the terminal; the test build shortens them).
    void setCardWaits(std::optional<CardWaits> waits) { cardWaits_ = waits; }
    std::optional<CardWaits> cardWaits() const override { return cardWaits_; }

    DriverSettings settings;  // what SetParameter stores; a new connection copies it
    long currentID = 0;  // current device of the WQT operations; 0 = none
    std::map<long, std::unique_ptr<Device>> devices;  // open devices by ID; owned

private:
    // Closes and deletes every device in ID order (the destructor).
    void closeAllDevices();
    // WQT helpers (TamselWqt.cpp).
    Variant wqtReadFields(VariantParameters& params, bool document);
    Variant wqtReadLine(VariantParameters& params, bool document);
    Variant wqtPutRecord(VariantParameters& params, bool update);


    FileDialogs fileDialogs_ = FileDialogs::native();  // the additional actions' dialogs
    MountListSource cardMounts_;  // empty: the system's mount list
    std::optional<CardWaits> cardWaits_;  // none: the devices' own
    Mutex dosWifiDBLock_;  // the receiver thread writes, host calls read
    std::array<std::map<std::string, long>, 3> dosWifiDB_;
};
