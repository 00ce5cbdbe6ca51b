// The C program of the C interface (tests/capi/capi_check.c, built for
// Windows) drives tamsel_d_x86_64.dll, one scenario per process: without a
// terminal, with two simulated DOS terminals on Wine COM ports, and with a
// simulated LAN terminal on 127.0.0.1. The rig runs the simulators; the C
// program reaches them only through the DLL's exported functions.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WinRig.h"

namespace {

using winrig::Rig;
using winrig::SimState;
using winrig::Simulator;

// Runs the check program on the DLL with these arguments and collects its output.
winrig::ProgramRun runCheck(const std::vector<std::string>& args) {
    std::vector<std::string> line{winrig::windowsPath(TAM_TAMSEL_DLL)};
    line.insert(line.end(), args.begin(), args.end());
    return winrig::runProgram(TAM_CAPI_CHECK, line, 120);
}

void expectPassed(const winrig::ProgramRun& outcome) {
    EXPECT_EQ(outcome.status, 0u) << outcome.output;
    EXPECT_NE(outcome.output.find("CHECKS "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(" FAILED 0"), std::string::npos) << outcome.output;
}

SimState capiState() {
    SimState s = SimState::defaults();
    s.values["serial"] = "Q4SIM-CAPI-07";
    s.values["clock"] = "20260102030405";
    s.values["freeMemory"] = "1234";
    s.values["freeMemorySD"] = "5678";
    s.values["docDelimiter"] = "|";
    s.documents[1] = {"4600000000011|7|3", "4600000000028|x|5|7"};
    s.documents[2] = {"a", "b", "c"};
    s.databases[1].records = {"1;one;10;1"};
    s.databases[2].delimiter = ",";
    s.databases[2].fieldCount = 3;
    s.databases[2].lengths = {10, 5, 7, 0, 0, 0, 0, 0};
    s.databases[2].records = {"k1,n1,v1", "k2,n2,v2"};
    return s;
}

TEST(CInterface, WithoutTerminal) { expectPassed(runCheck({"basic"})); }

TEST(CInterface, DosTerminalsOnComPorts) {
    Rig rig;
    SimState onCard = capiState();
    onCard.databases[2].onSD = true;
    Simulator first(rig, "tam_sim_q4", {"--state", capiState().file("capi1.state")});
    Simulator second(rig, "tam_sim_q4", {"--state", onCard.file("capi2.state")});

    expectPassed(runCheck({"serial", first.comPort(), second.comPort()}));

    // What reached the terminal that the program worked with.
    const std::string dump = first.dump();
    EXPECT_NE(dump.find("buzzer=1213\n"), std::string::npos) << dump;
    const SimState state = SimState::parse(dump);
    EXPECT_EQ(state.databases.at(3).records, (std::vector<std::string>{"p1;u1", "p2;u2"}));
    EXPECT_TRUE(state.documents.at(2).empty());
    EXPECT_TRUE(state.databases.at(1).records.empty());
    // The second terminal was only asked about itself and its databases.
    const SimState other = SimState::parse(second.dump());
    EXPECT_EQ(second.dump().find("buzzer="), std::string::npos);
    EXPECT_EQ(other.documents.at(2).size(), 3u);
}

// A record read through the narrow functions (code page 1251) and written
// back through them stores what was read, whatever the ANSI code page (the
// suite runs under 1252 and again under 1251); the program's own text in
// its code page is stored as the characters it stands for.
TEST(CInterface, CyrillicRecordsReadAndWrittenBack) {
    Rig rig;
    SimState state = SimState::defaults();
    state.databases[1].records = {"222;\xE4\xE2\xE0"};  // "222;два" as the terminal holds it
    Simulator q4(rig, "tam_sim_q4", {"--state", state.file("cyrillic.state")});
    if (const char* expected = std::getenv("TAM_EXPECT_ACP")) {
        EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
    }
    std::string own, stored;
    if (GetACP() == 1252) {
        own = "8035ab";           // "€5«" in 1252
        stored = "\x88" "5\xAB";  // the same in 1251
    } else if (GetACP() == 1251) {
        own = "f2f0e82080";  // "три Ђ"
        stored = "\xF2\xF0\xE8 \x80";
    } else {
        FAIL() << "code page " << GetACP();
    }
    expectPassed(runCheck({"cyrillic", q4.comPort(), own}));
    EXPECT_EQ(SimState::parse(q4.dump()).databases.at(3).records,
              (std::vector<std::string>{"222;\xE4\xE2\xE0", "223;\xE4\xE2\xE0;x", "224;" + stored,
                                        "225;\xC2\xA8;\xDF\xBB;\xD1\xB0"}));
}

// Fields that hold the database's delimiter or a line feed, and text files
// with a line of more fields than a record has or with a CR that does not
// end its line, are refused before anything of their record or file is sent;
// the terminal stores the records around them exactly as they were put.
TEST(CInterface, FieldsThatWouldSplitARecordAreRefused) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4", {"--state", SimState::defaults().file("framing.state")});
    expectPassed(runCheck({"framing", q4.comPort(), winrig::windowsPath(winrig::newFolder("framing"))}));
    const SimState state = SimState::parse(q4.dump());
    EXPECT_EQ(state.databases.at(1).records,
              (std::vector<std::string>{"4600000000001;Milk;10;2", "4600000000005;Tea;5;1"}));
    EXPECT_EQ(state.databases.at(2).records, (std::vector<std::string>{"4600000000006;;7;1", "4600000000007;Salt;;2"}));
}

TEST(CInterface, LanTerminal) {
    Rig rig;
    Simulator lan(rig, "tam_sim_lan", {"--port", "0", "--no-discovery", "--state", capiState().file("capilan.state")});
    expectPassed(runCheck({"lan", "127.0.0.1", std::to_string(lan.tcpPort())}));
}

}  // namespace
