// A Device whose terminal sits in an IR cradle: the speed-search handshake and
// the presence test, over the cradle simulator's serial port implementation.
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "CradlePortImpl.h"
#include "DeviceTestSupport.h"
#include "serial/Serial.h"

namespace {

// A DOS terminal in a cradle listening at `cradleSpeed`; the device wants `speed`.
struct Rig {
    Rig(std::uint32_t cradleSpeed, long speed) : sim(std::make_shared<sim::CradleRig>(cradleSpeed)) {
        device.setOwner(&owner);
        device.setModel(0);
        device.setPort("CRADLE0", speed, 10);
        device.setUseIR(true);
        device.setSerialPort(std::make_unique<Serial::Port>(std::make_unique<sim::CradlePortImpl>(sim)));
    }

    std::shared_ptr<sim::CradleRig> sim;
    devtest::RecordingOwner owner;
    Device device;
};

TEST(DeviceCradle, SearchesTheCradleSpeedThenRunsAtTheConfiguredSpeed) {
    Rig rig(9600, 115200);
    ASSERT_TRUE(rig.device.openPort());
    // Four silent probes, then the cradle's own speed, where it is set up.
    EXPECT_EQ(rig.sim->cradle.probes(), (std::vector<std::uint32_t>{115200, 57600, 38400, 19200, 9600}));
    EXPECT_EQ(rig.sim->cradle.configurations(), 1);
    EXPECT_EQ(rig.sim->cradle.linkSpeed(), 115200u);  // speed code '6'
    EXPECT_EQ(rig.device.serialPort().getBaudrate(), 115200u);
    EXPECT_TRUE(rig.sim->rts);
    EXPECT_TRUE(rig.sim->dtr);
    EXPECT_EQ(rig.owner.errors, 0);

    // Commands now pass through the cradle to the terminal.
    EXPECT_TRUE(rig.device.ping());
    EXPECT_EQ(rig.device.getTerminalVersion(), 2105);
    // An open line is not set up again.
    EXPECT_TRUE(rig.device.openPort());
    EXPECT_EQ(rig.sim->cradle.probes().size(), 5u);
}

TEST(DeviceCradle, SpeedCodeFollowsTheConfiguredSpeed) {
    const std::pair<long, std::uint32_t> cases[] = {{5, 9600},       {19200, 19200}, {38400, 38400},
                                                    {2, 57600},      {115200, 115200}, {4800, 115200}};
    for (const auto& [speed, link] : cases) {
        SCOPED_TRACE(speed);
        Rig rig(115200, speed);
        ASSERT_TRUE(rig.device.openPort());
        EXPECT_EQ(rig.sim->cradle.probes().size(), 1u);
        EXPECT_EQ(rig.sim->cradle.linkSpeed(), link);
        EXPECT_EQ(rig.device.serialPort().getBaudrate(), static_cast<std::uint32_t>(rig.device.getSpeed()));
    }
}

TEST(DeviceCradle, NoCradleIsAnErrorAndTheNextOpenSearchesAgain) {
    Rig rig(4800, 115200);  // a cradle at a speed the search never tries
    EXPECT_FALSE(rig.device.openPort());
    EXPECT_EQ(rig.owner.lastCode, 901);
    EXPECT_EQ(rig.owner.lastEnglish, L"IR Cradle not found");
    EXPECT_EQ(rig.owner.lastRussian, L"Подставка не найдена");
    EXPECT_FALSE(rig.sim->rts);
    EXPECT_FALSE(rig.sim->dtr);
    EXPECT_FALSE(rig.device.serialPort().isOpen());
    EXPECT_EQ(rig.sim->cradle.probes().size(), 5u);

    // Not left open: the next open runs the handshake again and fails again.
    rig.owner.clear();
    EXPECT_FALSE(rig.device.openPort());
    EXPECT_EQ(rig.owner.lastCode, 901);
    EXPECT_EQ(rig.sim->cradle.probes().size(), 10u);

    // And no command goes out without a cradle.
    rig.owner.clear();
    EXPECT_FALSE(rig.device.ping());
    EXPECT_EQ(rig.owner.lastCode, 901);
    EXPECT_TRUE(rig.sim->line.log().empty());
}

TEST(DeviceCradle, PresenceTest) {
    Rig rig(115200, 115200);
    ASSERT_TRUE(rig.device.openPort());
    EXPECT_TRUE(rig.device.pingIR());
    EXPECT_TRUE(rig.sim->rts);
    // At another speed the cradle hears noise and stays silent.
    rig.device.serialPort().setBaudrate(9600);
    EXPECT_FALSE(rig.device.pingIR());
}

// Bytes that wait on the line (an answer that came twice or late) are no
// echo of the cradle's: the handshake and the presence test drop them before
// their probe.
TEST(DeviceCradle, WhatWaitsOnTheLineIsNoEcho) {
    const struct {
        const char* what;
        bool handshake;  // else the presence test on an open line
    } cases[] = {{"handshake", true}, {"presence test", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(115200, 115200);
        if (!c.handshake) {
            ASSERT_TRUE(rig.device.openPort());
        }
        {
            std::lock_guard<std::mutex> lock(rig.sim->mutex);
            const std::string waiting = "OVR\x01\x02\r";
            rig.sim->toHost.insert(rig.sim->toHost.end(), waiting.begin(), waiting.end());
        }
        EXPECT_TRUE(c.handshake ? rig.device.openPort() : rig.device.pingIR());
        EXPECT_EQ(rig.owner.errors, 0);
        EXPECT_TRUE(rig.device.ping());  // and the terminal answers through it
    }
}

}  // namespace
