// Serial port over a POSIX terminal device (termios, poll waits with
// time-outs, the serial driver's requests for modem lines, breaks and custom
// speeds).
#pragma once

#include "serial/PortImpl.h"

#include <linux/serial.h>
#include <termios.h>

namespace Serial {

// Termios speed constant of a listed rate; false when the rate has none and
// must take the serial driver's custom-divisor path.
bool standardSpeed(std::uint64_t baudrate, speed_t& speed);

// Puts the raw mode, character size, stop bits, parity and flow control into
// attrs (the speed is left alone). Pure, so every combination can be checked
// without a serial driver that keeps all the bits (a pseudo-terminal forces
// eight data bits and no parity).
void applyLineSettings(termios& attrs, ByteSize_t bytesize, Parity_t parity, StopBits_t stopbits, bool xonxoff,
                       bool rtscts);

class LinuxPortImpl : public Port::PortImpl {
public:
    LinuxPortImpl(const std::string& port, std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity,
                  StopBits_t stopbits, FlowControl_t flowcontrol);
    ~LinuxPortImpl() override;

    void open() override;
    void close() override;
    std::size_t available() override;
    bool waitReadable(std::uint32_t timeoutMs) override;
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::size_t write(const std::uint8_t* data, std::size_t length) override;
    void reconfigurePort() override;
    void flush() override;
    void flushInput() override;
    void flushOutput() override;
    void sendBreak(int duration) override;
    void setBreak(bool level) override;
    void setRTS(bool level) override;
    void setDTR(bool level) override;
    bool waitForChange() override;
    bool getCTS() override;
    bool getDSR() override;
    bool getRI() override;
    bool getCD() override;

    int descriptor() const { return fd_; }

protected:
    // The serial driver's settings (TIOCGSERIAL / TIOCSSERIAL); 0 or the
    // system error number. Virtual so that a test can stand in for a UART
    // driver on a pseudo-terminal, which has none.
    virtual int getSerialInfo(serial_struct& info);
    virtual int setSerialInfo(const serial_struct& info);

private:
    bool setCustomSpeed(termios& attrs);
    void modemLineRequest(unsigned long request, int bits, const char* prefix);
    bool modemLine(int bit, const char* prefix);
    void recordSystemError(const char* prefix, int err);

    int fd_ = -1;
};

}  // namespace Serial
