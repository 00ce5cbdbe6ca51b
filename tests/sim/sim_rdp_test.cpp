// The RDP relay program over a real loopback socket, with hand-written requests.
#include "SimProcess.h"
#include "TestIo.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using testio::bytes;

// Starts the relay program on this test's own loopback address and keeps one connection to it. If
// the program does not start or does not print its port, fd stays -1, which the tests check first.
struct RdpSim {
  sim::SimProcess proc;
  std::string address = testio::ownLoopback();
  int port = 0;
  int fd = -1;

  explicit RdpSim(std::vector<std::string> args) {
    args.insert(args.end(), {"--address", address});
    std::string line;
    if (!proc.start(TAM_SIM_RDP, args) || !proc.waitFor("RDP ", line, 5000)) return;
    std::istringstream in(line.substr(4));
    std::string a;
    in >> a >> port;
    proc.waitFor("READY", line, 5000);
    fd = testio::connectTcp(address, port);
  }
  // Runs before the members are destroyed, so the connection is closed while the process object
  // still exists.
  ~RdpSim() {
    if (fd >= 0) ::close(fd);
  }
};

// A request is 16 bytes: "RDPC", the command at byte 4, the database number at byte 6 and the data
// length at byte 8, low bytes first.
const std::string Ping = bytes({'R', 'D', 'P', 'C', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

TEST(SimRdpProgram, PingParametersAndPut) {
  RdpSim s({});
  ASSERT_GE(s.fd, 0);
  testio::writeAll(s.fd, Ping);
  // A reachable terminal has status 0, so the answer is byte for byte the request.
  EXPECT_EQ(testio::readSome(s.fd, 16, 3000), Ping);

  // Parameters of database 1: length 11, then the block.
  testio::writeAll(s.fd, bytes({'R', 'D', 'P', 'C', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(testio::readSome(s.fd, 16, 3000), bytes({'R', 'D', 'P', 'C', 2, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(testio::readSome(s.fd, 11, 3000), bytes({';', 0, ';', 13, 20, 8, 6, 0, 0, 0, 0}));

  // Put 8 bytes of records into database 2.
  testio::writeAll(s.fd, bytes({'R', 'D', 'P', 'C', 3, 0, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0}) + "a;b\nc;d\n");
  // The field that held database number 2 in the request holds the status in the answer, here 0.
  EXPECT_EQ(testio::readSome(s.fd, 16, 3000), bytes({'R', 'D', 'P', 'C', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Database 9 does not exist: error 1.
  testio::writeAll(s.fd, bytes({'R', 'D', 'P', 'C', 3, 0, 9, 0, 2, 0, 0, 0, 0, 0, 0, 0}) + "x\n");
  // The two data bytes are sent although the database is refused. The next request on this
  // connection is still understood, so the relay must have consumed them.
  EXPECT_EQ(testio::readSome(s.fd, 16, 3000), bytes({'R', 'D', 'P', 'C', 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A clear request of the LAN form on the relay connection reaches the terminal.
  testio::writeAll(s.fd, bytes({0xD3, 0x1C, 0x04, 0x01, 0, 0, 0, 0}));
  // The LAN form counts databases from 0, so index 1 is database 2, which the put above has just
  // filled.
  EXPECT_EQ(testio::readSome(s.fd, 8, 3000), bytes({0xD3, 0x1C, 0x00, 0x01, 0, 0, 0, 0}));

  s.proc.signal(SIGUSR1);
  std::string dump;
  ASSERT_TRUE(s.proc.readDump(dump, 5000));
  // The records are gone, but the request log still shows the put that brought them.
  EXPECT_EQ(dump.find("rec 2 "), std::string::npos);  // cleared again
  EXPECT_NE(dump.find("request command=3 errCode=2 length=8\n"), std::string::npos);
}

TEST(SimRdpProgram, ScriptedStatusesAndFaults) {
  struct Case {
    std::vector<std::string> args;
    std::string request;
    std::string answer;
  };
  // Each case starts its own program, as these options are fixed at the start. In the put case the
  // request names database 1 and the answer carries 35 in the same field.
  const Case cases[] = {
      {{"--ping-status", "1"}, Ping, bytes({'R', 'D', 'P', 'C', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {{"--ping-status", "2"}, Ping, bytes({'R', 'D', 'P', 'C', 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {{"--put-status", "35"}, bytes({'R', 'D', 'P', 'C', 3, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0}) + "x\n",
       bytes({'R', 'D', 'P', 'C', 3, 0, 35, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {{"--wrong-magic"}, Ping, bytes({'X', 'D', 'P', 'C', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {{"--silent"}, Ping, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    RdpSim s(c.args);
    ASSERT_GE(s.fd, 0);
    testio::writeAll(s.fd, c.request);
    // The silent case waits only 300 ms, because there the time-out is the expected outcome.
    EXPECT_EQ(testio::readSome(s.fd, 16, c.answer.empty() ? 300 : 3000), c.answer);
  }
}

}  // namespace
