#include "PacketStore.h"

namespace wqt {

std::size_t packetBytes(const WQTData& packet) {
    std::size_t bytes = sizeof(WQTData) + packet.serial.size() + packet.shortCommand.size() + packet.command.size() +
                        packet.delimiter.size() + packet.address.size();
    for (const std::string& field : packet.fields)
        bytes += sizeof(std::string) + field.size();
    return bytes;
}

// ---------------------------------------------------------------- EventQueue

void EventQueue::setLimits(const PacketLimits& limits) {
    maxBytes_ = limits.waitingBytes;
    maxPerTerminal_ = limits.waitingPerTerminal;
}

EventQueue::Room EventQueue::roomFor(const WQTData& packet) const {
    if (waiting(packet.serial) >= maxPerTerminal_)
        return Room::terminalFull;
    if (bytes_ + packetBytes(packet) > maxBytes_)
        return Room::full;
    return Room::yes;
}

std::size_t EventQueue::waiting(const std::string& serial) const {
    const auto it = perTerminal_.find(serial);
    return it == perTerminal_.end() ? 0 : it->second;
}

void EventQueue::push(WQTData packet) {
    bytes_ += packetBytes(packet);
    ++perTerminal_[packet.serial];
    packets_.push_back(std::move(packet));
}

void EventQueue::erase(const_iterator at) {
    bytes_ -= packetBytes(*at);
    const auto count = perTerminal_.find(at->serial);
    if (count != perTerminal_.end() && --count->second == 0)
        perTerminal_.erase(count);
    packets_.erase(at);
}

// ---------------------------------------------------------------- UnansweredPackets

std::vector<int32_t> UnansweredPackets::store(WQTData packet) {
    const long id = packet.eventId;
    erase(id);
    const std::size_t size = packetBytes(packet);
    std::vector<int32_t> forgotten;
    while (!packets_.empty() && bytes_ + size > maxBytes_) {
        const auto oldest = packets_.begin();
        forgotten.push_back(static_cast<int32_t>(oldest->first));
        bytes_ -= packetBytes(oldest->second);
        packets_.erase(oldest);
    }
    bytes_ += size;
    packets_.emplace(id, std::move(packet));
    return forgotten;
}

const WQTData* UnansweredPackets::find(long eventId) const {
    const auto it = packets_.find(eventId);
    return it == packets_.end() ? nullptr : &it->second;
}

void UnansweredPackets::erase(long eventId) {
    const auto it = packets_.find(eventId);
    if (it == packets_.end())
        return;
    bytes_ -= packetBytes(it->second);
    packets_.erase(it);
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

std::vector<std::string> KnownTerminals::store(const WQTData& packet, WQTData* previous) {
    auto it = terminals_.find(packet.serial);
    if (it != terminals_.end()) {
        bytes_ -= entryBytes(it->second.packet);
        byAge_.splice(byAge_.end(), byAge_, it->second.age);
        if (previous != nullptr)
            *previous = std::move(it->second.packet);
        it->second.packet = packet;
    } else {
        it = terminals_.emplace(packet.serial, Entry{packet, byAge_.end()}).first;
        it->second.age = byAge_.insert(byAge_.end(), &it->first);
    }
    bytes_ += entryBytes(packet);

    std::vector<std::string> forgotten;
    while (terminals_.size() > 1 && (terminals_.size() > maxCount_ || bytes_ > maxBytes_)) {
        forgotten.push_back(*byAge_.front());
        erase(forgotten.back());
    }
    return forgotten;
}

const WQTData* KnownTerminals::find(const std::string& serial) const {
    const auto it = terminals_.find(serial);
    return it == terminals_.end() ? nullptr : &it->second.packet;
}

void KnownTerminals::erase(const std::string& serial) {
    const auto it = terminals_.find(serial);
    if (it == terminals_.end())
        return;
    bytes_ -= entryBytes(it->second.packet);
    byAge_.erase(it->second.age);
    terminals_.erase(it);
}

}  // namespace wqt
