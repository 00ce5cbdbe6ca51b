// The LAN transfers of tasks and databases: "Import to PDT" puts a database
// text file into a terminal database (request 1), "Export from PDT" gets one
// into a text file (request 2) and may clear it afterwards (request 4), "Copy
// task to TSD" puts the task file on the terminal (request 5, with a 20-byte
// name block). Each picks the terminal first, opens one connection, runs one
// request with its answer and closes the connection; the clear after an
// export follows on that connection, or on a fresh one when bytes that came
// after the export's whole answer already wait there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "LanDevice/LanRequest.h"
#include "TerminalSearch.h"

namespace daskor {

class Language;

constexpr std::size_t kTransferPiece = 8192;
constexpr std::size_t kTaskNameBlockSize = 20;
constexpr unsigned kProgressScale = 819200;  // one piece's share of the file, in percent, times the size

// Errors of a transfer beside the client's own (LanError): the connection
// ended before the answer or the data were whole (3), the terminal's answer is
// not a protocol answer (7), the received file cannot be written (8).
enum TransferError : int { kTransferDropped = 3, kTransferBadAnswer = 7, kTransferFileError = 8 };

// The choices of the terminal dialog: the terminals found, the row chosen
// (-1 after Cancel and before the first use), the database (its low byte is
// sent as the index) and the clean-after-export flag.
struct TerminalChoice {
    TerminalTable terminals{};
    int selected = -1;
    int databaseIndex = 0;
    int cleanAfterExport = 0;

    // The chosen terminal, or none when the row is outside the table.
    const server* selectedTerminal() const;
};

// The windows of a transfer: the terminal dialog and the progress dialog.
class ITransferUi {
public:
    virtual ~ITransferUi() = default;
    // The terminal dialog, modal; false for Cancel. With `uploadTask` the
    // database choice is shown but cannot change.
    virtual bool chooseTerminal(TerminalChoice& choice, bool uploadTask) = 0;
    virtual void progressOpen(bool uploadTask) = 0;
    virtual void progressStep(unsigned step) = 0;
    virtual void progressClose() = 0;
};

struct TransferTimeouts {
    int answerSeconds = 30;  // each wait for an answer header ("Repeat?" after it)
    int pieceSeconds = 30;   // each piece of a received database
    int clearSeconds = 5;    // the answer to a clear request
};

// The 20 bytes after the header of a task copy: the file name (after the last
// path separator) and its zero; a name of 20 characters or more is cut to 20
// without one.
std::array<std::uint8_t, kTaskNameBlockSize> TaskNameBlock(const std::string& path);
// The progress bar's step per piece for a file of `size` bytes.
unsigned ProgressStep(long long size);
// The status message of an answer: 10, 11, 12 have one; 0 for none.
int TerminalStatusText(int status);

class LanTransfers {
public:
    LanTransfers(Language& language, ITransferUi& ui, TerminalChoice& choice, bool& uploadTask,
                 TransferTimeouts timeouts = {});

    // The number of bytes sent, or with `wait` the result of WaitTerminalReply
    // (the header then holds the answer); 0 when the transfer did not start
    // or a send failed.
    int SendFileToTerminal(const std::string& path, LANRequest& header, bool wait, const std::uint8_t* nameBlock,
                           std::size_t nameLength);
    // Waits for the whole 8-byte answer (asking "Repeat?" after each time-out):
    // 8 when an answer with the magic and the index of the request in
    // `header` came (it is then in `header`), else 0 with the header
    // unchanged. Another request's answer is told by name and leaves the
    // error 0.
    int WaitTerminalReply(LANRequest& header);
    // The message of a status other than 0 that refused a request: the
    // status's own (10, 11, 12), or text `unknownText` naming the status.
    void ShowTerminalStatus(int status, int unknownText);

    int SendDatabaseToTerminal(const std::string& path);       // 1 on success
    // Above 0 on success: an answer to this request with status 0, the
    // data it announced and the closing header after them. A status, another
    // request's answer or data not closed where announced are told by name
    // (the error stays 0) and leave the chosen file as it was. Only a
    // database received whole is cleared with "Clean DB after export"; a
    // clear that fails or is not answered is reported (the records stay on
    // the terminal), and the export itself still succeeded. Bytes already
    // waiting when the clear is due (a copy of the export's answer) are not
    // taken for the clear's answer: the clear goes on a fresh connection.
    int ReceiveDatabaseFromTerminal(const std::string& path);
    int CopyTaskToTerminal(const std::string& path);           // 1 on success

    // The error of the last transfer for the main window's report: the
    // transfer's own when it noted one, else the client's.
    int lastError() const;

private:
    // Receives exactly `size` bytes unless the connection or the time-out ends
    // it first; the count.
    int receiveWhole(void* buffer, int size);
    // The answer header with the "Repeat?" question after each time-out:
    // 8 when whole (magic not checked), else the bytes received.
    int receiveAnswer(LANRequest& answer);
    // A failed send or receive: keeps the client's error (3 when it has none).
    void noteFailure(int fallback);
    bool sendWhole(const void* data, std::size_t size);
    // Asks for the terminal and connects to it; false when the user chose
    // none or the connection failed.
    bool connectChosenTerminal();
    // Connects to the terminal chosen before; false when the row is outside
    // the table or the connection failed.
    bool connectSelectedTerminal();
    // Asks the terminal to clear database `index` after an export: true when
    // it answered that it did.
    bool clearDatabase(std::uint8_t index);

    Language& language_;
    ITransferUi& ui_;
    TerminalChoice& choice_;
    bool& uploadTask_;
    TransferTimeouts timeouts_;
    int error_ = 0;
};

}  // namespace daskor
