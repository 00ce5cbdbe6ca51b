// Terminal service commands: database parameters, clearing, memory, serial
// number, clock, counts, the start and end of record transfers, record puts
// and reads, the notification sound, the firmware test and ping.
#include <cctype>
#include <ctime>
#include <string>

#include "Device.h"
#include "DeviceLog.h"
#include "DeviceOwner.h"
#include "LanDevice/LanRequest.h"
#include "Q4Frame.h"
#include "RdpRequest.h"
#include "StringConvert.h"
#include "TerminalErrors.h"
#include "LanDevice/tcp_client.h"

using StringUtils = _stringUtilsBase<std::string>;

using Profiler = DeviceProfiler;

namespace {

// (tries, resendEvery) of the exchanges.
constexpr int kParamsTries = 6, kParamsResend = 3;  // database parameters
constexpr int kPingTries = 5, kPingResend = 5;
constexpr int kTries = 100, kResend = 20;  // every other command

constexpr int kLanClearWait = 30;     // seconds for the answer header of a clear
constexpr int kLanClearDocWait = 5;   // seconds for the text answer of a document clear
constexpr int kRdpParamsWait = 5;     // seconds for the relay's parameter block
constexpr std::size_t kTimeTextLength = 14;

constexpr std::size_t kFieldGroup = 8;  // "GSDB": 5 digits position, 3 digits length per field

constexpr long kBrokenSequence = 12;  // the terminal's "Broken record sequence"

long clampTo(long value, long high) { return value < 0 || value > high ? 0 : value; }

}  // namespace

std::string CurrentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32] = {0};
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &local);
    return text;
}

// ---------------------------------------------------------------- helpers

bool Device::simpleCommand(const std::string& command, std::string& answer) {
    return sendCommand(command, answer, kTries, kResend, true);
}

bool Device::ackCommand(const std::string& command) {
    std::string answer;
    if (!simpleCommand(command, answer)) return false;
    if (Q4::isAck(answer)) return true;
    recordAnswerError(answer);
    return false;
}

// ---------------------------------------------------------------- database parameters

void Device::recordNoRdpParams(long database) {
    const std::wstring n = std::to_wstring(database);
    recordError(DeviceError::RdpServer, L"RDP сервер не сообщил параметры базы данных " + n,
                L"The RDP server gave no parameters of database " + n);
}

bool Device::readRdpParams(long database, bool target) {
    const char* what = target ? "Can't get DB delimiter" : "Can't get file delimiter";
    if (!target) relaySourceDelimeter.clear();
    RDPRequest answer;
    if (!sendRDPCommand(RDPRequest::make(RDPRequest::DatabaseParams, 0, static_cast<uint32_t>(database)), answer,
                        true)) {
        devLog("readDBParams", '!', "%s", what);  // the request recorded why
        return false;
    }
    if (answer.length != RDPRequest::ParamsBlockSize) {
        devLog("readDBParams", '!', "%s: the relay announced %lu bytes", what, static_cast<unsigned long>(answer.length));
        // No block (the relay has no such database) is its refusal, which
        // the caller decides about; a block of another size is none of its
        // answers, and nothing of it may wait for the next request.
        if (answer.length == 0) return false;
        dropLanConnection("readDBParams", "A block of another size");
        recordNoRdpParams(database);
        return false;
    }
    std::array<uint8_t, RDPRequest::ParamsBlockSize> block{};
    if (tcpReceive(block.data(), block.size(), kRdpParamsWait) != block.size()) {
        devLog("readDBParams", '!', "%s: no whole parameter block", what);
        dropLanConnection("readDBParams", "No whole parameter block");
        recordNoRdpParams(database);
        return false;
    }
    const std::optional<RDPDatabaseParams> params = RDPDatabaseParams::decode(block.data(), block.size());
    if (!params) {
        recordNoRdpParams(database);
        return false;
    }
    if (target) {
        dbDelimeter.assign(1, params->dbDelimiter);
    } else {
        relaySourceDelimeter.assign(1, params->dbDelimiter);
        // Byte 1 zero: a one-character delimiter in byte 2; else the two
        // characters of bytes 1 and 2.
        fdDelimeter.clear();
        if (params->docDelimiter[0] == 0) {
            fdDelimeter.assign(1, params->docDelimiter[1]);
        } else {
            fdDelimeter.push_back(params->docDelimiter[0]);
            if (params->docDelimiter[1] != 0) fdDelimeter.push_back(params->docDelimiter[1]);
        }
    }
    for (int i = 0; i < kFieldCount; ++i) fieldLength[i] = params->fieldLength[i];
    return true;
}

bool Device::readDBParams() {
    Profiler profiler("readDBParams");
    if (model == 7) {
        const bool targetRead = readRdpParams(static_cast<long>(dbDest), true);
        const bool sourceRead = readRdpParams(static_cast<long>(dbSrc), false);
        return targetRead && sourceRead;
    }
    if (model > 1) return true;  // LAN terminals: delimiters come from the settings
    if (busy) return false;

    // Success needs an answer to every command, and "ACK" to those that fix
    // the record layout (the delimiters, the field sizes). A terminal that
    // refuses the field count or the location still takes records: the count
    // stays unknown and the database is taken to lie in its memory. So does
    // a terminal that does not know those two commands (it answers every try
    // "NAK"); silence stays a failure.
    enum class Reply { Ack, Refused, Silent };
    bool complete = true;
    std::string answer;
    const std::string number = ToTwoDigitText(static_cast<long>(dbDest));
    const auto ask = [&](const std::string& command, const char* failure, bool required) {
        const CommandOutcome outcome = exchangeCommand(command, answer, kParamsTries, kParamsResend, true);
        if (outcome == CommandOutcome::NotUnderstood && !required) {
            devLog("readDBParams", '!', "%s", failure);
            devLog("readDBParams", '!', "Terminal does not know %s: taken as refused", command.c_str());
            return Reply::Refused;
        }
        if (outcome != CommandOutcome::Answered) {
            recordNoAnswer(outcome);
            devLog("readDBParams", '!', "%s", failure);
            complete = false;
            return Reply::Silent;
        }
        if (Q4::isAck(answer)) return Reply::Ack;
        devLog("readDBParams", '!', "%s", failure);
        if (required) {
            recordAnswerError(answer);
            complete = false;
        }
        return Reply::Refused;
    };

    if (dbDest < 100) {
        const std::string command = "GDDB" + number;
        if (ask(command, "Can't get DB delimiter", true) == Reply::Ack) {
            dbDelimeter = Q4::answerValue(answer, command);
            devLog("readDBParams", ' ', "DB delimeter = [%s]", dbDelimeter.c_str());
        }
    }
    if (ask("GDDF", "Can't get document delimiter", true) == Reply::Ack) {
        fdDelimeter = Q4::answerValue(answer, "GDDF");
        devLog("readDBParams", ' ', "Form delimeter = [%s]", fdDelimeter.c_str());
    }
    if (dbDest >= 100) return false;  // documents have no database parameters

    const Reply count = ask("GFDB" + number, "Can't get DB fields count", false);
    if (count == Reply::Ack) {
        fieldsCount = StringUtils::FromString<unsigned int>(Q4::answerValue(answer, "GFDB" + number));
        devLog("readDBParams", ' ', "Fields count = [%i]", static_cast<int>(fieldsCount));
    } else if (count == Reply::Refused) {
        fieldsCount = 0;
        devLog("readDBParams", '!', "Fields count refused: unknown");
    }
    if (ask("GSDB" + number, "Can't get DB fields size", true) == Reply::Ack) {
        const std::string groups = Q4::answerValue(answer, "GSDB" + number);
        // Fields the database does not have keep no length of another database.
        fieldPos.fill(0);
        fieldLength.fill(0);
        recordLength = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(kFieldCount) && (i + 1) * kFieldGroup <= groups.size();
             ++i) {
            const std::string group = groups.substr(i * kFieldGroup, kFieldGroup);
            fieldPos[i] = StringUtils::FromString<long>(group.substr(0, 5));
            fieldLength[i] = StringUtils::FromString<long>(group.substr(5, 3));
            recordLength += static_cast<int64_t>(dbDelimeter.size()) + fieldLength[i];
            devLog("readDBParams", ' ', "Field %i length = %i", static_cast<int>(i), static_cast<int>(fieldLength[i]));
        }
        recordLength -= static_cast<int64_t>(dbDelimeter.size());
        devLog("readDBParams", ' ', "DB data length = %i", static_cast<int>(recordLength));
    }
    const Reply location = ask("GLDB" + number, "Can't get DB location", false);
    if (location == Reply::Ack) {
        // The flag follows the database just asked about: one database of a
        // terminal may be on its card while the next one is in its memory.
        dbOnSD = Q4::answerValue(answer, "GLDB" + number) == "SD" && !ignoreSD;
        if (dbOnSD) devLog("readDBParams", ' ', "Using DB on SD");
    } else if (location == Reply::Refused) {
        dbOnSD = false;
        devLog("readDBParams", '!', "DB location refused: database in memory");
    }
    return complete;
}

bool Device::isDBOnSD(long database) {
    dbDest = database;
    if (!readDBParams()) return false;
    return dbOnSD;
}

bool Device::getDBDelimiter(std::string& out) {
    bool result = true;
    if (dbDelimeter.empty()) result = readDBParams();
    out = dbDelimeter;
    return result;
}

// ---------------------------------------------------------------- clearing

Device::LanClear Device::lanClearRequest(long command, long index, int seconds) {
    // On a device the host did not open the send below fails (34).
    if (!connectionForRequest() && tcpOpened) return LanClear::NotConnected;
    const LANRequest request = LANRequest::make(command, index);
    const auto requestBytes = request.encode();
    if (tcpClient->send(reinterpret_cast<const char*>(requestBytes.data()), static_cast<int>(requestBytes.size()),
                        nullptr) != static_cast<int>(requestBytes.size())) {
        dropLanConnection("clearTable", "Can't send the clear");
        return LanClear::NotSent;
    }
    std::array<uint8_t, LANRequest::Size> reply{};
    if (tcpReceive(reply.data(), reply.size(), seconds) != reply.size()) {
        // Nothing, or a header cut short: the rest may still come.
        dropLanConnection("clearTable", "No whole answer header to the clear");
        return LanClear::NoAnswer;
    }
    const std::optional<LANRequest> header = LANRequest::decode(reply.data(), reply.size());
    if (!header || !header->hasMagic()) return LanClear::Refused;
    if (!header->answers(request)) {
        // The answer to another request (an earlier one, answered late) says
        // nothing about this clear, whose own answer is still to come: the
        // connection goes, so that no later request takes it for its own.
        devLog("clearTable", 'E', "Answer for index %i to a clear of index %i", static_cast<int>(header->index),
               static_cast<int>(request.index));
        dropLanConnection("clearTable", "Another request's answer");
        return LanClear::OtherAnswer;
    }
    return header->command == LANRequest::Done ? LanClear::Done : LanClear::Refused;
}

bool Device::lanClearDatabase(long index) {
    switch (lanClearRequest(LANRequest::ClearDatabase, index, kLanClearWait)) {
        case LanClear::Done: return true;
        case LanClear::Refused: return false;
        case LanClear::OtherAnswer: recordLanWrongAnswer(); return false;
        case LanClear::NotConnected: return false;  // the connection's error is recorded
        case LanClear::NotSent: recordTerminalError(TerminalErrors::CantSend); return false;
        case LanClear::NoAnswer: recordTerminalError(TerminalErrors::NoAnswer); return false;
    }
    return false;
}

bool Device::lanClearDocument(long number) {
    if (!connectionForRequest() && tcpOpened) return false;
    const auto request = LANRequest::make(LANRequest::ClearDocument, number).encode();
    if (tcpClient->send(reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), nullptr) !=
        static_cast<int>(request.size())) {
        dropLanConnection("clearDoc", "Can't send the clear");
        recordTerminalError(TerminalErrors::CantSend);
        return false;
    }
    std::string answer;
    const int n = tcpClient->recv(answer, nullptr, kLanClearDocWait);
    if (n <= 0 || answer.empty()) {
        // Silence is no confirmation that the document was cleared; an
        // answer that comes later goes with the connection.
        dropLanConnection("clearDoc", "No answer to the clear");
        recordTerminalError(TerminalErrors::NoAnswer);
        return false;
    }
    if (answer.compare(0, 3, "ERR") == 0) {
        recordAnswerError(answer);
        return false;
    }
    return true;
}

bool Device::clearTable() {
    Profiler profiler("clearTable");
    if (model > 1) {
        // A document is cleared with the document clear, never with the
        // database clear of the same index.
        if (dbDest > 100) return lanClearDocument(static_cast<long>(dbDest - 100));
        // The serial line of a LAN terminal is closed: a DOS command cannot
        // stand in for an unanswered request.
        return lanClearDatabase(static_cast<long>(dbDest - 1));
    }
    if (dbDest <= 100) return ackCommand("CLDB" + ToTwoDigitText(static_cast<long>(dbDest)));
    return ackCommand("CLDF" + ToTwoDigitText(static_cast<long>(dbDest - 100)));
}

bool Device::clearDoc(long number) {
    Profiler profiler("clearDoc");
    if (model > 1) return lanClearDocument(number);
    // DOS terminals clear a document with "CLDF" and its number.
    return ackCommand("CLDF" + ToTwoDigitText(number));
}

bool Device::clearBase(long database) {
    Profiler profiler("clearBase");
    if (model > 1) {
        // The database asked for, not the upload target; no DOS command on the
        // closed serial line afterwards.
        return lanClearDatabase(database - 1);
    }
    return ackCommand("CLDB" + ToTwoDigitText(database));
}

bool Device::clearBDField(long database, long field) {
    return ackCommand("CDBF" + ToTwoDigitText(database) + StringUtils::ToString<long>(field));
}

// ---------------------------------------------------------------- memory, serial number, clock, counts

bool Device::readFreeMemory(const char* command, long& out) {
    std::string answer;
    if (!simpleCommand(command, answer)) {
        out = -200;
        return false;
    }
    if (Q4::isAck(answer)) {
        out = StringUtils::FromString<long>(Q4::answerData(answer, 1));
        return true;
    }
    if (Q4::isErr(answer)) {
        out = -Q4::errorNumber(answer);
        recordAnswerError(answer);
    } else {
        recordUnknownAnswer();
    }
    return false;
}

bool Device::getFreeMemory(long& out) { return readFreeMemory("GFMC", out); }

bool Device::getFreeMemorySD(long& out) { return readFreeMemory("GFMS", out); }

bool Device::readText(const char* command, std::string& out) {
    std::string answer;
    if (!simpleCommand(command, answer)) {
        out.clear();
        return false;
    }
    if (Q4::isAck(answer)) {
        out = Q4::answerValue(answer, command);
        return true;
    }
    out.clear();
    recordAnswerError(answer);
    return false;
}

bool Device::getSerialNumber(std::string& out) { return readText("GSNU", out); }

bool Device::getTime(std::string& out) { return readText("GSYT", out); }

bool Device::getDataFileDelimiter(std::string& out) { return readText("GDDF", out); }

bool Device::setTime(const std::string& time) {
    // The terminal takes exactly "YYYYMMDDhhmmss"; anything else is refused
    // here with the terminal's own date/time error, and nothing is sent.
    bool valid = time.size() == kTimeTextLength;
    for (char c : time) valid = valid && c >= '0' && c <= '9';
    if (!valid) {
        recordTerminalError(17);
        return false;
    }
    return ackCommand("SSYT" + time);
}

bool Device::updateTime() { return setTime(CurrentDateTime()); }

bool Device::readCount(const std::string& command, long* out) {
    std::string answer;
    const CommandOutcome outcome = exchangeCommand(command, answer, kTries, kResend, true);
    switch (outcome) {
        case CommandOutcome::Answered: break;
        case CommandOutcome::Failed: return false;
        case CommandOutcome::Silent:
        case CommandOutcome::OthersOnly: recordNoAnswer(outcome); return false;
        case CommandOutcome::NotUnderstood:
            // The terminal answered, every time "NAK": it does not give the
            // count. Without it an early end of the records cannot be told
            // from their end.
            devLog("readCount", 'E', "%s answered NAK", command.c_str());
            recordError(DeviceError::CountRefused, L"Терминал отказался сообщить число записей",
                        L"The terminal refused to give its record count");
            return false;
    }
    if (Q4::isAck(answer)) {
        if (out != nullptr) *out = StringUtils::FromString<long>(Q4::answerValue(answer, command));
        return true;
    }
    if (Q4::isErr(answer)) {
        if (out != nullptr) *out = 0;
        recordAnswerError(answer);
    } else {
        recordUnknownAnswer();
    }
    return false;
}

bool Device::getDataFileCount(long document, long* out) { return readCount("GDFC" + ToTwoDigitText(document), out); }

bool Device::getRecordCount(long database, long* out) { return readCount("GREC" + ToTwoDigitText(database), out); }

// ---------------------------------------------------------------- record transfers

bool Device::startReadFile(long document) {
    if (!ackCommand("SGDF" + ToTwoDigitText(document))) return false;
    busy = true;
    readingOpen = true;
    sequence = 0;
    dbSrc = document;
    return true;
}

bool Device::startReadDB(long database) {
    if (!ackCommand("SGDB" + ToTwoDigitText(database))) return false;
    busy = true;
    readingOpen = true;
    sequence = 0;
    dbSrc = database;
    return true;
}

bool Device::startPutDB(long database) {
    if (busy) {
        // A reading, an upload or a task transfer is still open on the device.
        recordExchangeOpen();
        return false;
    }
    dbDest = database;
    if (!readDBParams()) return false;
    if (!ackCommand("SPDB" + ToTwoDigitText(static_cast<long>(dbDest)))) return false;
    busy = true;
    readingOpen = false;
    sequence = 0;
    recordsSent = 0;
    return true;
}

bool Device::putDBRecord(const std::string& f1, const std::string& f2, const std::string& f3, const std::string& f4,
                         const std::string& f5, const std::string& f6, const std::string& f7, const std::string& f8,
                         bool update) {
    if (!busy) {
        // No upload open: the terminal would answer out of sequence.
        recordTerminalError(kBrokenSequence);
        return false;
    }
    if (!delimiterKnown(dbDelimeter, "putDBRecord")) return false;
    // A field that would split the record is refused before anything is
    // sent; the put stays open for the next record.
    if (const auto split = UploadRecord::splittingField({f1, f2, f3, f4, f5, f6, f7, f8}, dbDelimeter)) {
        refuseSplittingRecord(static_cast<unsigned long long>(recordsSent) + 1, f1, false, *split);
        return false;
    }
    const std::string* fields[kFieldCount] = {&f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8};
    // Every field up to the last one that is set keeps its place, empty or
    // not, so the terminal's columns do not shift; empty fields at the end
    // are left out.
    int last = 0;
    for (int i = 0; i < kFieldCount; ++i)
        if (!fields[i]->empty()) last = i;
    std::string command = update ? "NUDB" : "NPDB";
    command += sequenceDigit();
    command += f1;
    for (int i = 1; i <= last; ++i) {
        command += dbDelimeter;
        command += *fields[i];
    }
    std::string answer;
    if (!simpleCommand(command, answer)) return false;
    if (Q4::isAck(answer)) {
        advanceSequence();
        ++recordsSent;
        return true;
    }
    if (Q4::isErr(answer)) {
        recordAnswerError(answer);
        busy = false;
    } else if (Q4::isOvr(answer)) {
        recordTransferBroken();
        busy = false;
    } else {
        recordUnknownAnswer();
    }
    return false;
}

bool Device::stopTransmittion() {
    if (dbOnSD) return true;  // the SD-card database is finished on the host side
    std::string answer;
    if (!simpleCommand("NOVR", answer)) return false;
    if (Q4::isAck(answer)) {
        busy = false;
        return true;
    }
    if (Q4::isErr(answer)) {
        recordAnswerError(answer);
        busy = false;
    } else {
        recordUnknownAnswer();
    }
    return false;
}

Device::RecordRead Device::readNextRecord(bool document, std::string& out) {
    if (!busy) {
        // No reading open (never started, ended by the terminal's "OVR", or
        // by a whole download): the terminal would answer out of sequence.
        recordTerminalError(kBrokenSequence);
        return RecordRead::Failed;
    }
    if (!readingOpen) {  // an upload or a task transfer is open
        recordExchangeOpen();
        return RecordRead::Failed;
    }
    out.clear();
    std::string answer;
    if (!simpleCommand(std::string(document ? "NGDF" : "NGDB") + sequenceDigit(), answer)) return RecordRead::Failed;
    if (Q4::isAck(answer)) {
        advanceSequence();
        // "ACK", the command letters and the sequence digit come before the
        // record; a shorter answer carries an empty record.
        constexpr std::size_t kRecordStart = 8;
        if (answer.size() > kRecordStart) out = answer.substr(kRecordStart);
        return RecordRead::Record;
    }
    if (Q4::isOvr(answer)) {
        busy = false;
        return RecordRead::End;
    }
    if (Q4::isErr(answer)) {
        recordAnswerError(answer);
        if (document) busy = false;
    } else {
        recordUnknownAnswer();
    }
    return RecordRead::Failed;
}

bool Device::readRecordBD(std::string& out) { return readNextRecord(false, out) == RecordRead::Record; }

bool Device::readRecordFile(std::string& out) { return readNextRecord(true, out) != RecordRead::Failed; }

// ---------------------------------------------------------------- sound, version, ping

bool Device::buzzer(long a, long b, long c, long d) {
    return ackCommand("PLBV" + StringUtils::ToString<long>(clampTo(a, 3)) + StringUtils::ToString<long>(clampTo(b, 5)) +
                      StringUtils::ToString<long>(clampTo(c, 2)) + StringUtils::ToString<long>(clampTo(d, 5)));
}

bool Device::checkVersion2() { return ackCommand("GVER002"); }

bool Device::ping() {
    Profiler profiler("ping");
    if (model == 7) {
        RDPRequest answer;
        if (!sendRDPCommand(RDPRequest::make(RDPRequest::Ping), answer, true)) return false;
        switch (answer.errCode) {
            case RDPRequest::Reachable: return true;
            case RDPRequest::NotConnected:
                recordError(DeviceError::RdpDevice, L"Терминал не подключен", L"Device not connected");
                return false;
            case RDPRequest::NotInCradle:
                recordError(DeviceError::RdpDevice, L"Терминала нет на подставке", L"Device not connected to cradle");
                return false;
            default: return false;
        }
    }
    // LAN: nothing is sent. The terminal is there when its connection is
    // ready for the next request: as it stands, or opened anew where an
    // exchange gave it up, the terminal closed it or an earlier answer's
    // bytes wait on it; a device the host closed opens none.
    if (model > 1) return connectionForRequest();
    if (busy && !dbOnSD) return true;  // a transfer is open: the terminal is there

    std::string answer;
    if (!sendCommand("PING", answer, kPingTries, kPingResend, true)) return false;
    if (!Q4::isAck(answer)) {
        recordAnswerError(answer);
        return false;
    }
    if (answer.size() > 7 && terminalVersion == 0) {
        std::string text = answer;
        const std::size_t pingAt = text.find("PING");
        if (pingAt != std::string::npos) text.erase(pingAt, 4);
        const std::size_t ackAt = text.find("ACK");
        if (ackAt != std::string::npos) text.erase(ackAt, 3);
        terminalVersion = StringUtils::FromString<long>(text);
    }
    return true;
}
