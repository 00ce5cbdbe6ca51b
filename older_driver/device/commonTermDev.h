// What every device of the older driver keeps: the last error, the reply of
// the last exchange (record transfers also build the record text there), the
// eight fields of the current record, the two field separators and the table
// numbers of uploads (destination, also called the sink) and downloads
// (source); and the device error table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "RecordLines.h"
#include "RecordValues.h"

// Device error codes (texts: commonTermDev::getErrorString).
namespace DeviceError {
constexpr int kOk = 0;
constexpr int kPortNotOpen = 1;
constexpr int kCantOpenPort = 2;
constexpr int kCantSetUpPort = 3;
constexpr int kCantSetUpIrAdapter = 4;
constexpr int kPortError = 5;
constexpr int kDataTooShort = 6;
constexpr int kDataTooLong = 7;
constexpr int kTimeoutNotSent = 8;
constexpr int kTransferFailed = 9;
constexpr int kDatabaseFormatUndefined = 10;
constexpr int kUnexpectedAck = 11;
constexpr int kUnexpectedNak = 12;
constexpr int kUnexpectedOver = 13;
constexpr int kUnexpectedOk = 14;
constexpr int kUnexpectedErr = 15;
constexpr int kUnknownReply = 16;
constexpr int kReplyTooLong = 17;
constexpr int kMemoryFull = 19;
constexpr int kNoDataToSend = 20;
constexpr int kBadDatabase = 22;
constexpr int kBadDocument = 23;
constexpr int kClockUpdateFailed = 25;
constexpr int kDatabaseUndefined = 26;
constexpr int kDatabaseNotForDownload = 27;
constexpr int kExchangeFileMissing = 28;
constexpr int kFileReadFailed = 29;
constexpr int kFileWriteFailed = 30;
constexpr int kFileWriteProtected = 31;
constexpr int kBadPath = 32;
constexpr int kBadField = 33;
constexpr int kSequenceBroken = 34;
constexpr int kBadPathSyntax = 35;
constexpr int kNoSeparator = 36;
constexpr int kFieldTooLong = 37;
constexpr int kFieldCountDiffers = 38;
constexpr int kRecordsReformatted = 39;
constexpr int kRecordsSkipped = 40;
constexpr int kDriverOutdated = 42;
constexpr int kFirmwareOutdated = 43;
constexpr int kFileIsDirectory = 44;
constexpr int kDiskFull = 45;
constexpr int kBadFieldNumber = 46;
constexpr int kBadTable = 47;
constexpr int kNullBuffer = 48;
constexpr int kNoLocalTime = 49;
constexpr int kTimeoutNoReply = 50;
constexpr int kNoPortObject = 51;
// Windows CE/Android terminals over TCP.
constexpr int kNoAddress = 54;
constexpr int kUnknownDataFormat = 55;
constexpr int kTerminalSideError = 56;
constexpr int kNoTask = 57;
constexpr int kNoServer = 58;
constexpr int kServerTimeout = 59;
constexpr int kBadLanTable = 60;
constexpr int kNoLanData = 61;
constexpr int kCantConnect = 62;
// A value of a record holds the field separator or a line break, or a line of
// a text file holds more fields than a record (RecordValues.h).
constexpr int kValueSplitsRecord = 63;
// Downloads: an answer of a Windows CE/Android terminal to another request;
// its data not ended where its header said; the records sent and the
// terminal's count of them differ; the count refused; a record of more
// fields than a table row holds. The device's text names each case.
constexpr int kAnswerNotForRequest = 64;
constexpr int kDataNotClosed = 65;
constexpr int kRecordCountDiffers = 66;
constexpr int kRecordCountRefused = 67;
constexpr int kRecordTooManyFields = 68;
constexpr int kUnclassified = 99;
}  // namespace DeviceError

class commonTermDev {
public:
    static constexpr int kFieldCount = 8;

    int getLastError() const { return lastError; }
    // The last error; another code than the one told in words of its own
    // has the table's text (the same code again keeps those words).
    void setLastError(int code) {
        if (code != namedCode)
            namedCode = DeviceError::kOk;
        lastError = code;
    }
    // An error told in words of its own (UTF-8 here, kept in code page 1251),
    // which name what went wrong: -1.
    int failNamed(int code, const std::string& utf8Text);
    // The Windows-1251 text of a device error code; "Неизвестная ошибка!" for
    // every code without one.
    static const char* getErrorString(int code);
    // The text of a device error as this device tells it: for its last
    // error, when that was told in words of its own (the refusal of a record,
    // 63, naming the field and the byte or the line of a file; a download's
    // failures 64 to 68), those words; else getErrorString.
    const char* errorText(int code) const;
    // Refuses a record whose values would be split: error 63, named.
    int refuse(const RecordValues::Split& split);
    // A download's record `number` (from 1) of `count` fields, more than a
    // table row holds: error 68 naming both, -1.
    int refuseWideRecord(std::size_t number, std::size_t count);
    // A download whose terminal counted `counted` records and sent `sent`:
    // error 66 naming both, -1.
    int countDiffers(long counted, long sent);
    // A download to a text file whose record `number` (from 1) holds a line
    // feed in its field `field` (from 1): one line of the file cannot hold
    // it; error 63 naming both, -1.
    int refuseBrokenLine(std::size_t number, std::size_t field);
    // Whether a line of a text file, uploaded as it stands, fits a record
    // (its fields separated by the database separator); a line with a CR
    // that ends no line, or with more fields, is refused: false, error 63
    // naming the line (and its fields).
    bool lineFits(const RecordLines::Line& line);

    void getDelimiters(unsigned char* database, unsigned char* document) const;
    unsigned char getDatabaseSeparator() const { return databaseSeparator; }
    void setDatabaseSeparator(unsigned char separator) { databaseSeparator = separator; }
    unsigned char getDocumentSeparator() const { return documentSeparator; }
    void setDocumentSeparator(unsigned char separator) { documentSeparator = separator; }

    unsigned getDestination() const { return destination; }
    void setDestination(unsigned table) { destination = table; }
    unsigned getSink() const { return destination; }
    // 1..3 or 11..20, else error 47 and -1 (the sink is then none, 0).
    int setSink(unsigned table);
    unsigned getSource() const { return source; }
    void setSource(unsigned table) { source = table; }

    // The list must hold exactly 8 texts (else error 46, -1): text i receives
    // field i and the field is emptied.
    int dataFromFields(std::vector<std::string>& texts);
    // Field i receives text i: exactly 8 texts (else error 46, -1).
    int dataToFields(const std::vector<std::string>& texts);
    // Eight texts as the C interface gives them: a null text (or a null
    // array) empties its field.
    int dataToFields(const char* const* texts);
    // Removes the trailing blanks (0x20) of a field text.
    static void delspace(std::string& text);

    int lastError = 0;
    std::string reply;
    std::array<std::string, kFieldCount> fields;
    unsigned char databaseSeparator = '\t';
    unsigned char documentSeparator = '\t';
    unsigned destination = 1;
    unsigned source = 0;
    std::string refusal;  // the words of the last error told in its own (code page 1251)
    int namedCode = DeviceError::kOk;  // the error those words tell
};

// Where a table number points: a database 1..3 or a document 0..9. Table 10,
// which (10 - 1) mod 10 would wrap onto document 9, and every number outside
// 1..3 and 11..20 point nowhere.
struct TableTarget {
    enum Kind { None, Database, Document };
    Kind kind = None;
    int number = 0;
};
TableTarget tableTarget(unsigned table);
