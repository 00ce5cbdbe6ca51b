// Runs the C program quorvin_capi_check against the older driver's library:
// without a terminal, with the simulated older DOS terminal (tam_sim_older)
// on a pseudo-terminal, and the port names over port trees of the test build
// of the library. The simulator runs here; the C program reaches it only
// through the library's exported functions.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CheckProgram.h"
#include "QuorvinHostRig.h"

namespace {

using capitest::expectPassed;

capitest::Outcome runCheck(const char* library, const std::vector<std::string>& args) {
    std::vector<std::string> all{library};
    all.insert(all.end(), args.begin(), args.end());
    return capitest::runCheck(QUORVIN_CAPI_CHECK, all, 300);
}

// The terminal's contents that the C program expects (see its header).
std::string writeState(const std::string& folder) {
    const std::string file = folder + "/state.txt";
    std::ofstream(file, std::ios::binary) << "B1 4601234567890\t\xCC\xEE\xEB\xEE\xEA\xEE\t89.90\n"
                                             "B1 short\n"
                                             "F0 4600000000001\t3\n"
                                             "F0 a\t\tc\n";
    return file;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(QuorvinCInterface, WithoutTerminal) { expectPassed(runCheck(QUORVIN_LIBRARY, {"basic"})); }

TEST(QuorvinCInterface, DosTerminalOnASerialLine) {
    qvhost::TempDir dir;
    qvhost::DosSim sim({"--serial", "QVCAPI-000042", "--state", writeState(dir.path())});
    ASSERT_FALSE(sim.devicePath.empty());
    std::ofstream(dir.path() + "/upload.txt", std::ios::binary) << "u1\tone\r\nu2\ttwo\r\n";

    // The driver's port name is the device path without /dev/.
    expectPassed(runCheck(QUORVIN_LIBRARY, {"serial", sim.devicePath.substr(5), dir.path()}));

    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 2: 2 records\n  [k1\tv1\t]\n  [k2\t\tw2\t]\n"), std::string::npos) << dump;
    // Field 2 of database 3 was cleared.
    EXPECT_NE(dump.find("database 3: 2 records\n  [u1\t]\n  [u2\t]\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("document 0"), std::string::npos) << dump;
    EXPECT_EQ(readFile(dir.path() + "/doc0.txt"), "4600000000001\t3\r\na\t\tc\r\n");
}

// A terminal that sends the longest replies and records and longer ones,
// and files with lines longer than a record can have.
TEST(QuorvinCInterface, LongestTextsAndLonger) {
    qvhost::TempDir dir;
    const std::string state = dir.path() + "/state.txt";
    std::ofstream(state, std::ios::binary) << "B1 " << std::string(254, 'R') << "\nB2 " << std::string(300, 'r')
                                           << "\n";
    for (const std::size_t n : {300, 8192, 64000})
        std::ofstream(dir.path() + "/long" + std::to_string(n) + ".txt", std::ios::binary)
            << std::string(n, 'L') << "\r\nnext\r\n";
    qvhost::DosSim sim({"--serial", std::string(260, 'S'), "--state", state, "--fault",
                        "answer:1:GCS:" + std::string(260, 'T'), "--fault", "garbage:1:GST"});
    ASSERT_FALSE(sim.devicePath.empty());
    expectPassed(runCheck(QUORVIN_LIBRARY, {"long", sim.devicePath.substr(5), dir.path()}));
}

// Records whose values would split, downloads that break off and a table
// read whole after single reads, against a terminal with scripted faults.
std::vector<std::string> transferTerminalArgs(const std::string& folder) {
    const std::string state = folder + "/transfers.txt";
    std::ofstream out(state, std::ios::binary);
    for (int i = 1; i <= 5; ++i) out << "B1 r" << i << "\ta\nF0 d" << i << "\n";
    return {"--state", state, "--undefined", "2", "--fault", "answer:1:GDB12:ERR", "--fault", "answer:1:GDF02:OVER",
            "--fault", "answer:1:GDF03:OVER", "--fault", "silence:10:GRC3"};
}

TEST(QuorvinCInterface, SplittingValuesAndBrokenDownloads) {
    qvhost::TempDir dir;
    qvhost::DosSim sim(transferTerminalArgs(dir.path()));
    ASSERT_FALSE(sim.devicePath.empty());
    expectPassed(runCheck(QUORVIN_LIBRARY, {"transfers", sim.devicePath.substr(5), dir.path(), "lanfiles", dir.path()}));
    // Only the record with a CR reached the terminal, the CR as a blank;
    // the document was never cleared.
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 3: 1 records\n  [k3\ta b\t]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("document 0: 5 records"), std::string::npos) << dump;
}

// Counts that differ from the records sent or are refused, and a record of
// ten fields (see the C program's scenario).
TEST(QuorvinCInterface, RecordCountsAndRecordsOfTenFields) {
    qvhost::TempDir dir;
    const std::string state = dir.path() + "/counts.txt";
    {
        std::ofstream out(state, std::ios::binary);
        out << "B1 a\tb\nB1 1\t2\t3\t4\t5\t6\t7\t8\tNINTH\tTENTH\nB1 c\nB2 x\n";
        for (int i = 1; i <= 5; ++i) out << "F0 d" << i << "\n";
    }
    qvhost::DosSim sim({"--state", state, "--fault", "answer:1:GDC0:3", "--fault", "answer:1:GDC0:7", "--fault",
                        "answer:1:GDC0:NAK", "--fault", "answer:1:GRC2:NAK", "--fault", "answer:1:GRC2:ERR"});
    ASSERT_FALSE(sim.devicePath.empty());
    expectPassed(runCheck(QUORVIN_LIBRARY, {"counts", sim.devicePath.substr(5), dir.path()}));
    // Nothing was cleared.
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 1: 3 records"), std::string::npos) << dump;
    EXPECT_NE(dump.find("document 0: 5 records"), std::string::npos) << dump;
}

// Text files to a DOS terminal and to a Windows CE/Android device (see the C
// program's scenario): a file with a line of more fields than a record has
// is refused before anything of it is sent, and the terminal keeps the
// records of the file it took, byte for byte as the file had them.
TEST(QuorvinCInterface, TextFileLinesOfMoreThanEightFieldsAreRefused) {
    qvhost::TempDir dir;
    qvhost::DosSim sim;
    ASSERT_FALSE(sim.devicePath.empty());
    expectPassed(runCheck(QUORVIN_LIBRARY, {"filelines", sim.devicePath.substr(5), dir.path()}));
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 1: 4 records\n  [1\t2\t3\t4\t5\t6\t7\t8]\n  [k\t\t\t\t\t\t\tz]\n  [\tb\t\t\t]\n"
                        "  [m\tn\to\tp\tq\tr\ts\tt\t\t\t]\n"),
              std::string::npos)
        << dump;
}

// The README's C example as it stands there, run as a program would be:
// against a terminal (its records, then the end), against one that ends its
// table before its count (a failure, not an end) and without a terminal.
TEST(QuorvinReadmeExample, RunsAsWritten) {
    qvhost::TempDir dir;
    qvhost::DosSim terminal({"--serial", "QV1", "--state", writeState(dir.path())});
    qvhost::DosSim breaksOff({"--state", writeState(dir.path()), "--fault", "answer:1:GDB11:OVER"});
    ASSERT_FALSE(terminal.devicePath.empty());
    ASSERT_FALSE(breaksOff.devicePath.empty());

    capitest::Outcome run = capitest::runCheck(QUORVIN_README_EXAMPLE, {terminal.devicePath.substr(5)}, 60);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "terminal QV1\n4601234567890\nshort\n");

    run = capitest::runCheck(QUORVIN_README_EXAMPLE, {breaksOff.devicePath.substr(5)}, 60);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("4601234567890\nerror 66: "), std::string::npos) << run.output;

    run = capitest::runCheck(QUORVIN_README_EXAMPLE, {"ttyQVnone"}, 60);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("error 2: ", 0), 0u) << run.output;
}

TEST(QuorvinCInterface, PortNames) {
    qvhost::DosSim sim;
    ASSERT_FALSE(sim.devicePath.empty());
    qvhost::PortTree ports;
    ASSERT_TRUE(ports.addPort(sim.devicePath, 0));
    ASSERT_TRUE(ports.addPort(sim.devicePath, 1));
    qvhost::PortTree none;
    expectPassed(runCheck(QUORVIN_TEST_LIBRARY, {"ports", "--tty-root", ports.root(), "ttyQV0", "ttyQV1",
                                                 "ports", "--tty-root", none.root(), "--none"}));
}

}  // namespace
