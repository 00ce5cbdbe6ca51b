// Record transfers of the older DOS terminal device: one record up (UDB/PDB),
// one record down (GDB/GDF, answer ISD), a table into a text file, a text
// file into a database, and the exchange of the eight fields with the owner.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "OlderFrame.h"
#include "RecordValues.h"
#include "ReplacementFile.h"
#include "TerminalDevice.h"
#include "TerminalFiles.h"
#include "common/Common.h"

namespace {

constexpr int kUploadSends = 16;
constexpr int kDownloadSends = 17;
constexpr std::size_t kFieldBufferSize = kFieldMax + 1;

// The device error of a file that does not open.
int openErrorCode(int err) {
    switch (err) {
    case EACCES:
    case EROFS: return DeviceError::kFileWriteProtected;
    case EISDIR: return DeviceError::kFileIsDirectory;
    case ENOSPC: return DeviceError::kDiskFull;
    default: return DeviceError::kUnclassified;
    }
}

// The device error of a file whose last bytes, or whose move into the user's
// file's place, failed.
int commitErrorCode(int err) {
    switch (err) {
#ifdef EDQUOT
    case EDQUOT:
#endif
    case ENOSPC: return DeviceError::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return DeviceError::kFileWriteProtected;
    case EISDIR: return DeviceError::kFileIsDirectory;
    default: return DeviceError::kFileWriteFailed;
    }
}

}  // namespace

int TerminalDevice::putRecord(int table, bool update, bool raw) {
    std::string& record = termDev.reply;
    if (!raw) {
        if (table < 1 || table > 3) {
            sequence = 0;
            return fail(DeviceError::kBadDatabase);
        }
        std::size_t total = 0;
        for (const std::string& f : termDev.fields) {
            total += f.size();
            if (total > OlderFrame::kMaxFrame) {
                sequence = 0;
                return fail(DeviceError::kDataTooLong);
            }
        }
        // A value that the terminal would read as more fields or records
        // is refused before anything is sent; the terminal and the driver
        // still agree on the sequence, so the next record may follow.
        const RecordValues::Split split = RecordValues::dosTerminalSplit(termDev.fields, termDev.databaseSeparator);
        if (split.found())
            return termDev.refuse(split);
        record = OlderFrame::joinRecord(termDev.fields, static_cast<char>(termDev.databaseSeparator));
    }
    if (record.empty()) {
        sequence = 0;
        return fail(DeviceError::kDataTooShort);
    }
    const int digit = static_cast<int>(sequence % 10);
    const std::string frame = OlderFrame::uploadFrame(update, table, digit, record);
    if (frame.size() > OlderFrame::kMaxFrame) {
        sequence = 0;
        return fail(DeviceError::kDataTooLong);
    }
    const std::string ack = OlderFrame::uploadMark(digit);
    static const struct {
        const char* word;
        int code;
    } kRefusals[] = {{"FULL", DeviceError::kMemoryFull},     {"NTD", DeviceError::kDatabaseUndefined},
                     {"ERR", DeviceError::kSequenceBroken},  {"ERF0", DeviceError::kNoSeparator},
                     {"ERF1", DeviceError::kFieldTooLong},   {"ERF2", DeviceError::kFieldCountDiffers}};
    // The words a reply without the mark may be.
    static const std::vector<const char*> kWords = [] {
        std::vector<const char*> words{"NAK"};
        for (const auto& r : kRefusals)
            words.push_back(r.word);
        return words;
    }();
    for (int send = 0; send < kUploadSends; ++send) {
        if (exchange(frame, ack, kWords) != 0) {
            sequence = 0;
            return -1;
        }
        const std::string& reply = termDev.reply;
        if (OlderFrame::hasWord(reply, ack.c_str())) {
            ++sequence;
            // The record text stays for the owner; the reply has replaced it.
            return succeed();
        }
        if (OlderFrame::hasWord(reply, "NAK"))
            continue;
        for (const auto& r : kRefusals) {
            if (OlderFrame::hasWord(reply, r.word)) {
                sequence = 0;
                return fail(r.code);
            }
        }
    }
    sequence = 0;
    return fail(DeviceError::kTransferFailed);
}

int TerminalDevice::getRecord(int table) {
    clearFields();
    const TableTarget target = tableTarget(static_cast<unsigned>(table));
    if (table < 0 || target.kind == TableTarget::None)
        return fail(DeviceError::kBadTable);
    return target.kind == TableTarget::Database ? getRecord(target.number, "GDB") : getRecord(target.number, "GDF");
}

int TerminalDevice::endOpenRead() {
    if (!openRead.open)
        return 0;
    return finish();
}

int TerminalDevice::beginRead(const std::string& prefix, int number) {
    if (openRead.open && openRead.prefix == prefix && openRead.number == number)
        return 0;
    if (endOpenRead() != 0)
        return -1;
    long count = 0;
    if (prefix == "GDB") {
        count = getRecordsCount(number);
        // A database the task does not define: as its download would say.
        if (count < 0 && termDev.getLastError() == DeviceError::kDatabaseUndefined)
            termDev.setLastError(DeviceError::kDatabaseNotForDownload);
    } else if (prefix == "GDF") {
        count = getDataCount(number);
    }
    if (count < 0)
        return -1;
    openRead.open = true;
    openRead.prefix = prefix;
    openRead.number = number;
    openRead.expected = count;
    openRead.received = 0;
    return 0;
}

// The fields hold a record only after a read that gave one (result 1): every
// read starts with them empty, and a record whose checksum fails never
// reaches them, so the end of data (OVER) or a failure leaves nothing that
// the terminal did not send. The first read of a table takes the terminal's
// count of its records; an end of data after more or fewer records than
// that count is a failure (error 66 naming both), so a download that broke
// off, or whose count was wrong, is never taken as whole. A record of more
// than eight fields is refused (error 68) unless a file takes it.
int TerminalDevice::getRecord(int number, const char* prefix) {
    dataOverrun = false;
    clearFields();
    const std::string command = prefix != nullptr ? prefix : "";
    const bool database = command == "GDB";
    auto failRead = [this](int code) {
        sequence = 0;
        openRead = OpenRead();
        return code < 0 ? -1 : fail(code);
    };
    if (beginRead(command, number) != 0)
        return failRead(-1);
    const unsigned char separator = database ? termDev.databaseSeparator : termDev.documentSeparator;
    const int digit = static_cast<int>(sequence % 10);
    std::string request = OlderFrame::downloadRequest(command.c_str(), number, digit);
    const std::string mark = OlderFrame::downloadMark(digit);

    // The words a reply without the mark may be, checked in this order below.
    static const std::vector<const char*> kWords{"OVER", "NTD", "ERR"};
    for (int send = 0; send < kDownloadSends; ++send) {
        if (exchange(request, mark, kWords) != 0)
            return failRead(-1);
        std::string& reply = termDev.reply;
        if (OlderFrame::hasWord(reply, "OVER")) {
            // The end of data: the records sent must be those the terminal counted.
            if (openRead.received != openRead.expected) {
                const OpenRead read = openRead;
                failRead(-1);
                return termDev.countDiffers(read.expected, read.received);
            }
            sequence = 0;
            openRead = OpenRead();
            return succeed();
        }
        if (OlderFrame::hasWord(reply, "NTD"))
            return failRead(database ? DeviceError::kDatabaseNotForDownload : DeviceError::kBadDocument);
        if (OlderFrame::hasWord(reply, "ERR"))
            return failRead(DeviceError::kSequenceBroken);
        const std::size_t at = reply.find(mark);
        if (at == std::string::npos)
            continue;  // the same request again

        // Digit, record, checksum low, checksum high; CRs here were zero bytes.
        const std::string answer = OlderFrame::downloadPart(reply, at);
        bool match = false;
        std::vector<std::string> record(1);
        std::size_t fieldCount = 0;
        if (answer.size() >= 3) {
            const std::string recordText = answer.substr(1, answer.size() - 3);
            // A reply holds at most 260 characters, so every field is kept
            // whole; a field that a separator closes loses its trailing
            // blanks.
            for (const char c : recordText) {
                if (static_cast<unsigned char>(c) == separator) {
                    commonTermDev::delspace(record.back());
                    record.emplace_back();
                    continue;
                }
                record.back().push_back(c);
            }
            constexpr std::size_t kFields = commonTermDev::kFieldCount;
            // More than eight fields: something follows the eighth separator.
            dataOverrun = record.size() > kFields + 1 || (record.size() == kFields + 1 && !record[kFields].empty());
            const char sep = static_cast<char>(separator);
            fieldCount = RecordFraming::lineFieldCount(recordText, std::string_view(&sep, 1));
            // The checksum covers the digit and every byte of the record.
            match = OlderFrame::downloadSumMatches(answer);
            reply = recordText;
        }
        if (match) {
            // A record of more fields than the eight a row holds would lose
            // the rest: only a file takes it whole.
            if (fieldCount > static_cast<std::size_t>(commonTermDev::kFieldCount) && !keepEveryField) {
                const long recordNumber = openRead.received + 1;
                failRead(-1);
                return termDev.refuseWideRecord(static_cast<std::size_t>(recordNumber), fieldCount);
            }
            moreFields.clear();
            for (std::size_t f = 0; f < record.size(); ++f) {
                if (f < termDev.fields.size())
                    termDev.fields[f] = std::move(record[f]);
                else
                    moreFields.push_back(std::move(record[f]));
            }
            ++sequence;
            ++openRead.received;
            succeed();
            return 1;
        }
        request = "NAK\r";
    }
    return failRead(DeviceError::kTransferFailed);
}

// The records go to a new file beside `path`, which replaces it only once
// the terminal has given the whole table: a download that fails, or ends
// after more or fewer records than the terminal's count, leaves the user's
// file as it was. A record of more than eight fields is written whole; a
// record that holds a line feed would be two lines of the file, and is
// refused (error 63 naming it and its field), the file left as it was.
int TerminalDevice::tableToFile(int table, const TerminalPath& path, const char* prefix) {
    ReplacementFile file;
    if (const int err = file.create(utf8Path(path)))
        return fail(openErrorCode(err));
    // A table read whole starts from its first record, whatever single
    // reads (getRecord) took before.
    if (endOpenRead() != 0)
        return -1;
    const bool database = std::strcmp(prefix != nullptr ? prefix : "", "GDB") == 0;
    const char separator = static_cast<char>(database ? termDev.databaseSeparator : termDev.documentSeparator);
    struct EveryField {
        bool& keep;
        explicit EveryField(bool& k) : keep(k) { keep = true; }
        ~EveryField() { keep = false; }
        EveryField(const EveryField&) = delete;
        EveryField& operator=(const EveryField&) = delete;
    } everyField(keepEveryField);
    for (std::size_t number = 1;; ++number) {
        const int r = getRecord(table, prefix);
        if (r < 0)
            return r;
        if (r == 0)
            break;
        std::string& line = termDev.reply;
        line.clear();
        for (const std::string& f : termDev.fields) {
            line += f;
            line.push_back(separator);
        }
        for (const std::string& f : moreFields) {
            line += f;
            line.push_back(separator);
        }
        const std::size_t end = line.find_last_not_of(separator);
        line.erase(end == std::string::npos ? 0 : end + 1);
        const std::size_t lf = line.find('\n');
        if (lf != std::string::npos) {
            const auto before = std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(lf), separator);
            const std::size_t field = static_cast<std::size_t>(before) + 1;
            endOpenRead();
            return termDev.refuseBrokenLine(number, field);
        }
        line += "\r\n";
        if (!file.write(line)) {
            endOpenRead();
            return fail(DeviceError::kFileWriteFailed);
        }
    }
    if (const int err = file.commit())
        return fail(commitErrorCode(err));
    return succeed();
}

int TerminalDevice::fileToBase(int table, const TerminalPath& path, bool update) {
    if (table < 1 || table > 3)
        return fail(DeviceError::kBadDatabase);
    const auto failed = [this](int r) {
        if (r == kStopped)
            return -1;  // the line's or the record's own error
        if (r == kReadFailed)
            return fail(DeviceError::kFileReadFailed);
        return fail(openErrorCode(r));
    };
    // Every line is looked at before anything is sent: a line with more
    // fields than a record has would lose the rest on the terminal, and one
    // with a CR that ends no line would reach it changed (the frame carries
    // a CR as a blank); either refuses the file.
    int r = readRecordLines(path, std::string::npos,
                            [&](const RecordLines::Line& line) { return termDev.lineFits(line); });
    if (r != 0)
        return failed(r);
    // A line longer than a frame can carry fails whole (error 7) however
    // long it is: only its first 260 bytes are kept.
    r = readRecordLines(path, OlderFrame::kMaxReply, [&](const RecordLines::Line& line) {
        termDev.reply = line.text;
        return putRecord(table, update, true) == 0;
    });
    if (r != 0)
        return failed(r);
    return finish();
}

int TerminalDevice::getAllFields(char* buffer) {
    if (buffer == nullptr)
        return fail(DeviceError::kNullBuffer);
    Common::StrUtil::Copy(buffer, kDeviceTextSize, termDev.reply.c_str());
    return 0;
}

int TerminalDevice::dataFromFields(char* const* buffers) {
    if (buffers == nullptr)
        return 0;
    for (int i = 0; i < commonTermDev::kFieldCount; ++i) {
        const std::string& f = termDev.fields[static_cast<std::size_t>(i)];
        if (!f.empty() && buffers[i] != nullptr)
            Common::StrUtil::Copy(buffers[i], kFieldBufferSize, f.c_str());
    }
    return 0;
}
