// The older driver's component for the host: the class "CAddInNative",
// registered with the host as "Quorvin". Each GetClassObject makes a new
// object with its own settings, devices and last error; DestroyObject deletes
// it. The object does no terminal I/O itself: every terminal operation goes
// to a device behind ITerminalDevice (TerminalDevice for DOS terminals,
// TerminalDeviceWinCe_wi_fi for Windows CE/Android terminals over the LAN).
//
// Methods (index, English, Russian, parameters):
//    0 GetDescription        ПолучитьОписание                 7 out
//    1 GetVersion            ПолучитьНомерВерсии              0 (the result is the text)
//    2 GetLastError          ПолучитьОшибку                   1 out text (the result is the code)
//    3 GetParameters         ПолучитьПараметры                1 out settings XML
//    4 SetParameter          УстановитьПараметр               2 key, value
//    5 Open                  Подключить                       1 out device ID
//    6 Close                 Отключить                        1 device ID
//    7 DeviceTest            ТестУстройства                   2 out text, out
//    8 GetAdditionalActions  ПолучитьДополнительныеДействия   1 out
//    9 DoAdditionalAction    ВыполнитьДополнительноеДействие  1 action
//   10 UploadTable           ВыгрузитьТаблицу                 3 ID, goods XML, portion mark
//   11 DownloadTable         ЗагрузитьТаблицу                 2 ID, out table XML
//   12 ClearTable            ОчиститьТаблицу                  1 ID
//   13 GetFreeMemory         СвободноПамяти                   2 ID, out integer
//   14 GetSerialNumber       СерийныйНомер                    2 ID, out text
//   15 GetTime               ПолучитьВремя                    2 ID, out text
//   16 UpdateTime            ОбновитьВремя                    1 ID
//   17 CheckVersion          СверитьВерсии                    1 ID
//   18 ClearDBField          ОчиститьПолеБД                   3 ID, integer, integer
//   19 ChooseWQT             ВыбратьТерминал                  1 ID
// A name is found when it matches an entry in its first 20 characters, case
// sensitive (English first, then Russian).
//
// Last error: the component's own codes (0..13, 16, 100..104) or a device
// error n kept as 17 + n; GetLastError gives the code (n for a device error)
// and its text. Every method but GetLastError starts with no error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Variant.h"
#include "device/ITerminalDevice.h"
#include "hostapi/HostApi.h"
#include "settings/QuorvinSettings.h"
#include "table/Table.h"

// Component error codes.
namespace ComponentError {
constexpr int kNone = 0;
constexpr int kNoDevice = 1;
constexpr int kBusy = 2;
constexpr int kNoMemory = 4;
constexpr int kNoFreeId = 5;
constexpr int kHostMemory = 6;
constexpr int kWrongType = 7;
constexpr int kBadValue = 8;
constexpr int kBadPortion = 9;
constexpr int kNoPortList = 11;
constexpr int kNeedInterface = 12;
constexpr int kReconnectFailed = 13;
constexpr int kDevice = 17;  // 17 + n: device error n
constexpr int kNoDeviceId = 100;
constexpr int kHostMemoryNames = 102;
}  // namespace ComponentError

// The component's own error texts (Russian only); nullptr for a device code.
const wchar_t* componentErrorText(int code);

class CAddInNative final : public BaseNativeAPI::IComponentBase {
public:
    using host_char = BaseNativeAPI::host_char;
    using tVariant = BaseNativeAPI::tVariant;

    // What the component takes from the platform.
    struct Environment {
        PortScanner scanPorts;  // the serial ports (FindWQT)
        // A new device of the model kind (0 DOS terminal, 1 Windows CE/Android over the LAN); null for another kind.
        std::function<std::unique_ptr<ITerminalDevice>(int kind)> makeDevice;
        // The local network interfaces offered for LAN terminals (refreshes the process's table).
        std::function<std::vector<NetInterfaceChoice>()> listInterfaces;
    };
    // The platform's own (the library's build).
    static Environment platformEnvironment();

    static constexpr long kMethodCount = 20;
    static constexpr const wchar_t* kExtensionName = L"Quorvin";
    static constexpr const wchar_t* kVersion = L"1.0.0.16";

    explicit CAddInNative(Environment environment);
    // Virtual on every build (the Windows interfaces have no destructor slot).
    virtual ~CAddInNative();
    CAddInNative(const CAddInNative&) = delete;
    CAddInNative& operator=(const CAddInNative&) = delete;

    // ---- IInitDoneBase
    bool ADDIN_API Init(void* disp) override;
    bool ADDIN_API setMemManager(void* mem) override;
    long ADDIN_API GetInfo() override { return 2000; }
    void ADDIN_API Done() override;

    // ---- ILanguageExtenderBase
    bool ADDIN_API RegisterExtensionAs(host_char** wsExtensionName) override;
    long ADDIN_API GetNProps() override { return 0; }
    long ADDIN_API FindProp(const host_char*) override { return -1; }
    const host_char* ADDIN_API GetPropName(long, long) override { return nullptr; }
    bool ADDIN_API GetPropVal(const long, tVariant*) override { return false; }
    bool ADDIN_API SetPropVal(const long, tVariant*) override { return false; }
    bool ADDIN_API IsPropReadable(const long) override { return false; }
    bool ADDIN_API IsPropWritable(const long) override { return false; }
    long ADDIN_API GetNMethods() override { return kMethodCount; }
    long ADDIN_API FindMethod(const host_char* wsMethodName) override;
    const host_char* ADDIN_API GetMethodName(const long lMethodNum, const long lMethodAlias) override;
    long ADDIN_API GetNParams(const long lMethodNum) override;
    bool ADDIN_API GetParamDefValue(const long lMethodNum, const long lParamNum, tVariant* pvarParamDefValue) override;
    bool ADDIN_API HasRetVal(const long lMethodNum) override;
    bool ADDIN_API CallAsProc(const long, tVariant*, const long) override { return false; }
    bool ADDIN_API CallAsFunc(const long lMethodNum, tVariant* pvarRetValue, tVariant* paParams,
                              const long lSizeArray) override;

    // ---- LocaleBase
    // Sets the process locale from the host's locale name ("ru_RU" in any
    // letter case becomes "ru_RU.utf8" on Linux); a failure is ignored.
    void ADDIN_API SetLocale(const host_char* loc) override;

    // ---- state, for the component's own checks and its tests
    int lastError() const { return lastError_; }
    const QuorvinSettings& settings() const { return settings_; }
    std::size_t deviceCount() const { return devices_.size(); }
    int activeDevice() const { return activeId_; }
    int busyState() const { return busy_; }
    // The process-wide ChooseDevice flag.
    static bool chooseDeviceFlag();

private:
    enum Busy { Idle = 0, Uploading = 1, Downloading = 2 };
    static constexpr int kNoUpload = -1;  // no device holds an open upload
    using Handler = bool (CAddInNative::*)(tVariant* params, tVariant* result);
    struct MethodInfo {
        const wchar_t* english;
        const wchar_t* russian;
        long params;
        bool needsMemory;  // hands strings to the host
        Handler handler;
    };
    static const MethodInfo kMethods[kMethodCount];

    // ---- handlers
    bool getDescription(tVariant* params, tVariant* result);
    bool getVersion(tVariant* params, tVariant* result);
    bool getLastError(tVariant* params, tVariant* result);
    bool getParameters(tVariant* params, tVariant* result);
    bool setParameter(tVariant* params, tVariant* result);
    bool open(tVariant* params, tVariant* result);
    bool close(tVariant* params, tVariant* result);
    bool deviceTest(tVariant* params, tVariant* result);
    bool getAdditionalActions(tVariant* params, tVariant* result);
    bool doAdditionalAction(tVariant* params, tVariant* result);
    bool uploadTable(tVariant* params, tVariant* result);
    bool downloadTable(tVariant* params, tVariant* result);
    bool clearTable(tVariant* params, tVariant* result);
    bool getFreeMemory(tVariant* params, tVariant* result);
    bool getSerialNumber(tVariant* params, tVariant* result);
    bool getTime(tVariant* params, tVariant* result);
    bool updateTime(tVariant* params, tVariant* result);
    bool checkVersion(tVariant* params, tVariant* result);
    bool clearDBField(tVariant* params, tVariant* result);
    bool chooseWQT(tVariant* params, tVariant* result);

    // What one portion of a goods table did: the device it went to (once
    // found), whether it ended the device's exchange (finish) and whether
    // more portions follow.
    struct Portion {
        int device = kNoUpload;
        bool ended = false;
        bool open = false;
    };
    bool uploadPortion(tVariant* params, Portion& portion);
    // Ends the exchange left open on device `openId` unless `portion`
    // continued or ended it.
    void endOpenUpload(int openId, const Portion& portion, bool continues);
    bool downloadRecords(tVariant* params);

    // ---- devices
    // The device of an ID, its connection checked first when ReopenPort is on
    // and no transfer is open. Null with error 1 (no such ID) or 13 (the
    // connection could not be restored).
    ITerminalDevice* findDev(int id);
    // The device of the ID parameter: a string holding the ID (error 7 for
    // another type), then findDev.
    ITerminalDevice* deviceParameter(const tVariant& param);
    bool reopenPort(ITerminalDevice& device);
    bool ping(ITerminalDevice& device);
    // A new device of the model kind under the lowest free ID, or -1 (error 5 or 4).
    int createTerminalDevice();
    // A device of the model kind, not entered in the map; null: error 4.
    std::unique_ptr<ITerminalDevice> makeDevice();
    void configure(ITerminalDevice& device, bool transfers);
    // The chooser of a LAN terminal when ChooseDevice is on: false when none was chosen.
    bool chooseTerminal(ITerminalDevice& device);
    // Keeps the device's own error: 17 + its code (an unknown code when it
    // gave none), and its text when the device tells it in words of its own.
    void deviceFailed(const ITerminalDevice& device);
    // deviceFailed for record `number` (from 1) of a goods portion whose
    // first field is `firstField`: a record the device refused for a value
    // that would split it (63) is named in the error's text.
    void recordFailed(const ITerminalDevice& device, std::size_t number, const std::string& firstField);

    // ---- host values
    bool putString(tVariant& param, const std::wstring& text, int errorCode);
    bool putValue(tVariant& param, const Variant& value);

    Environment env_;
    BaseNativeAPI::IAddInDefBase* connection_ = nullptr;
    BaseNativeAPI::IMemoryManager* memory_ = nullptr;

    QuorvinSettings settings_;
    PortList ports_;
    Table goods_;
    std::map<int, std::unique_ptr<ITerminalDevice>> devices_;
    int activeId_ = -1;
    int lastError_ = 0;
    // The text of the last error when it has words of its own, naming a
    // record or what a download found wrong (GetLastError gives it while the
    // error is that code).
    struct RecordError {
        int code = -1;
        std::wstring text;
    } recordError_;
    int busy_ = Idle;
    // The device whose exchange an upload of several portions holds open.
    int uploadDevice_ = kNoUpload;
};
