// The text-command exchange with terminals: the terminal connects to the
// program's TCP server and drives a dialogue of bare ASCII words; file
// contents travel as raw bytes between the words. This is the portable half:
// the words, the choice of items to download, the check of a received file
// name, and the two sessions (download and upload) that answer each received
// message. The servers that run them on sockets live in the Windows program.
//
// Framing: every word goes out with one send call, without terminator; the
// receiver takes the bytes of one receive call as one message and compares
// the whole message with each word exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FormRecord.h"
#include "LookupRecord.h"
#include "ReplacementFile.h"

namespace daskor {

// ---- the words
constexpr std::string_view kWordConnect = "CONNECT";              // terminal: opens one item
constexpr std::string_view kWordGetTask = "GETTASK";              // PC, download: the item is the task
constexpr std::string_view kWordGetData = "GETDATA";              // PC, download: a lookup or data file
constexpr std::string_view kWordSendTask = "SENDTASK";            // PC, upload: the task follows
constexpr std::string_view kWordSendData = "SENDDATA";            // PC, upload: a lookup file follows
constexpr std::string_view kWordGetSource = "GETSOURCE";          // terminal: the item's kind?
constexpr std::string_view kWordSetSource = "SETSOURCE";          // PC: + kind
constexpr std::string_view kWordGetNum = "GETNUM";                // terminal: the item's number?
constexpr std::string_view kWordSetSourceNum = "SETSOURCENUM";    // PC: + number
constexpr std::string_view kWordReadyToSend = "READYTOSEND";      // terminal, download
constexpr std::string_view kWordSendMeFileName = "SENDMEFILENAME";  // PC, download
constexpr std::string_view kWordSetFile = "SETFILE";              // terminal: announces a file
constexpr std::string_view kWordReady = "READY";                  // PC; terminal on upload
constexpr std::string_view kWordSendMe = "SENDME";                // PC, download: the next piece
constexpr std::string_view kWordSet = "SET";                      // terminal: asks for the transfer
constexpr std::string_view kWordFileGet = "FILEGET";              // PC: the file may come / is ready
constexpr std::string_view kWordGetFileName = "GETFILENAME";      // terminal, upload
constexpr std::string_view kWordStopData = "STOPDATA";            // both: the item is complete
constexpr std::string_view kWordErrorBase = "ERRORBASE";          // terminal: cannot serve the item

// "SETSOURCE" or "SETSOURCENUM" followed by a decimal number.
std::string NumberedWord(std::string_view word, int number);

// ---- sizes
constexpr std::size_t kDownloadMessageMax = 3000;   // one receive on the download side
constexpr std::size_t kUploadMessageMax = 65535;    // one receive on the upload side
constexpr std::size_t kUploadPieceSize = 1024;
constexpr std::size_t kExchangePathMax = 260;       // a path of the program, without its zero
constexpr std::size_t kReceivedNameMax = 255;       // one file-name component
constexpr std::size_t kDownloadFolderMax = 255;     // the folder text of the settings record
constexpr std::size_t kUploadPathMax = 255;         // the upload path of the settings record
constexpr int kUploadWaitSeconds = 25;

// ---- item kinds and codes
constexpr int kKindTask = 0;
constexpr int kKindLookup = 1;
constexpr int kKindForm = 2;
constexpr int kExchangeLookups = static_cast<int>(kLookupCount);  // lookup files 1..5
constexpr int kExchangeForms = static_cast<int>(kFormCount);      // forms 1..20
constexpr int kDownloadPositions = 1 + kExchangeLookups + kExchangeForms;  // 26

enum class FileMode : std::uint8_t { overwrite = 1, skip = 2, append = 3 };

// The download choices of the transfer settings record (its folder and port
// are kept with the settings file). The dialogs copy it as a whole.
struct DownloadChoices {
    FileMode fileMode = FileMode::overwrite;
    std::int32_t itemCode = 0;  // 0 the task, 1..5 a lookup file, 6..25 the data file of form code - 5
    std::array<std::int32_t, kLookupCount> lookupFlags{};
    std::array<std::int32_t, kFormCount> dataFlags{};
    std::int32_t downloadTask = 0;
    std::int32_t downloadAll = 0;
};

// One item the download asks the terminal for.
struct DownloadItem {
    int position;  // 0 the task, 1..5 lookup files, 6..25 forms 1..20
    int kind;      // kKindTask, kKindLookup, kKindForm
    int number;    // 0, the lookup file's number or the form's number
    int itemCode;  // the position
};

// The wanted items in the order they are asked for.
std::vector<DownloadItem> WantedDownloadItems(const DownloadChoices& choices);
DownloadItem DownloadItemAt(int position);

// Whether `name` is a plain file name the program may create inside the
// download folder: 1 to 255 characters, none of them a control character,
// a path separator, a drive or stream colon or one of <>"|?*; not "." or
// "..", no trailing dot or blank, and not a device name (CON, PRN, AUX, NUL,
// COM1..9, LPT1..9, CONIN$, CONOUT$, with or without an extension).
bool IsSafeReceivedFileName(std::string_view name);

// The file a received name is stored in: folder, "\", the name, and ".txt"
// for every item but the task. Empty when the name is not safe or the path
// would not fit the program's path buffer.
std::string DownloadFilePath(std::string_view folder, std::string_view name, int itemCode);

// ---- the download side

// The files the download writes. Each item is received into a file beside
// its target and put in place only when it arrived whole: until then the
// target keeps what it held. One item at a time.
class IDownloadFiles {
public:
    virtual ~IDownloadFiles() = default;
    virtual bool exists(const std::string& path) = 0;
    // Begins an item that replaces the file at `path` (or creates it).
    virtual bool create(const std::string& path) = 0;
    // Begins an item that is added to the end of the existing file at `path`.
    virtual bool openAtEnd(const std::string& path) = 0;
    // Adds received bytes to the item.
    virtual bool append(std::string_view bytes) = 0;
    // The item is whole: puts it in place. False when that failed; the target
    // then keeps what it held.
    virtual bool commit() = 0;
    // Gives the item up: what it received is removed, the target keeps what it held.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// Files on disk: the item goes into a ReplacementFile beside its target (for
// an item added to the end, a copy of the target followed by the item).
class DiskDownloadFiles : public IDownloadFiles {
public:
    DiskDownloadFiles() = default;
    ~DiskDownloadFiles() override { close(); }
    DiskDownloadFiles(const DiskDownloadFiles&) = delete;
    DiskDownloadFiles& operator=(const DiskDownloadFiles&) = delete;

    bool exists(const std::string& path) override;
    bool create(const std::string& path) override;
    bool openAtEnd(const std::string& path) override;
    bool append(std::string_view bytes) override;
    bool commit() override;
    void close() override;
    bool isOpen() const override { return replacement_.pending(); }

private:
    ReplacementFile replacement_;
};

// How one item of the download ended.
enum class ItemEnd {
    running,       // the dialogue goes on
    complete,      // "STOPDATA": the item arrived whole and is in place
    noFile,        // "STOPDATA" before any file name came: nothing was written
    terminalError, // "ERRORBASE": the terminal gave the item up
    skipped,       // the file exists and the mode keeps it: dropped without a message
    cannotCreate,  // the file cannot be created, written or put in place, or its name is refused
    connectionLost,  // an answer did not go whole, or the connection failed or closed first
    stopped,       // the user's Cancel ended the download
};

// The message of an item that did not arrive (0: none): 3782 "Cannot create
// this file !!" for a file that cannot be created, written or put in place,
// 4421 "File transfer failed" for an item the terminal gave up or whose
// connection failed before it was whole.
// An item that ended without a file says that no file came.
int ItemEndMessage(ItemEnd end);
// Whether a download of `wanted` items counts as a success ("Import ok"):
// every item ended, each arrived whole or was skipped by the file mode, and at
// least one arrived.
bool DownloadSucceeded(const std::vector<ItemEnd>& ends, std::size_t wanted);

// What the server does after one received message.
struct DownloadStep {
    std::string reply;      // the word to send; empty: nothing
    ItemEnd end = ItemEnd::running;
    int statusText = 0;     // a status text id to show (0: none)
};

// The dialogue of one item over one connection.
class DownloadSession {
public:
    DownloadSession(IDownloadFiles& files, std::string folder, FileMode mode, const DownloadItem& item)
        : files_(files), folder_(std::move(folder)), mode_(mode), item_(item) {}

    // One received message: exactly the bytes of one receive call.
    DownloadStep onMessage(std::string_view message);
    // The same, with the answer sent through `send` (one call; false unless
    // every byte went). An answer that cannot be sent ends the item with
    // `connectionLost` and gives its file up.
    DownloadStep answer(std::string_view message, const std::function<bool(std::string_view)>& send);
    // The path of the file this item writes (after its name arrived).
    const std::string& path() const { return path_; }

private:
    DownloadStep openFile(std::string_view name);

    IDownloadFiles& files_;
    std::string folder_;
    FileMode mode_;
    DownloadItem item_;
    std::string path_;
};

// ---- the upload side

// The file the upload sends.
class IUploadSource {
public:
    virtual ~IUploadSource() = default;
    virtual bool open(const std::string& path) = 0;
    virtual std::uint64_t size() const = 0;
    // The next bytes, at most `capacity`; 0 at the end of the file or on an error.
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

class DiskUploadSource : public IUploadSource {
public:
    DiskUploadSource() = default;
    ~DiskUploadSource() override { close(); }
    DiskUploadSource(const DiskUploadSource&) = delete;
    DiskUploadSource& operator=(const DiskUploadSource&) = delete;

    bool open(const std::string& path) override;
    std::uint64_t size() const override { return size_; }
    std::size_t read(char* buffer, std::size_t capacity) override;
    void close() override;
    bool isOpen() const override { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

enum class UploadEnd {
    running,
    sent,           // "STOPDATA" answered: "Export ok" once every send succeeded
    terminalError,  // "ERRORBASE": message 2880
    cannotOpen,     // the upload file does not open: message 3781
};

struct UploadStep {
    std::string reply;       // a word or a piece of the file; empty: nothing
    bool fileOpened = false; // the transfer began: progress dialog, status 2865
    int progress = -1;       // the progress bar's new position, -1: unchanged
    UploadEnd end = UploadEnd::running;
};

// The name the terminal is given for the upload path: the characters after
// its last backslash, without the suffix "tmp" of a temporary task copy.
std::string UploadFileName(std::string_view path, bool taskMode);
// The temporary copy of the task that the upload sends: the task path and
// "tmp"; empty when that does not fit the program's path buffer.
std::string TemporaryTaskPath(std::string_view taskPath);
// Whether an upload path is a full path (its third character a backslash).
bool IsFullUploadPath(std::string_view path);

class UploadSession {
public:
    // `lookupIndex`: 0..4; `taskMode`: the task's temporary copy is sent.
    UploadSession(IUploadSource& source, std::string path, bool taskMode, int lookupIndex)
        : source_(source), path_(std::move(path)), taskMode_(taskMode), lookupIndex_(lookupIndex) {}

    UploadStep onMessage(std::string_view message);

    // Progress arithmetic: total bytes, position 0..100, bytes since the last step.
    std::uint64_t total() const { return total_; }
    int position() const { return position_; }

private:
    UploadStep nextPiece();

    IUploadSource& source_;
    std::string path_;
    bool taskMode_;
    int lookupIndex_;
    std::uint64_t total_ = 0;
    int position_ = 0;
    std::uint64_t sinceStep_ = 0;
};

}  // namespace daskor
