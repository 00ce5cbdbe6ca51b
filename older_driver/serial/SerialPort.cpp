/*
 * Stores serial settings in protected fields and leaves acting on them to a derived class. A
 * setter writes its field first and then calls the virtual changeSettings, so an override finds
 * the new value in place. Operations that need a device end in notImplemented, which goes through
 * fail to fill errorText, the buffer getLastErrorDesc returns.
 */
#include "SerialPort.h"

#include <cstdarg>

#include "common/Common.h"

SerialPort::SerialPort() = default;

SerialPort::SerialPort(const char* portName) { Common::StrUtil::Copy(name, sizeof name, portName); }

SerialPort::~SerialPort() = default;

// Returning -1 lets a caller report and leave in one statement. The text stays until the next
// failure overwrites it, so it means something only after a call that failed.
int SerialPort::fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Common::StrUtil::FormatV(errorText, sizeof errorText, format, args);
    va_end(args);
    return -1;
}

int SerialPort::notImplemented() { return fail("Function not implemented in child class!"); }

int SerialPort::openCom() { return notImplemented(); }
int SerialPort::closeCom() { return notImplemented(); }

// The stored value is not rolled back when changeSettings fails. On the base class setCharSize(7)
// returns -1, yet getPortParameters then reports 7.
int SerialPort::setReceiveMode(bool enabled) {
    receiveMode = enabled;
    return changeSettings(RECEIVE_MODE);
}
int SerialPort::setCharSize(int bits) {
    charSize = bits;
    return changeSettings(CHAR_SIZE);
}
int SerialPort::setStopbits(int count) {
    stopbits = count;
    return changeSettings(STOP_BITS);
}
int SerialPort::setSpeed(ESpeed value) {
    speed = value;
    return changeSettings(SPEED);
}
int SerialPort::setParity(EParity value) {
    parity = value;
    return changeSettings(PARITY);
}
int SerialPort::setFlowCtl(EFlowCtl value) {
    flowCtl = value;
    return changeSettings(FLOW_CONTROL);
}
int SerialPort::setXonChar(std::uint8_t value) {
    xonChar = value;
    return changeSettings(XON_CHAR);
}
int SerialPort::setXoffChar(std::uint8_t value) {
    xoffChar = value;
    return changeSettings(XOFF_CHAR);
}
int SerialPort::setReadTimeout(int ms) {
    readTimeout = ms;
    return changeSettings(READ_TIMEOUT);
}
int SerialPort::setWriteTimeout(int ms) {
    writeTimeout = ms;
    return changeSettings(WRITE_TIMEOUT);
}
int SerialPort::ignoreDcd(bool ignored) {
    dcdIgnored = ignored;
    return changeSettings(DCD);
}
int SerialPort::ignoreErrors(bool ignored) {
    errorsIgnored = ignored;
    return changeSettings(ERRORS);
}

PortParameters SerialPort::getPortParameters() {
    // The initialisers are positional and must follow the field order of PortParameters; two
    // swapped int fields would still compile. Speed is reported as its index, so SPEED_115200
    // gives 7.
    return PortParameters{receiveMode, charSize,     stopbits,     static_cast<int>(speed),
                          static_cast<int>(parity), static_cast<int>(flowCtl), readTimeout, writeTimeout,
                          dcdIgnored,  errorsIgnored};
}

int SerialPort::setControlLinesState(int) { return notImplemented(); }
int SerialPort::getControlLinesState() { return notImplemented(); }
int SerialPort::setControlLines(int) { return notImplemented(); }
int SerialPort::clearControlLines(int) { return notImplemented(); }
int SerialPort::flushBuffers(int) { return notImplemented(); }
std::ptrdiff_t SerialPort::readByte(std::uint8_t&) { return notImplemented(); }
std::ptrdiff_t SerialPort::readData(void*, std::size_t) { return notImplemented(); }
std::ptrdiff_t SerialPort::writeByte(std::uint8_t) { return notImplemented(); }
std::ptrdiff_t SerialPort::writeData(const void*, std::size_t) { return notImplemented(); }
const char* SerialPort::getLastErrorDesc() { return errorText; }
// Nothing in this class changes the flag, so it stays false until a derived class sets it.
bool SerialPort::isOpened() { return opened; }
int SerialPort::changeSettings(ESettings) { return notImplemented(); }
