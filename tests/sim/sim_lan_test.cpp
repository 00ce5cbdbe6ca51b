// The LAN terminal program over real loopback sockets, with hand-written headers.
#include "SimProcess.h"
#include "TestIo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using testio::bytes;

// Starts the LAN program and reads its ports from the line "LAN <address> <tcp> <udp>". If the
// start or that line fails, both ports stay 0, which the tests check before they connect.
struct LanSim {
  sim::SimProcess proc;
  std::string address;
  int tcp = 0, udp = 0;

  explicit LanSim(std::vector<std::string> args, std::string addr = testio::ownLoopback(), const char* port = "0") {
    address = addr;
    // Port "0" asks for a free port, so the real numbers have to be read from the output.
    args.insert(args.end(), {"--address", addr, "--port", port});
    std::string line;
    if (!proc.start(TAM_SIM_LAN, args) || !proc.waitFor("LAN ", line, 5000)) return;
    std::istringstream in(line.substr(4));
    std::string a;
    in >> a >> tcp >> udp;
    proc.waitFor("READY", line, 5000);
  }
};

TEST(SimLanProgram, AnswersHandWrittenRequests) {
  LanSim s({"--serial", "LAN0001"});
  ASSERT_GT(s.tcp, 0);
  const int fd = testio::connectTcp(s.address, s.tcp);
  ASSERT_GE(fd, 0);

  // Clear database 5.
  testio::writeAll(fd, bytes({0xD3, 0x1C, 0x04, 0x04, 0, 0, 0, 0}));
  // Byte 2 holds the command in a request and the status in an answer; byte 3 is the database
  // index counted from 0, so 4 means database 5.
  EXPECT_EQ(testio::readSome(fd, 8, 3000), bytes({0xD3, 0x1C, 0x00, 0x04, 0, 0, 0, 0}));

  // Put 1000 bytes of records into database 2: 100 lines of 9 characters and LF.
  std::string records;
  // "000;x;1;2" has 9 characters and the LF makes 10, so 100 lines give exactly the 1000 bytes
  // announced in the header.
  for (int i = 0; i < 100; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "%03d;x;1;2\n", i);
    records += line;
  }
  ASSERT_EQ(records.size(), 1000u);
  // The length is little-endian: E8 03 is 0x03E8 = 1000.
  testio::writeAll(fd, bytes({0xD3, 0x1C, 0x01, 0x01, 0xE8, 0x03, 0x00, 0x00}) + records);
  EXPECT_EQ(testio::readSome(fd, 8, 3000), bytes({0xD3, 0x1C, 0x00, 0x01, 0, 0, 0, 0}));

  // Get database 2 back: header with the length, the records, a closing header.
  testio::writeAll(fd, bytes({0xD3, 0x1C, 0x02, 0x01, 0, 0, 0, 0}));
  EXPECT_EQ(testio::readSome(fd, 8, 3000), bytes({0xD3, 0x1C, 0x00, 0x01, 0xE8, 0x03, 0x00, 0x00}));
  // Exactly the announced 1000 bytes are read, so that the closing header stays in the stream for
  // the next read.
  EXPECT_EQ(testio::readSome(fd, 1000, 3000), records);
  EXPECT_EQ(testio::readSome(fd, 8, 3000).size(), 8u);

  // Nothing in database 3: status 12, no data.
  testio::writeAll(fd, bytes({0xD3, 0x1C, 0x02, 0x02, 0, 0, 0, 0}));
  // 0x0C is status 12. No closing header follows an answer without data.
  EXPECT_EQ(testio::readSome(fd, 8, 3000), bytes({0xD3, 0x1C, 0x0C, 0x02, 0, 0, 0, 0}));

  // Clear document 3 by its number: a text answer.
  testio::writeAll(fd, bytes({0xD3, 0x1C, 0x08, 0x03, 0, 0, 0, 0}));
  // Unlike the database index, the document byte is the number itself: 3 means document 3.
  EXPECT_EQ(testio::readSome(fd, 3, 3000), "ACK");
  ::close(fd);

  // SIGUSR1 makes the program print its dump while it keeps running.
  s.proc.signal(SIGUSR1);
  std::string dump;
  ASSERT_TRUE(s.proc.readDump(dump, 5000));
  EXPECT_NE(dump.find("rec 2 099;x;1;2\n"), std::string::npos);
  EXPECT_NE(dump.find("request command=1 index=1 length=1000\n"), std::string::npos);
}

TEST(SimLanProgram, AnswersTheDiscoveryProbeWithTheFoundTerminalRecord) {
  LanSim s({"--serial", "LAN0002", "--name", "Shelf 7", "--db-on-sd", "2"});
  ASSERT_GT(s.udp, 0);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = testio::addr(s.address, s.udp);
  const std::string probe = bytes({0xD3, 0x1C, 0x03, 0x00, 0, 0, 0, 0});
  // The probe is an ordinary 8-byte header with command 3, sent as a single datagram.
  ASSERT_EQ(::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 8);
  const std::string rec = testio::readSome(fd, 300, 3000);
  ::close(fd);
  ASSERT_EQ(rec.size(), 300u);
  // The record opens with the TCP port, low byte first: 3000 would be B8 0B.
  EXPECT_EQ(static_cast<unsigned char>(rec[0]) | (static_cast<unsigned char>(rec[1]) << 8), s.tcp);
  EXPECT_EQ(rec.substr(2, 2), bytes({0, 0}));
  EXPECT_EQ(rec.substr(4, 3), bytes({1, 2, 1}));  // databases 1..3: memory, SD card, memory
  // The name at offset 24 and the serial number at 279 end with a zero byte, where the string
  // comparison stops.
  EXPECT_STREQ(rec.c_str() + 24, "Shelf 7");
  EXPECT_STREQ(rec.c_str() + 279, "LAN0002");
}

TEST(SimLanProgram, DefaultPortsAndStatuses) {
  // Port 3000 for TCP and 3001 for discovery on this test's own loopback address.
  LanSim s({"--no-task"}, testio::ownLoopback(), "3000");
  ASSERT_EQ(s.tcp, 3000);
  EXPECT_EQ(s.udp, 3001);
  const int fd = testio::connectTcp(s.address, 3000);
  ASSERT_GE(fd, 0);
  testio::writeAll(fd, bytes({0xD3, 0x1C, 0x01, 0x00, 0x02, 0, 0, 0}) + "a\n");
  // 0x0A is status 10: without a task the terminal refuses the put.
  EXPECT_EQ(testio::readSome(fd, 8, 3000), bytes({0xD3, 0x1C, 0x0A, 0x00, 0, 0, 0, 0}));
  ::close(fd);

  LanSim silent({"--silent"});
  const int fd2 = testio::connectTcp(silent.address, silent.tcp);
  ASSERT_GE(fd2, 0);
  testio::writeAll(fd2, bytes({0xD3, 0x1C, 0x04, 0x00, 0, 0, 0, 0}));
  // Silence is the expected result, so the wait is 300 ms rather than the 3 seconds allowed for a
  // real answer.
  EXPECT_EQ(testio::readSome(fd2, 8, 300), "");
  ::close(fd2);

  LanSim refused({"--status", "11"});
  const int fd3 = testio::connectTcp(refused.address, refused.tcp);
  ASSERT_GE(fd3, 0);
  testio::writeAll(fd3, bytes({0xD3, 0x1C, 0x04, 0x00, 0, 0, 0, 0}));
  // "--status 11" comes back as 0x0B, though this clear would otherwise succeed.
  EXPECT_EQ(testio::readSome(fd3, 8, 3000), bytes({0xD3, 0x1C, 0x0B, 0x00, 0, 0, 0, 0}));
  ::close(fd3);
}

TEST(SimLanProgram, RefusesAddressesOutsideLoopback) {
  sim::SimProcess p;
  ASSERT_TRUE(p.start(TAM_SIM_LAN, {"--address", "10.0.0.1"}));
  std::string line;
  // The program must end without printing "LAN" or anything else on its output.
  EXPECT_FALSE(p.readLine(line, 2000));
}

}  // namespace
