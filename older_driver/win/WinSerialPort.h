// SerialPort on a Win32 communications device: a DCB record of the settings
// (the port's own settings are restored when it closes), the time-outs of the
// read and write calls, and the modem lines through the escape functions.
//
// Port names: a name that does not begin with "\\" opens as "\\.\" + name,
// so that COM10 and above open as well as COM1 to COM9.
//
// A setting the port refuses leaves the settings record as it was, so that
// the record always holds what the port has. On a port whose driver has no
// modem lines (the system does not support the line requests on it: a virtual
// COM port, or Wine's COM port on a pseudo-terminal) setting DTR and RTS
// succeeds without effect, so that a terminal on such a line is driven like
// one on a serial line.
#pragma once

#include <windows.h>

#include <memory>

#include "serial/SerialPort.h"

class WinSerialPort : public SerialPort {
public:
    explicit WinSerialPort(const char* portName);
    ~WinSerialPort() override;

    int openCom() override;
    int closeCom() override;
    int changeSettings(ESettings kind) override;

    // Bit 2: DTR, bit 4: RTS (ELines); the status bits are the Windows
    // modem status bits (CTS 0x10, DSR 0x20, ring 0x40, carrier detect 0x80).
    int setControlLinesState(int bits) override;
    int getControlLinesState() override;
    int setControlLines(int bits) override;
    int clearControlLines(int bits) override;
    // 1 the receive side, 2 the transmit side, 3 both.
    int flushBuffers(int which) override;

    std::ptrdiff_t readByte(std::uint8_t& out) override;
    std::ptrdiff_t readData(void* buffer, std::size_t size) override;
    std::ptrdiff_t writeByte(std::uint8_t value) override;
    std::ptrdiff_t writeData(const void* buffer, std::size_t size) override;

    // The settings the open port was given last (null while it is closed).
    const DCB* settings() const { return settings_.get(); }
    // The settings the port had before openCom (null while it is closed).
    const DCB* savedSettings() const { return saved_.get(); }

    // The open port's handle (null while it is closed).
    HANDLE handle() const { return handle_; }

    // The device path that openCom opens for a port name.
    static std::wstring devicePath(const char* name);

private:
    // "Can't ... %s. %s" with the port name and the system's reason for the
    // failed call (its error code when it has no text).
    int failWithSystem(const char* format, DWORD code);
    // One line request (SETDTR, CLRDTR, SETRTS, CLRRTS).
    int escape(DWORD function);
    // closeCom, and the handle closed even when the port's own settings could
    // not be restored.
    void closeAnyway();
    int applySettings();

    std::unique_ptr<DCB> settings_;
    std::unique_ptr<DCB> saved_;
    HANDLE handle_ = nullptr;
};
