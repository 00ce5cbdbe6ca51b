// What terminals can make the component keep, within bounds: the packets
// waiting for delivery, the packets a C program has not answered yet and the
// last packet of each terminal. Plain bookkeeping: the component's locks
// guard each table (Pellix.h).
//
// The policy when a bound is reached:
//   - waiting packets (EventQueue): a terminal's packet beyond its share, or
//     beyond the bytes of all of them, is refused; the terminal gets no
//     answer and sends it again;
//   - unanswered packets (UnansweredPackets): the oldest are forgotten, as if
//     answered, so that a program that stops answering does not stop the events;
//   - terminals (KnownTerminals): the terminal whose packet was stored longest
//     ago is forgotten; the host can no longer read or answer that packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "TerminalPacket.h"

namespace wqt {

// Bytes one packet takes in these tables: its record and its texts.
std::size_t packetBytes(const WQTData& packet);

struct PacketLimits {
    std::size_t waitingBytes = 8u << 20;      // packets waiting for delivery, all together
    std::size_t waitingPerTerminal = 16;      // of them, one terminal's
    std::size_t unansweredBytes = 16u << 20;  // delivered to a C program, not answered yet
    std::size_t terminals = 4096;             // terminals whose last packet is kept
    std::size_t terminalBytes = 8u << 20;     // their last packets (and serial numbers)
};

// The packets waiting for delivery, in arrival order.
class EventQueue {
public:
    using const_iterator = std::deque<WQTData>::const_iterator;
    enum class Room { yes, terminalFull, full };

    explicit EventQueue(const PacketLimits& limits = PacketLimits()) { setLimits(limits); }
    void setLimits(const PacketLimits& limits);

    // Whether `packet` may be added now.
    Room roomFor(const WQTData& packet) const;
    // Adds it whatever the bounds (the caller asked roomFor).
    void push(WQTData packet);

    bool empty() const { return packets_.empty(); }
    std::size_t size() const { return packets_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t waiting(const std::string& serial) const;
    const WQTData& front() const { return packets_.front(); }
    const_iterator begin() const { return packets_.begin(); }
    const_iterator end() const { return packets_.end(); }
    void erase(const_iterator at);
    void pop_front() { erase(packets_.begin()); }

private:
    std::deque<WQTData> packets_;
    std::unordered_map<std::string, std::size_t> perTerminal_;
    std::size_t bytes_ = 0;
    std::size_t maxBytes_ = 0;
    std::size_t maxPerTerminal_ = 0;
};

// Packets by event id until the program answers them.
class UnansweredPackets {
public:
    explicit UnansweredPackets(const PacketLimits& limits = PacketLimits()) { setLimits(limits); }
    void setLimits(const PacketLimits& limits) { maxBytes_ = limits.unansweredBytes; }

    // Keeps the packet under its id; gives the ids of the packets forgotten
    // to make room, oldest first (never the new one).
    std::vector<int32_t> store(WQTData packet);
    const WQTData* find(long eventId) const;
    void erase(long eventId);
    std::size_t size() const { return packets_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    std::map<long, WQTData> packets_;  // by id: the oldest first
    std::size_t bytes_ = 0;
    std::size_t maxBytes_ = 0;
};

// The last packet of each terminal, by serial number.
class KnownTerminals {
public:
    explicit KnownTerminals(const PacketLimits& limits = PacketLimits()) { setLimits(limits); }
    KnownTerminals(const KnownTerminals&) = delete;  // its ages point into its table
    KnownTerminals& operator=(const KnownTerminals&) = delete;
    void setLimits(const PacketLimits& limits);

    // The terminal's packet is now this one (the one it replaces moved to
    // `previous` when given); gives the serial numbers of the terminals
    // forgotten to make room, the one stored longest ago first (never this
    // terminal).
    std::vector<std::string> store(const WQTData& packet, WQTData* previous = nullptr);
    const WQTData* find(const std::string& serial) const;
    void erase(const std::string& serial);
    std::size_t size() const { return terminals_.size(); }
    std::size_t bytes() const { return bytes_; }  // the packets and the serial numbers they are found by

private:
    using Ages = std::list<const std::string*>;  // serial numbers, the one stored longest ago first
    struct Entry {
        WQTData packet;
        Ages::iterator age;
    };
    std::map<std::string, Entry> terminals_;
    Ages byAge_;
    std::size_t bytes_ = 0;
    std::size_t maxCount_ = 0;
    std::size_t maxBytes_ = 0;
};

}  // namespace wqt
