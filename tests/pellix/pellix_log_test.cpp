// The Wi-Fi component's debug log, /tmp/Pellix_debug.log: made for the owner
// only, never written through a symbolic link, and the lines of a connection,
// a packet, its event and its answer. Every program that makes the object
// writes this file (and empties it): the suite takes a /tmp of its own, and
// runs alone where the system gives it none.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostObjects.h"
#include "NetTestSupport.h"
#include "OwnTmp.h"
#include "PacketStore.h"
#include "Pellix.h"
#include "TerminalPacket.h"
#include "WifiTerminal.h"
#include "wifi_component/include/pellix.h"

namespace {

// Before any thread: another test program that makes the object at the same
// time (another build's, or another run's) would write the same file.
const bool g_ownTmp = [] {
    std::string why;
    if (!testhost::useOwnTmp(why))
        std::fprintf(stderr, "the machine's /tmp is used (%s)\n", why.c_str());
    return true;
}();

const char* const kLogPath = "/tmp/Pellix_debug.log";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Waits (10 s at most) until the log holds the text: the server thread writes
// a packet's lines once it has queued the packet, which may be after the
// worker has delivered it. The log as last read.
std::string logOnceItHolds(const std::string& text) {
    std::string log;
    nettest::eventually([&] {
        log = readFile(kLogPath);
        return log.find(text) != std::string::npos;
    });
    return log;
}

// The C object, destroyed whatever becomes of the test: an object left
// behind by a failed assertion would keep the process's one server, and no
// later test could start its own.
struct DestroyCObject {
    void operator()(PellixObject* object) const { pellixDestroy(object); }
};
using CObject = std::unique_ptr<PellixObject, DestroyCObject>;

CObject createCObject() {
    PellixObject* object = nullptr;
    EXPECT_EQ(pellixCreate(&object), PELLIX_OK);
    return CObject(object);
}

// The C interface's callback of a test: the id of the event it was given.
struct SeenEvent {
    std::mutex lock;
    std::condition_variable changed;
    long id = 0;

    static int record(void* user, void* event) {
        auto* s = static_cast<SeenEvent*>(user);
        std::lock_guard<std::mutex> hold(s->lock);
        s->id = static_cast<long>(reinterpret_cast<intptr_t>(event));
        s->changed.notify_all();
        return 0;
    }
    // The id, once an event came (0 when none came within 10 s).
    long wait() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return id != 0; });
        return id;
    }
};

// The host object's server attached on a free port: the port, or 0.
int attachOnFreePort(Pellix& pellix) {
    return nettest::startOnFreePort([&](int p) {
        pellix.SetTCPPort(Variant(std::to_wstring(p)));
        VariantParameters attach;
        return pellix.Attach(attach).getValue<bool>();
    });
}

// The C object's server started on a free port: the port, or 0.
int startCObject(PellixObject* object) {
    return nettest::startOnFreePort([&](int p) {
        pellixSetProperties(object, p, 1, 1);
        return pellixStart(object) == PELLIX_OK;
    });
}

TEST(PellixLog, MadeForTheOwnerOnlyAndNeverThroughALink) {
    ::unlink(kLogPath);
    {
        Pellix pellix;
        struct stat info {};
        ASSERT_EQ(::lstat(kLogPath, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_NE(readFile(kLogPath).find("[Pellix]: Library version: [1.0.5.16]"), std::string::npos);
    }
    ::unlink(kLogPath);

    char dir[] = "/tmp/pellix_log_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string target = std::string(dir) + "/target";
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(::symlink(target.c_str(), kLogPath), 0);
    {
        Pellix pellix;  // empties and writes its log: not through the link
    }
    struct stat info {};
    EXPECT_EQ(::lstat(kLogPath, &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readFile(target), "keep");
    ::unlink(kLogPath);
    ::unlink(target.c_str());
    ::rmdir(dir);
}

TEST(PellixLog, LinesOfAnExchange) {
    nettest::Watchdog watchdog("PellixLog.LinesOfAnExchange", 60);
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    Pellix pellix;
    pellix.Init(&connection);
    pellix.setMemManager(&memory);
    const int port = attachOnFreePort(pellix);
    ASSERT_NE(port, 0);
    VariantParameters none;
    sim::WifiTerminal t("LOG1");
    ASSERT_TRUE(t.connect(port));
    ASSERT_TRUE(t.send(wqt::encodeTerminalPacket('Q', '1', "5", "LOG1", ";", {"a"})));
    ASSERT_TRUE(connection.waitForEvents(1, 10000));
    std::vector<Variant> values{Variant(std::wstring(L"LOG1")), Variant(std::wstring(L"b"))};
    values.resize(9, Variant(Undefined()));
    VariantParameters params(values);
    EXPECT_TRUE(pellix.AnswerFrom1CWithPass(params).getValue<bool>());
    EXPECT_FALSE(t.readAnswer().empty());

    // The worker writes its line for the event after the host has taken
    // it: the log is switched off only once Detach has ended the worker.
    pellix.Detach(none);
    // The debug setting 0 stops the log.
    VariantParameters settings(std::vector<Variant>{Variant(static_cast<long>(port)), Variant(1L), Variant(0L)});
    pellix.SetProperties(settings);
    pellix.SetSaveMethod(Variant(2L));

    const std::string log = readFile(kLogPath);
    for (const char* line : {"][onConnectionAccept]: New client [1][127.0.0.1]",
                             "][onDataReceived]: Received data from [1][127.0.0.1]",
                             "][onDataReceived]: Data size: 12 bytes", "][onDataReceived]: Terminal: LOG1",
                             "][onDataReceived]: \tField1: [a]", "][updateEventsQueue]: Command sended to 1C",
                             "][AnswerFrom1CWithPass]: Field1 [b]", "][AnswerFrom1CWithPass]: Sending data to terminal"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("Event mode: 2"), std::string::npos);
}

// A packet longer than 8191 bytes before its 0x0D is refused whole with a
// failure line naming its peer, however its bytes come, and nothing of it is
// kept; the packet after it is taken.
TEST(PellixLog, PacketLongerThanItMayBeIsRefused) {
    Pellix pellix;
    const std::string longField = wqt::encodeTerminalPacket('Q', '1', "5", "LONG1", ";", {"a", std::string(8192, 'f')});
    const std::string longSerial = wqt::encodeTerminalPacket('Q', '1', "5", std::string(8192, 's'), ";", {"a"});
    const std::string next = wqt::encodeTerminalPacket('Q', '1', "6", "NEXT1", ";", {"a"});
    pellix.onDataReceived(1, "127.0.0.1", longField.data(), static_cast<int>(longField.size()));
    // In reads of at most 8191 bytes, as the server reads them.
    const std::string bytes = longSerial + next;
    for (std::size_t at = 0; at < bytes.size(); at += 8191) {
        const std::string read = bytes.substr(at, 8191);
        pellix.onDataReceived(2, "127.0.0.9", read.data(), static_cast<int>(read.size()));
    }
    const std::string log = readFile(kLogPath);
    for (const char* refused : {"][onDataReceived]: Packet of [127.0.0.1] longer than 8191 bytes (",
                                "][onDataReceived]: Packet of [127.0.0.9] longer than 8191 bytes ("}) {
        const std::size_t at = log.find(refused);
        ASSERT_NE(at, std::string::npos) << refused << "\n" << log;
        const std::size_t lineStart = log.rfind('\n', at);
        EXPECT_EQ(log[lineStart == std::string::npos ? 0 : lineStart + 1], '!');
        EXPECT_NE(log.find("). Skip packet", at), std::string::npos);
    }
    EXPECT_EQ(log.find("][onDataReceived]: Terminal: LONG1"), std::string::npos) << log;
    EXPECT_EQ(log.find("][onDataReceived]: Terminal: sss"), std::string::npos);
    EXPECT_NE(log.find("][onDataReceived]: Terminal: NEXT1"), std::string::npos) << log;
}

// What a bound refuses or forgets is logged as a failure line, with the
// peer; a refusal of the same kind and peer once per episode.
TEST(PellixLog, WhatTheBoundsRefuseOrForgetIsLogged) {
    const auto packetOf = [](const std::string& serial) {
        return wqt::encodeTerminalPacket('Q', '1', "5", serial, ";", {"a"});
    };
    const auto expectFailureLines = [](const std::vector<std::string>& lines) {
        const std::string log = readFile(kLogPath);
        for (const std::string& line : lines) {
            const std::size_t at = log.find(line);
            ASSERT_NE(at, std::string::npos) << line << "\n" << log;
            const std::size_t lineStart = log.rfind('\n', at);
            EXPECT_EQ(log[lineStart == std::string::npos ? 0 : lineStart + 1], '!') << line;
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "twice: " << line;
        }
    };
    WQTData parsed;
    ASSERT_EQ(wqt::parseTerminalPacket(packetOf("A").data(), packetOf("A").size(), parsed),
              wqt::PacketCheck::accepted);
    parsed.address = "127.0.0.1";
    const std::size_t one = wqt::packetBytes(parsed);
    {
        // External mode, no worker: the packets stay queued.
        Pellix pellix;
        pellix.setNo1CMode();
        wqt::PacketLimits limits;
        limits.waitingPerTerminal = 1;
        limits.waitingBytes = 2 * one;
        pellix.setLimits(limits);
        ClientId client = 0;
        for (const char* serial : {"A", "A", "B", "C", "D"}) {
            const std::string bytes = packetOf(serial);
            pellix.onDataReceived(++client, "127.0.0.1", bytes.data(), static_cast<int>(bytes.size()));
        }
        expectFailureLines({"][onDataReceived]: Too many packets of terminal [A] wait: packet skipped",
                            "][onDataReceived]: Events queue full: packets skipped (from [127.0.0.1])"});
    }
    {
        // External mode, a program that answers nothing, its packets handled no more at once.
        nettest::Watchdog watchdog("PellixLog.WhatTheBoundsRefuseOrForgetIsLogged", 60);
        std::atomic<int> calls{0};
        CObject object = createCObject();
        ASSERT_NE(object, nullptr);
        Pellix& pellix = *reinterpret_cast<Pellix*>(object.get());
        pellix.setAnswerWait(0);
        wqt::PacketLimits limits;
        limits.unansweredBytes = one;
        pellix.setLimits(limits);
        pellixSetEventCallback(
            object.get(), [](void* user, void*) { return ++*static_cast<std::atomic<int>*>(user), 0; }, &calls);
        const int port = startCObject(object.get());
        ASSERT_NE(port, 0);
        sim::WifiTerminal a("A");
        ASSERT_TRUE(a.connect(port));
        ASSERT_TRUE(a.send(packetOf("A")));
        ASSERT_TRUE(nettest::eventually([&] { return calls == 1; }));
        const std::string storeLine = "][onDataReceived]: Store event ID: ";
        const std::string log = logOnceItHolds(storeLine);
        const std::size_t stored = log.find(storeLine);
        ASSERT_NE(stored, std::string::npos) << log;
        const long first = std::atol(log.c_str() + stored + storeLine.size());
        sim::WifiTerminal b("B");
        ASSERT_TRUE(b.connect(port));
        ASSERT_TRUE(b.send(packetOf("B")));
        ASSERT_TRUE(nettest::eventually([&] { return calls == 2; }));
        object.reset();
        expectFailureLines({"][onDataReceived]: Event " + std::to_string(first) + " not answered: its packet is forgotten"});
    }
    {
        // Host mode: a terminal awaited no more (at once) gives way.
        nettest::Watchdog watchdog("PellixLog.WhatTheBoundsRefuseOrForgetIsLogged", 60);
        testhost::MemoryLedger memory;
        testhost::RecordingConnection connection;
        Pellix pellix;
        pellix.Init(&connection);
        pellix.setMemManager(&memory);
        pellix.setAnswerWait(0);
        wqt::PacketLimits limits;
        limits.terminals = 1;
        pellix.setLimits(limits);
        const int port = attachOnFreePort(pellix);
        ASSERT_NE(port, 0);
        VariantParameters none;
        sim::WifiTerminal t1("T1");
        sim::WifiTerminal t2("T2");
        ASSERT_TRUE(t1.connect(port));
        ASSERT_TRUE(t1.send(packetOf("T1")));
        ASSERT_TRUE(connection.waitForEvents(1, 10000));
        ASSERT_TRUE(t2.connect(port));
        ASSERT_TRUE(t2.send(packetOf("T2")));
        ASSERT_TRUE(connection.waitForEvents(2, 10000));
        pellix.Detach(none);
        expectFailureLines({"][updateEventsQueue]: Too many terminals: the last packet of [T1] is forgotten"});
    }
    {
        // Host mode: a terminal whose answer is awaited never gives way; the
        // new one of the same peer is skipped.
        nettest::Watchdog watchdog("PellixLog.WhatTheBoundsRefuseOrForgetIsLogged", 60);
        testhost::MemoryLedger memory;
        testhost::RecordingConnection connection;
        Pellix pellix;
        pellix.Init(&connection);
        pellix.setMemManager(&memory);
        wqt::PacketLimits limits;
        limits.terminals = 1;
        pellix.setLimits(limits);
        const int port = attachOnFreePort(pellix);
        ASSERT_NE(port, 0);
        VariantParameters none;
        sim::WifiTerminal t1("T1");
        ASSERT_TRUE(t1.connect(port));
        ASSERT_TRUE(t1.send(packetOf("T1")));
        ASSERT_TRUE(connection.waitForEvents(1, 10000));
        std::vector<std::unique_ptr<sim::WifiTerminal>> others;
        for (const char* serial : {"T2", "T3"}) {
            others.push_back(std::make_unique<sim::WifiTerminal>(serial));
            ASSERT_TRUE(others.back()->connect(port));
            ASSERT_TRUE(others.back()->send(packetOf(serial)));
        }
        const std::string line = "][updateEventsQueue]: Too many terminals: packets of new terminals skipped (from [127.0.0.1])";
        EXPECT_TRUE(nettest::eventually([&] { return readFile(kLogPath).find(line) != std::string::npos; }));
        pellix.Detach(none);
        EXPECT_FALSE(connection.waitForEvents(2, 100));
        expectFailureLines({line});
    }
}

// One peer that floods writes a bounded part of the log: its lines are held
// back after its budget, with a line that says so; other peers' lines are
// written as before.
TEST(PellixLog, AFloodingPeerWritesABoundedPart) {
    Pellix pellix;
    ClientId client = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string bytes = wqt::encodeTerminalPacket('Q', '1', "5", "X" + std::to_string(i), ";", {"x"});
        pellix.onDataReceived(++client, "127.0.0.66", bytes.data(), static_cast<int>(bytes.size()));
    }
    const std::string honest = wqt::encodeTerminalPacket('Q', '1', "5", "H1", ";", {"h"});
    pellix.onDataReceived(++client, "127.0.0.1", honest.data(), static_cast<int>(honest.size()));
    const std::string log = readFile(kLogPath);
    std::size_t flooderPackets = 0;
    for (std::size_t at = log.find("][127.0.0.66]\n"); at != std::string::npos; at = log.find("][127.0.0.66]\n", at + 1))
        ++flooderPackets;
    EXPECT_GT(flooderPackets, 0u);
    EXPECT_LT(flooderPackets, 200u) << "of 5000 packets";
    EXPECT_LT(log.size(), 200000u);
    EXPECT_NE(log.find("Too many lines about [127.0.0.66]: held back while it goes on"), std::string::npos);
    EXPECT_NE(log.find("][onDataReceived]: Terminal: H1"), std::string::npos) << log.substr(log.size() - 2000);
}

// The C interface: the callback's lines, and the external mode's.
TEST(PellixLog, LinesOfTheCInterface) {
    nettest::Watchdog watchdog("PellixLog.LinesOfTheCInterface", 60);
    SeenEvent seen;
    CObject object = createCObject();
    ASSERT_NE(object, nullptr);
    const PellixEventCallback callback = &SeenEvent::record;
    EXPECT_EQ(pellixSetEventCallback(object.get(), callback, &seen), PELLIX_OK);
    EXPECT_EQ(pellixSetEventCallback(object.get(), nullptr, nullptr), PELLIX_OK);
    const int port = startCObject(object.get());
    ASSERT_NE(port, 0);
    sim::WifiTerminal t("LOG2");
    ASSERT_TRUE(t.connect(port));
    ASSERT_TRUE(t.send(wqt::encodeTerminalPacket('Q', '1', "5", "LOG2", ";", {"a"})));
    const long id = seen.wait();
    ASSERT_NE(id, 0);
    EXPECT_EQ(pellixAnswerA(object.get(), id, "b", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
              PELLIX_OK);
    EXPECT_FALSE(t.readAnswer().empty());
    EXPECT_EQ(pellixDestroy(object.release()), PELLIX_OK);

    char callbackLine[80];
    std::snprintf(callbackLine, sizeof callbackLine, "][pellixSetEventCallback]: callback setted: %p",
                  reinterpret_cast<void*>(callback));
    const std::string storeLine = "][onDataReceived]: Store event ID: " + std::to_string(id);
    const std::string log = readFile(kLogPath);
    // Blank level: the line begins with a space.
    const std::size_t at = log.find(callbackLine);
    ASSERT_NE(at, std::string::npos) << callbackLine << "\n" << log;
    const std::size_t lineStart = log.rfind('\n', at);
    EXPECT_EQ(log[lineStart == std::string::npos ? 0 : lineStart + 1], ' ');
    for (const char* line : {"][pellixSetEventCallback]: callback is null",
                             storeLine.c_str(), "][updateEventsQueue]: Generate external event",
                             "][updateEventsQueue]: Calling callback function",
                             "][AnswerFrom1CWithPass]: Sending data to terminal"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// An answer refused for room (here one larger than a connection may hold,
// 1 MiB): a failure line naming the terminal and its address; a C program's
// pellixAnswer gives 0 and leaves error 1051 for pellixGetLastError.
TEST(PellixLog, AnAnswerRefusedForRoomIsNamed) {
    nettest::Watchdog watchdog("PellixLog.AnAnswerRefusedForRoomIsNamed", 60);
    SeenEvent seen;
    CObject object = createCObject();
    ASSERT_NE(object, nullptr);
    const PellixEventCallback callback = &SeenEvent::record;
    EXPECT_EQ(pellixSetEventCallback(object.get(), callback, &seen), PELLIX_OK);
    const int port = startCObject(object.get());
    ASSERT_NE(port, 0);
    sim::WifiTerminal t("R1");
    ASSERT_TRUE(t.connect(port));
    ASSERT_TRUE(t.send(wqt::encodeTerminalPacket('Q', '1', "5", "R1", ";", {"a"})));
    const long id = seen.wait();
    ASSERT_NE(id, 0);
    const std::string value(wqt::OutputLimits().perConnection, 'v');
    EXPECT_EQ(pellixAnswerA(object.get(), id, value.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
              PELLIX_OK);
    EXPECT_EQ(pellixGetLastError(object.get()), 1051);
    EXPECT_EQ(t.readAvailable(200), "");
    EXPECT_EQ(pellixDestroy(object.release()), PELLIX_OK);

    const std::string line =
        "][AnswerFrom1CWithPass]: Terminal [R1] of [127.0.0.1] does not take the answer: too much output waiting";
    const std::string log = readFile(kLogPath);
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log.substr(0, 3000);
    const std::size_t lineStart = log.rfind('\n', at);
    EXPECT_EQ(log[lineStart == std::string::npos ? 0 : lineStart + 1], '!');
}

// A packet that a terminal never finishes is dropped, with a failure line
// naming its address, when the terminal's next packet begins after the
// pause; a packet joined of two (a field holding the head of the second,
// its serial number and its 0x02) is refused with a failure line naming the
// address too, and so is a head at the delimiter's place.
TEST(PellixLog, APartDroppedForTheNextPacketIsNamed) {
    Pellix pellix;
    pellix.setPacketPause(0.05);
    const auto read = [&](const std::string& bytes) {
        pellix.onDataReceived(1, "127.0.0.7", bytes.data(), static_cast<int>(bytes.size()));
    };
    read(wqt::encodeTerminalPacket('Q', '1', "1", "P1", ";", {"first"}));
    read(wqt::encodeTerminalPacket('Q', '1', "2", "P1", ";", {"4601234567890"}).substr(0, 12));
    // Two passes found the connection empty, the pause apart.
    pellix.onServerPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pellix.onServerPass();
    pellix.onServerPass();
    read(wqt::encodeTerminalPacket('I', '1', "3", "P1", ";", {"4609999999999", "7", ""}));
    const std::string joined = "Q11\x01P2\x02;4601I13\x01P2\x02;4609999999999;7;\x0D";
    pellix.onDataReceived(2, "127.0.0.8", joined.data(), static_cast<int>(joined.size()));
    // The head at the delimiter's place: a join, or a record whose delimiter
    // is a command letter and whose field 1 begins like a head; the line
    // says what holds for both.
    const std::string delimiterHead = "I193\x01P3\x02Q194\x01P3\x02;x\x0D";
    pellix.onDataReceived(3, "127.0.0.9", delimiterHead.data(), static_cast<int>(delimiterHead.size()));
    const std::string log = readFile(kLogPath);
    for (const char* line : {"][onDataReceived]: Packet of [127.0.0.7] not finished: its 12 bytes waited past the "
                             "pause and a new packet began. Skip packet",
                             "][onDataReceived]: Packet of [127.0.0.8] holds a packet's head with a 0x02 after "
                             "it, as two packets joined do. Skip packet",
                             "][onDataReceived]: Packet of [127.0.0.9] holds a packet's head with a 0x02 after "
                             "it, as two packets joined do. Skip packet"}) {
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        const std::size_t lineStart = log.rfind('\n', at);
        EXPECT_EQ(log[lineStart == std::string::npos ? 0 : lineStart + 1], '!');
    }
    EXPECT_EQ(log.find("Terminal: P2"), std::string::npos) << log;
    EXPECT_EQ(log.find("Terminal: P3"), std::string::npos) << log;
}

}  // namespace
