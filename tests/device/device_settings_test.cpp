// Settings of a terminal connection as the driver object copies them in.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"

namespace {

TEST(DeviceSettings, DefaultsOfANewConnection) {
    Device device;
    EXPECT_EQ(device.getModel(), 1);
    EXPECT_EQ(device.getTimeout(), 100);
    EXPECT_EQ(device.getSpeed(), 0);
    EXPECT_EQ(device.getConnectRetries(), 1);
    EXPECT_EQ(device.getLanDeviceIndex(), -1);
    EXPECT_FALSE(device.isBusy());
    EXPECT_FALSE(device.usesDBOnSD());
    EXPECT_EQ(device.getTerminalVersion(), 0);
    // No driver object is registered in this program: errors are not kept.
    EXPECT_EQ(device.getOwner(), nullptr);
}

TEST(DeviceSettings, SpeedCodesAndBaudRates) {
    // Codes 1 to 5 select a baud rate and the other values here are kept as given: 5 becomes 9600,
    // while 4800, 0, 6 and -1 come back unchanged.
    const std::pair<long, long> cases[] = {{1, 115200}, {2, 57600}, {3, 38400}, {4, 19200}, {5, 9600},
                                           {4800, 4800}, {0, 0},      {6, 6},       {-1, -1}};
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        Device device;
        device.setPort("/dev/ttyS9", given, 50);
        EXPECT_EQ(device.getSpeed(), expected);
        EXPECT_EQ(device.getTimeout(), 50);
        EXPECT_EQ(device.getPortName(), "/dev/ttyS9");
    }
}

TEST(DeviceSettings, CradleFlagTriplesTheTimeoutWhateverItsValue) {
    for (bool flag : {false, true}) {
        Device device;
        // The timeout is set first because setUseIR multiplies the value already held: 100 becomes
        // 300. Passing false triples it too, so a call that clears the flag also changes the
        // timeout.
        device.setPort("/dev/ttyS9", 1, 100);
        device.setUseIR(flag);
        EXPECT_EQ(device.getTimeout(), 300);
        EXPECT_EQ(device.getUseIR(), flag);
    }
}

TEST(DeviceSettings, FailuresWithoutAnOwnerStayFailures) {
    Device device;  // no owner
    device.setPort("/nonexistent/tty", 115200, devtest::kTimeoutMs);
    EXPECT_FALSE(device.openPort());
    std::string answer;
    EXPECT_FALSE(device.sendCommand("PING", answer, 1, 1, true));
    // Starts at a value other than the expected one, so the -200 below shows that a failing
    // getFreeMemory still writes its output.
    long memory = 1;
    EXPECT_FALSE(device.getFreeMemory(memory));
    EXPECT_EQ(memory, -200);
}

TEST(DeviceSettings, FieldPositionsAndLengthsAreCopiedOut) {
    devtest::SerialRig rig;
    rig.device.setDBDest(1);
    ASSERT_TRUE(rig.device.readDBParams());
    // Filled with -1 so that the zeros expected in the last four slots must have been written by
    // the getters.
    int32_t pos[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t len[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_TRUE(rig.device.getFieldsPos(pos));
    EXPECT_TRUE(rig.device.getFieldsLength(len));
    // A position is the previous one plus its length plus 1 for the delimiter: 0 + 13 + 1 = 14,
    // then 35, then 44.
    const int32_t wantPos[8] = {0, 14, 35, 44, 0, 0, 0, 0};
    const int32_t wantLen[8] = {13, 20, 8, 6, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pos[i], wantPos[i]) << i;
        EXPECT_EQ(len[i], wantLen[i]) << i;
    }
}

}  // namespace
