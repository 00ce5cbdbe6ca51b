// A session of a C program with a LAN terminal through a relay on the TCP
// road that changes only when the terminal's correct answers go out: one
// answer late past the driver's wait, cut past it, or given twice. Whatever
// answer it is, no call succeeds with data other than the terminal's for it,
// every failure names its code and text, and every call but the one whose
// answer was touched (the pings after each call too) gives what it gives
// with nothing in the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LanTerminal.h"
#include "SimTerminal.h"
#include "ScratchFile.h"
#include "TcpRelay.h"
#include "addin/AddInManager.h"
#include "driver/host/Tamsel.h"
#include "driver/host/include/tamsel_wqt.h"

namespace relay_road {
namespace {

using namespace std::chrono_literals;
using Rule = tamtest::TcpRelay::Rule;

sim::TerminalState sessionState() {
    sim::TerminalState s = sim::defaultState();
    s.databases[1].records = {"4600001\tMilk", "4600002\tBread"};
    s.documents[1].records = {"D1\t1"};
    s.documents[2].records = {"D2\t2", "D3\t3"};
    return s;
}

// One call of the session: what it returned, the error it left, and the
// file it wrote.
struct Call {
    std::string name;
    long result = 0;
    long code = 0;
    std::string text;
    std::string data;
    bool touched = false;  // the relay changed the answer of one of its requests
};

std::vector<Call> runSession(const Rule& rule, std::string& applied) {
    sim::Terminal terminal(sessionState());
    sim::LanTerminal lan(terminal, sim::LanTerminal::Options::freePortNoDiscovery());
    std::vector<Call> calls;
    if (!lan.start()) {
        ADD_FAILURE() << lan.error();
        return calls;
    }
    tamtest::TcpRelay relay(lan.tcpPort(), rule);
    if (!relay.started()) {
        ADD_FAILURE() << relay.error();
        return calls;
    }
    WQTSetLang(1033);
    const long id = WQTLanConnect(0, "127.0.0.1", relay.port());
    if (id <= 0) {
        ADD_FAILURE() << "no connection: " << id;
        return calls;
    }
    // The touched call of a late or cut answer waits 2 s for the put's
    // answer or the get's answer header (the relay's pause is far longer and
    // ends when the driver gives up); every other call, and the clear
    // always, waits the driver's own time.
    Tamsel* driver = AddInManager::getSingleton().getObject<Tamsel>();
    Device* device = nullptr;
    if (driver == nullptr || !driver->getDevice(id, device)) {
        ADD_FAILURE() << "no device " << id;
        return calls;
    }
    const bool late = rule.kind == Rule::Delay || rule.kind == Rule::Cut;
    const auto waitsFor = [&](const std::string& name) {
        Device::UploadTimings upload;
        Device::DownloadTimings download;
        if (late && name == rule.request) upload.lanAnswerSeconds = download.lanAnswerSeconds = 2;
        device->setUploadTimings(upload);
        device->setDownloadTimings(download);
    };

    tamtest::ScratchFile out("wqt_relay");
    tamtest::ScratchFile put("wqt_relay");
    put.write("4600010\tTea\n4600011\tSalt\n");
    const auto note = [&](const std::string& name, long result, bool wrote) {
        Call c;
        c.name = name;
        c.result = result;
        char text[WQT_MAX_TEXT] = {};
        c.code = WQTGetError(text);
        c.text = text;
        if (result == 0 && wrote) c.data = out.read();
        out.write("untouched");
        c.touched = applied.empty() && !relay.ruleAppliedTo().empty();
        applied = relay.ruleAppliedTo();
        calls.push_back(c);
    };
    // Each call is followed by a ping, which sends nothing to a LAN terminal
    // and asks the device alone whether the terminal is there.
    const auto step = [&](const std::string& name, const std::function<long()>& f, bool wrote) {
        waitsFor(name);
        note(name, f(), wrote);
        note("ping after " + name, WQTPingWQT(), false);
    };
    out.write("untouched");
    step("get database 1", [&] { return WQTBaseToFile(1, out.path.c_str()); }, true);
    step("get document 1", [&] { return WQTDocToFile(1, out.path.c_str()); }, true);
    step("put database 2", [&] { return WQTFileToBase(2, put.path.c_str()); }, false);
    step("get database 2", [&] { return WQTBaseToFile(2, out.path.c_str()); }, true);
    step("clear database 2", [&] { return WQTClearDB(2); }, false);
    step("get database 2 after the clear", [&] { return WQTBaseToFile(2, out.path.c_str()); }, true);
    step("get document 2", [&] { return WQTDocToFile(2, out.path.c_str()); }, true);
    step("get database 1 again", [&] { return WQTBaseToFile(1, out.path.c_str()); }, true);
    note("close", WQTCloseCom(), false);
    return calls;
}

std::string describe(const Call& c) {
    return c.name + ": " + std::to_string(c.result) + " [" + std::to_string(c.code) + " " + c.text + "] " + c.data;
}

TEST(CExportsLanRelay, AnAnswerThatOutlivedItsRequestReachesNoOtherRequest) {
    std::string applied;
    const std::vector<Call> session = runSession(Rule{}, applied);
    ASSERT_EQ(session.size(), 17u);
    // The session with nothing in the way: the terminal's tables, and no
    // data after the clear; every ping answered.
    EXPECT_EQ(session[0].data, "4600001\tMilk\n4600002\tBread\n") << describe(session[0]);
    EXPECT_EQ(session[2].data, "D1\t1\n") << describe(session[2]);
    EXPECT_EQ(session[4].result, 0) << describe(session[4]);
    EXPECT_EQ(session[6].data, "4600010\tTea\n4600011\tSalt\n") << describe(session[6]);
    EXPECT_EQ(session[8].result, 0) << describe(session[8]);
    EXPECT_NE(session[10].result, 0) << describe(session[10]);
    EXPECT_EQ(session[12].data, "D2\t2\nD3\t3\n") << describe(session[12]);
    EXPECT_EQ(session[14].data, session[0].data) << describe(session[14]);
    for (std::size_t i = 1; i < 16; i += 2) EXPECT_EQ(session[i].result, 0) << describe(session[i]);
    EXPECT_EQ(session[16].result, 0) << describe(session[16]);

    // The touched call waits 2 s for the put's answer (shortened here) and
    // 30 s for the clear's; a late or cut answer's pause ends when the
    // driver gives up and closes the connection.
    const struct {
        Rule rule;
        const char* what;
    } rows[] = {
        {{Rule::Delay, "put database 2", 0, 30s}, "the put's answer late past its wait (and the ping after it)"},
        {{Rule::Cut, "put database 2", 0, 30s}, "the put's answer cut past its wait"},
        {{Rule::Double, "put database 2", 0, 0s}, "the put's answer twice"},
        {{Rule::Double, "get database 1", 0, 0s}, "the get's answer twice"},
        {{Rule::Double, "clear database 2", 0, 0s}, "the clear's answer twice"},
        {{Rule::Delay, "clear database 2", 0, 60s}, "the clear's answer late past its wait"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string changed;
        const std::vector<Call> calls = runSession(row.rule, changed);
        ASSERT_EQ(calls.size(), session.size());
        ASSERT_EQ(changed, row.rule.request) << "the relay changed no answer";
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call& c = calls[i];
            const Call& own = session[i];
            SCOPED_TRACE(describe(c));
            if (c.result == 0) {
                EXPECT_EQ(c.data, own.data) << "success with data other than the terminal's";
            } else {
                EXPECT_EQ(c.code, c.result) << "a failure without its code";
                EXPECT_FALSE(c.text.empty()) << "a failure without its text";
            }
            // The calls whose answers came whole and in time give what they
            // give with nothing in the way.
            if (!c.touched) {
                EXPECT_EQ(c.result, own.result);
                EXPECT_EQ(c.code, own.code);
            }
        }
    }
}

}  // namespace
}  // namespace relay_road
