/*
 * Drives a serial line through termios, poll and non-blocking reads and writes. openCom saves the
 * line's settings, applies newSettings and only then takes over the descriptor; closing puts the
 * saved settings back. changeSettings edits newSettings from the port's fields and applies the
 * whole set, so it needs an open port. Reads and writes wait in waitReady, which does the timing,
 * and the control line methods go through lineRequest, which imitates the lines for a
 * pseudo-terminal.
 */
#include "NixSerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "FindWQT.h"
#include "common/Common.h"

namespace {

std::string systemText(int err) { return Common::Error::GetErrorString(err); }

// Unix98 pseudo-terminal slaves use the majors 136..143.
bool isPseudoTerminal(int fd) {
    struct stat st {};
    // st_rdev has a meaning only for device files, so anything but a character device is turned
    // away before its major is read.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

}  // namespace

// A raw line of 8 data bits, no parity, one stop bit and 9600 bit/s: with the input, output and
// local flags at 0 the terminal layer neither translates, echoes nor gathers bytes into lines.
termios NixSerialPort::initialSettings(std::uint8_t xon, std::uint8_t xoff) {
    termios t{};
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // Assigned before the speed calls below, because Linux keeps speed bits in c_cflag and a later
    // assignment would wipe them. CLOCAL ignores the carrier line; without CREAD nothing would be
    // received.
    t.c_cflag = CS8 | CREAD | CLOCAL;
    ::cfsetospeed(&t, B9600);
    ::cfsetispeed(&t, B9600);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = static_cast<cc_t>(xon);
    t.c_cc[VSTOP] = static_cast<cc_t>(xoff);
    return t;
}

// Maps a speed index to its termios constant; an index outside the list gives 115200 and no error.
speed_t NixSerialPort::speedConstant(int index) {
    switch (index) {
    case SPEED_1200: return B1200;
    case SPEED_2400: return B2400;
    case SPEED_4800: return B4800;
    case SPEED_9600: return B9600;
    case SPEED_19200: return B19200;
    case SPEED_38400: return B38400;
    case SPEED_57600: return B57600;
    case SPEED_115200: return B115200;
    case SPEED_230400: return B230400;
    default: return B115200;
    }
}

// The settings are complete from the start, so openCom can apply them even if changeSettings was
// never called.
NixSerialPort::NixSerialPort() : newSettings(initialSettings(xonChar, xoffChar)) {}

NixSerialPort::NixSerialPort(const char* portName)
    : SerialPort(portName), newSettings(initialSettings(xonChar, xoffChar)) {}

// A port still open gets its saved settings back before the object goes.
NixSerialPort::~NixSerialPort() { closeCom(); }

int NixSerialPort::openCom() {
    // Reopening closes first: otherwise the old descriptor would be overwritten and the settings
    // saved from the line would be lost.
    if (opened || fd >= 0)
        closeCom();
    // The name is held without its folder: "ttyS0" under the root "/dev" opens "/dev/ttyS0".
    const std::string path = portRoots().dev + "/" + name;
    int d = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (d < 0)
        return fail("Can't open port %s. %s", name, systemText(errno).c_str());
    const int flags = ::fcntl(d, F_GETFL);
    if (flags == -1) {
        ::close(d);
        return fail("Can't get file %s status flags", name);
    }
    if (::fcntl(d, F_SETFL, flags | O_NONBLOCK) == -1) {
        ::close(d);
        return fail("Can't set file %s status flags", name);
    }
    if (!::isatty(d)) {
        ::close(d);
        return -1;
    }
    // The steps stop at the first failure, whose text is kept in step. The old settings must be
    // read before the new ones are applied, or closing would have nothing to restore; the flush
    // drops bytes left from before this opening.
    const char* step = nullptr;
    if (::tcgetattr(d, &savedSettings) != 0)
        step = "Can't read %s settings. %s";
    else if (::tcflush(d, TCIOFLUSH) != 0)
        step = "Can't flush %s input/output. %s";
    else if (::tcsetattr(d, TCSANOW, &newSettings) != 0)
        step = "Can't change %s settings. %s";
    if (step != nullptr) {
        // errno is copied first, since close may change it.
        const int err = errno;
        ::close(d);
        return fail(step, name, systemText(err).c_str());
    }
    // The members change only now that every step has succeeded, so the failures above leave no
    // half-open port behind.
    fd = d;
    pseudoTerminal = isPseudoTerminal(fd);
    keptLines = 0;
    opened = true;
    return 0;
}

int NixSerialPort::closeDescriptor() {
    // With no descriptor there is nothing to restore or close, so closing twice succeeds.
    if (fd < 0)
        return 0;
    ::tcsetattr(fd, TCSANOW, &savedSettings);
    if (::close(fd) != 0) {
        const int err = errno;
        // Linux has already released the descriptor when close is interrupted, so EINTR counts as
        // closed; a second try could hit a descriptor that another thread has just received.
        if (err != EINTR)
            return fail("Can't close %s. %s", name, systemText(err).c_str());
    }
    fd = -1;
    return 0;
}

int NixSerialPort::closeCom() {
    if (closeDescriptor() != 0)
        return -1;
    opened = false;
    return 0;
}

int NixSerialPort::applySettings() {
    if (::tcsetattr(fd, TCSANOW, &newSettings) != 0)
        return fail("Can't change %s settings. %s", name, systemText(errno).c_str());
    return 0;
}

// Carries one changed field of the port into newSettings, then applies the whole structure. The
// port must be open: otherwise it fails before newSettings is touched. A value refused with an
// error also leaves newSettings and the line as they were.
int NixSerialPort::changeSettings(ESettings kind) {
    if (fd < 0)
        return fail("Port is not opened");
    termios& t = newSettings;
    switch (kind) {
    case RECEIVE_MODE:
        if (receiveMode)
            t.c_cflag |= CREAD;
        else
            t.c_cflag &= ~static_cast<tcflag_t>(CREAD);
        break;
    case CHAR_SIZE: {
        tcflag_t size = 0;
        switch (charSize) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return fail("Invalid character size");
        }
        // CSIZE covers several bits, so the old size is cleared first; otherwise the two sizes
        // would mix.
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | size;
        break;
    }
    case STOP_BITS:
        if (stopbits == 1)
            t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        else if (stopbits == 2)
            t.c_cflag |= CSTOPB;
        else
            return fail("Invalid stopbits count");
        break;
    case SPEED:
        ::cfsetospeed(&t, speedConstant(speed));
        ::cfsetispeed(&t, speedConstant(speed));
        break;
    case PARITY: {
        // The three bits are cleared together in each case, so nothing of the former parity
        // remains. PARODD alone tells odd from even, and with CMSPAR it tells mark from space.
        const tcflag_t bits = PARENB | PARODD | CMSPAR;
        switch (parity) {
        case PAR_NONE:
            t.c_cflag &= ~bits;
            t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
            break;
        case PAR_ODD: t.c_cflag = (t.c_cflag & ~bits) | PARENB | PARODD; break;
        case PAR_EVEN: t.c_cflag = (t.c_cflag & ~bits) | PARENB; break;
        case PAR_MARK: t.c_cflag = (t.c_cflag & ~bits) | CMSPAR | PARENB | PARODD; break;
        case PAR_SPACE: t.c_cflag = (t.c_cflag & ~bits) | CMSPAR | PARENB; break;
        default: break;
        }
        // INPCK turns on the checking of received parity, for the four real parities only; an
        // unknown value changes neither flag word.
        if (parity >= PAR_ODD && parity <= PAR_SPACE)
            t.c_iflag |= INPCK;
        break;
    }
    case FLOW_CONTROL:
        switch (flowCtl) {
        case FLOW_NONE:
            t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            // Each mode also clears the flags of the other one, so hardware and software flow
            // control are never on together.
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
            break;
        case FLOW_HARDWARE:
            t.c_cflag |= CRTSCTS;
            t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
            break;
        case FLOW_SOFTWARE:
            t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            t.c_iflag |= IXON | IXOFF;
            break;
        default: break;
        }
        break;
    case XON_CHAR: t.c_cc[VSTART] = static_cast<cc_t>(xonChar); break;
    case XOFF_CHAR: t.c_cc[VSTOP] = static_cast<cc_t>(xoffChar); break;
    case READ_TIMEOUT:
        // Both stay 0 whatever the time-out is: the waiting is done by poll in waitReady, and read
        // then returns at once with what is there.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        break;
    case WRITE_TIMEOUT: break;
    case DCD:
        // With CLOCAL the line ignores the carrier; without it a lost carrier counts as a hang-up.
        if (dcdIgnored)
            t.c_cflag |= CLOCAL;
        else
            t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
        break;
    case ERRORS:
        // IGNPAR makes the driver drop bytes that have a parity or framing error.
        if (errorsIgnored)
            t.c_iflag |= IGNPAR;
        else
            t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR);
        break;
    default: break;
    }
    return applySettings();
}

// Returns 0 or an errno value, not -1, so that the callers can put the reason into their texts.
// For TIOCMGET bits is the output, for the other requests the input.
int NixSerialPort::lineRequest(unsigned long request, int& bits) {
    if (fd < 0)
        return EBADF;
    // A pseudo-terminal has no modem lines, so keptLines stands in for them. With 6 kept, clearing
    // 2 leaves 4, and a later TIOCMGET gives 4. openCom sets the value back to 0.
    if (pseudoTerminal) {
        switch (request) {
        case TIOCMSET: keptLines = bits; break;
        case TIOCMGET: bits = keptLines; break;
        case TIOCMBIS: keptLines |= bits; break;
        case TIOCMBIC: keptLines &= ~bits; break;
        default: return EINVAL;
        }
        return 0;
    }
    return ::ioctl(fd, request, &bits) == -1 ? errno : 0;
}

// Replaces the state of all lines at once: a line whose bit is missing is dropped. setControlLines
// and clearControlLines touch only the lines given.
int NixSerialPort::setControlLinesState(int bits) {
    const int err = lineRequest(TIOCMSET, bits);
    return err == 0 ? 0 : fail("Can't set %s lines state. %s", name, systemText(err).c_str());
}

int NixSerialPort::getControlLinesState() {
    int bits = 0;
    const int err = lineRequest(TIOCMGET, bits);
    return err == 0 ? bits : fail("Can't get %s lines state. %s", name, systemText(err).c_str());
}

int NixSerialPort::setControlLines(int bits) {
    const int err = lineRequest(TIOCMBIS, bits);
    return err == 0 ? 0 : fail("Can't set %s lines. %s", name, systemText(err).c_str());
}

int NixSerialPort::clearControlLines(int bits) {
    const int err = lineRequest(TIOCMBIC, bits);
    return err == 0 ? 0 : fail("Can't clear %s lines. %s", name, systemText(err).c_str());
}

int NixSerialPort::flushBuffers(int which) {
    // 1 empties the input, 2 the output, and any other value both.
    const int queue = which == 1 ? TCIFLUSH : which == 2 ? TCOFLUSH : TCIOFLUSH;
    if (::tcflush(fd, queue) != 0)
        return fail("Can't flush %s buffers. %s", name, systemText(errno).c_str());
    return 0;
}

// Waits until the port can be read or written: 1 when ready, 0 when the time is up, -1 with errno
// set on an error, 2 when poll reported only some other event. A negative time counts as 0, which
// makes it a single look.
int NixSerialPort::waitReady(bool forWrite, int ms) {
    using Clock = std::chrono::steady_clock;
    // A fixed end on the steady clock, so that neither signals nor a change of the system time
    // stretch the wait. Interrupted after 200 of 500 ms, the next poll gets 300.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    const short wanted = forWrite ? POLLOUT : POLLIN;
    for (;;) {
        if (fd < 0) {
            errno = EBADF;
            return -1;
        }
        // Rounded up, so that a wait never ends before its time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, wanted, 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r < 0 && errno == EINTR) {
            if (Clock::now() >= deadline)
                return 0;
            continue;  // a signal: wait for the rest of the time
        }
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        // poll reports a closed or invalid descriptor as an event, not as a failure; it is turned
        // into EBADF here so that the callers have an errno to describe.
        if (p.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        // Readiness, or a hang-up or error that the read or write then tells.
        return (p.revents & (wanted | POLLHUP | POLLERR)) != 0 ? 1 : 2;
    }
}

std::ptrdiff_t NixSerialPort::readByte(std::uint8_t& out) { return readData(&out, 1); }

// Waits up to readTimeout for the first bytes, then returns what one read gives, which may be
// fewer than size. A time-out returns 0 and records its text through fail, so the caller can tell
// it from an error.
std::ptrdiff_t NixSerialPort::readData(void* buffer, std::size_t size) {
    const int ready = waitReady(false, readTimeout);
    if (ready < 0)
        return fail("Read error. %s", systemText(errno).c_str());
    if (ready == 0) {
        fail("Read timeout");
        return 0;
    }
    if (ready == 2)
        return fail("Read error. File descriptor is not part of the set");
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0) {
        // The bytes announced by poll may be gone by now, or a signal came in between; both are
        // treated as a time-out, without a second wait.
        if (errno == EAGAIN || errno == EINTR) {
            fail("Read timeout");
            return 0;
        }
        return fail("Read error. %s", systemText(errno).c_str());
    }
    return n;
}

std::ptrdiff_t NixSerialPort::writeByte(std::uint8_t value) { return writeData(&value, 1); }

// Writes the whole buffer or fails: one time-out covers all the partial writes together, and a
// failure does not tell how many bytes had already gone out. With size 0 it still waits for the
// line to be ready, then returns 0 without writing.
std::ptrdiff_t NixSerialPort::writeData(const void* buffer, std::size_t size) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(writeTimeout < 0 ? 0 : writeTimeout);
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    do {
        // Only the rest of the time is given to each wait: with 1000 ms allowed and 400 used by
        // the first part, the next wait gets at most 600.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = waitReady(true, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0)
            return fail("Write error. %s", systemText(errno).c_str());
        if (ready == 0)
            return fail("Write timeout");
        if (ready == 2) {
            if (size == 0)
                return 0;
            return fail("Write error. File descriptor is not part of the set");
        }
        if (size == 0)
            return 0;
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;  // the line is busy: wait again, within the same time-out
            return fail("Write error. %s", systemText(errno).c_str());
        }
        // write may take only part of the data: of 100 bytes with 60 taken, the next round sends
        // the 40 from offset 60.
        done += static_cast<std::size_t>(n);
    } while (done < size);
    return static_cast<std::ptrdiff_t>(size);
}

#include "device/TerminalDevice.h"

// The caller owns the port and still has to open it with openCom.
std::unique_ptr<SerialPort> makePlatformSerialPort(const char* name) { return std::make_unique<NixSerialPort>(name); }
