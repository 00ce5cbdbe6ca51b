/*
 * Counts unsent bytes in four places that must agree: on the connection, in its address's ordered
 * set, in the address's usage and in the total. take(), sent() and close() all alter them through
 * change(). A connection must be opened before take() grants it anything. Those that give way are
 * only struck from the books here, and their ids go back to the caller.
 */
#include "HeldOutput.h"

#include <algorithm>

namespace wqt {

void HeldOutput::open(Client client, const std::string& peer) { connections_[client].peer = peer; }

void HeldOutput::close(Client client) {
    const auto it = connections_.find(client);
    if (it == connections_.end())
        return;
    change(client, it->second, 0);
    connections_.erase(it);
}

std::size_t HeldOutput::heldOn(Client client) const {
    const auto it = connections_.find(client);
    return it == connections_.end() ? 0 : it->second.held;
}

// Moves the connection's count to `held`, in its peer's and in the total.
void HeldOutput::change(Client client, Connection& connection, std::size_t held) {
    if (held == connection.held)
        return;
    auto& holders = holders_[connection.peer];
    // The set is ordered by the count, so the old pair must be found with the old count;
    // connection.held is therefore changed last.
    if (connection.held > 0)
        holders.erase({connection.held, client});
    if (held > 0)
        holders.insert({held, client});
    // Empty sets are dropped because heaviestOf() reads the last element of any set it finds.
    if (holders.empty())
        holders_.erase(connection.peer);
    if (held > connection.held) {
        byPeer_.add(connection.peer, held - connection.held);
        held_ += held - connection.held;
    } else {
        byPeer_.remove(connection.peer, connection.held - held);
        held_ -= connection.held - held;
    }
    connection.held = held;
}

HeldOutput::Client HeldOutput::heaviestOf(const std::string& peer) const {
    const auto it = holders_.find(peer);
    return it == holders_.end() ? 0 : it->second.rbegin()->second;
}

void HeldOutput::giveWay(Client client, std::vector<Client>& closing) {
    close(client);
    closing.push_back(client);
}

HeldOutput::Room HeldOutput::take(Client client, std::size_t bytes, std::vector<Client>& closing) {
    const auto it = connections_.find(client);
    if (it == connections_.end())
        return Room::connectionFull;
    if (bytes == 0)
        return Room::yes;
    const std::string& peer = it->second.peer;
    // Written as a subtraction so that a huge request cannot overflow. The min gives 0 room when
    // the limit was lowered below what is held.
    if (bytes > limits_.perConnection - std::min(it->second.held, limits_.perConnection))
        return Room::connectionFull;
    // Such an answer could never fit, so no connection is sacrificed for it.
    if (bytes > limits_.perPeer || bytes > limits_.all)
        return Room::full;
    // The address's share: its connections holding the most give way.
    while (byPeer_.of(peer) + bytes > limits_.perPeer) {
        const Client heaviest = heaviestOf(peer);
        // With a share of 100, A holding 60 and B 30, a request of 20 by B closes A and fits; the
        // same request by A is refused.
        if (heaviest == client || heaviest == 0)
            return Room::peerFull;
        giveWay(heaviest, closing);
    }
    // All: only the address holding the most gives way, when it holds more
    // than this one would.
    while (held_ + bytes > limits_.all) {
        if (!byPeer_.mayTakeFromHeaviest(peer, bytes))
            return Room::full;
        giveWay(heaviestOf(byPeer_.heaviest()), closing);
    }
    change(client, it->second, it->second.held + bytes);
    return Room::yes;
}

void HeldOutput::sent(Client client, std::size_t bytes) {
    const auto it = connections_.find(client);
    if (it == connections_.end())
        return;
    change(client, it->second, it->second.held - std::min(bytes, it->second.held));
}

}  // namespace wqt
