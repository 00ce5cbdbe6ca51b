// The Q4 terminal program over a real pseudo-terminal, with hand-written frames.
#include "SimProcess.h"
#include "TestIo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

using testio::bytes;

struct Q4Sim {
  sim::SimProcess proc;
  int fd = -1;

  explicit Q4Sim(std::vector<std::string> args) {
    std::string line;
    if (!proc.start(TAM_SIM_Q4, args) || !proc.waitFor("PTY ", line, 5000)) return;
    fd = testio::openLine(line.substr(4));
    proc.waitFor("READY", line, 5000);
  }
  ~Q4Sim() {
    if (fd >= 0) ::close(fd);
  }
  std::string ask(const std::string& frame, int timeoutMs = 3000) {
    testio::writeAll(fd, frame);
    return testio::readLineCR(fd, timeoutMs);
  }
};

// The PING frame as the terminal expects it, and the answers written out byte by byte.
const std::string PingFrame = bytes({'P', 'I', 'N', 'G', 0x2E, 0x01, 0x0D});
// "ACKPING2105": byte sum 0x2C5 -> C5 02.
const std::string AckPing = std::string("ACKPING2105") + bytes({0xC5, 0x02, 0x0D});
// "NAK": 0x4E + 0x41 + 0x4B = 0xDA.
const std::string Nak = std::string("NAK") + bytes({0xDA, 0x00, 0x0D});
// "ERR13": 0x45 + 0x52 + 0x52 + 0x31 + 0x33 = 0x14D.
const std::string Err13 = std::string("ERR13") + bytes({0x4D, 0x01, 0x0D});

TEST(SimQ4Program, AnswersHandWrittenFrames) {
  Q4Sim s({});
  ASSERT_GE(s.fd, 0);
  EXPECT_EQ(s.ask(PingFrame), AckPing);
  // A frame whose checksum is wrong: the terminal saw a checksum error.
  EXPECT_EQ(s.ask(bytes({'P', 'I', 'N', 'G', 0x2E, 0x02, 0x0D})), Err13);
  // "GSNU" (sum 0x13D); the answer carries the serial number before the echo.
  const std::string a = s.ask(std::string("GSNU") + bytes({0x3D, 0x01, 0x0D}));
  EXPECT_EQ(a.substr(0, a.size() - 3), "ACKQ4SIM0000001GSNU");
  // "GDDB01" (sum 0x172).
  const std::string d = s.ask(std::string("GDDB01") + bytes({0x72, 0x01, 0x0D}));
  EXPECT_EQ(d.substr(0, d.size() - 3), "ACK;GDDB01");
  // A frame of three bytes, an empty command (00 00 CR), is not understood.
  EXPECT_EQ(s.ask(bytes({0x00, 0x00, 0x0D})), Nak);
}

// "--echo whole": a count's answer shows the whole command, with its number,
// and PING's the version before the name; "--echo name" is the default.
TEST(SimQ4Program, AnswersShowTheCommandInEitherForm) {
  // "GREC01" (sum 0x182), "GDFC01" (sum 0x175); "PING" as above.
  const std::string grec = std::string("GREC01") + bytes({0x82, 0x01, 0x0D});
  const std::string gdfc = std::string("GDFC01") + bytes({0x75, 0x01, 0x0D});
  const auto text = [](const std::string& frame) {
    return frame.size() < 3 ? frame : frame.substr(0, frame.size() - 3);
  };
  const struct {
    std::vector<std::string> args;
    const char* count;
    const char* document;
    const char* ping;
  } cases[] = {
      {{"--echo", "whole"}, "ACK0GREC01", "ACK0GDFC01", "ACK2105PING"},
      {{"--echo", "name"}, "ACK0GREC", "ACK0GDFC", "ACKPING2105"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Q4Sim s(c.args);
    ASSERT_GE(s.fd, 0);
    EXPECT_EQ(text(s.ask(grec)), c.count);
    EXPECT_EQ(text(s.ask(gdfc)), c.document);
    EXPECT_EQ(text(s.ask(PingFrame)), c.ping);
  }
}

TEST(SimQ4Program, ScriptedFaultsOnTheLine) {
  Q4Sim s({"--fault", "nak:1:PING", "--fault", "err:1:PING:13", "--fault", "badcrc:1:PING", "--fault",
           "silence:1:PING", "--fault", "garbage:1:PING"});
  ASSERT_GE(s.fd, 0);
  EXPECT_EQ(s.ask(PingFrame), Nak);
  EXPECT_EQ(s.ask(PingFrame), Err13);
  const std::string bad = s.ask(PingFrame);
  ASSERT_EQ(bad.size(), AckPing.size());
  EXPECT_EQ(bad.substr(0, 11), "ACKPING2105");
  EXPECT_NE(bad, AckPing);
  EXPECT_EQ(s.ask(PingFrame, 300), "");  // silence
  EXPECT_EQ(s.ask(PingFrame, 300).substr(0, 2), bytes({1, 2}));  // bytes without CR
  EXPECT_EQ(s.ask(PingFrame), AckPing);  // the faults are used up
}

TEST(SimQ4Program, PacesAnswersAtALineSpeed) {
  Q4Sim s({"--baud", "115200"});
  ASSERT_GE(s.fd, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.ask(PingFrame), AckPing);
}

TEST(SimQ4Program, DumpsOnSignalAndEndsOnSigterm) {
  Q4Sim s({"--serial", "SN42"});
  ASSERT_GE(s.fd, 0);
  // "SPDB01" (sum 0x18A), then "NPDB0a;b" (sum 0x252), then "NOVR" (sum 0x145).
  EXPECT_EQ(s.ask(std::string("SPDB01") + bytes({0x8A, 0x01, 0x0D})).substr(0, 3), "ACK");
  const std::string rec = "NPDB0a;b";
  EXPECT_EQ(s.ask(rec + bytes({0x52, 0x02, 0x0D})).substr(0, 3), "ACK");
  EXPECT_EQ(s.ask(std::string("NOVR") + bytes({0x45, 0x01, 0x0D})).substr(0, 3), "ACK");

  s.proc.signal(SIGUSR1);
  std::string dump;
  ASSERT_TRUE(s.proc.readDump(dump, 5000));
  EXPECT_NE(dump.find("serial=SN42\n"), std::string::npos);
  EXPECT_NE(dump.find("rec 1 a;b\n"), std::string::npos);
  EXPECT_NE(dump.find("exchange [NPDB0a;b] -> [ACK]"), std::string::npos);

  const int status = s.proc.terminate(5000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SimQ4Program, HelpAndBadOptions) {
  sim::SimProcess help;
  ASSERT_TRUE(help.start(TAM_SIM_Q4, {"--help"}));
  std::string line;
  ASSERT_TRUE(help.waitFor("Usage: tam_sim_q4", line, 5000));
  sim::SimProcess bad;
  ASSERT_TRUE(bad.start(TAM_SIM_Q4, {"--fault", "loud:1"}));
  EXPECT_FALSE(bad.readLine(line, 2000));  // nothing on stdout, exits with 2
}

}  // namespace
