// Terminals on 127.0.0.1 send packets to the Pellix library; the test host
// receives the events, reads the packets with GetData, answers, and the
// answers and queued texts arrive at the right terminal. Every test runs
// under a watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "PellixRig.h"
#include "TerminalPacket.h"

namespace pellixtest {
namespace {

using sim::WifiTerminal;

// A request of the terminal with this number and these fields (';').
std::string request(const std::string& serial, char letter, const std::string& number,
                    const std::vector<std::string>& fields) {
    return wqt::encodeTerminalPacket(letter, '1', number, serial, ";", fields);
}

std::vector<HostValue> fieldBytes(std::vector<std::string> fields) {
    fields.resize(8);
    std::vector<HostValue> out;
    for (const std::string& f : fields)
        out.push_back(bytes(f));
    return out;
}

class Exchange : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.start()); }

    // Waits for the next event and checks it names the terminal.
    void expectEvent(std::size_t count, const Text& message, const Text& data, const Text& source = u"Pellix") {
        ASSERT_TRUE(host.waitEvents(count)) << "event " << count;
        const auto e = host.event(count - 1);
        EXPECT_EQ(e.source, source);
        EXPECT_EQ(e.message, message);
        EXPECT_EQ(e.data, data);
    }

    nettest::Watchdog watchdog{"pellix exchange test", 120};
    PellixHost host;
};

TEST_F(Exchange, PacketEventDataAndAnswer) {
    auto t = connectTerminal(host, "A123");
    ASSERT_TRUE(t->send("Q100042" + S1 + "A123" + S2 + ";x;;y" + CR + CR));
    expectEvent(1, u"Query", u"A123");

    const CallResult data = host.getData(u"A123");
    ASSERT_TRUE(data.ok);
    EXPECT_EQ(data.result, HostValue::boolean(true));
    std::vector<HostValue> expected{text(u"A123"), HostValue::i4(1), HostValue::i4(42)};
    for (const HostValue& f : fieldBytes({"x", "", "y"}))
        expected.push_back(f);
    EXPECT_EQ(data.params, expected);

    std::vector<HostValue> sn{text(u"A123")};
    sn.resize(12, HostValue::empty());
    const CallResult dataSN = host.call(kGetDataSN, sn);
    EXPECT_EQ(dataSN.result, HostValue::boolean(true));
    EXPECT_EQ(dataSN.params[1], bytes("A123"));
    EXPECT_EQ(dataSN.params[3], HostValue::i4(42));
    EXPECT_EQ(dataSN.params[6], bytes("y"));

    const CallResult answered = host.answer(u"A123", {text(u"x"), text(u""), text(u"y")});
    ASSERT_TRUE(answered.ok);
    EXPECT_EQ(answered.result, HostValue::boolean(true));  // handed to the terminal's connection
    EXPECT_EQ(t->readAnswer(), "Q142" + S1 + "x;;y;;;;;" + CR);

    // The answer lets the next packet through at once; values of other types.
    ASSERT_TRUE(t->send(request("A123", 'M', "7", {"a", "b"})));
    expectEvent(2, u"Make", u"A123");
    EXPECT_EQ(host.answer(u"A123", {HostValue::r8(1.5), HostValue::i4(-42)}).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "M17" + S1 + "a;-42" + CR);  // a fractional number keeps the terminal's field
    ASSERT_TRUE(t->send(request("A123", 'C', "8", {"a"})));
    expectEvent(3, u"Close", u"A123");
    EXPECT_EQ(host.answer(u"A123", {HostValue::boolean(true)}).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "C18" + S1 + "OK" + CR);
}

TEST_F(Exchange, PassPartAndEventForms) {
    auto t = connectTerminal(host, "P1");
    ASSERT_TRUE(t->send(request("P1", 'Q', "3", {"a"})));
    expectEvent(1, u"Query", u"P1");
    EXPECT_EQ(host.answerWithPass(u"P1", {text(u"v")}, HostValue::i4(5), HostValue::i4(123)).result,
              HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "Q13" + S1 + "v;;;;;;;" + S1 + "512" + CR);

    ASSERT_TRUE(t->send(request("P1", 'U', "4", {"a"})));
    expectEvent(2, u"Update", u"P1");
    // Pass value 2 omitted: no pass part.
    EXPECT_EQ(host.answerWithPass(u"P1", {text(u"v")}, text(u"ab"), omitted()).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "U14" + S1 + "OK" + CR);

    // Save method 2: "Scanner_" and the serial, field 1 as the data.
    ASSERT_TRUE(host.setProp(kSaveMethod, HostValue::i4(2)));
    ASSERT_TRUE(t->send(request("P1", 'M', "5", {"4600000000017", "b"})));
    expectEvent(3, u"Scanner_P1", u"4600000000017");
    EXPECT_EQ(host.answerWithPass(u"P1", {text(u"1")}, text(u"ab"), text(u"cd")).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "M15" + S1 + "OK" + CR);  // no pass part for M

    // Any other save method: empty texts.
    ASSERT_TRUE(host.setProp(kSaveMethod, HostValue::i4(0)));
    ASSERT_TRUE(t->send(request("P1", 'I', "6", {"x"})));
    expectEvent(4, u"", u"", u"");
    EXPECT_EQ(host.answerWithPass(u"P1", {}, HostValue::r8(2.5), text(u"9")).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "I16" + S1 + "NO" + S1 + "09" + CR);
}

TEST_F(Exchange, TextsInTheLocale) {
    // The test runs in a UTF-8 locale: terminal bytes and host texts are UTF-8.
    const std::string serial = "Терм-1";
    auto t = connectTerminal(host, serial);
    ASSERT_TRUE(t->send(request(serial, 'Q', "1", {"Молоко"})));
    expectEvent(1, u"Query", u"Терм-1");
    const CallResult data = host.getData(u"Терм-1");
    EXPECT_EQ(data.result, HostValue::boolean(true));
    EXPECT_EQ(data.params[3], bytes("Молоко"));
    EXPECT_EQ(host.sendMessage(u"Терм-1", u"Привет").result, HostValue::boolean(true));
    EXPECT_EQ(host.answer(u"Терм-1", {text(u"Кефир")}).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(1), "Q11" + S1 + "Кефир;;;;;;;" + CR + "sПривет" + CR);
}

TEST_F(Exchange, AnswersReportWhetherTheyWereSent) {
    // Unknown terminal, empty serial number: nothing sent, false.
    EXPECT_EQ(host.answer(u"NOPE").result, HostValue::boolean(false));
    EXPECT_EQ(host.answer(u"").result, HostValue::boolean(false));
    EXPECT_EQ(host.sendMessage(u"", u"Hi").result, HostValue::boolean(false));
    EXPECT_TRUE(host.connection.errors.empty());  // the last error is kept, not reported
    // A serial number that is not a text: the framework's type error.
    std::vector<HostValue> params{HostValue::i4(5)};
    params.resize(9, omitted());
    EXPECT_FALSE(host.call(kAnswer, params).ok);
    EXPECT_FALSE(host.call(kSendMessage, {text(u"A"), HostValue::i4(1)}).ok);
    ASSERT_EQ(host.connection.errors.size(), 2u);
    EXPECT_EQ(host.connection.errors[1].code, 111);

    // A terminal whose connection the server no longer has: false.
    auto t = connectTerminal(host, "G1");
    ASSERT_TRUE(t->send(request("G1", 'Q', "1", {"a"})));
    expectEvent(1, u"Query", u"G1");
    t->reset();
    EXPECT_TRUE(nettest::eventually([&] { return host.answer(u"G1").result == HostValue::boolean(false); }));
}

// Queued texts go only with an answer to their own terminal, and stay queued
// until such an answer is really handed over.
TEST_F(Exchange, QueuedTextsGoOnlyToTheirTerminal) {
    EXPECT_EQ(host.sendMessage(u"T1", u"Hi").result, HostValue::boolean(true));
    EXPECT_EQ(host.call(kSendWarning, {text(u"T1"), text(u"Careful")}).result, HostValue::boolean(true));

    auto t2 = connectTerminal(host, "T2");
    ASSERT_TRUE(t2->send(request("T2", 'Q', "1", {"a"})));
    expectEvent(1, u"Query", u"T2");
    EXPECT_EQ(host.answer(u"T2", {text(u"a")}).result, HostValue::boolean(true));
    EXPECT_EQ(t2->readAnswer(), "Q11" + S1 + "a;;;;;;;" + CR);
    EXPECT_EQ(t2->readAvailable(200), "");  // T1's texts did not come along

    auto t1 = connectTerminal(host, "T1");
    ASSERT_TRUE(t1->send(request("T1", 'I', "2", {"b"})));
    expectEvent(2, u"Insert", u"T1");
    // The restart forgets T1's connection: the answer cannot be sent, the texts stay.
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.answer(u"T1", {text(u"b")}).result, HostValue::boolean(false));
    EXPECT_EQ(t1->readAvailable(200), "");

    auto again = connectTerminal(host, "T1");
    ASSERT_TRUE(again->send(request("T1", 'I', "3", {"c"})));
    expectEvent(3, u"Insert", u"T1");
    EXPECT_EQ(host.answer(u"T1", {text(u"c")}).result, HostValue::boolean(true));
    const sim::SplitAnswer split = sim::splitAnswer(again->readAnswer(2));
    EXPECT_EQ(split.answer, "I13" + S1 + "OK" + CR);
    EXPECT_EQ(split.queued, (std::vector<std::string>{"sHi" + CR, "wCareful" + CR}));

    // Sent once only.
    ASSERT_TRUE(again->send(request("T1", 'I', "4", {"d"})));
    expectEvent(4, u"Insert", u"T1");
    EXPECT_EQ(host.answer(u"T1", {text(u"d")}).result, HostValue::boolean(true));
    EXPECT_EQ(again->readAnswer(), "I14" + S1 + "OK" + CR);
    EXPECT_EQ(again->readAvailable(100), "");
}

TEST_F(Exchange, OnePacketPerConnectionUntilAnswered) {
    auto t = connectTerminal(host, "G2");
    ASSERT_TRUE(t->send(request("G2", 'Q', "1", {"first"})));
    expectEvent(1, u"Query", u"G2");
    // Within the second and unanswered: dropped.
    ASSERT_TRUE(t->send(request("G2", 'Q', "2", {"second"})));
    EXPECT_FALSE(host.waitEvents(2, 300));
    EXPECT_EQ(host.getData(u"G2").params[3], bytes("first"));
    EXPECT_EQ(host.answer(u"G2", {text(u"r")}).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "Q11" + S1 + "r;;;;;;;" + CR);
    // Answered: the next one passes at once.
    ASSERT_TRUE(t->send(request("G2", 'Q', "3", {"third"})));
    expectEvent(2, u"Query", u"G2");
    EXPECT_EQ(host.getData(u"G2").params[3], bytes("third"));

    // Chunks that are no packets: no event (each counts for its connection's guard).
    for (const std::string& junk : {std::string("Q1"), std::string("XYZ") + S1 + "G3" + S2 + ";a", CR + CR + CR + CR + CR}) {
        WifiTerminal other("G3");
        ASSERT_TRUE(other.connect(host.port()));
        ASSERT_TRUE(other.send(junk));
    }
    auto g3 = connectTerminal(host, "G3");
    ASSERT_TRUE(g3->send(request("G3", 'M', "1", {"ok"})));
    expectEvent(3, u"Make", u"G3");
}

// The host answers the event it has, built from that event's packet and sent
// on the connection that packet came on; a newer packet of the same terminal
// waits until then, and its connection gets only its own answer.
TEST_F(Exchange, AnswerIsBuiltFromTheAnsweredEvent) {
    auto first = connectTerminal(host, "N1");
    ASSERT_TRUE(first->send(request("N1", 'Q', "1", {"old"})));
    expectEvent(1, u"Query", u"N1");
    // The terminal comes again on a new connection (no guard there) with a newer packet.
    auto second = connectTerminal(host, "N1");
    ASSERT_TRUE(second->send(request("N1", 'Q', "2", {"new"})));
    EXPECT_FALSE(host.waitEvents(2, 300));

    const CallResult data = host.getData(u"N1");
    EXPECT_EQ(data.params[2], HostValue::i4(1));
    EXPECT_EQ(data.params[3], bytes("old"));
    EXPECT_EQ(host.answer(u"N1", {text(u"r1")}).result, HostValue::boolean(true));
    EXPECT_EQ(first->readAnswer(), "Q11" + S1 + "r1;;;;;;;" + CR);  // on the packet's own connection

    expectEvent(2, u"Query", u"N1");
    EXPECT_EQ(host.getData(u"N1").params[3], bytes("new"));
    EXPECT_EQ(host.answer(u"N1", {HostValue::r8(0.5)}).result, HostValue::boolean(true));
    EXPECT_EQ(second->readAnswer(), "Q12" + S1 + "new;;;;;;;" + CR);
    EXPECT_EQ(first->readAvailable(100), "");
}

// A new server names its connections from 1 again: nothing of the old
// server's connections may reach them.
TEST_F(Exchange, RestartForgetsTheOldConnections) {
    auto t1 = connectTerminal(host, "R1");
    ASSERT_TRUE(t1->send(request("R1", 'Q', "1", {"a"})));
    expectEvent(1, u"Query", u"R1");
    EXPECT_EQ(host.call(kDetach, {}).result, HostValue::boolean(true));
    EXPECT_TRUE(t1->waitForClose(5000));
    // Attach makes a new server on the same port (no restart of a running one).
    ASSERT_EQ(host.call(kAttach, {}).result, HostValue::boolean(true));
    auto t2 = connectTerminal(host, "R2");  // the new server's first connection
    EXPECT_EQ(host.answer(u"R1", {text(u"a")}).result, HostValue::boolean(false));
    EXPECT_EQ(t2->readAvailable(300), "");
    // The new server works: R2's packet, and R1 on a new connection.
    ASSERT_TRUE(t2->send(request("R2", 'M', "1", {"x"})));
    expectEvent(2, u"Make", u"R2");
    EXPECT_EQ(host.answer(u"R2", {text(u"y")}).result, HostValue::boolean(true));
    EXPECT_EQ(t2->readAnswer(), "M11" + S1 + "y;" + CR);

    // A restart of the running server forgets its connections too.
    ASSERT_TRUE(t2->send(request("R2", 'M', "2", {"x"})));
    expectEvent(3, u"Make", u"R2");
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.answer(u"R2", {text(u"y")}).result, HostValue::boolean(false));
}

// A refused event stays first and is offered again without a new packet or answer.
TEST_F(Exchange, RefusedEventIsRetried) {
    host.connection.refuseEvents(true);
    auto t = connectTerminal(host, "B1");
    ASSERT_TRUE(t->send(request("B1", 'Q', "1", {"a"})));
    EXPECT_TRUE(nettest::eventually([&] { return host.connection.refusedEvents() >= 2; }, 10));
    // The form is chosen when the event goes out.
    ASSERT_TRUE(host.setProp(kSaveMethod, HostValue::i4(2)));
    host.connection.refuseEvents(false);
    expectEvent(1, u"Scanner_B1", u"a");
    EXPECT_EQ(host.getData(u"B1").params[3], bytes("a"));
    EXPECT_EQ(host.answer(u"B1", {text(u"1")}).result, HostValue::boolean(true));
    EXPECT_EQ(t->readAnswer(), "Q11" + S1 + "OK" + CR);
}

// A host that answers inside ExternalEvent, on the component's worker
// thread, while another terminal's packet is arriving.
class AnsweringConnection final : public testhost::EventConnection {
public:
    std::function<bool(const Text& data)> onEvent;

    bool waitEvents(int count) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return events_ >= count; });
    }

private:
    bool takeEvent(const Text& data) override {
        const bool taken = onEvent(data);
        std::lock_guard<std::mutex> hold(lock_);
        ++events_;
        changed_.notify_all();
        return taken;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    int events_ = 0;
};

TEST_F(Exchange, HostMayCallBackInsideTheEvent) {
    if (!hasOwnTmp())
        GTEST_SKIP() << "the debug log, which shows C2's packet taken in during the call, is shared";
    AnsweringConnection answering;
    std::unique_ptr<WifiTerminal> t1;
    std::unique_ptr<WifiTerminal> t2;
    // Whatever happens, the worker stops before the locals go.
    struct Restore {
        PellixHost& host;
        ~Restore() {
            host.call(kDetach, {});
            host.object()->Init(&host.connection);
        }
    } restore{host};
    std::string answerInside;
    std::atomic<bool> dataInside{false};
    answering.onEvent = [&](const Text& serial) {
        if (serial == u"C1") {
            // Another terminal's packet arrives while the host is in the call.
            EXPECT_TRUE(t2->send(request("C2", 'Q', "2", {"b"})));
            EXPECT_TRUE(logShows("][onDataReceived]: Terminal: C2\n")) << "C2's packet was not taken in";
            dataInside = host.getData(u"C1").result == HostValue::boolean(true);
            EXPECT_EQ(host.answer(u"C1", {text(u"x")}).result, HostValue::boolean(true));
            answerInside = t1->readAnswer(0, 10000);  // the server thread is not held up
        } else {
            EXPECT_EQ(host.answer(serial, {text(u"y")}).result, HostValue::boolean(true));
        }
        return true;
    };
    // The connection changes while no worker runs.
    ASSERT_EQ(host.call(kDetach, {}).result, HostValue::boolean(true));
    ASSERT_TRUE(host.object()->Init(&answering));
    ASSERT_TRUE(host.start());
    t1 = connectTerminal(host, "C1");
    t2 = connectTerminal(host, "C2");
    ASSERT_TRUE(t1->send(request("C1", 'Q', "1", {"a"})));
    ASSERT_TRUE(answering.waitEvents(2));
    EXPECT_TRUE(dataInside);
    EXPECT_EQ(answerInside, "Q11" + S1 + "x;;;;;;;" + CR);
    EXPECT_EQ(t2->readAnswer(), "Q12" + S1 + "y;;;;;;;" + CR);
}

// A packet that arrives while the worker is giving the host an event wakes
// the worker all the same: its event follows without any answer.
TEST_F(Exchange, WakeUpDuringAnEventIsNotLost) {
    if (!hasOwnTmp())
        GTEST_SKIP() << "the debug log, which shows W2's packet taken in during the event, is shared";
    AnsweringConnection slow;
    std::unique_ptr<WifiTerminal> t1;
    std::unique_ptr<WifiTerminal> t2;
    struct Restore {
        PellixHost& host;
        ~Restore() {
            host.call(kDetach, {});
            host.object()->Init(&host.connection);
        }
    } restore{host};
    slow.onEvent = [&](const Text& serial) {
        if (serial == u"W1") {
            EXPECT_TRUE(t2->send(request("W2", 'Q', "2", {"b"})));
            // W2's packet comes meanwhile: queued, and the worker woken.
            EXPECT_TRUE(logShows("][onDataReceived]: Terminal: W2\n")) << "W2's packet was not taken in";
        }
        return true;  // taken, not answered
    };
    ASSERT_EQ(host.call(kDetach, {}).result, HostValue::boolean(true));
    ASSERT_TRUE(host.object()->Init(&slow));
    ASSERT_TRUE(host.start());
    t1 = connectTerminal(host, "W1");
    t2 = connectTerminal(host, "W2");
    ASSERT_TRUE(t1->send(request("W1", 'Q', "1", {"a"})));
    EXPECT_TRUE(slow.waitEvents(2));
}

// Many terminals, each waiting for its answer; the host answers every event
// with the terminal's own number: each answer reaches its own terminal.
TEST_F(Exchange, ManyTerminalsGetTheirOwnAnswers) {
#if defined(__i386__)
    const int terminals = 8, requests = 3;  // emulated here: kept small
#else
    const int terminals = 40, requests = 10;
#endif
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < terminals; ++i) {
        threads.emplace_back([&, i] {
            const std::string serial = "L" + std::to_string(i);
            WifiTerminal t(serial);
            if (!t.connect(host.port())) {
                ++wrong;
                return;
            }
            for (int n = 1; n <= requests; ++n) {
                const std::string number = std::to_string(n);
                if (!t.send(request(serial, 'Q', number, {serial + "/" + number})))
                    ++wrong;
                const std::string expected = "Q1" + number + S1 + serial + "/" + number + ";ok;;;;;;" + CR;
                if (t.readAnswer(0, 30000) != expected)
                    ++wrong;
            }
            ++done;
        });
    }
    const std::size_t total = static_cast<std::size_t>(terminals * requests);
    for (std::size_t i = 0; i < total; ++i) {
        if (!host.waitEvents(i + 1, 30000)) {
            ADD_FAILURE() << "event " << i + 1 << " of " << total << " did not come";
            break;
        }
        const Text serial = host.event(i).data;
        const CallResult data = host.getData(serial);
        ASSERT_EQ(data.result, HostValue::boolean(true));
        // Field 1 back as it came, "ok" as field 2.
        const std::string field = data.params[3].bytes;
        std::wstring wide(field.begin(), field.end());
        EXPECT_EQ(host.answer(serial, {text(testhost::fromWide(wide)), text(u"ok")}).result, HostValue::boolean(true));
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(done, terminals);
}

// Faulty terminals beside a working one; the server starts and stops under traffic.
TEST_F(Exchange, ResetsGarbageAndRestartsUnderTraffic) {
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        int round = 0;
        while (!stop) {
            WifiTerminal bad("Z" + std::to_string(round % 4));
            if (bad.connect(host.port(), 500)) {
                if (round % 3 == 0)
                    bad.send(std::string("\xFF\x00garbage\x01\x02", 12));
                else
                    bad.send(request(bad.serial(), 'Q', std::to_string(round), {"z"}));
                if (round % 2 == 0)
                    bad.reset();
            }
            ++round;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::atomic<bool> answering{true};
    std::thread hostLoop([&] {
        std::size_t seen = 0;
        while (answering) {
            if (!host.waitEvents(seen + 1, 50))
                continue;
            const Text serial = host.event(seen++).data;
            host.getData(serial);
            host.answer(serial, {text(u"r")});
        }
    });
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_TRUE(host.start());
        WifiTerminal good("W1");
        ASSERT_TRUE(good.connect(host.port()));
        ASSERT_TRUE(good.send(request("W1", 'Q', std::to_string(cycle), {"w"})));
        EXPECT_EQ(good.readAnswer(0, 20000), "Q1" + std::to_string(cycle) + S1 + "r;;;;;;;" + CR) << cycle;
        EXPECT_EQ(host.call(kDetach, {}).result, HostValue::boolean(true));
    }
    stop = true;
    noise.join();
    answering = false;
    hostLoop.join();
}

}  // namespace
}  // namespace pellixtest
