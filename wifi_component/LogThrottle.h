// How much of the debug log one network peer can fill: the lines about each
// peer draw on a budget of their own, and a peer that spends it is held back
// until it has been quiet a while (one summary line a minute says how many of
// its lines were not written); and the failures of a bound are logged once
// per episode, with the number of times at its end. Times are seconds on a
// clock that only moves forward, given by the caller.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace wqt {

class LogBudget {
public:
    struct Limits {
        double burst = 1000;           // lines a peer may write at once
        double perSecond = 100;        // and then per second
        double totalBurst = 20000;     // all peers together
        double totalPerSecond = 2000;
        double quietSeconds = 10;      // a peer held back writes again after this long without lines
        double summarySeconds = 60;    // a held-back peer's summary line, at most this often
    };

    LogBudget() : LogBudget(Limits()) {}
    explicit LogBudget(const Limits& limits) : limits_(limits) {}

    // What to do with a group of `lines` lines about `peer` at `now`.
    struct Verdict {
        bool write = false;        // write the group
        std::size_t held = 0;      // lines of the peer not written so far: say so first (when not 0)
        bool holdsBack = false;    // the peer is held back from now on: say so
    };
    Verdict take(const std::string& peer, std::size_t lines, double now);

private:
    struct Bucket {
        double tokens = 0;
        double at = 0;             // time of the last refill
        bool holding = false;      // held back until quiet
        double lastAsked = 0;
        double lastSummary = 0;
        std::size_t held = 0;      // lines not written since the last summary
    };
    bool draw(Bucket& bucket, double burst, double perSecond, std::size_t lines, double now);
    void prune(double now);

    Limits limits_;
    std::map<std::string, Bucket> peers_;
    Bucket total_;
    bool totalStarted_ = false;
    double lastPrune_ = 0;
};

// Failures of a bound, logged once per episode: an episode of a key (what
// failed, and for which peer) lasts until it has not occurred for
// `quietSeconds`.
class Episodes {
public:
    explicit Episodes(double quietSeconds = 60) : quiet_(quietSeconds) {}

    // One occurrence; true when it opens an episode (the caller logs it).
    bool occur(const std::string& key, double now);
    // The episodes quiet since `quietSeconds`, each with its number of
    // occurrences; they are closed.
    std::vector<std::pair<std::string, std::size_t>> closeQuiet(double now);
    bool empty() const { return open_.empty(); }

private:
    struct Episode {
        double last = 0;
        std::size_t count = 0;
    };
    double quiet_;
    std::map<std::string, Episode> open_;
};

}  // namespace wqt
