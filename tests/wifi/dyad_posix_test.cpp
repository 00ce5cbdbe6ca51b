// The stream event library against plain sockets and the system's limits
// (Linux): signals, descriptor exhaustion, descriptors above FD_SETSIZE, a
// peer that stops reading, and the load of many connections.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DyadHarness.h"
#include "NetTestSupport.h"

using dyadtest::echoAccept;
using dyadtest::Fresh;
using dyadtest::pumpPasses;
using dyadtest::pumpUntil;
using dyadtest::Recorder;

namespace {

// A run of bytes in which every position can be checked.
std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

// Streams accepted by a listening stream, in order.
struct Accepted {
    std::vector<dyad_Stream*> streams;
    Recorder events;
    static void onAccept(dyad_Event* e) {
        auto* self = static_cast<Accepted*>(e->udata);
        self->streams.push_back(e->remote);
        self->events.attach(e->remote, {DYAD_EVENT_DATA, DYAD_EVENT_CLOSE, DYAD_EVENT_READY, DYAD_EVENT_ERROR});
    }
};

// Descriptors of /dev/null held until destruction, to use up descriptor numbers.
struct Filler {
    std::vector<int> fds;
    ~Filler() { release(); }
    void release() {
        for (int fd : fds)
            close(fd);
        fds.clear();
    }
};

}  // namespace

// Writing to a peer that is gone never raises SIGPIPE, and the library does
// not change the process's signal handling to get there.
TEST(DyadPosix, PeerGoneDuringSendRaisesNoSignal) {
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
    ASSERT_EQ(before.sa_handler, SIG_DFL);  // a SIGPIPE would end this program
    Fresh lib;
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "dyad_init changed the SIGPIPE disposition";

    // S and T are accepted in one pass, S first (so T, newer, is handled
    // before S). In the next pass T's data makes the test close S's peer and
    // write to S; S, found writable but not readable before the peer left,
    // sends into the closed connection (the peer answers with a reset), and
    // S's ready listener writes again, which is sent at once: a send after
    // the reset.
    struct Scene {
        int peerS = -1;
        dyad_Stream* s = nullptr;
        dyad_Stream* t = nullptr;
        bool wroteAgain = false;
        static void onAccept(dyad_Event* e) {
            auto* self = static_cast<Scene*>(e->udata);
            if (self->s == nullptr) {
                self->s = e->remote;
                dyad_addListener(e->remote, DYAD_EVENT_READY, &Scene::onReadyS, self);
            } else {
                self->t = e->remote;
                dyad_addListener(e->remote, DYAD_EVENT_DATA, &Scene::onDataT, self);
            }
        }
        static void onDataT(dyad_Event* e) {
            auto* self = static_cast<Scene*>(e->udata);
            if (self->peerS >= 0) {
                close(self->peerS);
                self->peerS = -1;
                dyad_write(self->s, "x", 1);
            }
        }
        static void onReadyS(dyad_Event* e) {
            auto* self = static_cast<Scene*>(e->udata);
            if (self->peerS < 0 && !self->wroteAgain) {
                self->wroteAgain = true;
                dyad_write(e->stream, "yy", 2);
            }
        }
    } scene;

    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &Scene::onAccept, &scene);
    scene.peerS = nettest::connectLoopback(dyad_getPort(listening));
    const int peerT = nettest::connectLoopback(dyad_getPort(listening));
    ASSERT_GE(scene.peerS, 0);
    ASSERT_GE(peerT, 0);
    ASSERT_TRUE(nettest::sendAll(peerT, "go"));
    ASSERT_TRUE(pumpUntil([&] { return scene.wroteAgain && dyad_getState(scene.s) == DYAD_STATE_CLOSED; }));
    EXPECT_EQ(dyad_getState(scene.t), DYAD_STATE_CONNECTED);  // the process and the other stream live on

    nettest::closeFd(peerT);
    ASSERT_TRUE(pumpUntil([&] { return dyad_getStreamCount() == 1; }));
}

// No descriptor left: the first waiting connection is still accepted, with
// the library's reserve descriptor (the owner then keeps or closes it), so
// the backlog does not stall. With the reserve spent, a failed accept leaves
// the next connection queued and the listening socket readable; the library
// rests instead of retrying in a busy loop, and accepts that connection once
// descriptors are free again.
TEST(DyadPosix, AcceptWithoutDescriptorsDoesNotSpin) {
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    Accepted& accepted = lib.keep<Accepted>();
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &Accepted::onAccept, &accepted);
    dyad_setUpdateTimeout(0.01);
    pumpPasses(2);
    const int first = nettest::connectLoopback(dyad_getPort(listening));
    const int second = nettest::connectLoopback(dyad_getPort(listening));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    Filler filler;
    rlimit tight = saved;
    {
        // Use up every descriptor below a limit a little above those in use.
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            highest = fcntl(fd, F_GETFD) != -1 ? fd : highest;
        tight.rlim_cur = static_cast<rlim_t>(highest + 8);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
            filler.fds.push_back(fd);
    }
    // 0.6 s of passes of 10 ms (and three at least, however long the
    // machine stalls): a busy loop fails an accept in every pass.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int passes = 0;
    while (passes < 3 || std::chrono::steady_clock::now() < until) {
        dyad_update();
        ++passes;
    }
    // The first came in with the reserve, a connected stream of its peer.
    ASSERT_GE(accepted.streams.size(), 1u);
    dyad_Stream* reserved = accepted.streams.front();
    EXPECT_EQ(dyad_getState(reserved), DYAD_STATE_CONNECTED);
    EXPECT_STREQ(dyad_getAddress(reserved), "127.0.0.1");
    filler.release();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    const std::size_t failed = accepted.events.count(DYAD_EVENT_ERROR);
    ASSERT_GE(failed, 1u);
    EXPECT_LE(failed, 6u) << passes << " passes";
    EXPECT_EQ(accepted.events.of(DYAD_EVENT_ERROR)[0].msg.rfind("failed to create socket on accept (", 0), 0u)
        << accepted.events.of(DYAD_EVENT_ERROR)[0].msg;
    EXPECT_EQ(accepted.streams.size(), failed + 1);  // each failure still announced its stream, then closed it
    EXPECT_EQ(accepted.events.count(DYAD_EVENT_CLOSE), failed);

    // Descriptors are back: the queued connection is accepted.
    ASSERT_TRUE(pumpUntil([&] { return accepted.streams.size() > failed + 1; }));
    dyad_Stream* real = accepted.streams.back();
    EXPECT_EQ(dyad_getState(real), DYAD_STATE_CONNECTED);
    EXPECT_STREQ(dyad_getAddress(real), "127.0.0.1");
    nettest::closeFd(first);
    nettest::closeFd(second);
}

// A peer that stops reading: the rest stays buffered; once the peer reads
// again every byte arrives in order and the stream reports it is ready.
TEST(DyadPosix, PartialWritesWaitForTheReader) {
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    Accepted& accepted = lib.keep<Accepted>();
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &Accepted::onAccept, &accepted);
    const int peer = nettest::connectLoopback(dyad_getPort(listening));
    ASSERT_TRUE(pumpUntil([&] { return accepted.events.count(DYAD_EVENT_READY) == 1; }));
    dyad_Stream* s = accepted.streams[0];

    const std::string big = pattern(24u << 20);  // far more than the socket buffers hold
    dyad_write(s, big.data(), static_cast<int>(big.size()));
    pumpPasses(5);
    EXPECT_LT(dyad_getBytesSent(s), static_cast<int>(big.size()));
    EXPECT_EQ(accepted.events.count(DYAD_EVENT_READY), 1u);  // not drained yet

    std::string got;
    char buffer[1 << 16];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < big.size() && std::chrono::steady_clock::now() < until) {
        dyad_update();
        ssize_t n;
        while ((n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
    ASSERT_TRUE(pumpUntil([&] { return accepted.events.count(DYAD_EVENT_READY) == 2; }));
    EXPECT_EQ(dyad_getBytesSent(s), static_cast<int>(big.size()));
    nettest::closeFd(peer);
}

// Bytes that wait together are delivered one receive (8191 bytes at most)
// per pass, in order; small writes of the peer may arrive joined.
TEST(DyadPosix, WaitingBytesArriveOneChunkPerPass) {
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    Accepted& accepted = lib.keep<Accepted>();
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &Accepted::onAccept, &accepted);
    const int peer = nettest::connectLoopback(dyad_getPort(listening));
    ASSERT_TRUE(pumpUntil([&] { return accepted.events.count(DYAD_EVENT_READY) == 1; }));
    dyad_Stream* s = accepted.streams[0];

    const std::string bytes = pattern(20000);
    for (std::size_t at = 0; at < bytes.size(); at += 1000)
        ASSERT_TRUE(nettest::sendAll(peer, bytes.substr(at, 1000)));
    int waiting = 0;
    ASSERT_TRUE(nettest::eventually([&] { return ioctl(dyad_getSocket(s), FIONREAD, &waiting) == 0 && waiting == 20000; }));
    for (const std::size_t expected : {8191u, 8191u, 20000u - 2 * 8191u}) {
        const std::size_t before = accepted.events.count(DYAD_EVENT_DATA);
        dyad_update();
        const auto data = accepted.events.of(DYAD_EVENT_DATA);
        ASSERT_EQ(data.size(), before + 1);
        EXPECT_EQ(data.back().data.size(), expected);
    }
    EXPECT_EQ(accepted.events.joined(), bytes);
    nettest::closeFd(peer);
}

// A peer (127.0.0.66) that keeps its socket full, its chunks handled slowly
// (as a component handles many small packets), never holds a pass: each pass
// takes one chunk of it, and another peer's bytes are received while the
// flood goes on.
TEST(DyadPosix, AFloodingPeerHoldsNoPass) {
    struct Peers {
        dyad_Stream* flooder = nullptr;
        dyad_Stream* honest = nullptr;
        int flooderChunks = 0;  // of this pass
        int honestChunks = 0;
        std::string honestBytes;
        static void onAccept(dyad_Event* e) {
            auto* self = static_cast<Peers*>(e->udata);
            if (std::string(dyad_getAddress(e->remote)) == "127.0.0.66")
                self->flooder = e->remote;
            else
                self->honest = e->remote;
            dyad_addListener(e->remote, DYAD_EVENT_DATA, &Peers::onData, self);
        }
        static void onData(dyad_Event* e) {
            auto* self = static_cast<Peers*>(e->udata);
            if (e->stream == self->flooder) {
                ++self->flooderChunks;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                ++self->honestChunks;
                self->honestBytes.append(e->data, static_cast<std::size_t>(e->size));
            }
        }
    };
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    Peers& peers = lib.keep<Peers>();
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &Peers::onAccept, &peers);
    const int port = dyad_getPort(listening);

    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{false};
    std::thread flood([&] {
        const int fd = nettest::connectLoopback(port, "127.0.0.66");
        if (fd < 0)
            return;
        const std::string block(1 << 16, 'x');
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        flooding = true;
        while (!stop && std::chrono::steady_clock::now() < until) {
            if (!nettest::sendAll(fd, block))
                break;
        }
        flooding = false;
        nettest::closeFd(fd);
    });
    const int honest = nettest::connectLoopback(port);
    bool oneChunkPerPass = true;
    const auto pass = [&] {
        peers.flooderChunks = 0;
        peers.honestChunks = 0;
        dyad_update();
        oneChunkPerPass = oneChunkPerPass && peers.flooderChunks <= 1 && peers.honestChunks <= 1;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The flood is being read before the other peer sends.
    while (peers.flooderChunks == 0 && std::chrono::steady_clock::now() < until)
        pass();
    ASSERT_TRUE(nettest::sendAll(honest, "hello"));
    bool whileFlooding = false;
    while (peers.honestBytes != "hello" && std::chrono::steady_clock::now() < until) {
        pass();
        whileFlooding = flooding;
    }
    stop = true;
    // The flooder may wait for room: the passes go on until it is done.
    while (flooding && std::chrono::steady_clock::now() < until)
        pass();
    flood.join();
    EXPECT_EQ(peers.honestBytes, "hello");
    EXPECT_TRUE(whileFlooding) << "the other peer's bytes came only once the flood was over";
    EXPECT_TRUE(oneChunkPerPass);
    nettest::closeFd(honest);
}

// Descriptor numbers at and above FD_SETSIZE are waited on like any other.
TEST(DyadPosix, DescriptorsAboveFdSetSize) {
    ASSERT_GE(nettest::raiseDescriptorLimit(FD_SETSIZE + 200), FD_SETSIZE + 200) << "raise ulimit -n";
    Filler filler;
    for (int fd = 0; fd < FD_SETSIZE + 50;) {
        fd = open("/dev/null", O_RDONLY);
        ASSERT_GE(fd, 0);
        filler.fds.push_back(fd);
    }
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    EXPECT_GE(dyad_getSocket(listening), FD_SETSIZE);
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &echoAccept, nullptr);

    std::vector<int> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(nettest::connectLoopback(dyad_getPort(listening)));
        ASSERT_GE(peers.back(), FD_SETSIZE);
        ASSERT_TRUE(nettest::sendAll(peers.back(), "ping " + std::to_string(i)));
    }
    for (int i = 0; i < 8; ++i) {
        const std::string expected = "ping " + std::to_string(i);
        std::string got;
        ASSERT_TRUE(pumpUntil([&] {
            char buffer[64];
            const ssize_t n = recv(peers[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            return got.size() >= expected.size();
        }));
        EXPECT_EQ(got, expected);
    }
    for (int fd : peers)
        nettest::closeFd(fd);
}

namespace {

// The 32-bit build runs emulated on the build machine: fewer connections there.
constexpr int kLoadConnections = 1500;

struct LoadClient {
    dyad_Stream* stream = nullptr;
    std::string expected;
    std::string got;
    bool connected = false;
    static void onConnect(dyad_Event* e) {
        auto* self = static_cast<LoadClient*>(e->udata);
        self->connected = true;
        dyad_write(e->stream, self->expected.data(), static_cast<int>(self->expected.size()));
    }
    static void onData(dyad_Event* e) {
        static_cast<LoadClient*>(e->udata)->got.append(e->data, static_cast<std::size_t>(e->size));
    }
};

}  // namespace

// Echo through many connections at once, both ends streams of the library in
// one process, then all of them closed.
TEST(DyadPosix, EchoThroughManyConnections) {
    const long needed = 2L * kLoadConnections + 100;
    ASSERT_GE(nettest::raiseDescriptorLimit(needed), needed) << "raise ulimit -n to " << needed;
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &echoAccept, nullptr);
    const int port = dyad_getPort(listening);

    std::vector<LoadClient> clients(kLoadConnections);
    bool aboveSetSize = false;
    // In batches, so that the listen queue never overflows.
    for (int first = 0; first < kLoadConnections; first += 200) {
        const int last = std::min(kLoadConnections, first + 200);
        for (int i = first; i < last; ++i) {
            LoadClient& c = clients[static_cast<std::size_t>(i)];
            c.expected = "terminal " + std::to_string(i) + " " + pattern(static_cast<std::size_t>(i % 97));
            c.stream = dyad_newStream();
            dyad_addListener(c.stream, DYAD_EVENT_CONNECT, &LoadClient::onConnect, &c);
            dyad_addListener(c.stream, DYAD_EVENT_DATA, &LoadClient::onData, &c);
            ASSERT_EQ(dyad_connect(c.stream, "127.0.0.1", port), 0);
            aboveSetSize = aboveSetSize || dyad_getSocket(c.stream) >= FD_SETSIZE;
        }
        ASSERT_TRUE(pumpUntil([&] {
            for (int i = first; i < last; ++i) {
                if (!clients[static_cast<std::size_t>(i)].connected)
                    return false;
            }
            return true;
        }, 60));
    }
    EXPECT_TRUE(aboveSetSize);
    ASSERT_TRUE(pumpUntil([&] {
        for (const LoadClient& c : clients) {
            if (c.got.size() < c.expected.size())
                return false;
        }
        return true;
    }, 60));
    for (const LoadClient& c : clients)
        ASSERT_EQ(c.got, c.expected);
    EXPECT_EQ(dyad_getStreamCount(), 1 + 2 * kLoadConnections);

    for (LoadClient& c : clients)
        dyad_close(c.stream);
    ASSERT_TRUE(pumpUntil([&] { return dyad_getStreamCount() == 1; }, 60));
}

// Connections that come and go in a storm, half of them with a reset: every
// stream is freed and no descriptor is left behind.
TEST(DyadPosix, ConnectCloseStormLeavesNothingBehind) {
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    Accepted& accepted = lib.keep<Accepted>();
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &Accepted::onAccept, &accepted);
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &echoAccept, nullptr);
    pumpPasses(1);
    const int baseline = nettest::openDescriptorCount();

    const int rounds = sizeof(void*) == 4 ? 10 : 20;
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> peers;
        for (int i = 0; i < 50; ++i) {
            const int fd = nettest::connectLoopback(dyad_getPort(listening));
            ASSERT_GE(fd, 0);
            if (i % 3 == 0)
                nettest::sendAll(fd, "data before the end");
            peers.push_back(fd);
        }
        if (round % 2 == 0)
            pumpPasses(2);  // some are accepted before they go, some after
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (i % 2 == 0)
                nettest::resetClose(peers[i]);
            else
                nettest::closeFd(peers[i]);
        }
        pumpPasses(1);
    }
    const std::size_t total = static_cast<std::size_t>(rounds) * 50;
    ASSERT_TRUE(pumpUntil([&] {
        return accepted.streams.size() == total && accepted.events.count(DYAD_EVENT_CLOSE) == total &&
               dyad_getStreamCount() == 1;
    }, 60)) << accepted.streams.size() << " accepted, " << accepted.events.count(DYAD_EVENT_CLOSE) << " closed";
    EXPECT_EQ(accepted.events.count(DYAD_EVENT_ERROR), 0u);
    EXPECT_EQ(nettest::openDescriptorCount(), baseline);
}
