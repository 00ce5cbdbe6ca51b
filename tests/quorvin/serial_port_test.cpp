// The older driver's serial port on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PtyPair.h"
#include "serial/NixSerialPort.h"

namespace {

// The slave path without "/dev/", as the port wants its name.
std::string portName(const tamtest::PtyPair& pty) { return pty.slavePath().substr(5); }

speed_t slaveSpeed(const tamtest::PtyPair& pty) {
    const termios t = pty.slaveAttributes();
    return ::cfgetospeed(&t);
}

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

TEST(QuorvinSerialPort, OpensConfiguresAndRestoresAPseudoTerminal) {
    tamtest::PtyPair pty;
    const speed_t before = slaveSpeed(pty);
    NixSerialPort port(portName(pty).c_str());
    EXPECT_FALSE(port.isOpened());
    ASSERT_EQ(port.openCom(), 0) << port.getLastErrorDesc();
    EXPECT_TRUE(port.isOpened());
    EXPECT_EQ(slaveSpeed(pty), static_cast<speed_t>(B9600));

    EXPECT_EQ(port.setSpeed(SPEED_57600), 0);
    EXPECT_EQ(slaveSpeed(pty), static_cast<speed_t>(B57600));
    EXPECT_EQ(port.setSpeed(static_cast<ESpeed>(12)), 0);
    EXPECT_EQ(slaveSpeed(pty), static_cast<speed_t>(B115200));
    EXPECT_EQ(port.setParity(static_cast<EParity>(7)), 0);

    EXPECT_EQ(port.setCharSize(9), -1);
    EXPECT_STREQ(port.getLastErrorDesc(), "Invalid character size");
    EXPECT_EQ(port.setStopbits(3), -1);
    EXPECT_STREQ(port.getLastErrorDesc(), "Invalid stopbits count");
    EXPECT_EQ(port.setStopbits(1), 0);
    EXPECT_EQ(port.setXonChar(0x0B), 0);
    EXPECT_EQ(port.settings().c_cc[VSTART], 0x0B);
    EXPECT_EQ(port.setReadTimeout(120), 0);
    const PortParameters p = port.getPortParameters();
    EXPECT_EQ(p.readTimeout, 120);
    EXPECT_EQ(p.charSize, 9);  // the record keeps what was asked for
    EXPECT_EQ(p.stopbits, 1);

    // Opening an open port opens it again; closing restores the first settings.
    ASSERT_EQ(port.openCom(), 0);
    EXPECT_EQ(port.closeCom(), 0);
    EXPECT_FALSE(port.isOpened());
    EXPECT_EQ(slaveSpeed(pty), before);
    EXPECT_EQ(port.closeCom(), 0);  // closing a closed port is fine
}

// A pseudo-terminal has no modem lines; the port keeps them itself there, so
// a line set-up that raises DTR and RTS works on one.
TEST(QuorvinSerialPort, ModemLinesOnAPseudoTerminal) {
    tamtest::PtyPair pty;
    NixSerialPort port(portName(pty).c_str());
    ASSERT_EQ(port.openCom(), 0);
    EXPECT_EQ(port.setControlLines(LINE_DTR | LINE_RTS), 0) << port.getLastErrorDesc();
    EXPECT_EQ(port.getControlLinesState(), LINE_DTR | LINE_RTS);
    EXPECT_EQ(port.clearControlLines(LINE_RTS), 0);
    EXPECT_EQ(port.getControlLinesState(), LINE_DTR);
    EXPECT_EQ(port.setControlLinesState(LINE_RTS), 0);
    EXPECT_EQ(port.getControlLinesState(), LINE_RTS);
}

TEST(QuorvinSerialPort, BytesBothWays) {
    tamtest::PtyPair pty;
    NixSerialPort port(portName(pty).c_str());
    ASSERT_EQ(port.openCom(), 0);
    port.setReadTimeout(1000);
    port.setWriteTimeout(1000);

    EXPECT_EQ(port.writeData("PNG\r", 4), 4);
    EXPECT_EQ(port.writeByte(0x0F), 1);
    EXPECT_EQ(pty.readMaster(5, std::chrono::milliseconds(1000)), "PNG\r\x0F");
    EXPECT_EQ(port.writeData("", 0), 0);

    pty.writeMaster("ACK\r");
    ASSERT_TRUE(pty.waitSlaveHolds(4));
    std::uint8_t b = 0;
    ASSERT_EQ(port.readByte(b), 1);
    EXPECT_EQ(b, 'A');
    char rest[8] = {};
    std::ptrdiff_t got = 0;
    for (int i = 0; i < 10 && got < 3; ++i) {
        const std::ptrdiff_t n = port.readData(rest + got, 3 - static_cast<std::size_t>(got));
        ASSERT_GE(n, 0);
        got += n;
    }
    EXPECT_STREQ(rest, "CK\r");

    // A large block goes out whole, also when the line fills up.
    const std::string block(20000, 'x');
    std::thread reader([&] { EXPECT_EQ(pty.readMaster(block.size(), std::chrono::milliseconds(5000)).size(), block.size()); });
    EXPECT_EQ(port.writeData(block.data(), block.size()), static_cast<std::ptrdiff_t>(block.size()));
    reader.join();

    // Flushing drops what the terminal sent.
    pty.writeMaster("junk");
    ASSERT_TRUE(pty.waitSlaveHolds(4));
    EXPECT_EQ(port.flushBuffers(3), 0);
    port.setReadTimeout(50);
    EXPECT_EQ(port.readByte(b), 0);
}

namespace {
void onSignal(int) {}
}  // namespace

// Silence is 0 bytes after the whole read time-out, never an early failure:
// a signal during the wait does not end it.
TEST(QuorvinSerialPort, SilenceIsNoDataAfterTheWholeTimeout) {
    tamtest::PtyPair pty;
    NixSerialPort port(portName(pty).c_str());
    ASSERT_EQ(port.openCom(), 0);
    ASSERT_EQ(port.setReadTimeout(300), 0);

    // The x86 build runs emulated on this project's machines, where a signal
    // sent to a thread blocked in select ends the emulated process: there the
    // time-out alone is checked.
#if !defined(__i386__)
    constexpr bool kPoke = true;
#else
    constexpr bool kPoke = false;
#endif
    struct sigaction action {}, saved{};
    action.sa_handler = onSignal;  // no SA_RESTART: select sees EINTR
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &saved);
    const pthread_t self = ::pthread_self();
    std::thread poke([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (kPoke) ::pthread_kill(self, SIGALRM);
    });

    const Clock::time_point start = Clock::now();
    std::uint8_t b = 0;
    EXPECT_EQ(port.readByte(b), 0);
    EXPECT_GE(msSince(start), 290);
    EXPECT_STREQ(port.getLastErrorDesc(), "Read timeout");
    poke.join();
    ::sigaction(SIGALRM, &saved, nullptr);
}

namespace {

// Every descriptor number below `above` taken (by /dev/null) while the
// object lives, so that the next descriptor opened is `above` or higher;
// the soft limit of open files is raised for it when needed.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int above) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit raised = saved_;
        const rlim_t wanted = static_cast<rlim_t>(above) + 64;
        if (raised.rlim_cur < wanted && (raised.rlim_max == RLIM_INFINITY || raised.rlim_max >= wanted))
            raised.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &raised);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0)
            return;
        taken_.push_back(null);
        // F_DUPFD gives the lowest free number from 0 up: every gap below `above` fills.
        for (int i = 0; i < above; ++i) {
            const int fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                return;
            if (fd >= above) {
                ::close(fd);
                ok_ = true;
                return;
            }
            taken_.push_back(fd);
        }
    }
    ~DescriptorsTaken() {
        for (int fd : taken_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    bool ok_ = false;
};

}  // namespace

// A port whose descriptor number is 1024 or more (a host process with many
// files open) waits, reads and writes like any other.
TEST(QuorvinSerialPort, ADescriptorNumberFrom1024On) {
    tamtest::PtyPair pty;
    NixSerialPort port(portName(pty).c_str());
    const DescriptorsTaken taken(1024);
    ASSERT_TRUE(taken.ok()) << "no descriptor number from 1024 on within the hard limit of open files";
    ASSERT_EQ(port.openCom(), 0) << port.getLastErrorDesc();
    ASSERT_GE(port.descriptor(), 1024);
    port.setReadTimeout(1000);
    port.setWriteTimeout(1000);

    EXPECT_EQ(port.writeData("PNG\r", 4), 4) << port.getLastErrorDesc();
    EXPECT_EQ(pty.readMaster(4, std::chrono::milliseconds(1000)), "PNG\r");
    pty.writeMaster("A");
    ASSERT_TRUE(pty.waitSlaveHolds(1));
    std::uint8_t b = 0;
    EXPECT_EQ(port.readByte(b), 1) << port.getLastErrorDesc();
    EXPECT_EQ(b, 'A');
    port.setReadTimeout(50);
    EXPECT_EQ(port.readByte(b), 0);
    EXPECT_STREQ(port.getLastErrorDesc(), "Read timeout");
    EXPECT_EQ(port.closeCom(), 0);
}

TEST(QuorvinSerialPort, Failures) {
    NixSerialPort missing("no-such-port-here");
    EXPECT_EQ(missing.openCom(), -1);
    EXPECT_STREQ(missing.getLastErrorDesc(), "Can't open port no-such-port-here. No such file or directory");
    EXPECT_EQ(missing.setSpeed(SPEED_9600), -1);
    EXPECT_STREQ(missing.getLastErrorDesc(), "Port is not opened");

    NixSerialPort notTerminal("null");  // /dev/null opens but is no terminal
    EXPECT_EQ(notTerminal.openCom(), -1);
    EXPECT_FALSE(notTerminal.isOpened());

    NixSerialPort longName("0123456789012345678901234");
    EXPECT_STREQ(longName.getName(), "0123456789012345678");

    // The base class does nothing itself.
    SerialPort base("ttyS0");
    std::uint8_t b = 0;
    for (int r : {base.openCom(), base.closeCom(), base.setSpeed(SPEED_9600), base.flushBuffers(3),
                  base.setControlLines(4), static_cast<int>(base.readByte(b)), static_cast<int>(base.writeData("x", 1))}) {
        EXPECT_EQ(r, -1);
        EXPECT_STREQ(base.getLastErrorDesc(), "Function not implemented in child class!");
    }
    EXPECT_FALSE(base.isOpened());
    EXPECT_EQ(base.getXonChar(), 17);
    EXPECT_EQ(base.getXoffChar(), 19);
    EXPECT_EQ(base.getPortParameters().charSize, 8);
    EXPECT_EQ(base.getPortParameters().stopbits, 2);
}
