/*
 * Acts as a serial port on a shared state object: reads take from its input queue, writes append
 * to its output, and line changes are recorded there for a test to inspect. Nothing here waits, so
 * a test puts input and line levels in place before the call that needs them. While the port is
 * closed, reads and writes set an error and return 0, line changes are ignored and line queries
 * give false.
 */
#include "FakeSerialPortImpl.h"

namespace tamtest {

FakeSerialPortImpl::FakeSerialPortImpl(std::shared_ptr<FakeSerialState> state, const std::string& port,
                                       std::uint64_t baudrate)
    : PortImpl(port, baudrate, Serial::eightbits, Serial::parityNone, Serial::stopBitsOne,
               Serial::flowControlNone),
      state_(std::move(state)) {}

void FakeSerialPortImpl::open() {
    if (port_.empty()) {
        setLastError(Serial::kErrorOwnRefusal, "Port name empty!");
        return;
    }
    // Opening an open port changes nothing: no count goes up and a planned failure stays for a
    // later open.
    if (isOpen_)
        return;
    resetLastError();
    if (state_->failOpenWith != 0) {
        setLastError(static_cast<std::uint64_t>(state_->failOpenWith), "fake open failure");
        // The failure is used up. With failOpenWith = 13 the first open reports 13 and leaves
        // opens at 0; the second succeeds and makes it 1.
        state_->failOpenWith = 0;
        return;
    }
    ++state_->opens;
    // So each successful open also adds one to reconfigurations; a test that counts later changes
    // has to allow for it.
    reconfigurePort();
    isOpen_ = true;
}

// The shared state is left alone, so unread input is still there after the next open.
void FakeSerialPortImpl::close() { isOpen_ = false; }

std::size_t FakeSerialPortImpl::available() { return isOpen_ ? state_->input.size() : 0; }

// The time limit is ignored: the reply is whether input is there now.
bool FakeSerialPortImpl::waitReadable(std::uint32_t) { return isOpen_ && !state_->input.empty(); }

std::size_t FakeSerialPortImpl::read(std::uint8_t* buffer, std::size_t size) {
    if (!isOpen_) {
        setLastError(Serial::kErrorOwnRefusal, "Port is not open!");
        return 0;
    }
    std::size_t count = 0;
    // Gives what is there, up to size; a short or zero count is not an error.
    while (count < size && !state_->input.empty()) {
        buffer[count++] = state_->input.front();
        state_->input.pop_front();
    }
    return count;
}

std::size_t FakeSerialPortImpl::write(const std::uint8_t* data, std::size_t length) {
    if (!isOpen_) {
        setLastError(Serial::kErrorOwnRefusal, "Port is not open!");
        return 0;
    }
    state_->output.append(reinterpret_cast<const char*>(data), length);
    return length;
}

void FakeSerialPortImpl::reconfigurePort() {
    ++state_->reconfigurations;
    byteTimeNs_ = Serial::byteTimeNs(baudrate_, bytesize_, parity_, stopbits_);
}

void FakeSerialPortImpl::flushInput() {
    if (isOpen_)
        state_->input.clear();
}

void FakeSerialPortImpl::sendBreak(int) {
    if (isOpen_)
        ++state_->breaksSent;
}

void FakeSerialPortImpl::setBreak(bool level) {
    if (isOpen_)
        state_->breakOn = level;
}

void FakeSerialPortImpl::setRTS(bool level) {
    if (isOpen_)
        state_->rts = level;
}

void FakeSerialPortImpl::setDTR(bool level) {
    if (isOpen_)
        state_->dtr = level;
}

bool FakeSerialPortImpl::waitForChange() { return true; }
bool FakeSerialPortImpl::getCTS() { return isOpen_ && state_->cts; }
bool FakeSerialPortImpl::getDSR() { return isOpen_ && state_->dsr; }
bool FakeSerialPortImpl::getRI() { return isOpen_ && state_->ri; }
bool FakeSerialPortImpl::getCD() { return isOpen_ && state_->cd; }

}  // namespace tamtest
