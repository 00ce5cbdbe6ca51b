/*
 * Drives a serial line through a Linux terminal device: termios for the line settings, ioctl for
 * modem lines and break, poll for the waits. open() gets a non-blocking descriptor, claims the
 * line for itself and has reconfigurePort() turn the stored settings into termios attributes.
 * read() and write() then alternate between waiting and moving bytes until the buffer is done or
 * one deadline for the whole call has passed, and return the count reached. Most calls do nothing
 * on a closed port; failures go to the last error of the base class.
 */
#include "serial/linux/LinuxPortImpl.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Serial {

namespace {

constexpr int kMaxOpenRetries = 100;  // opens interrupted by signals in a row

// Fits a wait into poll's int. A plain cast would turn 0xFFFFFFFF ms into -1, which poll takes as
// no time-out at all; here it becomes 2147483647. Nothing left, or less, becomes a mere look.
int pollMs(std::int64_t ms) {
    if (ms <= 0)
        return 0;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace

// Looks the rate up because termios constants are codes, not the rates themselves. If the rate is
// not in the table, speed is left untouched and the caller has to try a custom divisor.
bool standardSpeed(std::uint64_t baudrate, speed_t& speed) {
    struct Entry {
        std::uint64_t rate;
        speed_t constant;
    };
    static const Entry kRates[] = {
        {0, B0},           {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},       {200, B200},         {300, B300},         {600, B600},         {1200, B1200},
        {1800, B1800},     {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
        {38400, B38400},   {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
        {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Entry& e : kRates) {
        if (e.rate == baudrate) {
            speed = e.constant;
            return true;
        }
    }
    return false;
}

// Changes the attributes the caller has read from the device, so flags not named here keep the
// device's values. It touches no descriptor itself.
void applyLineSettings(termios& attrs, ByteSize_t bytesize, Parity_t parity, StopBits_t stopbits, bool xonxoff,
                       bool rtscts) {
    // Raw mode.
    attrs.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | INLCR | IGNCR | ICRNL | IUCLC);
    attrs.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // CREAD turns the receiver on; CLOCAL makes the driver ignore the carrier line, so a cable
    // without it works too.
    attrs.c_cflag |= static_cast<tcflag_t>(CREAD | CLOCAL);
    attrs.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);

    // The size is a field of two bits, not a flag each, and has to be cleared first: CS7 put over
    // a remaining CS8 would still read as CS8.
    attrs.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (bytesize) {
    case fivebits: attrs.c_cflag |= CS5; break;
    case sixbits: attrs.c_cflag |= CS6; break;
    case sevenbits: attrs.c_cflag |= CS7; break;
    default: attrs.c_cflag |= CS8; break;
    }

    // termios has one flag for more than one stop bit, so one and a half is set the same way as
    // two.
    if (stopbits == stopBitsTwo || stopbits == stopBitsOneAndHalf)
        attrs.c_cflag |= CSTOPB;
    else
        attrs.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);

    switch (parity) {
    case parityOdd: attrs.c_cflag |= PARENB | PARODD; break;
    case parityEven:
        attrs.c_cflag |= PARENB;
        attrs.c_cflag &= ~static_cast<tcflag_t>(PARODD);
        break;
    // CMSPAR makes the parity bit constant: with PARODD it is always 1 (mark), without it always 0
    // (space).
    case parityMark: attrs.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case paritySpace:
        attrs.c_cflag |= PARENB | CMSPAR;
        attrs.c_cflag &= ~static_cast<tcflag_t>(PARODD);
        break;
    default: attrs.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD); break;
    }

    // Input parity is not checked, and the eighth bit is not stripped, so binary data arrives
    // whole.
    attrs.c_iflag &= ~static_cast<tcflag_t>(INPCK | ISTRIP);
    if (xonxoff)
        attrs.c_iflag |= IXON | IXOFF;
    else
        attrs.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (rtscts)
        attrs.c_cflag |= CRTSCTS;
    else
        attrs.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);

    // With both at 0 a read returns at once with whatever is there. The waiting is done by poll in
    // read(), which a blocking read here would upset.
    attrs.c_cc[VMIN] = 0;
    attrs.c_cc[VTIME] = 0;
}

LinuxPortImpl::LinuxPortImpl(const std::string& port, std::uint64_t baudrate, ByteSize_t bytesize, Parity_t parity,
                             StopBits_t stopbits, FlowControl_t flowcontrol)
    : PortImpl(port, baudrate, bytesize, parity, stopbits, flowcontrol) {}

// Inside a destructor the call reaches this class's own close(). The base could not do it: there
// close() is pure virtual.
LinuxPortImpl::~LinuxPortImpl() { close(); }

// The code goes both into the error number and onto the end of the text: for a missing device
// (ENOENT) the code is 2 and the text ends in "2".
void LinuxPortImpl::recordSystemError(const char* prefix, int err) {
    setLastError(static_cast<std::uint64_t>(err), std::string(prefix) + std::to_string(err));
}

void LinuxPortImpl::open() {
    if (port_.empty()) {
        setLastError(kErrorOwnRefusal, "Port name empty!");
        return;
    }
    // A second open() keeps the line as it is and also leaves the last error alone, since the
    // reset comes after this check.
    if (isOpen_)
        return;
    resetLastError();

    int fd = -1;
    for (int attempt = 0; attempt < kMaxOpenRetries; ++attempt) {
        // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK
        // keeps the opening from waiting for a carrier, and it stays on, so later reads and writes
        // do not block either.
        fd = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd != -1 || errno != EINTR)
            break;
    }
    if (fd == -1) {
        // Saved at once, because the calls that build the error text may change errno.
        const int err = errno;
        fd_ = -1;
        if (err == ENFILE || err == EMFILE)
            setLastError(static_cast<std::uint64_t>(err), "Too many file handles open");
        else if (err == EBUSY || err == EACCES)
            setLastError(kErrorPortInUse,
                         "The port is already open or in use by another application: " + std::to_string(err));
        else
            recordSystemError("Unknown error opening the serial port : ", err);
        return;
    }

    // Nobody else may open the line while we hold it: the terminal's exclusive
    // mode keeps out other programs (unless privileged), the lock keeps out
    // every open that asks for it, ours included.
    ::ioctl(fd, TIOCEXCL);
    // Only a lock held elsewhere refuses the port; if flock fails for another reason the opening
    // goes on.
    if (::flock(fd, LOCK_EX | LOCK_NB) == -1 && errno == EWOULDBLOCK) {
        ::close(fd);
        fd_ = -1;
        setLastError(kErrorPortInUse,
                     "The port is already open or in use by another application: " + std::to_string(EWOULDBLOCK));
        return;
    }

    fd_ = fd;
    // Runs before isOpen_ is set, which works because reconfigurePort() asks for a valid fd_
    // instead. Its errors do not undo the opening; they stay in the last error.
    reconfigurePort();
    isOpen_ = true;
}

// Sets a rate outside the table through the driver's divisor. The driver gets the divisor here,
// while attrs takes effect only with the tcsetattr in reconfigurePort().
bool LinuxPortImpl::setCustomSpeed(termios& attrs) {
    serial_struct info{};
    int err = getSerialInfo(info);
    if (err == 0) {
        // Guards the division and refuses a rate above the base, whose divisor would be 0: base
        // 115200 and rate 250000 give 0, hence EINVAL.
        if (baudrate_ == 0 || info.baud_base <= 0 ||
            static_cast<std::uint64_t>(info.baud_base) / baudrate_ == 0) {
            err = EINVAL;
        } else {
            // Rounded down to a whole divisor: base 115200 and rate 14400 give 8. The other fields
            // go back as the driver reported them.
            info.custom_divisor = static_cast<int>(static_cast<std::uint64_t>(info.baud_base) / baudrate_);
            info.flags &= ~ASYNC_SPD_MASK;
            info.flags |= ASYNC_SPD_CUST;
            err = setSerialInfo(info);
        }
    }
    if (err != 0) {
        // The line keeps its previous speed; the caller must know.
        setLastError(static_cast<std::uint64_t>(err), "Unsupported baud rate " + std::to_string(baudrate_) +
                                                          ", the port refuses a custom speed: " + std::to_string(err));
        return false;
    }
    // The serial driver applies the custom divisor only at 38400.
    cfsetispeed(&attrs, B38400);
    cfsetospeed(&attrs, B38400);
    return true;
}

void LinuxPortImpl::reconfigurePort() {
    if (fd_ == -1)
        return;
    termios attrs{};
    if (tcgetattr(fd_, &attrs) == -1) {
        recordSystemError("Error getting the serial port state: ", errno);
        return;
    }

    speed_t speed = B0;
    if (standardSpeed(baudrate_, speed)) {
        cfsetispeed(&attrs, speed);
        cfsetospeed(&attrs, speed);
    } else {
        // On refusal attrs still holds the speed read from the device, and the remaining settings
        // are applied all the same.
        setCustomSpeed(attrs);
    }

    switch (flowcontrol_) {
    case flowControlNone: xonxoff_ = rtscts_ = false; break;
    case flowControlSoftware:
        xonxoff_ = true;
        rtscts_ = false;
        break;
    case flowControlHardware:
        xonxoff_ = false;
        rtscts_ = true;
        break;
    // An unknown value keeps the flags of the last known one.
    default: break;
    }
    applyLineSettings(attrs, bytesize_, parity_, stopbits_, xonxoff_, rtscts_);
    // TCSANOW does not wait for queued output, so a caller that wants it sent with the old
    // settings calls flush() first.
    tcsetattr(fd_, TCSANOW, &attrs);

    // Kept for waitByteTimes(), so it has to follow each change of the rate or the character
    // format. A rate of 0 makes it 0.
    byteTimeNs_ = byteTimeNs(baudrate_, bytesize_, parity_, stopbits_);
}

void LinuxPortImpl::close() {
    if (!isOpen_)
        return;
    // Exclusive mode belongs to the terminal, not to the descriptor, so it is lifted while the
    // descriptor still works.
    if (fd_ != -1) {
        ::ioctl(fd_, TIOCNXCL);
        if (::close(fd_) == 0)
            fd_ = -1;
        else
            recordSystemError("Error while closing serial port: ", errno);
    }
    isOpen_ = false;
}

std::size_t LinuxPortImpl::available() {
    if (!isOpen_)
        return 0;
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) == -1) {
        recordSystemError("Error while checking status of the serial port: ", errno);
        return 0;
    }
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Checks fd_ only and reads nothing; read() uses it for its waits, and Port::waitReadable() calls
// it directly.
bool LinuxPortImpl::waitReadable(std::uint32_t timeoutMs) {
    if (fd_ == -1)
        return false;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, pollMs(timeoutMs));
    if (r == 0)
        return false;
    // A signal counts as nothing to read, and read() then asks again if time is left. Any other
    // poll failure counts as readable, so that the read that follows meets the error and records
    // it.
    if (r < 0)
        return errno != EINTR;
    return true;
}

std::size_t LinuxPortImpl::read(std::uint8_t* buffer, std::size_t size) {
    if (!isOpen_) {
        setLastError(kErrorOwnRefusal, "Port is not open!");
        return 0;
    }
    const Timeout t = timeout_;
    // One limit for the whole call: 10 bytes with a multiplier of 5 and a constant of 50 give 100
    // ms.
    const std::uint64_t total = static_cast<std::uint64_t>(size) * t.readMultiplier + t.readConstant;
    const MillisecondTimer timer(static_cast<std::uint32_t>(total));

    std::size_t count = 0;
    // Takes what has already arrived before any look at the clock, so with both read time-outs at
    // 0 the call still returns the waiting bytes.
    const ssize_t first = ::read(fd_, buffer, size);
    if (first > 0)
        count = static_cast<std::size_t>(first);

    while (count < size) {
        const std::int64_t remaining = timer.remaining();
        if (remaining <= 0)
            break;
        // A single poll lasts no longer than the time left or interByte, whichever is smaller. A
        // poll that finds nothing goes back to the deadline check.
        const std::uint64_t wait =
            static_cast<std::uint64_t>(remaining) < t.interByte ? static_cast<std::uint64_t>(remaining) : t.interByte;
        if (!waitReadable(static_cast<std::uint32_t>(wait)))
            continue;
        // Without an interbyte limit it sleeps while the missing bytes come in, so that one read
        // can take them instead of many small ones. With size 10, 2 read and 3 waiting it sleeps 5
        // character times, about 5.2 ms at 9600 baud with 10 bits per character.
        if (size > 1 && t.interByte == Timeout::kNoInterByteLimit) {
            const std::size_t waiting = available();
            if (waiting + count < size)
                waitByteTimes(size - (count + waiting));
        }
        const ssize_t got = ::read(fd_, buffer + count, size - count);
        // The error stays recorded even if later bytes fill the buffer, since read() never resets
        // it.
        if (got <= 0) {
            const int err = errno;
            setLastError(static_cast<std::uint64_t>(err), std::string("device reports readiness to read ") +
                                                              "but returned no data (device disconnected?): " +
                                                              std::to_string(err));
            continue;
        }
        count += static_cast<std::size_t>(got);
    }
    return count;
}

std::size_t LinuxPortImpl::write(const std::uint8_t* data, std::size_t length) {
    if (!isOpen_) {
        setLastError(kErrorOwnRefusal, "Port is not open!");
        return 0;
    }
    const Timeout t = timeout_;
    const std::uint64_t total = static_cast<std::uint64_t>(length) * t.writeMultiplier + t.writeConstant;
    const MillisecondTimer timer(static_cast<std::uint32_t>(total));
    std::size_t count = 0;
    if (length == 0)
        return 0;
    for (;;) {
        // Unlike read(), the deadline is checked before the first byte is moved: with both write
        // time-outs at 0 nothing is sent and the result is 0.
        const std::int64_t remaining = timer.remaining();
        if (remaining <= 0)
            return count;
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, pollMs(remaining));
        if (r < 0)
            continue;
        if (r == 0)
            return count;
        const ssize_t put = ::write(fd_, data + count, length - count);
        if (put <= 0) {
            setLastError(static_cast<std::uint64_t>(errno), std::string("device reports readiness to write but ") +
                                                                "returned no data (device disconnected?)");
            continue;
        }
        // The driver may take only part of the data, and the next round goes on behind it. Counted
        // bytes have been handed to the driver but need not be on the wire yet; flush() waits for
        // that.
        count += static_cast<std::size_t>(put);
        if (count == length)
            return count;
    }
}

// Blocks until the output is transmitted, whereas flushInput() and flushOutput() throw queued
// bytes away.
void LinuxPortImpl::flush() {
    if (isOpen_)
        tcdrain(fd_);
}

void LinuxPortImpl::flushInput() {
    if (isOpen_)
        tcflush(fd_, TCIFLUSH);
}

void LinuxPortImpl::flushOutput() {
    if (isOpen_)
        tcflush(fd_, TCOFLUSH);
}

void LinuxPortImpl::sendBreak(int duration) {
    if (isOpen_)
        tcsendbreak(fd_, duration / 4);
}

// Shared by setRTS() and setDTR(). TIOCMBIS and TIOCMBIC set or clear only the bits given, so
// changing one line leaves the other as it was.
void LinuxPortImpl::modemLineRequest(unsigned long request, int bits, const char* prefix) {
    if (!isOpen_)
        return;
    if (::ioctl(fd_, request, &bits) == -1) {
        const int err = errno;
        setLastError(static_cast<std::uint64_t>(err),
                     std::string(prefix) + std::to_string(err) + " " + std::strerror(err));
    }
}

// The break condition lasts until it is switched off with level false; nothing here ends it by
// time.
void LinuxPortImpl::setBreak(bool level) {
    if (!isOpen_)
        return;
    const unsigned long request = level ? TIOCSBRK : TIOCCBRK;
    if (::ioctl(fd_, request) == -1) {
        const int err = errno;
        setLastError(static_cast<std::uint64_t>(err),
                     std::string(level ? "setBreak failed on a call to ioctl(TIOCSBRK): "
                                       : "setBreak failed on a call to ioctl(TIOCCBRK): ") +
                         std::to_string(err) + " " + std::strerror(err));
    }
}

void LinuxPortImpl::setRTS(bool level) {
    modemLineRequest(level ? TIOCMBIS : TIOCMBIC, TIOCM_RTS,
                     level ? "setRTS failed on a call to ioctl(TIOCMBIS): "
                           : "setRTS failed on a call to ioctl(TIOCMBIC): ");
}

void LinuxPortImpl::setDTR(bool level) {
    modemLineRequest(level ? TIOCMBIS : TIOCMBIC, TIOCM_DTR,
                     level ? "setDTR failed on a call to ioctl(TIOCMBIS): "
                           : "setDTR failed on a call to ioctl(TIOCMBIC): ");
}

// Blocks without a time limit until one of the four input lines changes. The result is true after
// a failure too, so a caller that needs to know resets the last error before and looks at it
// after.
bool LinuxPortImpl::waitForChange() {
    // Asked also of a closed port: the bad descriptor is recorded.
    if (::ioctl(fd_, TIOCMIWAIT, TIOCM_CD | TIOCM_DSR | TIOCM_RNG | TIOCM_CTS) == -1) {
        const int err = errno;
        setLastError(static_cast<std::uint64_t>(err), std::string("waitForDSR failed on a call to ioctl(TIOCMIWAIT): ") +
                                                          std::to_string(err) + " " + std::strerror(err));
    }
    return true;
}

// False can mean a line that is off, a closed port or a failed query; only the failed query
// records an error.
bool LinuxPortImpl::modemLine(int bit, const char* prefix) {
    if (!isOpen_)
        return false;
    int status = 0;
    if (::ioctl(fd_, TIOCMGET, &status) == -1) {
        const int err = errno;
        setLastError(static_cast<std::uint64_t>(err),
                     std::string(prefix) + std::to_string(err) + " " + std::strerror(err));
        return false;
    }
    return (status & bit) != 0;
}

bool LinuxPortImpl::getCTS() { return modemLine(TIOCM_CTS, "getCTS failed on a call to ioctl(TIOCMGET): "); }
bool LinuxPortImpl::getDSR() { return modemLine(TIOCM_DSR, "getDSR failed on a call to ioctl(TIOCMGET): "); }
bool LinuxPortImpl::getRI() { return modemLine(TIOCM_RNG, "getRI failed on a call to ioctl(TIOCMGET): "); }
bool LinuxPortImpl::getCD() { return modemLine(TIOCM_CAR, "getCD failed on a call to ioctl(TIOCMGET): "); }

// Returns the error code itself, 0 for success, as does setSerialInfo(), so setCustomSpeed() can
// carry one err through both steps.
int LinuxPortImpl::getSerialInfo(serial_struct& info) {
    return ::ioctl(fd_, TIOCGSERIAL, &info) == -1 ? errno : 0;
}

int LinuxPortImpl::setSerialInfo(const serial_struct& info) {
    serial_struct copy = info;
    return ::ioctl(fd_, TIOCSSERIAL, &copy) == -1 ? errno : 0;
}

// Gives Port's constructor its Linux object, still closed; that constructor opens it if there is a
// name.
std::unique_ptr<Port::PortImpl> makePlatformPortImpl(const std::string& port, std::uint64_t baudrate,
                                                     ByteSize_t bytesize, Parity_t parity, StopBits_t stopbits,
                                                     FlowControl_t flowcontrol) {
    return std::make_unique<LinuxPortImpl>(port, baudrate, bytesize, parity, stopbits, flowcontrol);
}

}  // namespace Serial
