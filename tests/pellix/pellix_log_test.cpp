// The Wi-Fi component's debug log, /tmp/Pellix_debug.log: made for the owner
// only, never written through a symbolic link, and the lines of a connection,
// a packet, its event and its answer. It runs alone: every program that makes
// the object writes this file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "HostObjects.h"
#include "NetTestSupport.h"
#include "PacketStore.h"
#include "Pellix.h"
#include "TerminalPacket.h"
#include "WifiTerminal.h"
#include "wifi_component/include/pellix.h"

namespace {

const char* const kLogPath = "/tmp/Pellix_debug.log";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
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
    const int port = nettest::freePort();
    pellix.SetTCPPort(Variant(std::to_wstring(port)));
    VariantParameters none;
    ASSERT_TRUE(pellix.Attach(none).getValue<bool>());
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

// A packet with a serial number or a field longer than 8191 bytes is refused
// with a failure line, and nothing of it is kept.
TEST(PellixLog, PacketWithAnOverLongTextIsRefused) {
    Pellix pellix;
    const std::string longField = wqt::encodeTerminalPacket('Q', '1', "5", "LONG1", ";", {"a", std::string(8192, 'f')});
    const std::string longSerial = wqt::encodeTerminalPacket('Q', '1', "5", std::string(8192, 's'), ";", {"a"});
    pellix.onDataReceived(1, "127.0.0.1", longField.data(), static_cast<int>(longField.size()));
    pellix.onDataReceived(2, "127.0.0.1", longSerial.data(), static_cast<int>(longSerial.size()));
    const std::string log = readFile(kLogPath);
    const std::string refused = "][onDataReceived]: Serial number or field longer than 8191 bytes. Skip packet";
    std::size_t count = 0;
    for (std::size_t at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1)) {
        const std::size_t lineStart = log.rfind('\n', at);
        EXPECT_EQ(log[lineStart == std::string::npos ? 0 : lineStart + 1], '!');
        ++count;
    }
    EXPECT_EQ(count, 2u) << log;
    EXPECT_EQ(log.find("][onDataReceived]: Terminal: "), std::string::npos) << log;
    EXPECT_EQ(log.find("][onDataReceived]: Store packet to queue"), std::string::npos) << log;
}

// What a bound refuses or forgets is logged as a failure line.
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
        limits.unansweredBytes = one;
        pellix.setLimits(limits);
        ClientId client = 0;
        for (const char* serial : {"A", "A", "B", "C"}) {
            const std::string bytes = packetOf(serial);
            pellix.onDataReceived(++client, "127.0.0.1", bytes.data(), static_cast<int>(bytes.size()));
        }
        long first = 0;
        const std::string log = readFile(kLogPath);
        const std::size_t stored = log.find("][onDataReceived]: Store event ID: ");
        ASSERT_NE(stored, std::string::npos) << log;
        first = std::atol(log.c_str() + stored + std::strlen("][onDataReceived]: Store event ID: "));
        expectFailureLines({"][onDataReceived]: Too many packets of terminal [A] wait: packet skipped",
                            "][onDataReceived]: Event " + std::to_string(first) +
                                " not answered: its packet is forgotten",
                            "][onDataReceived]: Events queue full: packet of [C] skipped"});
    }
    {
        // Host mode: the terminal whose event went out longest ago.
        nettest::Watchdog watchdog("PellixLog.WhatTheBoundsRefuseOrForgetIsLogged", 60);
        testhost::MemoryLedger memory;
        testhost::RecordingConnection connection;
        Pellix pellix;
        pellix.Init(&connection);
        pellix.setMemManager(&memory);
        wqt::PacketLimits limits;
        limits.terminals = 1;
        pellix.setLimits(limits);
        const int port = nettest::freePort();
        pellix.SetTCPPort(Variant(std::to_wstring(port)));
        VariantParameters none;
        ASSERT_TRUE(pellix.Attach(none).getValue<bool>());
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
}

// The C interface: the callback's lines, and the external mode's.
TEST(PellixLog, LinesOfTheCInterface) {
    nettest::Watchdog watchdog("PellixLog.LinesOfTheCInterface", 60);
    PellixObject* object = nullptr;
    ASSERT_EQ(pellixCreate(&object), PELLIX_OK);
    struct Seen {
        std::mutex lock;
        std::condition_variable changed;
        long id = 0;
    } seen;
    const PellixEventCallback callback = [](void* user, void* event) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> hold(s->lock);
        s->id = static_cast<long>(reinterpret_cast<intptr_t>(event));
        s->changed.notify_all();
        return 0;
    };
    EXPECT_EQ(pellixSetEventCallback(object, callback, &seen), PELLIX_OK);
    EXPECT_EQ(pellixSetEventCallback(object, nullptr, nullptr), PELLIX_OK);
    const int port = nettest::freePort();
    pellixSetProperties(object, port, 1, 1);
    ASSERT_EQ(pellixStart(object), PELLIX_OK);
    sim::WifiTerminal t("LOG2");
    ASSERT_TRUE(t.connect(port));
    ASSERT_TRUE(t.send(wqt::encodeTerminalPacket('Q', '1', "5", "LOG2", ";", {"a"})));
    long id = 0;
    {
        std::unique_lock<std::mutex> hold(seen.lock);
        ASSERT_TRUE(seen.changed.wait_for(hold, std::chrono::seconds(10), [&] { return seen.id != 0; }));
        id = seen.id;
    }
    EXPECT_EQ(pellixAnswerA(object, id, "b", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
              PELLIX_OK);
    EXPECT_FALSE(t.readAnswer().empty());
    EXPECT_EQ(pellixDestroy(object), PELLIX_OK);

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

}  // namespace
