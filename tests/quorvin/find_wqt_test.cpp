// FindWQT over a /dev and /sys/class/tty tree made in a temporary folder.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PtyPair.h"
#include "serial/FindWQT.h"

namespace fs = std::filesystem;

namespace {

class FakeTree {
public:
    FakeTree() {
        char pattern[] = "/tmp/quorvin_ports_XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "dev");
        fs::create_directories(root_ / "sys/class/tty");
        fs::create_directories(root_ / "sys/devices");
    }
    ~FakeTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    FindWQTRoots roots() const { return {(root_ / "dev").string(), (root_ / "sys/class/tty").string()}; }

    // A tty class link with its uevent; the device node is a terminal (a
    // link to the pseudo-terminal) unless `terminal` is false.
    void port(const std::string& name, int major, int minor, bool terminal = true) {
        const fs::path device = root_ / "sys/devices" / name;
        fs::create_directories(device);
        std::ofstream(device / "uevent") << "MAJOR=" << major << "\nMINOR=" << minor << "\nDEVNAME=" << name << "\n";
        fs::create_directory_symlink(device, root_ / "sys/class/tty" / name);
        if (terminal)
            fs::create_symlink(pty_.slavePath(), root_ / "dev" / name);
        else
            std::ofstream(root_ / "dev" / name) << "not a terminal";
    }

    fs::path root_;
    tamtest::PtyPair pty_;
};

}  // namespace

TEST(QuorvinFindWQT, SerialPortsOnlyShorterNamesFirst) {
    FakeTree tree;
    tree.port("ttyS10", 4, 74);
    tree.port("ttyUSB0", 188, 0);
    tree.port("tty1", 4, 1);     // a virtual console
    tree.port("ttyS0", 4, 64);
    tree.port("ptmx", 5, 2);
    tree.port("ttyS2", 4, 66);
    tree.port("ttyACM0", 166, 0, false);  // its device node is no terminal
    fs::create_directories(tree.root_ / "sys/class/tty/ttyS5");  // a folder, not a link

    std::vector<std::string> list{"stale"};
    EXPECT_TRUE(FindWQT(list, tree.roots()));
    EXPECT_EQ(list, (std::vector<std::string>{"ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));
}

TEST(QuorvinFindWQT, NothingFound) {
    FakeTree tree;
    std::vector<std::string> list{"stale"};
    EXPECT_FALSE(FindWQT(list, tree.roots()));
    EXPECT_TRUE(list.empty());
    tree.port("tty2", 4, 2);
    EXPECT_FALSE(FindWQT(list, tree.roots()));
    FindWQTRoots nowhere{"/nonexistent/dev", "/nonexistent/sys/class/tty"};
    EXPECT_FALSE(FindWQT(list, nowhere));
}

// The scan looks at a port without opening it for writing: it may be a line
// that another program drives.
TEST(QuorvinFindWQT, NeverOpensAPortForWriting) {
    FakeTree tree;
    tree.port("ttyUSB0", 188, 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tree.pty_.slavePath().c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);

    std::vector<std::string> list;
    EXPECT_TRUE(FindWQT(list, tree.roots()));
    EXPECT_EQ(list, (std::vector<std::string>{"ttyUSB0"}));

    int readOnly = 0, forWriting = 0;
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        readOnly += (e->mask & IN_CLOSE_NOWRITE) != 0;
        forWriting += (e->mask & IN_CLOSE_WRITE) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    ::close(watch);
    EXPECT_GE(readOnly, 1);
    EXPECT_EQ(forWriting, 0);
}
