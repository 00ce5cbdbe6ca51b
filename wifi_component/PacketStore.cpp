/*
 * Keeps three bounded tables, each pairing a container with running totals in bytes, by peer and
 * by connection. Storing works alike in all three: the newcomer is sized, entries are evicted one
 * at a time while a bound is exceeded, then container and totals are updated together. PeerUsage
 * decides which peer gives way, the table picks the entry, and the caller learns what went through
 * an output list. Totals are taken down with sizes computed afresh, so a counted packet's texts
 * must not change in place.
 */
#include "PacketStore.h"

namespace wqt {

std::size_t packetBytes(const WQTData& packet) {
    // Lengths are counted, not capacities, so a packet weighs the same when it is added and when
    // it is removed.
    std::size_t bytes = sizeof(WQTData) + packet.serial.size() + packet.shortCommand.size() + packet.command.size() +
                        packet.delimiter.size() + packet.address.size();
    for (const std::string& field : packet.fields)
        bytes += sizeof(std::string) + field.size();
    return bytes;
}

void ClientCounts::remove(std::uintptr_t client) {
    const auto it = counts_.find(client);
    if (it != counts_.end() && --it->second == 0)
        counts_.erase(it);
}

// ---------------------------------------------------------------- EventQueue

void EventQueue::setLimits(const PacketLimits& limits) {
    maxBytes_ = limits.waitingBytes;
    maxPerTerminal_ = limits.waitingPerTerminal;
}

std::size_t EventQueue::waiting(const std::string& serial) const {
    const auto it = perTerminal_.find(serial);
    return it == perTerminal_.end() ? 0 : it->second;
}

EventQueue::Room EventQueue::push(WQTData packet, std::vector<WQTData>& dropped) {
    // Checked before anything is evicted: with a limit of 16, a terminal's 17th waiting packet is
    // refused at no other peer's cost.
    if (waiting(packet.serial) >= maxPerTerminal_)
        return Room::terminalFull;
    const std::size_t size = packetBytes(packet);
    // Each round evicts one packet and asks again, since the shares have changed. With a limit of
    // 100 and 90 held, a packet of 20 from a peer holding 20 may take from one holding 70 (70 >
    // 40); once a packet of 30 goes, 60 + 20 fits.
    while (bytes_ + size > maxBytes_) {
        if (!byPeer_.mayTakeFromHeaviest(packet.address, size))
            return Room::full;
        // The heaviest peer's newest waiting packet gives way (not the one
        // being delivered: then its next newest).
        const std::string heaviest = byPeer_.heaviest();
        auto victim = packets_.end();
        for (auto it = packets_.end(); it != packets_.begin();) {
            --it;
            if (it->address == heaviest && it->eventId != delivering_) {
                victim = it;
                break;
            }
        }
        if (victim == packets_.end())
            return Room::full;
        // Copied before erase(), which still reads the packet's texts and client to take down the
        // totals.
        WQTData gone = *victim;
        erase(victim);
        dropped.push_back(std::move(gone));
    }
    add(std::move(packet));
    return Room::yes;
}

void EventQueue::add(WQTData packet) {
    // The totals are read from the packet before the last step moves its texts away.
    const std::size_t size = packetBytes(packet);
    bytes_ += size;
    ++perTerminal_[packet.serial];
    byPeer_.add(packet.address, size);
    clients_.add(packet.client);
    packets_.push_back(std::move(packet));
}

void EventQueue::erase(const_iterator at) {
    const std::size_t size = packetBytes(*at);
    bytes_ -= size;
    byPeer_.remove(at->address, size);
    clients_.remove(at->client);
    const auto count = perTerminal_.find(at->serial);
    if (count != perTerminal_.end() && --count->second == 0)
        perTerminal_.erase(count);
    packets_.erase(at);
}

void EventQueue::eraseEvent(int32_t eventId) {
    for (auto it = packets_.begin(); it != packets_.end(); ++it) {
        if (it->eventId == eventId) {
            erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------- UnansweredPackets

bool UnansweredPackets::store(WQTData packet, double now, double wait, std::vector<int32_t>& forgotten) {
    const long id = packet.eventId;
    // A packet already kept under this id goes first: emplace below would not replace it, yet the
    // totals would count both.
    erase(id);
    const std::size_t size = packetBytes(packet);
    while (bytes_ + size > maxBytes_) {
        // Another peer holding more gives way; else the newcomer's own peer,
        // with its packets no longer handled; else the newcomer is refused.
        auto victim = packets_.end();
        // With a limit of 100, A holding 60 and B 40, a packet of 10 from B may take from A (60 >
        // 50). One of 20 may not (60 > 60 fails), and B, not holding the most, is refused.
        if (byPeer_.mayTakeFromHeaviest(packet.address, size))
            victim = stalest(byPeer_.heaviest(), now, wait);
        if (victim == packets_.end() && byPeer_.holdsTheMost(packet.address))
            victim = stalest(packet.address, now, wait);
        if (victim == packets_.end())
            return false;
        forgotten.push_back(static_cast<int32_t>(victim->first));
        eraseAt(victim);
    }
    bytes_ += size;
    byPeer_.add(packet.address, size);
    clients_.add(packet.client);
    packets_.emplace(id, Entry{std::move(packet), -1});
    return true;
}

std::map<long, UnansweredPackets::Entry>::iterator UnansweredPackets::stalest(const std::string& peer, double now,
                                                                              double wait) {
    for (auto it = packets_.begin(); it != packets_.end(); ++it) {
        const Entry& entry = it->second;
        // The -1 of an event not yet gone out never matches. With a wait of 30, a packet delivered
        // at 100 matches from 130 on; holds() tests the exact opposite.
        if (entry.packet.address == peer && entry.deliveredAt >= 0 && now - entry.deliveredAt >= wait)
            return it;
    }
    return packets_.end();
}

void UnansweredPackets::markDelivered(long eventId, double now) {
    const auto it = packets_.find(eventId);
    if (it != packets_.end())
        it->second.deliveredAt = now;
}

const WQTData* UnansweredPackets::find(long eventId) const {
    const auto it = packets_.find(eventId);
    return it == packets_.end() ? nullptr : &it->second.packet;
}

void UnansweredPackets::erase(long eventId) {
    const auto it = packets_.find(eventId);
    if (it != packets_.end())
        eraseAt(it);
}

void UnansweredPackets::eraseAt(std::map<long, Entry>::iterator at) {
    const std::size_t size = packetBytes(at->second.packet);
    bytes_ -= size;
    byPeer_.remove(at->second.packet.address, size);
    clients_.remove(at->second.packet.client);
    packets_.erase(at);
}

bool UnansweredPackets::holds(std::uintptr_t client, double now, double wait) const {
    if (!clients_.has(client))
        return false;
    for (const auto& kept : packets_) {
        const Entry& entry = kept.second;
        if (entry.packet.client == client && (entry.deliveredAt < 0 || now - entry.deliveredAt < wait))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- KnownTerminals

namespace {
// A terminal's entry: its packet and the serial number it is found by.
std::size_t entryBytes(const WQTData& packet) { return packetBytes(packet) + packet.serial.size(); }
}  // namespace

void KnownTerminals::setLimits(const PacketLimits& limits) {
    maxCount_ = limits.terminals;
    maxBytes_ = limits.terminalBytes;
}

// Removal must see the same packet and awaited value as the addition did, so callers take an entry
// out, change it, then add it again.
void KnownTerminals::account(const Entry& entry, bool add) {
    const std::size_t size = entryBytes(entry.packet);
    const std::string& peer = entry.packet.address;
    if (add) {
        bytes_ += size;
        countByPeer_.add(peer, 1);
        bytesByPeer_.add(peer, size);
        if (entry.awaited != 0)
            awaiting_.add(entry.packet.client);
    } else {
        bytes_ -= size;
        countByPeer_.remove(peer, 1);
        bytesByPeer_.remove(peer, size);
        if (entry.awaited != 0)
            awaiting_.remove(entry.packet.client);
    }
}

bool KnownTerminals::full(std::size_t extraBytes) const {
    // The newcomer is counted in: with a limit of 4096, 4095 terminals leave room for one more and
    // 4096 do not.
    return terminals_.size() + 1 > maxCount_ || bytes_ + extraBytes > maxBytes_;
}

bool KnownTerminals::store(const WQTData& packet, double now, double wait, std::vector<std::string>& forgotten,
                           WQTData* previous) {
    auto it = terminals_.find(packet.serial);
    if (it != terminals_.end()) {
        account(it->second, false);
        // splice moves the node without invalidating it, so the stored age iterator stays right
        // while the terminal becomes the newest.
        byAge_.splice(byAge_.end(), byAge_, it->second.age);
        if (previous != nullptr)
            *previous = std::move(it->second.packet);
        it->second.packet = packet;
        it->second.awaited = packet.eventId;
        it->second.since = now;
        account(it->second, true);
        return true;
    }

    const std::size_t size = entryBytes(packet);
    while (!terminals_.empty() && full(size)) {
        // The bound reached decides what "holding the most" counts.
        // Another peer holding more gives way; else the newcomer's own peer,
        // with a terminal not awaited; else the newcomer is refused.
        const bool byCount = terminals_.size() + 1 > maxCount_;
        const PeerUsage& usage = byCount ? countByPeer_ : bytesByPeer_;
        std::string giver;
        if (usage.mayTakeFromHeaviest(packet.address, byCount ? 1 : size))
            giver = usage.heaviest();
        else if (usage.holdsTheMost(packet.address))
            giver = packet.address;
        else
            return false;
        auto victim = terminals_.end();
        // find() cannot miss here: byAge_ points at the keys of terminals_, and both lose an entry
        // together in eraseAt().
        for (const std::string* serial : byAge_) {
            const auto candidate = terminals_.find(*serial);
            if (candidate->second.packet.address == giver && !pinned(candidate->second, now, wait)) {
                victim = candidate;
                break;
            }
        }
        if (victim == terminals_.end())
            return false;
        forgotten.push_back(victim->first);
        eraseAt(victim);
    }
    // The entry goes in with a placeholder age, because the age node needs the address of the key
    // inside the map, which stays put until the entry is erased.
    it = terminals_.emplace(packet.serial, Entry{packet, byAge_.end(), packet.eventId, now}).first;
    it->second.age = byAge_.insert(byAge_.end(), &it->first);
    account(it->second, true);
    return true;
}

void KnownTerminals::restore(const WQTData& refused, const WQTData* previous) {
    const auto it = terminals_.find(refused.serial);
    if (it == terminals_.end() || it->second.packet.eventId != refused.eventId)
        return;
    if (previous == nullptr) {
        eraseAt(it);
        return;
    }
    account(it->second, false);
    it->second.packet = *previous;
    // Cleared before the entry is added back, so that awaiting_ does not count it.
    it->second.awaited = 0;
    account(it->second, true);
}

const WQTData* KnownTerminals::find(const std::string& serial) const {
    const auto it = terminals_.find(serial);
    return it == terminals_.end() ? nullptr : &it->second.packet;
}

void KnownTerminals::erase(const std::string& serial) {
    const auto it = terminals_.find(serial);
    if (it != terminals_.end())
        eraseAt(it);
}

void KnownTerminals::eraseAt(Table::iterator at) {
    account(at->second, false);
    // Done before the map entry goes: the iterator is stored in that entry, and the node points at
    // its key.
    byAge_.erase(at->second.age);
    terminals_.erase(at);
}

double KnownTerminals::awaitedFor(const std::string& serial, double now, double wait) const {
    const auto it = terminals_.find(serial);
    if (it == terminals_.end() || !pinned(it->second, now, wait))
        return 0;
    return wait - (now - it->second.since);
}

void KnownTerminals::answered(const std::string& serial, int32_t eventId) {
    const auto it = terminals_.find(serial);
    if (it == terminals_.end() || it->second.awaited == 0 || it->second.awaited != eventId)
        return;
    // Only the connection count changes, so it is adjusted here without account(); with awaited at
    // 0, account() will not take it off a second time.
    awaiting_.remove(it->second.packet.client);
    it->second.awaited = 0;
}

bool KnownTerminals::holds(std::uintptr_t client, double now, double wait) const {
    // awaiting_ also counts waits that ran out unanswered, so a hit still needs the time test
    // below.
    if (!awaiting_.has(client))
        return false;
    for (const auto& terminal : terminals_) {
        if (terminal.second.packet.client == client && pinned(terminal.second, now, wait))
            return true;
    }
    return false;
}

}  // namespace wqt
