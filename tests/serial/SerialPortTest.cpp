// Serial::Port on pseudo-terminal pairs (real termios, real waits) and on the
// in-memory fake for the modem lines that a pseudo-terminal lacks.
#include "FakeSerialPortImpl.h"
#include "PtyPair.h"
#include "serial/linux/LinuxPortImpl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Serial;
using tamtest::PtyPair;

namespace {

// Small waits keep tests that run into silence quick. ReadCollectsBytesThatArriveInPieces replaces
// them with longer ones, since there the pause between two pieces must not end the read.
const Timeout kShort{1, 100, 0, 100, 0};

// The constructor that takes a path opens the port at once, so callers test isOpen() without
// calling open(). A failed open leaves its code in the port's last error, which the tests then
// read. Declare the PtyPair before the port: locals are destroyed in reverse order, so the port is
// gone before its line.
std::unique_ptr<Port> openOn(const PtyPair& pty, std::uint32_t baud = 9600, ByteSize_t bits = eightbits,
                             Parity_t parity = parityNone, StopBits_t stop = stopBitsOne,
                             FlowControl_t flow = flowControlNone) {
    return std::make_unique<Port>(pty.slavePath(), baud, kShort, bits, parity, stop, flow);
}

}  // namespace

// ---------------------------------------------------------------- settings seen from the other side

TEST(SerialPortSettings, EachListedSpeedReachesTheLine) {
    // Each rate is paired with its termios constant because a B constant is an encoded value that
    // need not equal the number in its name. Comparing cfgetospeed() with the plain rate would
    // therefore not do.
    const struct {
        std::uint32_t rate;
        speed_t constant;
    } cases[] = {{50, B50},         {1200, B1200},       {9600, B9600},       {19200, B19200},
                 {38400, B38400},   {57600, B57600},     {115200, B115200},   {230400, B230400},
                 {460800, B460800}, {921600, B921600},   {1000000, B1000000}, {3000000, B3000000},
                 {4000000, B4000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // A fresh pair for each speed, so that a speed left over from the previous row can't pass
        // for this one.
        PtyPair pty;
        auto port = openOn(pty, c.rate);
        ASSERT_TRUE(port->isOpen());
        EXPECT_EQ(port->getLastErrorCode(), 0u) << port->getLastErrorDescription();
        const termios seen = pty.slaveAttributes();
        // termios keeps separate output and input speeds, so setting just one of them would slip
        // through a single check.
        EXPECT_EQ(cfgetospeed(&seen), c.constant);
        EXPECT_EQ(cfgetispeed(&seen), c.constant);
    }
}

TEST(SerialPortSettings, OpenPutsTheLineInRawMode) {
    PtyPair pty;
    auto port = openOn(pty);
    const termios seen = pty.slaveAttributes();
    // ICANON would hold input back until a line ends, ECHO would send received bytes back to the
    // device, and ISIG would turn bytes such as 0x03 into signals.
    EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // With OPOST set, the terminal layer could rewrite outgoing bytes, for example a line feed
    // into CR LF.
    EXPECT_EQ(seen.c_oflag & OPOST, 0u);
    // These flags would swap or drop carriage returns and line feeds on input; readLine() with
    // "\r" as its end-of-line relies on the CR arriving unchanged.
    EXPECT_EQ(seen.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    // CREAD turns the receiver on; CLOCAL makes the terminal ignore the carrier line, so a device
    // that doesn't raise it can still be used.
    EXPECT_EQ(seen.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    // VMIN and VTIME both zero make read() return at once with whatever is there. The waiting is
    // thus governed by the port's own Timeout and not by the terminal.
    EXPECT_EQ(seen.c_cc[VMIN], 0);
    EXPECT_EQ(seen.c_cc[VTIME], 0);
}

// A pseudo-terminal keeps the stop bits, the odd and stick parity bits and the
// flow control as set (it forces eight data bits and clears the parity enable,
// which the table test of applyLineSettings covers).
TEST(SerialPortSettings, StopBitsParityAndFlowReachTheLine) {
    // One and a half stop bits share CSTOPB with two. Mark parity is PARODD with CMSPAR, space
    // parity is CMSPAR alone. The last row casts the plain numbers 0 and 7 and must come out as
    // one stop bit without parity.
    const struct {
        StopBits_t stop;
        Parity_t parity;
        FlowControl_t flow;
        bool cstopb, parodd, cmspar, crtscts, ixon;
    } cases[] = {
        {stopBitsOne, parityNone, flowControlNone, false, false, false, false, false},
        {stopBitsTwo, parityOdd, flowControlHardware, true, true, false, true, false},
        {stopBitsOneAndHalf, parityEven, flowControlSoftware, true, false, false, false, true},
        {stopBitsOne, parityMark, flowControlNone, false, true, true, false, false},
        {stopBitsTwo, paritySpace, flowControlNone, true, false, true, false, false},
        {static_cast<StopBits_t>(0), static_cast<Parity_t>(7), flowControlNone, false, false, false, false, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        // The rows have no name of their own, so a failure is reported with the row number,
        // counted from 0.
        SCOPED_TRACE(row++);
        PtyPair pty;
        auto port = openOn(pty, 115200, eightbits, c.parity, c.stop, c.flow);
        ASSERT_TRUE(port->isOpen());
        const termios seen = pty.slaveAttributes();
        EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((seen.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((seen.c_cflag & CMSPAR) != 0, c.cmspar);
        EXPECT_EQ((seen.c_cflag & CRTSCTS) != 0, c.crtscts);
        EXPECT_EQ((seen.c_iflag & IXON) != 0, c.ixon);
        // One column serves both directions: software flow has to switch on IXON for output and
        // IXOFF for input together.
        EXPECT_EQ((seen.c_iflag & IXOFF) != 0, c.ixon);
    }
}

TEST(SerialPortSettings, SettersReconfigureAnOpenPortAtOnce) {
    PtyPair pty;
    auto port = openOn(pty, 9600);
    // Three setters run before the line is looked at, so the checks also show that a later call
    // keeps what an earlier one set: the speed must still be 57600 after the stop bits and the
    // flow control have changed.
    port->setBaudrate(57600);
    port->setStopBits(stopBitsTwo);
    port->setFlowControl(flowControlHardware);
    termios seen = pty.slaveAttributes();
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B57600));
    EXPECT_NE(seen.c_cflag & CSTOPB, 0u);
    EXPECT_NE(seen.c_cflag & CRTSCTS, 0u);
    port->setParity(parityMark);
    // slaveAttributes() returns a snapshot, so it has to be taken again after the parity changes.
    seen = pty.slaveAttributes();
    EXPECT_NE(seen.c_cflag & CMSPAR, 0u);
    EXPECT_EQ(port->getParity(), parityMark);
}

// Works on a bare termios with no device behind it, which is how data bits and PARENB can be
// checked at all. The last row, with 9 data bits and parity 7, must fall back to eight bits
// without parity.
TEST(SerialPortSettings, LineFlagsForEveryCombination) {
    const struct {
        ByteSize_t bits;
        Parity_t parity;
        tcflag_t csize;
        tcflag_t parityBits;  // of PARENB | PARODD | CMSPAR
    } cases[] = {
        {fivebits, parityNone, CS5, 0},
        {sixbits, parityOdd, CS6, PARENB | PARODD},
        {sevenbits, parityEven, CS7, PARENB},
        {eightbits, parityMark, CS8, PARENB | PARODD | CMSPAR},
        {eightbits, paritySpace, CS8, PARENB | CMSPAR},
        {static_cast<ByteSize_t>(9), static_cast<Parity_t>(7), CS8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bits));
        termios attrs{};
        // The flags that must go are set beforehand; in a zeroed record the checks for cleared
        // flags would pass even if nothing had been cleared.
        attrs.c_iflag = INPCK | ISTRIP | ICRNL | IXANY;
        attrs.c_oflag = OPOST;
        attrs.c_lflag = ICANON | ECHO;
        applyLineSettings(attrs, c.bits, c.parity, stopBitsOne, false, false);
        EXPECT_EQ(attrs.c_cflag & CSIZE, c.csize);
        EXPECT_EQ(attrs.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        // INPCK has to be off in the rows with parity too: parity is generated on the line, but
        // input parity checking stays disabled.
        EXPECT_EQ(attrs.c_iflag & (INPCK | ISTRIP | ICRNL | IXANY), 0u);
        EXPECT_EQ(attrs.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(attrs.c_oflag & OPOST, 0u);
    }
    // Software flow leaves IXANY as it was; none clears it.
    termios attrs{};
    attrs.c_iflag = IXANY;
    // The first of the two trailing flags is the one for software flow; it brings IXON and IXOFF.
    applyLineSettings(attrs, eightbits, parityNone, stopBitsOne, true, false);
    EXPECT_EQ(attrs.c_iflag & (IXON | IXOFF | IXANY), static_cast<tcflag_t>(IXON | IXOFF | IXANY));
}

TEST(SerialPortSettings, ByteTime) {
    // The time of one bit is cut to whole nanoseconds first, 1000000000 / 9600 = 104166, and then
    // multiplied. One start, eight data and one stop bit make 10, so 1041660 ns.
    EXPECT_EQ(byteTimeNs(9600, eightbits, parityNone, stopBitsOne), 104166u * 10);
    // Parity adds one bit and the second stop bit another: 1 + 8 + 1 + 2 = 12.
    EXPECT_EQ(byteTimeNs(9600, eightbits, parityEven, stopBitsTwo), 104166u * 12);
    // 10.5 bits are computed in integers as 21 halves: 104166 * 21 / 2 = 1093743. Multiplying
    // before halving keeps the half bit.
    EXPECT_EQ(byteTimeNs(9600, eightbits, parityNone, stopBitsOneAndHalf), 104166u * 21 / 2);
    // A speed of zero yields zero instead of a division by zero.
    EXPECT_EQ(byteTimeNs(0, eightbits, parityNone, stopBitsOne), 0u);
}

// ---------------------------------------------------------------- speeds off the list

namespace {

// A UART driver stand-in on a pseudo-terminal: accepts custom divisors.
class CustomSpeedPort : public LinuxPortImpl {
public:
    CustomSpeedPort(const std::string& name, std::uint64_t baud)
        : LinuxPortImpl(name, baud, eightbits, parityNone, stopBitsOne, flowControlNone) {}
    // Holds the settings last handed to setSerialInfo(), so a test can inspect what the driver
    // would have received; writes counts those calls.
    serial_struct written{};
    int writes = 0;

protected:
    // Starts with another speed flag, ASYNC_SPD_VHI, already set. The test can then tell whether
    // the speed bits were replaced or merely added to. The base of 1500000 divides evenly by the
    // 250000 used below.
    int getSerialInfo(serial_struct& info) override {
        info = serial_struct{};
        info.baud_base = 1500000;
        info.flags = ASYNC_SPD_VHI;
        return 0;
    }
    int setSerialInfo(const serial_struct& info) override {
        written = info;
        ++writes;
        return 0;
    }
};

}  // namespace

TEST(SerialPortCustomSpeed, RefusedSpeedFailsTheOpenAndKeepsNoSilentOldSpeed) {
    // Neither rate is in the list of the speed test above, and both must end in the refusal.
    for (std::uint32_t rate : {250000u, 500000u}) {
        SCOPED_TRACE(rate);
        PtyPair pty;
        Port port(pty.slavePath(), rate, kShort);
        // A pseudo-terminal has no serial driver settings: the speed can't be had.
        EXPECT_EQ(port.getLastErrorCode(), static_cast<std::uint64_t>(ENOTTY));
        // rfind(text, 0) looks at position 0 alone, so comparing it with 0 is a "starts with"
        // test. What follows the prefix is left open.
        EXPECT_EQ(port.getLastErrorDescription().rfind("Unsupported baud rate " + std::to_string(rate), 0), 0u)
            << port.getLastErrorDescription();
    }
}

TEST(SerialPortCustomSpeed, RefusedSpeedOnAnOpenPortIsReported) {
    PtyPair pty;
    auto port = openOn(pty, 9600);
    // Without a clean start, the error checked after setBaudrate() could stem from the open.
    ASSERT_EQ(port->getLastErrorCode(), 0u);
    port->setBaudrate(250000);
    EXPECT_NE(port->getLastErrorCode(), 0u);
    const termios seen = pty.slaveAttributes();
    // The refused speed leaves the line at its former 9600, so the last error is what tells the
    // caller that the change didn't happen.
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B9600));
}

TEST(SerialPortCustomSpeed, AcceptedSpeedSetsTheDivisorAndTheCustomRate) {
    PtyPair pty;
    auto impl = std::make_unique<CustomSpeedPort>(pty.slavePath(), 250000);
    // Ownership moves into the Port on the next line. This plain pointer stays usable as long as
    // that Port lives and must not be deleted.
    CustomSpeedPort* raw = impl.get();
    Port port(std::move(impl), kShort);
    // A Port built from an implementation starts closed, unlike one built from a path, and needs
    // this call.
    port.open();
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.getLastErrorCode(), 0u) << port.getLastErrorDescription();
    EXPECT_EQ(raw->writes, 1);
    // The divisor is the base over the wanted speed: 1500000 / 250000 = 6.
    EXPECT_EQ(raw->written.custom_divisor, 6);
    // Masking with ASYNC_SPD_MASK compares the whole speed field: the ASYNC_SPD_VHI reported
    // earlier has to be gone, with ASYNC_SPD_CUST in its place.
    EXPECT_EQ(raw->written.flags & ASYNC_SPD_MASK, ASYNC_SPD_CUST);
    // The serial driver uses the custom divisor only at 38400.
    const termios seen = pty.slaveAttributes();
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B38400));
}

// ---------------------------------------------------------------- opening and closing

TEST(SerialPortOpen, Refusals) {
    // A default-constructed port has no name, so open() fails before any device is involved. Code
    // 335 is shared with the "Port is not open!" refusal, so the text is needed to tell the two
    // apart.
    Port empty;
    empty.open();
    EXPECT_FALSE(empty.isOpen());
    EXPECT_EQ(empty.getLastErrorCode(), 335u);
    EXPECT_EQ(empty.getLastErrorDescription(), "Port name empty!");

    Port missing("/nonexistent/ttyZZ9", 9600, kShort);
    EXPECT_FALSE(missing.isOpen());
    // The code is the system's errno, here 2 (ENOENT), and it is repeated at the end of the text.
    EXPECT_EQ(missing.getLastErrorCode(), 2u);
    EXPECT_EQ(missing.getLastErrorDescription(), "Unknown error opening the serial port : 2");
}

TEST(SerialPortOpen, SecondOpenerIsToldThePortIsInUse) {
    PtyPair pty;
    auto first = openOn(pty);
    ASSERT_TRUE(first->isOpen());

    Port second(pty.slavePath(), 9600, kShort);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.getLastErrorCode(), kErrorPortInUse) << second.getLastErrorDescription();

    // Still the first one's line.
    ASSERT_EQ(first->write(std::string("OK")), 2u);
    EXPECT_EQ(pty.readMaster(2, std::chrono::seconds(2)), "OK");

    // Closing the first port gives up its claim on the line. The same second object can then open,
    // and its earlier refusal no longer shows in the last error.
    first->close();
    second.open();
    EXPECT_TRUE(second.isOpen());
    EXPECT_EQ(second.getLastErrorCode(), 0u);
}

TEST(SerialPortOpen, PermissionRefusalIsPortInUse) {
    char path[] = "/tmp/tam_serial_XXXXXX";
    // mkstemp() replaces the X characters in place, hence the writable array, and returns an open
    // descriptor that isn't needed here.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(path, 0);
    // Mode 0 stops an ordinary user, but root passes the permission check, so the test takes two
    // ways.
    if (::geteuid() != 0) {
        Port port(path, 9600, kShort);
        EXPECT_EQ(port.getLastErrorCode(), kErrorPortInUse);
    } else {
        // A privileged user opens any file: the refusal is seen by a child that
        // gives up its privileges first. Exit status 0: "port in use";
        // 1: another error; 2: the privileges could not be dropped.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const uid_t nobody = 65534;
            // The group goes first: once the user id has been given up, the process may no longer
            // change its group.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(2);
            // The child reports through its exit status, as an expectation that failed in its copy
            // of the process would not reach the parent. _exit() skips the exit handlers and
            // buffers inherited from the test program.
            Port port(path, 9600, kShort);
            ::_exit(port.getLastErrorCode() == kErrorPortInUse ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WEXITSTATUS means something only after a normal exit; a child killed by a signal stops
        // the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ::unlink(path);
}

TEST(SerialPortOpen, ReopenKeepsLastErrorAndSetPortMovesTheLine) {
    PtyPair pty;
    auto port = openOn(pty);
    port->resetLastError();
    port->read(1);  // silent: no error
    port->open();   // already open: nothing happens
    EXPECT_TRUE(port->isOpen());

    PtyPair other;
    // On an open port, setPort() leaves the old line and opens the new one, so isOpen() stays true
    // and the next write arrives at the other pair.
    port->setPort(other.slavePath());
    EXPECT_TRUE(port->isOpen());
    port->write(std::string("X"));
    EXPECT_EQ(other.readMaster(1, std::chrono::seconds(2)), "X");

    // An empty name still closes the current line; the reopening then fails just as open() does on
    // a port without a name.
    port->setPort("");
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->getLastErrorCode(), 335u);
    EXPECT_EQ(port->getLastErrorDescription(), "Port name empty!");
}

TEST(SerialPortOpen, ClosedPortRefusesIo) {
    Port port;
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1), 0u);
    EXPECT_EQ(port.getLastErrorDescription(), "Port is not open!");
    // Clearing the error between the steps makes each check see the code of its own call and not
    // that of the call before.
    port.resetLastError();
    EXPECT_EQ(port.write(std::string("A")), 0u);
    EXPECT_EQ(port.getLastErrorCode(), 335u);
    port.resetLastError();
    // Asking for a modem line on a closed port gives false without an error, in contrast to read()
    // and write().
    EXPECT_FALSE(port.getCTS());
    EXPECT_EQ(port.getLastErrorCode(), 0u);
    EXPECT_EQ(port.available(), 0u);
    // The result is true although the wait failed, so callers have to look at the last error. It
    // holds EBADF (9), and its text speaks of waitForDSR.
    EXPECT_TRUE(port.waitForChange());
    EXPECT_EQ(port.getLastErrorCode(), static_cast<std::uint64_t>(EBADF));
    EXPECT_EQ(port.getLastErrorDescription().rfind("waitForDSR failed on a call to ioctl(TIOCMIWAIT): 9 ", 0), 0u);
    EXPECT_FALSE(port.waitReadable());
}

// ---------------------------------------------------------------- reading and writing

TEST(SerialPortIo, WriteAndReadThroughTheLine) {
    PtyPair pty;
    auto port = openOn(pty, 115200);
    EXPECT_EQ(port->write(std::string("PING\r")), 5u);
    // The carriage return has to arrive as sent, which depends on output processing being off.
    EXPECT_EQ(pty.readMaster(5, std::chrono::seconds(2)), "PING\r");
    EXPECT_EQ(port->write(std::string()), 0u);

    pty.writeMaster("HELLO");
    // Bytes take a moment to cross the pseudo-terminal. Without this wait, available() could be
    // asked when only some of the five have arrived.
    ASSERT_TRUE(pty.waitSlaveHolds(5));
    ASSERT_TRUE(port->waitReadable());
    EXPECT_EQ(port->available(), 5u);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(port->read(bytes, 5), 5u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "HELLO");
}

TEST(SerialPortIo, SilentReadReturnsAfterItsTimeOutWithoutError) {
    PtyPair pty;
    auto port = openOn(pty);
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t byte = 0;
    EXPECT_EQ(port->read(&byte, 1), 0u);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A time-out shows as a short count, here 0, and not as an error.
    EXPECT_EQ(port->getLastErrorCode(), 0u);
    // The duration is recorded but not checked, since the load on the machine would make any tight
    // limit fail at random.
    RecordProperty("silent_read_ms", static_cast<int>(took));
}

// The second piece is written once the read has taken the first; the read's
// pauses are far longer than a busy machine stalls.
TEST(SerialPortIo, ReadCollectsBytesThatArriveInPieces) {
    PtyPair pty;
    auto port = openOn(pty);
    port->setTimeout(Timeout{10000, 10000, 0, 100, 0});
    pty.writeMaster("AB");
    ASSERT_TRUE(pty.waitSlaveHolds(2));
    std::thread late([&pty] {
        // An empty slave queue means that read() has taken "AB" and is waiting for more. Writing
        // "CD" earlier could let both pieces be taken at once, and nothing would have to be
        // collected.
        if (pty.waitSlaveHolds(0))
            pty.writeMaster("CD");
    });
    std::string got;
    EXPECT_EQ(port->read(got, 4), 4u);
    // The thread uses pty by reference and must end before pty goes out of scope; a std::thread
    // destroyed while still joinable also terminates the program.
    late.join();
    EXPECT_EQ(got, "ABCD");
}

TEST(SerialPortIo, ReadLine) {
    PtyPair pty;
    auto port = openOn(pty);
    pty.writeMaster("ACK\rNEXT");
    ASSERT_TRUE(pty.waitSlaveHolds(8));
    std::string answer = "x";
    EXPECT_EQ(port->readLine(answer, 2048, "\r"), 4u);
    // readLine() appends to the string it is given: the "x" stays in front, and the count of 4
    // covers just the new bytes.
    EXPECT_EQ(answer, "xACK\r");
    EXPECT_EQ(port->readLine(2048, "\r"), "NEXT");  // then silence
    EXPECT_EQ(port->readLine(2048, "\r"), "");

    // The limit is reached exactly at the last x, so the line comes back without its end-of-line
    // and the CR stays in the input.
    const std::string full(2048, 'x');
    pty.writeMaster(full + "\r");
    ASSERT_TRUE(pty.waitSlaveHolds(full.size() + 1));
    EXPECT_EQ(port->readLine(2048, "\r"), full);

    pty.drainMaster();
    // Throws away that leftover CR, which would otherwise be the first byte of the next line.
    port->flushInput();
    pty.writeMaster("ab");
    ASSERT_TRUE(pty.waitSlaveHolds(2));
    EXPECT_EQ(port->readLine(16, ""), "a");  // an empty end-of-line stops after one byte
    std::string none;
    // A limit of zero returns at once with nothing, although "b" is still waiting.
    EXPECT_EQ(port->readLine(none, 0, "\r"), 0u);
}

TEST(SerialPortIo, ReadLines) {
    PtyPair pty;
    auto port = openOn(pty);
    pty.writeMaster("a\nbc\nd");
    ASSERT_TRUE(pty.waitSlaveHolds(6));
    // The six bytes split as 2 + 3 + 1. The last piece has no line feed; silence ends it, and it
    // is still returned.
    const auto lines = port->readLines(10, "\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a\n");
    EXPECT_EQ(lines[1], "bc\n");
    EXPECT_EQ(lines[2], "d");
    EXPECT_TRUE(port->readLines(0, "\n").empty());
}

TEST(SerialPortIo, HungUpLineReportsReadinessWithoutData) {
    PtyPair pty;
    auto port = openOn(pty);
    pty.closeMaster();
    std::uint8_t buf[4];
    // After a hang-up the line counts as readable yet delivers nothing. The port must report this,
    // whereas plain silence gives the same count of 0 without an error.
    EXPECT_EQ(port->read(buf, 4), 0u);
    EXPECT_EQ(port->getLastErrorDescription().rfind(
                  "device reports readiness to read but returned no data (device disconnected?): ", 0),
              0u)
        << port->getLastErrorDescription();
}

TEST(SerialPortIo, ModemLinesOfAPseudoTerminalFailWithTheirTexts) {
    PtyPair pty;
    auto port = openOn(pty);
    EXPECT_FALSE(port->getCTS());
    EXPECT_EQ(port->getLastErrorCode(), static_cast<std::uint64_t>(ENOTTY));
    // 25 is ENOTTY, the system's answer to a request that the device doesn't support; the text
    // names the failing ioctl.
    EXPECT_EQ(port->getLastErrorDescription().rfind("getCTS failed on a call to ioctl(TIOCMGET): 25 ", 0), 0u);
    // Clearing a line goes through TIOCMBIC. The new failure replaces the previous one without a
    // reset in between.
    port->setRTS(false);
    EXPECT_EQ(port->getLastErrorDescription().rfind("setRTS failed on a call to ioctl(TIOCMBIC): 25 ", 0), 0u);
}

// ---------------------------------------------------------------- the fake port: modem lines and breaks

TEST(SerialPortFake, ModemLinesBreakAndLineReaders) {
    // The state is shared: the Port owns the implementation, while the test keeps its own pointer
    // to feed input and to see what arrived.
    auto state = std::make_shared<tamtest::FakeSerialState>();
    Port port(std::make_unique<tamtest::FakeSerialPortImpl>(state), kShort);
    EXPECT_FALSE(port.getCTS());  // closed
    port.open();
    ASSERT_TRUE(port.isOpen());

    state->cts = true;
    state->cd = true;
    EXPECT_TRUE(port.getCTS());
    // Two of the four lines are raised and two are not, so a getter that reads the wrong line
    // would show.
    EXPECT_FALSE(port.getDSR());
    EXPECT_FALSE(port.getRI());
    EXPECT_TRUE(port.getCD());

    port.setDTR(true);
    port.setRTS(true);
    EXPECT_TRUE(state->dtr);
    EXPECT_TRUE(state->rts);
    port.setRTS(false);
    EXPECT_FALSE(state->rts);
    port.setBreak(true);
    EXPECT_TRUE(state->breakOn);
    port.sendBreak(100);
    EXPECT_EQ(state->breaksSent, 1);

    for (char c : std::string("OVR\r"))
        state->input.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(port.readLine(2048, "\r"), "OVR\r");
    port.write(std::string("PNG1"));
    EXPECT_EQ(state->output, "PNG1");

    // The change is measured against the present count, so it doesn't matter how many
    // reconfigurations open() caused.
    const int before = state->reconfigurations;
    port.setBaudrate(19200);
    EXPECT_EQ(state->reconfigurations, before + 1);
    port.close();
    port.setBaudrate(9600);  // closed: only stored
    EXPECT_EQ(state->reconfigurations, before + 1);
    EXPECT_EQ(port.getBaudrate(), 9600u);
}

// ---------------------------------------------------------------- the deadline

TEST(SerialTimer, DeadlineArithmetic) {
    // 2500 ms splits into 2 whole seconds and 500 ms, that is 500000000 ns.
    const timespec t = timespec_from_ms(2500);
    EXPECT_EQ(t.tv_sec, 2);
    EXPECT_EQ(t.tv_nsec, 500000000L);
    for (std::uint32_t ms : {2500u, 10000u, 999u}) {
        const MillisecondTimer timer(ms);
        const std::int64_t left = timer.remaining();
        EXPECT_LE(left, static_cast<std::int64_t>(ms));
        // The 500 ms of slack allow for a stall between creating the timer and asking it. The
        // upper bound needs none, as time left can only shrink.
        EXPECT_GT(left, static_cast<std::int64_t>(ms) - 500);
    }
    // A timer of zero has run out from the start; what remains may be zero or already negative.
    EXPECT_LE(MillisecondTimer(0).remaining(), 0);
}
