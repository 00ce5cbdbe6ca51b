// Runs the C program tamsel_capi_check against libtamsel, one scenario per
// process: without a terminal, with two simulated DOS terminals on ptys, and
// with a simulated LAN terminal on loopback. The simulators run here; the C
// program reaches them only through the driver's exported functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CheckProgram.h"
#include "LanTerminal.h"
#include "PtyTerminal.h"
#include "SimTerminal.h"

namespace {

capitest::Outcome runCheck(const std::vector<std::string>& args) {
    std::vector<std::string> all{TAMSEL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return capitest::runCheck(TAMSEL_CAPI_CHECK, all);
}

using capitest::expectPassed;

sim::TerminalState capiState() {
    sim::TerminalState state = sim::defaultState();
    state.serial = "Q4SIM-CAPI-07";
    state.clock = "20260102030405";
    state.freeMemory = 1234;
    state.freeMemorySD = 5678;
    state.docDelimiter = "|";
    state.documents[1].records = {"4600000000011|7|3", "4600000000028|x|5|7"};
    state.documents[2].records = {"a", "b", "c"};
    state.databases[1].records = {"1;one;10;1"};
    state.databases[2].delimiter = ",";
    state.databases[2].fieldCount = 3;
    state.databases[2].fieldLength = {{10, 5, 7, 0, 0, 0, 0, 0}};
    state.databases[2].records = {"k1,n1,v1", "k2,n2,v2"};
    return state;
}

TEST(CInterface, WithoutTerminal) { expectPassed(runCheck({"basic"})); }

TEST(CInterface, DosTerminalsOnSerialLines) {
    sim::Terminal first(capiState());
    sim::TerminalState onCard = capiState();
    onCard.databases[2].onSD = true;
    sim::Terminal second(onCard);
    sim::PtyTerminal pty1(first, sim::PtyTerminal::Options{});
    sim::PtyTerminal pty2(second, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty1.start()) << pty1.error();
    ASSERT_TRUE(pty2.start()) << pty2.error();

    expectPassed(runCheck({"serial", pty1.slavePath(), pty2.slavePath()}));

    // What reached the terminal that the program worked with.
    const sim::TerminalState state = first.snapshot();
    ASSERT_EQ(state.buzzer.size(), 1u);
    EXPECT_EQ(state.buzzer[0].a, 1);
    EXPECT_EQ(state.buzzer[0].b, 2);
    EXPECT_EQ(state.buzzer[0].c, 1);
    EXPECT_EQ(state.buzzer[0].d, 3);
    // Null and empty fields are empty; empty fields at the end are left out.
    EXPECT_EQ(state.databases.at(3).records, (std::vector<std::string>{"p1;u1", "p2;u2"}));
    EXPECT_TRUE(state.documents.at(2).records.empty());
    EXPECT_TRUE(state.databases.at(1).records.empty());
    // The second terminal was only asked about itself and its databases.
    EXPECT_TRUE(second.snapshot().buzzer.empty());
    EXPECT_EQ(second.snapshot().documents.at(2).records.size(), 3u);
}

// Runs a scenario of the C program under the UTF-8 locale.
capitest::Outcome runUnderUtf8(const std::vector<std::string>& args) {
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("LC_ALL", "C.UTF-8", 1);
    const capitest::Outcome outcome = runCheck(args);
    if (saved != nullptr) ::setenv("LC_ALL", before.c_str(), 1);
    else ::unsetenv("LC_ALL");
    return outcome;
}

// A record read through the narrow functions and written back through them
// stores what was read, under a UTF-8 locale where the read's code page 1251
// bytes are no valid text; the program's own UTF-8 text is stored as the
// characters it stands for. 1251 bytes that are valid UTF-8 as well are
// read as UTF-8: characters the code page lacks, which reach the terminal
// as '?'.
TEST(CInterface, CyrillicRecordsReadAndWrittenBackUnderUtf8) {
    sim::TerminalState state = sim::defaultState();
    state.databases[1].records = {"222;\xE4\xE2\xE0"};  // "222;два" as the terminal holds it
    sim::Terminal terminal(state);
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start()) << pty.error();

    expectPassed(runUnderUtf8({"cyrillic", pty.slavePath(), "d182d180d0b820e282ac"}));  // "три €"

    EXPECT_EQ(terminal.snapshot().databases.at(3).records,
              (std::vector<std::string>{"222;\xE4\xE2\xE0", "223;\xE4\xE2\xE0;x", "224;\xF2\xF0\xE8 \x88", "225;?;?;?"}));
}

// A UTF-8 program's own text keeps every letter, also beside a character
// that code page 1251 lacks (that one alone reaches the terminal as '?'); a
// field read whose 1251 bytes are valid UTF-8 ("ВЁ") goes back exactly
// through the wide functions.
TEST(CInterface, AUtf8ProgramsTextKeepsItsLettersBesideCharactersTheCodePageLacks) {
    sim::TerminalState state = sim::defaultState();
    state.databases[1].records = {"221;\xC2\xA8"};  // "221;ВЁ" as the terminal holds it
    sim::Terminal terminal(state);
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start()) << pty.error();

    expectPassed(runUnderUtf8({"utf8", pty.slavePath()}));

    EXPECT_EQ(terminal.snapshot().databases.at(3).records,
              (std::vector<std::string>{
                  "231;\xCF\xEB\xE8\xF2\xEA\xE0 1 \xEC?",          // "Плитка 1 м?"
                  "232;\xCA\xEE\xF0\xEE\xE1\xEA\xE0 10?20",        // "Коробка 10?20"
                  "233;?t? \xEB\xE5\xF2\xEE",                        // "?t? лето"
                  "234;?",                                             // U+00A8, which the code page lacks
                  "235;\xC2\xA8"}));                                  // "ВЁ" through the wide functions
}

// Fields that hold the database's delimiter or a line feed, and text files
// with a line of more fields than a record has or with a CR that does not
// end its line, are refused before anything of their record or file is sent;
// the terminal stores the records around them exactly as they were put.
TEST(CInterface, FieldsThatWouldSplitARecordAreRefused) {
    sim::Terminal terminal(sim::defaultState());
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start()) << pty.error();
    char folder[] = "/tmp/tamsel_capi_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    expectPassed(runCheck({"framing", pty.slavePath(), folder}));
    std::remove((std::string(folder) + "/lines.txt").c_str());
    ::rmdir(folder);
    EXPECT_EQ(terminal.snapshot().databases.at(1).records,
              (std::vector<std::string>{"4600000000001;Milk;10;2", "4600000000005;Tea;5;1"}));
    EXPECT_EQ(terminal.snapshot().databases.at(2).records,
              (std::vector<std::string>{"4600000000006;;7;1", "4600000000007;Salt;;2"}));
    for (const std::string& command : pty.line().commands()) {
        EXPECT_EQ(command.find("4600000000002"), std::string::npos) << command;
        EXPECT_EQ(command.find("4600000000003"), std::string::npos) << command;
    }
}

// A LAN terminal opened by WQTLanConnect gets the lines of a text file as
// they stand, each counted by the driver's delimiter: the file with a line of
// more fields than a record has sends nothing.
TEST(CInterface, TextFilesToALanTerminalOpenedByTheCInterface) {
    sim::Terminal terminal(sim::defaultState());
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();
    char folder[] = "/tmp/tamsel_capi_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    expectPassed(runCheck({"lanfiles", "127.0.0.1", std::to_string(lan.tcpPort()), folder}));
    std::remove((std::string(folder) + "/lines.txt").c_str());
    ::rmdir(folder);
    EXPECT_EQ(terminal.snapshot().databases.at(1).records, std::vector<std::string>{"4600000000006\tTea\t7\t1"});
    EXPECT_EQ(lan.requests().size(), 1u);
}

TEST(CInterface, LanTerminal) {
    sim::Terminal terminal(capiState());
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();

    expectPassed(runCheck({"lan", "127.0.0.1", std::to_string(lan.tcpPort())}));
}

}  // namespace
