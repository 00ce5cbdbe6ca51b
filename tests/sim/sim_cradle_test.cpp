// The IR cradle answers only at its own speed and switches the terminal link
// to the speed the host chose.
#include "IrCradle.h"

#include <gtest/gtest.h>

namespace {

// The host's handshake: probe 115200 .. 9600 until 0x0F comes back, then
// 0x07, the speed code and 'Q' at the answering speed, then data with RTS on.
struct Handshake {
  sim::IrCradle& cradle;
  std::vector<uint32_t> silent;
  uint32_t found = 0;

  void run(char code) {
    for (uint32_t speed : {115200u, 57600u, 38400u, 19200u, 9600u}) {
      const auto out = cradle.fromHost(speed, false, "\x0F");
      if (out.toHost == "\x0F") {
        found = speed;
        break;
      }
      EXPECT_TRUE(out.toHost.empty());
      silent.push_back(speed);
    }
    if (found == 0) return;
    for (char c : std::string{'\x07', code, 'Q'}) EXPECT_TRUE(cradle.fromHost(found, false, std::string(1, c)).toHost.empty());
  }
};

TEST(IrCradle, AnswersOnlyAtItsOwnSpeedThenRunsAtTheChosenSpeed) {
  sim::IrCradle cradle(9600);
  Handshake h{cradle};
  h.run('6');
  EXPECT_EQ(h.silent, (std::vector<uint32_t>{115200, 57600, 38400, 19200}));
  EXPECT_EQ(h.found, 9600u);
  EXPECT_EQ(cradle.linkSpeed(), 115200u);
  EXPECT_EQ(cradle.configurations(), 1);
  EXPECT_EQ(cradle.probes(), (std::vector<uint32_t>{115200, 57600, 38400, 19200, 9600}));

  // Data mode: passes at the link speed only, both ways.
  EXPECT_EQ(cradle.fromHost(115200, true, "PING").toTerminal, "PING");
  EXPECT_TRUE(cradle.fromHost(9600, true, "PING").toTerminal.empty());
  EXPECT_EQ(cradle.fromTerminal(115200, "ACK"), "ACK");
  EXPECT_TRUE(cradle.fromTerminal(57600, "ACK").empty());
}

TEST(IrCradle, SpeedCodes) {
  const std::pair<char, uint32_t> codes[] = {{'2', 9600}, {'3', 19200}, {'4', 38400}, {'5', 57600}, {'6', 115200}};
  for (const auto& [code, speed] : codes) {
    SCOPED_TRACE(code);
    sim::IrCradle cradle(115200);
    Handshake h{cradle};
    h.run(code);
    EXPECT_EQ(h.found, 115200u);
    EXPECT_TRUE(h.silent.empty());
    EXPECT_EQ(cradle.linkSpeed(), speed);
  }
  EXPECT_EQ(sim::IrCradle::speedOfCode('7'), 0u);
}

TEST(IrCradle, IgnoresCommandsAtForeignSpeedsAndBrokenSequences) {
  sim::IrCradle cradle(38400);
  // Configuration sent at the wrong speed does nothing.
  cradle.fromHost(115200, false, std::string{'\x07', '5', 'Q'});
  EXPECT_FALSE(cradle.configured());
  // Unknown speed code: the sequence is dropped.
  cradle.fromHost(38400, false, std::string{'\x07', '9', 'Q'});
  EXPECT_FALSE(cradle.configured());
  // Data before configuration goes nowhere.
  EXPECT_TRUE(cradle.fromHost(38400, true, "PING").toTerminal.empty());
  // Data with RTS on is not a probe.
  EXPECT_TRUE(cradle.fromHost(38400, true, "\x0F").toHost.empty());
  // A whole sequence in one write works.
  const auto out = cradle.fromHost(38400, false, std::string{'\x0F', '\x07', '3', 'Q'});
  EXPECT_EQ(out.toHost, "\x0F");
  EXPECT_EQ(cradle.linkSpeed(), 19200u);
}

}  // namespace
