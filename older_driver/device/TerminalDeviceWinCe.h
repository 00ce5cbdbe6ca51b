// A Windows CE or Android terminal running the maker's terminal software: it
// takes and gives a whole table at a time as one text file, the exchange file.
// This device turns the record calls of its owner into exchange files:
//
//   upload   - every putRecord appends one line to the local exchange file;
//              finish hands the file to the transport (sendFile);
//   download - the first getRecord has the transport fetch the terminal's file
//              (getFile) and reads it; every call gives the next line split
//              into the eight record fields.
//
// Exchange file: "Base" (tables 1..3) or "Form" (every other table) + the
// table number + ".txt"; one record per line, fields joined by one separator
// (uploads: the database separator, lines ending with CR LF, trailing
// separators dropped; downloads are split at the database separator for
// "Base" files and at the document separator for "Form" files), bytes as the
// owner gives them (Windows-1251).
//
// The transport is sendFile/getFile; TerminalDeviceWinCe_wi_fi carries them
// over TCP. The transport of this class only touches local files and never
// reports success, so this class is never used alone. The operations that
// serve DOS terminals (clock, memory, serial port, IR cradle, record
// commands) have fixed results here.
#pragma once

#include <cstddef>
#include <string>

#include "ExchangeFolder.h"
#include "ITerminalDevice.h"
#include "commonTermDev.h"

class TerminalDeviceWinCe : public ITerminalDevice {
public:
    TerminalDeviceWinCe() = default;
    ~TerminalDeviceWinCe() override;
    TerminalDeviceWinCe(const TerminalDeviceWinCe&) = delete;
    TerminalDeviceWinCe& operator=(const TerminalDeviceWinCe&) = delete;

    // Terminal-side folders of the exchange files (sent to / fetched from).
    void setImportPath(const std::wstring& path) override { importPath = path; }
    void setExportPath(const std::wstring& path) override { exportPath = path; }

    // Without effect here (the TCP device has an address, a port and a table).
    void setIpAddress(const std::wstring&) override {}
    void setIpPort(int) override {}
    void setDbIndex(int) override {}
    int chooseDevice(std::wstring&, int&) override { return 1; }
    void setNetIfaceName(const std::string&) override {}
    std::string getNetIfaceName() override { return std::string(); }
    void setNetIfaceIndex(unsigned) override {}
    int getNetIfaceIndex() override { return 0; }
    int pingDevice() override { return 0; }

    // DOS terminal operations: 0, nothing done.
    int getFreeMemory() override { return 0; }
    int getSN(std::string&) override { return 0; }
    int getTime(std::string&) override { return 0; }
    int updateTime() override { return 0; }
    int getCurrentState(char*) override { return 0; }
    int checkVersion() override { return 0; }
    int pingCradle() override { return 0; }
    int getDataCount(int) override { return 0; }
    int getRecordsCount(int) override { return 0; }
    int clearDBField(int, int) override { return 0; }
    int clearTable(int) override { return 0; }
    int clearDoc(int) override { return 0; }
    int clearDB(int) override { return 0; }
    void setCommTimeOut(unsigned) override {}
    int openIrDA() override { return 0; }
    int testIrDA(unsigned) override { return 0; }
    int sendCommand(const char*) override { return 0; }
    const char* getPort() override { return nullptr; }
    int setPort(const char*) override { return 0; }
    int getBaudrate() override { return 0; }
    int setBaudrate(int) override { return 0; }
    bool getClearAfterDownload() const override { return false; }
    void setClearAfterDownload(bool) override {}
    bool getIR() override { return false; }
    int setIR(bool) override { return 0; }
    unsigned getWaitTime() override { return 0; }
    bool isDataOverrun() override { return false; }
    int getAllFields(char*) override { return 0; }
    int dataFromFields(char* const*) override { return 0; }

    int setParameters(const char*, int, bool, unsigned) override { return 0; }
    int getParameters(char*, int*, bool*, unsigned*) override { return 0; }

    // Kept only.
    int setWaitTime(unsigned ms) override {
        waitTime = ms;
        return 0;
    }

    // Records and exchange files.
    // Appends the eight fields as one line to the local file of `table`
    // (1..3, else error 22; `raw`: the record line buffer as it is, any
    // table). The first line after a finish (or of a new device) starts a
    // new file. `update` has no effect on this device. A line that does not
    // reach the file whole (a failed write or close) fails with 45 (disk
    // full, file too large) or 30, and a record with a value holding the
    // database separator, a LF or a CR (which would shift the fields or
    // split the line) with 63: either spoils the exchange, every later line
    // fails the same way until finish, and finish sends nothing.
    int putRecord(int table, bool update, bool raw) override;
    // Sends the local file to the destination table; error 9 when the
    // transport fails (64 when the terminal answered another request). The local file is removed afterwards. After a lost
    // line nothing is sent: the call fails with that line's error.
    int finish() override;
    // 1: the fields hold a record and more lines follow; 0: the fields hold
    // the last record (maybe empty) and the download is over; -1: failure.
    // Every field is kept whole; a line of more than eight fields (empty
    // fields at its end do not count) is refused with error 68, naming the
    // record and its fields, and ends the download.
    int getRecord(int table) override;
    // The record reads of the C interface: database 1..3 ("GDB") or
    // document 0..9 ("GDF", the exchange file of table 11..20), one record
    // a call as a DOS terminal gives them: 1 with a record, 0 after the last
    // (no fields), -1 on failure (22 or 23 for another number).
    int getRecord(int number, const char* command) override;
    // Database 1..3 ("GDB") or document 0..9 ("GDF", the exchange file of
    // table 11..20) into the text file at path: the terminal's file is
    // fetched first and its lines replace the file only when all of it came
    // and was written. -1 with the transport's error (the file untouched),
    // 22 or 23 for another number, or 31, 44, 45, 30, 99 for the file.
    int tableToFile(int table, const TerminalPath& path, const char* prefix) override;
    // A text file into database 1..3: each of its lines (ended by CR LF, LF
    // or CR; blank lines carry none) becomes a line of the exchange file as
    // it stands, and finish sends the file. -1 with 22, the file's error
    // (open: 31, 44, 45, 99 ...; read: 29; nothing is sent then), a line's
    // or finish's.
    int fileToBase(int table, const TerminalPath& path, bool update) override;
    // Exactly eight texts, else error 46.
    int dataToFields(const std::vector<std::string>& texts) override { return termDev.dataToFields(texts); }
    // Eight texts (a null text empties its field), as the C interface gives them.
    int dataToFields(const char* const* texts) override { return termDev.dataToFields(texts); }
    int dataFromFields(std::vector<std::string>& texts) override { return termDev.dataFromFields(texts); }

    // Connection (the TCP device replaces initComm and isInitComm).
    int initComm() override;
    int closeComm() override {
        connected = false;
        return 0;
    }
    bool isInitComm() const override { return connected; }
    bool isEnabled() override { return connected; }

    // Forwarded to the device record.
    unsigned getSink() override { return termDev.getSink(); }
    int setSink(unsigned table) override { return termDev.setSink(table); }
    unsigned getDestination() override { return termDev.getDestination(); }
    int setDestination(unsigned table) override {
        termDev.setDestination(table);
        return 0;
    }
    unsigned getSource() override { return termDev.getSource(); }
    int setSource(unsigned table) override {
        termDev.setSource(table);
        return 0;
    }
    void getDelimiters(unsigned char* database, unsigned char* document) override {
        termDev.getDelimiters(database, document);
    }
    unsigned char getDatabaseSeparator() const override { return termDev.getDatabaseSeparator(); }
    void setDatabaseSeparator(unsigned char s) override { termDev.setDatabaseSeparator(s); }
    unsigned char getDocumentSeparator() const override { return termDev.getDocumentSeparator(); }
    void setDocumentSeparator(unsigned char s) override { termDev.setDocumentSeparator(s); }
    int getLastError() const override { return termDev.getLastError(); }
    const char* getErrorString(int code) const override { return termDev.errorText(code); }

    // The transport. sendFile: non-zero when the local file reached the
    // terminal; getFile: non-zero when the terminal's file is in the local file.
    virtual int sendFile(const std::string& localPath, const std::wstring& terminalName);
    virtual int getFile(const std::wstring& terminalName, const std::string& localPath);

    // "Base" for tables 1, 2 and 3, "Form" for every other; sets the form flag.
    const char* getPref(int table);
    // The exchange file name of a table: prefix, number, ".txt".
    std::string fileName(int table);
    // Terminal-side names: the folder joined to the file name (an import
    // folder of at most one character, or an empty export folder, is not
    // followed by a separator).
    std::wstring importName(const std::string& file) const;
    std::wstring exportName(const std::string& file) const;

    const std::string& localPath() const { return localFile; }
    bool exchangeStarted() const { return exchange; }
    bool formFile() const { return form; }
    unsigned getWaitTimeKept() const { return waitTime; }
    // The folder of the local exchange files (empty until the first one).
    const std::string& exchangeFolder() const { return folder.path(); }
    const std::array<std::string, commonTermDev::kFieldCount>& fields() const { return termDev.fields; }
    // The record line buffer (the raw form of putRecord writes it unchanged).
    std::string& recordLine() { return termDev.reply; }

protected:
    int fail(int code) {
        termDev.setLastError(code);
        return -1;
    }
    bool isConnected() const { return connected; }
    void setConnected(bool on) { connected = on; }
    void setError(int code) { termDev.setLastError(code); }
    // The device record, for an error told in words of its own.
    commonTermDev& termDevice() { return termDev; }

private:
    // Reads the fetched local file into memory and removes it; false: error 29.
    bool loadFetched();
    void splitLine(const std::string& line);
    // Has the transport fetch the terminal's file of `table` into the local
    // file `localName` (empty: the exchange file's own name) and reads it
    // into memory: 0, or -1 with the transport's error (9 when it names none).
    int fetch(int table, const std::string& localName);
    // The next line of the fetched text, without its LF; false at its end.
    bool nextLine(std::string& line);
    // The exchange file's table of database 1..3 ("GDB") or document 0..9
    // ("GDF": table 11..20); -1 with error 22 or 23 for another number.
    int exchangeTable(int number, const char* command);

    commonTermDev termDev;
    ExchangeFolder folder;
    std::wstring exportPath;
    std::wstring importPath;
    std::string localFile;
    bool exchange = false;
    int lostWrite = 0;  // the error of a line that did not reach the local file, or was refused
    bool lineRead = false;    // the last getRecord(table) took a line of the fetched text
    bool endPending = false;  // getRecord(number, prefix) gave the last record: the end comes next
    std::size_t readPosition = 0;
    std::size_t recordsTaken = 0;  // lines of the fetched text given as records
    std::string fetched;
    std::string prefix;
    bool form = false;
    bool connected = false;
    unsigned waitTime = 0;
};
