// Reading a terminal database or document back to the host:
//   getTableTo1C  the table XML given to the host (DownloadTable);
//   baseToFile    a database as a delimited text file, one record per line;
//   dataToFile    a document as a text file, one record per line.
// The records come from one of these roads:
//   LAN road      LAN terminal, or a terminal behind the RDP relay (over the
//                 relay connection): LANRequest 2 (database) or 7 (document)
//                 with index number - 1; the answer header, the payload (one
//                 record per line) and an 8-byte trailer;
//   SD road       DOS terminal (or LAN terminal) whose database lies on its SD
//                 card: "OPSD" (a LAN terminal gets no command: its user
//                 shows the card), the card mounted on the host, DBFnn.DB0
//                 read;
//   command road  DOS terminal: the record count ("GREC"/"GDFC"), then
//                 "SGDB"/"SGDF" and "NGDB"/"NGDF" with the sequence digit
//                 until "OVR".
// Every road reads to the terminal's end of its data. On the command road,
// where the terminal counts its records, records that disagree with the
// count, either way, fail the download (910, naming both numbers); the SD
// road's file is checked against itself (a file that ends within a record is
// 929): a table that is not proven whole is never given to the host as if it
// were.
// Terminal text is Windows-1251 on every road. The table XML decodes it with
// the code page (Exchange::TableXmlWriter), whatever the process locale; the
// text files get the terminal's bytes unchanged, as fileToBase sends them,
// one record per line: a record that holds a line feed (SD card, command
// road) cannot be one line and fails the download to a file (926, naming
// it), while the table takes it whole.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "DbfRecordFile.h"
#include "Device.h"
#include "DeviceLog.h"
#include "DeviceOwner.h"
#include "Gs1.h"
#include "LanDevice/LanRequest.h"
#include "Q4Frame.h"
#include "RecordFraming.h"
#include "RecordText.h"
#include "ReplacementFile.h"
#include "StringConvert.h"
#include "TableXml.h"
#include "TerminalErrors.h"
#include "UploadErrors.h"
#include "Timer.h"
#include "XmlText.h"
#include "LanDevice/tcp_client.h"

using Profiler = DeviceProfiler;

namespace {

constexpr int64_t kRelayModel = 7;
constexpr int kTries = 100, kResend = 20;     // "SGDB"/"SGDF", "NGDB"/"NGDF"
constexpr int kDiskTries = 1, kDiskResend = 1;  // "OPSD"
constexpr long kReadCardConnectRetries = 30;      // baseToFile: port openings after the card was read
constexpr std::size_t kLanPiece = 8192;       // bytes asked for per payload receive
constexpr int kMaxOtherAnswers = 100;         // answers of no known kind to one record command
constexpr long kLastDatabase = 100;           // DBSrc up to 100: a database; above: document DBSrc - 100
constexpr long kLastCardDatabase = 99;        // the SD-DBF file name holds two digits
constexpr std::size_t kTableLineOverhead = 40;  // table XML bytes of a record line besides its values

// Error codes of the downloads besides those they share with the upload
// (UploadErrors.h) and the terminal's own numbers (TerminalErrors.h).
constexpr long kErrLanNoData = 404;        // LAN status 12, or a Q4 document of no records: nothing to download
constexpr long kErrLanWrongAnswer = 407;   // a LAN answer that is not the answer to the request
constexpr long kErrDBFileNotFound = 924;   // the SD card's database file is missing or unreadable
constexpr long kErrDBFileCut = 929;        // the SD card's database file ends within a record
constexpr const wchar_t* kLanNoDataText = L"Нет данных для выгрузки";

// The record in an "ACK" answer to "NGDB"/"NGDF": from its ninth character
// ("ACK", the command and the sequence digit come first); a shorter answer
// carries an empty record.
std::string_view recordOf(const std::string& answer) {
    constexpr std::size_t kRecordStart = 8;
    return answer.size() > kRecordStart ? std::string_view(answer).substr(kRecordStart) : std::string_view();
}

// The fields of a record read back for a table, when it holds more than a
// table row takes (the eight it is brought to); 0 when it fits. Only a
// record that filled all eight is counted further, as a line of a text file
// is counted for an upload.
std::size_t fieldsBeyondTable(std::string_view record, std::string_view delimiter, std::size_t split) {
    if (split < Exchange::kRecordFields) return 0;
    const std::size_t fields = RecordFraming::lineFieldCount(record, delimiter);
    return fields > Exchange::kRecordFields ? fields : 0;
}

// Where a record read back for a text file would break its line: the
// offset of its first line feed (a CR LF in a field ends the line as well);
// npos when one line holds it. The file's lines end with LF, so that a line
// of the file is a record, as the upload from a text file reads it.
std::size_t lineBreakAt(std::string_view record) { return record.find('\n'); }

// The field (from 1) of `record` cut at `delimiter` that holds its byte `at`
// (a delimiter counts with the field before it).
std::size_t fieldHolding(std::string_view record, std::string_view delimiter, std::size_t at) {
    std::size_t field = 0;
    RecordFraming::forEachField(record, delimiter, [&](std::string_view piece) {
        ++field;
        const auto end = static_cast<std::size_t>(piece.data() - record.data()) + piece.size() + delimiter.size();
        return at >= end;
    });
    return field;
}

// The first record of a download by commands that a line of the text file
// cannot hold: the reading still goes on to the terminal's end, and the
// download then fails naming it.
struct BrokenLine {
    unsigned long number = 0;  // 0: none yet
    std::string record;
    std::size_t at = 0;

    void note(unsigned long n, std::string_view r) {
        if (number != 0) return;
        const std::size_t lf = lineBreakAt(r);
        if (lf == std::string_view::npos) return;
        number = n;
        record.assign(r);
        at = lf;
    }
};

void logFields(const Exchange::RecordFieldViews& fields, std::size_t count) {
    if (!DebugLoggerNameSpace::DebugLogger::getSingleton()->getEnabled()) return;
    devLog("getTableTo1C", ' ', "Readed fields:");
    for (std::size_t i = 0; i < Exchange::kRecordFields; ++i) {
        const std::string_view f = i < count ? fields[i] : std::string_view();
        devLog("getTableTo1C", ' ', "\tField%i=\"%.*s\"", static_cast<int>(i + 1), static_cast<int>(f.size()), f.data());
    }
}

// A whole payload as the text file; false when any of it does not reach the
// file. The file is replaced only once the whole payload is written.
bool writeWholeFile(const std::string& path, std::string_view bytes) {
    ReplacementFile out;
    return out.create(path) == 0 && out.write(bytes) && out.commit() == 0;
}

}  // namespace

// ---------------------------------------------------------------- text services

std::string Device::barcodeEnc(const std::string& barcode) const {
    return Exchange::barcodeEnc(barcode, parseGS1, minGS1Length);
}

std::string Device::xmlEncode(const std::string& text) { return Exchange::xmlEncode(text); }

// ---------------------------------------------------------------- errors

void Device::recordCantOpenDataFile() {
    recordError(UploadError::CantOpenDataFile, L"Не удалось открыть файл данных", L"Can't open data file");
}

void Device::recordDBFileNotFound() {
    recordError(kErrDBFileNotFound, L"Файл базы данных не найден", L"DB file not found");
}

void Device::recordLanWrongAnswer() {
    recordError(kErrLanWrongAnswer, L"Неверный ответ от терминала", L"Wrong answer from terminal");
}

void Device::refuseWideRecord(unsigned long number, std::string_view record, const std::string& delimiter,
                              std::size_t fields) {
    Exchange::RecordFieldViews first;
    const std::size_t n = Exchange::splitRecordFields(record, delimiter, true, first);
    const std::string key(n > 0 ? first[0] : std::string_view());
    devLog("getTableTo1C", 'E', "Record %lu [%s] holds %lu fields", number, key.c_str(),
           static_cast<unsigned long>(fields));
    const std::wstring r = std::to_wstring(number);
    const std::wstring k = StringConvert::Cp1251ToUnicode(key);
    const std::wstring f = std::to_wstring(fields);
    const std::wstring most = std::to_wstring(Exchange::kRecordFields);
    recordError(DeviceError::SplittingValue,
                L"Запись " + r + L" терминала (поле 1 \"" + k + L"\"): полей " + f +
                    L", запись таблицы вмещает не больше " + most,
                L"Record " + r + L" of the terminal (field 1 \"" + k + L"\") holds " + f +
                    L" fields; a table record holds at most " + most);
}

void Device::refuseBrokenLine(const char* where, unsigned long number, std::string_view record,
                              const std::string& delimiter, std::size_t at) {
    const std::wstring r = std::to_wstring(number);
    if (delimiter.empty()) {
        // No delimiter known to tell the fields apart: the record is named
        // by its text up to the line feed.
        const std::string head(record.substr(0, at));
        devLog(where, 'E', "Record %lu [%s]: byte %lu is a line feed", number, head.c_str(),
               static_cast<unsigned long>(at + 1));
        const std::wstring h = StringConvert::Cp1251ToUnicode(head);
        const std::wstring b = std::to_wstring(at + 1);
        recordError(DeviceError::SplittingValue,
                    L"Запись " + r + L" терминала (\"" + h + L"\"): байт " + b +
                        L" - перевод строки (LF); строка текстового файла не вместит запись",
                    L"Record " + r + L" of the terminal (\"" + h + L"\"): byte " + b +
                        L" is a line feed (LF); a line of the text file cannot hold the record");
        return;
    }
    Exchange::RecordFieldViews first;
    const std::size_t n = Exchange::splitRecordFields(record, delimiter, true, first);
    const std::string key(n > 0 ? first[0] : std::string_view());
    const std::size_t field = fieldHolding(record, delimiter, at);
    devLog(where, 'E', "Record %lu [%s]: field %lu holds a line feed", number, key.c_str(),
           static_cast<unsigned long>(field));
    const std::wstring k = StringConvert::Cp1251ToUnicode(key);
    const std::wstring f = std::to_wstring(field);
    recordError(DeviceError::SplittingValue,
                L"Запись " + r + L" терминала (поле 1 \"" + k + L"\"): поле " + f +
                    L" содержит перевод строки (LF); строка текстового файла не вместит запись",
                L"Record " + r + L" of the terminal (field 1 \"" + k + L"\"): field " + f +
                    L" holds a line feed (LF); a line of the text file cannot hold the record");
}

void Device::recordLanStatus(uint8_t status) {
    switch (status) {
        case LANRequest::NoSuchData: recordError(kErrLanNoData, kLanNoDataText, kLanNoDataText); break;
        case LANRequest::TerminalError:
            recordError(UploadError::LanTerminalError, UploadError::LanTerminalErrorText,
                        UploadError::LanTerminalErrorText);
            break;
        case LANRequest::NoTask:
            recordError(UploadError::LanNoTask, UploadError::LanNoTaskText, UploadError::LanNoTaskText);
            break;
        default: recordLanWrongAnswer(); break;
    }
}

// ---------------------------------------------------------------- LAN road

Device::LanFetch Device::lanFetch(long command, long index, bool everyStatus) {
    Profiler profiler("lanFetch");
    exchangeBuffer.clear();
    // Behind the relay the request goes over the relay connection, which
    // passes it on to its terminal. Each failure below records why; the road
    // goes on as without data, and a later error may replace it.
    if (!connectionForRequest(true)) return LanFetch::NoData;

    const LANRequest request = LANRequest::make(command, index);
    const auto requestBytes = request.encode();
    if (tcpClient->send(reinterpret_cast<const char*>(requestBytes.data()), static_cast<int>(requestBytes.size()),
                        nullptr) != static_cast<int>(requestBytes.size())) {
        dropLanConnection("lanFetch", "Can't send request");
        recordTerminalError(TerminalErrors::CantSend);
        return LanFetch::NoData;
    }

    std::array<uint8_t, LANRequest::Size> head{};
    const std::size_t got = tcpReceive(head.data(), head.size(), downloadTimings.lanAnswerSeconds);
    const std::optional<LANRequest> answer = LANRequest::decode(head.data(), got);
    if (!answer || !answer->hasMagic()) {
        devLog("lanFetch", 'E', "No answer header (%i bytes)", static_cast<int>(got));
        // Whatever comes later no longer matches a request.
        dropLanConnection("lanFetch", "No answer header");
        recordTerminalError(TerminalErrors::NoAnswer);
        return LanFetch::NoData;
    }
    if (!answer->answers(request)) {
        // The answer to another request (an earlier one, answered late):
        // its data are not what was asked for.
        devLog("lanFetch", 'E', "Answer for index %i to a request for index %i", static_cast<int>(answer->index),
               static_cast<int>(static_cast<uint8_t>(index)));
        tcpClient->close();
        recordLanWrongAnswer();
        return LanFetch::Broken;
    }
    if (answer->command != LANRequest::Done && answer->length >= 1) {
        // An error status is a failure whatever follows it: the data it
        // carries (the terminal's text about the error) are no records.
        devLog("lanFetch", 'E', "Status %i with %lu bytes", static_cast<int>(answer->command),
               static_cast<unsigned long>(answer->length));
        tcpClient->close();
        recordLanStatus(answer->command);
        return LanFetch::Broken;
    }
    if (answer->length < 1) {
        const uint8_t status = answer->command;
        if (status == LANRequest::NoSuchData ||
            (everyStatus && (status == LANRequest::TerminalError || status == LANRequest::NoTask)))
            recordLanStatus(status);
        devLog("lanFetch", '!', "No data, status %i", static_cast<int>(status));
        return LanFetch::NoData;
    }
    // The announced length is only a claim of the peer: nothing is reserved
    // for it beyond the cap, and a longer payload is not read at all.
    if (answer->length > kMaxLanPayload) {
        devLog("lanFetch", 'E', "Announced payload of %lu bytes is above the limit of %lu",
               static_cast<unsigned long>(answer->length), static_cast<unsigned long>(kMaxLanPayload));
        tcpClient->close();
        recordLanWrongAnswer();
        return LanFetch::Broken;
    }

    const std::size_t length = answer->length;
    exchangeBuffer.reserve(length < kLanReserveAtOnce ? length : kLanReserveAtOnce);
    while (exchangeBuffer.size() < length) {
        const std::size_t want = std::min(kLanPiece, length - exchangeBuffer.size());
        const std::size_t at = exchangeBuffer.size();
        exchangeBuffer.resize(at + want);
        const int n = tcpClient->recvSome(&exchangeBuffer[at], static_cast<int>(want), nullptr,
                                          downloadTimings.lanPayloadSeconds);
        exchangeBuffer.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n <= 0) break;
    }
    if (exchangeBuffer.size() < length) {
        // A payload cut short is lost data, not a smaller table.
        devLog("lanFetch", 'E', "Payload ended after %lu of %lu bytes", static_cast<unsigned long>(exchangeBuffer.size()),
               static_cast<unsigned long>(length));
        exchangeBuffer.clear();
        tcpClient->close();
        recordTerminalError(TerminalErrors::NoAnswer);
        return LanFetch::Broken;
    }
    // The closing header ends the data: bytes in its place mean the header
    // announced fewer than the terminal sent, and the rest would be lost.
    std::array<uint8_t, LANRequest::Size> trailer{};
    const std::size_t closing = tcpReceive(trailer.data(), trailer.size(), downloadTimings.lanPayloadSeconds);
    if (!LANRequest::closesData(trailer.data(), closing)) {
        devLog("lanFetch", 'E', "No closing header after %lu bytes (%i bytes in its place)",
               static_cast<unsigned long>(exchangeBuffer.size()), static_cast<int>(closing));
        exchangeBuffer.clear();
        tcpClient->close();
        recordLanWrongAnswer();
        return LanFetch::Broken;
    }
    devLog("lanFetch", ' ', "Received %lu bytes", static_cast<unsigned long>(exchangeBuffer.size()));
    return LanFetch::Data;
}

// ---------------------------------------------------------------- SD road

bool Device::lanDatabaseOnCard(long database) const {
    return owner != nullptr && owner->getDosWifiDBPath(deviceSerial, database - 1) == 2;
}

bool Device::openCardReading(long database, bool reconnectAfter) {
    devLog("getTableTo1C", ' ', "Open SD");
    const CardWaits waits = cardWaits(downloadTimings.diskModePauseMs, downloadTimings.cardSearchSeconds);
    noteCardsBefore();
    if (model > 1) {
        // A LAN terminal cannot be told over the network to show its card,
        // and no command goes out ("OPSD" has no way there; reopening the
        // connection for it could even bring up the terminal chooser): its
        // card is the one disk with a database folder, or the one the user
        // shows to the host while the search runs (searchCard).
        devLog("getTableTo1C", ' ', "LAN terminal: its SD card is looked for without a command");
    } else {
        std::string answer;
        sendCommand("OPSD", answer, kDiskTries, kDiskResend, true);
        closePort();
        if (reconnectAfter) connectRetries = kReadCardConnectRetries;
        if (waits.diskModePauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waits.diskModePauseMs));
    }
    recordError(0, std::wstring(), std::wstring());

    const std::string folder = searchCard(waits.searchSeconds, "getTableTo1C", model <= 1);
    if (folder.empty()) {
        busy = false;
        return false;
    }
    busy = true;
    readingOpen = true;
    sequence = 0;
    sdMountPoint = folder;
    sdDBPath = folder + "DBF" + StringUtils::ToString<long>(database, 2, '0') + ".DB0";
    devLog("getTableTo1C", ' ', "DataBase path \"%s\"", sdMountPoint.c_str());
    return true;
}

struct Device::DownloadSteps {
    static bool readCardFile(Device& device, Exchange::DbfRecordFile& file);
    static Exchange::TableXmlSettings tableSettings(const Device& device);
};

bool Device::DownloadSteps::readCardFile(Device& device, Exchange::DbfRecordFile& file) {
    const std::string& sdDBPath = device.sdDBPath;
    devLog("readCardFile", ' ', "Open DB file %s", sdDBPath.c_str());
    const Exchange::DbfRecordFile::Status status = file.read(sdDBPath);
    device.cardUsed(std::string());  // until the file proves readable
    if (status == Exchange::DbfRecordFile::Status::CantOpen) {
        devLog("readCardFile", 'E', "Cant open file %s", sdDBPath.c_str());
        device.busy = false;
        device.recordDBFileNotFound();
        return false;
    }
    devLog("readCardFile", ' ', "File opened");
    if (status == Exchange::DbfRecordFile::Status::BadRecordLength) {
        // No record length, no record count: such a file is not read as an
        // empty database.
        devLog("readCardFile", 'E', "Bad record length in %s (file size %lu)", sdDBPath.c_str(),
               static_cast<unsigned long>(file.fileSize()));
        device.busy = false;
        device.recordDBFileNotFound();
        return false;
    }
    devLog("readCardFile", ' ', "DB file size = %i", static_cast<int>(file.fileSize()));
    devLog("readCardFile", ' ', "Data length = %i", static_cast<int>(file.recordLength()));
    devLog("readCardFile", ' ', "Items count = %i", static_cast<int>(file.recordCount()));
    if (file.cut()) {
        // The file ends within a record (or within its header): its last
        // record is lost, and the database is not read as if it were whole.
        devLog("readCardFile", 'E', "%s ends within a record (file size %lu)", sdDBPath.c_str(),
               static_cast<unsigned long>(file.fileSize()));
        device.busy = false;
        device.recordError(kErrDBFileCut, L"Файл базы данных обрывается посреди записи",
                           L"The database file ends in the middle of a record");
        return false;
    }
    devLog("readCardFile", ' ', "Read data");
    device.cardUsed(device.sdMountPoint);
    return true;
}

// ---------------------------------------------------------------- table XML

Exchange::TableXmlSettings Device::DownloadSteps::tableSettings(const Device& device) {
    const auto& customFields = device.customFields;
    const auto& downloadField = device.downloadField;
    Exchange::TableXmlSettings s;
    s.customFields = customFields;
    for (std::size_t i = 0; i < s.downloadMap.size(); ++i) s.downloadMap[i] = static_cast<long>(downloadField[i]);
    s.parseGS1 = device.parseGS1;
    s.minGS1Length = device.minGS1Length;
    return s;
}

const std::string& Device::lanDelimiter(bool document) const {
    // Behind the relay each database has the delimiter the relay reported
    // for it; a LAN terminal's come from the settings, one for every database.
    if (model == kRelayModel && !document && !relaySourceDelimeter.empty()) return relaySourceDelimeter;
    return dbDelimeter;
}

bool Device::countSourceRecords(long& count) {
    const bool document = dbSrc > kLastDatabase;
    count = 0;
    return document ? getDataFileCount(static_cast<long>(dbSrc - kLastDatabase), &count)
                    : getRecordCount(static_cast<long>(dbSrc), &count);
}

bool Device::endOpenReading(const char* where) {
    if (!busy) return true;
    if (!readingOpen) {
        devLog(where, 'E', "An upload or a task transfer is open on the device");
        recordExchangeOpen();
        return false;
    }
    // The records already taken by single reads would be missing from the
    // table: the reading is ended, and the download starts from the first.
    devLog(where, '!', "A reading is open: ended, the download starts from the first record");
    std::string answer;
    const bool answered = sendCommand("NOVR", answer, kTries, kResend, true);
    busy = false;
    return answered;
}

bool Device::openReadingByCommand() {
    const bool document = dbSrc > kLastDatabase;
    const std::string command =
        document ? "SGDF" + ToTwoDigitText(static_cast<long>(dbSrc - kLastDatabase)) : "SGDB" + ToTwoDigitText(static_cast<long>(dbSrc));
    std::string answer;
    if (!sendCommand(command, answer, kTries, kResend, true)) return false;
    if (Q4::isAck(answer)) {
        busy = true;
        readingOpen = true;
        sequence = 0;
    } else if (Q4::isErr(answer)) {
        recordAnswerError(answer);
        busy = false;
        return false;
    }
    return true;  // any other answer: the reading starts all the same
}

bool Device::getTableTo1C(std::string& text) {
    Profiler profiler("getTableTo1C");
    const bool document = dbSrc > kLastDatabase;
    const Exchange::TableSource source = document ? Exchange::TableSource::Document : Exchange::TableSource::Database;
    if (!endOpenReading("getTableTo1C")) return false;

    // Records the terminal counted before the reading by commands: it must
    // send as many.
    long expected = 0;
    if (model > 1) {
        if (!document) dbOnSD = lanDatabaseOnCard(static_cast<long>(dbSrc));
        const long command = document ? LANRequest::GetDocument : LANRequest::GetDatabase;
        const long index = static_cast<long>(document ? dbSrc - kLastDatabase - 1 : dbSrc - 1);
        switch (lanFetch(command, index, true)) {
            case LanFetch::Broken: return false;
            case LanFetch::NoData: break;
            case LanFetch::Data: {
                const std::string& delimiter = lanDelimiter(document);
                if (!delimiterKnown(delimiter, "getTableTo1C")) return false;
                // Room for the whole table at once (a record line adds
                // some 40 bytes to its fields), so that the text is not
                // copied while it grows.
                const std::size_t lines =
                    static_cast<std::size_t>(std::count(exchangeBuffer.begin(), exchangeBuffer.end(), '\n')) + 1;
                text.reserve(text.size() + exchangeBuffer.size() + lines * kTableLineOverhead);
                Exchange::TableXmlWriter writer(text, DownloadSteps::tableSettings(*this), source);
                writer.begin();
                Exchange::RecordFieldViews fields;
                unsigned long number = 0;
                bool refused = false;
                Exchange::forEachPayloadLine(exchangeBuffer, [&](std::string_view line) {
                    if (refused) return;
                    ++number;
                    const std::size_t n = Exchange::splitRecordFields(line, delimiter, true, fields);
                    if (const std::size_t wide = fieldsBeyondTable(line, delimiter, n)) {
                        refuseWideRecord(number, line, delimiter, wide);
                        refused = true;
                        return;
                    }
                    writer.addRecord(fields.data(), n);
                });
                if (refused) {
                    text.clear();
                    return false;
                }
                writer.end();
                devLog("getTableTo1C", ' ', "Records from LAN: %lu", static_cast<unsigned long>(writer.recordCount()));
                return true;
            }
        }
    }
    if (!dbOnSD || dbSrc > kLastCardDatabase) {
        if (!countSourceRecords(expected) || !openReadingByCommand()) return false;
    } else {
        // The card's file is checked against itself (readCardFile). The
        // terminal is asked no count for it: what a terminal answers to
        // "GREC" for a database kept on its card (one counts its memory, 0)
        // says nothing of the file.
        if (!openCardReading(static_cast<long>(dbSrc), false)) return false;
    }

    Exchange::TableXmlWriter writer(text, DownloadSteps::tableSettings(*this), source);
    writer.begin();
    Exchange::RecordFieldViews fields;

    if (dbOnSD && dbSrc <= kLastCardDatabase) {
        Exchange::DbfRecordFile file;
        if (!DownloadSteps::readCardFile(*this, file)) return false;
        busy = false;
        for (std::size_t r = 0; r < file.recordCount(); ++r) {
            const std::string_view record = file.record(r);
            const std::size_t n = Exchange::splitRecordFields(record, dbDelimeter, true, fields);
            if (const std::size_t wide = fieldsBeyondTable(record, dbDelimeter, n)) {
                text.clear();
                refuseWideRecord(static_cast<unsigned long>(r + 1), record, dbDelimeter, wide);
                return false;
            }
            logFields(fields, n);
            writer.addRecord(fields.data(), n);
            ++sequence;
        }
        devLog("getTableTo1C", ' ', "Readed %i items", static_cast<int>(sequence));
        writer.end();
        return true;
    }

    const std::string& delimiter = document ? fdDelimeter : dbDelimeter;
    const char* name = document ? "NGDF" : "NGDB";
    std::string answer;
    int otherAnswers = 0;
    long received = 0;
    // The first record too wide for the table: the reading still goes on to
    // the terminal's end, and the download then fails naming it.
    std::string wideRecord;
    std::size_t wideFields = 0;
    long wideNumber = 0;
    for (;;) {
        if (!sendCommand(name + sequenceDigit(), answer, kTries, kResend, true)) {
            busy = false;  // the exchange recorded why
            return false;
        }
        if (Q4::isAck(answer)) {
            advanceSequence();
            otherAnswers = 0;
            ++received;
            const std::string_view record = recordOf(answer);
            const std::size_t n = Exchange::splitRecordFields(record, delimiter, true, fields);
            logFields(fields, n);
            if (wideFields == 0) {
                if (const std::size_t wide = fieldsBeyondTable(record, delimiter, n)) {
                    wideFields = wide;
                    wideRecord.assign(record);
                    wideNumber = received;
                } else {
                    writer.addRecord(fields.data(), n);
                }
            }
        } else if (Q4::isOvr(answer)) {
            busy = false;
            if (received != expected) {
                // Records the terminal did not count, or counted and did not
                // send: the table is not whole, and nothing may be done as if
                // it were.
                devLog("getTableTo1C", 'E', "%s ended after %li records, the terminal counted %li", name, received,
                       expected);
                text.clear();
                recordCountDisagrees(expected, received);
                return false;
            }
            if (wideFields != 0) {
                text.clear();
                refuseWideRecord(static_cast<unsigned long>(wideNumber), wideRecord, delimiter, wideFields);
                return false;
            }
            writer.end();
            return true;
        } else if (Q4::isErr(answer)) {
            text.clear();
            busy = false;
            recordAnswerError(answer);
            return false;
        } else if (++otherAnswers >= kMaxOtherAnswers) {
            // The same command again, but not for ever.
            devLog("getTableTo1C", 'E', "No known answer to %s after %i tries", name, otherAnswers);
            text.clear();
            busy = false;
            recordUnknownAnswer();
            return false;
        }
    }
}

// ---------------------------------------------------------------- downloads to files

bool Device::baseToFile(long database, const std::string& path) {
    Profiler profiler("baseToFile");
    dbDest = database;
    ReplacementFile out;

    if (model > 1) {
        // Where this database lies, as the LAN search saw it, not where the
        // one read before lay: a database on the card is read from the card
        // when the terminal sends none.
        if (!busy) dbOnSD = lanDatabaseOnCard(database);
        switch (lanFetch(LANRequest::GetDatabase, database - 1, false)) {
            case LanFetch::Broken: return false;
            case LanFetch::NoData: break;
            case LanFetch::Data:
                if (writeWholeFile(path, exchangeBuffer)) return true;
                recordCantOpenDataFile();
                return false;
        }
    }

    if (!endOpenReading("baseToFile")) return false;
    if (!readDBParams()) return false;
    // Written beside the target, which it replaces only when the whole
    // database has come: a failed download leaves the file that was there.
    if (out.create(path) != 0) {
        devLog("baseToFile", 'E', "Can't create file %s", path.c_str());
        recordCantOpenDataFile();
        return false;
    }
    long expected = 0;  // as in getTableTo1C
    if (!dbOnSD) {
        if (!getRecordCount(database, &expected) || !startReadDB(database)) return false;
    } else {
        if (!openCardReading(database, true)) return false;
    }

    // Every field of a record goes into its line, however many it holds.
    std::string line;
    if (dbOnSD) {
        Exchange::DbfRecordFile file;
        if (!DownloadSteps::readCardFile(*this, file)) return false;
        busy = false;
        for (std::size_t r = 0; r < file.recordCount(); ++r) {
            const std::string_view record = file.record(r);
            if (const std::size_t lf = lineBreakAt(record); lf != std::string_view::npos) {
                // The file that was there stays as it was.
                refuseBrokenLine("baseToFile", static_cast<unsigned long>(r + 1), record, dbDelimeter, lf);
                return false;
            }
            line.clear();
            Exchange::appendJoinedRecord(line, record, dbDelimeter);
            line.push_back('\n');
            out.write(line);
            ++sequence;
        }
        devLog("baseToFile", ' ', "Readed %i items", static_cast<int>(sequence));
        if (out.commit() != 0) {
            recordCantOpenDataFile();
            return false;
        }
        return true;
    }

    devLog("baseToFile", ' ', "Download DB");
    Timer timer;
    bool result = false;
    std::string answer;
    int otherAnswers = 0;
    long received = 0;
    BrokenLine broken;
    for (;;) {
        if (!sendCommand("NGDB" + sequenceDigit(), answer, kTries, kResend, true)) {
            busy = false;  // the exchange recorded why
            break;
        }
        if (Q4::isAck(answer)) {
            advanceSequence();
            otherAnswers = 0;
            ++received;
            const std::string_view record = recordOf(answer);
            broken.note(static_cast<unsigned long>(received), record);
            if (broken.number != 0) continue;  // nothing more is written
            line.clear();
            Exchange::appendJoinedRecord(line, record, dbDelimeter);
            line.push_back('\n');
            out.write(line);
        } else if (Q4::isOvr(answer)) {
            busy = false;
            if (received != expected) {
                devLog("baseToFile", 'E', "NGDB ended after %li records, the terminal counted %li", received,
                       expected);
                recordCountDisagrees(expected, received);
                break;
            }
            if (broken.number != 0) {
                refuseBrokenLine("baseToFile", broken.number, broken.record, dbDelimeter, broken.at);
                break;
            }
            result = true;
            break;
        } else if (Q4::isErr(answer)) {
            busy = false;
            recordAnswerError(answer);
            break;
        } else if (++otherAnswers >= kMaxOtherAnswers) {
            devLog("baseToFile", 'E', "No known answer to NGDB after %i tries", otherAnswers);
            busy = false;
            recordUnknownAnswer();
            break;
        }
    }
    devLog("baseToFile", ' ', "Downloaded at %.3f", timer.elapsed());
    // A reading that did not end leaves the file that was there untouched.
    if (!result) return false;
    if (out.commit() != 0) {
        recordCantOpenDataFile();
        return false;
    }
    return true;
}

bool Device::dataToFile(long document, const std::string& path) {
    Profiler profiler("dataToFile");
    ReplacementFile out;

    if (model > 1) {
        switch (lanFetch(LANRequest::GetDocument, document - 1, false)) {
            case LanFetch::Broken: return false;
            case LanFetch::NoData: break;
            case LanFetch::Data:
                if (writeWholeFile(path, exchangeBuffer)) return true;
                recordCantOpenDataFile();
                return false;
        }
    }

    if (!endOpenReading("dataToFile")) return false;
    // Written beside the target, which it replaces only when the whole
    // document has come: a failed download leaves the file that was there.
    if (out.create(path) != 0) {
        devLog("dataToFile", 'E', "Can't create file %s", path.c_str());
        recordCantOpenDataFile();
        return false;
    }
    long count = 0;
    if (!getDataFileCount(document, &count)) return false;
    if (count <= 0) {
        devLog("dataToFile", '!', "Document %li holds no records", document);
        recordError(kErrLanNoData, kLanNoDataText, kLanNoDataText);
        return false;
    }
    if (!startReadFile(document)) {
        devLog("dataToFile", 'E', "Can't start reading file");
        return false;
    }
    // Read to the terminal's "OVR", not to the count: records beyond the
    // count would otherwise stay behind unseen, and be lost to a clear.
    std::string record;
    long received = 0;
    BrokenLine broken;
    for (;;) {
        if (!readRecordFile(record)) {
            // "ERR" (its error is stored) or no answer at all: the file is
            // incomplete.
            devLog("dataToFile", 'E', "Document broken off after %li records", received);
            busy = false;
            return false;
        }
        if (!busy) break;  // "OVR": the end of the document
        ++received;
        broken.note(static_cast<unsigned long>(received), record);
        if (broken.number != 0) continue;  // nothing more is written
        record.push_back('\n');
        out.write(record);
    }
    if (received != count) {
        devLog("dataToFile", 'E', "Document ended after %li records, the terminal counted %li", received, count);
        recordCountDisagrees(count, received);
        return false;
    }
    if (broken.number != 0) {
        refuseBrokenLine("dataToFile", broken.number, broken.record, fdDelimeter, broken.at);
        return false;
    }
    if (out.commit() != 0) {
        recordCantOpenDataFile();
        return false;
    }
    return true;
}
