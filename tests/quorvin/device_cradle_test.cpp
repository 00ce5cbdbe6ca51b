// The IR cradle handshake of the older DOS terminal device over a
// pseudo-terminal: the simulated cradle hears the bytes at the speed the
// port was set to.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include "DeviceRig.h"
#include "serial/NixSerialPort.h"

using qvtest::DeviceRig;

namespace {
speed_t portSpeed(TerminalDevice& d) {
    const auto* nix = dynamic_cast<NixSerialPort*>(d.port());
    return nix ? ::cfgetospeed(&nix->settings()) : 0;
}
}  // namespace

// A cradle found at 9600 is switched to 115200 ('6'); the port follows it, so
// the next exchange reaches the terminal.
TEST(QuorvinCradle, FoundAtItsSpeedThenSwitchedAndFollowed) {
    DeviceRig rig;
    rig.pty.line().setCradle(9600);
    ASSERT_TRUE(rig.open(true)) << rig.device.getLastError();
    const older::OlderLine::CradleLog log = rig.pty.line().cradle();
    EXPECT_EQ(log.probes, (std::vector<std::uint32_t>{115200, 57600, 38400, 19200, 9600}));
    EXPECT_EQ(log.commands, std::string("\x07" "6Q"));
    EXPECT_EQ(log.speed, 115200u);
    EXPECT_EQ(rig.device.getBaudrate(), 1);
    EXPECT_EQ(portSpeed(rig.device), static_cast<speed_t>(B115200));
    EXPECT_EQ(rig.device.getLastError(), 0);
    EXPECT_EQ(rig.device.retries(), 15u);

    EXPECT_EQ(rig.device.pingDevice(), 0) << rig.device.getLastError();
    std::string serial;
    EXPECT_EQ(rig.device.getSN(serial), 0);
    EXPECT_EQ(serial, "QV7700123");
}

TEST(QuorvinCradle, SpeedCodes) {
    const struct {
        unsigned cradle;
        int setting;
        std::string commands;
        speed_t speed;
    } cases[] = {
        {115200, 1, std::string("\x07\x07Q"), B115200},  // already at the wanted speed
        {115200, 5, std::string("\x07" "2Q"), B9600},
        {38400, 2, std::string("\x07" "5Q"), B57600},
    };
    for (const auto& c : cases) {
        DeviceRig rig;
        rig.pty.line().setCradle(c.cradle);
        rig.device.setPort(rig.pty.portName().c_str());
        rig.device.setBaudrate(c.setting);
        rig.device.setIR(true);
        ASSERT_EQ(rig.device.initComm(), 0) << c.cradle;
        EXPECT_EQ(rig.pty.line().cradle().commands, c.commands);
        EXPECT_EQ(portSpeed(rig.device), c.speed);
        EXPECT_EQ(rig.device.pingDevice(), 0);
    }
}

TEST(QuorvinCradle, ACradleThatNeverAnswers) {
    DeviceRig rig;
    rig.pty.line().setCradle(115200, true);
    EXPECT_FALSE(rig.open(true));
    EXPECT_EQ(rig.device.getLastError(), 4);
    EXPECT_FALSE(rig.device.isEnabled());
    EXPECT_EQ(rig.pty.line().cradle().probes.size(), 5u);
    EXPECT_TRUE(rig.terminal.commands().empty());
}

namespace {

// The port on a pseudo-terminal, keeping one record of what it did on the
// line in order: every byte written ("W" and the byte) and every change of
// the modem lines ("L" and the lines then up, as DTR/RTS letters). A line
// request can be made to fail once `failAt` changes have been made.
class RecordingPort : public NixSerialPort {
public:
    RecordingPort(const char* port, std::vector<std::string>& log, int failAt)
        : NixSerialPort(port), log_(log), failAt_(failAt) {}

    std::ptrdiff_t writeData(const void* buffer, std::size_t size) override {
        const std::ptrdiff_t n = NixSerialPort::writeData(buffer, size);
        for (std::ptrdiff_t i = 0; i < n; ++i)
            log_.push_back("W" + std::string(1, static_cast<const char*>(buffer)[i]));
        return n;
    }
    std::ptrdiff_t writeByte(std::uint8_t value) override { return writeData(&value, 1); }

protected:
    int lineRequest(unsigned long request, int& bits) override {
        if (request == TIOCMGET)
            return NixSerialPort::lineRequest(request, bits);
        if (changes_++ == failAt_)
            return EIO;
        const int err = NixSerialPort::lineRequest(request, bits);
        int now = 0;
        NixSerialPort::lineRequest(TIOCMGET, now);
        log_.push_back(std::string("L") + ((now & LINE_DTR) ? "D" : "") + ((now & LINE_RTS) ? "R" : ""));
        return err;
    }

private:
    std::vector<std::string>& log_;
    int failAt_;
    int changes_ = 0;
};

}  // namespace

// The adapter takes its commands while RTS is down: the lines drop RTS after
// the probes, before the first command byte, and raise it again after 'Q'. A
// failure to drop RTS stops the handshake before any command (with the
// error of the probe that found no adapter), a failure to raise it again
// fails with error 3.
TEST(QuorvinCradle, RtsDownForTheCommandsOnly) {
    const struct {
        const char* what;
        int failAt;  // the line change that fails; -1: none
        int result;
        int error;
        std::vector<std::string> line;
    } cases[] = {
        {"a cradle switched to 115200", -1, 0, 0, {"LDR", "W\x0F", "W\x0F", "LD", "W\x07", "W6", "WQ", "LDR"}},
        {"RTS cannot be dropped", 1, -1, 4, {"LDR", "W\x0F", "W\x0F"}},
        {"RTS cannot be raised again", 2, -1, 3, {"LDR", "W\x0F", "W\x0F", "LD", "W\x07", "W6", "WQ"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        older::OlderTerminal terminal;
        older::OlderPty pty(terminal);
        pty.line().setCradle(57600);
        std::vector<std::string> log;
        TerminalDevice device(
            [&](const char* port) { return std::make_unique<RecordingPort>(port, log, c.failAt); });
        device.setPort(pty.portName().c_str());
        device.setBaudrate(1);
        device.setIR(true);
        EXPECT_EQ(device.initComm(), c.result);
        EXPECT_EQ(device.getLastError(), c.error);
        EXPECT_EQ(log, c.line);
    }
}

// Without a cradle on the line the terminal is reached directly; the
// ping sends nothing to a cradle.
TEST(QuorvinCradle, PingCradleWithoutACradle) {
    DeviceRig rig;
    ASSERT_TRUE(rig.open(false));
    EXPECT_EQ(rig.device.pingCradle(), 0);
    EXPECT_TRUE(rig.terminal.commands().empty());
}
