// The pause between attempts to reopen a terminal's port, POSIX: a sleep.
#include <chrono>
#include <thread>

#include "Device.h"

void WaitSerialPort(long seconds) {
    if (seconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}
