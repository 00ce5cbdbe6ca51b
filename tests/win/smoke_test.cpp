/*
 * Starts a simulated terminal through the rig, opens the COM port the rig reports for it, sends a
 * framed PING and expects ACK somewhere in the line read back.
 */
#include <gtest/gtest.h>

#include "WinRig.h"
#include "Q4Frame.h"
#include "serial/Serial.h"

TEST(Rig, Q4TerminalAnswersOnItsComPort) {
    winrig::Rig rig;
    winrig::Simulator q4(rig, "tam_sim_q4");
    ASSERT_FALSE(q4.comPort().empty());
    Serial::Timeout t;
    t.interByte = 1;
    t.readConstant = 500;
    t.writeConstant = 500;
    Serial::Port port(q4.comPort(), 115200, t);
    ASSERT_TRUE(port.isOpen()) << port.getLastErrorDescription();
    port.write(*Q4::frameCommand("PING"));
    const std::string answer = port.readLine(100, "\r");
    EXPECT_NE(answer.find("ACK"), std::string::npos) << answer;
}
