/*
 * Gives elapsed seconds as a double, fractions included, since the last restart.
 */
#include "Timer.h"

void Timer::restart() { start_ = std::chrono::steady_clock::now(); }

double Timer::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}
