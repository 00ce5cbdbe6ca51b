// Cuts a connection's bytes into terminal packets, once with every pause's
// bytes in one read and once in the reads the input asks for: TCP may split
// what a terminal wrote anywhere, and the packets must not depend on where.
//
// Input bytes, in turn:
//   0xFF c k   the byte c, k * 40 times (a long packet from a short input)
//   0xFE       a read ends here
//   0xFD       a pause: nothing more comes for a while (the framer flushes,
//              as the component does, while no 0x0D has come; after one,
//              what comes next is late)
//   any other  itself
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TerminalPacket.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Event {
    wqt::PacketFramer::Cut cut;
    std::string body;  // a packet without its 0x0D bytes
    std::size_t size;  // the bytes dropped (abandoned)
    bool operator==(const Event& o) const { return cut == o.cut && body == o.body && size == o.size; }
};

// Reads, grouped by the pauses between them.
using Pauses = std::vector<std::vector<std::string>>;

Pauses readsOf(const uint8_t* data, size_t size) {
    Pauses pauses(1, std::vector<std::string>(1));
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0xFF && i + 2 < size) {
            pauses.back().back().append(static_cast<size_t>(data[i + 2]) * 40, static_cast<char>(data[i + 1]));
            i += 2;
        } else if (b == 0xFE) {
            pauses.back().emplace_back();
        } else if (b == 0xFD) {
            pauses.emplace_back(1);
        } else {
            pauses.back().back() += static_cast<char>(b);
        }
    }
    return pauses;
}

std::vector<Event> cut(const Pauses& pauses, bool joinReads) {
    std::vector<Event> events;
    wqt::PacketFramer framer;
    const wqt::PacketFramer::Sink sink = [&](wqt::PacketFramer::Cut c, const char* p, std::size_t n) {
        if (c == wqt::PacketFramer::Cut::tooLong) {
            check(n > wqt::kMaxPacket);
            events.push_back({c, std::string(), 0});
            return;
        }
        if (c == wqt::PacketFramer::Cut::abandoned) {
            check(n > 0 && n <= wqt::kMaxPacket);
            events.push_back({c, std::string(), n});
            return;
        }
        std::string body(p, n);
        while (!body.empty() && body.back() == wqt::kEnd)
            body.pop_back();
        check(body.size() <= wqt::kMaxPacket);
        check(body.find(wqt::kEnd) == std::string::npos);
        // A packet taken after a part was abandoned is one that begins.
        if (!events.empty() && events.back().cut == wqt::PacketFramer::Cut::abandoned)
            check(wqt::packetStart(body.data(), body.size()) != wqt::PacketStart::continues);
        events.push_back({c, body, 0});
    };
    bool sawEnd = false;
    for (const std::vector<std::string>& reads : pauses) {
        if (joinReads) {
            std::string all;
            for (const std::string& r : reads)
                all += r;
            framer.feed(all.data(), all.size(), sink);
        } else {
            for (const std::string& r : reads)
                framer.feed(r.data(), r.size(), sink);
        }
        for (const std::string& r : reads)
            sawEnd = sawEnd || r.find(wqt::kEnd) != std::string::npos;
        // The pause cuts only a connection that has never sent a 0x0D.
        check(framer.pauseCuts() == !sawEnd);
        if (framer.pauseCuts()) {
            framer.flush(sink);
            check(!framer.waiting());
        } else {
            framer.paused();
        }
    }
    // The end of the input: what still waits is taken, so that every byte is
    // accounted for below.
    framer.flush(sink);
    check(!framer.waiting());
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Pauses pauses = readsOf(data, size);
    const std::vector<Event> whole = cut(pauses, true);
    const std::vector<Event> split = cut(pauses, false);
    check(whole == split);

    // Every byte that is not a 0x0D reaches a packet or a part abandoned,
    // unless a packet was refused.
    bool refused = false;
    std::size_t inPackets = 0;
    for (const Event& e : whole) {
        refused = refused || e.cut == wqt::PacketFramer::Cut::tooLong;
        inPackets += e.body.size() + e.size;
    }
    if (!refused) {
        std::size_t bytes = 0;
        for (const auto& reads : pauses)
            for (const std::string& r : reads)
                for (char c : r)
                    bytes += c != wqt::kEnd ? 1 : 0;
        check(inPackets == bytes);
    }
    return 0;
}
