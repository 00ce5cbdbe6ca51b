// The output the server holds for its connections: answers queued and not
// yet sent, because the peer has not read what came before. It is counted per
// connection, per peer address and in all, and bounded at each of the three:
//   - a connection: an answer that does not fit beside what the connection
//     already holds is refused (the connection stays open);
//   - an address: beyond its share, the connections of that address holding
//     the most output are closed until the answer fits (a peer that does not
//     read loses its own connections, never those of a terminal that reads);
//   - all: room is taken only from the address holding the most, and only
//     when it holds more than the answer's address then would (PeerShares.h):
//     its connections holding the most output are closed; otherwise the
//     answer is refused.
// A terminal reads its answer at once, so that it holds next to nothing for
// long; a site whose terminals share one address (behind a router doing NAT)
// has the share of one address.
//
// Plain bookkeeping: the server locks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PeerShares.h"

namespace wqt {

struct OutputLimits {
    std::size_t perConnection = 1u << 20;  // unsent bytes of one connection
    std::size_t perPeer = 8u << 20;        // of the connections of one address
    std::size_t all = 16u << 20;           // of every connection
};

class HeldOutput {
public:
    using Client = std::uintptr_t;
    enum class Room {
        yes,             // the bytes are counted
        connectionFull,  // refused: the connection holds too much already
        peerFull,        // refused: the connection holds the most of its address's share
        full,            // refused: its address holds as much as any other
    };

    explicit HeldOutput(const OutputLimits& limits = OutputLimits()) : limits_(limits) {}
    void setLimits(const OutputLimits& limits) { limits_ = limits; }
    const OutputLimits& limits() const { return limits_; }

    void open(Client client, const std::string& peer);
    // The connection is closed: what it held is forgotten.
    void close(Client client);

    // Room for `bytes` more output of the connection. Connections that give
    // way are forgotten here and added to `closing` (the caller closes them);
    // also when the bytes are refused in the end.
    Room take(Client client, std::size_t bytes, std::vector<Client>& closing);
    // `bytes` of the connection's output have been sent.
    void sent(Client client, std::size_t bytes);

    std::size_t held() const { return held_; }
    std::size_t heldBy(const std::string& peer) const { return byPeer_.of(peer); }
    std::size_t heldOn(Client client) const;

private:
    struct Connection {
        std::string peer;
        std::size_t held = 0;
    };
    void change(Client client, Connection& connection, std::size_t held);
    // The connection of the peer holding the most output (0: none holds any).
    Client heaviestOf(const std::string& peer) const;
    void giveWay(Client client, std::vector<Client>& closing);

    OutputLimits limits_;
    std::unordered_map<Client, Connection> connections_;
    // Per peer, its connections holding output, least first.
    std::map<std::string, std::set<std::pair<std::size_t, Client>>> holders_;
    PeerUsage byPeer_;
    std::size_t held_ = 0;
};

}  // namespace wqt
