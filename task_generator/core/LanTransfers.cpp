#include "LanTransfers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "Files.h"
#include "Language.h"
#include "LanClient.h"
#include "ReplacementFile.h"

namespace daskor {

namespace {

constexpr int kCaptionProgram = 1;
constexpr int kCaptionError = 2601;
constexpr int kTextRepeat = 4423;
constexpr int kTextNoFile = 3781;
constexpr int kTextNotCleared = 6001;        // the database was exported but not cleared
constexpr int kTextSentNotConfirmed = 6008;  // a put or task copy answered for another request
constexpr int kTextOtherDatabase = 6009;     // a get answered for another request
constexpr int kTextDataNotClosed = 6010;     // a get's data not followed by the closing header
constexpr int kTextExportStatus = 6011;      // a get refused with a status that has no text of its own
constexpr int kTextSentStatus = 6012;        // a put or task copy refused likewise

#ifdef _WIN32
constexpr char kSeparators[] = "\\";
#else
constexpr char kSeparators[] = "\\/";
#endif

long long fileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return size;
}

}  // namespace

const server* TerminalChoice::selectedTerminal() const {
    if (selected < 0 || static_cast<std::size_t>(selected) >= terminals.size())
        return nullptr;
    return &terminals[static_cast<std::size_t>(selected)];
}

std::array<std::uint8_t, kTaskNameBlockSize> TaskNameBlock(const std::string& path) {
    std::array<std::uint8_t, kTaskNameBlockSize> block{};
    const std::size_t slash = path.find_last_of(kSeparators);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::memcpy(block.data(), name.data(), std::min(name.size(), block.size()));
    return block;
}

unsigned ProgressStep(long long size) {
    if (size <= 0)
        return 0;
    return static_cast<unsigned>(kProgressScale / static_cast<unsigned long long>(size));
}

int TerminalStatusText(int status) {
    switch (status) {
    case LANRequest::NoTask:
        return 4510;
    case LANRequest::TerminalError:
        return 5230;
    case LANRequest::NoSuchData:
        return 3801;
    default:
        return 0;
    }
}

LanTransfers::LanTransfers(Language& language, ITransferUi& ui, TerminalChoice& choice, bool& uploadTask,
                           TransferTimeouts timeouts)
    : language_(language), ui_(ui), choice_(choice), uploadTask_(uploadTask), timeouts_(timeouts) {}

int LanTransfers::lastError() const { return error_ != 0 ? error_ : LanLastError(); }

void LanTransfers::noteFailure(int fallback) {
    const int client = LanLastError();
    error_ = client != 0 ? client : fallback;
}

void LanTransfers::ShowTerminalStatus(int status, int unknownText) {
    if (const int text = TerminalStatusText(status))
        language_.ShowLangMessage(kCaptionProgram, text, kMessageOk | kMessageIconError);
    else
        language_.ShowLangMessage(kCaptionProgram, unknownText, std::to_string(status), kMessageOk | kMessageIconError);
}

bool LanTransfers::sendWhole(const void* data, std::size_t size) {
    if (LanSend(data, static_cast<int>(size)) == static_cast<int>(size))
        return true;
    noteFailure(kTransferDropped);
    return false;
}

int LanTransfers::receiveWhole(void* buffer, int size) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    int got = 0;
    while (got < size) {
        const int r = LanRecv(bytes + got, size - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

int LanTransfers::receiveAnswer(LANRequest& answer) {
    std::uint8_t bytes[LANRequest::Size];
    int n = 0;
    for (;;) {
        std::memset(bytes, 0, sizeof bytes);
        LanSetTimeout(timeouts_.answerSeconds);
        n = receiveWhole(bytes, sizeof bytes);
        if (n > 0 || LanLastError() != kLanTimeout)
            break;
        if (language_.ShowLangMessage(kCaptionProgram, kTextRepeat, kMessageYesNo | kMessageIconQuestion) ==
            kButtonNo)
            break;
    }
    if (n == static_cast<int>(sizeof bytes))
        answer = *LANRequest::decode(bytes, sizeof bytes);
    return n;
}

int LanTransfers::WaitTerminalReply(LANRequest& header) {
    LANRequest answer;
    const int n = receiveAnswer(answer);
    if (n != static_cast<int>(LANRequest::Size)) {
        // Nothing, or a short answer: no status of the terminal.
        noteFailure(kTransferDropped);
        return 0;
    }
    if (!answer.hasMagic()) {
        error_ = kTransferBadAnswer;
        return 0;
    }
    if (!answer.answers(header)) {
        // The answer to another request (one answered late) says nothing of
        // what became of this one.
        language_.ShowLangMessage(kCaptionProgram, kTextSentNotConfirmed, kMessageOk | kMessageIconError);
        return 0;
    }
    header = answer;
    return n;
}

bool LanTransfers::connectChosenTerminal() {
    return ui_.chooseTerminal(choice_, uploadTask_) && connectSelectedTerminal();
}

bool LanTransfers::connectSelectedTerminal() {
    const server* terminal = choice_.selectedTerminal();
    if (terminal == nullptr) {
        error_ = kLanBadArgument;
        return false;
    }
    return LanConnect(terminal->ip, terminal->port) == 0;
}

int LanTransfers::SendFileToTerminal(const std::string& path, LANRequest& header, bool wait,
                                     const std::uint8_t* nameBlock, std::size_t nameLength) {
    error_ = 0;
    if (path.empty() || LanCreate() != 0)
        return 0;
    if (!connectChosenTerminal())
        return 0;
    header.index = static_cast<std::uint8_t>(choice_.databaseIndex & 0xFF);
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        LanClose();
        return 0;
    }
    const long long size = fileSize(file.get());
    header.magic = LANRequest::Magic;
    header.length = static_cast<std::uint32_t>(size + static_cast<long long>(nameLength));
    const auto head = header.encode();
    if (size <= 0 || !sendWhole(head.data(), head.size())) {
        LanClose();
        return 0;
    }

    ui_.progressOpen(uploadTask_);
    const unsigned step = ProgressStep(size);
    int result = 0;
    bool sent = nameBlock == nullptr || nameLength == 0 || sendWhole(nameBlock, nameLength);
    std::vector<char> piece(kTransferPiece);
    long long total = 0;
    while (sent) {
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
        if (n == 0)
            break;
        // A piece that does not go whole fails the transfer: the terminal
        // would take what follows for the rest of the file.
        if (!sendWhole(piece.data(), n)) {
            sent = false;
            break;
        }
        total += static_cast<long long>(n);
        ui_.progressStep(step);
    }
    if (sent && total != size) {
        error_ = kTransferFileError;  // the file could not be read to its end
        sent = false;
    }
    file.reset();
    if (sent)
        result = wait ? WaitTerminalReply(header) : static_cast<int>(total);
    ui_.progressClose();
    LanClose();
    return result;
}

int LanTransfers::SendDatabaseToTerminal(const std::string& path) {
    LANRequest header = LANRequest::make(LANRequest::PutData, 0);
    const int n = SendFileToTerminal(path, header, true, nullptr, 0);
    const int status = header.command;
    if (n > 0 && status == LANRequest::Done)
        return 1;
    // Without an answer the header still holds the request: there is no status to tell.
    if (n > 0)
        ShowTerminalStatus(status, kTextSentStatus);
    return 0;
}

int LanTransfers::CopyTaskToTerminal(const std::string& path) {
    error_ = 0;
    if (path.find_last_of(kSeparators) == std::string::npos) {
        language_.ShowLangMessage(kCaptionError, kTextNoFile, kMessageOk | kMessageIconError);
        return 0;
    }
    LANRequest header = LANRequest::make(LANRequest::CopyTask, 0);
    uploadTask_ = true;
    const auto block = TaskNameBlock(path);
    const int n = SendFileToTerminal(path, header, true, block.data(), block.size());
    uploadTask_ = false;
    if (n > 0 && header.command == LANRequest::Done)
        return 1;
    if (n > 0)
        ShowTerminalStatus(header.command, kTextSentStatus);
    return 0;
}

bool LanTransfers::clearDatabase(std::uint8_t index) {
    const LANRequest request = LANRequest::make(LANRequest::ClearDatabase, index);
    const auto clear = request.encode();
    // Bytes already waiting came after the export's whole answer (a copy of
    // it): the clear would take them for its own answer. They go with the
    // connection, and the clear goes on a fresh one to the same terminal.
    if (LanBytesWaiting()) {
        LanClose();
        if (!connectSelectedTerminal())
            return false;
    }
    if (!sendWhole(clear.data(), clear.size()))
        return false;
    LanSetTimeout(timeouts_.clearSeconds);
    std::uint8_t bytes[LANRequest::Size] = {};
    if (receiveWhole(bytes, sizeof bytes) != static_cast<int>(sizeof bytes))
        return false;
    const LANRequest answer = *LANRequest::decode(bytes, sizeof bytes);
    return answer.answers(request) && answer.command == LANRequest::Done;
}

int LanTransfers::ReceiveDatabaseFromTerminal(const std::string& path) {
    error_ = 0;
    if (LanCreate() != 0 || path.empty())
        return 0;
    if (!connectChosenTerminal())
        return 0;
    const std::uint8_t index = static_cast<std::uint8_t>(choice_.databaseIndex & 0xFF);
    // The chosen file is replaced only by a whole database: what arrives goes
    // to a ReplacementFile beside it first.
    const LANRequest request = LANRequest::make(LANRequest::GetDatabase, index);
    const auto requestBytes = request.encode();
    if (!sendWhole(requestBytes.data(), requestBytes.size())) {
        LanClose();
        return 0;
    }

    int result = 0;
    int status = LANRequest::Done;
    int failureText = 0;  // a failure told by name, after the connection is closed
    LANRequest answer;
    const int n = receiveAnswer(answer);
    if (n != static_cast<int>(LANRequest::Size)) {
        noteFailure(kTransferDropped);
    } else if (!answer.hasMagic()) {
        error_ = kTransferBadAnswer;
    } else if (!answer.answers(request)) {
        // Another request's answer (one answered late): its data are not
        // the database asked for.
        failureText = kTextOtherDatabase;
    } else if (answer.command != LANRequest::Done || answer.length == 0) {
        // A status other than 0 fails the get whatever follows it: the data
        // it may carry are the terminal's words about it, no database.
        status = answer.command;
    } else {
        ReplacementFile replacement;
        bool written = replacement.create(Utf8Path(path)) == 0;
        std::uint32_t received = 0;
        std::vector<char> piece(kTransferPiece);
        LanSetTimeout(timeouts_.pieceSeconds);
        while (written && received < answer.length) {
            const std::uint32_t want = std::min<std::uint32_t>(answer.length - received, kTransferPiece);
            const int r = LanRecv(piece.data(), static_cast<int>(want));
            if (r <= 0)
                break;
            written = replacement.write(std::string_view(piece.data(), static_cast<std::size_t>(r)));
            received += static_cast<std::uint32_t>(r);
        }

        std::uint8_t closing[LANRequest::Size] = {};
        int closingCount = 0;
        if (written && received == answer.length)
            closingCount = receiveWhole(closing, sizeof closing);
        if (!written) {
            error_ = kTransferFileError;
        } else if (received != answer.length || closingCount != static_cast<int>(LANRequest::Size)) {
            noteFailure(kTransferDropped);
        } else if (!LANRequest::closesData(closing, sizeof closing)) {
            // Bytes where the closing header belongs: the header announced
            // fewer than the terminal sent, and the rest of it would be lost.
            failureText = kTextDataNotClosed;
        } else if (const int closingStatus = LANRequest::decode(closing, sizeof closing)->command;
                   closingStatus != LANRequest::Done) {
            status = closingStatus;
        } else if (replacement.commit() != 0) {
            error_ = kTransferFileError;
        } else {
            result = closingCount;
        }
        // A database that did not arrive whole leaves the chosen file as it was.
        replacement.discard();
        if (result > 0 && choice_.cleanAfterExport > 0) {
            if (!clearDatabase(index))
                language_.ShowLangMessage(kCaptionProgram, kTextNotCleared, kMessageOk | kMessageIconWarning);
            result = 1;
        }
    }
    LanClose();
    if (failureText != 0)
        language_.ShowLangMessage(kCaptionProgram, failureText, kMessageOk | kMessageIconError);
    if (status != LANRequest::Done)
        ShowTerminalStatus(status, kTextExportStatus);
    return result;
}

}  // namespace daskor
