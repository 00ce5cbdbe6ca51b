/*
 * Carries the parts of a serial port that need no device: a monotonic deadline, the time one
 * character takes on the wire, the stored settings with the last error, and the front that callers
 * hold. A Port owns one PortImpl and passes its calls on to it; the front itself adds growing
 * buffers, the splitting into lines and the reopening under a new name. A line setting is stored
 * first and then, on an open port, applied through the virtual reconfigurePort(). The Linux
 * implementation reports failures through the last error kept here, so callers look at it and at
 * the returned counts.
 */
#include "serial/PortImpl.h"

#include <cerrno>
#include <thread>

namespace Serial {

// ---------------------------------------------------------------- timer

timespec timespec_from_ms(std::uint32_t ms) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms / 1000);
    // 1500 ms becomes 1 s and 500000000 ns. tv_nsec stays below one second, which the carry in the
    // MillisecondTimer constructor builds on.
    t.tv_nsec = static_cast<long>((ms - static_cast<std::uint32_t>(t.tv_sec) * 1000u) * 1000000L);
    return t;
}

// The monotonic clock does not jump when the system's time is set, so a running deadline keeps its
// length.
timespec MillisecondTimer::timespec_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

MillisecondTimer::MillisecondTimer(std::uint32_t ms) : expiry_(timespec_now()) {
    const timespec add = timespec_from_ms(ms);
    expiry_.tv_sec += add.tv_sec;
    expiry_.tv_nsec += add.tv_nsec;
    // Two parts below one second each carry at most 1: 700 ms and 500 ms give one second more and
    // 200 ms.
    if (expiry_.tv_nsec >= 1000000000L) {
        expiry_.tv_sec += expiry_.tv_nsec / 1000000000L;
        expiry_.tv_nsec %= 1000000000L;
    }
}

std::int64_t MillisecondTimer::remaining() const {
    const timespec now = timespec_now();
    // The nanosecond part may be negative and is made good by the seconds: a deadline at 12 s 100
    // ms seen at 11 s 900 ms gives 1000 - 800 = 200.
    return static_cast<std::int64_t>(expiry_.tv_sec - now.tv_sec) * 1000 +
           static_cast<std::int64_t>(expiry_.tv_nsec - now.tv_nsec) / 1000000;
}

std::uint32_t byteTimeNs(std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity, StopBits_t stopbits) {
    if (baudrate == 0)
        return 0;
    // Whole nanoseconds, rounded down: 9600 baud gives 104166. Start bit, eight data bits and one
    // stop bit without parity are 20 half bits, so the character takes 104166 * 20 / 2 = 1041660
    // ns.
    const std::uint64_t bitNs = 1000000000ull / baudrate;
    // Counted in half bits so that one and a half stop bits stay exact.
    std::uint64_t halfBits = 2 * (1 + static_cast<std::uint64_t>(bytesize));
    if (parity != parityNone)
        halfBits += 2;
    halfBits += stopbits == stopBitsTwo ? 4 : stopbits == stopBitsOneAndHalf ? 3 : 2;
    return static_cast<std::uint32_t>(bitNs * halfBits / 2);
}

// ---------------------------------------------------------------- implementation base

Port::PortImpl::PortImpl(const std::string& port, std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity,
                         StopBits_t stopbits, FlowControl_t flowcontrol)
    : port_(port), baudrate_(baudrate), parity_(parity), bytesize_(bytesize), stopbits_(stopbits),
      flowcontrol_(flowcontrol) {
    resetLastError();
}

Port::PortImpl::~PortImpl() = default;

// byteTimeNs_ starts at 0 and is set by the Linux implementation's reconfigurePort(), so before a
// first opening this wait is over at once.
void Port::PortImpl::waitByteTimes(std::uint64_t count) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(count * byteTimeNs_)));
}

// The value is stored before the call because reconfigurePort() takes no argument and works from
// the members. On a closed port it waits there for the next open(). A setting the device refuses
// is not taken back: the getter still returns it. The setters below work the same way.
void Port::PortImpl::setBaudrate(std::uint64_t baudrate) {
    baudrate_ = baudrate;
    if (isOpen_)
        reconfigurePort();
}

void Port::PortImpl::setByteSize(ByteSize_t bytesize) {
    bytesize_ = bytesize;
    if (isOpen_)
        reconfigurePort();
}

void Port::PortImpl::setParity(Parity_t parity) {
    parity_ = parity;
    if (isOpen_)
        reconfigurePort();
}

void Port::PortImpl::setStopBits(StopBits_t stopbits) {
    stopbits_ = stopbits;
    if (isOpen_)
        reconfigurePort();
}

void Port::PortImpl::setFlowControl(FlowControl_t flowcontrol) {
    flowcontrol_ = flowcontrol;
    if (isOpen_)
        reconfigurePort();
}

void Port::PortImpl::setLastError(std::uint64_t code, const std::string& text) {
    lastErrorCode_ = code;
    lastErrorText_ = text;
}

// Clears errno too, so a caller that still needs the code of a failed system call saves it first.
void Port::PortImpl::resetLastError() {
    lastErrorCode_ = 0;
    lastErrorText_.clear();
    errno = 0;
}

// ---------------------------------------------------------------- front

Port::Port(const std::string& port, std::uint32_t baudrate, Timeout timeout, ByteSize_t bytesize, Parity_t parity,
           StopBits_t stopbits, FlowControl_t flowcontrol)
    : impl_(makePlatformPortImpl(port, baudrate, bytesize, parity, stopbits, flowcontrol)) {
    // With the Linux implementation a failed opening does not throw: isOpen() stays false, the
    // last error says why, and open() can be tried again on the same object.
    if (!port.empty())
        impl_->open();
    impl_->setTimeout(timeout);
}

// Takes over the implementation, which must not be null since it is used at once. Unlike the other
// constructor this one never opens the port.
Port::Port(std::unique_ptr<PortImpl> impl, Timeout timeout) : impl_(std::move(impl)) {
    impl_->setTimeout(timeout);
}

// Defined here, where PortImpl is a complete type; the header only declares it, and unique_ptr
// needs the whole type to delete it. The Linux implementation closes the line in its own
// destructor.
Port::~Port() = default;

void Port::open() { impl_->open(); }
void Port::close() { impl_->close(); }
bool Port::isOpen() const { return impl_->isOpen(); }
std::size_t Port::available() { return impl_->available(); }
// The wait is readConstant alone, without the multiplier; with 0 the Linux implementation just
// looks and returns.
bool Port::waitReadable() { return impl_->waitReadable(impl_->getTimeout().readConstant); }
void Port::waitByteTimes(std::uint64_t count) { impl_->waitByteTimes(count); }

std::size_t Port::readInternal(std::uint8_t* buffer, std::size_t size) { return impl_->read(buffer, size); }
std::size_t Port::writeInternal(const std::uint8_t* data, std::size_t size) { return impl_->write(data, size); }

std::size_t Port::read(std::uint8_t* buffer, std::size_t size) { return impl_->read(buffer, size); }

std::size_t Port::read(std::vector<std::uint8_t>& buffer, std::size_t size) {
    std::vector<std::uint8_t> chunk(size);
    const std::size_t got = impl_->read(chunk.data(), size);
    // Only the bytes that came are appended, so what the buffer held before stays and a short read
    // adds no padding.
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    return got;
}

std::size_t Port::read(std::string& buffer, std::size_t size) {
    std::vector<std::uint8_t> chunk(size);
    const std::size_t got = impl_->read(chunk.data(), size);
    buffer.append(reinterpret_cast<const char*>(chunk.data()), got);
    return got;
}

std::string Port::read(std::size_t size) {
    std::string out;
    read(out, size);
    return out;
}

std::size_t Port::readLine(std::string& buffer, std::size_t size, const std::string& eol) {
    if (size == 0)
        return 0;
    std::string line;
    line.reserve(size);
    const std::size_t eolLen = eol.size();
    // Reads one byte per call so that nothing behind the end mark is taken off the port. Each byte
    // gets the time-out of a one-byte read, so a slow line can take up to size times that. The
    // limit counts the end mark as well.
    while (line.size() < size) {
        std::uint8_t byte = 0;
        if (readInternal(&byte, 1) == 0)
            break;
        line.push_back(static_cast<char>(byte));
        // Compares the tail of the line, so a mark of several bytes ends it on the byte that
        // completes the mark. An empty eol matches after the first byte.
        if (line.size() >= eolLen && line.compare(line.size() - eolLen, eolLen, eol) == 0)
            break;
    }
    buffer += line;
    return line.size();
}

std::string Port::readLine(std::size_t size, const std::string& eol) {
    std::string out;
    readLine(out, size, eol);
    return out;
}

std::vector<std::string> Port::readLines(std::size_t size, const std::string& eol) {
    std::vector<std::string> lines;
    if (size == 0)
        return lines;
    const std::size_t eolLen = eol.size();
    std::string current;
    std::size_t total = 0;
    // Here size limits the bytes of all lines together, not the length of one.
    while (total < size) {
        std::uint8_t byte = 0;
        if (readInternal(&byte, 1) == 0)
            break;
        ++total;
        current.push_back(static_cast<char>(byte));
        if (current.size() >= eolLen && current.compare(current.size() - eolLen, eolLen, eol) == 0) {
            lines.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is emptied before the next
            // line is built in it.
            current.clear();
        }
    }
    // Bytes after the last end mark are kept: "ab\ncd" followed by a time-out gives "ab\n" and
    // "cd".
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

std::size_t Port::write(const std::string& data) {
    return writeInternal(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

std::size_t Port::write(const std::vector<std::uint8_t>& data) { return writeInternal(data.data(), data.size()); }

std::size_t Port::write(const std::uint8_t* data, std::size_t size) { return writeInternal(data, size); }

void Port::setPort(const std::string& port) {
    // The name matters only when opening, so an open port is closed and opened again. If the new
    // name cannot be opened, the old line is already given up and the port stays closed.
    if (impl_->isOpen()) {
        impl_->close();
        impl_->setPort(port);
        impl_->open();
    } else {
        impl_->setPort(port);
    }
}

std::string Port::getPort() const { return impl_->getPort(); }
void Port::setTimeout(const Timeout& timeout) { impl_->setTimeout(timeout); }
Timeout Port::getTimeout() const { return impl_->getTimeout(); }
void Port::setBaudrate(std::uint32_t baudrate) { impl_->setBaudrate(baudrate); }
std::uint32_t Port::getBaudrate() const { return static_cast<std::uint32_t>(impl_->getBaudrate()); }
void Port::setByteSize(ByteSize_t bytesize) { impl_->setByteSize(bytesize); }
ByteSize_t Port::getByteSize() const { return impl_->getByteSize(); }
void Port::setParity(Parity_t parity) { impl_->setParity(parity); }
Parity_t Port::getParity() const { return impl_->getParity(); }
void Port::setStopBits(StopBits_t stopbits) { impl_->setStopBits(stopbits); }
StopBits_t Port::getStopBits() const { return impl_->getStopBits(); }
void Port::setFlowControl(FlowControl_t flowcontrol) { impl_->setFlowControl(flowcontrol); }
FlowControl_t Port::getFlowControl() const { return impl_->getFlowControl(); }
void Port::flush() { impl_->flush(); }
void Port::flushInput() { impl_->flushInput(); }
void Port::flushOutput() { impl_->flushOutput(); }
void Port::sendBreak(int duration) { impl_->sendBreak(duration); }
void Port::setBreak(bool level) { impl_->setBreak(level); }
void Port::setRTS(bool level) { impl_->setRTS(level); }
void Port::setDTR(bool level) { impl_->setDTR(level); }
bool Port::waitForChange() { return impl_->waitForChange(); }
bool Port::getCTS() { return impl_->getCTS(); }
bool Port::getDSR() { return impl_->getDSR(); }
bool Port::getRI() { return impl_->getRI(); }
bool Port::getCD() { return impl_->getCD(); }
std::uint64_t Port::getLastErrorCode() const { return impl_->getLastErrorCode(); }
std::string Port::getLastErrorDescription() const { return impl_->getLastErrorDescription(); }
void Port::resetLastError() { impl_->resetLastError(); }

}  // namespace Serial
