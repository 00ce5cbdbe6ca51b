// The device interface of the older driver: one terminal behind one object.
// Results are 0 (or a value) on success and -1 on failure, with the reason in
// getLastError() and its text (Windows-1251) in getErrorString().
//
// Table numbers: 1..3 a DOS terminal's databases, 11..20 its documents 0..9
// (document = (table - 1) mod 10). Document numbers 0..9 address documents
// directly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A file path as the platform spells it.
#ifdef _WIN32
using TerminalPath = std::wstring;
#else
using TerminalPath = std::string;
#endif

// Bytes that the raw text outputs (getCurrentState, getAllFields and the port
// name of getParameters) write at most, the terminator included: a terminal's
// reply and a record text are at most 260 bytes, a port name at most 259.
constexpr std::size_t kDeviceTextSize = 261;
// Bytes of a record field that the raw field buffers (dataFromFields over
// eight buffers, the C interface's field buffers) hold besides the
// terminator. A DOS terminal's record (at most 260 bytes with its frame)
// never has a longer field; an exchange file's field is kept whole by the
// device, and the C interface refuses one that its buffer cannot hold.
constexpr std::size_t kFieldMax = 255;

class ITerminalDevice {
public:
    virtual void setImportPath(const std::wstring& path) = 0;                      // 0
    virtual void setExportPath(const std::wstring& path) = 0;                      // 1
    virtual void setIpAddress(const std::wstring& address) = 0;                    // 2
    virtual void setIpPort(int port) = 0;                                          // 3
    virtual void setDbIndex(int index) = 0;                                        // 4
    virtual int chooseDevice(std::wstring& address, int& port) = 0;                // 5
    virtual void setNetIfaceName(const std::string& name) = 0;                     // 6
    virtual std::string getNetIfaceName() = 0;                                     // 7
    virtual void setNetIfaceIndex(unsigned index) = 0;                             // 8
    virtual int getNetIfaceIndex() = 0;                                            // 9
    virtual int pingDevice() = 0;                                                  // 10
    virtual int getFreeMemory() = 0;                                               // 11
    virtual int getSN(std::string& serial) = 0;                                    // 12
    virtual int getTime(std::string& clock) = 0;                                   // 13
    virtual int updateTime() = 0;                                                  // 14
    virtual int getCurrentState(char* buffer) = 0;                                 // 15
    virtual int checkVersion() = 0;                                                // 16
    virtual int pingCradle() = 0;                                                  // 17
    virtual int getDataCount(int document) = 0;                                    // 18
    virtual int getRecordsCount(int database) = 0;                                 // 19
    virtual int finish() = 0;                                                      // 20
    virtual int tableToFile(int table, const TerminalPath& path, const char* prefix) = 0;  // 21
    virtual int getRecord(int number, const char* prefix) = 0;                     // 22
    virtual int getRecord(int table) = 0;                                          // 23
    virtual int putRecord(int table, bool update, bool raw) = 0;                   // 24
    virtual int fileToBase(int table, const TerminalPath& path, bool update) = 0;  // 25
    virtual int clearDBField(int database, int field) = 0;                         // 26
    virtual int clearTable(int table) = 0;                                         // 27
    virtual int clearDoc(int document) = 0;                                        // 28
    virtual int clearDB(int database) = 0;                                         // 29
    virtual void setCommTimeOut(unsigned ms) = 0;                                  // 30
    virtual int closeComm() = 0;                                                   // 31
    virtual int initComm() = 0;                                                    // 32
    virtual int openIrDA() = 0;                                                    // 33
    virtual int testIrDA(unsigned setting) = 0;                                    // 34
    virtual bool isInitComm() const = 0;                                           // 35
    virtual int sendCommand(const char* text) = 0;                                 // 36
    virtual const char* getPort() = 0;                                             // 37
    virtual int setPort(const char* name) = 0;                                     // 38
    virtual int getBaudrate() = 0;                                                 // 39
    virtual int setBaudrate(int setting) = 0;                                      // 40
    virtual unsigned getSink() = 0;                                                // 41
    virtual int setSink(unsigned table) = 0;                                       // 42
    virtual unsigned getDestination() = 0;                                         // 43
    virtual int setDestination(unsigned table) = 0;                                // 44
    virtual unsigned getSource() = 0;                                              // 45
    virtual int setSource(unsigned table) = 0;                                     // 46
    virtual bool getClearAfterDownload() const = 0;                                // 47
    virtual void setClearAfterDownload(bool clear) = 0;                            // 48
    virtual bool getIR() = 0;                                                      // 49
    virtual int setIR(bool ir) = 0;                                                // 50
    virtual unsigned getWaitTime() = 0;                                            // 51
    virtual int setWaitTime(unsigned ms) = 0;                                      // 52
    virtual bool isDataOverrun() = 0;                                              // 53
    virtual int getAllFields(char* buffer) = 0;                                    // 54
    virtual int dataFromFields(char* const* buffers) = 0;                          // 55 (8 buffers)
    virtual int dataFromFields(std::vector<std::string>& texts) = 0;               // 56
    virtual int dataToFields(const char* const* texts) = 0;                        // 57 (8 texts)
    virtual int dataToFields(const std::vector<std::string>& texts) = 0;           // 58
    virtual int getLastError() const = 0;                                          // 59
    virtual const char* getErrorString(int code) const = 0;                        // 60
    virtual int setParameters(const char* port, int setting, bool ir, unsigned waitTime) = 0;  // 61
    virtual int getParameters(char* port, int* setting, bool* ir, unsigned* waitTime) = 0;    // 62
    virtual void getDelimiters(unsigned char* database, unsigned char* document) = 0;         // 63
    virtual unsigned char getDatabaseSeparator() const = 0;                        // 64
    virtual void setDatabaseSeparator(unsigned char separator) = 0;                // 65
    virtual unsigned char getDocumentSeparator() const = 0;                        // 66
    virtual void setDocumentSeparator(unsigned char separator) = 0;                // 67
    virtual bool isEnabled() = 0;                                                  // 68
    virtual ~ITerminalDevice() = default;
};
