// The older driver's library as the host uses it: loaded by the test host
// from its file, one component made with GetClassObject and prepared with
// Init and setMemManager, called by method name; the memory ledger tells
// whether every block the component handed out came back.
//
// The host drives the test build of the library (QUORVIN_TEST_LIBRARY: the
// same objects and a test hook). Serial ports: a rig points the library's
// port scan and port opening at a tree of its own through the hook, in which
// ttyQV0 is the pseudo-terminal of a simulated terminal (or at an empty tree:
// no port at all).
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
#include "QuorvinGoods.h"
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
// It keeps the library loaded while it exists, so the tree holds for every
// component made meanwhile.
class PortTree {
public:
    PortTree() : library_(QUORVIN_TEST_LIBRARY) {
        ::mkdir((dir_.path() + "/dev").c_str(), 0700);
        ::mkdir((dir_.path() + "/sys").c_str(), 0700);
        ::mkdir((dir_.path() + "/sys/class").c_str(), 0700);
        ::mkdir((dir_.path() + "/sys/class/tty").c_str(), 0700);
        ::mkdir((dir_.path() + "/devices").c_str(), 0700);
        library_.testHook("tty-root", dir_.path());
    }
    ~PortTree() { library_.testHook("tty-root", ""); }
    PortTree(const PortTree&) = delete;
    PortTree& operator=(const PortTree&) = delete;

    const std::string& root() const { return dir_.path(); }
    // The device node of a port in the tree.
    std::string devicePath(int n = 0) const { return dir_.path() + "/dev/ttyQV" + std::to_string(n); }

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
    testhost::AddInLibrary library_;
};

// The simulated older DOS terminal program on a pseudo-terminal.
struct DosSim {
    sim::SimProcess proc;
    std::string devicePath;  // the pseudo-terminal's slave path

    explicit DosSim(const std::vector<std::string>& args = {}) {
        std::string line;
        if (proc.start(TAM_SIM_OLDER, args) && proc.waitFor("PTY ", line, sim::kLineWaitMs))
            devicePath = line.substr(4);
        proc.waitFor("READY", line, sim::kLineWaitMs);
    }
    std::string dump() {
        proc.signal(SIGUSR1);
        std::string text;
        proc.readDump(text, sim::kLineWaitMs);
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
        if (proc.start(TAM_SIM_LAN, args) && proc.waitFor("LAN ", line, sim::kLineWaitMs)) {
            // "LAN <address> <tcp port> <udp port>"
            const std::size_t a = line.find(' ', 4);
            port = std::atoi(line.c_str() + a + 1);
        }
        proc.waitFor("READY", line, sim::kLineWaitMs);
    }
    std::string dump() {
        proc.signal(SIGUSR1);
        std::string text;
        proc.readDump(text, sim::kLineWaitMs);
        return text;
    }
};

// One component of the library with the host's objects around it.
class Host {
public:
    explicit Host(const char* library = QUORVIN_TEST_LIBRARY)
        : library_(library), component_(library_, u"CAddInNative", memory_, connection_) {}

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

}  // namespace qvhost
