// Stopwatch for running times and time-outs.
#pragma once

#include <chrono>

// Measures on a monotonic clock: changes of the system time do not disturb a
// running wait or a measured duration.
class Timer {
public:
    Timer() { restart(); }

    // Stores the current time as the start.
    void restart();
    // Seconds since the start, to the microsecond or better.
    double elapsed() const;

private:
    std::chrono::steady_clock::time_point start_;
};
