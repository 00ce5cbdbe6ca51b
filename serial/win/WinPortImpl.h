// Serial port over the Win32 communications functions: a COM port opened for
// synchronous input and output, its line settings in a DCB, its time-outs in
// COMMTIMEOUTS, modem lines through EscapeCommFunction and GetCommModemStatus.
#pragma once

#include "serial/PortImpl.h"

#include <string>

namespace Serial {

// Error codes of the Windows implementation besides the system's own.
constexpr std::uint64_t kErrorNoPortName = 333;   // open with an empty name
constexpr std::uint64_t kErrorPortMissing = 300;  // the port does not exist

// The name CreateFileW opens: "\\.\" in front of a plain name ("COM3" gives
// "\\.\COM3"); a name that already begins with "\\.\" is left as it is.
std::wstring prefixPortName(const std::wstring& name);

class WinPortImpl : public Port::PortImpl {
public:
    WinPortImpl(const std::string& port, std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity,
                StopBits_t stopbits, FlowControl_t flowcontrol);
    ~WinPortImpl() override;

    void open() override;
    void close() override;
    std::size_t available() override;
    // Always false: reads wait through the port's time-outs instead.
    bool waitReadable(std::uint32_t timeoutMs) override;
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::size_t write(const std::uint8_t* data, std::size_t length) override;
    void reconfigurePort() override;
    // Waits until the output has gone.
    void flush() override;
    // Discards what waits in the input queue (and ends a pending read).
    void flushInput() override;
    void flushOutput() override;
    // Does nothing (setBreak holds a break for as long as the caller wants).
    void sendBreak(int duration) override;
    void setBreak(bool level) override;
    void setRTS(bool level) override;
    void setDTR(bool level) override;
    bool waitForChange() override;
    bool getCTS() override;
    bool getDSR() override;
    bool getRI() override;
    bool getCD() override;

private:
    // The port's time-outs follow the stored ones before every transfer, so a
    // change made while the port is open (or before the front set them) holds.
    bool applyTimeouts();
    void recordSystemError(const char* prefix, unsigned long code);
    bool escape(unsigned long function);
    bool modemStatus(unsigned long bit);

    void* handle_;  // INVALID_HANDLE_VALUE while closed
    Timeout applied_{};
    bool timeoutsApplied_ = false;
};

}  // namespace Serial
