// The IR cradle handshake of the older DOS terminal device over a
// pseudo-terminal: the simulated cradle hears the bytes at the speed the
// port was set to.
#include <gtest/gtest.h>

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

// Without a cradle on the line the terminal is reached directly; the
// ping sends nothing to a cradle.
TEST(QuorvinCradle, PingCradleWithoutACradle) {
    DeviceRig rig;
    ASSERT_TRUE(rig.open(false));
    EXPECT_EQ(rig.device.pingCradle(), 0);
    EXPECT_TRUE(rig.terminal.commands().empty());
}
