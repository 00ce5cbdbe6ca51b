// What terminals can make the component keep, within bounds: the packets
// waiting for delivery, the packets a C program has not answered yet and the
// last packet of each terminal. Plain bookkeeping: the component's locks
// guard each table (Pellix.h). Times are seconds on a clock that only moves
// forward, given by the caller.
//
// Each table counts what every peer (by address) holds of it. When a bound is
// reached, room is taken only from the peer holding the most, and only when
// it holds more than the newcomer's peer would (PeerShares.h); otherwise the
// newcomer is refused. Nothing is ever taken that the host or the program is
// handling:
//   - waiting packets (EventQueue): the newest waiting packets of the peer
//     holding the most give way, never the one being delivered; a terminal's
//     packet beyond its own share is refused;
//   - unanswered packets (UnansweredPackets): only packets whose event went
//     out more than the answer wait ago and is still not answered give way,
//     oldest first (also the newcomer's peer's own, so that a program that
//     stops answering does not stop the events);
//   - terminals (KnownTerminals): the terminal of the peer holding the most
//     whose packet was stored longest ago gives way (also the newcomer's
//     peer's own), never one whose answer is awaited (within the answer wait).
// A refused or forgotten packet is not answered; its terminal sends it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "PeerShares.h"
#include "TerminalPacket.h"

namespace wqt {

// Bytes one packet takes in these tables: its record and its texts.
std::size_t packetBytes(const WQTData& packet);

struct PacketLimits {
    std::size_t waitingBytes = 8u << 20;      // packets waiting for delivery, all together
    std::size_t waitingPerTerminal = 16;      // of them, one terminal's
    std::size_t unansweredBytes = 16u << 20;  // kept for a C program until answered
    std::size_t terminals = 4096;             // terminals whose last packet is kept
    std::size_t terminalBytes = 8u << 20;     // their last packets (and serial numbers)
};

// Connections (client ids) of the packets a table holds.
class ClientCounts {
public:
    void add(std::uintptr_t client) { ++counts_[client]; }
    void remove(std::uintptr_t client);
    bool has(std::uintptr_t client) const { return counts_.count(client) != 0; }

private:
    std::unordered_map<std::uintptr_t, std::size_t> counts_;
};

// The packets waiting for delivery, in arrival order.
class EventQueue {
public:
    using const_iterator = std::list<WQTData>::const_iterator;
    enum class Room { yes, terminalFull, full };

    explicit EventQueue(const PacketLimits& limits = PacketLimits()) { setLimits(limits); }
    void setLimits(const PacketLimits& limits);

    // Adds the packet when there is room, or makes room by taking the newest
    // waiting packets of the peer holding the most (moved to `dropped`, to be
    // logged and forgotten by the caller; also when the packet is refused in
    // the end).
    Room push(WQTData packet, std::vector<WQTData>& dropped);

    bool empty() const { return packets_.empty(); }
    std::size_t size() const { return packets_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t waiting(const std::string& serial) const;
    std::size_t bytesOf(const std::string& peer) const { return byPeer_.of(peer); }
    const WQTData& front() const { return packets_.front(); }
    const_iterator begin() const { return packets_.begin(); }
    const_iterator end() const { return packets_.end(); }
    void erase(const_iterator at);
    // Removes the packet of this event id, if it still waits.
    void eraseEvent(int32_t eventId);
    void pop_front() { erase(packets_.begin()); }
    // The packet of this event id is being delivered: it never gives way (0: none).
    void setDelivering(int32_t eventId) { delivering_ = eventId; }
    // A packet of this connection waits.
    bool holds(std::uintptr_t client) const { return clients_.has(client); }

private:
    void add(WQTData packet);

    std::list<WQTData> packets_;
    std::unordered_map<std::string, std::size_t> perTerminal_;
    PeerUsage byPeer_;  // bytes
    ClientCounts clients_;
    std::size_t bytes_ = 0;
    std::size_t maxBytes_ = 0;
    std::size_t maxPerTerminal_ = 0;
    int32_t delivering_ = 0;
};

// Packets by event id until the program answers them.
class UnansweredPackets {
public:
    explicit UnansweredPackets(const PacketLimits& limits = PacketLimits()) { setLimits(limits); }
    void setLimits(const PacketLimits& limits) { maxBytes_ = limits.unansweredBytes; }

    // Keeps the packet under its id, making room from packets whose event
    // went out more than `wait` seconds before `now` and is not answered
    // (their ids go to `forgotten`, oldest first). False: refused, nothing kept.
    bool store(WQTData packet, double now, double wait, std::vector<int32_t>& forgotten);
    // The packet's event goes to the program now.
    void markDelivered(long eventId, double now);
    const WQTData* find(long eventId) const;
    void erase(long eventId);
    std::size_t size() const { return packets_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t bytesOf(const std::string& peer) const { return byPeer_.of(peer); }
    // A packet of this connection is kept that waits for its event, or whose
    // event went out less than `wait` seconds before `now`.
    bool holds(std::uintptr_t client, double now, double wait) const;

private:
    struct Entry {
        WQTData packet;
        double deliveredAt = -1;  // -1: its event has not gone out
    };
    // The oldest packet of `peer` whose event went out `wait` seconds ago or more.
    std::map<long, Entry>::iterator stalest(const std::string& peer, double now, double wait);
    void eraseAt(std::map<long, Entry>::iterator at);

    std::map<long, Entry> packets_;  // by id: the oldest first
    PeerUsage byPeer_;               // bytes
    ClientCounts clients_;
    std::size_t bytes_ = 0;
    std::size_t maxBytes_ = 0;
};

// The last packet given out of each terminal, by serial number, and whether
// the host's answer to it is awaited.
class KnownTerminals {
public:
    explicit KnownTerminals(const PacketLimits& limits = PacketLimits()) { setLimits(limits); }
    KnownTerminals(const KnownTerminals&) = delete;  // its ages point into its table
    KnownTerminals& operator=(const KnownTerminals&) = delete;
    void setLimits(const PacketLimits& limits);

    // The terminal's packet is now this one, and the host's answer to it is
    // awaited from `now` (the one it replaces moved to `previous` when
    // given). A new terminal beyond the bounds takes the place of a terminal
    // of the peer holding the most (its serial number to `forgotten`), never
    // of one whose answer is awaited for less than `wait` seconds. False:
    // refused (no room), nothing changed.
    bool store(const WQTData& packet, double now, double wait, std::vector<std::string>& forgotten,
               WQTData* previous = nullptr);
    // The host did not take the event of `refused`: the terminal's packet is
    // again `previous` (none: the terminal is forgotten), unless a newer one
    // was stored meanwhile.
    void restore(const WQTData& refused, const WQTData* previous);
    const WQTData* find(const std::string& serial) const;
    void erase(const std::string& serial);
    // Seconds the terminal's answer is still awaited at `now` (0: not awaited).
    double awaitedFor(const std::string& serial, double now, double wait) const;
    // The host answered this event of the terminal: the wait is over.
    void answered(const std::string& serial, int32_t eventId);
    // A terminal of this connection awaits its answer (for less than `wait` seconds).
    bool holds(std::uintptr_t client, double now, double wait) const;
    std::size_t size() const { return terminals_.size(); }
    std::size_t bytes() const { return bytes_; }  // the packets and the serial numbers they are found by
    std::size_t countOf(const std::string& peer) const { return countByPeer_.of(peer); }

private:
    using Ages = std::list<const std::string*>;  // serial numbers, the one stored longest ago first
    struct Entry {
        WQTData packet;
        Ages::iterator age;
        int32_t awaited = 0;  // the event whose answer is awaited (0: none)
        double since = 0;
    };
    using Table = std::map<std::string, Entry>;
    bool pinned(const Entry& entry, double now, double wait) const {
        return entry.awaited != 0 && now - entry.since < wait;
    }
    void account(const Entry& entry, bool add);
    bool full(std::size_t extraBytes) const;
    void eraseAt(Table::iterator at);

    Table terminals_;
    Ages byAge_;
    PeerUsage countByPeer_;
    PeerUsage bytesByPeer_;
    ClientCounts awaiting_;  // connections of the entries with an awaited answer
    std::size_t bytes_ = 0;
    std::size_t maxCount_ = 0;
    std::size_t maxBytes_ = 0;
};

}  // namespace wqt
