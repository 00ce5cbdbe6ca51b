/*
 * Two levels of token buckets decide whether log lines are written: take() draws on the peer's
 * bucket first and then on the one all peers share. Refused lines are counted on the peer and
 * reported in a later verdict. Episodes is independent of this and folds repeated failures of one
 * key into an opening and a final count.
 */
#include "LogThrottle.h"

#include <algorithm>

namespace wqt {

// With burst 1000 and 100 a second, a bucket at 200 holds 500 after 3 seconds. A group is granted
// whole or not at all: asking for 600 then fails and leaves the 500.
bool LogBudget::draw(Bucket& bucket, double burst, double perSecond, std::size_t lines, double now) {
    if (now > bucket.at) {
        bucket.tokens = std::min(burst, bucket.tokens + (now - bucket.at) * perSecond);
        bucket.at = now;
    }
    if (bucket.tokens < static_cast<double>(lines))
        return false;
    bucket.tokens -= static_cast<double>(lines);
    return true;
}

LogBudget::Verdict LogBudget::take(const std::string& peer, std::size_t lines, double now) {
    prune(now);
    // The shared bucket is filled at the first call because the constructor knows no time.
    if (!totalStarted_) {
        total_.tokens = limits_.totalBurst;
        total_.at = now;
        totalStarted_ = true;
    }
    auto found = peers_.find(peer);
    if (found == peers_.end()) {
        Bucket fresh;
        fresh.tokens = limits_.burst;
        fresh.at = now;
        fresh.lastAsked = now;
        found = peers_.emplace(peer, fresh).first;
    }
    Bucket& bucket = found->second;
    Verdict verdict;
    // A peer held back stays so until it has been quiet; then its budget is whole again.
    if (bucket.holding && now - bucket.lastAsked >= limits_.quietSeconds) {
        bucket.holding = false;
        bucket.tokens = limits_.burst;
        bucket.at = now;
    }
    // Set even when the lines are refused, so a peer that keeps asking never becomes quiet. It
    // must follow the quiet check above, which needs the previous time.
    bucket.lastAsked = now;
    if (!bucket.holding && draw(bucket, limits_.burst, limits_.perSecond, lines, now)) {
        if (draw(total_, limits_.totalBurst, limits_.totalPerSecond, lines, now)) {
            verdict.write = true;
            verdict.held = bucket.held;
            bucket.held = 0;
            return verdict;
        }
        bucket.tokens += static_cast<double>(lines);  // the peer's budget is not spent on a line not written
    } else if (!bucket.holding) {
        bucket.holding = true;
        // The minute to the next summary starts here, as this verdict already announces the
        // holding back.
        bucket.lastSummary = now;
        verdict.holdsBack = true;
        verdict.held = bucket.held;  // what was held back before (by the total) is told now
        bucket.held = 0;
        bucket.held += lines;
        return verdict;
    }
    bucket.held += lines;
    if (now - bucket.lastSummary >= limits_.summarySeconds) {
        bucket.lastSummary = now;
        verdict.held = bucket.held;
        bucket.held = 0;
    }
    return verdict;
}

// Peers quiet for a while and with nothing to tell are forgotten.
void LogBudget::prune(double now) {
    if (now - lastPrune_ < limits_.quietSeconds)
        return;
    lastPrune_ = now;
    for (auto it = peers_.begin(); it != peers_.end();) {
        const bool idle = now - it->second.lastAsked >= limits_.quietSeconds;
        // By default, 10 quiet seconds at 100 a second refill the burst of 1000, so a forgotten
        // peer loses nothing by starting afresh.
        it = idle && it->second.held == 0 ? peers_.erase(it) : std::next(it);
    }
}

bool Episodes::occur(const std::string& key, double now) {
    auto it = open_.find(key);
    if (it != open_.end() && now - it->second.last < quiet_) {
        // Each occurrence prolongs the episode: with 60 quiet seconds, failures at 0, 50 and 100
        // are one episode of 3, which closeQuiet() ends from 160 on.
        it->second.last = now;
        ++it->second.count;
        return false;
    }
    open_[key] = Episode{now, 1};
    return true;
}

std::vector<std::pair<std::string, std::size_t>> Episodes::closeQuiet(double now) {
    std::vector<std::pair<std::string, std::size_t>> closed;
    for (auto it = open_.begin(); it != open_.end();) {
        if (now - it->second.last >= quiet_) {
            closed.emplace_back(it->first, it->second.count);
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    return closed;
}

}  // namespace wqt
