// The C exports over the WQT host methods where the two meet: field lengths
// of the database the caller names, a silent terminal's database location,
// and the refusal of DOS-only calls on a LAN terminal, which is an error.
// The exports are compiled into this program; the driver object is the one
// of this process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LanTerminal.h"
#include "PtyTerminal.h"
#include "SimTerminal.h"
#include "driver/host/include/tamsel_wqt.h"

namespace {

constexpr int kUntouched = -7;

sim::TerminalState twoLayouts() {
    sim::TerminalState state = sim::defaultState();
    state.databases[2].fieldCount = 3;
    state.databases[2].fieldLength = {{10, 5, 7, 0, 0, 0, 0, 0}};
    return state;
}

class CExports : public ::testing::Test {
protected:
    CExports() : terminal(twoLayouts()), pty(terminal, sim::PtyTerminal::Options{}) { started = pty.start(); }
    void SetUp() override {
        ASSERT_TRUE(started) << pty.error();
        WQTSetLang(1033);
        ASSERT_GT(WQTOpenComStr(pty.slavePath().c_str(), 115200, 0), 0);
    }
    void TearDown() override { WQTCloseCom(); }

    sim::Terminal terminal;
    sim::PtyTerminal pty;
    bool started = false;
};

TEST_F(CExports, FieldLengthsOfTheDatabaseGiven) {
    const struct {
        int database;
        std::vector<int> lengths;
    } cases[] = {
        {2, {10, 5, 7, 0, 0, 0, 0, 0}},
        {1, {13, 20, 8, 6, 0, 0, 0, 0}},
        {2, {10, 5, 7, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        std::vector<int> lengths(WQT_FIELDS, kUntouched);
        EXPECT_EQ(WQTGetFieldsLength(c.database, lengths.data()), 0);
        EXPECT_EQ(lengths, c.lengths);
    }
    // A database the terminal does not have: its error, the array untouched.
    std::vector<int> lengths(WQT_FIELDS, kUntouched);
    EXPECT_EQ(WQTGetFieldsLength(9, lengths.data()), -1);
    EXPECT_EQ(lengths, std::vector<int>(WQT_FIELDS, kUntouched));
}

TEST_F(CExports, BaseLocationOfASilentTerminalIsAFailure) {
    EXPECT_EQ(WQTGetBaseLocation(1), 0);  // in the terminal's memory
    sim::Fault silence;
    silence.kind = sim::Fault::Silence;
    silence.count = 6;
    silence.prefix = "GLDB";
    pty.line().addFault(silence);
    EXPECT_EQ(WQTGetBaseLocation(1), -33);
    pty.line().clearFaults();
    terminal.modify([](sim::TerminalState& s) { s.databases[1].onSD = true; });
    EXPECT_EQ(WQTGetBaseLocation(1), 1);
}

TEST(CExportsLan, DosOnlyCallsOnALanTerminalFail) {
    sim::Terminal terminal;
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    ASSERT_TRUE(lan.start()) << lan.error();
    ASSERT_GT(WQTLanConnect(0, "127.0.0.1", lan.tcpPort()), 0);

    std::vector<int> lengths(WQT_FIELDS, kUntouched);
    EXPECT_EQ(WQTGetFreeMemory(), -300);
    EXPECT_EQ(WQTGetFieldsLength(1, lengths.data()), -300);
    EXPECT_EQ(lengths, std::vector<int>(WQT_FIELDS, kUntouched));
    char text[WQT_MAX_TEXT] = {};
    EXPECT_EQ(WQTGetError(text), -300);
    EXPECT_EQ(std::string(text), "\xCD\xE5 \xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF \xE4\xEB\xFF "
                                 "\xE4\xE0\xED\xED\xEE\xE9 \xEC\xEE\xE4\xE5\xEB\xE8 \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0");
    // Calls for every model still run.
    EXPECT_EQ(WQTPingWQT(), 0);
    EXPECT_EQ(WQTCloseCom(), 0);
}

}  // namespace
