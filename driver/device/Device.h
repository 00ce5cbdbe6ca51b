// Device: one connection of the driver to one terminal.
//
// Transports by model: 0 and 1 are DOS terminals with Q4 firmware on a serial
// line (directly or in an IR cradle), 7 is a terminal behind the RDP relay
// server, any other model is a LAN terminal (TCP with the LANRequest header).
// The port name "ZRC" selects the relay whatever the model.
//
// Every DOS command goes through sendCommand (checksum, CR, write, read the
// answer line, resend on silence, bad checksum, "NAK" or "ERR13"). Errors are
// recorded in the owner (the driver object) with Russian and English texts.
// Device takes no locks; every operation blocks the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SDCardSearch.h"
#include "UploadRecord.h"

class DeviceOwner;
class DBFCreator;
class tcp_client;
struct RDPRequest;
struct LANRequest;
namespace RecordLines {
struct Line;
}
namespace PltTools {
class Itools;
}
namespace Serial {
class Port;
}

// Driver error codes raised by the terminal link (the terminal's own numbers
// 0..34 are in TerminalErrors.h).
namespace DeviceError {
constexpr long PortInUse = 5;            // serial port held by another program
constexpr long LanConnect = 401;         // LAN terminal does not accept the connection
constexpr long IRCradleNotFound = 901;   // no IR cradle speed answered
constexpr long TransferBroken = 910;     // "OVR": to a record put, or the end of a record read; a download
                                         // whose records and count disagree
constexpr long CarriageReturn = 925;     // a text for the terminal holds a CR
constexpr long SplittingValue = 926;     // a record value holds the delimiter or a LF: it would split its record;
                                         // or a text-file line holds more fields than a record: it would be cut
constexpr long ExchangeOpen = 927;       // a reading or an upload is open on the device: another cannot start
constexpr long NoDelimiter = 930;        // the database's field delimiter is unknown: no record can be joined or split
constexpr long CountRefused = 931;       // the terminal refused to give its record count ("NAK" to "GREC"/"GDFC")
constexpr long RdpServer = 330;          // relay server answer missing or malformed
constexpr long RdpDevice = 331;          // relay reports the terminal unreachable
}  // namespace DeviceError

// Decimal time text of the host's local time, "%Y%m%d%H%M%S" (14 digits):
// the terminal clock format.
std::string CurrentDateTime();

// Sleeps the given number of seconds: the pause between connection attempts.
void WaitSerialPort(long seconds);

class Device {
public:
    static constexpr int kFieldCount = 8;  // database fields 1..8

    // Settings at their defaults; the owner is looked up in the add-in registry
    // under "Tamsel".
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- owner ----
    // Replaces the owner that receives the errors (null: errors are not kept).
    // The card this device used is forgotten: the new owner knows nothing of
    // what the device took.
    void setOwner(DeviceOwner* newOwner);
    DeviceOwner* getOwner() const { return owner; }

    // ---- settings (copied from the driver object right after construction) ----
    // Speed codes 1..5 mean 115200, 57600, 38400, 19200, 9600; other values are
    // baud rates.
    void setPort(const std::string& name, long newSpeed, long newTimeout);
    // Also triples the serial time-out (whatever the flag): the cradle needs it.
    void setUseIR(bool flag);
    void setDBDest(long value) { dbDest = value; }
    long getDBDest() const { return static_cast<long>(dbDest); }
    void setDBSrc(long value) { dbSrc = value; }
    long getDBSrc() const { return static_cast<long>(dbSrc); }
    void setIgnoreSD(bool flag) { ignoreSD = flag; }
    void dosWifiUseSD() { dbOnSD = true; }
    void setDBDelimeter(const std::string& text) { dbDelimeter = text; }
    void setFDDelimeter(const std::string& text) { fdDelimeter = text; }
    void setChooseBeforeExchange(bool flag) { chooseBeforeExchange = flag; }
    void setClearOnUpload(bool flag) { clearOnUpload = flag; }
    void setClearBeforeUpload(bool flag) { clearBeforeUpload = flag; }
    bool getClearBeforeUpload() const { return clearBeforeUpload; }
    void setResizeOnUpload(bool flag) { resizeOnUpload = flag; }
    void setCustomFields(bool flag) { customFields = flag; }
    void setParseGS1(bool flag) { parseGS1 = flag; }
    void setMinGS1Length(long value) { minGS1Length = value; }
    // Copies 8 goods field codes (terminal fields 1..8).
    void setUploadField(const long* codes);
    void setDownloadField(const long* codes);
    void setModel(long value) { model = value; }
    long getModel() const { return static_cast<long>(model); }
    void setLanDeviceSearcher(bool flag) { lanDeviceSearcher = flag; }
    void setLanDeviceIPAddr(const std::string& address) { lanDeviceIPAddr = address; }
    void setLanDeviceIPPort(long value) { lanDeviceIPPort = value; }
    void setLanDeviceInterface(long value) { lanDeviceInterface = value; }
    void setRDPAddr(const std::string& address) { rdpAddr = address; }
    void setRDPPort(long value) { rdpPort = value; }
    bool isBusy() const { return busy; }
    // Error 927: an exchange is open on the device, another cannot start.
    void recordExchangeOpen();

    // ---- read-only views of the state (logs, tests, the host object) ----
    const std::string& getPortName() const { return portName; }
    long getSpeed() const { return static_cast<long>(speed); }
    long getTimeout() const { return static_cast<long>(timeout); }
    bool getUseIR() const { return useIR; }
    const std::string& getLanDeviceIPAddr() const { return lanDeviceIPAddr; }
    long getLanDeviceIPPort() const { return static_cast<long>(lanDeviceIPPort); }
    long getLanDeviceIndex() const { return static_cast<long>(lanDeviceIndex); }
    const std::string& getDeviceSerial() const { return deviceSerial; }
    const std::string& getDBDelimeter() const { return dbDelimeter; }
    const std::string& getFDDelimeter() const { return fdDelimeter; }
    uint32_t getFieldsCount() const { return fieldsCount; }
    long getRecordLength() const { return static_cast<long>(recordLength); }
    long getTerminalVersion() const { return static_cast<long>(terminalVersion); }
    uint64_t getSequence() const { return sequence; }
    bool usesDBOnSD() const { return dbOnSD; }
    // The SD card folder this device's terminal line (cardLine) used whole
    // on its last exchange with a card, in this device or in another of the
    // same owner on the same line; "" after a failed one or none, or when
    // another line took the folder since.
    std::string getCardFolderUsedLast() const;
    // The terminal line whose SD card the owner keeps across Close and Open:
    // a DOS terminal's port, a LAN terminal's name (its address without one).
    std::string cardLine() const;
    long getConnectRetries() const { return static_cast<long>(connectRetries); }
    void setConnectRetries(long value) { connectRetries = value; }

    // ---- connection ----
    // Opens the connection of the model; true at once when it is already open.
    bool openPort();
    // Closes the TCP connection (models above 1) or flushes and closes the
    // serial port. Always true.
    bool closePort();
    // IR cradle presence test on the open serial port: 0x0F echoed.
    bool pingIR();
    // Copy fieldPos / fieldLength into the caller's eight integers; true.
    bool getFieldsPos(int32_t* out);
    bool getFieldsLength(int32_t* out);

    // Replaces the serial port object (another platform implementation, or a
    // test double); the old one is closed and dropped.
    void setSerialPort(std::unique_ptr<Serial::Port> newPort);
    Serial::Port& serialPort() { return *port; }
    // Replaces the platform tools that open the LAN terminal chooser (null:
    // the process-wide tools of GetTools).
    void setTools(PltTools::Itools* newTools) { tools = newTools; }

    // ---- Q4 DOS command exchange ----
    // Appends checksum and CR (in place).
    static void addCRC(std::string& text);
    // True when the text ends with the checksum of the rest and CR.
    static bool checkAnswer(const std::string& text);
    // One command exchange: `tries` answer reads, the command written again
    // after every `resendEvery`-th silent read and after every bad checksum,
    // "NAK" or "ERR13". `answer` gets the answer text without checksum and CR.
    // Errors: 33 no answer, 34 nothing could be written, 925 a command text
    // holding a CR (refused, nothing sent), or the connection error.
    bool sendCommand(const std::string& command, std::string& answer, int tries, int resendEvery,
                     bool readAnswer);
    // One request to the RDP relay and its 16-byte answer (5 s). Error 330.
    bool sendRDPCommand(const RDPRequest& request, RDPRequest& answer, bool wait);

    // ---- terminal service commands ----
    bool readDBParams();
    bool isDBOnSD(long database);
    bool getDBDelimiter(std::string& out);
    bool clearTable();
    bool clearDoc(long number);
    bool clearBase(long database);
    bool clearBDField(long database, long field);
    bool getFreeMemory(long& out);
    bool getFreeMemorySD(long& out);
    bool getSerialNumber(std::string& out);
    bool getTime(std::string& out);
    // `time` must be 14 digits, "%Y%m%d%H%M%S".
    bool setTime(const std::string& time);
    bool updateTime();
    bool getDataFileCount(long document, long* out);
    bool getRecordCount(long database, long* out);
    bool getDataFileDelimiter(std::string& out);
    bool startReadFile(long document);
    bool startReadDB(long database);
    bool startPutDB(long database);
    bool putDBRecord(const std::string& f1, const std::string& f2, const std::string& f3, const std::string& f4,
                     const std::string& f5, const std::string& f6, const std::string& f7, const std::string& f8,
                     bool update);
    bool stopTransmittion();
    bool buzzer(long a, long b, long c, long d);
    bool checkVersion2();
    bool ping();
    // The next record of the reading open on the device (a document's when
    // `document`, else a database's): a record (`out`, empty when the answer
    // carries none), the end the terminal gave ("OVR": the reading is over,
    // nothing is recorded), or a failure with its error recorded.
    enum class RecordRead { Record, End, Failed };
    RecordRead readNextRecord(bool document, std::string& out);
    // As the downloads take it: the end of a document is true with an empty
    // record (the device is no longer busy), the end of a database read false.
    bool readRecordBD(std::string& out);
    bool readRecordFile(std::string& out);
    // Error 910 naming the end of a record read: for a caller that reads
    // record by record until a read fails.
    void recordReadEnd();

    // ---- task and firmware transfer with a DOS terminal (DeviceTask.cpp) ----
    // Each pings first (false at once when the terminal does not answer).
    // Paths are narrow UTF-8 texts. Errors: 211/212 (task file), 201/202
    // (firmware file), the terminal's "ERR" numbers, 33 and 404.
    // Sends the task image of a DOS task file (after its 12-byte header);
    // true when the terminal accepted the whole task. Leaves the port closed
    // with ten reconnection attempts for the next command.
    bool uploadTask(const std::string& path);
    // Reads the terminal's task into a DOS task file (header with the
    // terminal's version, the image, the converted bytes); true when the whole
    // task came and the file was written. Leaves the connection open.
    bool downloadTask(const std::string& path);
    // Sends a firmware file as text lines; true when every piece was accepted
    // and "OUFW" was sent. Leaves the port closed with ten reconnection
    // attempts, after a one-second pause while the terminal restarts.
    bool uploadFirmware(const std::string& path);
    // The pause after a firmware upload while the terminal restarts (1 s;
    // tests shorten it).
    void setFirmwareRestartPause(long seconds) { firmwareRestartPause = seconds; }

    // ---- database upload (DeviceUpload.cpp) ----
    // Adds one goods record (texts in the terminal's code page) to the upload
    // open on the device, opening it at the first record. `last`: the record
    // belongs to the final portion. Command road: one "NPDB"/"NUDB" per
    // record after "SPDB"; SD road: into the database built in memory; LAN
    // and relay: one line into the exchange buffer.
    bool sendNamedField(const UploadRecord::GoodsValues& values, bool last);
    // The record form of the upload: the terminal's delimiter and field
    // lengths (from its last database parameters) and the driver's settings.
    UploadRecord::Layout uploadLayout() const;
    // Finishes the open upload ("NOVR", the files on the SD card, the LAN or
    // relay request with the buffer); false at once when none is open. The
    // device is not busy afterwards.
    bool endFieldSendingFrom1C();
    // Fills database `database` from a delimited text file (path in UTF-8),
    // one record per line; `update` sends "NUDB" instead of "NPDB".
    bool fileToBase(long database, const std::string& path, bool update);

    // Waits of the upload; tests shorten them.
    struct UploadTimings {
        int lanAnswerSeconds = 10;     // each LAN answer read
        int relayAnswerSeconds = 20;   // each relay answer read
        int relayEmptyReads = 3;       // relay reads that bring nothing before giving up
        int relayPauseMs = 300;        // after the relay request
        int diskModePauseMs = 3000;    // after "OPSD", while the card comes up on the host
        long cardSearchSeconds = 15;   // each of the two SD card searches
    };
    void setUploadTimings(const UploadTimings& timings) { uploadTimings = timings; }
    // The mount list in which the SD card is searched (empty: the owner's,
    // else the system's).
    void setCardMounts(MountListSource source) { cardMounts = std::move(source); }
    const std::string& getExchangeBuffer() const { return exchangeBuffer; }

    // ---- table download and downloads to files (DeviceDownload.cpp) ----
    // Reads database DBSrc (1..100) or document DBSrc - 100 (above 100) and
    // appends the table XML to `text` (UTF-8; terminal text is Windows-1251).
    // Roads: LAN request, the database file on the SD card (read whole, or
    // refused when it ends within a record, 929), or the Q4 reading (the
    // record count, "SGDB"/"SGDF", then "NGDB"/"NGDF" until "OVR"). Records
    // that disagree with the count, either way, are error 910 naming both
    // numbers; a count refused ("NAK") is 931; a record of more fields than
    // a table row holds is refused by name (926). A reading left open by
    // startReadDB/startReadFile is ended ("NOVR") and the table read from
    // its first record; an upload open on the device is 927. Empty fields
    // keep their places. True only for the whole table; on failure the
    // owner's last error says why.
    bool getTableTo1C(std::string& text);
    // Database `database` (1, 2, ...) to a text file, one record per line,
    // every field joined by the database delimiter (empty fields in their
    // places); a LAN payload is written unchanged. Sets DBDest to
    // `database`. Counted, and started afresh, as getTableTo1C. The file is
    // replaced only when the whole database has come: a failed download
    // leaves the file that was there.
    bool baseToFile(long database, const std::string& path);
    // Document `document` (1, 2, ...) to a text file, one record per line as
    // the terminal sent it, read to the terminal's "OVR"; replaced as
    // baseToFile does. Records that disagree with the count (910), or a
    // document of no record (404), are an error.
    bool dataToFile(long document, const std::string& path);
    // The barcode as the host is to see it (GS1 in readable form when the
    // parse-GS1 setting asks for it); Exchange::barcodeEnc.
    std::string barcodeEnc(const std::string& barcode) const;
    // Terminal text (Windows-1251) escaped for an XML attribute; Exchange::xmlEncode.
    static std::string xmlEncode(const std::string& text);

    // Largest LAN payload read (256 MiB, some five million records): a
    // longer announced length is refused without reading, since the length
    // is only the peer's claim.
    static constexpr std::size_t kMaxLanPayload = std::size_t(256) << 20;
    // Memory reserved at once for a payload; more grows as bytes arrive.
    static constexpr std::size_t kLanReserveAtOnce = std::size_t(16) << 20;
    // Waits of the downloads; tests shorten them.
    struct DownloadTimings {
        int lanAnswerSeconds = 30;     // the LAN answer header
        int lanPayloadSeconds = 5;     // each payload receive, and the trailer
        int diskModePauseMs = 3000;    // after "OPSD", while the card comes up on the host
        long cardSearchSeconds = 15;   // each of the two SD card searches
    };
    void setDownloadTimings(const DownloadTimings& timings) { downloadTimings = timings; }

private:
    // Error recording (nothing is kept without an owner).
    void recordError(long code, const std::wstring& russian, const std::wstring& english);
    // Error 910: the terminal ended a transfer ("OVR") before its end.
    void recordTransferBroken();
    // Error 910 for a download whose records and the terminal's count of
    // them disagree: "the terminal counted 3 records and sent 5".
    void recordCountDisagrees(long counted, long sent);
    // The terminal's error number (0..34 from the table, else "Unknown error").
    void recordTerminalError(long code);
    // Error 404: an answer that is none of those the command is answered
    // with (text 0 of the terminal error table).
    void recordUnknownAnswer();
    // Records what an answer that is not the command's says: the number of an
    // "ERR" answer, 404 for "ERR" without a number and for any other answer.
    void recordAnswerError(const std::string& answer);

    bool openSerial();
    bool openLan();
    bool openRdp();
    bool initIRCradle();
    // The TCP connection is there and the peer has not closed it (a dead one
    // is closed, so that the next opening connects afresh).
    bool isTcpConnected();
    // Connects the TCP client to the relay (model 7) or to the LAN terminal
    // the device was opened for (the chooser is not shown again); on failure
    // records the connection's error and closes the client.
    bool connectTcp();
    // The device's one connection, ready for the next request: bytes already
    // waiting on it belong to an earlier request (an answer that came after
    // its request gave up, or a copy of one), so they go with the connection
    // and the request goes on a new one; a closed connection is opened anew.
    // False, with the connection's error recorded, when it cannot be opened.
    // A connection the host never opened (or closed) is opened only when
    // `openClosed`; otherwise the request finds none, as on a closed device.
    bool connectionForRequest(bool openClosed = false);
    // Ends an exchange that gave up without its whole answer: the connection
    // goes with whatever of the answer may still come, and the next request
    // opens a new one.
    void dropLanConnection(const char* where, const char* why);

    // The sequence digit of record commands, and its step after an "ACK".
    std::string sequenceDigit() const;
    void advanceSequence();

    // How one command exchange ended: an answer (or, without reading, the
    // command written), a failure that recorded its error (a CR in the text,
    // the connection, nothing written), or no answer left after the reads:
    // the terminal silent (or its answers garbled), every answer it gave
    // "NAK" (it does not know the command), or only answers that were not
    // this command's (another command's, or an "ACK" without this command
    // where its answers show it), read off.
    enum class CommandOutcome { Answered, Failed, Silent, NotUnderstood, OthersOnly };
    // sendCommand without recording the error of no answer.
    CommandOutcome exchangeCommand(const std::string& command, std::string& answer, int tries, int resendEvery,
                                   bool readAnswer);
    // The error of an exchange that ended without an answer: 33 for silence
    // and "NAK", 404 for answers that were all another command's.
    void recordNoAnswer(CommandOutcome outcome);
    // What one read of the terminal's line brought: nothing within the
    // time-out, the start of an answer that the time-out cut before its CR
    // (kept: the next read completes it), or a whole line.
    enum class LineKind { Silent, Cut, Whole };
    // Reads into `line` (a whole line: with its checksum and CR). A start
    // kept from a cut read that the line does not complete (the line is
    // whole without it) was an answer broken off of its own: `brokenStarts`
    // is 1 then.
    LineKind readAnswerLine(std::string& line, int& brokenStarts);
    // The start of an answer line that a read's time-out cut before its CR.
    std::string answerStart;
    // Reads off the answers still owed to a command sent `owed` times more
    // than it was answered, each within `resendEvery` reads.
    void readOffLateAnswers(int owed, int resendEvery);
    // The answers still owed to the command answered last, which went again
    // after a silence, when its answer showed the command it answers ("ACK"
    // and the command, as the record reads answer): the next command of the
    // same name (the next sequence digit) tells them from its own answers as
    // they come, without a wait. Any other command, or anything else that
    // uses the line, reads them off first (readOffOwedAnswers).
    struct OwedAnswers {
        int count = 0;          // sends not answered yet
        std::string command;    // the command they answer
        int resendEvery = 1;    // reads of the silence after which it went again
    };
    OwedAnswers owedAnswers;
    void readOffOwedAnswers();

    // Command with (tries, resendEvery) = (100, 20), answer read: the common case.
    bool simpleCommand(const std::string& command, std::string& answer);
    // "ACK" gives true; "ERR" records the terminal error; anything else false.
    bool ackCommand(const std::string& command);

    // LAN: the 8-byte header, then an 8-byte answer header within `seconds`.
    // OtherAnswer: a header with another index (the connection is closed).
    // NotConnected: the connection could not be opened (its error recorded).
    // Every outcome but Done and Refused closes the connection.
    enum class LanClear { Done, Refused, OtherAnswer, NotConnected, NotSent, NoAnswer };
    LanClear lanClearRequest(long command, long index, int seconds);
    // The database clear (command 4) of `index` (database - 1) with its
    // error: none for a refusal, 407 for another request's answer, 34 or 33
    // when not sent or not answered.
    bool lanClearDatabase(long index);
    // LAN document clear (command 8) with its text answer.
    bool lanClearDocument(long number);
    // Receives exactly `size` bytes (each receive waits at most `seconds`);
    // the count received.
    std::size_t tcpReceive(uint8_t* buffer, std::size_t size, int seconds);
    bool readRdpParams(long database, bool target);
    // Error 330: the relay gave no parameters of `database`.
    void recordNoRdpParams(long database);
    bool readFreeMemory(const char* command, long& out);
    bool readCount(const std::string& command, long* out);
    bool readText(const char* command, std::string& out);

    // ---- fields (in the order the driver object and the exchange services know them) ----
    std::unique_ptr<Serial::Port> port;
    std::string portName;
    int64_t speed = 0;
    int64_t timeout = 100;
    bool ignoreSD = false;
    bool useIR = false;
    int64_t dbDest = 0;
    int64_t dbSrc = 0;
    int64_t model = 1;
    int64_t terminalVersion = 0;
    bool parseGS1 = false;
    int64_t minGS1Length = 14;
    bool lanDeviceSearcher = false;
    std::string lanDeviceIPAddr;
    int64_t lanDeviceIPPort = 0;
    int64_t lanDeviceInterface = 0;
    std::string exchangeBuffer;  // LAN/RDP upload records, or a LAN download
    std::string dbDelimeter;
    std::string fdDelimeter;
    uint32_t fieldsCount = 0;
    std::string rdpAddr;
    int64_t rdpPort = 0;
    std::string relaySourceDelimeter;  // the relay's delimiter of database DBSrc
    bool chooseBeforeExchange = false;
    bool clearOnUpload = false;
    bool clearBeforeUpload = false;
    bool resizeOnUpload = false;
    bool customFields = false;
    bool busy = false;
    uint64_t sequence = 0;  // also the record counter of the SD-card database builder and of a LAN or relay upload
    uint64_t recordsSent = 0;  // command road: records the terminal took in the open upload ("SPDB" to "NOVR")
    std::array<int64_t, kFieldCount> fieldPos{};
    std::array<int64_t, kFieldCount> fieldLength{};
    int64_t recordLength = 0;
    bool dbOnSD = false;
    std::string sdMountPoint;
    std::string sdDBPath;
    std::string deviceSerial;
    int64_t lanDeviceIndex = -1;
    std::array<int64_t, kFieldCount> uploadField{};
    std::array<int64_t, kFieldCount> downloadField{};
    int64_t connectRetries = 1;
    // The SD-card database builder while one is built. Shared ownership carries
    // the builder's deleter, so this library needs no definition of it.
    std::shared_ptr<DBFCreator> dbfCreator;
    DeviceOwner* owner = nullptr;  // not owned
    std::unique_ptr<tcp_client> tcpClient;
    bool tcpOpened = false;  // the host opened the connection (openPort) and has not closed it
    PltTools::Itools* tools = nullptr;  // not owned; null = GetTools()

    // The steps of the task and firmware transfer (DeviceTask.cpp).
    struct TaskTransfer;
    long firmwareRestartPause = 1;  // seconds

    // ---- database upload (DeviceUpload.cpp) ----
    bool sendNamedFieldCommand(const UploadRecord::GoodsValues& values, const UploadRecord::Layout& layout);
    // Error 926: the record `number` of the upload (from 1), named by its
    // barcode (a goods record) or its first field (a record of fields), has
    // a value that would split it.
    void refuseSplittingRecord(unsigned long long number, const std::string& key, bool goods,
                               const UploadRecord::Split& split);
    // Whether a text-file line goes whole into a terminal record: error 925
    // for a line with a CR that does not end it, 926 for one with more
    // fields than a terminal record (each naming the line's number).
    bool fileLineFits(const RecordLines::Line& line, const std::string& delimiter);
    // Error 930 when `delimiter`, the one that joins or splits the fields of
    // the records on their way, is empty: the fields would run together
    // into one. True when it is known.
    bool delimiterKnown(const std::string& delimiter, const char* where);
    // The SD road's upload is given up (refused, or done with once the card
    // is written): the database built on the host is removed.
    void dropCardUpload();
    // The SD road's steps give 0 or the error code they recorded.
    long openCardUpload();
    long addCardRecord(const std::string& record, bool last);
    long sendField(const UploadRecord::FileFields& fields, bool last);
    // "OPSD" (no answer awaited), the port closed, a pause while the card
    // comes up on the host.
    void enterDiskMode();
    bool finishCard();
    bool finishLan();
    bool finishRelay();
    bool sendAll(const void* data, std::size_t size);
    // The terminal's answer to the put `request` (answers to another
    // request, or without the magic, are skipped).
    bool readLanPutAnswer(const LANRequest& request);
    UploadTimings uploadTimings;
    MountListSource cardMounts;
    MountListSource cardMountList() const;
    // The card folders the host's disks held just before the search for the
    // terminal's card (before "OPSD" on a DOS terminal; a LAN terminal's card
    // is shown to the host without a command): none of them is taken for its
    // card as new.
    std::vector<std::string> cardsBefore;
    void noteCardsBefore();
    // The terminal's card among the host's disks, the folder taken becoming
    // this line's (DeviceOwner::cardTaken). A DOS terminal told to show its
    // card (`toldToShow`): the one folder that appeared since
    // noteCardsBefore, searched up to twice for `seconds`; when none
    // appeared, the card its line used whole on its last exchange with a card
    // when it is still mounted as that exchange left it (CardStillShown). A
    // LAN terminal (not told): the one disk with a folder when the download
    // starts, at once, when no other line took it last (lanCardThere); else
    // the one that appears during the searches, or the one disk there at
    // their end on the same terms. "" with the error recorded: 920 (no card
    // folder at all) or 928 (the disks that may be the card, named, with what
    // the user can do, which differs for a LAN terminal).
    std::string searchCard(long seconds, const char* source, bool toldToShow);
    // The one folder of `folders` when no other line of the owner took it
    // last; "" otherwise (and without an owner, which knows of no other).
    std::string lanCardThere(const std::vector<std::string>& folders) const;
    // The exchange used the card folder whole (written, or read): the line's
    // card from now on, with what the folder holds now; "" when it failed
    // after the card was found.
    void cardUsed(const std::string& folder);
    // The waits of the card road: the owner's when it sets them, else
    // `pauseMs` after "OPSD" and `searchSeconds` for each search.
    CardWaits cardWaits(int pauseMs, long searchSeconds) const;
    bool cardDiskMode = false;  // "OPSD" sent: the terminal shows its card as a disk

    // ---- table download and downloads to files (DeviceDownload.cpp) ----
    enum class LanFetch { Data, NoData, Broken };
    // The LAN download exchange into the exchange buffer; `everyStatus`
    // records errors for statuses 10 and 11 as well as 12.
    LanFetch lanFetch(long command, long index, bool everyStatus);
    bool openReadingByCommand();
    // The delimiter at which the lines of a LAN payload are split.
    const std::string& lanDelimiter(bool document) const;
    // The disks there noted, "OPSD" (a DOS terminal; a LAN terminal gets no
    // command), the card searched among the host's mounts, the file path set.
    bool openCardReading(long database, bool reconnectAfter);
    // A LAN terminal's database `database` (1..3) lies on its SD card: the
    // location the LAN search recorded for this terminal is 2.
    bool lanDatabaseOnCard(long database) const;
    // The steps that use the exchange library's types (DeviceDownload.cpp).
    struct DownloadSteps;
    // Record count of the download source (DBSrc): "GREC" or "GDFC".
    bool countSourceRecords(long& count);
    // A whole download starts from the first record: a reading left open
    // (startReadDB, startReadFile) is ended with "NOVR"; any other exchange
    // open on the device (an upload, a task) refuses the download (927).
    bool endOpenReading(const char* where);
    // The reading opened last is a record reading (not an upload or a task).
    bool readingOpen = false;
    // Error 926 for record `number` (from 1) read back for a table: it holds
    // `fields` fields, more than a table row takes.
    void refuseWideRecord(unsigned long number, std::string_view record, const std::string& delimiter,
                          std::size_t fields);
    // Error 926 for record `number` (from 1) read back for a text file: its
    // byte `at` is a line feed, at which the record's line would end.
    void refuseBrokenLine(const char* where, unsigned long number, std::string_view record,
                          const std::string& delimiter, std::size_t at);
    void recordCantOpenDataFile();
    void recordDBFileNotFound();
    void recordLanWrongAnswer();
    // The error of a LAN answer's status: 404 (12), 402 (11), 403 (10);
    // any other status 407.
    void recordLanStatus(uint8_t status);
    DownloadTimings downloadTimings;
};
