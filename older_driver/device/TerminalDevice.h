// A DOS terminal with the older command protocol on a serial line, directly
// or through an IR cradle: the single exchange (sendCommand), the service
// commands, the port set-up and the IR adapter handshake, and the record
// transfers (putRecord, getRecord and the file transfers).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ITerminalDevice.h"
#include "commonTermDev.h"
#include "serial/SerialPort.h"

// Makes the serial port object for a port name (the platform's port by default).
using SerialPortFactory = std::function<std::unique_ptr<SerialPort>(const char* name)>;
std::unique_ptr<SerialPort> makePlatformSerialPort(const char* name);

class TerminalDevice : public ITerminalDevice {
public:
    explicit TerminalDevice(SerialPortFactory factory = makePlatformSerialPort);
    ~TerminalDevice() override;

    // Without effect on a DOS terminal.
    void setImportPath(const std::wstring&) override {}
    void setExportPath(const std::wstring&) override {}
    void setIpAddress(const std::wstring&) override {}
    void setIpPort(int) override {}
    void setDbIndex(int) override {}
    int chooseDevice(std::wstring&, int&) override { return 1; }
    void setNetIfaceName(const std::string&) override {}
    std::string getNetIfaceName() override { return std::string(); }
    void setNetIfaceIndex(unsigned) override {}
    int getNetIfaceIndex() override { return 0; }

    // Service commands.
    int pingDevice() override;
    int getFreeMemory() override;
    int getSN(std::string& serial) override;
    int getTime(std::string& clock) override;
    int updateTime() override;
    int getCurrentState(char* buffer) override;
    int checkVersion() override;
    int pingCradle() override { return 0; }
    int getDataCount(int document) override;
    int getRecordsCount(int database) override;
    int finish() override;
    int clearDBField(int database, int field) override;
    int clearTable(int table) override;
    int clearDoc(int document) override;
    int clearDB(int database) override;

    // Record transfers.
    int tableToFile(int table, const TerminalPath& path, const char* prefix) override;
    int getRecord(int number, const char* prefix) override;
    int getRecord(int table) override;
    int putRecord(int table, bool update, bool raw) override;
    int fileToBase(int table, const TerminalPath& path, bool update) override;
    bool isDataOverrun() override { return dataOverrun; }
    int getAllFields(char* buffer) override;
    int dataFromFields(char* const* buffers) override;
    int dataFromFields(std::vector<std::string>& texts) override { return termDev.dataFromFields(texts); }
    int dataToFields(const char* const* texts) override { return termDev.dataToFields(texts); }
    int dataToFields(const std::vector<std::string>& texts) override { return termDev.dataToFields(texts); }

    // Port and line.
    void setCommTimeOut(unsigned ms) override;
    int closeComm() override;
    int initComm() override;
    int openIrDA() override;
    int testIrDA(unsigned setting) override;
    bool isInitComm() const override { return serialPort != nullptr; }
    int sendCommand(const char* text) override;
    const char* getPort() override { return portName.c_str(); }
    int setPort(const char* name) override;
    int getBaudrate() override { return static_cast<int>(baudrate); }
    int setBaudrate(int setting) override;
    bool isEnabled() override { return serialPort != nullptr && serialPort->isOpened(); }

    // Settings.
    unsigned getSink() override { return termDev.getSink(); }
    int setSink(unsigned table) override { return termDev.setSink(table); }
    unsigned getDestination() override { return termDev.getDestination(); }
    int setDestination(unsigned table) override;
    unsigned getSource() override { return termDev.getSource(); }
    int setSource(unsigned table) override;
    bool getClearAfterDownload() const override { return clearAfterDownload; }
    void setClearAfterDownload(bool clear) override { clearAfterDownload = clear; }
    bool getIR() override { return ir; }
    int setIR(bool value) override {
        ir = value;
        return 0;
    }
    unsigned getWaitTime() override { return waitTime; }
    int setWaitTime(unsigned ms) override;
    int setParameters(const char* port, int setting, bool irFlag, unsigned wait) override;
    int getParameters(char* port, int* setting, bool* irFlag, unsigned* wait) override;
    void getDelimiters(unsigned char* database, unsigned char* document) override {
        termDev.getDelimiters(database, document);
    }
    unsigned char getDatabaseSeparator() const override { return termDev.getDatabaseSeparator(); }
    void setDatabaseSeparator(unsigned char s) override { termDev.setDatabaseSeparator(s); }
    unsigned char getDocumentSeparator() const override { return termDev.getDocumentSeparator(); }
    void setDocumentSeparator(unsigned char s) override { termDev.setDocumentSeparator(s); }
    int getLastError() const override { return termDev.getLastError(); }
    const char* getErrorString(int code) const override { return termDev.errorText(code); }

    // The exchange over a text that may hold zero bytes (record frames): the
    // bytes up to and including the first CR are sent.
    int sendCommand(const std::string& text);
    const std::string& reply() const { return termDev.reply; }
    const std::array<std::string, commonTermDev::kFieldCount>& fields() const { return termDev.fields; }
    unsigned retries() const { return retryCount; }
    unsigned sequenceNumber() const { return sequence; }
    SerialPort* port() { return serialPort.get(); }

    // The port's ESpeed index of a speed setting 1..5 (115200 .. 9600); -1 for another.
    static int speedIndex(unsigned setting);
private:
    // The service exchange: port check, command, then the first reply word
    // found decides: its code (0 = success) or, when none is found, -2.
    struct Word {
        const char* word;
        int code;
    };
    int serviceExchange(const std::string& command, std::initializer_list<Word> words, bool& decided, int& code);
    // The value of a count's reply, or -1 with the error that refuses it.
    int countReply();
    int fail(int code) {
        termDev.setLastError(code);
        return -1;
    }
    int succeed() {
        termDev.setLastError(DeviceError::kOk);
        return 0;
    }
    bool portOpen() const { return serialPort != nullptr && serialPort->isOpened(); }
    void clearFields() {
        for (std::string& f : termDev.fields)
            f.clear();
        moreFields.clear();
    }
    int writeFrame(const std::string& bytes);
    // Reads off the answers still owed to a command sent `count` times more
    // than it was answered (see sendCommand); returns how many came whole.
    // Where it stops inside a reply it has begun, sets restToCome.
    unsigned readLateAnswers(unsigned count);
    // A reply was begun and not ended when readLateAnswers stopped: its rest
    // may still come, and the first reply that ends after it cannot be told
    // from that rest (the terminal answers in order: that reply ends it).
    bool restToCome = false;
    // Where the reply of a record exchange whose command went more than once
    // begins (`sentAt` holds the reply's length at each send), or none when
    // its bytes cannot tell.
    std::optional<std::size_t> replyStart(const std::vector<std::size_t>& sentAt, const std::string& mark,
                                          const std::vector<const char*>& words);
    // Whether the reply of an exchange without a mark is whole (see
    // serviceReply), and how many of its command's sends are left without a
    // reply shown to answer them.
    struct ServiceReply {
        bool whole = false;
        unsigned unanswered = 0;
    };
    ServiceReply serviceReply(const std::vector<std::size_t>& sentAt, unsigned before, bool startDropped);
    // The exchange of sendCommand for a record command whose replies carry
    // `mark` (OlderFrame::uploadMark, downloadMark) or are one of its `words`;
    // the mark is empty for a command whose replies show nothing of the
    // command they answer.
    int exchange(const std::string& text, const std::string& mark, const std::vector<const char*>& words);
    // The replies still owed to the record command answered last, which went
    // again after a silence: they carry its mark, so the next record of the
    // same direction tells them from its own as they come, without a wait.
    // Any other command reads them off first (readOwedReplies).
    struct OwedReplies {
        unsigned count = 0;
        std::string mark;
    };
    OwedReplies owedReplies;
    void readOwedReplies();
    // Starts the download of a table unless the terminal already gives that
    // one: the download the terminal has open for another table is ended
    // (OVER) first, then the terminal's count of records is taken, so that an
    // end of data before that count is a failure.
    int beginRead(const std::string& prefix, int number);
    // Ends the download the terminal has open, if any (OVER): a table read
    // whole then starts from its first record.
    int endOpenRead();
    void pause(unsigned ms);

    SerialPortFactory makePort;
    commonTermDev termDev;
    std::unique_ptr<SerialPort> serialPort;
    std::string portName;
    unsigned baudrate = 1;
    bool ir = false;
    unsigned waitTime = 300;
    unsigned retryCount = 35;
    unsigned readTimeout = 300;  // the port's read timeout, as last set (ms)
    bool clearAfterDownload = true;
    std::uint8_t irByte = 0;
    unsigned sequence = 0;
    bool dataOverrun = false;
    // The fields of the last record received beyond the eighth; only a table
    // read into a file (keepEveryField) takes such a record.
    std::vector<std::string> moreFields;
    bool keepEveryField = false;
    // The download the terminal has open: the table (command prefix and
    // number), the count it gave before the first record, the records received.
    struct OpenRead {
        bool open = false;
        std::string prefix;
        int number = 0;
        long expected = 0;
        long received = 0;
    } openRead;
};
