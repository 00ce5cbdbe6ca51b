// The Win32 serial port under Wine on a COM port that the rig links to a
// pseudo-terminal: opening, the errors of a missing or unnamed port,
// transfers with their time-outs, and flushInput discarding what waits.
#include <windows.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "WinRig.h"
#include "serial/Serial.h"
#include "serial/win/WinPortImpl.h"

namespace {

using Clock = std::chrono::steady_clock;

Serial::Timeout deviceTimeouts(std::uint32_t ms) {
    Serial::Timeout t;
    t.interByte = 1;
    t.readConstant = ms;
    t.writeConstant = ms;
    return t;
}

TEST(WinSerialPort, MissingAndUnnamedPorts) {
    Serial::Port missing("COM238", 115200, deviceTimeouts(50));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.getLastErrorCode(), Serial::kErrorPortMissing);
    EXPECT_EQ(missing.getLastErrorDescription(), "Specified port \"COM238\" does not exist (errno: 2).");

    Serial::Port unnamed;
    unnamed.open();
    EXPECT_EQ(unnamed.getLastErrorCode(), Serial::kErrorNoPortName);
    EXPECT_EQ(unnamed.getLastErrorDescription(), "Port not specified!");
    std::uint8_t byte = 0;
    EXPECT_EQ(unnamed.read(&byte, 1), 0u);
    EXPECT_EQ(unnamed.getLastErrorCode(), Serial::kErrorOwnRefusal);
    EXPECT_EQ(unnamed.write(&byte, 1), 0u);
    EXPECT_EQ(unnamed.getLastErrorDescription(), "Port is not open!");
}

TEST(WinSerialPort, BytesBothWaysWithinTheTimeouts) {
    winrig::Rig rig;
    winrig::Line line(rig);
    Serial::Port port(line.comPort(), 115200, deviceTimeouts(300));
    ASSERT_TRUE(port.isOpen()) << port.getLastErrorDescription();
    EXPECT_EQ(port.write(std::string("PING\r")), 5u);
    EXPECT_EQ(line.read(5, 2000), "PING\r");

    line.write("ACK\r");
    EXPECT_EQ(port.readLine(64, "\r"), "ACK\r");

    // Nothing comes: the read ends after its time-out with nothing.
    const auto start = Clock::now();
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1), 0u);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 2.0);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

// A time-out changed while the port is open holds for the next read: the
// read ends far sooner than the first time-out would have let it (the two
// far apart, so that a stalled machine does not blur them).
TEST(WinSerialPort, TimeoutChangedOnAnOpenPortHolds) {
    winrig::Rig rig;
    winrig::Line line(rig);
    Serial::Port port(line.comPort(), 115200, deviceTimeouts(20000));
    ASSERT_TRUE(port.isOpen());
    port.setTimeout(deviceTimeouts(100));
    const auto start = Clock::now();
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1), 0u);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
}

// What waits in the input queue is gone after flushInput.
TEST(WinSerialPort, FlushInputDiscardsWhatWaits) {
    winrig::Rig rig;
    winrig::Line line(rig);
    Serial::Port port(line.comPort(), 115200, deviceTimeouts(100));
    ASSERT_TRUE(port.isOpen());
    line.write("stale answer\r");
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (port.available() < 13 && Clock::now() < deadline)
        Sleep(10);
    ASSERT_EQ(port.available(), 13u);
    port.flushInput();
    EXPECT_EQ(port.available(), 0u);
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1), 0u);
    line.write("fresh\r");
    EXPECT_EQ(port.readLine(64, "\r"), "fresh\r");
}

TEST(WinSerialPort, NameWithTheDevicePrefixOpensTheSamePort) {
    winrig::Rig rig;
    winrig::Line line(rig);
    Serial::Port port("\\\\.\\" + line.comPort(), 115200, deviceTimeouts(300));
    ASSERT_TRUE(port.isOpen()) << port.getLastErrorDescription();
    EXPECT_EQ(port.write(std::string("X")), 1u);
    EXPECT_EQ(line.read(1, 2000), "X");
}

}  // namespace
