// What each network peer (by its address) holds of one bounded table, and
// the rule by which a full table makes room: only the peer holding the most
// gives way, and only when it holds more than the newcomer would then hold;
// otherwise the newcomer is refused. Terminals on a LAN each have their own
// address, so an honest site never comes near its share, while one peer that
// fills a table loses its own entries, never another peer's.
//
// Plain bookkeeping: the owner of the table locks it.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace wqt {

class PeerUsage {
public:
    void add(const std::string& peer, std::size_t amount);
    void remove(const std::string& peer, std::size_t amount);
    std::size_t of(const std::string& peer) const;
    // The peer holding the most (the empty text when none holds anything);
    // of peers holding as much, the one whose address text sorts last.
    std::string heaviest() const;
    std::size_t peers() const { return usage_.size(); }

    // Whether room for `amount` more of `newcomer` may be taken from the
    // heaviest peer (the caller then removes one entry of it and asks again):
    // it must be another peer and hold more than the newcomer would.
    bool mayTakeFromHeaviest(const std::string& newcomer, std::size_t amount) const;
    // No peer holds more than this one (which holds something).
    bool holdsTheMost(const std::string& peer) const;

private:
    // Peers holding as much as each other are ordered by their address text,
    // so that which of them gives way never depends on where the process
    // happened to keep their names.
    struct LessHeld {
        bool operator()(const std::pair<std::size_t, const std::string*>& a,
                        const std::pair<std::size_t, const std::string*>& b) const {
            return a.first != b.first ? a.first < b.first : *a.second < *b.second;
        }
    };
    std::map<std::string, std::size_t> usage_;
    std::set<std::pair<std::size_t, const std::string*>, LessHeld> byUsage_;  // the keys of usage_, least first
};

}  // namespace wqt
