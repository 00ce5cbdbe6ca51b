// The Pellix object linked in directly: its last error (kept across new
// connections, locked against the server thread, 666 and 1050 for a port that
// cannot be used), the wait of a terminal's next event for the host's answer,
// and the external mode of a C program (callbacks, lookups by event id).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HostObjects.h"
#include "NetTestSupport.h"
#include "PacketStore.h"
#include "Pellix.h"
#include "TerminalPacket.h"
#include "WifiTerminal.h"

namespace {

using testhost::RecordingConnection;

std::string request(const std::string& serial, const std::string& number, const std::string& field) {
    return wqt::encodeTerminalPacket('Q', '1', number, serial, ";", {field});
}

VariantParameters answerParams(const std::wstring& serial, const std::wstring& value) {
    std::vector<Variant> values{Variant(serial), Variant(value)};
    values.resize(9, Variant(Undefined()));
    return VariantParameters(values);
}

// Detaches the component when the scope ends, so that its worker stops
// before anything the callbacks use goes.
struct DetachOnExit {
    Pellix& pellix;
    ~DetachOnExit() {
        VariantParameters none;
        pellix.Detach(none);
    }
};

class PellixObject : public ::testing::Test {
protected:
    PellixObject() {
        pellix.Init(&connection);
        pellix.setMemManager(&memory);
    }
    ~PellixObject() override {
        VariantParameters none;
        pellix.Detach(none);
    }

    bool start() {
        port = nettest::startOnFreePort([this](int p) {
            VariantParameters none;
            pellix.SetTCPPort(Variant(std::to_wstring(p)));
            return pellix.Attach(none).getValue<bool>();
        });
        return port != 0;
    }

    nettest::Watchdog watchdog{"pellix object test", 120};
    testhost::MemoryLedger memory;
    RecordingConnection connection;
    Pellix pellix;
    int port = 0;
};

// The last error is the calls': what a terminal does on the server thread
// (a connection, a packet) never clears it, so that a C program reads the
// error its own call left whatever arrives meanwhile.
TEST_F(PellixObject, NeitherAConnectionNorAPacketTouchesTheLastError) {
    VariantParameters params = answerParams(L"", L"x");
    EXPECT_FALSE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(pellix.lastErrorCode(), 100);
    EXPECT_EQ(pellix.lastErrorText(), L"Не указан серийный номер терминала");
    pellix.onConnectionAccept(7, "127.0.0.1");
    EXPECT_EQ(pellix.lastErrorCode(), 100);

    // Through a real connection as well.
    ASSERT_TRUE(start());
    EXPECT_FALSE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());  // (a start on a taken port left 666)
    ASSERT_EQ(pellix.lastErrorCode(), 100);
    sim::WifiTerminal t("E1");
    ASSERT_TRUE(t.connect(port));
    ASSERT_TRUE(nettest::eventually([&] { return pellix.getTCPServer()->isConnected(1); }));
    EXPECT_EQ(pellix.lastErrorCode(), 100);
    ASSERT_TRUE(t.send(request("E1", "1", "a")));
    EXPECT_TRUE(connection.waitForEvents(1, 10000));
    EXPECT_EQ(pellix.lastErrorCode(), 100);
}

TEST_F(PellixObject, PortThatCannotBeUsed) {
    int busy = 0;
    const int holder = nettest::holdPort(busy);
    ASSERT_GE(holder, 0);
    pellix.SetTCPPort(Variant(std::to_wstring(busy)));
    VariantParameters none;
    EXPECT_FALSE(pellix.Attach(none).getValue<bool>());
    ::close(holder);
    EXPECT_EQ(pellix.lastErrorCode(), 666);
    EXPECT_EQ(pellix.lastErrorText(), L"Не удалось запустить TCP сервер");
    ASSERT_EQ(connection.errors.size(), 1u);
    EXPECT_EQ(connection.errors[0].code, 1050);
}

// The server thread writes the last error (a start that fails) while the
// host's thread writes (through the framework's exception handling) and
// reads it.
TEST_F(PellixObject, LastErrorIsLockedAgainstTheServerThread) {
    const std::string packet = request("L1", "1", "a");
    std::atomic<bool> stop{false};
    std::thread server([&] {
        ClientId client = 100;
        while (!stop) {
            pellix.onDataReceived(++client, "127.0.0.1", packet.data(), static_cast<int>(packet.size()));
            pellix.setServerError(TCPServer::kStartErrorCode, TCPServer::kStartErrorText);
        }
    });
    BaseNativeAPI::IComponentBase* object = &pellix;
    const long setProperties = object->FindMethod(testhost::toHost(u"SetProperties").c_str());
    for (int i = 0; i < 300; ++i) {
        testhost::HostRecords params({testhost::HostValue::string(u"x"), testhost::HostValue::i4(1),
                                      testhost::HostValue::i4(1)});
        testhost::HostRecords result({testhost::HostValue::empty()});
        EXPECT_FALSE(object->CallAsFunc(setProperties, result.data(), params.data(), 3));
        const std::wstring text = pellix.lastErrorText();
        EXPECT_TRUE(text.empty() || text == L"Bad cast. Check arguments type!" || text == TCPServer::kStartErrorText);
        pellix.clearLastError();
    }
    stop = true;
    server.join();
}

// A terminal's newer packet waits for the answer to its event, but not for
// ever. The first event went out after its packet was sent: until the wait
// has passed from that moment the newer packet's event cannot come (a
// machine that stalls for longer leaves nothing to see before it).
TEST_F(PellixObject, NextEventWaitsForTheAnswerOnlySoLong) {
    using Clock = std::chrono::steady_clock;
    const auto wait = std::chrono::seconds(1);
    pellix.setAnswerWait(1.0);
    ASSERT_TRUE(start());
    sim::WifiTerminal first("H1");
    ASSERT_TRUE(first.connect(port));
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(first.send(request("H1", "1", "old")));
    ASSERT_TRUE(connection.waitForEvents(1, 10000));
    sim::WifiTerminal second("H1");
    ASSERT_TRUE(second.connect(port));
    ASSERT_TRUE(second.send(request("H1", "2", "new")));
    const bool early = connection.waitForEvents(2, 100);
    if (Clock::now() - sent < wait) {
        EXPECT_FALSE(early) << "the newer packet's event did not wait for the answer";
    }
    EXPECT_TRUE(connection.waitForEvents(2, 10000));  // the host did not answer in time
    std::vector<Variant> values{Variant(std::wstring(L"H1"))};
    values.resize(11);
    VariantParameters params(values);
    ASSERT_TRUE(pellix.GetData(params).getValue<bool>());
    EXPECT_EQ(params[3].getValue<std::string>(), "new");
}

// A terminal's event that waits for the host's answer to its earlier one goes
// out when that wait ends, also when other terminals' packets came in the
// meantime and nothing comes after it; the packets that follow are offered
// as they come, nothing answered anywhere.
TEST_F(PellixObject, WaitingEventGoesOutWhateverOtherTerminalsSend) {
    pellix.setAnswerWait(0.3);
    ASSERT_TRUE(start());
    const auto dataOf = [&](std::size_t index) {
        const std::vector<RecordingConnection::Event> events = connection.eventsSnapshot();
        return index < events.size() ? events[index].data : testhost::Text();
    };
    std::vector<std::unique_ptr<sim::WifiTerminal>> terminals;
    const auto send = [&](const std::string& serial, const std::string& number) {
        terminals.push_back(std::make_unique<sim::WifiTerminal>(serial));
        ASSERT_TRUE(terminals.back()->connect(port));
        ASSERT_TRUE(terminals.back()->send(request(serial, number, serial + "/" + number)));
    };
    send("A", "1");
    ASSERT_TRUE(connection.waitForEvents(1, 10000));
    const std::size_t taken = pellix.packetsTakenIn();
    send("A", "2");  // waits for the answer to A's first event
    // The worker finds nothing to offer before B's packet comes (the order in
    // which a waiting event was left behind): A's second packet is in first.
    ASSERT_TRUE(nettest::eventually([&] { return pellix.packetsTakenIn() > taken; }));
    send("B", "1");
    ASSERT_TRUE(connection.waitForEvents(2, 10000));
    send("C", "1");
    // B's, C's and A's second event, whichever of them comes first: A's
    // second without any traffic after it.
    ASSERT_TRUE(connection.waitForEvents(4, 10000)) << "an event was not offered";
    std::vector<testhost::Text> offered{dataOf(1), dataOf(2), dataOf(3)};
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<testhost::Text>{u"A", u"B", u"C"}));
    std::vector<Variant> values{Variant(std::wstring(L"A"))};
    values.resize(11);
    VariantParameters params(values);
    ASSERT_TRUE(pellix.GetData(params).getValue<bool>());
    EXPECT_EQ(params[3].getValue<std::string>(), "A/2");
    // Each later packet is offered as it comes, none waits for the next one.
    for (const char* serial : {"D", "E"}) {
        const std::size_t before = connection.eventsSnapshot().size();
        send(serial, "1");
        ASSERT_TRUE(connection.waitForEvents(before + 1, 10000)) << serial << " was not offered";
        EXPECT_EQ(dataOf(before), testhost::Text(serial, serial + 1));
    }
}

// ---------------------------------------------------------------- external mode

class Callbacks {
public:
    static int record(void* user, void* eventId) {
        auto* self = static_cast<Callbacks*>(user);
        std::lock_guard<std::mutex> hold(self->lock_);
        self->ids_.push_back(static_cast<long>(reinterpret_cast<intptr_t>(eventId)));
        if (self->onCall)
            self->onCall(self->ids_.back());
        self->changed_.notify_all();
        return 0;
    }
    bool wait(std::size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return ids_.size() >= count; });
    }
    std::vector<long> ids() {
        std::lock_guard<std::mutex> hold(lock_);
        return ids_;
    }
    std::function<void(long)> onCall;  // on the worker thread, under the recorder's lock

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<long> ids_;
};

TEST_F(PellixObject, ExternalModeCallsBackInArrivalOrder) {
    pellix.setNo1CMode();
    Callbacks callbacks;
    // Whatever happens, the worker stops before the recorder goes.
    const DetachOnExit stop{pellix};
    // Inside the callback a C program reads the packet and answers it.
    callbacks.onCall = [&](long id) {
        WQTData packet;
        ASSERT_EQ(pellix.getPacketByEvent(id, &packet), 0);
        EXPECT_EQ(pellix.getSerialNumberByEvent(id), packet.serial);
        EXPECT_EQ(pellix.getCommandByEvent(id), "Query");
        EXPECT_EQ(pellix.getAddrByEvent(id), "127.0.0.1");
        std::vector<Variant> values{Variant(std::wstring()), Variant(std::wstring(L"ok"))};
        values.resize(9);  // no value: the terminal's own fields stay
        values.resize(11, Variant(Undefined()));
        VariantParameters params(values);
        EXPECT_TRUE(pellix.answerPacket(packet, params));
        pellix.dropPacketByEvent(id);
    };
    ASSERT_TRUE(start());

    // A first packet gives the first event id of this test.
    pellix.setEventCallback(&Callbacks::record, &callbacks);
    sim::WifiTerminal probe("X0");
    ASSERT_TRUE(probe.connect(port));
    ASSERT_TRUE(probe.send(request("X0", "0", "f")));
    ASSERT_TRUE(callbacks.wait(1));
    const long base = callbacks.ids()[0];
    EXPECT_EQ(probe.readAnswer(), "Q10" + std::string("\x01") + "ok;;;;;;;" + "\x0D");
    EXPECT_EQ(pellix.getPacketByEvent(base, nullptr), -5);  // dropped after the answer
    EXPECT_EQ(pellix.getSerialNumberByEvent(base), "");

    // Without a callback the packets wait, kept by their ids.
    pellix.setEventCallback(nullptr, nullptr);
    std::vector<std::unique_ptr<sim::WifiTerminal>> terminals;
    for (int i = 1; i <= 5; ++i) {
        terminals.push_back(std::make_unique<sim::WifiTerminal>("X" + std::to_string(i)));
        ASSERT_TRUE(terminals.back()->connect(port));
        ASSERT_TRUE(terminals.back()->send(request(terminals.back()->serial(), std::to_string(i), "f")));
    }
    ASSERT_TRUE(nettest::eventually([&] {
        for (long id = base + 1; id <= base + 5; ++id) {
            if (pellix.getPacketByEvent(id, nullptr) != 0)
                return false;
        }
        return true;
    }));
    EXPECT_EQ(callbacks.ids().size(), 1u);

    // With a callback they come one after another in arrival order.
    pellix.setEventCallback(&Callbacks::record, &callbacks);
    ASSERT_TRUE(callbacks.wait(6));
    const std::vector<long> ids = callbacks.ids();
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], base + static_cast<long>(i));
    for (auto& t : terminals) {
        const std::string answer = t->readAnswer();
        EXPECT_EQ(answer.substr(answer.find('\x01')), "\x01ok;;;;;;;\x0D") << t->serial();
    }
    EXPECT_EQ(pellix.getPacketByEvent(base + 3, nullptr), -5);
}

// ---------------------------------------------------------------- bounds

// The packet the object keeps for these bytes from 127.0.0.1, for the bounds.
std::size_t keptBytes(const std::string& bytes) {
    WQTData packet;
    EXPECT_EQ(wqt::parseTerminalPacket(bytes.data(), bytes.size(), packet), wqt::PacketCheck::accepted);
    packet.address = "127.0.0.1";
    return wqt::packetBytes(packet);
}

class PellixBounds : public PellixObject {
protected:
    // Sends one packet on a new connection and waits until the server has
    // taken it in (queued or refused).
    void send(const std::string& serial, const std::string& bytes) {
        const std::size_t before = pellix.packetsTakenIn();
        terminals.push_back(std::make_unique<sim::WifiTerminal>(serial));
        ASSERT_TRUE(terminals.back()->connect(port));
        ASSERT_TRUE(terminals.back()->send(bytes));
        ASSERT_TRUE(nettest::eventually([&] { return pellix.packetsTakenIn() > before; }));
    }

    std::vector<std::unique_ptr<sim::WifiTerminal>> terminals;
};

// Packets waiting for delivery (no callback yet): a terminal's packet beyond
// its share, and any packet beyond the bytes of all, are refused; once a
// callback takes them, packets are taken again.
TEST_F(PellixBounds, WaitingPacketsBeyondTheBoundsAreRefused) {
    pellix.setNo1CMode();
    const std::string small = request("A", "1", "x");
    const std::string big = request("B", "1", std::string(3000, 'b'));
    wqt::PacketLimits limits;
    limits.waitingPerTerminal = 2;
    limits.waitingBytes = 2 * keptBytes(small) + 2 * keptBytes(big);
    pellix.setLimits(limits);
    ASSERT_TRUE(start());
    send("A", small);
    send("A", small);
    send("A", small);  // a third of A's: refused
    send("B", big);
    send("C", request("C", "1", std::string(3000, 'c')));
    send("D", request("D", "1", "x"));  // no room left: refused

    std::mutex lock;
    std::vector<std::string> serials;
    Callbacks callbacks;
    callbacks.onCall = [&](long id) {
        std::lock_guard<std::mutex> hold(lock);
        serials.push_back(pellix.getSerialNumberByEvent(id));
    };
    pellix.setEventCallback(&Callbacks::record, &callbacks);
    ASSERT_TRUE(callbacks.wait(4));
    send("D", request("D", "2", "x"));
    ASSERT_TRUE(callbacks.wait(5));
    pellix.setEventCallback(nullptr, nullptr);
    VariantParameters none;
    pellix.Detach(none);
    EXPECT_EQ(serials, (std::vector<std::string>{"A", "A", "B", "C", "D"}));
}

// A program that does not answer at all: beyond the bound its oldest
// unanswered packets (no longer handled once the answer wait is over; here at
// once) are forgotten, and the events still come.
TEST_F(PellixBounds, OldestUnansweredPacketsAreForgotten) {
    pellix.setNo1CMode();
    pellix.setAnswerWait(0);
    wqt::PacketLimits limits;
    limits.unansweredBytes = 3 * keptBytes(request("U0", "1", "u"));
    pellix.setLimits(limits);
    Callbacks callbacks;
    pellix.setEventCallback(&Callbacks::record, &callbacks);
    ASSERT_TRUE(start());
    for (int i = 0; i < 6; ++i) {
        const std::string serial = "U" + std::to_string(i);
        send(serial, request(serial, "1", "u"));
        ASSERT_TRUE(callbacks.wait(static_cast<std::size_t>(i + 1)));
    }
    const std::vector<long> ids = callbacks.ids();
    VariantParameters none;
    pellix.Detach(none);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(pellix.getPacketByEvent(ids[i], nullptr), i < 3 ? -5 : 0) << i;
    EXPECT_EQ(pellix.getSerialNumberByEvent(ids[5]), "U5");
}

// Host mode, nothing answered: beyond the bound the terminal whose event went
// out longest ago and is awaited no more (here at once) is forgotten; the
// events still go out and the others are read and answered.
TEST_F(PellixBounds, TerminalsBeyondTheBoundAreForgotten) {
    pellix.setAnswerWait(0);
    wqt::PacketLimits limits;
    limits.terminals = 2;
    pellix.setLimits(limits);
    ASSERT_TRUE(start());
    for (int i = 1; i <= 3; ++i) {
        const std::string serial = "K" + std::to_string(i);
        send(serial, request(serial, "1", serial));
        ASSERT_TRUE(connection.waitForEvents(static_cast<std::size_t>(i), 10000)) << serial;
    }
    const auto dataOf = [&](const std::wstring& serial) {
        std::vector<Variant> values{Variant(serial)};
        values.resize(11);
        VariantParameters params(values);
        return pellix.GetData(params).getValue<bool>();
    };
    EXPECT_FALSE(dataOf(L"K1"));
    EXPECT_TRUE(dataOf(L"K2"));
    EXPECT_TRUE(dataOf(L"K3"));
    VariantParameters params = answerParams(L"K3", L"k");
    pellix.AnswerFrom1CWithPass(params);
    EXPECT_EQ(terminals[2]->readAnswer(), "Q11" + std::string("\x01") + "k;;;;;;;" + "\x0D");
}

// ---------------------------------------------------------------- one peer against the others

// H (127.0.0.1) is an honest terminal; X (127.0.0.66) one peer that floods.
const char* const kHonest = "127.0.0.1";
const char* const kFlooder = "127.0.0.66";

class OnePeer : public PellixBounds {
protected:
    // A packet of X on a connection of its own; waits until the server took it in.
    void flood(const std::string& serial) {
        const std::size_t before = pellix.packetsTakenIn();
        terminals.push_back(std::make_unique<sim::WifiTerminal>(serial, kFlooder));
        ASSERT_TRUE(terminals.back()->connect(port));
        ASSERT_TRUE(terminals.back()->send(request(serial, "1", "x")));
        ASSERT_TRUE(nettest::eventually([&] { return pellix.packetsTakenIn() > before; }));
    }
    std::vector<Variant> getData(const std::wstring& serial) {
        std::vector<Variant> values{Variant(serial)};
        values.resize(11);
        VariantParameters params(values);
        const bool found = pellix.GetData(params).getValue<bool>();
        std::vector<Variant> out;
        if (found) {
            for (std::size_t i = 0; i < params.size(); ++i)
                out.push_back(params[i]);
        }
        return out;
    }
};

// Case of the connections: while H waits for the host's answer, X opens
// connections far beyond the bound; H's connection is never closed for
// them (X's own are refused or give way), and the answer reaches H.
TEST_F(OnePeer, AFloodOfConnectionsNeverClosesAWaitingTerminal) {
    ASSERT_TRUE(start());
    pellix.getTCPServer()->setConnectionLimit(6);
    sim::WifiTerminal h("H1", kHonest);
    ASSERT_TRUE(h.connect(port));
    ASSERT_TRUE(h.send(request("H1", "1", "barcode-1")));
    ASSERT_TRUE(connection.waitForEvents(1, 10000));
    std::vector<std::unique_ptr<sim::WifiTerminal>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<sim::WifiTerminal>("X", kFlooder));
        idle.back()->connect(port);  // the server may refuse it at once
    }
    // The last of X's connections is refused: the server has seen them all.
    EXPECT_TRUE(idle.back()->waitForClose(10000));
    VariantParameters params = answerParams(L"H1", L"answer-to-barcode-1");
    EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(h.readAnswer(), "Q11\x01" "answer-to-barcode-1;;;;;;;\x0D");
}

// Case of the serial numbers, host mode: X invents serial numbers beyond the
// bound of terminals; H's stored packet, whose answer the host owes, is
// never forgotten: the host reads and answers it.
TEST_F(OnePeer, InventedSerialNumbersNeverForgetAnotherPeersTerminal) {
    wqt::PacketLimits limits;
    limits.terminals = 4;
    pellix.setLimits(limits);
    ASSERT_TRUE(start());
    sim::WifiTerminal h("H1", kHonest);
    ASSERT_TRUE(h.connect(port));
    ASSERT_TRUE(h.send(request("H1", "1", "barcode-1")));
    ASSERT_TRUE(connection.waitForEvents(1, 10000));
    for (int i = 1; i <= 10; ++i)
        flood("X" + std::to_string(i));
    ASSERT_TRUE(connection.waitForEvents(4, 10000));
    EXPECT_FALSE(connection.waitForEvents(5, 500));  // X's terminals beyond the bound get no event
    const std::vector<Variant> data = getData(L"H1");
    ASSERT_FALSE(data.empty()) << "H's packet was forgotten";
    EXPECT_EQ(data[3].getValue<std::string>(), "barcode-1");
    VariantParameters params = answerParams(L"H1", L"ok");
    EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(h.readAnswer(), "Q11\x01" "ok;;;;;;;\x0D");
}

// Case of the serial numbers, external mode: X's packets beyond the bound of
// unanswered packets never make the program's packet of H forgotten while
// the program handles it: its answer still goes out.
TEST_F(OnePeer, AFloodNeverForgetsAPacketTheProgramHandles) {
    pellix.setNo1CMode();
    wqt::PacketLimits limits;
    limits.unansweredBytes = 4 * keptBytes(request("X10", "1", "x"));
    pellix.setLimits(limits);
    Callbacks callbacks;
    pellix.setEventCallback(&Callbacks::record, &callbacks);
    ASSERT_TRUE(start());
    sim::WifiTerminal h("H1", kHonest);
    ASSERT_TRUE(h.connect(port));
    ASSERT_TRUE(h.send(request("H1", "1", "barcode-1")));
    ASSERT_TRUE(callbacks.wait(1));
    const long event = callbacks.ids()[0];
    for (int i = 1; i <= 10; ++i)
        flood("X" + std::to_string(i));
    WQTData packet;
    ASSERT_EQ(pellix.getPacketByEvent(event, &packet), 0) << "H's packet was forgotten";
    std::vector<Variant> values{Variant(std::wstring()), Variant(std::wstring(L"ok"))};
    values.resize(9);
    values.resize(11, Variant(Undefined()));
    VariantParameters params(values);
    EXPECT_TRUE(pellix.answerPacket(packet, params));
    EXPECT_EQ(h.readAnswer(), "Q11\x01" "ok;;;;;;;\x0D");
}

// Case of the events queue: X fills the queue (no callback takes anything
// yet); H's packet takes the place of X's newest, and comes as an event.
TEST_F(OnePeer, AFullQueueMakesRoomFromThePeerHoldingIt) {
    pellix.setNo1CMode();
    wqt::PacketLimits limits;
    limits.waitingBytes = 4 * keptBytes(request("X10", "1", "x"));
    pellix.setLimits(limits);
    ASSERT_TRUE(start());
    for (int i = 1; i <= 8; ++i)
        flood("X" + std::to_string(i));
    sim::WifiTerminal h("H1", kHonest);
    const std::size_t before = pellix.packetsTakenIn();
    ASSERT_TRUE(h.connect(port));
    ASSERT_TRUE(h.send(request("H1", "1", "x")));
    ASSERT_TRUE(nettest::eventually([&] { return pellix.packetsTakenIn() > before; }));
    std::mutex lock;
    std::vector<std::string> serials;
    Callbacks callbacks;
    callbacks.onCall = [&](long id) {
        std::lock_guard<std::mutex> hold(lock);
        serials.push_back(pellix.getSerialNumberByEvent(id));
    };
    pellix.setEventCallback(&Callbacks::record, &callbacks);
    ASSERT_TRUE(callbacks.wait(4));
    pellix.setEventCallback(nullptr, nullptr);
    VariantParameters none;
    pellix.Detach(none);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(serials, (std::vector<std::string>{"X1", "X2", "X3", "H1"}));
}

// Case of the answer waits: H's request 1 is with the host, its request 2
// waits on a second connection for that answer; X floods invented serial
// numbers. The wait is never ended for room: the host's answer to request 1
// reaches H as the answer to request 1, on its connection, and request 2
// becomes the next event.
TEST_F(OnePeer, AFloodNeverEndsAnAnswerWaitEarly) {
    wqt::PacketLimits limits;
    limits.terminals = 4;
    pellix.setLimits(limits);
    ASSERT_TRUE(start());
    sim::WifiTerminal first("H1", kHonest);
    ASSERT_TRUE(first.connect(port));
    ASSERT_TRUE(first.send(request("H1", "1", "barcode-1")));
    ASSERT_TRUE(connection.waitForEvents(1, 10000));
    ASSERT_FALSE(getData(L"H1").empty());
    sim::WifiTerminal second("H1", kHonest);
    ASSERT_TRUE(second.connect(port));
    ASSERT_TRUE(second.send(request("H1", "2", "barcode-2")));
    for (int i = 1; i <= 10; ++i)
        flood("X" + std::to_string(i));
    ASSERT_TRUE(connection.waitForEvents(4, 10000));
    EXPECT_FALSE(connection.waitForEvents(5, 500));
    VariantParameters params = answerParams(L"H1", L"answer-to-barcode-1");
    EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(first.readAnswer(), "Q11\x01" "answer-to-barcode-1;;;;;;;\x0D");
    EXPECT_EQ(second.readAvailable(200), "");
    ASSERT_TRUE(connection.waitForEvents(5, 10000));
    const std::vector<Variant> data = getData(L"H1");
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[3].getValue<std::string>(), "barcode-2");
}

// Case of the output: X (127.0.0.66) and Y (127.0.0.67) send packets whose
// 8,000-byte field the answer echoes, on connections whose answers they
// never read, while H reads each of its own; the program answers every
// packet at once. The output the server holds stays within the bound of all
// and each address's share: the bounds close connections of X and Y, or
// refuse their answers (X and Y holding about as much, neither gives way to
// the other), and H gets every answer.
TEST_F(OnePeer, PeersThatNeverReadNeverTakeAnotherPeersAnswers) {
    pellix.setNo1CMode();
    Callbacks callbacks;
    std::atomic<int> refused{0};  // answers to X or Y refused for room
    const DetachOnExit stop{pellix};
    callbacks.onCall = [&](long id) {
        WQTData packet;
        if (pellix.getPacketByEvent(id, &packet) != 0)
            return;
        // No values: the terminal's own fields come back; X and Y get a large
        // value 1 besides, so that their sockets' own buffers fill soon.
        std::vector<Variant> values(9);
        if (packet.serial[0] == 'X')
            values[1] = Variant(std::wstring(32000, L'a'));
        values.resize(11, Variant(Undefined()));
        VariantParameters params(values);
        pellix.clearLastError();
        if (!pellix.answerPacket(packet, params) && packet.serial[0] == 'X' &&
            pellix.lastErrorCode() == Pellix::kAnswerRefusedError)
            ++refused;
        pellix.dropPacketByEvent(id);
    };
    pellix.setEventCallback(&Callbacks::record, &callbacks);
    ASSERT_TRUE(start());
    wqt::OutputLimits limits;
    limits.perPeer = 192 * 1024;  // a connection may hold 1 MiB
    limits.all = 320 * 1024;
    pellix.getTCPServer()->setOutputLimits(limits);
    const char* const kOther = "127.0.0.67";
    std::vector<int> hoarders;
    for (const char* peer : {kFlooder, kOther}) {
        for (int i = 0; i < 3; ++i) {
            hoarders.push_back(nettest::connectLoopback(port, peer, 4096));
            ASSERT_GE(hoarders.back(), 0);
        }
    }
    sim::WifiTerminal h("H1", kHonest);
    ASSERT_TRUE(h.connect(port));
    const std::string field(8000, 'e');
    std::size_t peak = 0;
    std::size_t peakOfPeer = 0;
    // The connections the server has closed: an end or a reset came back.
    std::vector<bool> closed(hoarders.size(), false);
    const auto closedByServer = [](int fd) {
        pollfd p{fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    };
    // Until the bounds have closed a connection of X or Y or refused one of
    // their answers, and two rounds more. How many rounds the answers take to
    // fill the sockets' buffers (the server's grow to megabytes) depends on
    // the machine: a packet that comes before the answer to its connection's
    // previous one has been sent is skipped, and a busy machine skips many.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int round = 0;
    int roundsUnderTheBounds = 0;
    while (roundsUnderTheBounds < 3 && std::chrono::steady_clock::now() < deadline) {
        const std::string number = std::to_string(++round);
        for (std::size_t i = 0; i < hoarders.size(); ++i) {
            if (closed[i])
                continue;
            const bool sent = nettest::sendAll(hoarders[i], request("X" + std::to_string(i), number, field));
            closed[i] = closedByServer(hoarders[i]);
            EXPECT_TRUE(sent || closed[i]) << "the server took nothing of an open connection for 10 s";
        }
        ASSERT_TRUE(h.send(request("H1", number, "barcode-" + number)));
        ASSERT_EQ(h.readAnswer(), "Q1" + number + "\x01" "barcode-" + number + ";;;;;;;\x0D") << round;
        peak = std::max(peak, pellix.getTCPServer()->outputHeld());
        peakOfPeer = std::max({peakOfPeer, pellix.getTCPServer()->outputHeldBy(kFlooder),
                               pellix.getTCPServer()->outputHeldBy(kOther)});
        if (refused > 0 || std::find(closed.begin(), closed.end(), true) != closed.end())
            ++roundsUnderTheBounds;
    }
    EXPECT_LE(peak, limits.all);
    EXPECT_LE(peakOfPeer, limits.perPeer);
    EXPECT_GT(roundsUnderTheBounds, 0) << "the bounds never closed a connection of the peers that never read nor "
                                          "refused one of their answers, in "
                                       << round << " rounds";
    for (const int fd : hoarders)
        nettest::closeFd(fd);
}

// An answer that the output bounds refuse (here one larger than a
// connection may hold, 1 MiB): the host's answer is false and the last error
// 1051 with its text; the terminal gets nothing, and its next answer goes.
TEST_F(PellixObject, AnAnswerRefusedForRoomLeavesItsError) {
    ASSERT_TRUE(start());
    sim::WifiTerminal t("R1");
    ASSERT_TRUE(t.connect(port));
    ASSERT_TRUE(t.send(request("R1", "1", "a")));
    ASSERT_TRUE(connection.waitForEvents(1, 10000));
    const std::size_t room = wqt::OutputLimits().perConnection;
    VariantParameters params = answerParams(L"R1", std::wstring(room, L'v'));
    EXPECT_FALSE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(pellix.lastErrorCode(), 1051);
    EXPECT_EQ(pellix.lastErrorText(), L"Ответ терминалу не отправлен: слишком много данных ждут отправки");
    EXPECT_EQ(t.readAvailable(200), "");
    params = answerParams(L"R1", L"ok");
    EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(t.readAnswer(), "Q11\x01ok;;;;;;;\x0D");
}

// ---------------------------------------------------------------- packets as TCP delivers them

// A packet that reaches the component in two segments (two writes 0.2 s
// apart, as a Wi-Fi link may deliver it) is one packet with its whole
// barcode; a packet longer than 8191 bytes is refused, and the terminal's
// next one is served; on a connection that never sent a 0x0D, a packet
// without one is taken after the pause. The first packet of a connection
// (before its first 0x0D) is cut at the pause: here one of 2 s, so that a
// machine that stalls between the two writes does not stretch the gap to it.
TEST_F(PellixObject, PacketsWholeWhateverTheSegments) {
    pellix.setPacketPause(2.0);
    ASSERT_TRUE(start());
    const auto field1 = [&](const std::wstring& serial) {
        std::vector<Variant> values{Variant(serial)};
        values.resize(11);
        VariantParameters params(values);
        return pellix.GetData(params).getValue<bool>() ? params[3].getValue<std::string>() : std::string("<none>");
    };
    sim::WifiTerminal t("S1");
    ASSERT_TRUE(t.connect(port));
    for (int round = 1; round <= 4; ++round) {
        const std::string bytes = request("S1", std::to_string(round), "4601234567890");
        ASSERT_TRUE(t.send(bytes.substr(0, 12)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the link's gap between the segments
        ASSERT_TRUE(t.send(bytes.substr(12)));
        ASSERT_TRUE(connection.waitForEvents(static_cast<std::size_t>(round), 10000));
        EXPECT_EQ(field1(L"S1"), "4601234567890") << round;
        VariantParameters params = answerParams(L"S1", L"ok");
        EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
        EXPECT_EQ(t.readAnswer(), "Q1" + std::to_string(round) + "\x01ok;;;;;;;\x0D") << round;
    }
    // Longer than 8191 bytes before its 0x0D: refused whole, nothing of it
    // cut into an event; the next packet on the connection is served.
    ASSERT_TRUE(t.send(request("S1", "6", std::string(8190, 'f')) + request("S1", "7", "after")));
    ASSERT_TRUE(connection.waitForEvents(5, 10000));
    EXPECT_EQ(field1(L"S1"), "after");
    EXPECT_FALSE(connection.waitForEvents(6, 300));
    VariantParameters params = answerParams(L"S1", L"ok");
    EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(t.readAnswer(), "Q17\x01ok;;;;;;;\x0D");
    // A terminal that sends no 0x0D at all: served after the pause.
    sim::WifiTerminal bare("S2");
    ASSERT_TRUE(bare.connect(port));
    ASSERT_TRUE(bare.send(wqt::encodeTerminalPacket('Q', '1', "5", "S2", ";", {"no-end"}, 0)));
    ASSERT_TRUE(connection.waitForEvents(6, 10000));
    EXPECT_EQ(field1(L"S2"), "no-end");
    params = answerParams(L"S2", L"ok");
    EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_EQ(bare.readAnswer(), "Q15\x01ok;;;;;;;\x0D");
}

// A terminal that has ended a packet with its 0x0D: the rest of its next
// packet may come long after the first bytes (0.6 s, 2 s: past the pause),
// and the packet is still taken whole, once, and answered once.
TEST_F(PellixObject, AfterAnEndedPacketTheRestIsWaitedFor) {
    ASSERT_TRUE(start());
    std::size_t events = 0;
    for (const int gapMs : {600, 2000}) {
        SCOPED_TRACE(gapMs);
        sim::WifiTerminal t("SERIAL0001");
        ASSERT_TRUE(t.connect(port));
        ASSERT_TRUE(t.send(request("SERIAL0001", "1", "first")));
        ASSERT_TRUE(connection.waitForEvents(++events, 10000));
        VariantParameters params = answerParams(L"SERIAL0001", L"ok");
        EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
        EXPECT_EQ(t.readAnswer(), "Q11\x01ok;;;;;;;\x0D");

        const std::string bytes = request("SERIAL0001", "2", "4601234567890");
        ASSERT_TRUE(t.send(bytes.substr(0, 8)));  // "Q12<01>SERI"
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        ASSERT_TRUE(t.send(bytes.substr(8)));
        ASSERT_TRUE(connection.waitForEvents(++events, 10000));
        EXPECT_FALSE(connection.waitForEvents(events + 1, 300)) << "the packet was cut in two";
        std::vector<Variant> values{Variant(std::wstring(L"SERIAL0001"))};
        values.resize(11);
        VariantParameters data(values);
        ASSERT_TRUE(pellix.GetData(data).getValue<bool>());
        EXPECT_EQ(data[1].getValue<long>(), 1);
        EXPECT_EQ(data[2].getValue<long>(), 2);
        EXPECT_EQ(data[3].getValue<std::string>(), "4601234567890");
        params = answerParams(L"SERIAL0001", L"ok");
        EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
        EXPECT_EQ(t.readAnswer(), "Q12\x01ok;;;;;;;\x0D");
        EXPECT_EQ(t.readAvailable(300), "");
    }
}

// The pause is measured to the moment the connection was last found empty,
// never to the end of a pass that took long: the rest of a packet that came
// during such a pass waits in the socket for the next one, and joins its
// packet. The server's calls are made here, on the test's thread, with no
// server running: a pass is onServerPass, a read onDataReceived.
TEST_F(PellixObject, PauseIsMeasuredToTheLastLookAtTheSocket) {
    pellix.setNo1CMode();
    pellix.setPacketPause(0.2);
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    const auto read = [&](ClientId client, const std::string& bytes) {
        pellix.onDataReceived(client, "127.0.0.1", bytes.data(), static_cast<int>(bytes.size()));
    };
    // The packets of this object in the order of their event ids: ids count
    // for the whole process, those of this object's packets one after another
    // from the first.
    long first = 0;
    const auto packets = [&] {
        for (long id = 1; first == 0 && id < (1L << 24); ++id) {
            if (pellix.getPacketByEvent(id, nullptr) == 0)
                first = id;
        }
        std::vector<WQTData> out;
        WQTData packet;
        while (first != 0 && pellix.getPacketByEvent(first + static_cast<long>(out.size()), &packet) == 0)
            out.push_back(packet);
        return out;
    };
    const std::string whole = request("SERIAL0001", "1", "4601234567890");
    const std::string head = whole.substr(0, 8);
    const std::string rest = whole.substr(8);

    // A connection that never sent a 0x0D: its first bytes, then a pass that
    // lasts past the pause; the rest came meanwhile and is read next.
    pellix.onServerPass();
    read(1, head);
    pause();
    pellix.onServerPass();
    read(1, rest);
    std::vector<WQTData> got = packets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].serial, "SERIAL0001");
    EXPECT_EQ(got[0].fields[0], "4601234567890");

    // Nothing more came for a pause after a pass: the bytes are a packet.
    read(2, wqt::encodeTerminalPacket('Q', '1', "2", "S2", ";", {"no-end"}, 0));
    pellix.onServerPass();
    pause();
    pellix.onServerPass();
    pellix.onServerPass();
    got = packets();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].serial, "S2");
    EXPECT_EQ(got[1].fields[0], "no-end");

    // A connection that has ended a packet with its 0x0D: its next packet's
    // bytes wait for their 0x0D however many pauses pass (past the second's
    // guard as well).
    read(3, request("S3", "1", "first"));
    read(3, head);
    for (int i = 0; i < 4; ++i) {
        pellix.onServerPass();
        pause();
    }
    pellix.onServerPass();
    EXPECT_EQ(packets().size(), 3u);
    read(3, rest);
    got = packets();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].serial, "S3");
    EXPECT_EQ(got[3].serial, "SERIAL0001");
    EXPECT_EQ(got[3].fields[0], "4601234567890");

    // ... but never to a packet that begins after they waited the pause:
    // they are dropped, and that packet is taken whole. (Past the second's
    // guard: no answers here.)
    read(4, request("S4", "1", "first"));
    read(4, head);
    read(5, request("S5", "1", "first"));
    read(5, head);
    for (int i = 0; i < 4; ++i) {
        pellix.onServerPass();
        pause();
    }
    pellix.onServerPass();
    read(4, request("S4", "2", "after"));
    read(5, rest);
    got = packets();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[4].serial, "S4");
    EXPECT_EQ(got[5].serial, "S5");
    EXPECT_EQ(got[6].serial, "S4");
    EXPECT_EQ(got[6].number, 2);
    EXPECT_EQ(got[6].fields[0], "after");
    EXPECT_EQ(got[7].serial, "SERIAL0001");
    EXPECT_EQ(got[7].fields[0], "4601234567890");
}

// The issue of a terminal that ends its packets with a 0x0D: it sends part
// of a packet and never finishes it, then, past the pause, a whole Insert.
// The part is dropped and the Insert is the event, whole, and answered as
// an Insert (cut inside the serial number or inside the field alike); no
// event holds a 0x01 or 0x02.
TEST_F(PellixObject, APartThatWaitedIsNeverJoinedToTheNextPacket) {
    pellix.setPacketPause(0.2);
    ASSERT_TRUE(start());
    const struct {
        std::string serial;
        std::size_t cut;
    } cases[] = {{"SERIAL0001", 12}, {"SERIAL0002", 20}};
    std::vector<std::unique_ptr<sim::WifiTerminal>> terminals;
    for (const auto& c : cases) {
        terminals.push_back(std::make_unique<sim::WifiTerminal>(c.serial));
        sim::WifiTerminal& t = *terminals.back();
        ASSERT_TRUE(t.connect(port));
        ASSERT_TRUE(t.send(request(c.serial, "1", "4601234567890")));
        ASSERT_TRUE(connection.waitForEvents(terminals.size(), 10000));
        VariantParameters params = answerParams(std::wstring(c.serial.begin(), c.serial.end()), L"ok");
        EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
        EXPECT_EQ(t.readAnswer(), "Q11\x01ok;;;;;;;\x0D");
        ASSERT_TRUE(t.send(request(c.serial, "2", "4601234567891").substr(0, c.cut)));
    }
    // Well past the pause.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        ASSERT_TRUE(terminals[i]->send(
            wqt::encodeTerminalPacket('I', '1', "3", cases[i].serial, ";", {"4609999999999", "7", ""})));
        ASSERT_TRUE(connection.waitForEvents(3 + i, 10000)) << cases[i].serial;
    }
    EXPECT_FALSE(connection.waitForEvents(5, 300)) << "an event more";
    const std::vector<RecordingConnection::Event> events = connection.eventsSnapshot();
    for (const RecordingConnection::Event& event : events) {
        EXPECT_EQ(event.data.find_first_of(u"\x01\x02"), testhost::Text::npos);
        EXPECT_EQ(event.message.find_first_of(u"\x01\x02"), testhost::Text::npos);
    }
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        SCOPED_TRACE(cases[i].serial);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[2 + i].message, u"Insert");
        EXPECT_EQ(events[2 + i].data, testhost::Text(cases[i].serial.begin(), cases[i].serial.end()));
        const std::wstring serial(cases[i].serial.begin(), cases[i].serial.end());
        std::vector<Variant> values{Variant(serial)};
        values.resize(11);
        VariantParameters data(values);
        ASSERT_TRUE(pellix.GetData(data).getValue<bool>());
        EXPECT_EQ(data[1].getValue<long>(), 1);
        EXPECT_EQ(data[2].getValue<long>(), 3);
        EXPECT_EQ(data[3].getValue<std::string>(), "4609999999999");
        EXPECT_EQ(data[4].getValue<std::string>(), "7");
        EXPECT_EQ(data[5].getValue<std::string>(), "");
        VariantParameters params = answerParams(serial, L"ok");
        EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
        EXPECT_EQ(terminals[i]->readAnswer(), "I13\x01OK\x0D");
        EXPECT_EQ(terminals[i]->readAvailable(100), "");
    }
}

}  // namespace
