// The older DOS terminal device: port set-up, the IR adapter handshake, the
// single exchange and the service commands.
#include "TerminalDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#include "OlderFrame.h"
#include "common/Common.h"

namespace {

// Characters of a port name the device keeps.
#ifdef _WIN32
constexpr std::size_t kPortNameMax = 259;
#else
constexpr std::size_t kPortNameMax = 255;
#endif
// The IR adapter's timing: a pause around every byte of the handshake, and a
// short one before the probes.
constexpr unsigned kIrPauseMs = 200;
constexpr unsigned kIrProbeWaitUs = 200;
// A count request answered NAK or ERR: the terminal refused to give its
// record count (a database or document number out of range never leaves).
constexpr int kRefused = DeviceError::kRecordCountRefused;

#ifdef _WIN32
// The calling thread at time-critical priority while one exchange runs, so
// that the terminal's reply is read as it comes; its own priority is given
// back whichever way the exchange ends.
class ExchangePriority {
public:
    ExchangePriority() : thread_(GetCurrentThread()), saved_(GetThreadPriority(thread_)) {
        raised_ = saved_ != THREAD_PRIORITY_ERROR_RETURN && SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);
    }
    ~ExchangePriority() {
        if (raised_)
            SetThreadPriority(thread_, saved_);
    }
    ExchangePriority(const ExchangePriority&) = delete;
    ExchangePriority& operator=(const ExchangePriority&) = delete;

private:
    HANDLE thread_;
    int saved_;
    bool raised_ = false;
};
#else
// Other systems: the exchange runs at the thread's own priority.
struct ExchangePriority {};
#endif

}  // namespace

TerminalDevice::TerminalDevice(SerialPortFactory factory) : makePort(std::move(factory)) {
    termDev.setDestination(1);
    termDev.setSource(0);
}

TerminalDevice::~TerminalDevice() {
    if (serialPort)
        serialPort->closeCom();
}

int TerminalDevice::speedIndex(unsigned setting) {
    switch (setting) {
    case 1: return SPEED_115200;
    case 2: return SPEED_57600;
    case 3: return SPEED_38400;
    case 4: return SPEED_19200;
    case 5: return SPEED_9600;
    default: return -1;
    }
}

void TerminalDevice::pause(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- settings ----

int TerminalDevice::setPort(const char* name) {
    readOwedReplies();
    restToCome = false;  // another line
    if (serialPort) {
        serialPort->closeCom();
        serialPort.reset();
    }
    portName.assign(name != nullptr ? name : "");
    if (portName.size() > kPortNameMax)
        portName.resize(kPortNameMax);
    serialPort = makePort ? makePort(portName.c_str()) : nullptr;
    return 0;
}

int TerminalDevice::setBaudrate(int setting) {
    const int index = speedIndex(static_cast<unsigned>(setting));
    if (index < 0)
        return -1;
    baudrate = static_cast<unsigned>(setting);
    if (portOpen())
        serialPort->setSpeed(static_cast<ESpeed>(index));
    return 0;
}

int TerminalDevice::setWaitTime(unsigned ms) {
    if (ms < 300 || ms > 10000)
        return -1;
    waitTime = ms;
    return 0;
}

void TerminalDevice::setCommTimeOut(unsigned ms) {
    readTimeout = ms;
    if (serialPort) {
        serialPort->setReadTimeout(static_cast<int>(ms));
        serialPort->setWriteTimeout(static_cast<int>(ms));
    }
    if (ms != 0)
        retryCount = 4500 / ms;
}

// A table the terminal does not have is refused, and the device is left with
// no table rather than the previous one, so that no later transfer or clear
// reaches a table nobody chose.
int TerminalDevice::setDestination(unsigned table) {
    if (tableTarget(table).kind == TableTarget::None) {
        termDev.setDestination(0);
        return fail(DeviceError::kBadTable);
    }
    termDev.setDestination(table);
    return 0;
}

int TerminalDevice::setSource(unsigned table) {
    if (tableTarget(table).kind == TableTarget::None) {
        termDev.setSource(0);
        return fail(DeviceError::kBadTable);
    }
    termDev.setSource(table);
    return 0;
}

int TerminalDevice::setParameters(const char* port, int setting, bool irFlag, unsigned wait) {
    if (setPort(port) != 0 || setBaudrate(setting) != 0)
        return -1;
    ir = irFlag;
    return setWaitTime(wait);
}

int TerminalDevice::getParameters(char* port, int* setting, bool* irFlag, unsigned* wait) {
    if (port != nullptr)
        Common::StrUtil::Copy(port, kDeviceTextSize, portName.c_str());
    if (setting != nullptr)
        *setting = static_cast<int>(baudrate);
    if (irFlag != nullptr)
        *irFlag = ir;
    if (wait != nullptr)
        *wait = waitTime;
    return 0;
}

// ---- port and IR adapter ----

int TerminalDevice::closeComm() {
    // A reply still owed would otherwise wait on the line for the command
    // after the next opening.
    readOwedReplies();
    return serialPort ? serialPort->closeCom() : 0;
}

int TerminalDevice::initComm() {
    readOwedReplies();
    termDev.setLastError(DeviceError::kOk);
    sequence = 0;
    openRead = OpenRead();
    if (!serialPort)
        return fail(DeviceError::kNoPortObject);
    if (serialPort->openCom() != 0 || serialPort->openCom() != 0)
        return fail(DeviceError::kCantOpenPort);
    const int index = speedIndex(baudrate);
    if (index >= 0)
        serialPort->setSpeed(static_cast<ESpeed>(index));
    if (serialPort->setStopbits(1) != 0 || serialPort->setParity(PAR_NONE) != 0 || serialPort->setCharSize(8) != 0 ||
        serialPort->setFlowCtl(FLOW_NONE) != 0 || serialPort->setXonChar(0x0B) != 0 ||
        serialPort->setXoffChar(0x0D) != 0 || serialPort->setControlLines(LINE_DTR | LINE_RTS) != 0) {
        serialPort->closeCom();
        return fail(DeviceError::kCantSetUpPort);
    }
    setCommTimeOut(waitTime);
    if (ir && openIrDA() != 0) {
        const int code = termDev.getLastError();
        serialPort->closeCom();
        return fail(code);
    }
    return 0;
}

int TerminalDevice::testIrDA(unsigned setting) {
    if (!portOpen())
        return fail(DeviceError::kPortNotOpen);
    const int index = speedIndex(setting);
    if (index >= 0 && serialPort->setSpeed(static_cast<ESpeed>(index)) != 0)
        return fail(DeviceError::kCantSetUpIrAdapter);
    pause(kIrPauseMs);
    // The adapter's answer is the one byte read after the probe: what waits
    // on the line (a reply that came twice or late) would be taken for it.
    if (serialPort->flushBuffers(1) != 0 || serialPort->writeByte(0x0F) != 1)
        return fail(DeviceError::kCantSetUpIrAdapter);
    pause(kIrPauseMs);
    irByte = 0;
    const std::ptrdiff_t n = serialPort->readByte(irByte);
    if (n < 0) {
        serialPort->setControlLines(LINE_RTS);
        return fail(DeviceError::kCantSetUpPort);
    }
    pause(kIrPauseMs);
    if (n == 1 && irByte == 0x0F)
        return 0;
    return fail(DeviceError::kCantSetUpIrAdapter);
}

int TerminalDevice::openIrDA() {
    const unsigned wanted = baudrate;
    setCommTimeOut(100);
    std::this_thread::sleep_for(std::chrono::microseconds(kIrProbeWaitUs));
    unsigned found = 0;
    for (unsigned setting = 1; setting <= 5 && found == 0; ++setting) {
        if (testIrDA(setting) == 0)
            found = setting;
    }
    if (found == 0) {
        setCommTimeOut(waitTime);
        return fail(DeviceError::kCantSetUpIrAdapter);
    }
    baudrate = found;
    if (serialPort->clearControlLines(LINE_RTS) != 0) {
        baudrate = wanted;
        setCommTimeOut(waitTime);
        return -1;
    }
    pause(kIrPauseMs);
    static const char kCodes[] = {0, '6', '5', '4', '3', '2'};
    const std::uint8_t code = found == wanted ? 0x07 : (wanted >= 1 && wanted <= 5 ? kCodes[wanted] : 0x07);
    for (const std::uint8_t b : {std::uint8_t(0x07), code, std::uint8_t('Q')}) {
        irByte = b;
        if (serialPort->writeByte(irByte) != 1) {
            baudrate = wanted;
            setCommTimeOut(waitTime);
            return fail(DeviceError::kCantSetUpIrAdapter);
        }
        pause(kIrPauseMs);
    }
    baudrate = wanted;
    // The adapter now talks to the terminal at the wanted speed: the port
    // follows it at once, or the next exchange would go out at the old one.
    if (const int index = speedIndex(wanted); index >= 0)
        serialPort->setSpeed(static_cast<ESpeed>(index));
    if (serialPort->setControlLines(LINE_RTS) != 0) {
        setCommTimeOut(waitTime);
        return fail(DeviceError::kCantSetUpPort);
    }
    pause(kIrPauseMs);
    setCommTimeOut(waitTime);
    return succeed();
}

// ---- the exchange ----

int TerminalDevice::writeFrame(const std::string& bytes) {
    return serialPort->writeData(bytes.data(), bytes.size()) == static_cast<std::ptrdiff_t>(bytes.size()) ? 0 : -1;
}

// A command sent again after a silence is answered once per send by a
// terminal that was only slow: the answers to the earlier sends come after the
// one taken, and the next command would take the first of them for its own
// (a late "ACK" to a ping read as the answer to "GSN"). They are read off
// here: up to one reply per extra send, each within the wait time; the first
// silence ends it (the terminal never got those sends). Returns how many
// came whole. Where it stops inside a reply (a pause longer than an exchange
// waits for a silent terminal), the rest of that reply is still owed:
// restToCome.
unsigned TerminalDevice::readLateAnswers(unsigned count) {
    if (count == 0)
        return 0;
    const unsigned owed = count;
    serialPort->setReadTimeout(static_cast<int>(waitTime));
    std::size_t bytes = 0;
    std::size_t begun = 0;        // bytes of the reply being read
    unsigned pausesInReply = 0;   // silences in a row inside it
    bool ended = false;           // a reply ended here
    const std::size_t most = static_cast<std::size_t>(count) * (OlderFrame::kMaxReply + 1);
    while (count > 0 && bytes < most) {
        std::uint8_t b = 0;
        const std::ptrdiff_t n = serialPort->readByte(b);
        if (n < 0)
            break;
        if (n == 0) {
            // A silence before a reply: that send was never answered. Inside
            // a reply: a pause, which its rest ends, as long as an exchange
            // waits for a silent terminal.
            if (begun == 0 || ++pausesInReply > retryCount)
                break;
            continue;
        }
        ++bytes;
        pausesInReply = 0;
        if (b == '\r') {
            --count;
            begun = 0;
            ended = true;
        } else {
            ++begun;
        }
    }
    serialPort->setReadTimeout(static_cast<int>(readTimeout));
    restToCome = begun > 0 || (restToCome && !ended);
    return owed - count;
}

int TerminalDevice::sendCommand(const char* text) { return sendCommand(std::string(text != nullptr ? text : "")); }

int TerminalDevice::sendCommand(const std::string& text) { return exchange(text, std::string(), {}); }

void TerminalDevice::readOwedReplies() {
    const OwedReplies owed = owedReplies;
    owedReplies = OwedReplies();
    if (owed.count > 0 && portOpen())
        readLateAnswers(owed.count);
}

int TerminalDevice::exchange(const std::string& text, const std::string& mark, const std::vector<const char*>& words) {
    const bool ping = text == "PNG\r";
    const std::size_t cr = text.find('\r');
    const std::string bytes = cr == std::string::npos ? text : text.substr(0, cr + 1);
    if (!portOpen()) {
        owedReplies = OwedReplies();
        return fail(DeviceError::kPortNotOpen);
    }
    // The replies still owed to the record command before: when this is the
    // next record of the same direction, its mark tells them apart as they
    // come (`earlier` of them at most); otherwise they are read off first,
    // and whatever still waits on the line is dropped.
    const OwedReplies before = owedReplies;
    unsigned earlier = 0;
    if (before.count > 0 && mark.size() == before.mark.size() && !mark.empty() && mark != before.mark &&
        mark.compare(0, 3, before.mark, 0, 3) == 0) {
        earlier = before.count;
        owedReplies = OwedReplies();
    } else {
        readOwedReplies();
    }
    [[maybe_unused]] const ExchangePriority priority{};
    // What waits to be read is kept while an earlier reply may be on its way
    // (dropping part of it would leave the rest as a reply without its mark).
    if (serialPort->flushBuffers(earlier > 0 ? 2 : 3) != 0 || writeFrame(bytes) != 0)
        return fail(DeviceError::kPortError);
    std::this_thread::yield();

    std::string& reply = termDev.reply;
    reply.clear();
    // Where the reply stood when each send of the command went (the first
    // at 0): the reply to a send begins no earlier than that.
    std::vector<std::size_t> sentAt{0};
    const auto restart = [&] {
        reply.clear();
        std::fill(sentAt.begin(), sentAt.end(), 0);
    };
    unsigned silentReads = 0;
    unsigned resends = 0;
    bool irRedone = ping;
    // A reply that shows nothing of its command, and whose bytes cannot tell
    // where it begins, is no answer: the line is emptied and the command
    // asked once more (`askedAgain`). `unanswered`: the sends before that
    // which no reply was shown to answer; their replies may still come, and
    // are this command's as much as its own. `startDropped`: the start of a
    // reply went with the line's input when the adapter was set up again, or
    // was read before this command went (restToCome): the first reply that
    // ends may be its rest, and this command's own reply still to come.
    // `restFirst`: the same for a record command, whose replies show it: a
    // first reply with neither its mark nor one of its words is that rest.
    bool askedAgain = false;
    bool startDropped = restToCome && mark.empty();
    unsigned unanswered = startDropped ? 1 : 0;
    bool restFirst = restToCome && !mark.empty();
    // Every pass reads one byte; the passes are bounded by the reply length
    // (260 after the last send) and by retryCount silences in a row; the
    // command goes out again at most retryCount times in all (also when a
    // few bytes come between the silences), besides being asked once more,
    // and the IR adapter is set up again at most once. The bytes read before
    // a silence are the start of a reply that paused (the terminal's, the
    // adapter's, or this thread's) or broke off; the command goes again all
    // the same, and once a reply has ended, replyStart (a record's) or
    // serviceReply (any other) tells which the start was.
    for (;;) {
        std::uint8_t b = 0;
        const std::ptrdiff_t n = serialPort->readByte(b);
        if (n < 0)
            return fail(DeviceError::kTimeoutNoReply);
        if (n == 0) {
            if (silentReads > retryCount / 10 && ir && !irRedone) {
                irRedone = true;  // once per exchange, whether or not it helps
                if (openIrDA() == 0) {
                    // The line was set up anew and its input dropped: a reply
                    // begun before is gone.
                    if (serialPort->flushBuffers(3) != 0 || writeFrame(bytes) != 0)
                        return fail(DeviceError::kPortError);
                    startDropped = startDropped || !reply.empty();
                    restart();
                    sentAt.push_back(0);
                    silentReads = 0;
                    continue;
                }
            }
            if (silentReads + 1 > retryCount || resends + 1 > retryCount)
                return fail(DeviceError::kTimeoutNotSent);
            if (writeFrame(bytes) != 0)
                return fail(DeviceError::kPortError);
            sentAt.push_back(reply.size());
            ++silentReads;
            ++resends;
            continue;
        }
        if (b == '\r') {
            restToCome = false;  // a reply begun before ends here at the latest
            const bool maybeRest = std::exchange(restFirst, false);
            if (earlier > 0 && OlderFrame::carriesMark(reply, before.mark)) {
                --earlier;  // the reply owed to the record before: read off, this one's still to come
                restart();
                continue;
            }
            earlier = 0;  // the terminal answers in order: nothing owed before this reply is still to come
            if (maybeRest && !OlderFrame::carriesMark(reply, mark) && OlderFrame::firstWord(reply, words) == nullptr) {
                restart();  // the rest of a reply begun before: this command's own is still to come
                continue;
            }
            if (!mark.empty()) {
                if (sentAt.size() > 1) {
                    const std::optional<std::size_t> start = replyStart(sentAt, mark, words);
                    if (!start)
                        return termDev.failNamed(DeviceError::kUnknownReply,
                                                 "Ответ терминала прервался паузой: где он начинается, не "
                                                 "установить!");
                    reply.erase(0, *start);
                }
            } else if (sentAt.size() > 1 || unanswered > 0 || startDropped) {
                const ServiceReply told = serviceReply(sentAt, unanswered, startDropped);
                if (!told.whole) {
                    if (askedAgain) {
                        owedReplies = OwedReplies{told.unanswered, std::string()};
                        return termDev.failNamed(DeviceError::kUnknownReply,
                                                 "Ответ терминала дважды прервался паузой: где он начинается, "
                                                 "не установить!");
                    }
                    // Asked once more on an emptied line: the first reply
                    // that comes answers it (or a send before, of the same
                    // command), unless a reply read off above stopped
                    // inside: its rest, still to come, cannot be told from
                    // that reply (that send's reply is among `unanswered`).
                    askedAgain = true;
                    unanswered = told.unanswered;
                    if (serialPort->flushBuffers(3) != 0 || writeFrame(bytes) != 0)
                        return fail(DeviceError::kPortError);
                    ++resends;
                    reply.clear();
                    sentAt.assign(1, 0);
                    startDropped = restToCome;
                    silentReads = 0;
                    continue;
                }
            }
            if (reply.size() > OlderFrame::kMaxReply)
                return fail(DeviceError::kReplyTooLong);
            return succeed();
        }
        if (reply.size() - sentAt.back() >= OlderFrame::kMaxReply)
            return fail(DeviceError::kReplyTooLong);
        reply.push_back(b == 0 ? '\r' : static_cast<char>(b));
        silentReads = 0;
    }
}

// A record reply that ended after the command went again: the bytes read
// before a later send are the start of the reply owed to an earlier one.
// That start is part of this reply while the reply owed to the later send is
// still to come; when the terminal answered the later send with this reply,
// the start broke off and is dropped.
// - A reply with the record's mark shows it by its bytes: it answers the
//   last send after which they are a whole answer (its mark, and the
//   checksum of a record), else the last after which they carry its mark.
//   The replies owed to the sends after the one answered carry the same
//   mark; the next record tells them apart (owedReplies).
// - A reply without it (one of the command's `words`, or nothing the command
//   knows) is told by what follows: each reply owed to a later send that
//   comes whole (read off here) moves the send answered one back. Where that
//   leaves bytes before a send the reply may answer, the words tell: the
//   readings from each send it may answer that hold a word (a start that
//   paused, or the reply after a start that broke off) all hold the same, and
//   the reply is the shortest of them; the replies to the sends after the
//   earliest of them are still owed. None: the command knows neither reading
//   and goes again. Two words: none (the bytes cannot tell the reply).
std::optional<std::size_t> TerminalDevice::replyStart(const std::vector<std::size_t>& sentAt, const std::string& mark,
                                                      const std::vector<const char*>& words) {
    const std::string& reply = termDev.reply;
    const std::size_t last = sentAt.size() - 1;
    std::size_t answered = sentAt.size();  // none yet
    for (std::size_t k = last + 1; k-- > 0;) {
        const std::string part = reply.substr(sentAt[k]);
        if (OlderFrame::answersWhole(part, mark)) {
            answered = k;
            break;
        }
        if (answered > last && OlderFrame::carriesMark(part, mark))
            answered = k;
    }
    if (answered > last) {
        const unsigned came = readLateAnswers(static_cast<unsigned>(last));
        const std::size_t latest = last - std::min<std::size_t>(came, last);
        if (sentAt[latest] == 0)
            return 0;
        const char* word = nullptr;
        std::size_t start = sentAt[latest];
        std::size_t earliest = latest;
        for (std::size_t k = latest + 1; k-- > 0;) {
            const char* held = OlderFrame::firstWord(reply.substr(sentAt[k]), words);
            if (held == nullptr)
                continue;
            if (word != nullptr && std::strcmp(held, word) != 0)
                return std::nullopt;
            if (word == nullptr)
                start = sentAt[k];
            word = held;
            earliest = k;
        }
        if (word != nullptr && last - earliest > came)
            owedReplies = OwedReplies{static_cast<unsigned>(last - earliest - came), std::string()};
        return start;
    }
    const std::size_t start = sentAt[answered];
    while (answered > 0 && sentAt[answered - 1] == start)
        --answered;  // the first of the sends made with the same bytes read
    if (answered < last)
        owedReplies = OwedReplies{static_cast<unsigned>(last - answered), mark};
    return start;
}

// A reply that shows nothing of its command (a service command's), after
// the command went again or was asked once more: the replies owed to the
// sends after the one it answers are read off as they come. Each that comes
// moves the send it may answer one back (the terminal answers in order, once
// a send); `before` more may come from the sends before the command was
// asked once more, which it may answer too. It is whole when no byte came
// before any send it may answer (and no start was dropped with the line's
// input, nor read before the command went). Otherwise the bytes cannot tell
// a start of this reply, which paused while the later send was lost or is
// still to be answered, from a reply that broke off before the reply to the
// later send: it is not whole.
TerminalDevice::ServiceReply TerminalDevice::serviceReply(const std::vector<std::size_t>& sentAt, unsigned before,
                                                          bool startDropped) {
    const unsigned later = static_cast<unsigned>(sentAt.size() - 1);
    const unsigned owed = later + before;
    const unsigned came = owed > 0 ? readLateAnswers(owed) : 0;
    const bool whole = !startDropped && sentAt[later - std::min(came, later)] == 0;
    return ServiceReply{whole, owed - came};
}

int TerminalDevice::serviceExchange(const std::string& command, std::initializer_list<Word> words, bool& decided,
                                    int& code) {
    decided = false;
    code = 0;
    if (!portOpen())
        return fail(DeviceError::kPortNotOpen);
    if (sendCommand(command) != 0)
        return -1;
    for (const Word& w : words) {
        if (OlderFrame::hasWord(termDev.reply, w.word)) {
            decided = true;
            code = w.code;
            break;
        }
    }
    return 0;
}

namespace {
std::string formatted(const char* format, int a, int b = 0) {
    char text[64];
    Common::StrUtil::Format(text, sizeof text, format, a, b);
    return text;
}
}  // namespace

int TerminalDevice::pingDevice() {
    if (!portOpen())
        return fail(DeviceError::kPortNotOpen);
    setCommTimeOut(50);
    retryCount = 10;
    const int r = sendCommand("PNG\r");
    setCommTimeOut(waitTime);
    if (r != 0)
        return -1;
    if (OlderFrame::hasWord(termDev.reply, "ACK") || OlderFrame::hasWord(termDev.reply, "NAK"))
        return succeed();
    return fail(DeviceError::kUnknownReply);
}

int TerminalDevice::getFreeMemory() {
    bool decided = false;
    int code = 0;
    if (serviceExchange("GFM\r", {{"ACK", 11}, {"NAK", 12}, {"OVER", 13}, {"OK", 14}, {"ERR", 15}}, decided, code) != 0)
        return -1;
    if (decided)
        return fail(code);
    const std::optional<int> value = OlderFrame::replyNumber(termDev.reply);
    if (!value)
        return fail(DeviceError::kUnknownReply);
    termDev.setLastError(DeviceError::kOk);
    return *value;
}

int TerminalDevice::getSN(std::string& serial) {
    serial.clear();
    bool decided = false;
    int code = 0;
    if (serviceExchange("GSN\r", {{"ACK", 11}, {"NAK", 12}, {"OVER", 13}, {"OK", 14}, {"ERR", 15}}, decided, code) != 0)
        return -1;
    if (decided)
        return fail(code);
    serial = termDev.reply;
    return succeed();
}

int TerminalDevice::getTime(std::string& clock) {
    clock.clear();
    bool decided = false;
    int code = 0;
    if (serviceExchange("GST\r", {{"ACK", 11}, {"NAK", 25}, {"OVER", 13}, {"OK", 14}, {"ERR", 25}}, decided, code) != 0)
        return -1;
    if (decided)
        return fail(code);
    if (termDev.reply.size() != 14)
        return fail(DeviceError::kUnknownReply);
    clock = termDev.reply;
    return succeed();
}

int TerminalDevice::updateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    const bool ok = localtime_s(&local, &now) == 0;
#else
    const bool ok = localtime_r(&now, &local) != nullptr;
#endif
    if (!ok)
        return fail(DeviceError::kNoLocalTime);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    bool decided = false;
    int code = 0;
    if (serviceExchange(std::string("SST") + stamp + "\r",
                        {{"ACK", 11}, {"NAK", 12}, {"OVER", 13}, {"OK", 0}, {"ERR", 15}}, decided, code) != 0)
        return -1;
    if (!decided)
        return fail(DeviceError::kUnknownReply);
    return code == 0 ? succeed() : fail(code);
}

int TerminalDevice::getCurrentState(char* buffer) {
    bool decided = false;
    int code = 0;
    if (serviceExchange("GCS\r", {{"ACK", 11}, {"NAK", 12}, {"OVER", 13}, {"OK", 14}, {"ERR", 15}}, decided, code) != 0)
        return -1;
    if (decided)
        return fail(code);
    if (buffer != nullptr)
        Common::StrUtil::Copy(buffer, kDeviceTextSize, termDev.reply.c_str());
    return succeed();
}

int TerminalDevice::checkVersion() {
    if (pingDevice() != 0)
        return fail(DeviceError::kTimeoutNotSent);
    if (sendCommand(formatted("GVD%3d\r", 1)) != 0)
        return fail(DeviceError::kTimeoutNotSent);
    termDev.setLastError(DeviceError::kOk);
    const std::string& reply = termDev.reply;
    if (OlderFrame::hasWord(reply, "ACK"))
        return succeed();
    if (OlderFrame::hasWord(reply, "DLL"))
        return fail(DeviceError::kDriverOutdated);
    if (OlderFrame::hasWord(reply, "SHX"))
        return fail(DeviceError::kFirmwareOutdated);
    return fail(DeviceError::kUnclassified);
}

// A count is a whole number of records that an int holds: any other reply
// (one that shows no command, such as another command's reply left on the
// line) is refused, never cut into a value.
int TerminalDevice::countReply() {
    const std::optional<int> value = OlderFrame::replyNumber(termDev.reply);
    if (!value)
        return fail(DeviceError::kUnknownReply);
    if (*value < 0)
        return fail(DeviceError::kDatabaseFormatUndefined);
    termDev.setLastError(DeviceError::kOk);
    return *value;
}

int TerminalDevice::getDataCount(int document) {
    if (document < 0 || document > 9)
        return fail(DeviceError::kBadDocument);
    bool decided = false;
    int code = 0;
    if (serviceExchange(formatted("GDC%d\r", document),
                        {{"ACK", 11}, {"NAK", kRefused}, {"OVER", 13}, {"OK", 14}, {"ERR", kRefused}}, decided,
                        code) != 0)
        return -1;
    return decided ? fail(code) : countReply();
}

int TerminalDevice::getRecordsCount(int database) {
    if (database < 1 || database > 3)
        return fail(DeviceError::kBadDatabase);
    bool decided = false;
    int code = 0;
    if (serviceExchange(formatted("GRC%d\r", database),
                        {{"ACK", 11}, {"NAK", kRefused}, {"OVER", 13}, {"OK", 14}, {"ERR", kRefused}, {"NTD", 26}},
                        decided, code) != 0)
        return -1;
    return decided ? fail(code) : countReply();
}

int TerminalDevice::clearDBField(int database, int field) {
    if (database < 1 || database > 3)
        return fail(DeviceError::kBadDatabase);
    if (field < 1 || field > 8)
        return fail(DeviceError::kBadFieldNumber);
    bool decided = false;
    int code = 0;
    if (serviceExchange(formatted("CDF%d%d\r", database, field),
                        {{"ACK", 11}, {"NAK", 12}, {"OVER", 13}, {"OK", 0}, {"ERR", 15}, {"NTD", 26}, {"NTF", 33}},
                        decided, code) != 0)
        return -1;
    if (!decided)
        return fail(DeviceError::kUnknownReply);
    return code == 0 ? succeed() : fail(code);
}

int TerminalDevice::clearDoc(int document) {
    if (document < 0 || document > 9)
        return fail(DeviceError::kBadDocument);
    bool decided = false;
    int code = 0;
    if (serviceExchange(formatted("CDC%d\r", document),
                        {{"ACK", 11}, {"NAK", 23}, {"OVER", 13}, {"OK", 0}, {"ERR", 15}}, decided, code) != 0)
        return -1;
    if (!decided)
        return fail(DeviceError::kUnknownReply);
    return code == 0 ? succeed() : fail(code);
}

int TerminalDevice::clearDB(int database) {
    if (database < 1 || database > 3)
        return fail(DeviceError::kBadDatabase);
    bool decided = false;
    int code = 0;
    if (serviceExchange(formatted("CDB%d\r", database),
                        {{"ACK", 11}, {"NAK", 12}, {"OVER", 13}, {"OK", 0}, {"ERR", 15}, {"NTD", 26}}, decided,
                        code) != 0)
        return -1;
    if (!decided)
        return fail(DeviceError::kUnknownReply);
    return code == 0 ? succeed() : fail(code);
}

int TerminalDevice::clearTable(int table) {
    const TableTarget target = tableTarget(static_cast<unsigned>(table));
    if (table < 0 || target.kind == TableTarget::None)
        return fail(DeviceError::kBadTable);
    return target.kind == TableTarget::Database ? clearDB(target.number) : clearDoc(target.number);
}

int TerminalDevice::finish() {
    sequence = 0;
    openRead = OpenRead();
    bool decided = false;
    int code = 0;
    if (serviceExchange("OVER\r",
                        {{"ACK", 0}, {"NAK", 12}, {"OVER", 13}, {"OK", 0}, {"ERR", 15}, {"ERF3", 39}, {"ERF4", 40}},
                        decided, code) != 0)
        return -1;
    if (!decided)
        return fail(DeviceError::kUnknownReply);
    return code == 0 ? succeed() : fail(code);
}
