// The older driver's serial port: a settings record with one setter per
// setting and a virtual interface of byte and block transfers with
// time-outs, modem lines and flushing. Each platform implements it
// (NixSerialPort on Linux); this base class only keeps the record and refuses
// every operation with "Function not implemented in child class!".
//
// Results: 0 (or a byte count) for success, -1 for failure with the reason in
// getLastErrorDesc(). A read that sees no data within the read time-out
// returns 0 bytes on every platform, so that a caller can tell silence
// (ask again) from a failed line.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of change passed to changeSettings.
enum ESettings {
    RECEIVE_MODE = 0,
    CHAR_SIZE = 1,
    STOP_BITS = 2,
    SPEED = 3,
    PARITY = 4,
    FLOW_CONTROL = 5,
    XON_CHAR = 6,
    XOFF_CHAR = 7,
    READ_TIMEOUT = 8,
    WRITE_TIMEOUT = 9,
    DCD = 10,
    ERRORS = 11
};

// Line speeds; any other index is used as 115200.
enum ESpeed {
    SPEED_1200 = 0,
    SPEED_2400 = 1,
    SPEED_4800 = 2,
    SPEED_9600 = 3,
    SPEED_19200 = 4,
    SPEED_38400 = 5,
    SPEED_57600 = 6,
    SPEED_115200 = 7,
    SPEED_230400 = 8
};

// (Not PARITY_...: the Windows headers define those names.)
enum EParity { PAR_NONE = 0, PAR_ODD = 1, PAR_EVEN = 2, PAR_MARK = 3, PAR_SPACE = 4 };

enum EFlowCtl { FLOW_NONE = 0, FLOW_HARDWARE = 1, FLOW_SOFTWARE = 2 };

// Modem line bits (the Linux modem-status bits).
enum ELines {
    LINE_DTR = 0x002,
    LINE_RTS = 0x004,
    LINE_CTS = 0x020,
    LINE_CD = 0x040,
    LINE_RING = 0x080,
    LINE_DSR = 0x100
};

// What getPortParameters reports (the XON and XOFF characters are not in it).
struct PortParameters {
    bool receiveMode;
    int charSize;
    int stopbits;
    int speed;
    int parity;
    int flowCtl;
    int readTimeout;
    int writeTimeout;
    bool dcdIgnored;
    bool errorsIgnored;
};

class SerialPort {
public:
    static constexpr std::size_t kErrorTextSize = 200;
    static constexpr std::size_t kNameSize = 20;

    SerialPort();
    // The name is kept without directory, at most 19 characters.
    explicit SerialPort(const char* name);
    virtual ~SerialPort();

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    virtual int openCom();
    virtual int closeCom();

    // Each setter stores its value in the record and returns changeSettings
    // of its kind.
    virtual int setReceiveMode(bool enabled);
    virtual int setCharSize(int bits);
    virtual int setStopbits(int count);
    virtual int setSpeed(ESpeed value);
    virtual int setParity(EParity value);
    virtual int setFlowCtl(EFlowCtl value);
    virtual int setXonChar(std::uint8_t value);
    virtual int setXoffChar(std::uint8_t value);
    virtual int setReadTimeout(int ms);
    virtual int setWriteTimeout(int ms);
    virtual int ignoreDcd(bool ignored);
    virtual int ignoreErrors(bool ignored);
    virtual PortParameters getPortParameters();

    // Modem lines: set to exactly `bits`, read, raise the given lines, lower them.
    virtual int setControlLinesState(int bits);
    virtual int getControlLinesState();
    virtual int setControlLines(int bits);
    virtual int clearControlLines(int bits);
    // 1 discards pending input, 2 pending output, any other value both.
    virtual int flushBuffers(int which);

    // One byte / up to `size` bytes: the count read, 0 when nothing arrived
    // within the read time-out, -1 on failure.
    virtual std::ptrdiff_t readByte(std::uint8_t& out);
    virtual std::ptrdiff_t readData(void* buffer, std::size_t size);
    // One byte / all `size` bytes within the write time-out: the count, -1 on failure.
    virtual std::ptrdiff_t writeByte(std::uint8_t value);
    virtual std::ptrdiff_t writeData(const void* buffer, std::size_t size);

    virtual const char* getLastErrorDesc();
    virtual bool isOpened();
    virtual int changeSettings(ESettings kind);

    const char* getName() const { return name; }
    std::uint8_t getXonChar() const { return xonChar; }
    std::uint8_t getXoffChar() const { return xoffChar; }

protected:
    // printf into errorText (cut to its size). Returns -1, the failure result.
    int fail(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int notImplemented();

    bool opened = false;
    char errorText[kErrorTextSize] = {};
    char name[kNameSize] = {};
    bool receiveMode = true;
    int charSize = 8;
    int stopbits = 2;
    ESpeed speed = SPEED_115200;
    EParity parity = PAR_NONE;
    EFlowCtl flowCtl = FLOW_NONE;
    std::uint8_t xonChar = 17;
    std::uint8_t xoffChar = 19;
    int readTimeout = 300;
    int writeTimeout = 300;
    bool dcdIgnored = true;
    bool errorsIgnored = false;
};
