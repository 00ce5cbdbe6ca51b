// The program tam_sim_older, run as a person would: options, a device
// against it, hand-written frames, the dump on SIGUSR1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "SimProcess.h"
#include "TestIo.h"
#include "device/TerminalDevice.h"

namespace {

struct OlderSim {
    sim::SimProcess proc;
    std::string port;

    explicit OlderSim(const std::vector<std::string>& args) {
        std::string line;
        if (proc.start(TAM_SIM_OLDER, args) && proc.waitFor("PORT ", line, sim::kLineWaitMs)) port = line.substr(5);
        proc.waitFor("READY", line, sim::kLineWaitMs);
    }
};

}  // namespace

TEST(SimOlderProgram, HelpAndBadOptions) {
    sim::SimProcess help;
    ASSERT_TRUE(help.start(TAM_SIM_OLDER, {"--help"}));
    std::string line;
    ASSERT_TRUE(help.waitFor("Usage: tam_sim_older", line, sim::kLineWaitMs));
    // The help ends the program by itself: read to the end of its output so
    // that the status is its own exit, not the signal that terminate() sends.
    for (int i = 0; i < 1000 && help.readLine(line, sim::kLineWaitMs); ++i) {
    }
    EXPECT_EQ(help.terminate(), 0);
    sim::SimProcess bad;
    ASSERT_TRUE(bad.start(TAM_SIM_OLDER, {"--fault", "sometimes:1"}));
    EXPECT_FALSE(bad.readLine(line, 3000));
}

TEST(SimOlderProgram, DeviceAgainstTheProgram) {
    char stateFile[] = "/tmp/quorvin_sim_state_XXXXXX";
    const int fd = ::mkstemp(stateFile);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(stateFile) << "B2 4601\tMilk\t\n";
    OlderSim s({"--state", stateFile, "--serial", "SIM-42", "--fault", "answer:1:PDB:FULL", "--fault",
                "silence:1:GFM", "--baud", "115200"});
    std::remove(stateFile);
    ASSERT_FALSE(s.port.empty());

    TerminalDevice d;
    d.setPort(s.port.c_str());
    d.setBaudrate(1);
    ASSERT_EQ(d.initComm(), 0);
    std::string serial;
    EXPECT_EQ(d.getSN(serial), 0);
    EXPECT_EQ(serial, "SIM-42");
    EXPECT_EQ(d.getFreeMemory(), 524288);  // one silent read, asked again
    d.dataToFields(std::vector<std::string>{"1", "x", "", "", "", "", "", ""});
    EXPECT_EQ(d.putRecord(1, false, false), -1);
    EXPECT_EQ(d.getLastError(), 19);
    EXPECT_EQ(d.putRecord(1, false, false), 0);
    EXPECT_EQ(d.finish(), 0);
    EXPECT_EQ(d.getRecord(2), 1);
    std::vector<std::string> fields(8);
    d.dataFromFields(fields);
    EXPECT_EQ(fields[1], "Milk");
    d.closeComm();

    // Hand-written frames on the line: PDB10 "A" TAB with its checksum 00 AB.
    const int line = testio::openLine("/dev/" + s.port);
    ASSERT_GE(line, 0);
    testio::writeAll(line, testio::bytes({'P', 'D', 'B', '1', '0', 'A', 0x09, 0x00, 0xAB, 0x0D}));
    EXPECT_EQ(testio::readLineCR(line), "ACK0\r");
    testio::writeAll(line, "OVER\r");
    EXPECT_EQ(testio::readLineCR(line), "ACK\r");
    ::close(line);

    s.proc.signal(SIGUSR1);
    std::string dump;
    ASSERT_TRUE(s.proc.readDump(dump, sim::kLineWaitMs));
    EXPECT_NE(dump.find("database 1: 1 records"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[A\t]"), std::string::npos);
    EXPECT_EQ(s.proc.terminate(), 0);
}
