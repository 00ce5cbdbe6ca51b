// A session of a host with a terminal behind the RDP relay (port "ZRC"), with
// a relay on the TCP road that changes only when the correct answers go out:
// one answer late past the driver's wait, cut past it, given twice or with a
// byte more; every answer given twice; the connection closed after every
// answer. Whatever answer it is, no call succeeds with data other than the
// terminal's for it, every failure names its code and text, every call but
// the one whose answer was touched gives what it gives with nothing in the
// way, and no put reaches the relay twice; once the host closed the device,
// a ping, a clear and an upload open no connection. The rows run side by side, each
// with its own terminal and device.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "RdpRelay.h"
#include "ScratchFile.h"
#include "TcpRelay.h"
#include "tests/upload/GoodsRecords.h"

namespace relay_road {
namespace {

using namespace std::chrono_literals;
using Rule = tamtest::TcpRelay::Rule;

sim::TerminalState sessionState() {
    sim::TerminalState s = sim::defaultState();
    s.databases[1].records = {"4600001;Milk", "4600002;Bread"};
    s.documents[1].records = {"D1;1"};
    s.documents[2].records = {"D2;2", "D3;3"};
    return s;
}

struct Call {
    std::string name;
    bool ok = false;
    long code = 0;
    std::wstring text;
    std::string data;
    bool touched = false;  // the relay changed the answer of one of its requests
};

struct Session {
    std::vector<Call> calls;
    std::string applied;
    std::string afterApplied;            // the request the relay passed on after the touched one
    std::vector<std::string> requests;   // every request the relay passed on
    std::vector<std::string> database3;  // the terminal's database 3 at the end
    bool closeOutrun = false;            // the relay could not vouch that its close came with its answer
    // The device once the host closed it: a ping, a clear and an upload
    // (its parameters, and its records with their end).
    bool closedPing = true;
    long closedPingCode = -1;
    bool closedClear = true;
    long closedClearCode = -1;
    bool closedParams = true;
    long closedParamsCode = -1;
    bool closedUpload = true;
    long closedUploadCode = -1;
    int connectionsAfterClose = -1;  // the connections the driver made after the close
    std::string error;               // the rig did not start
};

// The session as the host drives it: before each call the device is pinged
// and opened anew when the ping fails; the owner's error is cleared.
Session runSession(const Rule& rule) {
    Session s;
    sim::Terminal terminal(sessionState());
    sim::RdpRelay server(terminal, sim::RdpRelay::Options{});
    if (!server.start()) {
        s.error = server.error();
        return s;
    }
    tamtest::TcpRelay relay(server.port(), rule);
    if (!relay.started()) {
        s.error = relay.error();
        return s;
    }
    devtest::RecordingOwner owner;
    Device d;
    d.setOwner(&owner);
    d.setPort("ZRC", 115200, devtest::kTimeoutMs);
    d.setRDPAddr("127.0.0.1");
    d.setRDPPort(relay.port());
    if (!d.openPort()) {
        s.error = "the device did not open";
        return s;
    }

    // The touched call of a late or cut answer waits for it 2 s (the driver
    // gives up then, and the relay's pause is far longer); every other call
    // waits the driver's own time for its answer.
    const bool late = rule.kind == Rule::Delay || rule.kind == Rule::Cut;
    Device::UploadTimings uploadOwn;
    Device::DownloadTimings downloadOwn;

    tamtest::ScratchFile out("relay_session");
    out.write("untouched");
    tamtest::ScratchFile put("relay_session");
    put.write("4600010;Tea\n4600011;Salt\n");
    const auto call = [&](const std::string& name, bool wrote, const std::function<bool()>& f) {
        owner.clear();
        if (!d.ping()) {
            d.closePort();
            d.openPort();
        }
        // The waits of the put and of the get's answer header.
        Device::UploadTimings upload = uploadOwn;
        Device::DownloadTimings download = downloadOwn;
        if (late && name == rule.request) upload.lanAnswerSeconds = download.lanAnswerSeconds = 2;
        d.setUploadTimings(upload);
        d.setDownloadTimings(download);
        Call c;
        c.name = name;
        c.ok = f();
        c.code = owner.lastCode;
        c.text = owner.lastEnglish;
        if (c.ok && wrote) c.data = out.read();
        out.write("untouched");
        c.touched = s.applied.empty() && !relay.ruleAppliedTo().empty();
        s.applied = relay.ruleAppliedTo();
        s.calls.push_back(c);
    };
    call("get database 1", true, [&] { return d.baseToFile(1, out.path); });
    call("get document 1", true, [&] { return d.dataToFile(1, out.path); });
    call("put database 2", false, [&] { return d.fileToBase(2, put.path, false); });
    call("get database 2", true, [&] { return d.baseToFile(2, out.path); });
    call("clear database 2", false, [&] {
        d.setDBDest(2);
        return d.clearTable();
    });
    call("get database 2 after the clear", true, [&] { return d.baseToFile(2, out.path); });
    call("get document 2", true, [&] { return d.dataToFile(2, out.path); });
    call("get database 1 again", true, [&] { return d.baseToFile(1, out.path); });
    // The host's table upload: the records are collected, then the relay is
    // pinged and the put goes out.
    call("upload database 3", false, [&] {
        d.setDBDest(3);
        d.setDBSrc(1);
        return d.readDBParams() && d.sendNamedField(uploadtest::goodsRecord(20), false) &&
               d.sendNamedField(uploadtest::goodsRecord(21), true) && d.endFieldSendingFrom1C();
    });
    call("get database 3", true, [&] { return d.baseToFile(3, out.path); });
    call("close", false, [&] { return d.closePort(); });
    // The device the host closed opens no connection for a ping, a clear or
    // an upload (the session's ping before each call is left out here).
    const int beforeClosed = relay.connectionsSoFar();
    owner.clear();
    s.closedPing = d.ping();
    s.closedPingCode = owner.lastCode;
    // Each on the device as the host closed it (closed again: what one of
    // them opened is no road for the next): the upload's parameters, then
    // its records and its end, as after parameters read earlier.
    d.closePort();
    owner.clear();
    d.setDBDest(2);
    s.closedClear = d.clearTable();
    s.closedClearCode = owner.lastCode;
    d.closePort();
    d.setDBDest(3);
    owner.clear();
    s.closedParams = d.readDBParams();
    s.closedParamsCode = owner.lastCode;
    d.closePort();
    owner.clear();
    s.closedUpload = d.sendNamedField(uploadtest::goodsRecord(20), false) &&
                     d.sendNamedField(uploadtest::goodsRecord(21), true) && d.endFieldSendingFrom1C();
    s.closedUploadCode = owner.lastCode;
    const int afterClosed = relay.connectionsSoFar();
    if (beforeClosed >= 0 && afterClosed >= 0) s.connectionsAfterClose = afterClosed - beforeClosed;
    // Everything the relay's threads record is read once they have ended.
    relay.stop();
    s.requests = relay.requests();
    const int at = relay.ruleAppliedAt();
    if (at >= 0 && static_cast<std::size_t>(at) + 1 < s.requests.size()) s.afterApplied = s.requests[at + 1];
    s.database3 = terminal.snapshot().databases[3].records;
    s.closeOutrun = relay.closeOutrun();
    return s;
}

// A session in which the relay could not vouch that a close of its rule
// came with the answer (its thread stalled, or the socket did not show it)
// and the driver sent after that answer tells nothing of the driver: it is
// run again, at most three times in all.
Session runDecidedSession(const Rule& rule) {
    Session s = runSession(rule);
    for (int again = 0; again < 2 && s.closeOutrun; ++again) s = runSession(rule);
    return s;
}

std::size_t count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

std::string describe(const Call& c) {
    return c.name + ": " + (c.ok ? "ok" : "failed") + " [" + std::to_string(c.code) + " " +
           std::string(c.text.begin(), c.text.end()) + "] " + c.data;
}

// The ping the driver makes before the put of the host's upload: the session
// pings before each call, and the upload is its ninth call, so nine pings
// (places 0 to 8) come before it. The test checks that the put follows it.
constexpr int kPingBeforeThePut = 9;

TEST(DeviceLanRelay, AnAnswerThatOutlivedItsRequestReachesNoOtherRequest) {
    // The touched call of a late or cut answer waits 2 s for the put's
    // answer or the get's answer header (shortened here); the relay's pause
    // (30 s) ends when the driver gives up and closes the connection. A row
    // marked `asWithout` changes nothing: every call of it gives what it
    // gives with nothing in the way, the touched one too.
    const struct {
        Rule rule;
        const char* what;
        bool asWithout;
    } rows[] = {
        {{Rule::Double, "get database 1", 0, 0s}, "the first get's answer twice", false},
        {{Rule::Double, "get database 2", 0, 0s}, "the get after the put answered twice", false},
        {{Rule::Delay, "get database 2", 0, 30s}, "the get's answer late past its wait", false},
        {{Rule::Cut, "get database 2", 0, 30s}, "the get's answer header cut past its wait", false},
        {{Rule::Delay, "put database 2", 0, 30s}, "the put's answer late past its wait", false},
        {{Rule::Cut, "put database 2", 0, 30s}, "the put's answer cut past its wait", false},
        {{Rule::Double, "put database 2", 0, 0s}, "the put's answer twice", false},
        {{Rule::Double, "relay ping", kPingBeforeThePut, 0s}, "the ping before the put answered twice", true},
        {{Rule::OneMore, "relay ping", kPingBeforeThePut, 0s}, "the ping before the put answered with a byte more",
         true},
        {{Rule::Double, "", Rule::kEvery, 0s}, "every answer twice", true},
        {{Rule::Close, "", Rule::kEvery, 0s}, "the connection closed after every answer", true},
    };
    auto baseline = std::async(std::launch::async, [] { return runSession(Rule{}); });
    std::vector<std::future<Session>> runs;
    for (const auto& row : rows)
        runs.push_back(std::async(std::launch::async, [&row] { return runDecidedSession(row.rule); }));

    const Session session = baseline.get();
    ASSERT_TRUE(session.error.empty()) << session.error;
    ASSERT_EQ(session.calls.size(), 11u);
    const std::vector<Call>& own = session.calls;
    EXPECT_EQ(own[0].data, "4600001;Milk\n4600002;Bread\n") << describe(own[0]);
    EXPECT_EQ(own[1].data, "D1;1\n") << describe(own[1]);
    EXPECT_TRUE(own[2].ok) << describe(own[2]);
    EXPECT_EQ(own[3].data, "4600010;Tea\n4600011;Salt\n") << describe(own[3]);
    EXPECT_TRUE(own[4].ok) << describe(own[4]);
    EXPECT_FALSE(own[5].ok) << describe(own[5]);
    EXPECT_EQ(own[6].data, "D2;2\nD3;3\n") << describe(own[6]);
    EXPECT_EQ(own[7].data, own[0].data) << describe(own[7]);
    EXPECT_TRUE(own[8].ok) << describe(own[8]);  // the upload
    const std::vector<std::string> stored = {uploadtest::storedRecord(20), uploadtest::storedRecord(21)};
    EXPECT_EQ(own[9].data, stored[0] + "\n" + stored[1] + "\n") << describe(own[9]);
    EXPECT_TRUE(own[10].ok) << describe(own[10]);
    EXPECT_EQ(session.database3, stored);
    const auto expectClosedStaysClosed = [](const Session& s) {
        EXPECT_FALSE(s.closedPing) << "the ping of a closed device";
        EXPECT_EQ(s.closedPingCode, 34) << "a failure without its reason";
        EXPECT_FALSE(s.closedClear) << "a clear on a closed device";
        EXPECT_EQ(s.closedClearCode, 34) << "a failure without its reason";
        EXPECT_FALSE(s.closedParams) << "the upload's parameters read on a closed device";
        EXPECT_EQ(s.closedParamsCode, 34) << "a failure without its reason";
        EXPECT_FALSE(s.closedUpload) << "an upload on a closed device";
        EXPECT_EQ(s.closedUploadCode, 34) << "a failure without its reason";
        EXPECT_EQ(s.connectionsAfterClose, 0) << "a closed device opened a connection";
    };
    expectClosedStaysClosed(session);

    for (std::size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(rows[r].what);
        const Session run = runs[r].get();
        ASSERT_TRUE(run.error.empty()) << run.error;
        ASSERT_EQ(run.calls.size(), own.size());
        ASSERT_FALSE(run.closeOutrun) << "in three runs the relay's close never came with its answer";
        EXPECT_EQ(run.applied, rows[r].rule.request.empty() ? "relay ping" : rows[r].rule.request)
            << "the relay changed no answer";
        if (rows[r].rule.request == "relay ping") {
            EXPECT_EQ(run.afterApplied, "relay put 3") << "the ping touched is not the one before the put";
        }
        // No put went out twice, and the relay holds the upload once.
        EXPECT_EQ(count(run.requests, "put database 2"), 1u);
        EXPECT_EQ(count(run.requests, "relay put 3"), 1u);
        EXPECT_EQ(run.database3, stored);
        expectClosedStaysClosed(run);
        for (std::size_t i = 0; i < own.size(); ++i) {
            const Call& c = run.calls[i];
            SCOPED_TRACE(describe(c));
            if (c.ok) {
                EXPECT_EQ(c.data, own[i].data) << "success with data other than the terminal's";
            } else {
                EXPECT_NE(c.code, 0) << "a failure without its code";
                EXPECT_FALSE(c.text.empty()) << "a failure without its text";
            }
            if (!c.touched || rows[r].asWithout) {
                EXPECT_EQ(c.ok, own[i].ok);
                EXPECT_EQ(c.code, own[i].code);
            }
        }
    }
}

}  // namespace
}  // namespace relay_road
