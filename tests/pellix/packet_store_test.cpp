// The bounded tables of packets: what is refused or forgotten when a bound is
// reached, and byte counts that come back to zero when the tables empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PacketStore.h"

namespace {

using wqt::EventQueue;
using wqt::KnownTerminals;
using wqt::PacketLimits;
using wqt::UnansweredPackets;

WQTData packet(const std::string& serial, int32_t id, std::size_t fieldBytes = 10) {
    WQTData p;
    p.serial = serial;
    p.shortCommand = "Q";
    p.command = "Query";
    p.delimiter = ";";
    p.fields[0] = std::string(fieldBytes, 'f');
    p.address = "127.0.0.1";
    p.eventId = id;
    return p;
}

PacketLimits limits(std::size_t waitingBytes, std::size_t perTerminal, std::size_t unansweredBytes,
                    std::size_t terminals, std::size_t terminalBytes) {
    PacketLimits l;
    l.waitingBytes = waitingBytes;
    l.waitingPerTerminal = perTerminal;
    l.unansweredBytes = unansweredBytes;
    l.terminals = terminals;
    l.terminalBytes = terminalBytes;
    return l;
}

TEST(PacketBytes, GrowWithTheTexts) {
    const std::size_t small = wqt::packetBytes(packet("A", 1, 10));
    EXPECT_EQ(wqt::packetBytes(packet("A", 1, 7010)), small + 7000);
    EXPECT_EQ(wqt::packetBytes(packet("A2345", 1, 10)), small + 4);
}

// A terminal's share and the bytes of all: the packet that would pass either
// is refused; what leaves the queue makes room again, also from its middle.
TEST(EventQueue, TerminalShareAndBytes) {
    const std::size_t one = wqt::packetBytes(packet("A", 0));
    EventQueue queue(limits(5 * one, 3, 0, 0, 0));
    for (int32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(queue.roomFor(packet("A", id)), EventQueue::Room::yes);
        queue.push(packet("A", id));
    }
    EXPECT_EQ(queue.roomFor(packet("A", 4)), EventQueue::Room::terminalFull);
    EXPECT_EQ(queue.roomFor(packet("B", 4)), EventQueue::Room::yes);
    queue.push(packet("B", 4));
    queue.push(packet("C", 5));
    EXPECT_EQ(queue.roomFor(packet("D", 6)), EventQueue::Room::full);
    EXPECT_EQ(queue.roomFor(packet("A", 6)), EventQueue::Room::terminalFull);

    // A's second packet goes (delivered out of turn): A may send one more,
    // and the bytes have room for one.
    auto second = queue.begin() + 1;
    ASSERT_EQ(second->eventId, 2);
    queue.erase(second);
    EXPECT_EQ(queue.waiting("A"), 2u);
    EXPECT_EQ(queue.roomFor(packet("A", 6)), EventQueue::Room::yes);
    EXPECT_EQ(queue.roomFor(packet("D", 6, 11)), EventQueue::Room::full);  // one byte too many

    std::vector<int32_t> order;
    while (!queue.empty()) {
        order.push_back(queue.front().eventId);
        queue.pop_front();
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(queue.bytes(), 0u);
    EXPECT_EQ(queue.waiting("A"), 0u);
}

// Unanswered packets: the oldest ids are forgotten to make room for a new
// one, which is always kept.
TEST(UnansweredPackets, OldestForgottenFirst) {
    const std::size_t one = wqt::packetBytes(packet("A", 0));
    UnansweredPackets kept(limits(0, 0, 3 * one, 0, 0));
    for (int32_t id : {5, 6, 7})
        EXPECT_TRUE(kept.store(packet("A", id)).empty());
    kept.erase(6);  // answered
    EXPECT_TRUE(kept.store(packet("B", 8)).empty());
    EXPECT_EQ(kept.store(packet("C", 9)), (std::vector<int32_t>{5}));
    EXPECT_EQ(kept.store(packet("D", 10, 10 + one)), (std::vector<int32_t>{7, 8}));  // twice the room
    EXPECT_EQ(kept.find(5), nullptr);
    ASSERT_NE(kept.find(9), nullptr);
    EXPECT_EQ(kept.find(9)->serial, "C");
    // A packet larger than the bound alone is kept alone.
    EXPECT_EQ(kept.store(packet("E", 11, 10 + 3 * one)), (std::vector<int32_t>{9, 10}));
    EXPECT_EQ(kept.size(), 1u);
    kept.erase(11);
    EXPECT_EQ(kept.bytes(), 0u);
}

// Terminals: beyond the count or the bytes, the terminal stored longest ago
// goes; storing a terminal again makes it the newest.
TEST(KnownTerminals, StoredLongestAgoForgotten) {
    const std::size_t one = wqt::packetBytes(packet("A", 0)) + 1;  // and its serial number
    struct Step {
        WQTData packet;
        std::vector<std::string> forgotten;
    };
    KnownTerminals terminals(limits(0, 0, 0, 3, 4 * one));
    const std::vector<Step> steps = {
        {packet("A", 1), {}},
        {packet("B", 2), {}},
        {packet("C", 3), {}},
        {packet("A", 4), {}},           // A again: the newest, no new terminal
        {packet("D", 5), {"B"}},        // a fourth terminal
        {packet("E", 6, 10 + 2 * one), {"C", "A"}},  // three packets' bytes
        {packet("E", 7), {}},           // smaller again
        {packet("F", 8), {}},
    };
    for (const Step& step : steps)
        EXPECT_EQ(terminals.store(step.packet), step.forgotten) << step.packet.serial << " " << step.packet.eventId;
    EXPECT_EQ(terminals.size(), 3u);
    ASSERT_NE(terminals.find("E"), nullptr);
    EXPECT_EQ(terminals.find("E")->eventId, 7);
    EXPECT_EQ(terminals.find("A"), nullptr);
    for (const char* serial : {"D", "E", "F"})
        terminals.erase(serial);
    EXPECT_EQ(terminals.bytes(), 0u);
    EXPECT_EQ(terminals.size(), 0u);
}

}  // namespace
