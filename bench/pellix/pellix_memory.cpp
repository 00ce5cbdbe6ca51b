// What network peers can make Pellix hold: many connections on 127.0.0.1,
// each sending packets of about 7 KB under serial numbers never seen before
// (one every 1.5 s per connection, so that each passes the connection's
// one-second guard), none of them answered. The component runs in a child
// process of its own; this program is the terminals and reads the child's
// resident size (/proc/<pid>/status) before, during and after the traffic.
// Then a new terminal sends a packet: its event must still be offered.
//
//   pellix_memory [--connections N] [--packets P] [--field-bytes B] [--mode M] [--echo-seconds S]
//
// Modes: callback (a C program whose callback answers nothing), nocallback
// (a C program that sets its callback only at the end), host (a host that
// takes every event and answers none), echo (see below), all (each in turn;
// the default).
// Target: growth of the resident size at most 64 MiB for 2,000 connections
// of 8 packets of 7,000 bytes each.
//
// Echo: a C program whose callback answers every packet at once, the answer
// echoing the packet's 8,000-byte field, to terminals that send packets on
// and never read their answers (their sockets take 4 KB): first 768
// connections from one address, then 3,000 from twelve addresses, each for
// --echo-seconds. Then a terminal of another address sends a packet: it must
// still get its answer. Target: growth of the resident size at most 64 MiB
// in each case (the output held for connections whose peers do not read is
// bounded at 16 MiB in all and 8 MiB per address).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HostLoader.h"
#include "NetTestSupport.h"
#include "TerminalPacket.h"
#include "wifi_component/include/pellix.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int connections = 2000;
    int packets = 8;
    int fieldBytes = 7000;
    int echoSeconds = 60;
    std::string mode = "all";
};

constexpr double kTargetMiB = 64;

const char* const kFresh = "FRESH";

// Resident size of a process in KiB (VmRSS), 0 when it cannot be read.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// ---------------------------------------------------------------- the component's process

// Commands on the pipe from the terminals' process, one byte each; every
// command is answered with one line.
//   'p' the port the server listens on   'c' events offered so far
//   'f' 1 once the fresh terminal's event was offered   's' set the callback (nocallback)
//   'q' stop
struct Offered {
    std::atomic<long> events{0};
    std::atomic<bool> fresh{false};
};

class CountingConnection final : public testhost::EventConnection {
public:
    explicit CountingConnection(Offered& offered) : offered_(offered) {}

private:
    bool takeEvent(const testhost::Text& data) override {
        ++offered_.events;
        if (data == u"FRESH")
            offered_.fresh = true;
        return true;
    }

    Offered& offered_;
};

struct Program {
    decltype(&::pellixGetSerialNumberA) getSerialNumber = nullptr;
    decltype(&::pellixAnswerA) answer = nullptr;
    PellixObject* object = nullptr;
    Offered* offered = nullptr;

    // Every packet answered with its own fields.
    static int onEcho(void* user, void* event) {
        auto* self = static_cast<Program*>(user);
        ++self->offered->events;
        self->answer(self->object, static_cast<long>(reinterpret_cast<intptr_t>(event)), nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }

    static int onEvent(void* user, void* event) {
        auto* self = static_cast<Program*>(user);
        ++self->offered->events;
        char serial[PELLIX_SERIAL_NUMBER_SIZE] = {0};
        self->getSerialNumber(self->object, static_cast<long>(reinterpret_cast<intptr_t>(event)), serial);
        if (std::strcmp(serial, kFresh) == 0)
            self->offered->fresh = true;
        return 0;  // nothing answered
    }
};

template <class F>
F exported(const testhost::AddInLibrary& library, const char* name) {
    void* address = library.symbol(name);
    if (address == nullptr) {
        std::fprintf(stderr, "%s is not exported\n", name);
        std::_Exit(1);
    }
    return reinterpret_cast<F>(address);
}

void reply(int out, long value) {
    const std::string line = std::to_string(value) + "\n";
    if (::write(out, line.data(), line.size()) < 0)
        std::_Exit(1);
}

int runComponent(const std::string& mode, int in, int out) {
    Offered offered;
    testhost::AddInLibrary library(PELLIX_PATH);
    int port = 0;
    std::unique_ptr<testhost::Component> component;
    testhost::MemoryLedger memory;
    testhost::RecordingConnection unused;
    CountingConnection connection(offered);
    Program program;
    program.offered = &offered;
    const auto setCallback = exported<decltype(&::pellixSetEventCallback)>(library, "pellixSetEventCallback");
    if (mode == "host") {
        component = std::make_unique<testhost::Component>(library, u"Pellix", memory, unused);
        component->object()->Init(&connection);
        port = nettest::startOnFreePort([&](int p) {
            component->call(u"SetProperties",
                            {testhost::HostValue::i4(p), testhost::HostValue::i4(1), testhost::HostValue::i4(0)});
            return component->call(u"Attach", {}).result == testhost::HostValue::boolean(true);
        });
        if (port == 0)
            return 1;
    } else {
        program.getSerialNumber = exported<decltype(&::pellixGetSerialNumberA)>(library, "pellixGetSerialNumberA");
        program.answer = exported<decltype(&::pellixAnswerA)>(library, "pellixAnswerA");
        exported<decltype(&::pellixCreate)>(library, "pellixCreate")(&program.object);
        if (mode == "callback")
            setCallback(program.object, &Program::onEvent, &program);
        if (mode == "echo")
            setCallback(program.object, &Program::onEcho, &program);
        port = nettest::startOnFreePort([&](int p) {
            exported<decltype(&::pellixSetProperties)>(library, "pellixSetProperties")(program.object, p, 1, 0);
            return exported<decltype(&::pellixStart)>(library, "pellixStart")(program.object) == PELLIX_OK;
        });
        if (port == 0)
            return 1;
    }
    char command = 0;
    while (::read(in, &command, 1) == 1) {
        switch (command) {
            case 'p': reply(out, port); break;
            case 'c': reply(out, offered.events); break;
            case 'f': reply(out, offered.fresh ? 1 : 0); break;
            case 's':
                if (program.object != nullptr)
                    setCallback(program.object, &Program::onEvent, &program);
                reply(out, 0);
                break;
            case 'q':
                reply(out, 0);
                // The process ends here: its memory goes with it.
                std::_Exit(0);
            default: break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- the terminals' side

class Child {
public:
    Child(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
    ~Child() {
        ask('q');
        ::close(out_);
        ::close(in_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    long ask(char command) {
        if (::write(out_, &command, 1) != 1)
            return -1;
        std::string line;
        char c = 0;
        while (::read(in_, &c, 1) == 1 && c != '\n')
            line += c;
        return std::atol(line.c_str());
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
    int in_;
    int out_;
};

std::unique_ptr<Child> startComponent(const std::string& mode) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        return nullptr;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        std::_Exit(runComponent(mode, toChild[0], fromChild[1]));
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    return std::make_unique<Child>(pid, fromChild[0], toChild[1]);
}

// The component's process started in `mode`, the port it listens on and its
// resident memory once settled; exits when the process cannot start.
struct Measured {
    std::unique_ptr<Child> child;
    int port;
    long baseline;
};

Measured startMeasured(const std::string& mode) {
    std::unique_ptr<Child> child = startComponent(mode);
    if (!child) {
        std::fprintf(stderr, "cannot start the component's process\n");
        std::exit(1);
    }
    const int port = static_cast<int>(child->ask('p'));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long baseline = residentKiB(child->pid());
    return Measured{std::move(child), port, baseline};
}

void runMode(const Options& options, const std::string& mode) {
    Measured started = startMeasured(mode);
    const std::unique_ptr<Child>& child = started.child;
    const int port = started.port;
    const long baseline = started.baseline;
    long peak = baseline;
    const auto sample = [&] { peak = std::max(peak, residentKiB(child->pid())); };

    std::vector<int> fds;
    for (int i = 0; i < options.connections; ++i) {
        const int fd = nettest::connectLoopback(port);
        if (fd < 0) {
            std::fprintf(stderr, "connection %d to 127.0.0.1:%d failed\n", i, port);
            break;
        }
        fds.push_back(fd);
    }
    sample();
    long sent = 0;
    const std::string field(static_cast<std::size_t>(options.fieldBytes), 'm');
    for (int round = 0; round < options.packets; ++round) {
        const Clock::time_point roundStart = Clock::now();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            const std::string serial = "M" + std::to_string(i) + "-" + std::to_string(round);
            if (nettest::sendAll(fds[i], wqt::encodeTerminalPacket('Q', '1', std::to_string(round), serial, ";", {field})))
                ++sent;
        }
        // The next round once the connections' guard second is over.
        while (Clock::now() - roundStart < std::chrono::milliseconds(1500)) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    for (int i = 0; i < 20; ++i) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long end = residentKiB(child->pid());
    const long offered = child->ask('c');

    // A terminal never seen before: its event still comes (for the program
    // without a callback, once it sets one).
    child->ask('s');
    int tries = 0;
    bool fresh = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!fresh && Clock::now() < deadline) {
        ++tries;
        const int fd = nettest::connectLoopback(port);
        if (fd >= 0) {
            nettest::sendAll(fd, wqt::encodeTerminalPacket('Q', '1', "1", kFresh, ";", {"f"}));
            fds.push_back(fd);
        }
        for (int i = 0; i < 20 && !fresh; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fresh = child->ask('f') == 1;
        }
    }
    const char* label = mode == "callback"     ? "C program, callback answers nothing"
                        : mode == "nocallback" ? "C program, no callback until the end"
                                               : "host takes every event, answers none";
    std::printf("%-38s %7.1f %9.1f %9.1f %9ld %9ld   %s\n", label, baseline / 1024.0, (peak - baseline) / 1024.0,
                (end - baseline) / 1024.0, sent, offered,
                fresh ? (tries == 1 ? "yes" : ("yes, try " + std::to_string(tries)).c_str()) : "NO");
    std::fflush(stdout);
    for (int fd : fds)
        ::close(fd);
}

// Terminals on `peers` addresses (127.0.0.1, .2, ...) that send a packet on
// each of their connections every 100 ms and never read.
void runEcho(const Options& options, int connections, int peers) {
    Measured started = startMeasured("echo");
    const std::unique_ptr<Child>& child = started.child;
    const int port = started.port;
    const long baseline = started.baseline;
    long peak = baseline;
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        const std::string from = "127.0.0." + std::to_string(1 + i % peers);
        const int fd = nettest::connectLoopback(port, from.c_str(), 4096);
        if (fd < 0) {
            std::fprintf(stderr, "connection %d from %s to 127.0.0.1:%d failed\n", i, from.c_str(), port);
            break;
        }
        fds.push_back(fd);
    }
    const std::size_t opened = fds.size();
    const std::string field(8000, 'm');
    long sent = 0;
    int round = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(options.echoSeconds);
    while (Clock::now() < end) {
        const Clock::time_point roundStart = Clock::now();
        ++round;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] < 0)
                continue;
            const std::string serial = "E" + std::to_string(i);
            if (nettest::sendAll(fds[i], wqt::encodeTerminalPacket('Q', '1', std::to_string(round), serial, ";", {field}), 50)) {
                ++sent;
            } else {
                ::close(fds[i]);  // closed by the component
                fds[i] = -1;
            }
        }
        peak = std::max(peak, residentKiB(child->pid()));
        while (Clock::now() - roundStart < std::chrono::milliseconds(100))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    peak = std::max(peak, residentKiB(child->pid()));
    const long atEnd = residentKiB(child->pid());
    const long closed = static_cast<long>(std::count(fds.begin(), fds.end(), -1));

    // A terminal of another address still gets its answer.
    bool answered = false;
    const int fd = nettest::connectLoopback(port, "127.0.0.200");
    if (fd >= 0) {
        const std::string request = wqt::encodeTerminalPacket('Q', '1', "1", "HONEST", ";", {"h"});
        answered = nettest::sendAll(fd, request) && nettest::readFor(fd, 12, 10000).compare(0, 3, "Q11") == 0;
        ::close(fd);
    }
    const long events = child->ask('c');
    for (int f : fds) {
        if (f >= 0)
            ::close(f);
    }
    const double growth = (peak - baseline) / 1024.0;
    std::printf("%5zu connections from %2d address%s %7.1f %9.1f %9.1f %9ld %9ld %8ld   %-4s %6.2f\n", opened, peers,
                peers == 1 ? "  " : "es", baseline / 1024.0, growth, (atEnd - baseline) / 1024.0, sent, events, closed,
                answered ? "yes" : "NO", growth / kTargetMiB);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--connections") options.connections = std::atoi(v), ++i;
        else if (a == "--packets") options.packets = std::atoi(v), ++i;
        else if (a == "--field-bytes") options.fieldBytes = std::atoi(v), ++i;
        else if (a == "--mode") options.mode = v, ++i;
        else if (a == "--echo-seconds") options.echoSeconds = std::atoi(v), ++i;
        else {
            std::fprintf(stderr,
                         "usage: pellix_memory [--connections N] [--packets P] [--field-bytes B] "
                         "[--mode callback|nocallback|host|echo|all] [--echo-seconds S]\n");
            return 2;
        }
    }
    // The component's process, forked from this one, keeps the limit.
    const long wanted = std::max(options.connections, 3000) * 2L + 64;
    if (nettest::raiseDescriptorLimit(wanted) < wanted)
        std::fprintf(stderr, "fewer descriptors than %ld may be open: connections will fail\n", wanted);
    if (options.mode != "echo") {
        std::printf("%d connections x %d packets of %d field bytes, each under a serial number of its own, none answered\n",
                    options.connections, options.packets, options.fieldBytes);
        std::printf("%-38s %7s %9s %9s %9s %9s   %s\n", "", "RSS MiB", "peak +MiB", "end +MiB", "sent", "offered",
                    "new terminal offered");
        for (const char* mode : {"callback", "nocallback", "host"}) {
            if (options.mode == "all" || options.mode == mode)
                runMode(options, mode);
        }
        std::printf("target: growth of the resident size <= 64 MiB for 2000 x 8 packets of 7000 bytes\n");
    }
    if (options.mode == "all" || options.mode == "echo") {
        std::printf("\nevery packet answered with its 8000-byte field echoed, to terminals that never read, for %d s\n",
                    options.echoSeconds);
        std::printf("%-30s %7s %9s %9s %9s %9s %8s   %-4s %6s\n", "", "RSS MiB", "peak +MiB", "end +MiB", "sent", "answered",
                    "closed", "another address answered", "ratio");
        runEcho(options, 768, 1);
        runEcho(options, 3000, 12);
        std::printf("target: growth of the resident size <= %.0f MiB (ratio = growth / target)\n", kTargetMiB);
    }
    return 0;
}
