// The component's host interface: method table and lookup, call dispatch,
// locale, and the device map with its connection check.
#include "CAddInNative.h"

#include <clocale>
#include <cstring>
#include <new>

#include "HostValues.h"
#include "StringConvert.h"
#include "common/Common.h"
#include "device/commonTermDev.h"

using BaseNativeAPI::host_char;
using BaseNativeAPI::tVariant;

namespace {

// Shared by every component object of the process: the setting ChooseDevice.
bool g_chooseDevice = false;

// The values double as row numbers of kMethods and as the method numbers the host calls by, so
// this list and that table must keep the same order. CallAsFunc singles out GetVersion,
// GetLastError and the two table transfers by these values.
enum MethodIndex : long {
    kGetDescription,
    kGetVersion,
    kGetLastError,
    kGetParameters,
    kSetParameter,
    kOpen,
    kClose,
    kDeviceTest,
    kGetAdditionalActions,
    kDoAdditionalAction,
    kUploadTable,
    kDownloadTable,
    kClearTable,
    kGetFreeMemory,
    kGetSerialNumber,
    kGetTime,
    kUpdateTime,
    kCheckVersion,
    kClearDBField,
    kChooseWQT,
};

// Names are compared in at most this many characters.
constexpr std::size_t kNameCompareLength = 20;
// One below the largest 32-bit int, so the search in createTerminalDevice can step past the last
// ID without overflow: with 2147483646 taken it reaches 2147483647, which is refused.
constexpr int kLastDeviceId = 2147483646;

}  // namespace

// Several texts serve two codes, one from 0 to 13 and one from 100 up. A code without a text, such
// as 14 or any device code from 17 up to 99, gives null, so a caller must test the result before
// using it.
const wchar_t* componentErrorText(int code) {
    switch (code) {
    case 0: return L"Ошибок нет.";
    case 1:
    case 100: return L"Устройство с таким ID отсутствует.";
    case 2: return L"Устройство занято.";
    case 3: return L"Терминал выключен или не на подставке.";
    case 4:
    case 101: return L"Ошибка выделения памяти для компоненты.";
    case 5:
    case 103: return L"Нет свободных ID для нового устройства.";
    case 6:
    case 102: return L"Ошибка выделения памяти менеджером памяти.";
    case 7:
    case 104: return L"Неверный тип параметра функции.";
    case 8: return L"Некорректное значение параметра.";
    case 9: return L"Отсутствует (некорректный) статус пакета.";
    case 10: return L"Отсутствует COM порт.";
    case 11: return L"Отсутствует список COM портов.";
    case 12: return L"Ожидается интерфейс.";
    case 13: return L"Ошибка восстанавления связи с ТСД.";
    case 16: return L"Используется указатель, который равен NULL.";
    default: return nullptr;
    }
}

// Each row ties both names to a handler. The parameter count is what GetNParams reports and the
// least CallAsFunc accepts, so it must cover every params index the handler reads. A name added
// here must differ from the others within its first 20 characters, or the earlier row hides it.
const CAddInNative::MethodInfo CAddInNative::kMethods[kMethodCount] = {
    {L"GetDescription", L"ПолучитьОписание", 7, true, &CAddInNative::getDescription},
    {L"GetVersion", L"ПолучитьНомерВерсии", 0, true, &CAddInNative::getVersion},
    {L"GetLastError", L"ПолучитьОшибку", 1, true, &CAddInNative::getLastError},
    {L"GetParameters", L"ПолучитьПараметры", 1, true, &CAddInNative::getParameters},
    {L"SetParameter", L"УстановитьПараметр", 2, false, &CAddInNative::setParameter},
    {L"Open", L"Подключить", 1, true, &CAddInNative::open},
    {L"Close", L"Отключить", 1, false, &CAddInNative::close},
    {L"DeviceTest", L"ТестУстройства", 2, true, &CAddInNative::deviceTest},
    {L"GetAdditionalActions", L"ПолучитьДополнительныеДействия", 1, false, &CAddInNative::getAdditionalActions},
    {L"DoAdditionalAction", L"ВыполнитьДополнительноеДействие", 1, false, &CAddInNative::doAdditionalAction},
    {L"UploadTable", L"ВыгрузитьТаблицу", 3, true, &CAddInNative::uploadTable},
    {L"DownloadTable", L"ЗагрузитьТаблицу", 2, true, &CAddInNative::downloadTable},
    {L"ClearTable", L"ОчиститьТаблицу", 1, false, &CAddInNative::clearTable},
    {L"GetFreeMemory", L"СвободноПамяти", 2, false, &CAddInNative::getFreeMemory},
    {L"GetSerialNumber", L"СерийныйНомер", 2, true, &CAddInNative::getSerialNumber},
    {L"GetTime", L"ПолучитьВремя", 2, true, &CAddInNative::getTime},
    {L"UpdateTime", L"ОбновитьВремя", 1, false, &CAddInNative::updateTime},
    {L"CheckVersion", L"СверитьВерсии", 1, false, &CAddInNative::checkVersion},
    {L"ClearDBField", L"ОчиститьПолеБД", 3, false, &CAddInNative::clearDBField},
    {L"ChooseWQT", L"ВыбратьТерминал", 1, false, &CAddInNative::chooseWQT},
};

bool CAddInNative::chooseDeviceFlag() { return g_chooseDevice; }

CAddInNative::CAddInNative(Environment environment) : env_(std::move(environment)) {}

// The object owns its devices: whatever the host did before (Done or not),
// they are closed and released with it.
CAddInNative::~CAddInNative() = default;

// ---- IInitDoneBase

bool CAddInNative::Init(void* disp) {
    connection_ = static_cast<BaseNativeAPI::IAddInDefBase*>(disp);
    if (connection_ == nullptr) {
        lastError_ = ComponentError::kNeedInterface;
        return false;
    }
    return true;
}

bool CAddInNative::setMemManager(void* mem) {
    // The pointer is stored even when it is null; from then on CallAsFunc refuses the methods
    // marked needsMemory.
    memory_ = static_cast<BaseNativeAPI::IMemoryManager*>(mem);
    if (memory_ == nullptr) {
        lastError_ = ComponentError::kNeedInterface;
        return false;
    }
    return true;
}

void CAddInNative::Done() {
    // Emptying the map destroys the devices, so the two IDs below are reset with it and cannot
    // refer to a device that is gone. The settings and the memory manager stay as they were.
    devices_.clear();
    activeId_ = -1;
    uploadDevice_ = kNoUpload;
}

// ---- ILanguageExtenderBase

bool CAddInNative::RegisterExtensionAs(host_char** wsExtensionName) {
    if (memory_ == nullptr || wsExtensionName == nullptr)
        return false;
    // The name is copied through the host's memory manager, and the host's pointer is written only
    // once that copy succeeded, so a failure leaves it untouched.
    host_char* name = copyToHostMemory(memory_, ConvertToPlatform(kExtensionName));
    if (name == nullptr) {
        lastError_ = ComponentError::kHostMemoryNames;
        return false;
    }
    *wsExtensionName = name;
    return true;
}

long CAddInNative::FindMethod(const host_char* wsMethodName) {
    if (wsMethodName == nullptr)
        return -1;
    const std::wstring name = ConvertToWString(HostString(wsMethodName));
    // All English names are tried before any Russian one, so an English match in a late row wins
    // over a Russian match in an early row. Nothing found gives -1 and leaves the last error
    // alone.
    for (long i = 0; i < kMethodCount; ++i) {
        if (Common::StrUtil::Compare(kMethods[i].english, name.c_str(), kNameCompareLength) == 0)
            return i;
    }
    for (long i = 0; i < kMethodCount; ++i) {
        if (Common::StrUtil::Compare(kMethods[i].russian, name.c_str(), kNameCompareLength) == 0)
            return i;
    }
    return -1;
}

const host_char* CAddInNative::GetMethodName(const long lMethodNum, const long lMethodAlias) {
    // Alias 0 asks for the English name and 1 for the Russian one. A bad number or alias gives
    // null without an error code, while a failed copy gives null with error 102.
    if (lMethodNum < 0 || lMethodNum >= kMethodCount || (lMethodAlias != 0 && lMethodAlias != 1))
        return nullptr;
    const MethodInfo& m = kMethods[lMethodNum];
    host_char* name = copyToHostMemory(memory_, ConvertToPlatform(lMethodAlias == 0 ? m.english : m.russian));
    if (name == nullptr)
        lastError_ = ComponentError::kHostMemoryNames;
    return name;
}

long CAddInNative::GetNParams(const long lMethodNum) {
    if (lMethodNum < 0 || lMethodNum >= kMethodCount)
        return 0;
    return kMethods[lMethodNum].params;
}

// No parameter has a default value.
bool CAddInNative::GetParamDefValue(const long lMethodNum, const long, tVariant* pvarParamDefValue) {
    if (lMethodNum < 0 || lMethodNum >= kMethodCount)
        return false;
    if (pvarParamDefValue != nullptr)
        pvarParamDefValue->vt = BaseNativeAPI::VTYPE_EMPTY;
    return true;
}

// Every method gives a result because CallAsProc refuses all calls, which leaves CallAsFunc as the
// only way to run one.
bool CAddInNative::HasRetVal(const long lMethodNum) { return lMethodNum >= 0 && lMethodNum < kMethodCount; }

// The result is a boolean (false until the method ran), except for
// GetVersion (its text) and GetLastError (the error code). A method whose
// parameters are missing, or that hands texts to the host without a memory
// manager, is not called.
bool CAddInNative::CallAsFunc(const long lMethodNum, tVariant* pvarRetValue, tVariant* paParams,
                              const long lSizeArray) {
    if (pvarRetValue == nullptr)
        return false;
    // Written before any check so that the host finds a defined result on each early exit below.
    // An unknown method number counts as a completed call whose result is false.
    QuorvinHost::writeValue(pvarRetValue, Variant(false), memory_);
    if (lMethodNum < 0 || lMethodNum >= kMethodCount)
        return true;
    const MethodInfo& m = kMethods[lMethodNum];
    // Handlers index params without checking its size, so this test is what keeps them inside the
    // array. Surplus parameters are accepted.
    if (m.params > 0 && (paParams == nullptr || lSizeArray < m.params))
        return false;
    if (m.needsMemory && memory_ == nullptr)
        return false;
    // GetLastError has to report what the previous call left, so it alone must not clear the code
    // and the text.
    if (lMethodNum != kGetLastError) {
        lastError_ = ComponentError::kNone;
        recordError_ = RecordError();
    }
    bool ok = false;
    // No exception may cross into the host, so everything a handler throws ends here and becomes
    // error 4 with a false result.
    try {
        ok = (this->*m.handler)(paParams, pvarRetValue);
    } catch (...) {
        // Only a failed allocation can leave a handler early.
        lastError_ = ComponentError::kNoMemory;
        // A transfer cut short would otherwise leave busy_ set, and reopenPort would then skip the
        // connection check on later calls.
        if (lMethodNum == kUploadTable || lMethodNum == kDownloadTable)
            busy_ = Idle;
        ok = false;
    }
    // The result already holds the version text, and writing the boolean would overwrite it;
    // success is told by the return value instead.
    if (lMethodNum == kGetVersion)
        return ok;
    // The result of GetLastError is the code itself and is left alone. For the others a failed
    // handler shows as a false result, while the call still returns true.
    if (lMethodNum != kGetLastError)
        QuorvinHost::writeValue(pvarRetValue, Variant(ok), memory_);
    return true;
}

// ---- LocaleBase

void CAddInNative::SetLocale(const host_char* loc) {
    if (loc == nullptr)
        return;
    const std::wstring wide = ConvertToWString(HostString(loc));
    std::string name = Common::Convert::WC2MB(wide);
#ifndef _WIN32
    if (Common::StrUtil::CompareNoCase(wide.c_str(), L"ru_RU") == 0)
        name += ".utf8";
#endif
    // LC_ALL changes the locale of the whole process, so it reaches the host and the other
    // component objects too. A name the system does not know leaves the current locale in place.
    std::setlocale(LC_ALL, name.c_str());
}

// ---- host values

bool CAddInNative::putValue(tVariant& param, const Variant& value) {
    return QuorvinHost::writeValue(&param, value, memory_);
}

bool CAddInNative::putString(tVariant& param, const std::wstring& text, int errorCode) {
    // Unlike putValue, a failed write here sets the last error, with the code the caller chose for
    // its kind of text.
    if (QuorvinHost::writeValue(&param, Variant(text), memory_))
        return true;
    lastError_ = errorCode;
    return false;
}

// ---- devices

void CAddInNative::deviceFailed(const ITerminalDevice& device) {
    const int code = device.getLastError();
    // Device error 8 becomes 17 + 8 = 25; a device that failed but reports 0 gives 17 + 99 = 116.
    // Device codes 83 to 87 would collide with the component's 100 to 104, so the device error
    // table must not use them.
    lastError_ = ComponentError::kDevice + (code != DeviceError::kOk ? code : DeviceError::kUnclassified);
    // A failure the device tells in words of its own (what a download
    // found wrong, a refused record) keeps them.
    recordError_ = RecordError();
    const char* own = device.getErrorString(code);
    // The texts are compared by content: one equal to the table's adds nothing and is not kept.
    // The stored code ties the words to this error, so they do not show up under another one.
    if (code != DeviceError::kOk && own != nullptr && std::strcmp(own, commonTermDev::getErrorString(code)) != 0) {
        recordError_.code = lastError_;
        recordError_.text = Common::Convert::CP1251ToWide(own);
    }
}

void CAddInNative::recordFailed(const ITerminalDevice& device, std::size_t number, const std::string& firstField) {
    deviceFailed(device);
    const int code = device.getLastError();
    if (code != DeviceError::kValueSplitsRecord)
        return;
    // Replaces the text deviceFailed may have kept with one that also names the record. Record 12
    // with first field 4601 gives: Запись 12 ("4601"): and then the device's words, under code 17
    // + 63 = 80.
    recordError_.code = lastError_;
    recordError_.text = L"Запись " + std::to_wstring(number) + L" (\"" + Common::Convert::CP1251ToWide(firstField) +
                        L"\"): " + Common::Convert::CP1251ToWide(device.getErrorString(code));
}

bool CAddInNative::ping(ITerminalDevice& device) {
    // Over infrared the cradle must answer first; if it does not, the terminal behind it is not
    // tried. Both pings report success as 0.
    if (settings_.ir && device.pingCradle() != 0)
        return false;
    return device.pingDevice() == 0;
}

bool CAddInNative::reopenPort(ITerminalDevice& device) {
    // While a transfer is open the line belongs to it, and a ping would break into the exchange,
    // so the connection is taken as good.
    if (busy_ != Idle)
        return true;
    lastError_ = ComponentError::kNone;
    // A port that was never opened has nothing to restore, and the device counts as usable.
    if (!device.isInitComm())
        return true;
    if (ping(device))
        return true;
    // One attempt to recover: the port is closed, opened again and pinged a second time. The
    // device's error is recorded only if that fails too.
    device.closeComm();
    if (device.initComm() == -1 || !ping(device)) {
        deviceFailed(device);
        return false;
    }
    return true;
}

ITerminalDevice* CAddInNative::findDev(int id) {
    const auto it = devices_.find(id);
    if (it == devices_.end()) {
        lastError_ = ComponentError::kNoDevice;
        return nullptr;
    }
    if (!settings_.reopenPort)
        return it->second.get();
    // reopenPort clears the last error, so it is saved here and put back after a successful check;
    // otherwise looking up a device would wipe an error set earlier in the same call.
    const int remembered = lastError_;
    if (!reopenPort(*it->second)) {
        lastError_ = ComponentError::kReconnectFailed;
        return nullptr;
    }
    lastError_ = remembered;
    return it->second.get();
}

ITerminalDevice* CAddInNative::deviceParameter(const tVariant& param) {
    const Variant id = QuorvinHost::readValue(&param);
    if (!QuorvinHost::isString(id)) {
        lastError_ = ComponentError::kWrongType;
        return nullptr;
    }
    return findDev(Common::Convert::ToInt(QuorvinHost::textOf(id)));
}

std::unique_ptr<ITerminalDevice> CAddInNative::makeDevice() {
    std::unique_ptr<ITerminalDevice> device;
    // A missing factory, a model kind it does not know and a failed allocation all end as a null
    // device with error 4. Other exceptions travel on to CallAsFunc.
    try {
        if (env_.makeDevice)
            device = env_.makeDevice(settings_.modelKind);
    } catch (const std::bad_alloc&) {
        device.reset();
    }
    if (!device)
        lastError_ = ComponentError::kNoMemory;
    return device;
}

int CAddInNative::createTerminalDevice() {
    int id = 1;
    // The map is sorted by ID, so the first gap is the lowest free number. With 1, 2 and 4 taken,
    // id goes from 1 to 2 to 3 and the loop stops at 4, giving 3.
    for (const auto& entry : devices_) {
        if (entry.first == id)
            ++id;
        else if (entry.first > id)
            break;
    }
    if (id > kLastDeviceId) {
        lastError_ = ComponentError::kNoFreeId;
        return -1;
    }
    std::unique_ptr<ITerminalDevice> device = makeDevice();
    if (!device)
        return -1;
    device->setNetIfaceIndex(static_cast<unsigned>(settings_.netInterfaceIndex));
    devices_.emplace(id, std::move(device));
    return id;
}

// Settings a new device takes (the values it refuses leave its own).
void CAddInNative::configure(ITerminalDevice& device, bool transfers) {
    device.setBaudrate(settings_.baudrate);
    device.setIR(settings_.ir);
    device.setWaitTime(settings_.pauseDelay);
    // Without transfers the device keeps its own table numbers and its own clearing after
    // download; the connection settings are handed over either way.
    if (transfers) {
        device.setDestination(settings_.destination);
        device.setSource(settings_.source);
        device.setClearAfterDownload(settings_.clearAfterDownload);
    }
    device.setIpAddress(settings_.ipAddress);
    device.setIpPort(settings_.ipPort);
}

bool CAddInNative::chooseTerminal(ITerminalDevice& device) {
    device.setNetIfaceIndex(static_cast<unsigned>(settings_.netInterfaceIndex));
    // The chooser works on copies, so a choice that is given up leaves the address and port
    // settings unchanged.
    std::wstring address = settings_.ipAddress;
    int port = settings_.ipPort;
    const int row = device.chooseDevice(address, port);
    // Taken over before the result is checked, so the network interface picked in the chooser is
    // kept even when no terminal was chosen.
    settings_.netInterfaceIndex = device.getNetIfaceIndex();
    if (row < 0)
        return false;
    settings_.ipAddress = address;
    settings_.ipPort = port;
    device.setIpAddress(settings_.ipAddress);
    device.setIpPort(settings_.ipPort);
    return true;
}

// ---- settings

bool CAddInNative::setParameter(tVariant* params, tVariant*) {
    const Variant key = QuorvinHost::readValue(&params[0]);
    if (!QuorvinHost::isString(key)) {
        lastError_ = ComponentError::kWrongType;
        return false;
    }
    SettingsContext context{settings_, ports_, g_chooseDevice, lastError_, env_.scanPorts};
    // The leading :: is needed: without it the name would find this member function instead of the
    // free one that applies the setting.
    return ::setParameter(context, QuorvinHost::textOf(key), QuorvinHost::settingOf(QuorvinHost::readValue(&params[1])));
}

bool CAddInNative::getParameters(tVariant* params, tVariant*) {
    const std::wstring interfaces =
        interfacePageText(env_.listInterfaces ? env_.listInterfaces() : std::vector<NetInterfaceChoice>());
    // The port list is brought up to date before settingsPage builds the page from it, so this
    // order matters.
    updatePortList(ports_, env_.scanPorts, lastError_);
    return putString(params[0], settingsPage(ports_, interfaces), ComponentError::kHostMemory);
}
