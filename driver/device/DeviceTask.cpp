// Task and firmware transfer with a DOS terminal:
//   uploadTask      "UPTA" size, "NPTA" digit + run-length hex piece ..., "OUTA";
//   downloadTask    "SGTA", "NGTA" digit ... until "OVR", then the task file;
//   uploadFirmware  "UPFW" size, "NPFW" digit + text piece ..., "OUFW".
// Every loop is bounded: pieces by the text length, repeats after "NAK" by
// kMaxNakRepeats, the download by kMaxDownloadPieces and kMaxDownloadText.
#include <fstream>
#include <iterator>
#include <string>

#include "Device.h"
#include "DeviceLog.h"
#include "FileSystem.h"
#include "DosTaskFile.h"
#include "Q4Frame.h"
#include "ReplacementFile.h"
#include "RunLengthHex.h"
#include "TerminalErrors.h"

using Profiler = DeviceProfiler;

namespace {

struct Tries {
    int tries;
    int resendEvery;
};
constexpr Tries kUpta{50, 25};
constexpr Tries kNpta{100, 20};
constexpr Tries kOuta{100, 20};
constexpr Tries kUpfw{50, 25};
constexpr Tries kNpfw{100, 50};
constexpr Tries kOufw{1, 1};
constexpr Tries kSgta{50, 25};
constexpr Tries kNgta{100, 20};

// Characters of data per command.
constexpr std::size_t kPieceCable = 2048;
constexpr std::size_t kPieceCradle = 512;
constexpr std::size_t kPieceFirmwareModel0 = 1024;

// A piece the terminal keeps answering "NAK" to is given up after this many repeats.
constexpr int kMaxNakRepeats = 10;
// A terminal that never ends its task: the download gives up after this many
// pieces or this much run-length hex text (a task image is far smaller).
constexpr long kMaxDownloadPieces = 1L << 20;
constexpr std::size_t kMaxDownloadText = std::size_t{256} << 20;
// The largest task image taken from a terminal (task images are tens of KiB):
// the run-length text expands up to some 64 times when decoded.
constexpr std::size_t kMaxTaskImage = std::size_t{4} << 20;
// An "NGTA" answer carries its data from this position on ("ACK" + "NGTA" + digit).
constexpr std::size_t kNgtaDataAt = 8;

constexpr long kReconnectAttempts = 10;  // after an upload the next command reopens the port

}  // namespace

// The transfer steps; a member of Device, so it reaches the device's state.
struct Device::TaskTransfer {
    Device& d;

    void error(long code, const wchar_t* russian, const wchar_t* english) { d.recordError(code, russian, english); }

    // One piece command: "NAK" repeats it (bounded); the sequence digit moves
    // on after any answer but "ERR", "NAK" and "OVR". False ends the upload
    // (busy flag cleared; "ERR" nn stored as error nn).
    bool sendPiece(const char* name, const std::string& piece, Tries ex) {
        std::string answer;
        for (int repeat = 0;; ++repeat) {
            const std::string command = name + d.sequenceDigit() + piece;
            if (!d.sendCommand(command, answer, ex.tries, ex.resendEvery, true)) {
                d.busy = false;
                return false;
            }
            const Q4::AnswerKind kind = Q4::classifyAnswer(answer);
            if (Q4::isErr(kind)) {
                d.busy = false;
                d.recordAnswerError(answer);
                return false;
            }
            if (kind == Q4::AnswerKind::Nak) {
                if (repeat >= kMaxNakRepeats) {
                    devLog(name, 'E', "Terminal refuses the piece with NAK");
                    d.busy = false;
                    d.recordTerminalError(TerminalErrors::NoAnswer);
                    return false;
                }
                devLog(name, '!', "NAK: send the piece again");
                continue;
            }
            if (kind == Q4::AnswerKind::Over) {
                devLog(name, '!', "Terminal break transmission");
                d.busy = false;
                return false;
            }
            d.advanceSequence();
            return true;
        }
    }

    // "UPTA"/"UPFW" with the size: true after "ACK" (busy set, sequence 0).
    bool start(const char* name, long size, Tries ex) {
        std::string answer;
        if (!d.sendCommand(name + std::to_string(size), answer, ex.tries, ex.resendEvery, true)) return false;
        const Q4::AnswerKind kind = Q4::classifyAnswer(answer);
        if (kind != Q4::AnswerKind::Ack) {
            if (Q4::isErr(kind)) d.recordAnswerError(answer);
            return false;
        }
        d.busy = true;
        d.readingOpen = false;
        d.sequence = 0;
        return true;
    }

    bool uploadTask(const std::string& path) {
        std::ifstream file(FilePath(path), std::ios::binary);
        devLog("uploadTask", ' ', "Open task file");
        if (!file) {
            error(TaskError::CantOpenTask, L"Невозможно открыть файл задачи", L"Can't open task file");
            return false;
        }
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad()) {
            error(TaskError::CantOpenTask, L"Невозможно открыть файл задачи", L"Can't open task file");
            return false;
        }
        file.close();
        if (content.size() <= DosTaskFile::HeaderSize) {
            error(TaskError::TaskEmpty, L"Файл задачи пуст", L"Task file empty");
            return false;
        }
        const std::string_view image(content.data() + DosTaskFile::HeaderSize, content.size() - DosTaskFile::HeaderSize);

        if (!start("UPTA", static_cast<long>(image.size()), kUpta)) return false;
        const std::size_t pieceLength = d.useIR ? kPieceCradle : kPieceCable;
        devLog("uploadTask", ' ', "Compress data");
        const std::string text = RunLengthHex::encode(image);
        devLog("uploadTask", ' ', "File size: %i bytes", static_cast<int>(image.size()));
        devLog("uploadTask", ' ', "Data size: %i bytes", static_cast<int>(text.size()));

        const DosTaskFile::Pieces pieces = DosTaskFile::cut(text.size(), pieceLength);
        for (std::size_t k = 0; k < pieces.whole; ++k) {
            if (!sendPiece("NPTA", text.substr(k * pieceLength, pieceLength), kNpta)) return false;
        }
        if (pieces.leftover > 0) {
            // The terminal judges the whole task at "OUTA"; this answer is not examined.
            std::string answer;
            d.sendCommand("NPTA" + d.sequenceDigit() + text.substr(pieces.whole * pieceLength), answer, kNpta.tries,
                          kNpta.resendEvery, true);
        }

        std::string answer;
        if (!d.sendCommand("OUTA", answer, kOuta.tries, kOuta.resendEvery, true)) return false;
        const Q4::AnswerKind kind = Q4::classifyAnswer(answer);
        if (Q4::isErr(kind)) d.recordAnswerError(answer);
        if (kind != Q4::AnswerKind::Ack) return false;
        d.closePort();
        return true;
    }

    bool uploadFirmware(const std::string& path) {
        std::ifstream file(FilePath(path), std::ios::binary);
        if (!file) {
            error(TaskError::CantOpenFirmware, L"Невозможно открыть файл прошивки", L"Can't open firmware file");
            return false;
        }
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad()) {
            error(TaskError::CantOpenFirmware, L"Невозможно открыть файл прошивки", L"Can't open firmware file");
            return false;
        }
        file.close();
        if (content.empty()) {
            error(TaskError::FirmwareEmpty, L"Файл прошивки пуст", L"Firmware file empty");
            return false;
        }
        const std::string text = DosTaskFile::firmwareText(content);

        if (!start("UPFW", static_cast<long>(content.size()), kUpfw)) return false;
        const std::size_t pieceLength = d.model == 0 ? kPieceFirmwareModel0 : d.useIR ? kPieceCradle : kPieceCable;

        // Every piece's answer counts, the last one too: after "OUFW" the terminal
        // installs what it holds, so a lost piece must stop the upload here.
        const DosTaskFile::Pieces pieces = DosTaskFile::cut(text.size(), pieceLength);
        for (std::size_t k = 0; k < pieces.whole; ++k) {
            if (!sendPiece("NPFW", text.substr(k * pieceLength, pieceLength), kNpfw)) return false;
        }
        if (pieces.leftover > 0 && !sendPiece("NPFW", text.substr(pieces.whole * pieceLength), kNpfw)) return false;

        std::string answer;
        d.sendCommand("OUFW", answer, kOufw.tries, kOufw.resendEvery, false);
        d.busy = false;
        return true;
    }

    // The run-length hex text of the terminal's task; false (with the error
    // stored) when the transfer did not complete.
    bool receiveTask(std::string& text) {
        std::string answer;
        if (!d.sendCommand("SGTA", answer, kSgta.tries, kSgta.resendEvery, true)) return false;
        Q4::AnswerKind kind = Q4::classifyAnswer(answer);
        if (Q4::isErr(kind)) {
            d.recordAnswerError(answer);
            return false;
        }
        if (kind != Q4::AnswerKind::Ack) {
            // "OVR" here: the terminal holds no task.
            devLog("downloadTask", 'E', "Task download refused: [%s]", answer.c_str());
            d.recordUnknownAnswer();
            return false;
        }
        d.busy = true;
        d.readingOpen = false;
        d.sequence = 0;
        std::size_t counted = 0;  // text whose decoded size is in `imageSize`
        std::size_t imageSize = 0;
        for (long pieces = 0; d.busy; ++pieces) {
            if (pieces >= kMaxDownloadPieces || text.size() > kMaxDownloadText) {
                devLog("downloadTask", 'E', "Task does not end after %ld pieces", pieces);
                d.busy = false;
                d.recordUnknownAnswer();
                return false;
            }
            if (!d.sendCommand("NGTA" + d.sequenceDigit(), answer, kNgta.tries, kNgta.resendEvery, true)) {
                d.busy = false;  // the exchange recorded why
                return false;
            }
            kind = Q4::classifyAnswer(answer);
            if (Q4::isErr(kind)) {
                d.recordAnswerError(answer);
                d.busy = false;
                return false;
            }
            if (kind == Q4::AnswerKind::Over) {
                d.busy = false;
            } else if (kind == Q4::AnswerKind::Ack) {
                d.advanceSequence();
                if (answer.size() > kNgtaDataAt) text.append(answer, kNgtaDataAt, std::string::npos);
                const std::size_t whole = counted + (text.size() - counted) / 4 * 4;
                imageSize += RunLengthHex::decodedSize(std::string_view(text).substr(counted, whole - counted));
                counted = whole;
                if (imageSize > kMaxTaskImage) {
                    devLog("downloadTask", 'E', "Task image of more than %lu bytes refused",
                           static_cast<unsigned long>(kMaxTaskImage));
                    // The terminal's transfer is left to end on its own: no
                    // more pieces are asked for.
                    d.busy = false;
                    error(TaskError::TaskTooLarge, L"Задача терминала больше допустимого размера",
                          L"The terminal's task is larger than a task can be");
                    return false;
                }
            } else {
                d.busy = false;
                d.recordUnknownAnswer();
                return false;
            }
        }
        return true;
    }

    bool downloadTask(const std::string& path) {
        std::string text;
        if (!receiveTask(text)) return false;

        devLog("downloadTask", ' ', "Generating header...");
        const long version = static_cast<long>(d.terminalVersion);
        if (!DosTaskFile::versionFits(version))
            devLog("downloadTask", '!', "Terminal version %ld is written as four digits", version);
        std::string task = DosTaskFile::header(version);
        if (text.size() % 4 != 0)
            devLog("downloadTask", '!', "Incomplete last group of %i characters ignored", static_cast<int>(text.size() % 4));
        std::size_t zeroCounts = 0;
        task += RunLengthHex::decode(text, &zeroCounts);
        for (std::size_t i = 0; i < zeroCounts; ++i) devLog("downloadTask", '!', "count 0? wtf?");
        devLog("downloadTask", ' ', "Patching task file...");
        DosTaskFile::patchDownloaded(task);

        devLog("downloadTask", ' ', "Writing task to %s", path.c_str());
        // Written beside the target, which it replaces only when written
        // whole: a task that does not reach the disk leaves the file that
        // was there.
        ReplacementFile file;
        if (file.create(path) != 0 || !file.write(task) || file.commit() != 0) {
            // The transfer worked but the file is not there: the caller must know.
            devLog("downloadTask", 'E', "Can't write task file %s", path.c_str());
            error(TaskError::CantOpenTask, L"Невозможно открыть файл задачи", L"Can't open task file");
            return false;
        }
        return true;
    }

    // Every end of an upload after a successful ping.
    void endUpload() {
        d.busy = false;
        d.closePort();
        d.connectRetries = kReconnectAttempts;
    }
};

bool Device::uploadTask(const std::string& path) {
    Profiler profiler("uploadTask");
    if (!ping()) return false;
    TaskTransfer transfer{*this};
    const bool result = transfer.uploadTask(path);
    transfer.endUpload();
    return result;
}

bool Device::uploadFirmware(const std::string& path) {
    Profiler profiler("uploadFirmware");
    if (!ping()) return false;
    TaskTransfer transfer{*this};
    const bool result = transfer.uploadFirmware(path);
    transfer.endUpload();
    WaitSerialPort(firmwareRestartPause);  // the terminal restarts with the new firmware
    return result;
}

bool Device::downloadTask(const std::string& path) {
    Profiler profiler("downloadTask");
    if (!ping()) return false;
    TaskTransfer transfer{*this};
    return transfer.downloadTask(path);
}
