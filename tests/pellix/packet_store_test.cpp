// The bounded tables of packets: what each peer (address) holds of them, who
// gives way when a bound is reached (only the peer holding the most, never a
// packet the host or program is handling), and byte counts that come back to
// zero when the tables empty; and the output held for connections whose
// peers do not read. Peers: X floods, H is an honest terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeldOutput.h"
#include "PacketStore.h"
#include "LogThrottle.h"
#include "PeerShares.h"

namespace {

using wqt::EventQueue;
using wqt::KnownTerminals;
using wqt::PacketLimits;
using wqt::UnansweredPackets;

const std::string X = "127.0.0.66";
const std::string H = "127.0.0.1";

WQTData packet(const std::string& serial, int32_t id, std::size_t fieldBytes = 10, const std::string& peer = H,
               std::uintptr_t client = 1) {
    WQTData p;
    p.serial = serial;
    p.shortCommand = "Q";
    p.command = "Query";
    p.delimiter = ";";
    p.fields[0] = std::string(fieldBytes, 'f');
    p.address = peer;
    p.eventId = id;
    p.client = client;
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

// Room is taken from the peer holding the most, only when it holds more than
// the newcomer would then.
TEST(PeerUsage, OnlyTheHeaviestHoldingMoreGivesWay) {
    struct Case {
        std::vector<std::pair<std::string, std::size_t>> held;
        std::string newcomer;
        std::size_t amount;
        bool gives;
    };
    const std::vector<Case> cases = {
        {{}, H, 1, false},                      // nothing to take
        {{{X, 5}}, H, 1, true},                 // X holds all
        {{{X, 5}}, X, 1, false},                // X itself is refused
        {{{X, 3}, {H, 2}}, H, 1, false},        // H would hold as much as X
        {{{X, 4}, {H, 2}}, H, 1, true},
        {{{X, 4}, {H, 4}}, "127.0.0.7", 1, true},
        {{{X, 100}}, H, 100, false},            // bytes: H's packet as large as all of X's
        {{{X, 100}}, H, 99, true},
    };
    for (const Case& c : cases) {
        wqt::PeerUsage usage;
        for (const auto& h : c.held)
            usage.add(h.first, h.second);
        EXPECT_EQ(usage.mayTakeFromHeaviest(c.newcomer, c.amount), c.gives)
            << c.newcomer << " " << c.amount << " " << c.held.size();
    }
    wqt::PeerUsage usage;
    usage.add(X, 3);
    usage.add(H, 1);
    EXPECT_EQ(usage.heaviest(), X);
    usage.remove(X, 3);
    EXPECT_EQ(usage.heaviest(), H);
    EXPECT_EQ(usage.peers(), 1u);
    usage.remove(H, 1);
    EXPECT_EQ(usage.heaviest(), "");
    EXPECT_EQ(usage.peers(), 0u);

    // Of peers holding as much, the same one is the heaviest whatever the
    // order they came in (the address text decides, never where the names
    // are kept in memory).
    const std::vector<std::string> tied = {"127.0.0.1", "127.0.0.66", "127.0.0.7", "10.0.0.2", "127.0.0.100"};
    for (std::size_t first = 0; first < tied.size(); ++first) {
        wqt::PeerUsage order;
        for (std::size_t i = 0; i < tied.size(); ++i)
            order.add(tied[(first + i) % tied.size()], 2);
        EXPECT_EQ(order.heaviest(), "127.0.0.7") << first;
    }
}

// A terminal's share: its packet beyond it is refused; what leaves the queue
// makes room again, also from its middle.
TEST(EventQueue, TerminalShareAndBytes) {
    const std::size_t one = wqt::packetBytes(packet("A", 0));
    EventQueue queue(limits(5 * one, 3, 0, 0, 0));
    std::vector<WQTData> dropped;
    for (int32_t id = 1; id <= 3; ++id)
        ASSERT_EQ(queue.push(packet("A", id), dropped), EventQueue::Room::yes);
    EXPECT_EQ(queue.push(packet("A", 4), dropped), EventQueue::Room::terminalFull);
    EXPECT_EQ(queue.push(packet("B", 4), dropped), EventQueue::Room::yes);
    EXPECT_EQ(queue.push(packet("C", 5), dropped), EventQueue::Room::yes);
    // All of one peer: a packet beyond the bytes is refused, nothing gives way.
    EXPECT_EQ(queue.push(packet("D", 6), dropped), EventQueue::Room::full);
    EXPECT_TRUE(dropped.empty());

    // A's second packet goes (delivered out of turn): A may send one more.
    auto second = std::next(queue.begin());
    ASSERT_EQ(second->eventId, 2);
    queue.erase(second);
    EXPECT_EQ(queue.waiting("A"), 2u);
    EXPECT_EQ(queue.push(packet("D", 7, 11), dropped), EventQueue::Room::full);  // one byte too many
    EXPECT_EQ(queue.push(packet("A", 8), dropped), EventQueue::Room::yes);

    std::vector<int32_t> order;
    while (!queue.empty()) {
        order.push_back(queue.front().eventId);
        queue.pop_front();
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 4, 5, 8}));
    EXPECT_EQ(queue.bytes(), 0u);
    EXPECT_EQ(queue.waiting("A"), 0u);
}

// A full queue of X's packets: H's packet takes the place of X's newest (not
// of the one being delivered); X's own is refused.
TEST(EventQueue, PeerHoldingTheMostGivesWay) {
    const std::size_t one = wqt::packetBytes(packet("X0", 0, 10, X));
    EventQueue queue(limits(4 * one, 16, 0, 0, 0));
    std::vector<WQTData> dropped;
    for (int32_t id = 1; id <= 4; ++id)
        ASSERT_EQ(queue.push(packet("X" + std::to_string(id), id, 10, X, 2), dropped), EventQueue::Room::yes);
    EXPECT_EQ(queue.push(packet("X5", 5, 10, X, 2), dropped), EventQueue::Room::full);
    EXPECT_TRUE(dropped.empty());
    EXPECT_TRUE(queue.holds(2));
    EXPECT_FALSE(queue.holds(1));

    queue.setDelivering(4);
    ASSERT_EQ(queue.push(packet("H1", 6, 10, H, 1), dropped), EventQueue::Room::yes);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].eventId, 3);  // X's newest but the one being delivered
    EXPECT_TRUE(queue.holds(1));
    EXPECT_EQ(queue.bytesOf(H), wqt::packetBytes(packet("H1", 6, 10, H, 1)));
    // H again: X (3 packets) still holds more than H would (2).
    dropped.clear();
    ASSERT_EQ(queue.push(packet("H2", 7, 10, H, 1), dropped), EventQueue::Room::yes);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].eventId, 2);
    // Now X holds 2, H 2: H's third is refused, X's too.
    dropped.clear();
    EXPECT_EQ(queue.push(packet("H3", 8, 10, H, 1), dropped), EventQueue::Room::full);
    EXPECT_EQ(queue.push(packet("X9", 9, 10, X, 2), dropped), EventQueue::Room::full);
    EXPECT_TRUE(dropped.empty());
    std::vector<int32_t> order;
    for (const WQTData& p : queue)
        order.push_back(p.eventId);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 4, 6, 7}));
}

// Unanswered packets: only a packet whose event went out more than the
// answer wait ago gives way; a fresh one (being handled) never does, and a
// packet that waits for its event neither.
TEST(UnansweredPackets, OnlyPacketsNoLongerHandledGiveWay) {
    const double wait = 10;
    const std::size_t one = wqt::packetBytes(packet("X", 0, 10, X));
    UnansweredPackets kept(limits(0, 0, 4 * one, 0, 0));
    std::vector<int32_t> forgotten;
    ASSERT_TRUE(kept.store(packet("H", 1, 10, H, 1), 0, wait, forgotten));
    kept.markDelivered(1, 0);  // H's event is with the program
    for (int32_t id : {2, 3, 4})
        ASSERT_TRUE(kept.store(packet("X", id, 10, X, 2), 1, wait, forgotten));
    kept.markDelivered(2, 1);
    kept.markDelivered(3, 1);
    // Full. X's next: its delivered packets are fresh, its other waits.
    EXPECT_FALSE(kept.store(packet("X", 5, 10, X, 2), 5, wait, forgotten));
    // Much later: H's event is old too, but H holds less than X: X's oldest goes.
    EXPECT_TRUE(kept.store(packet("H", 6, 10, H, 1), 30, wait, forgotten));
    EXPECT_EQ(forgotten, (std::vector<int32_t>{2}));
    ASSERT_NE(kept.find(1), nullptr);
    EXPECT_EQ(kept.bytesOf(H), 2 * wqt::packetBytes(packet("H", 1, 10, H, 1)));
    // X's own old packet makes room for X; the one that waits for its event never.
    forgotten.clear();
    EXPECT_TRUE(kept.store(packet("X", 7, 10, X, 2), 40, wait, forgotten));
    EXPECT_EQ(forgotten, (std::vector<int32_t>{3}));
    forgotten.clear();
    EXPECT_FALSE(kept.store(packet("X", 8, 10, X, 2), 41, wait, forgotten));
    EXPECT_TRUE(forgotten.empty());

    // Connections: one with a packet waiting or handled holds it.
    EXPECT_TRUE(kept.holds(2, 40, wait));   // X's packets 4 and 7 wait for their events
    EXPECT_TRUE(kept.holds(1, 40, wait));   // H's packet 6 waits
    kept.erase(6);
    EXPECT_FALSE(kept.holds(1, 40, wait));  // H's packet 1 went out 40 s ago
    EXPECT_TRUE(kept.holds(1, 5, wait));

    // A program that stops answering one peer: its own old packets make room.
    UnansweredPackets alone(limits(0, 0, 2 * one, 0, 0));
    forgotten.clear();
    for (int32_t id : {1, 2}) {
        ASSERT_TRUE(alone.store(packet("H", id, 10, H, 1), id, wait, forgotten));
        alone.markDelivered(id, id);
    }
    EXPECT_FALSE(alone.store(packet("H", 3, 10, H, 1), 5, wait, forgotten));
    EXPECT_TRUE(alone.store(packet("H", 3, 10, H, 1), 11.5, wait, forgotten));
    EXPECT_EQ(forgotten, (std::vector<int32_t>{1}));
    for (long id : {2, 3, 4})
        alone.erase(id);
    EXPECT_EQ(alone.bytes(), 0u);
    EXPECT_EQ(alone.size(), 0u);
}

// Terminals: beyond the count or the bytes, the terminal of the peer holding
// the most (or the newcomer's own) that was stored longest ago gives way -
// never one whose answer is awaited within the wait; storing a terminal again
// makes it the newest.
TEST(KnownTerminals, PeerHoldingTheMostGivesWayNeverAnAwaitedOne) {
    const double wait = 10;
    std::vector<std::string> forgotten;
    KnownTerminals terminals(limits(0, 0, 0, 4, 1u << 20));
    ASSERT_TRUE(terminals.store(packet("H", 1, 10, H, 1), 0, wait, forgotten));
    for (int32_t id = 2; id <= 4; ++id)
        ASSERT_TRUE(terminals.store(packet("X" + std::to_string(id), id, 10, X, 2), 0, wait, forgotten));
    EXPECT_GT(terminals.awaitedFor("H", 1, wait), 0);
    EXPECT_TRUE(terminals.holds(1, 1, wait));
    EXPECT_FALSE(terminals.holds(1, 11, wait));
    // Full, every answer awaited: nobody gives way.
    EXPECT_FALSE(terminals.store(packet("X5", 5, 10, X, 2), 1, wait, forgotten));
    EXPECT_FALSE(terminals.store(packet("H2", 6, 10, H, 1), 1, wait, forgotten));
    // X3 is answered: H2 takes its place; then X5 may not (X's others are awaited).
    terminals.answered("X3", 3);
    EXPECT_TRUE(terminals.store(packet("H2", 8, 10, H, 1), 2, wait, forgotten));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"X3"}));
    EXPECT_FALSE(terminals.store(packet("X5", 7, 10, X, 2), 2, wait, forgotten));
    // Later nothing is awaited any more. X holds no more than H would: H's
    // own terminal stored longest ago gives way.
    forgotten.clear();
    EXPECT_TRUE(terminals.store(packet("H3", 9, 10, H, 1), 100, wait, forgotten));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"H"}));
    EXPECT_EQ(terminals.countOf(H), 2u);
    // A terminal stored again is no new terminal and becomes the newest.
    forgotten.clear();
    EXPECT_TRUE(terminals.store(packet("H2", 10, 10, H, 1), 100, wait, forgotten));
    EXPECT_EQ(terminals.find("H2")->eventId, 10);
    EXPECT_TRUE(forgotten.empty());
    // The host refused the event of H2's packet 10: H2's packet is 8 again, awaited no more.
    const WQTData before = packet("H2", 8, 10, H, 1);
    terminals.restore(packet("H2", 10, 10, H, 1), &before);
    EXPECT_EQ(terminals.find("H2")->eventId, 8);
    EXPECT_EQ(terminals.awaitedFor("H2", 100, wait), 0);
    for (const char* serial : {"H2", "H3", "X2", "X4"})
        terminals.erase(serial);
    EXPECT_EQ(terminals.bytes(), 0u);
    EXPECT_EQ(terminals.size(), 0u);

    // The bytes bound: the same rule, by bytes.
    const std::size_t one = wqt::packetBytes(packet("A", 0)) + 1;
    KnownTerminals small(limits(0, 0, 0, 100, 4 * one));
    forgotten.clear();
    for (int32_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(small.store(packet(std::string(1, static_cast<char>('A' + id)), id, 10, X, 2), 0, 0, forgotten));
    EXPECT_TRUE(small.store(packet("H", 4, 10 + one / 2, H, 1), 0, 0, forgotten));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"B"}));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- output held

using Room = wqt::HeldOutput::Room;

// Bytes queued for connections (1, 2, 3 of X; 11, 12 of Y; 21, 22 of H) against
// the bounds of a connection (100), an address (250) and all (400): each row
// takes bytes for one connection and says what comes of it - the answer
// counted or refused, and the connections closed to make room (their output
// forgotten at once). X and Y never read; what H holds it reads at once.
TEST(HeldOutput, OnlyTheConnectionsOfTheAddressHoldingTheMostGiveWay) {
    const std::string Y = "127.0.0.67";
    wqt::OutputLimits limits;
    limits.perConnection = 100;
    limits.perPeer = 250;
    limits.all = 400;
    wqt::HeldOutput output(limits);
    for (std::uintptr_t client : {1, 2, 3})
        output.open(client, X);
    for (std::uintptr_t client : {11, 12})
        output.open(client, Y);
    output.open(21, H);
    output.open(22, H);
    struct Row {
        const char* what;
        std::uintptr_t client;
        std::size_t bytes;
        Room room;
        std::vector<std::uintptr_t> closed;
        std::size_t ofX, ofY, ofH;
    };
    const std::vector<Row> rows{
        {"X within its connection's bound", 1, 90, Room::yes, {}, 90, 0, 0},
        {"beyond the connection's bound: refused, nothing closed here", 1, 20, Room::connectionFull, {}, 90, 0, 0},
        {"X's second connection", 2, 80, Room::yes, {}, 170, 0, 0},
        {"beyond X's share: its connection holding the most gives way", 3, 100, Room::yes, {1}, 180, 0, 0},
        {"Y within its share", 11, 100, Room::yes, {}, 180, 100, 0},
        {"Y again", 12, 100, Room::yes, {}, 180, 200, 0},
        {"H beyond all: Y holds the most, and its connection holding the most gives way", 21, 50, Room::yes, {12},
         180, 100, 50},
        {"H again, within all", 21, 50, Room::yes, {}, 180, 100, 100},
        {"H's own connection's bound", 21, 10, Room::connectionFull, {}, 180, 100, 100},
        {"H's second connection beyond all: X holds the most now and gives way", 22, 50, Room::yes, {3}, 80, 100, 150},
    };
    for (const Row& row : rows) {
        std::vector<std::uintptr_t> closed;
        EXPECT_EQ(output.take(row.client, row.bytes, closed), row.room) << row.what;
        EXPECT_EQ(closed, row.closed) << row.what;
        EXPECT_EQ(output.heldBy(X), row.ofX) << row.what;
        EXPECT_EQ(output.heldBy(Y), row.ofY) << row.what;
        EXPECT_EQ(output.heldBy(H), row.ofH) << row.what;
        EXPECT_EQ(output.held(), row.ofX + row.ofY + row.ofH) << row.what;
        EXPECT_LE(output.held(), limits.all) << row.what;
    }
    // What H reads leaves the count; the room is H's again without anyone
    // giving way.
    output.sent(21, 100);
    std::vector<std::uintptr_t> closed;
    EXPECT_EQ(output.take(21, 60, closed), Room::yes);
    EXPECT_TRUE(closed.empty());
    // A closed connection's output is forgotten; one already forgotten, or
    // never known, changes nothing.
    output.close(2);
    output.close(1);
    output.sent(1, 50);
    EXPECT_EQ(output.heldBy(X), 0u);
    EXPECT_EQ(output.held(), 100u + 110u);
    EXPECT_EQ(output.take(99, 10, closed), Room::connectionFull);
}

// Of addresses holding as much, none gives way to the other: the newcomer's
// answer is refused. An address whose own connection holds the most of its
// share is refused too, never made to close that one for itself.
TEST(HeldOutput, NoRoomFromAnAddressHoldingNoMore) {
    wqt::OutputLimits limits;
    limits.perConnection = 150;
    limits.perPeer = 150;
    limits.all = 200;
    wqt::HeldOutput output(limits);
    output.open(1, X);
    output.open(2, X);
    output.open(21, H);
    std::vector<std::uintptr_t> closed;
    EXPECT_EQ(output.take(1, 100, closed), Room::yes);
    EXPECT_EQ(output.take(21, 100, closed), Room::yes);
    EXPECT_EQ(output.take(21, 0, closed), Room::yes);
    EXPECT_EQ(output.take(2, 1, closed), Room::full);  // X would hold more than H
    EXPECT_TRUE(closed.empty());
    output.sent(21, 100);
    EXPECT_EQ(output.take(2, 40, closed), Room::yes);
    EXPECT_EQ(output.take(1, 20, closed), Room::peerFull);  // connection 1 holds the most of X's share
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(output.held(), 140u);
}

TEST(LogBudget, APeerHeldBackAfterItsBurstUntilQuiet) {
    wqt::LogBudget::Limits limits;
    limits.burst = 10;
    limits.perSecond = 1;
    limits.totalBurst = 1000;
    limits.totalPerSecond = 1000;
    limits.quietSeconds = 5;
    limits.summarySeconds = 60;
    wqt::LogBudget budget(limits);
    wqt::LogBudget::Verdict v;
    for (int i = 0; i < 5; ++i) {
        v = budget.take(X, 2, 0);
        EXPECT_TRUE(v.write) << i;
    }
    v = budget.take(X, 2, 0.1);
    EXPECT_FALSE(v.write);
    EXPECT_TRUE(v.holdsBack);
    for (int i = 1; i < 60; ++i) {  // keeps on: refills do not let it write
        v = budget.take(X, 2, 0.1 + i);
        EXPECT_FALSE(v.write || v.holdsBack || v.held != 0) << i;
    }
    EXPECT_TRUE(budget.take(H, 2, 31).write);  // another peer writes
    v = budget.take(X, 2, 60.1);               // a minute on: the summary
    EXPECT_FALSE(v.write);
    EXPECT_EQ(v.held, 2u + 59 * 2 + 2);
    v = budget.take(X, 2, 70);  // quiet for 9 s: whole again, and what was held is told
    EXPECT_TRUE(v.write);
    EXPECT_EQ(v.held, 0u);
    v = budget.take(X, 100, 70);  // more than it may write at once
    EXPECT_FALSE(v.write);
}

TEST(LogBudget, AllPeersTogetherAreBoundedToo) {
    wqt::LogBudget::Limits limits;
    limits.burst = 100;
    limits.perSecond = 100;
    limits.totalBurst = 10;
    limits.totalPerSecond = 1;
    wqt::LogBudget budget(limits);
    int written = 0;
    for (int peer = 0; peer < 20; ++peer)
        written += budget.take("127.0.0." + std::to_string(peer), 1, 0).write ? 1 : 0;
    EXPECT_EQ(written, 10);
    // A peer held back by the total is told of its lines when it writes again.
    const wqt::LogBudget::Verdict v = budget.take("127.0.0.19", 1, 5);
    EXPECT_TRUE(v.write);
    EXPECT_EQ(v.held, 1u);
}

TEST(Episodes, OnceAnEpisodeWithItsCountAtTheEnd) {
    wqt::Episodes episodes(60);
    EXPECT_TRUE(episodes.occur("full|X", 0));
    EXPECT_FALSE(episodes.occur("full|X", 30));
    EXPECT_TRUE(episodes.occur("full|H", 30));
    EXPECT_FALSE(episodes.occur("full|X", 80));
    EXPECT_TRUE(episodes.closeQuiet(100).size() == 1u);  // H's is over
    const auto closed = episodes.closeQuiet(200);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].first, "full|X");
    EXPECT_EQ(closed[0].second, 3u);
    EXPECT_TRUE(episodes.empty());
    EXPECT_TRUE(episodes.occur("full|X", 300));
}

}  // namespace
