/*
 * Keeps each peer's total in a map and, beside it, a set ordered by total that points at the map's
 * keys, so the heaviest peer is read from the set's end.
 */
#include "PeerShares.h"

namespace wqt {

void PeerUsage::add(const std::string& peer, std::size_t amount) {
    if (amount == 0)
        return;
    auto it = usage_.find(peer);
    if (it == usage_.end()) {
        it = usage_.emplace(peer, 0).first;
    } else {
        // The set is ordered by the total, so the old pair must go before the total changes.
        byUsage_.erase({it->second, &it->first});
    }
    it->second += amount;
    byUsage_.insert({it->second, &it->first});
}

void PeerUsage::remove(const std::string& peer, std::size_t amount) {
    const auto it = usage_.find(peer);
    if (it == usage_.end() || amount == 0)
        return;
    byUsage_.erase({it->second, &it->first});
    // Clamped: taking 50 from 30 leaves 0 instead of wrapping around.
    it->second -= amount < it->second ? amount : it->second;
    if (it->second == 0)
        usage_.erase(it);
    else
        byUsage_.insert({it->second, &it->first});
}

std::size_t PeerUsage::of(const std::string& peer) const {
    const auto it = usage_.find(peer);
    return it == usage_.end() ? 0 : it->second;
}

std::string PeerUsage::heaviest() const { return byUsage_.empty() ? std::string() : *byUsage_.rbegin()->second; }

bool PeerUsage::mayTakeFromHeaviest(const std::string& newcomer, std::size_t amount) const {
    if (byUsage_.empty())
        return false;
    const auto& top = *byUsage_.rbegin();
    return *top.second != newcomer && top.first > of(newcomer) + amount;
}

bool PeerUsage::holdsTheMost(const std::string& peer) const {
    const std::size_t held = of(peer);
    // A share above zero means the set is not empty, so rbegin() is valid.
    return held != 0 && held == byUsage_.rbegin()->first;
}

}  // namespace wqt
