// Device: construction, settings, opening and closing the connection for every
// transport, and the IR cradle handshake.
#include "Device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "DeviceLog.h"
#include "DeviceOwner.h"
#include "DebugLogger.h"
#include "AddInManager.h"
#include "StringConvert.h"
#include "Q4Frame.h"
#include "TerminalErrors.h"
#include "UploadErrors.h"
#include "serial/Serial.h"
#include "LanDevice/tcp_client.h"
#include "LanDevice/Itools.h"

using Profiler = DeviceProfiler;

namespace {

constexpr uint8_t kIRProbe = 0x0F;    // the cradle echoes it at the speed it listens on
constexpr uint8_t kIRSetSpeed = 0x07;  // starts the speed change: code, then 'Q'
constexpr uint8_t kIRCommit = 'Q';
constexpr auto kIRPause = std::chrono::milliseconds(100);
constexpr uint32_t kIRSpeeds[] = {115200, 57600, 38400, 19200, 9600};

// The cradle's code for the speed the terminal works at.
char irSpeedCode(int64_t speed) {
    switch (speed) {
        case 9600: return '2';
        case 19200: return '3';
        case 38400: return '4';
        case 57600: return '5';
        default: return '6';
    }
}

}  // namespace

MemberSource::MemberSource(const char* className, const char* function) {
    if (function == nullptr) function = "";
    if (kClassInLogSources && className != nullptr)
        std::snprintf(text_, sizeof text_, "%s::%s", className, function);
    else
        std::snprintf(text_, sizeof text_, "%s", function);
}

void devLog(const char* source, char level, const char* format, ...) {
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    if (!log->getEnabled()) return;
    const MemberSource member("Device", source);
    va_list args;
    va_start(args, format);
    log->vmessage(member.c_str(), level, format, args);
    va_end(args);
}

Device::Device()
    : port(std::make_unique<Serial::Port>(std::string(), 115200, Serial::Timeout(), Serial::eightbits,
                                          Serial::parityNone, Serial::stopBitsOne, Serial::flowControlNone)),
      tcpClient(std::make_unique<tcp_client>()) {
    Profiler profiler("Device");
    AddInManager& registry = AddInManager::getSingleton();
    if (registry.ready()) {
        owner = dynamic_cast<DeviceOwner*>(registry.getObject(std::wstring(L"Tamsel")));
    } else {
        devLog("Device", '!', "Can't find Tamsel singleton");
    }
}

Device::~Device() {
    Profiler profiler("~Device");
    closePort();
}

void Device::setPort(const std::string& name, long newSpeed, long newTimeout) {
    portName = name;
    speed = newSpeed;
    timeout = newTimeout;
    static constexpr int64_t kSpeedCodes[] = {115200, 57600, 38400, 19200, 9600};
    if (speed >= 1 && speed <= 5) speed = kSpeedCodes[speed - 1];
}

void Device::setUseIR(bool flag) {
    useIR = flag;
    timeout *= 3;
}

void Device::setUploadField(const long* codes) {
    if (codes == nullptr) return;
    for (int i = 0; i < kFieldCount; ++i) uploadField[i] = codes[i];
}

void Device::setDownloadField(const long* codes) {
    if (codes == nullptr) return;
    for (int i = 0; i < kFieldCount; ++i) downloadField[i] = codes[i];
}

MountListSource Device::cardMountList() const {
    if (!cardMounts && owner != nullptr) return chooseMountList(owner->cardMounts());
    return chooseMountList(cardMounts);
}

void Device::noteCardsBefore() { cardsBefore = CardFolders(cardMountList()); }

std::string Device::cardLine() const {
    if (model <= 1) return "port " + portName;
    if (!deviceSerial.empty()) return "LAN terminal " + deviceSerial;
    return "LAN " + lanDeviceIPAddr + ":" + std::to_string(static_cast<long long>(lanDeviceIPPort));
}

std::string Device::getCardFolderUsedLast() const {
    return owner != nullptr ? owner->cardUsedBy(cardLine()).folder : std::string();
}

std::string Device::lanCardThere(const std::vector<std::string>& folders) const {
    if (owner == nullptr || folders.size() != 1) return std::string();
    const std::string takenBy = owner->cardTakenBy(folders.front());
    return takenBy.empty() || takenBy == cardLine() ? folders.front() : std::string();
}

namespace {

// The folders as the error texts name them.
std::wstring folderList(const std::vector<std::string>& folders) {
    std::wstring list;
    for (const std::string& f : folders) {
        std::wstring name = StringConvert::AnsiToUnicode(f);
        if (name.empty()) name = StringConvert::Cp1251ToUnicode(f);
        list += (list.empty() ? L"" : L", ") + name;
    }
    return list;
}

}  // namespace

std::string Device::searchCard(long seconds, const char* source, bool toldToShow) {
    const MountListSource mounts = cardMountList();
    const std::string line = cardLine();
    // The card this line used last counts for this search; it is set again
    // once this exchange used its card whole.
    const DeviceOwner::CardUse usedLast = owner != nullptr ? owner->cardUsedBy(line) : DeviceOwner::CardUse();
    if (owner != nullptr) owner->cardUsed(line, DeviceOwner::CardUse());

    CardSearchResult found;
    // A LAN terminal's card is shown by the user, and nothing tells whose
    // card a disk is: the one disk with a database folder when the download
    // starts is taken at once, unless another line of the owner took it.
    if (!toldToShow) found.folder = lanCardThere(cardsBefore);
    if (!found.folder.empty()) {
        devLog(source, ' ', "Terminal DB path %s: the one disk with DK/DBF, no other terminal's card", found.folder.c_str());
    } else {
        found = SearchSDCard(seconds, mounts, cardsBefore);
        std::this_thread::yield();
        // Nothing new yet: the card may come up late. More than one new: no
        // waiting makes them fewer.
        if (found.folder.empty() && !found.appeared) found = SearchSDCard(seconds, mounts, cardsBefore);
        // Nothing appeared in both searches: a DOS terminal's card is the
        // card its line used last, as that exchange left it, when the system
        // kept it mounted; a LAN terminal's the one disk there, as at the start.
        if (found.folder.empty() && !found.appeared)
            found.folder = toldToShow ? CardStillShown(found, usedLast.folder, usedLast.state) : lanCardThere(found.candidates);
    }
    if (!found.folder.empty()) {
        if (owner != nullptr) owner->cardTaken(line, found.folder);
        return found.folder;
    }

    if (found.candidates.empty()) {
        devLog(source, 'E', "SD card not found!");
        recordError(UploadError::SDCardNotFound, L"Не найдена SD карта терминала", L"SD card not found");
        return std::string();
    }
    // Disks that may be the card, none of which can be taken for it: the
    // error names them and says what makes the card known.
    const std::wstring list = folderList(found.candidates);
    devLog(source, 'E', "The terminal's SD card can't be told (%s)", found.appeared ? "more than one new disk" : "no new disk");
    if (found.appeared)
        recordError(UploadError::SDCardUnclear, L"SD картой терминала может быть любой из дисков: " + list,
                    L"Any of these disks may be the terminal's SD card: " + list);
    else if (toldToShow)
        recordError(UploadError::SDCardUnclear,
                    L"После команды показать SD карту терминала не появилось ни одного диска, а ни один из дисков, "
                    L"подключённых раньше, не известен как его карта (папка DK/DBF есть на: " + list +
                        L"). Извлеките карту (или выведите терминал из режима диска) и начните заново, чтобы карта "
                        L"появилась после команды",
                    L"No disk appeared after the command to show the terminal's SD card, and none of the disks mounted "
                    L"before is known to be its card (DK/DBF is on: " + list +
                        L"). Take the card out (or end the terminal's disk mode) and start again, so that the card "
                        L"appears after the command");
    else if (found.candidates.size() > 1)
        // A LAN terminal cannot be told to show its card: it is known only
        // as the one disk there, or as the disk shown during the download.
        recordError(UploadError::SDCardUnclear,
                    L"Папка DK/DBF есть на нескольких дисках, и ничто не говорит, какой из них SD карта LAN-терминала: " +
                        list + L". Оставьте подключённой только карту терминала и начните заново",
                    L"Several disks hold DK/DBF, and nothing tells which of them is the LAN terminal's SD card: " + list +
                        L". Leave only the terminal's card mounted and start again");
    else
        recordError(UploadError::SDCardUnclear,
                    L"Единственный диск с папкой DK/DBF — SD карта, которую последним брал другой терминал этого "
                    L"драйвера: " + list + L". Извлеките её и подключите карту этого терминала к компьютеру во время "
                    L"загрузки базы",
                    L"The only disk with DK/DBF holds the SD card that another terminal of this driver took last: " + list +
                        L". Take it out and show this terminal's card to the computer while the database is downloaded");
    return std::string();
}

void Device::cardUsed(const std::string& folder) {
    if (owner == nullptr) return;
    DeviceOwner::CardUse use;
    if (!folder.empty()) {
        use.folder = folder;
        use.state = CardFolderState(folder);
    }
    owner->cardUsed(cardLine(), use);
}

CardWaits Device::cardWaits(int pauseMs, long searchSeconds) const {
    if (owner != nullptr)
        if (const std::optional<CardWaits> own = owner->cardWaits()) return *own;
    CardWaits waits;
    waits.diskModePauseMs = pauseMs;
    waits.searchSeconds = searchSeconds;
    return waits;
}

void Device::setOwner(DeviceOwner* newOwner) { owner = newOwner; }

void Device::setSerialPort(std::unique_ptr<Serial::Port> newPort) {
    if (!newPort) return;
    if (port && port->isOpen()) {
        readOffOwedAnswers();
        port->close();
    }
    owedAnswers = OwedAnswers{};
    port = std::move(newPort);
}

// ---------------------------------------------------------------- errors

void Device::recordError(long code, const std::wstring& russian, const std::wstring& english) {
    if (owner != nullptr) owner->setError(code, russian, english);
}

void Device::recordTerminalError(long code) {
    recordError(code, TerminalErrors::text(code, true), TerminalErrors::text(code, false));
}

void Device::recordAnswerError(const std::string& answer) {
    const long number = Q4::errorNumber(answer);
    // Any answer but "ERR" with a number (one that is no "ERR", "ERR" alone,
    // "ERR00") says nothing the driver can read: 404.
    if (number == TerminalErrors::UnknownAnswer)
        recordUnknownAnswer();
    else
        recordTerminalError(number);
}

void Device::recordUnknownAnswer() {
    recordError(TerminalErrors::UnknownAnswerCode, TerminalErrors::text(TerminalErrors::UnknownAnswer, true),
                TerminalErrors::text(TerminalErrors::UnknownAnswer, false));
}

void Device::recordTransferBroken() {
    recordError(DeviceError::TransferBroken, L"Терминал отменил передачу", L"Terminal break transmittion");
}

void Device::recordCountDisagrees(long counted, long sent) {
    const std::wstring c = std::to_wstring(counted);
    const std::wstring n = std::to_wstring(sent);
    recordError(DeviceError::TransferBroken, L"Терминал насчитал записей: " + c + L", а передал: " + n,
                L"The terminal counted " + c + L" records and sent " + n);
}

void Device::recordReadEnd() {
    recordError(DeviceError::TransferBroken, L"Конец данных: терминал завершил передачу записей",
                L"End of data: the terminal ended the transfer of records");
}

void Device::recordExchangeOpen() {
    recordError(DeviceError::ExchangeOpen, L"На терминале уже идёт обмен данными", L"An exchange with the terminal is open");
}

// ---------------------------------------------------------------- connection

bool Device::isTcpConnected() { return tcpClient->isAlive(); }

bool Device::openPort() {
    Profiler profiler("openPort");
    if (busy && dbOnSD) return true;  // an SD-card build is in progress: nothing to open
    if (portName == "ZRC") model = 7;
    if (model == 7) return openRdp();
    if (model == 0 || model == 1) return openSerial();
    return openLan();
}

bool Device::openRdp() {
    if (!isTcpConnected() && !connectTcp()) return false;
    tcpOpened = true;
    return true;
}

bool Device::connectTcp() {
    const bool relay = model == 7;
    const std::string& address = relay ? rdpAddr : lanDeviceIPAddr;
    const int64_t tcpPort = relay ? rdpPort : lanDeviceIPPort;
    const int result = tcpClient->connect(address, static_cast<int>(tcpPort));
    if (result == 0) return true;
    devLog("openPort", 'E', "Can't connect to %s %s:%lld [%d]", relay ? "RDP server" : "terminal", address.c_str(),
           static_cast<long long>(tcpPort), result);
    if (relay)
        recordError(result, L"Не удалось выполнить подключение к RDP серверу", L"Can't connnect to RDP server");
    else
        recordError(DeviceError::LanConnect, L"Не удалось выполнить подключение к терминалу",
                    L"Can't connnect to terminal");
    tcpClient->close();
    return false;
}

bool Device::connectionForRequest(bool openClosed) {
    if (tcpClient->bytesWaiting()) {
        // Read now, those bytes would be taken for this request's answer.
        devLog("openPort", '!', "Bytes of an earlier answer wait on the connection: it is opened anew");
        tcpClient->close();
    }
    if (isTcpConnected()) return true;
    if (!tcpOpened && !openClosed) return false;
    return connectTcp();
}

void Device::dropLanConnection(const char* where, const char* why) {
    devLog(where, '!', "%s: the connection is closed", why);
    tcpClient->close();
}

bool Device::openSerial() {
    if (port->isOpen()) return true;
    port->setBaudrate(static_cast<uint32_t>(speed));
    port->setPort(portName);
    Serial::Timeout t;
    t.interByte = 1;
    t.readConstant = static_cast<uint32_t>(timeout);
    t.readMultiplier = 0;
    t.writeConstant = static_cast<uint32_t>(timeout);
    t.writeMultiplier = 0;
    port->setTimeout(t);
    port->open();
    const uint64_t code = port->getLastErrorCode();
    if (code != 0) {
        const std::string description = port->getLastErrorDescription();
        devLog("openPort", 'E', "%s: %s [%i]", portName.c_str(), description.c_str(), static_cast<int>(code));
        if (code == Serial::kErrorPortInUse) {
            recordError(DeviceError::PortInUse, L"Порт уже открыт или занят другим приложением",
                        L"The port is already open or in use by another application");
        } else {
            const std::wstring text = StringConvert::AnsiToUnicode(description);
            recordError(static_cast<long>(code), text, text);
        }
        port->close();
        return false;
    }
    port->setFlowControl(Serial::flowControlNone);
    port->setDTR(true);
    port->setRTS(true);
    if (!useIR) return true;
    return initIRCradle();
}

bool Device::initIRCradle() {
    devLog("openPort", ' ', "Initialize IR Cradle...");
    const uint8_t code = static_cast<uint8_t>(irSpeedCode(speed));
    for (uint32_t probeSpeed : kIRSpeeds) {
        devLog("openPort", ' ', "Check speed: %u", probeSpeed);
        port->setRTS(false);
        port->setBaudrate(probeSpeed);
        // The echo is the one byte read after the probe: what waits on the
        // line (an answer that came twice or late) would be taken for it.
        port->flushInput();
        const uint8_t probe = kIRProbe;
        port->write(&probe, 1);
        uint8_t echo = 0;
        port->read(&echo, 1);
        port->setRTS(true);
        if (echo != kIRProbe) continue;

        devLog("openPort", ' ', "IR Cradle use baudrate %u", probeSpeed);
        port->setRTS(false);
        const uint8_t start = kIRSetSpeed;
        port->write(&start, 1);
        std::this_thread::sleep_for(kIRPause);
        port->write(&code, 1);
        std::this_thread::sleep_for(kIRPause);
        const uint8_t commit = kIRCommit;
        port->write(&commit, 1);
        std::this_thread::sleep_for(kIRPause);
        port->setBaudrate(static_cast<uint32_t>(speed));
        port->setRTS(true);
        return true;
    }
    devLog("openPort", 'E', "IR Cradle not found");
    port->setRTS(false);
    port->setDTR(false);
    recordError(DeviceError::IRCradleNotFound, L"Подставка не найдена", L"IR Cradle not found");
    // Closed, so that the next openPort runs the handshake again instead of
    // finding an open port on which no cradle answered.
    port->close();
    return false;
}

bool Device::openLan() {
    if (isTcpConnected()) {
        tcpOpened = true;
        return true;
    }
    PltTools::Itools* chooser = tools != nullptr ? tools : GetTools();
    if (lanDeviceSearcher && chooser != nullptr) {
        if (net_iface[0].ip[0] == 0)
            chooser->GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof(_net_interface) * net_iface.size()));
        std::wstring address;
        int chosenPort = static_cast<int>(lanDeviceIPPort);
        int chosenInterface = static_cast<int>(lanDeviceInterface);
        // The locations the terminals report during the search reach the
        // owner, where downloads look them up (the database on the card).
        DeviceOwner* const recorder = owner;
        if (recorder != nullptr)
            chooser->setDbLocationSink([recorder](const std::string& serial, long kind, long value) {
                recorder->setDosWifiDBPath(serial, kind, value);
            });
        const int row = chooser->chooseDev(address, chosenPort, chosenInterface);
        chooser->setDbLocationSink(nullptr);
        if (row >= 0) {
            lanDeviceIndex = row;
            const char* serial = chooser->getDeviceSerial(row);
            deviceSerial = serial != nullptr ? serial : "";
            lanDeviceIPAddr = StringConvert::UnicodeToAnsi(address);
            lanDeviceIPPort = chosenPort;
        }
    }
    if (!connectTcp()) return false;
    tcpOpened = true;
    return true;
}

bool Device::closePort() {
    Profiler profiler("closePort");
    if (model > 1) {
        tcpClient->close();  // whether live or found dead
        tcpOpened = false;
    } else if (port->isOpen()) {
        // An answer still owed would otherwise wait on the line for the
        // command after the next opening.
        readOffOwedAnswers();
        port->flush();
        port->close();
    }
    owedAnswers = OwedAnswers{};
    return true;
}

bool Device::pingIR() {
    // The cradle's echo is the one byte read after the probe: nothing else
    // may wait on the line (the answers still owed, read off as such, nor an
    // answer that came twice or late).
    readOffOwedAnswers();
    port->flushInput();
    port->setRTS(false);
    const uint8_t probe = kIRProbe;
    port->write(&probe, 1);
    uint8_t echo = 0;
    port->read(&echo, 1);
    port->setRTS(true);
    return echo == kIRProbe;
}

bool Device::getFieldsPos(int32_t* out) {
    Profiler profiler("getFieldsPos");
    for (int i = 0; i < kFieldCount; ++i) {
        if (out != nullptr) out[i] = static_cast<int32_t>(fieldPos[i]);
        devLog("getFieldsPos", ' ', "Field %i pos: %i", i + 1, static_cast<int>(fieldPos[i]));
    }
    return true;
}

bool Device::getFieldsLength(int32_t* out) {
    Profiler profiler("getFieldsLength");
    for (int i = 0; i < kFieldCount; ++i) {
        if (out != nullptr) out[i] = static_cast<int32_t>(fieldLength[i]);
        devLog("getFieldsLength", ' ', "Field %i length: %i", i + 1, static_cast<int>(fieldLength[i]));
    }
    return true;
}
