// The older driver's library as the host uses it: loaded by the test host
// from its file, one component made with GetClassObject and prepared with
// Init and setMemManager, called by method name; the memory ledger tells
// whether every block the component handed out came back.
//
// Serial ports: the library scans and opens ports under QUORVIN_TTY_ROOT, so
// a rig points it at a tree of its own in which ttyQV0 is the pseudo-terminal
// of a simulated terminal (or at an empty tree: no port at all).
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "HostLoader.h"
#include "SimProcess.h"

namespace qvhost {

using testhost::CallResult;
using testhost::HostValue;
using testhost::Text;

inline HostValue str(const Text& text) { return HostValue::string(text); }
inline HostValue i4(int v) { return HostValue::i4(v); }
inline HostValue flag(bool v) { return HostValue::boolean(v); }
inline HostValue none() { return HostValue::empty(); }

// A folder that goes with the object.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/quorvin_host_XXXXXX";
        if (::mkdtemp(name) != nullptr)
            path_ = name;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A port tree for the library's scan: no port, or ttyQV0 on a device path.
class PortTree {
public:
    PortTree() {
        ::mkdir((dir_.path() + "/dev").c_str(), 0700);
        ::mkdir((dir_.path() + "/sys").c_str(), 0700);
        ::mkdir((dir_.path() + "/sys/class").c_str(), 0700);
        ::mkdir((dir_.path() + "/sys/class/tty").c_str(), 0700);
        ::mkdir((dir_.path() + "/devices").c_str(), 0700);
        ::setenv("QUORVIN_TTY_ROOT", dir_.path().c_str(), 1);
    }
    ~PortTree() { ::unsetenv("QUORVIN_TTY_ROOT"); }
    PortTree(const PortTree&) = delete;
    PortTree& operator=(const PortTree&) = delete;

    // Offers the terminal device at `devicePath` (a pseudo-terminal) as "ttyQV<n>" (key "QV<n>").
    bool addPort(const std::string& devicePath, int n = 0) {
        const std::string name = "ttyQV" + std::to_string(n);
        const std::string device = dir_.path() + "/devices/" + name;
        ::mkdir(device.c_str(), 0700);
        std::ofstream(device + "/uevent") << "MAJOR=136\nMINOR=" << (40 + n) << "\nDEVNAME=" << name << "\n";
        return ::symlink(devicePath.c_str(), (dir_.path() + "/dev/" + name).c_str()) == 0 &&
               ::symlink(device.c_str(), (dir_.path() + "/sys/class/tty/" + name).c_str()) == 0;
    }

private:
    TempDir dir_;
};

// The simulated older DOS terminal program on a pseudo-terminal.
struct DosSim {
    sim::SimProcess proc;
    std::string devicePath;  // the pseudo-terminal's slave path

    explicit DosSim(const std::vector<std::string>& args = {}) {
        std::string line;
        if (proc.start(TAM_SIM_OLDER, args) && proc.waitFor("PTY ", line, 5000))
            devicePath = line.substr(4);
        proc.waitFor("READY", line, 5000);
    }
    std::string dump() {
        proc.signal(SIGUSR1);
        std::string text;
        proc.readDump(text, 5000);
        return text;
    }
};

// The simulated LAN terminal program in the older driver's exchange-file mode.
struct LanSim {
    sim::SimProcess proc;
    int port = 0;

    explicit LanSim(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--address", "127.0.0.1", "--port", "0", "--no-discovery", "--exchange-files"});
        std::string line;
        if (proc.start(TAM_SIM_LAN, args) && proc.waitFor("LAN ", line, 5000)) {
            // "LAN <address> <tcp port> <udp port>"
            const std::size_t a = line.find(' ', 4);
            port = std::atoi(line.c_str() + a + 1);
        }
        proc.waitFor("READY", line, 5000);
    }
    std::string dump() {
        proc.signal(SIGUSR1);
        std::string text;
        proc.readDump(text, 5000);
        return text;
    }
};

// One component of the library with the host's objects around it.
class Host {
public:
    Host() : library_(QUORVIN_LIBRARY), component_(library_, u"CAddInNative", memory_, connection_) {}

    testhost::AddInLibrary& library() { return library_; }
    testhost::Component& component() { return component_; }
    testhost::MemoryLedger& memory() { return memory_; }
    testhost::RecordingConnection& connection() { return connection_; }

    CallResult call(const Text& method, const std::vector<HostValue>& params = {}) {
        return component_.call(method, params);
    }
    // The method's boolean result (false when the call itself was refused).
    bool ok(const Text& method, const std::vector<HostValue>& params = {}) {
        const CallResult r = call(method, params);
        return r.ok && r.result.type == BaseNativeAPI::VTYPE_BOOL && r.result.flag;
    }
    bool set(const Text& key, const HostValue& value) { return ok(u"SetParameter", {str(key), value}); }

    struct Error {
        long code;
        Text text;
    };
    Error lastError() {
        const CallResult r = call(u"GetLastError", {none()});
        return {static_cast<long>(r.result.integer), r.params.empty() ? Text() : r.params[0].text};
    }

    // Open; the device ID text, or empty when it failed.
    Text open() {
        const CallResult r = call(u"Open", {none()});
        if (!r.ok || !r.result.flag)
            return Text();
        return r.params[0].text;
    }

    // The settings of a DOS terminal on port key `key`, without the IR cradle.
    void dosSettings(const Text& key = u"QV0") {
        ASSERT_TRUE(call(u"GetParameters", {none()}).ok);  // scans the ports
        ASSERT_TRUE(set(u"Model", str(u"1")));
        ASSERT_TRUE(set(u"Port", str(key)));
        ASSERT_TRUE(set(u"IR", flag(false)));
        ASSERT_TRUE(set(u"Baudrate", i4(1)));
    }
    // The settings of a Windows CE/Android terminal at 127.0.0.1:port.
    void lanSettings(int port) {
        ASSERT_TRUE(set(u"Model", str(u"2")));
        ASSERT_TRUE(set(u"IpAddress", str(u"127.0.0.1")));
        ASSERT_TRUE(set(u"IpPort", i4(port)));
        ASSERT_TRUE(set(u"ChooseDevice", flag(false)));
    }

private:
    testhost::MemoryLedger memory_;
    testhost::RecordingConnection connection_;
    testhost::AddInLibrary library_;
    testhost::Component component_;
};

// Table XML as the component writes it: one line per record with the eight
// goods attributes in their order (values escaped as given).
struct Goods {
    Text barcode, name, unit, characteristic, series, quality, price, quantity;
};
inline Text recordLine(const Goods& g) {
    return u"\t<Record BarCode=\"" + g.barcode + u"\" Name=\"" + g.name + u"\" UnitOfMeasurement=\"" + g.unit +
           u"\" CharacteristicOfNomenclature=\"" + g.characteristic + u"\" SeriesOfNomenclature=\"" + g.series +
           u"\" Quality=\"" + g.quality + u"\" Price=\"" + g.price + u"\" Quantity=\"" + g.quantity + u"\"/>\n";
}
inline Text tableXml(const std::vector<Goods>& records) {
    Text xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
    for (const Goods& g : records)
        xml += recordLine(g);
    return xml + u"</Table>";
}

// Attribute values as they stand in the XML (escaped).
inline const std::vector<Goods> kGoods = {
    {u"4601234567890", u"Молоко &quot;Домик в деревне&quot; 3,2%", u"", u"", u"", u"", u"89.90", u"12"},
    {u"4607001234567", u"Хлеб &amp; булка &lt;нарезной&gt;", u"", u"", u"", u"", u"45.50", u"3"},
    {u"2000000000015", u"Сыр &apos;Российский&apos;", u"", u"", u"", u"", u"520.00", u"1.250"},
    {u"4600000000001", u"Вода", u"", u"", u"", u"", u"20", u"100"},
    {u"4600000000002", u"Соль поваренная", u"", u"", u"", u"", u"15.10", u"7"},
};

// Goods XML as the host sends a portion: records from..to of kGoods.
inline Text portion(std::size_t from, std::size_t to) {
    return tableXml(std::vector<Goods>(kGoods.begin() + static_cast<long>(from), kGoods.begin() + static_cast<long>(to)));
}

}  // namespace qvhost
