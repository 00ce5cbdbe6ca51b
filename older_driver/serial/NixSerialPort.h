// SerialPort on a Linux terminal device: termios settings, poll() waits
// with the port's time-outs, the modem lines through the serial driver.
//
// A pseudo-terminal has no modem lines (the serial driver's line requests fail
// there): on one the lines are kept by the port object itself, so that a
// simulated terminal on a pseudo-terminal can be driven like a serial line.
#pragma once

#include <termios.h>

#include "SerialPort.h"

class NixSerialPort : public SerialPort {
public:
    NixSerialPort();
    // The device is "/dev/" + name.
    explicit NixSerialPort(const char* name);
    ~NixSerialPort() override;

    int openCom() override;
    int closeCom() override;
    int changeSettings(ESettings kind) override;

    int setControlLinesState(int bits) override;
    int getControlLinesState() override;
    int setControlLines(int bits) override;
    int clearControlLines(int bits) override;
    int flushBuffers(int which) override;

    std::ptrdiff_t readByte(std::uint8_t& out) override;
    std::ptrdiff_t readData(void* buffer, std::size_t size) override;
    std::ptrdiff_t writeByte(std::uint8_t value) override;
    std::ptrdiff_t writeData(const void* buffer, std::size_t size) override;

    // The line speed of an ESpeed index (any other index: 115200).
    static speed_t speedConstant(int index);
    // The settings a port starts with (9600 bit/s, 8 data bits, receiver on,
    // modem control lines ignored, reads that never wait).
    static termios initialSettings(std::uint8_t xon, std::uint8_t xoff);

    const termios& settings() const { return newSettings; }
    int descriptor() const { return fd; }

protected:
    // One modem-line request (TIOCMSET, TIOCMGET, TIOCMBIS or TIOCMBIC) on the
    // open device; 0 or the system error number. The seam for devices
    // without modem lines.
    virtual int lineRequest(unsigned long request, int& bits);

private:
    int closeDescriptor();
    int applySettings();
    // Waits until the descriptor is readable (or writable) for at most `ms`;
    // 1 ready, 0 time-out, -1 failure (errno kept). Interrupted waits go on
    // with the time that is left.
    int waitReady(bool forWrite, int ms);

    termios newSettings{};
    termios savedSettings{};
    int fd = -1;
    bool pseudoTerminal = false;  // lines kept here instead of in the driver
    int keptLines = 0;
};
