// The pause between attempts to reopen a terminal's port, Windows: the
// device tree is searched again meanwhile (a USB serial adapter that was
// plugged in again appears) and the calling thread's messages keep flowing.
#include <windows.h>

#include "Timer.h"
#include "driver/device/Device.h"
#include "platform/win/DeviceWaits_win.h"

void WaitSerialPort(long seconds) {
    Timer timer;
    while (timer.elapsed() < static_cast<double>(seconds)) {
        winwaits::ReenumerateDevices();
        winwaits::pumpOneMessage();
        Sleep(100);
    }
}
