// A serial port implementation held in memory, for what a pseudo-terminal
// cannot show: modem lines, breaks and driver refusals.
#pragma once

#include "serial/PortImpl.h"

#include <deque>
#include <memory>
#include <string>

namespace tamtest {

// What the fake port shows and records; shared with the test, since the
// Serial::Port owns the implementation.
struct FakeSerialState {
    // Input lines, set by the test.
    bool cts = false;
    bool dsr = false;
    bool ri = false;
    bool cd = false;
    // Output lines and break, set by the port.
    bool rts = false;
    bool dtr = false;
    bool breakOn = false;
    int breaksSent = 0;
    int reconfigurations = 0;
    int opens = 0;
    // Bytes the "terminal" sends (read by the port) and bytes the port wrote.
    std::deque<std::uint8_t> input;
    std::string output;
    // When not 0, the next open fails with this system error number.
    int failOpenWith = 0;
};

class FakeSerialPortImpl : public Serial::Port::PortImpl {
public:
    explicit FakeSerialPortImpl(std::shared_ptr<FakeSerialState> state, const std::string& port = "FAKE0",
                                std::uint64_t baudrate = 115200);

    void open() override;
    void close() override;
    std::size_t available() override;
    bool waitReadable(std::uint32_t timeoutMs) override;
    std::size_t read(std::uint8_t* buffer, std::size_t size) override;
    std::size_t write(const std::uint8_t* data, std::size_t length) override;
    void reconfigurePort() override;
    void flush() override {}
    void flushInput() override;
    void flushOutput() override {}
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
    std::shared_ptr<FakeSerialState> state_;
};

}  // namespace tamtest
