// Database upload on the four roads:
//   command road  DOS terminal, database in its memory: "SPDB", one
//                 "NPDB"/"NUDB" per record, "NOVR";
//   SD road       DOS terminal, database on its SD card: the database is built
//                 in memory, the terminal is switched to USB disk mode ("OPSD")
//                 and the files are written to its card mounted on the host;
//   LAN road      LAN terminal: the records as lines after one LANRequest;
//   relay road    RDP relay: the same lines after one RDPRequest.
// Also the upload from a delimited text file (fileToBase), which sends a
// LANRequest to a LAN terminal and through the relay alike.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "DBFCreator.h"
#include "Device.h"
#include "DeviceLog.h"
#include "DeviceOwner.h"
#include "FileSystem.h"
#include "LanDevice/LanRequest.h"
#include "Q4Frame.h"
#include "RdpRequest.h"
#include "RecordLines.h"
#include "RecordText.h"
#include "StringConvert.h"
#include "TerminalErrors.h"
#include "UploadErrors.h"
#include "serial/Serial.h"
#include "LanDevice/tcp_client.h"

using Profiler = DeviceProfiler;
using UploadRecord::FileFields;
using UploadRecord::GoodsValues;

namespace {

// (tries, resendEvery) of the command road.
constexpr int kStartTries = 100, kStartResend = 20;  // "SPDB"
constexpr int kRecordTries = 12, kRecordResend = 3;  // "NPDB"/"NUDB"

constexpr uint64_t kCardPingEvery = 10000;  // SD road: the terminal is pinged before every 10000th record
constexpr long kCardConnectRetries = 30;    // port openings tried after the card was written
constexpr int kMaxLanAnswers = 16;          // answers without a known status read before giving up
constexpr std::size_t kSendChunk = 1u << 30;

void pauseMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Texts of the upload's own error codes (Russian, English).
struct ErrorText {
    long code;
    const wchar_t* russian;
    const wchar_t* english;
};
constexpr ErrorText kErrorTexts[] = {
    {UploadError::TerminalNotFound, L"Терминал не найден", L"Terminal not found"},
    {UploadError::CantWriteDB, L"Ошибка записи файла базы данных", L"Can't write DataBase file"},
    {UploadError::CantWriteIndex, L"Ошибка записи файла индексов базы данных", L"Error while writing DB index file"},
    {UploadError::BadRecordLayout, L"Параметры базы данных терминала не позволяют построить запись",
     L"The terminal's database parameters give no usable record"},
    {UploadError::CantOpenDataFile, L"Не удалось открыть файл данных", L"Can't open data file"},
};

void reportUploadError(DeviceOwner* owner, long code) {
    if (owner == nullptr) return;
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code) {
            owner->setError(code, e.russian, e.english);
            return;
        }
    }
}

void reportRussianOnly(DeviceOwner* owner, long code, const wchar_t* text) {
    if (owner != nullptr) owner->setError(code, text, text);
}

// Writes the whole image; false when the file cannot be created or any part
// of it does not reach the disk.
bool writeCardFile(const std::string& path, const DBFImage& image) {
    FILE* f = OpenFile(path, "wb");
    if (f == nullptr) return false;
    bool ok = image.size() == 0 || std::fwrite(image.data(), 1, image.size(), f) == image.size();
    ok = FlushToDisk(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// A text-file line split into terminal fields 1..8 (fields beyond the eighth
// ignored), cut at the delimiter as a record read back is (a longer delimiter
// at its whole text). An empty field keeps its place, as the download to a
// text file writes it, so no value moves into the next field.
FileFields splitLine(std::string_view line, const std::string& delimiter) {
    FileFields fields;
    Exchange::RecordFieldViews pieces;
    const std::size_t n = Exchange::splitRecordFields(line, delimiter, true, pieces);
    for (std::size_t i = 0; i < n && i < fields.size(); ++i) fields[i] = std::string(pieces[i]);
    return fields;
}

}  // namespace

UploadRecord::Layout Device::uploadLayout() const {
    UploadRecord::Layout layout;
    layout.delimiter = dbDelimeter;
    layout.fieldLength = fieldLength;
    layout.customFields = customFields;
    layout.uploadField = uploadField;
    layout.resize = resizeOnUpload;
    return layout;
}

// ---------------------------------------------------------------- records

bool Device::sendNamedField(const GoodsValues& values, bool last) {
    const UploadRecord::Layout layout = uploadLayout();
    if (model > 1 && model != 7 && !delimiterKnown(layout.delimiter, "sendNamedField")) {
        // A LAN terminal's delimiter is the host's setting (the relay,
        // model 7, reports its own with the database's parameters): without
        // it nothing of the upload goes out, as its records would reach the
        // terminal with their fields run together.
        exchangeBuffer.clear();
        busy = false;
        return false;
    }
    if (model > 1) {  // LAN terminals and the relay: collected, sent when finished
        if (!busy) {
            exchangeBuffer.clear();
            busy = true;
            readingOpen = false;
            sequence = 0;
        }
        if (const auto split = UploadRecord::splittingValue(values, layout, false)) {
            // The line would become more fields or more records than the
            // host gave: the whole upload is dropped before any of it is
            // sent, and the error names the record.
            refuseSplittingRecord(static_cast<unsigned long long>(sequence) + 1, values[UploadRecord::BarCode], true,
                                  *split);
            exchangeBuffer.clear();
            busy = false;
            return false;
        }
        UploadRecord::appendLanLine(exchangeBuffer, values, layout);
        ++sequence;  // records collected
        return true;
    }
    if (!dbOnSD) return sendNamedFieldCommand(values, layout);

    // The card's record carries each value cut to its field length: a value
    // whose kept bytes would split it refuses the upload before the terminal
    // is asked for anything more, and nothing of it reaches the card.
    if (const auto split = UploadRecord::splittingValue(values, layout, true)) {
        refuseSplittingRecord(busy ? static_cast<unsigned long long>(sequence) + 1 : 1ULL,
                              values[UploadRecord::BarCode], true, *split);
        dropCardUpload();
        return false;
    }
    if (!busy && openCardUpload() != 0) return false;
    const std::string record =
        UploadRecord::cardRecord(values, layout, UploadRecord::cardRecordSize(layout, recordLength));
    return addCardRecord(record, last) == 0;
}

void Device::refuseSplittingRecord(unsigned long long number, const std::string& key, bool goods,
                                   const UploadRecord::Split& split) {
    devLog("sendNamedField", 'E', "Record %llu [%s]: field %d holds the delimiter or a line feed", number, key.c_str(),
           split.field);
    const std::wstring n = std::to_wstring(number);
    const std::wstring k = StringConvert::Cp1251ToUnicode(key);
    const std::wstring f = std::to_wstring(split.field);
    const std::wstring byte = StringConvert::Cp1251ToUnicode(RecordFraming::describe(split.byte));
    std::wstring russian = L"Запись " + n;
    std::wstring english = L"Record " + n;
    if (goods) {
        const std::wstring name = StringConvert::Cp1251ToUnicode(UploadRecord::valueName(split.value));
        russian += L" (штрихкод \"" + k + L"\"), поле " + name + L" (поле терминала " + f + L")";
        english += L" (barcode \"" + k + L"\"), field " + name + L" (terminal field " + f + L")";
    } else {
        russian += L" (поле 1 \"" + k + L"\"), поле " + f;
        english += L" (field 1 \"" + k + L"\"), field " + f;
    }
    if (split.endsRecord) {
        russian += L": значение содержит разделитель записей " + byte;
        english += L": the value holds the record separator " + byte;
    } else {
        russian += L": значение содержит разделитель полей " + byte;
        english += L": the value holds the field delimiter " + byte;
    }
    recordError(DeviceError::SplittingValue, russian, english);
}

bool Device::delimiterKnown(const std::string& delimiter, const char* where) {
    if (!delimiter.empty()) return true;
    devLog(where, 'E', "The database's field delimiter is unknown");
    recordError(DeviceError::NoDelimiter,
                L"Разделитель полей базы данных терминала неизвестен: поля записей не разделить",
                L"The field delimiter of the terminal's database is unknown: the fields of its records cannot be told "
                L"apart");
    return false;
}

bool Device::fileLineFits(const RecordLines::Line& line, const std::string& delimiter) {
    const std::wstring n = std::to_wstring(line.number);
    if (line.holdsCr()) {
        // A CR that does not end its line: a Q4 command would end at it, and
        // on the other roads it would be a byte of a value that no terminal
        // record keeps as it was meant (a line of its own, or a stray byte).
        devLog("fileToBase", 'E', "Line %lu of the file holds a CR at byte %lu",
               static_cast<unsigned long>(line.number), static_cast<unsigned long>(line.strayCr + 1));
        recordError(DeviceError::CarriageReturn,
                    L"Строка " + n + L" файла содержит символ CR не в конце строки (CR LF)",
                    L"Line " + n + L" of the file holds a CR that does not end the line (CR LF)");
        return false;
    }
    const std::size_t fields = RecordFraming::lineFieldCount(line.text, delimiter);
    if (fields <= static_cast<std::size_t>(UploadRecord::kFieldCount)) return true;
    // The terminal's record would keep the first eight and lose the rest.
    devLog("fileToBase", 'E', "Line %lu of the file holds %lu fields", static_cast<unsigned long>(line.number),
           static_cast<unsigned long>(fields));
    const std::wstring f = std::to_wstring(fields);
    const std::wstring most = std::to_wstring(UploadRecord::kFieldCount);
    recordError(DeviceError::SplittingValue,
                L"Строка " + n + L" файла: полей " + f + L", запись терминала вмещает не больше " + most,
                L"Line " + n + L" of the file holds " + f + L" fields; a terminal record holds at most " + most);
    return false;
}

void Device::dropCardUpload() {
    if (dbfCreator) dbfCreator->removeDBF();
    dbfCreator.reset();
    cardDiskMode = false;
    busy = false;
}

bool Device::sendNamedFieldCommand(const GoodsValues& values, const UploadRecord::Layout& layout) {
    // A record that would split is never sent (the upload, with the records
    // the terminal took, stays open as after any refused record).
    if (const auto split = UploadRecord::splittingValue(values, layout, layout.resize)) {
        refuseSplittingRecord(busy ? static_cast<unsigned long long>(recordsSent) + 1 : 1ULL,
                              values[UploadRecord::BarCode], true, *split);
        return false;
    }
    std::string answer;
    if (!busy) {
        if (clearBeforeUpload) clearTable();
        if (!sendCommand("SPDB" + ToTwoDigitText(static_cast<long>(dbDest)), answer, kStartTries, kStartResend,
                         true))
            return false;
        if (!Q4::isAck(answer)) {
            // Without "ACK" the terminal has no transfer open: records sent
            // now would be refused or lost, so the upload stops here.
            devLog("sendNamedField", 'E', "SPDB answered [%s]", answer.c_str());
            recordAnswerError(answer);
            return false;
        }
        busy = true;
        readingOpen = false;
        sequence = 0;
        recordsSent = 0;
    }
    const std::string command =
        UploadRecord::commandRecord((clearOnUpload ? "NPDB" : "NUDB") + sequenceDigit(), values, layout);
    if (!sendCommand(command, answer, kRecordTries, kRecordResend, true)) return false;
    if (Q4::isAck(answer)) {
        advanceSequence();
        ++recordsSent;
        return true;
    }
    if (Q4::isOvr(answer)) {
        recordTransferBroken();
    } else if (Q4::isErr(answer)) {
        recordAnswerError(answer);
        busy = false;
    } else {
        recordUnknownAnswer();
    }
    return false;
}

// ---------------------------------------------------------------- SD road

long Device::openCardUpload() {
    if (!ping()) {
        reportUploadError(owner, UploadError::TerminalNotFound);
        return UploadError::TerminalNotFound;
    }
    auto creator = std::make_shared<DBFCreator>();
    if (recordLength <= 0 || fieldLength[0] <= 0 || creator->createDBF(static_cast<unsigned long>(recordLength)) != 0 ||
        creator->createIndex(1, 0, static_cast<int>(fieldLength[0])) != 1) {
        devLog("sendNamedField", 'E', "No database can be built: record length %lld, key length %lld",
               static_cast<long long>(recordLength), static_cast<long long>(fieldLength[0]));
        reportUploadError(owner, UploadError::BadRecordLayout);
        return UploadError::BadRecordLayout;
    }
    dbfCreator = std::move(creator);
    busy = true;
    readingOpen = false;
    sequence = 0;
    cardDiskMode = false;
    return 0;
}

long Device::addCardRecord(const std::string& record, bool last) {
    // Once "OPSD" has gone out the terminal is a USB disk: a ping would open
    // the closed port and talk to nobody.
    if (sequence % kCardPingEvery == 0 && !cardDiskMode && !ping()) {
        reportUploadError(owner, UploadError::TerminalNotFound);
        return UploadError::TerminalNotFound;
    }
    if (last && port->isOpen()) enterDiskMode();
    if (dbfCreator == nullptr || dbfCreator->addMember(record.data(), record.size()) != 1) {
        devLog("sendNamedField", 'E', "Record %llu not added [%d]", static_cast<unsigned long long>(sequence),
               dbfCreator ? dbfCreator->lastError() : -1);
        reportUploadError(owner, UploadError::CantWriteDB);
        return UploadError::CantWriteDB;
    }
    ++sequence;
    return 0;
}

long Device::sendField(const FileFields& fields, bool last) {
    if (!busy) {
        const long code = openCardUpload();
        if (code != 0) return code;
    }
    const UploadRecord::Layout layout = uploadLayout();
    return addCardRecord(UploadRecord::cardFileRecord(fields, layout, UploadRecord::cardRecordSize(layout, recordLength)),
                         last);
}

void Device::enterDiskMode() {
    noteCardsBefore();
    std::string none;
    sendCommand("OPSD", none, 1, 1, false);
    closePort();
    cardDiskMode = true;
    connectRetries = kCardConnectRetries;
    pauseMs(cardWaits(uploadTimings.diskModePauseMs, uploadTimings.cardSearchSeconds).diskModePauseMs);
}

bool Device::finishCard() {
    // No record of the final portion switched the terminal to disk mode (the
    // portion was empty): its card is shown now, or it is never found.
    if (!cardDiskMode) enterDiskMode();
    if (owner != nullptr) owner->setError(0, std::wstring(), std::wstring());
    connectRetries = kCardConnectRetries;
    const std::string folder =
        searchCard(cardWaits(uploadTimings.diskModePauseMs, uploadTimings.cardSearchSeconds).searchSeconds,
                   "endFieldSendingFrom1C", true);

    bool result = false;
    if (!folder.empty()) {
        sdMountPoint = folder;
        sdDBPath = folder + "DBF" + ToTwoDigitText(static_cast<long>(dbDest));
        devLog("endFieldSendingFrom1C", ' ', "Write BD to %s.DB0", sdDBPath.c_str());
        if (!writeCardFile(sdDBPath + ".DB0", dbfCreator->recordImage())) {
            devLog("endFieldSendingFrom1C", 'E', "Write failed!");
            reportUploadError(owner, UploadError::CantWriteDB);
        } else {
            devLog("endFieldSendingFrom1C", ' ', "Write BD index to %s.DB1", sdDBPath.c_str());
            if (!writeCardFile(sdDBPath + ".DB1", dbfCreator->indexImage(1))) {
                devLog("endFieldSendingFrom1C", 'E', "Write failed!");
                reportUploadError(owner, UploadError::CantWriteIndex);
            } else {
                result = true;
                cardUsed(folder);
            }
        }
    }
    dropCardUpload();
    closePort();
    return result;
}

// ---------------------------------------------------------------- LAN and relay roads

bool Device::sendAll(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t piece = size < kSendChunk ? size : kSendChunk;
        const int sent = tcpClient->send(bytes, static_cast<int>(piece), nullptr);
        if (sent != static_cast<int>(piece)) return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool Device::readLanPutAnswer(const LANRequest& request) {
    for (int i = 0; i < kMaxLanAnswers; ++i) {
        std::array<uint8_t, LANRequest::Size> reply{};
        if (tcpReceive(reply.data(), reply.size(), uploadTimings.lanAnswerSeconds) != reply.size()) break;
        const std::optional<LANRequest> answer = LANRequest::decode(reply.data(), reply.size());
        if (!answer || !answer->hasMagic()) continue;
        if (!answer->answers(request)) {
            // The answer to another request (one answered late): it says
            // nothing about this put.
            devLog("endFieldSendingFrom1C", '!', "Answer for index %d skipped", static_cast<int>(answer->index));
            continue;
        }
        devLog("endFieldSendingFrom1C", ' ', "Answer status %d", static_cast<int>(answer->command));
        switch (answer->command) {
            case LANRequest::Done: return true;
            case LANRequest::TerminalError:
                reportRussianOnly(owner, UploadError::LanTerminalError, UploadError::LanTerminalErrorText);
                return false;
            case LANRequest::NoTask:
                reportRussianOnly(owner, UploadError::LanNoTask, UploadError::LanNoTaskText);
                return false;
            case LANRequest::NoSuchData:
                reportRussianOnly(owner, UploadError::LanNoDatabase, UploadError::LanNoDatabaseText);
                return false;
            default: break;  // another status: the next answer decides
        }
    }
    devLog("endFieldSendingFrom1C", 'E', "No answer from terminal");
    // The put's answer may still come (late, or the rest of a header cut
    // short): it goes with the connection.
    dropLanConnection("endFieldSendingFrom1C", "No answer to the put");
    reportRussianOnly(owner, UploadError::LanNoAnswer, UploadError::LanNoAnswerText);
    return false;
}

bool Device::finishLan() {
    devLog("endFieldSendingFrom1C", ' ', "Data size: %i", static_cast<int>(exchangeBuffer.size()));
    if (exchangeBuffer.size() > std::numeric_limits<uint32_t>::max()) {
        recordTerminalError(TerminalErrors::CantSend);
        return false;
    }
    const LANRequest request = LANRequest::make(LANRequest::PutData, static_cast<long>(dbDest - 1),
                                                static_cast<uint32_t>(exchangeBuffer.size()));
    const auto header = request.encode();
    if (!connectionForRequest() && tcpOpened) return false;  // else the send fails (34)
    if (!sendAll(header.data(), header.size()) || !sendAll(exchangeBuffer.data(), exchangeBuffer.size())) {
        dropLanConnection("endFieldSendingFrom1C", "Can't send the data");
        recordTerminalError(TerminalErrors::CantSend);
        return false;
    }
    return readLanPutAnswer(request);
}

bool Device::finishRelay() {
    if (!ping()) return false;
    if (exchangeBuffer.size() > std::numeric_limits<uint32_t>::max()) {
        recordTerminalError(TerminalErrors::CantSend);
        return false;
    }
    const auto request = RDPRequest::make(RDPRequest::PutData, static_cast<uint16_t>(dbDest),
                                          static_cast<uint32_t>(exchangeBuffer.size()))
                             .encode();
    // Bytes waiting after the ping's answer (a copy of it, or more than it)
    // would be read as the put's answer: the put goes on a fresh connection.
    if (!connectionForRequest() && tcpOpened) return false;  // else the send fails (34)
    if (!sendAll(request.data(), request.size()) || !sendAll(exchangeBuffer.data(), exchangeBuffer.size())) {
        dropLanConnection("endFieldSendingFrom1C", "Can't send the data");
        recordTerminalError(TerminalErrors::CantSend);
        return false;
    }
    pauseMs(uploadTimings.relayPauseMs);

    std::array<uint8_t, RDPRequest::Size> reply{};
    std::size_t got = 0;
    int emptyReads = 0;
    for (std::size_t reads = 0; got < reply.size() && emptyReads < uploadTimings.relayEmptyReads &&
                                reads < reply.size() + static_cast<std::size_t>(uploadTimings.relayEmptyReads);
         ++reads) {
        const int n = tcpClient->recvSome(reinterpret_cast<char*>(reply.data()) + got,
                                          static_cast<int>(reply.size() - got), nullptr,
                                          uploadTimings.relayAnswerSeconds);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else {
            ++emptyReads;
            if (!isTcpConnected()) break;
        }
    }
    if (got < reply.size()) {
        devLog("endFieldSendingFrom1C", 'E', "Relay answer incomplete: %i bytes", static_cast<int>(got));
        dropLanConnection("endFieldSendingFrom1C", "No whole relay answer");
        recordError(DeviceError::RdpServer, L"Нет ответа от RDP сервера", L"No answer from RDP server");
        return false;
    }
    // Only the relay's answer to this put says whether the terminal took it.
    const std::optional<RDPRequest> answer = RDPRequest::decode(reply.data(), reply.size());
    if (!answer || !answer->hasMagic() || answer->command != RDPRequest::PutData) {
        devLog("endFieldSendingFrom1C", 'E', "Relay answer is no answer to the put");
        dropLanConnection("endFieldSendingFrom1C", "The put's own answer may still come");
        recordError(DeviceError::RdpServer, L"Неверный ответ от RDP сервера", L"Wrong answer from RDP server");
        return false;
    }
    devLog("endFieldSendingFrom1C", ' ', "Relay status %d", static_cast<int>(answer->errCode));
    if (answer->errCode == 0) return true;
    recordTerminalError(static_cast<long>(answer->errCode));  // above 34: "Unknown error"
    return false;
}

// ---------------------------------------------------------------- finishing

bool Device::endFieldSendingFrom1C() {
    Profiler profiler("endFieldSendingFrom1C");
    if (!busy) return false;
    bool result = false;
    if (model == 7)
        result = finishRelay();
    else if (model > 1)
        result = finishLan();
    else if (dbOnSD)
        result = finishCard();
    else
        result = stopTransmittion();
    busy = false;
    return result;
}

// ---------------------------------------------------------------- upload from a text file

bool Device::fileToBase(long database, const std::string& path, bool update) {
    Profiler profiler("fileToBase");
    dbDest = database;
    // An open upload keeps its records (and, on the LAN, its buffer) until it
    // is finished: a file upload does not start over it.
    if (busy) {
        devLog("fileToBase", 'E', "An upload is open on the device");
        recordExchangeOpen();
        return false;
    }
    devLog("fileToBase", ' ', "Opening file...");
    std::ifstream file(FilePath(path), std::ios::binary);
    if (!file) {
        devLog("fileToBase", 'E', "Can't open file [%s]", path.c_str());
        reportUploadError(owner, UploadError::CantOpenDataFile);
        return false;
    }
    devLog("fileToBase", ' ', "Opened file: [%s]", path.c_str());
    // Every road reads the file's lines alike (RecordLines): the CR of a
    // CR LF line end is part of the line end, so the records of a CR LF file
    // are those of an LF file; a line with any other CR is refused.
    const auto readLines = [&](const RecordLines::Taker& take) {
        const RecordLines::StreamResult r = RecordLines::forEachLine(file, take);
        if (r == RecordLines::StreamResult::ReadFailed) {
            devLog("fileToBase", 'E', "Can't read file [%s]", path.c_str());
            reportUploadError(owner, UploadError::CantOpenDataFile);
        }
        return r == RecordLines::StreamResult::Done;
    };

    if (model > 1) {
        // The whole file in one LANRequest; behind the relay it goes over
        // the relay connection, which passes it on to the terminal. Each
        // line travels as it stands, ended by LF, split by the terminal's
        // delimiter: behind the relay that of the database written, which
        // the relay reports.
        if (model == 7 && !readRdpParams(static_cast<long>(database), true)) {
            devLog("fileToBase", '!', "Can't read DB params");
            recordNoRdpParams(database);
            return false;
        }
        // Without the delimiter the lines' fields cannot be counted.
        if (!delimiterKnown(dbDelimeter, "fileToBase")) return false;
        exchangeBuffer.clear();
        const bool read = readLines([&](const RecordLines::Line& line) {
            if (!fileLineFits(line, dbDelimeter)) return false;
            exchangeBuffer += line.text;
            exchangeBuffer += '\n';
            return true;
        });
        if (!read) {
            exchangeBuffer.clear();  // nothing of the file is sent
            return false;
        }
        busy = true;
        readingOpen = false;
        const bool result = finishLan();
        busy = false;
        return result;
    }

    // The parameters of the database written, not of the one before: its
    // delimiter splits the lines, its field lengths shape the card's records.
    if (!readDBParams()) {
        devLog("fileToBase", '!', "Can't read DB params");
        return false;
    }
    const std::string delimiter = dbDelimeter;
    if (!delimiterKnown(delimiter, "fileToBase")) return false;

    if (!dbOnSD) {
        // Every line is looked at before the terminal opens the database: a
        // line it could not take whole refuses the file, and nothing of it
        // is sent.
        if (!readLines([&](const RecordLines::Line& line) { return fileLineFits(line, delimiter); })) return false;
        file.clear();
        file.seekg(0);
        if (!file) {
            devLog("fileToBase", 'E', "Can't read file [%s] again", path.c_str());
            reportUploadError(owner, UploadError::CantOpenDataFile);
            return false;
        }
        devLog("fileToBase", ' ', "Upload per line");
        if (!startPutDB(database)) {
            devLog("fileToBase", 'E', "Can't start putting to base");
            return false;
        }
        bool sent = true;  // every record the terminal was given took
        const bool read = readLines([&](const RecordLines::Line& line) {
            // Looked at again: the file may have changed since the first
            // pass, and a CR would end the Q4 command.
            if (!fileLineFits(line, delimiter)) return false;
            const FileFields f = splitLine(line.text, delimiter);
            sent = putDBRecord(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], update);
            return sent;
        });
        if (!read || !sent) {
            stopTransmittion();
            busy = false;
            return false;
        }
        return stopTransmittion();
    }

    devLog("fileToBase", ' ', "Use USB");
    std::vector<FileFields> lines;
    // Before the terminal is asked for anything more: nothing of a file
    // with a line it could not take whole reaches the card.
    if (!readLines([&](const RecordLines::Line& line) {
            if (!fileLineFits(line, delimiter)) return false;
            lines.push_back(splitLine(line.text, delimiter));
            return true;
        }))
        return false;
    devLog("fileToBase", ' ', "Readed %lu records", static_cast<unsigned long>(lines.size()));
    devLog("fileToBase", ' ', "Generating DB...");
    long firstFailure = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long code = sendField(lines[i], i + 1 == lines.size());
        if (code != 0 && firstFailure == 0) firstFailure = code;
    }
    devLog("fileToBase", ' ', "Write DB");
    const bool finished = endFieldSendingFrom1C();
    if (firstFailure == 0) return finished;
    // Some lines are missing from the database: never a success, and the
    // reason stays in the last error.
    if (finished) reportUploadError(owner, firstFailure);
    return false;
}
