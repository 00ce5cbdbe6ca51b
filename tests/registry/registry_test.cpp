// The driver's device registry through the host: device IDs, Close, the
// current device after Close, DeviceTest's texts, and Open/DeviceTest/Close
// against a DOS terminal on a pty, a LAN terminal and the RDP relay.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "LanTerminal.h"
#include "Net.h"
#include "PtyPair.h"
#include "PtyTerminal.h"
#include "RdpRelay.h"
#include "SimTerminal.h"
#include "TamselRig.h"

namespace {

using rig::HostValue;
using rig::TamselHost;
using testhost::Text;

// Fails at the opening itself, unlike a pty line that opens and then stays silent; the tests rely
// on the two giving different outcomes.
const char* const kMissingPort = "/dev/tam-registry-no-such-port";

// A DOS terminal answering on a pty.
struct PtySim {
    // Declared before pty because pty is built from it: members are constructed in declaration
    // order and destroyed in reverse, so the terminal outlives the pty side.
    sim::Terminal terminal;
    sim::PtyTerminal pty{terminal, sim::PtyTerminal::Options{}};
    // A constructor cannot use ASSERT_*, so a failed start is recorded and the test runs on; later
    // failures in that test may only follow from this one.
    PtySim() { EXPECT_TRUE(pty.start()) << pty.error(); }
    const std::string& path() const { return pty.slavePath(); }
};

// The terminal again comes before the server built on it. The port is not fixed here, so tests ask
// lan.tcpPort() for it once the constructor has started the server.
struct LanSim {
    sim::Terminal terminal;
    sim::LanTerminal lan{terminal, options()};
    LanSim() { EXPECT_TRUE(lan.start()) << lan.error(); }
    static sim::LanTerminal::Options options() { return sim::LanTerminal::Options::freePortNoDiscovery(); }
};

// Two of these can run side by side in one test, since each is addressed by its own relay.port().
struct RelaySim {
    sim::Terminal terminal;
    sim::RdpRelay relay{terminal, sim::RdpRelay::Options{}};
    RelaySim() { EXPECT_TRUE(relay.start()) << relay.error(); }
};

// A loopback TCP port on which nobody listens.
int closedPort() {
    // Port 0 lets the kernel pick a free port. Its number has to be read while the socket is still
    // bound; after the close a connection to it finds no listener.
    const int fd = sim::net::listenTcp("127.0.0.1", 0);
    const int port = sim::net::boundPort(fd);
    ::close(fd);
    return port;
}

// Settings stay in the host from one call to the next, so this sets the model as well as the
// address. A COMPort left by an earlier case is not cleared.
void configureLan(TamselHost& host, int port) {
    host.setNumber(u"DeviceModel", 2);
    host.setText(u"LANIPAddr", "127.0.0.1");
    host.setNumber(u"LANTCPPort", port);
}

// The relay shares DeviceModel 1 with a serial line; what differs is the port name "ZRC". A later
// serial case must therefore write COMPort again, which configureSerial does.
void configureRelay(TamselHost& host, int port) {
    host.setNumber(u"DeviceModel", 1);
    host.setText(u"COMPort", "ZRC");
    host.setText(u"RDPServerAddr", "127.0.0.1");
    host.setNumber(u"RDPServerPort", port);
}

// Descriptors of this process that are open on `path`.
int descriptorsOn(const std::string& path) {
    // Resolves each link in /proc/self/fd and compares its target with the path as text. It
    // returns -1 if the folder cannot be opened, so a result is a real count only when it is not
    // negative.
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
        // readlink adds no terminator and returns the length, so the string is built from n. For
        // "." and ".." it fails with -1, and the check on n skips them.
        if (n > 0 && path == std::string(target, static_cast<std::size_t>(n)))
            ++count;
    }
    ::closedir(dir);
    return count;
}

// Walks one host through two openings, a failed one and a reopening, so the expected IDs depend on
// the order of the steps.
TEST(DeviceRegistry, IdsCountOnlyOpenedConnections) {
    PtySim first, second;
    TamselHost host;
    host.configureSerial(first.path());
    EXPECT_EQ(host.open(), 1);
    host.setText(u"COMPort", second.path());
    EXPECT_EQ(host.open(), 2);

    // A port that does not exist: false, the host's value stays, the port's error.
    host.setText(u"COMPort", kMissingPort);
    // Called directly, not through open(), which would turn the failure into -1 and hide whether
    // the parameter was written. The -5 is a value no opening returns.
    const auto failed = host.call(u"Open", {HostValue::i4(-5)});
    EXPECT_EQ(failed.result, HostValue::boolean(false));
    EXPECT_FALSE(failed.written[0]);
    EXPECT_NE(host.lastError().code, 0);

    // Closing 1 frees its port; the next opening gets 3, never a used ID.
    EXPECT_TRUE(host.ok(u"Close", {HostValue::i4(1)}));
    // COMPort still holds the missing port, so it must be set back first. The result 3 also shows
    // that the failed attempt used up no number: 1, 2, failure, 3.
    host.setText(u"COMPort", first.path());
    EXPECT_EQ(host.open(), 3);
    EXPECT_FALSE(host.ok(u"Close", {HostValue::i4(1)}));
    EXPECT_TRUE(host.ok(u"Close", {HostValue::i4(2)}));
    // The Russian name reaches the same Close, and device 3 is found under it.
    EXPECT_TRUE(host.ok(u"Отключить", {HostValue::i4(3)}));
}

TEST(DeviceRegistry, CloseOfAnUnknownIdInBothLanguages) {
    const struct {
        const char16_t* locale;
        const char16_t* text;
    } cases[] = {
        {u"en_US", u"Can't find device by ID"},
        {u"ru_RU", u"Устройство с таким ID не найдено"},
    };
    TamselHost host;
    for (const auto& c : cases) {
        SCOPED_TRACE(testhost::toUtf8(c.locale));
        // One host serves both cases, so the message has to follow the locale set last, not the
        // one at loading.
        host.component.setLocale(c.locale);
        EXPECT_FALSE(host.ok(u"Close", {HostValue::i4(77)}));
        const rig::LastError error = host.lastError();
        // This 77 is the error code, not an echo of the ID passed above: the test of the current
        // device gets 77 as well, where the ID is 1.
        EXPECT_EQ(error.code, 77);
        EXPECT_EQ(error.text, Text(c.text));
    }
    // An ID that is not a number is the host's type error.
    const auto call = host.component.call(u"Close", {HostValue::string(u"1")});
    // The call goes to the component itself because host.call() expects the host-side call to
    // succeed, and here it must be refused.
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(host.lastError().code, 111);
}

// Closing the chosen device does not reset the choice: the ID can still be read, but commands
// through it fail.
TEST(DeviceRegistry, CloseOfTheCurrentDeviceLeavesItsIdBehind) {
    PtySim terminal;
    TamselHost host;
    host.component.setLocale(u"en_US");
    host.configureSerial(terminal.path());
    const long id = host.open();
    ASSERT_EQ(id, 1);
    // Open does not make the device current; WQTChooseWQT does.
    EXPECT_FALSE(host.ok(u"WQTPingWQT"));
    EXPECT_TRUE(host.ok(u"WQTChooseWQT", {HostValue::i4(1)}));
    EXPECT_TRUE(host.ok(u"WQTPingWQT"));

    EXPECT_TRUE(host.ok(u"Close", {HostValue::i4(1)}));
    // Passes 0 in, so the 1 read back must have been written by the driver.
    const auto current = host.call(u"WQTGetIDWQT", {HostValue::i4(0)});
    EXPECT_EQ(current.result, HostValue::boolean(true));
    EXPECT_EQ(current.params[0].integer, 1);
    // The same ping succeeded before Close; now the kept ID matches no open device, and the error
    // is the one for an unknown ID.
    EXPECT_FALSE(host.ok(u"WQTPingWQT"));
    EXPECT_EQ(host.lastError().code, 77);
}

TEST(DeviceRegistry, DeviceTestTexts) {
    PtySim dos;
    tamtest::PtyPair silentLine;  // a port that opens, with no terminal behind it
    LanSim lan;
    RelaySim relay, relayWithoutTerminal;
    // This relay server runs and accepts requests but answers the ping with status 1, which
    // separates "no terminal" from "no server" in the cases below.
    relayWithoutTerminal.relay.setPingStatus(1);
    const int nobody = closedPort();

    const Text ok = u"Устройство протестировано успешно";
    const Text silent = u"Устройство не отвечает на команду";
    const Text noPort = u"Не удалось открыть порт. Возможно указан неверный порт";
    const Text noConnection = u"Не удалось соединиться с устройством";
    // The lambdas capture the simulators above by reference and read paths and ports when called,
    // so those objects must outlive the loop.
    const struct Case {
        const char* name;
        std::function<void(TamselHost&)> configure;
        bool result;
        Text text;  // empty: the last error's text
    } cases[] = {
        {"serial terminal", [&](TamselHost& h) { h.configureSerial(dos.path()); }, true, ok},
        {"silent serial line", [&](TamselHost& h) { h.configureSerial(silentLine.slavePath()); }, false, silent},
        {"missing port, model 0", [&](TamselHost& h) { h.configureSerial(kMissingPort, 0); }, false, noPort},
        {"missing port, model 1", [&](TamselHost& h) { h.configureSerial(kMissingPort, 1); }, false, noPort},
        {"LAN terminal", [&](TamselHost& h) { configureLan(h, lan.lan.tcpPort()); }, true, ok},
        {"LAN port nobody listens on", [&](TamselHost& h) { configureLan(h, nobody); }, false, noConnection},
        {"relay", [&](TamselHost& h) { configureRelay(h, relay.relay.port()); }, true, ok},
        {"relay without its terminal", [&](TamselHost& h) { configureRelay(h, relayWithoutTerminal.relay.port()); },
         false, u"Device not connected"},
        {"no relay server", [&](TamselHost& h) { configureRelay(h, nobody); }, false, Text()},
    };

    TamselHost host;
    host.component.setLocale(u"en_US");  // the result texts are Russian all the same
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.configure(host);
        // The 42 is a marker in the second parameter; the check on written[1] shows that
        // DeviceTest leaves it alone.
        const auto call = host.call(u"DeviceTest", {HostValue::empty(), HostValue::i4(42)});
        EXPECT_EQ(call.result, HostValue::boolean(c.result));
        // An ASSERT, because the lines below index params. If it fails, the whole test ends and
        // the remaining cases do not run.
        ASSERT_EQ(call.params.size(), 2u);
        ASSERT_EQ(call.params[0].type, BaseNativeAPI::VTYPE_PWSTR);
        // For the missing relay server no fixed wording is expected, only that the text is not
        // empty and equals the last error, read straight after the call.
        if (c.text.empty()) {
            EXPECT_FALSE(call.params[0].text.empty());
            EXPECT_EQ(call.params[0].text, host.lastError().text);
        } else {
            EXPECT_EQ(call.params[0].text, c.text);
        }
        EXPECT_FALSE(call.written[1]);
    }
    // A tested connection takes no ID and stays in no list.
    host.configureSerial(dos.path());
    // Nine DeviceTest calls came before, three of them successful, and the first real opening
    // still gets ID 1; closing 2 then finds nothing.
    EXPECT_EQ(host.open(), 1);
    EXPECT_FALSE(host.ok(u"Close", {HostValue::i4(2)}));
}

TEST(DeviceRegistry, OpenTestAndCloseOnEveryTransport) {
    PtySim dos;
    LanSim lan;
    RelaySim relay;
    TamselHost host;
    const struct {
        const char* name;
        std::function<void(TamselHost&)> configure;
    } transports[] = {
        {"serial", [&](TamselHost& h) { h.configureSerial(dos.path()); }},
        {"LAN", [&](TamselHost& h) { configureLan(h, lan.lan.tcpPort()); }},
        {"relay", [&](TamselHost& h) { configureRelay(h, relay.relay.port()); }},
    };
    long expectedId = 1;
    for (const auto& t : transports) {
        SCOPED_TRACE(t.name);
        t.configure(host);
        // The test runs under its Russian name and before Open, so the same port or address must
        // be usable again directly afterwards.
        EXPECT_TRUE(host.ok(u"ТестУстройства", {HostValue::empty(), HostValue::empty()}));
        const long id = host.open();
        // Earlier devices stay open while the next transport is added, so the IDs run 1, 2, 3
        // across serial, LAN and relay in one shared numbering.
        EXPECT_EQ(id, expectedId++);
        // The opened device answers as the current device.
        EXPECT_TRUE(host.ok(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}));
        EXPECT_TRUE(host.ok(u"WQTPingWQT"));
    }
    EXPECT_FALSE(relay.relay.requests().empty());  // the relay was pinged
    // The second Close of each ID must fail, while the IDs after it still close, so one Close
    // removes exactly one device.
    for (long id = 1; id <= 3; ++id) {
        EXPECT_TRUE(host.ok(u"Close", {HostValue::i4(static_cast<int32_t>(id))}));
        EXPECT_FALSE(host.ok(u"Close", {HostValue::i4(static_cast<int32_t>(id))}));
    }
}

TEST(DeviceRegistry, SettingsTheHostNeverSentHoldTheirDefaults) {
    // configureSerial is avoided here because it would send DeviceModel and Delay, and the
    // defaults would no longer be tested.
    tamtest::PtyPair line;
    TamselHost host;
    // Only the port: speed and timeout come from the defaults (115200, 100 ms).
    host.setText(u"COMPort", line.slavePath());
    ASSERT_EQ(host.open(), 1);
    // Line settings belong to the tty, not to one descriptor, so the speed set by the driver can
    // be read from the test's side of the pair.
    const termios attributes = line.slaveAttributes();
    EXPECT_EQ(cfgetospeed(&attributes), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&attributes), static_cast<speed_t>(B115200));

    // The LAN terminal's default TCP port is 3000.
    sim::Terminal terminal;
    // A fixed port, unlike LanSim's free one, because LANTCPPort is not sent: Open can reach this
    // server only if the default is 3000.
    sim::LanTerminal::Options options;
    options.port = 3000;
    options.discovery = false;
    sim::LanTerminal lan(terminal, options);
    if (!lan.start())
        GTEST_SKIP() << "loopback port 3000 is taken: " << lan.error();
    host.setNumber(u"DeviceModel", 2);
    host.setText(u"LANIPAddr", "127.0.0.1");
    // The ID is 2 because the serial device opened above is still registered as 1.
    EXPECT_EQ(host.open(), 2);
}

TEST(DeviceRegistry, UnloadingTheDriverClosesEveryDevice) {
    PtySim first, second;
    // The simulator may hold descriptors on these paths itself, so the test compares with this
    // starting count instead of zero.
    const int before = descriptorsOn(first.path()) + descriptorsOn(second.path());
    {
        TamselHost host;
        host.configureSerial(first.path());
        ASSERT_EQ(host.open(), 1);
        host.setText(u"COMPort", second.path());
        ASSERT_EQ(host.open(), 2);
        // One more descriptor for each port proves that the devices are really open before the
        // host goes away.
        EXPECT_EQ(descriptorsOn(first.path()) + descriptorsOn(second.path()), before + 2);
    }
    // The host was destroyed at the end of the block without any Close call. Both ptys still
    // exist, so their paths can still be matched.
    EXPECT_EQ(descriptorsOn(first.path()) + descriptorsOn(second.path()), before);
}

}  // namespace
