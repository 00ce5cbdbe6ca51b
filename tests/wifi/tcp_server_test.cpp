// TCPServer with a recording listener in place of the component object, and
// plain sockets on 127.0.0.1 as terminals. Each test runs under a watchdog:
// a deadlock aborts the program with a message instead of hanging it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DebugLogger.h"
#include "NetTestSupport.h"
#include "TCPServer.h"

namespace {

// Stands for the component object. Like the component, it holds its own lock
// while it answers (sendToClient), from the server thread as from the test's.
class RecordingListener final : public TCPServerListener {
public:
    struct Accepted {
        ClientId client;
        std::string address;
    };

    TCPServer* server = nullptr;
    std::atomic<bool> echo{false};

    void onConnectionAccept(ClientId client, const std::string& address) override {
        std::lock_guard<std::mutex> hold(lock_);
        accepted_.push_back({client, address});
        acceptedAt_[client] = std::chrono::steady_clock::now();
        changed_.notify_all();
    }
    void onConnectionClose(ClientId client) override {
        std::lock_guard<std::mutex> hold(lock_);
        closed_.insert(client);
        changed_.notify_all();
    }
    void onDataReceived(ClientId client, const std::string& address, const char* data, int size) override {
        std::lock_guard<std::mutex> hold(lock_);
        received_[client].append(data, static_cast<std::size_t>(size));
        addresses_[client] = address;
        if (echo)
            server->sendToClient(client, data, size);
        changed_.notify_all();
    }
    void onError(const std::string& message) override {
        std::lock_guard<std::mutex> hold(lock_);
        errors_.push_back(message);
    }
    void setServerError(long code, const std::wstring& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        serverErrors_.emplace_back(code, text);
    }
    // The connections that hold a packet waiting for its answer.
    bool holdsUnansweredPacket(ClientId client) override {
        std::lock_guard<std::mutex> hold(lock_);
        return busy_.count(client) != 0;
    }
    void setBusy(ClientId client) {
        std::lock_guard<std::mutex> hold(lock_);
        busy_.insert(client);
    }

    // An answer sent the way the component sends one: under its own lock.
    bool answer(ClientId client, const std::string& bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        return server->sendToClient(client, bytes.data(), static_cast<int>(bytes.size()));
    }

    // Waits until `count` connections were accepted; their ids in order.
    std::vector<ClientId> waitAccepted(std::size_t count, int seconds = 20) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return accepted_.size() >= count; });
        std::vector<ClientId> ids;
        for (const Accepted& a : accepted_)
            ids.push_back(a.client);
        return ids;
    }
    // Waits until `size` bytes came from the client (or it closed); what came.
    std::string waitReceived(ClientId client, std::size_t size, int seconds = 20) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, std::chrono::seconds(seconds),
                          [&] { return received_[client].size() >= size || closed_.count(client) != 0; });
        return received_[client];
    }
    // When the server took the connection in, on the clock it measures
    // silence by (the steady clock).
    std::chrono::steady_clock::time_point acceptedAt(ClientId client) {
        std::lock_guard<std::mutex> hold(lock_);
        return acceptedAt_[client];
    }
    std::vector<Accepted> accepted() {
        std::lock_guard<std::mutex> hold(lock_);
        return accepted_;
    }
    std::string addressOf(ClientId client) {
        std::lock_guard<std::mutex> hold(lock_);
        return addresses_[client];
    }
    std::vector<std::string> errors() {
        std::lock_guard<std::mutex> hold(lock_);
        return errors_;
    }
    std::vector<std::pair<long, std::wstring>> serverErrors() {
        std::lock_guard<std::mutex> hold(lock_);
        return serverErrors_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Accepted> accepted_;
    std::map<ClientId, std::chrono::steady_clock::time_point> acceptedAt_;
    std::set<ClientId> closed_;
    std::map<ClientId, std::string> received_;
    std::map<ClientId, std::string> addresses_;
    std::vector<std::string> errors_;
    std::vector<std::pair<long, std::wstring>> serverErrors_;
    std::set<ClientId> busy_;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        watchdog = std::make_unique<nettest::Watchdog>(
            ::testing::UnitTest::GetInstance()->current_test_info()->name(), 240);
        server = std::make_unique<TCPServer>();
        server->setListenerClass(&listener);
        listener.server = server.get();
    }
    void TearDown() override {
        if (server) {
            server->stop();
            server.reset();
        }
        watchdog.reset();
    }

    // Starts on a free port (another one when another program took it first).
    int startOnFreePort() {
        return nettest::startOnFreePort([this](int port) {
            server->setPort(port);
            return server->start();
        });
    }

    // A terminal connected to the server, with the id the server gave it.
    struct Terminal {
        int fd = -1;
        ClientId id = 0;
    };
    Terminal connectTerminal(int port, const char* from = nullptr, int receiveBuffer = 0) {
        const std::size_t before = listener.accepted().size();
        Terminal t;
        t.fd = nettest::connectLoopback(port, from, receiveBuffer);
        const auto ids = listener.waitAccepted(before + 1);
        if (ids.size() > before)
            t.id = ids[before];
        return t;
    }

    RecordingListener listener;
    std::unique_ptr<TCPServer> server;
    std::unique_ptr<nettest::Watchdog> watchdog;
};

std::string readLog(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(ServerTest, StartsListensAndStops) {
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    const std::string path = ::testing::TempDir() + "tcp_server_start_stop." + std::to_string(getpid()) + ".log";
    log->outputToFile(path.c_str());
    log->setEnabled(true);

    EXPECT_EQ(server->getPort(), TCPServer::kDefaultPort);
    EXPECT_FALSE(server->isRunning());
    dyad_Stream* stream = server->getStream();
    ASSERT_NE(stream, nullptr);
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->listeningPort(), port);
    EXPECT_EQ(server->getStream(), stream);  // the stream made by the constructor listens
    EXPECT_FALSE(server->start());           // already running

    const nettest::Watchdog quick("stop", 20);
    EXPECT_TRUE(server->stop());
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->getStream(), nullptr);
    EXPECT_TRUE(server->stop());  // not running: nothing to do
    EXPECT_LT(nettest::connectLoopback(port), 0);  // the listening socket is gone
    log->setEnabled(false);

    // Each line: the level character, the time, the source, the text.
    const std::string text = readLog(path);
    std::remove(path.c_str());
    const std::pair<char, const char*> expected[] = {
        {' ', "[serverThreadRunner]: Thread ID: ["}, {' ', "[start]: Server started"},
        {'!', "[start]: Server already running"},     {' ', "[stop]: Stopping server thread"},
        {' ', "[stop]: Server stopped"},              {'!', "[stop]: Server not running"}};
    for (const auto& e : expected) {
        const std::size_t at = text.find(e.second);
        ASSERT_NE(at, std::string::npos) << e.second << "\n" << text;
        const std::size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        EXPECT_EQ(text[lineStart], e.first) << e.second;
    }
}

// A port outside 1..65535 is refused before anything listens: never a
// random port reported as a success. No thread is left behind.
TEST_F(ServerTest, RefusesPortsOutsideTheRange) {
    int n = 0;
    for (int port : {0, -1, 65536, 70000, INT_MIN, INT_MAX}) {
        server->setPort(port);
        EXPECT_FALSE(server->start()) << port;
        EXPECT_FALSE(server->isRunning()) << port;
        ++n;
        const auto errors = listener.errors();
        ASSERT_EQ(errors.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(errors.back(), "invalid port " + std::to_string(port));
        const auto serverErrors = listener.serverErrors();
        ASSERT_EQ(serverErrors.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(serverErrors.back().first, 666);
        EXPECT_EQ(serverErrors.back().second, L"Не удалось запустить TCP сервер");
        EXPECT_TRUE(server->stop());
    }
    EXPECT_TRUE(listener.accepted().empty());
    EXPECT_NE(startOnFreePort(), 0);  // a valid port afterwards works
}

// A busy port: start fails with the library's error and error 666; stop
// afterwards is harmless, and a later start on a free port listens on the
// same stream.
TEST_F(ServerTest, BusyPortFailsCleanly) {
    int busy = 0;
    const int holder = nettest::holdPort(busy);
    ASSERT_GE(holder, 0);

    dyad_Stream* stream = server->getStream();
    server->setPort(busy);
    EXPECT_FALSE(server->start());
    EXPECT_FALSE(server->isRunning());
    const auto errors = listener.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("could not bind socket (", 0), 0u) << errors[0];
    const auto serverErrors = listener.serverErrors();
    ASSERT_EQ(serverErrors.size(), 1u);
    EXPECT_EQ(serverErrors[0].first, 666);
    EXPECT_TRUE(server->stop());
    EXPECT_TRUE(server->stop());

    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(server->getStream(), stream);
    const auto t = connectTerminal(port);
    EXPECT_NE(t.id, 0u);
    nettest::closeFd(t.fd);
    nettest::closeFd(holder);

    // A server that failed to start can be destroyed at once, without a stop.
    EXPECT_TRUE(server->stop());
    server.reset();
    server = std::make_unique<TCPServer>();
    server->setListenerClass(&listener);
    listener.server = server.get();
    int taken = 0;
    const int again = nettest::holdPort(taken);
    ASSERT_GE(again, 0);
    server->setPort(taken);
    EXPECT_FALSE(server->start());
    server.reset();
    nettest::closeFd(again);
}

// Ids come from a counter: a new connection never gets the id of a closed
// one, though the library may reuse the closed stream's memory, and bytes for
// a closed connection go nowhere.
TEST_F(ServerTest, ClientIdsAreNeverReused) {
    listener.echo = true;
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(server->isConnected(0));
    EXPECT_FALSE(server->sendToClient(0, "x", 1));

    std::vector<ClientId> closed;
    ClientId last = 0;
    for (int round = 0; round < 20; ++round) {
        auto t = connectTerminal(port);
        ASSERT_GT(t.id, last);
        last = t.id;
        EXPECT_TRUE(server->isConnected(t.id));
        for (ClientId old : closed) {
            EXPECT_FALSE(server->isConnected(old));
            EXPECT_FALSE(listener.answer(old, "for the closed one"));
        }
        const std::string ping = "ping " + std::to_string(round);
        ASSERT_TRUE(nettest::sendAll(t.fd, ping));
        EXPECT_EQ(nettest::readFor(t.fd, ping.size()), ping);  // the echo, nothing else
        EXPECT_EQ(listener.addressOf(t.id), "127.0.0.1");
        ASSERT_TRUE(listener.answer(t.id, "mine"));
        EXPECT_EQ(nettest::readFor(t.fd, 4), "mine");
        nettest::closeFd(t.fd);
        ASSERT_TRUE(nettest::eventually([&] { return !server->isConnected(t.id); }));
        EXPECT_FALSE(listener.answer(t.id, "late"));
        closed.push_back(t.id);
    }
    for (const auto& a : listener.accepted())
        EXPECT_EQ(a.address, "127.0.0.1");
}

// An answer queued by another thread wakes the server at once: with a wait
// of 30 s per pass it still arrives at once, and stop does not wait either.
TEST_F(ServerTest, AnswersLeaveAtOnce) {
    server->setPassTimeout(30);
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    auto t = connectTerminal(port);
    ASSERT_NE(t.id, 0u);
    ASSERT_TRUE(nettest::sendAll(t.fd, "Q1"));
    EXPECT_EQ(listener.waitReceived(t.id, 2), "Q1");
    for (int i = 0; i < 5; ++i) {
        const std::string answer = "answer " + std::to_string(i);
        ASSERT_TRUE(listener.answer(t.id, answer));
        EXPECT_EQ(nettest::readFor(t.fd, answer.size(), 10000), answer);
    }
    const nettest::Watchdog quick("stop with a long pass", 15);
    EXPECT_TRUE(server->stop());
    nettest::closeFd(t.fd);
}

// A peer that never reads its answers cannot make the server hold an
// unbounded amount of output: its connection is closed.
TEST_F(ServerTest, OutputForAPeerThatDoesNotReadIsCapped) {
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    auto t = connectTerminal(port);
    ASSERT_NE(t.id, 0u);
    const std::string chunk(64 * 1024, 'a');
    std::size_t sent = 0;
    const std::size_t ceiling = 256u << 20;
    while (sent < ceiling && server->isConnected(t.id)) {
        if (listener.answer(t.id, chunk))
            sent += chunk.size();
        else
            std::this_thread::yield();  // the queue is full until the server thread hands it over
    }
    EXPECT_TRUE(nettest::eventually([&] { return !server->isConnected(t.id); }, 30))
        << sent << " bytes queued and the connection is still open";
    EXPECT_LT(sent, ceiling);
    EXPECT_TRUE(nettest::waitForClose(t.fd, 30000));
    nettest::closeFd(t.fd);

    // While no server thread hands the output over, the queue of a
    // connection holds at most the limit.
    auto u = connectTerminal(port);
    ASSERT_TRUE(server->stop());
    const std::string half(TCPServer::kMaxPendingOutput / 2, 'b');
    EXPECT_TRUE(listener.answer(u.id, half));
    EXPECT_TRUE(listener.answer(u.id, half));
    EXPECT_FALSE(listener.answer(u.id, "x"));
    EXPECT_TRUE(server->isConnected(u.id));
    nettest::closeFd(u.fd);
}

// Peers that never read (X on 127.0.0.66, Y on 127.0.0.67, four connections
// each) are sent answers far beyond every bound of output, while H
// (127.0.0.1) reads each of its own. The output the server holds never
// passes the bound of all, nor an address's share; the bounds close
// connections of X and Y, or refuse their answers (X and Y holding about as
// much, neither gives way to the other), and every answer to H is taken and
// arrives. The log names the addresses whose connections were closed or
// whose answers were refused, never H's.
TEST_F(ServerTest, OutputHeldIsBoundedPerAddressAndInAll) {
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    const std::string path = ::testing::TempDir() + "tcp_server_output." + std::to_string(getpid()) + ".log";
    log->outputToFile(path.c_str());
    log->setEnabled(true);
    const char* const X = "127.0.0.66";
    const char* const Y = "127.0.0.67";
    // A connection's own bound above an address's share: a connection never
    // reaches it before its address does (the kernel takes more of one
    // connection's output than of another's, so with a lower bound a
    // connection was now and then closed for its own output first).
    wqt::OutputLimits limits;
    limits.perConnection = 1024 * 1024;
    limits.perPeer = 512 * 1024;
    limits.all = 768 * 1024;
    server->setOutputLimits(limits);
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    std::vector<Terminal> hoarders;
    for (const char* peer : {X, Y}) {
        for (int i = 0; i < 4; ++i) {
            hoarders.push_back(connectTerminal(port, peer, 4096));
            ASSERT_NE(hoarders.back().id, 0u);
        }
    }
    auto h = connectTerminal(port);
    ASSERT_NE(h.id, 0u);
    const std::string chunk(32 * 1024, 'o');
    std::size_t peak = 0;
    std::size_t peakOfX = 0;
    std::size_t peakOfY = 0;
    const auto closedHoarders = [&] {
        return std::count_if(hoarders.begin(), hoarders.end(), [&](const Terminal& t) { return !server->isConnected(t.id); });
    };
    int refused = 0;  // answers to X or Y refused (for room, or their connection being closed)
    // Until the bounds have closed a connection of X or Y or refused one of
    // their answers, with both holding output (more than one address's
    // share in all), and two rounds more. The kernel takes megabytes of each
    // connection's output first, as much as it likes: how many rounds that
    // takes depends on the machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int round = 0;
    int roundsUnderTheBounds = 0;
    while (roundsUnderTheBounds < 3 && std::chrono::steady_clock::now() < deadline) {
        ++round;
        for (const Terminal& t : hoarders) {
            if (server->isConnected(t.id) && !listener.answer(t.id, chunk))
                ++refused;
        }
        peak = std::max(peak, server->outputHeld());
        peakOfX = std::max(peakOfX, server->outputHeldBy(X));
        peakOfY = std::max(peakOfY, server->outputHeldBy(Y));
        const std::string answer = "answer " + std::to_string(round);
        ASSERT_TRUE(listener.answer(h.id, answer)) << round;
        ASSERT_EQ(nettest::readFor(h.fd, answer.size()), answer) << round;
        if ((refused > 0 || closedHoarders() > 0) && peak > limits.perPeer)
            ++roundsUnderTheBounds;
    }
    EXPECT_GT(roundsUnderTheBounds, 0) << "the bounds never acted on the peers that do not read, in " << round
                                       << " rounds";
    EXPECT_LE(peak, limits.all);
    EXPECT_GT(peak, limits.perPeer) << "the peers that do not read never made the server hold output";
    EXPECT_LE(peakOfX, limits.perPeer);
    EXPECT_LE(peakOfY, limits.perPeer);
    EXPECT_LE(server->outputHeld(), limits.all);
    // What the bounds did, with X's or Y's address: connections closed, or
    // (X and Y holding about as much) answers refused. A close is written by
    // the server thread's next pass, before the peers go (a peer that has
    // gone is closed for that, and nothing is said about its output).
    const auto boundsNamed = [](const std::string& text) {
        return text.find("Too much output waiting for [127.0.0.6") != std::string::npos ||
               text.find("] of [127.0.0.6") != std::string::npos;
    };
    EXPECT_TRUE(nettest::eventually([&] { return boundsNamed(readLog(path)); }, 30)) << readLog(path);
    for (const Terminal& t : hoarders)
        nettest::closeFd(t.fd);
    nettest::closeFd(h.fd);
    EXPECT_TRUE(nettest::eventually([&] { return server->outputHeld() == 0; }));
    log->setEnabled(false);
    const std::string text = readLog(path);
    std::remove(path.c_str());
    EXPECT_EQ(text.find("output waiting for [127.0.0.1]"), std::string::npos) << text;
    EXPECT_EQ(text.find("of [127.0.0.1]"), std::string::npos) << text;
}

// A connection silent for longer than the idle limit is closed; one that
// talks stays. The talking terminal sends a byte every 100 ms. The server
// looks for silence at the start of each pass, on the steady clock: a byte
// sent more than the limit after the server took the connection in, read,
// and another byte read after it show that a pass after the limit found the
// connection open and left it so. A machine that stalls longer than the
// limit (the test's thread or the server's) makes the server close it,
// rightly: the terminal then begins again on a new connection.
TEST_F(ServerTest, IdleConnectionsAreClosed) {
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::milliseconds(400);
    server->setIdleLimit(0.4);
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    auto silent = connectTerminal(port);
    ASSERT_NE(silent.id, 0u);
    bool kept = false;
    int connections = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (!kept && Clock::now() < deadline) {
        auto talking = connectTerminal(port);
        ASSERT_NE(talking.id, 0u);
        ++connections;
        const Clock::time_point accepted = listener.acceptedAt(talking.id);
        Clock::time_point sentBefore = accepted;  // when the byte before the last was sent
        for (std::size_t bytes = 1;; ++bytes) {
            const Clock::time_point sentAt = Clock::now();
            if (!nettest::sendAll(talking.fd, ".") || listener.waitReceived(talking.id, bytes).size() < bytes)
                break;  // closed
            if (sentBefore - accepted > limit) {
                kept = true;
                break;
            }
            sentBefore = sentAt;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        nettest::closeFd(talking.fd);
    }
    EXPECT_TRUE(kept) << "no connection that talked was kept past the limit (" << connections << " connections)";
    EXPECT_TRUE(nettest::waitForClose(silent.fd, 20000));
    EXPECT_TRUE(nettest::eventually([&] { return !server->isConnected(silent.id); }));
    nettest::closeFd(silent.fd);
}

// At the bound, a new connection takes the place of the longest silent
// connection of the peer holding the most - only when that peer holds more
// than the newcomer's would, and never of a connection with a packet that
// waits for its answer; otherwise the new connection is refused. A peer of
// many connections (X, 127.0.0.66) never closes an honest terminal's (H,
// 127.0.0.1), however long H has been silent.
TEST_F(ServerTest, ConnectionBoundTakesFromThePeerHoldingTheMost) {
    const char* const X = "127.0.0.66";
    const char* const H = "127.0.0.1";
    server->setConnectionLimit(4);
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    // H sent a packet and waits for its answer; then X opens three connections.
    Terminal h = connectTerminal(port, H);
    ASSERT_NE(h.id, 0u);
    ASSERT_TRUE(nettest::sendAll(h.fd, "request"));
    EXPECT_EQ(listener.waitReceived(h.id, 7), "request");
    listener.setBusy(h.id);
    std::vector<Terminal> x;
    for (int i = 0; i < 3; ++i) {
        x.push_back(connectTerminal(port, X));
        ASSERT_NE(x.back().id, 0u);
    }
    // X's fourth: X holds the most, it is refused (closed at once, never reported).
    const std::size_t accepted = listener.accepted().size();
    const int refused = nettest::connectLoopback(port, X);
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(nettest::waitForClose(refused, 20000));
    nettest::closeFd(refused);
    EXPECT_EQ(listener.accepted().size(), accepted);
    // H's second: X's longest silent connection gives way.
    ASSERT_TRUE(nettest::sendAll(x[0].fd, "."));
    EXPECT_EQ(listener.waitReceived(x[0].id, 1), ".");
    Terminal h2 = connectTerminal(port, H);
    ASSERT_NE(h2.id, 0u);
    EXPECT_TRUE(nettest::waitForClose(x[1].fd, 20000));
    EXPECT_TRUE(nettest::eventually([&] { return !server->isConnected(x[1].id); }));
    // H and X hold two each: H's third is refused, and so is a third peer's
    // while X's connections wait for answers.
    const int third = nettest::connectLoopback(port, H);
    EXPECT_TRUE(nettest::waitForClose(third, 20000));
    nettest::closeFd(third);
    listener.setBusy(x[0].id);
    listener.setBusy(x[2].id);
    const int other = nettest::connectLoopback(port, "127.0.0.7");
    EXPECT_TRUE(nettest::waitForClose(other, 20000));
    nettest::closeFd(other);
    // H's connection that waits for its answer was never touched.
    EXPECT_TRUE(server->isConnected(h.id));
    ASSERT_TRUE(listener.answer(h.id, "answer"));
    EXPECT_EQ(nettest::readFor(h.fd, 6), "answer");
    for (const Terminal* t : {&h, &h2, &x[0], &x[1], &x[2]})
        nettest::closeFd(t->fd);
}

// The bound follows the process's descriptor limit (less a quarter of it for
// the rest of the process), and at most the connection limit.
TEST_F(ServerTest, ConnectionBoundFollowsTheDescriptorLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};
    const std::size_t open = static_cast<std::size_t>(nettest::openDescriptorCount());
    struct Case {
        std::size_t descriptors;
        std::size_t limit;
        std::size_t bound;
    };
    for (const Case& c : {Case{1024, TCPServer::kMaxConnections, 768}, Case{1024, 100, 100},
                          Case{8192, TCPServer::kMaxConnections, 4096}, Case{4096, 5000, 3072}}) {
        if (c.descriptors > saved.rlim_max || c.descriptors < open + 16)
            continue;  // this machine's hard limit does not allow the case
        rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(c.descriptors);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        server->setConnectionLimit(c.limit);
        EXPECT_EQ(server->connectionBound(), c.bound) << c.descriptors << " descriptors, limit " << c.limit;
    }
}

// No descriptor left for a new connection: the server accepts and closes it
// (the backlog does not stall), logs the peer once, and makes room from the
// peer holding the most, so the next terminal of another peer gets in at
// once; once descriptors are free, connections are served as before.
TEST_F(ServerTest, NoDescriptorLeftRefusesThePeerHoldingTheMost) {
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    const std::string path = ::testing::TempDir() + "tcp_server_descriptors." + std::to_string(getpid()) + ".log";
    log->outputToFile(path.c_str());
    log->setEnabled(true);
    listener.echo = true;
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    {
        // One exchange while descriptors are free (the sanitizers' first
        // checks of a type need a descriptor of their own).
        Terminal warm = connectTerminal(port);
        ASSERT_TRUE(nettest::sendAll(warm.fd, "warm"));
        EXPECT_EQ(nettest::readFor(warm.fd, 4), "warm");
        nettest::closeFd(warm.fd);
        ASSERT_TRUE(nettest::eventually([&] { return !server->isConnected(warm.id); }));
    }
    // The terminals' sockets exist before the limit falls: X's 40 and H's.
    const auto socketFrom = [](const char* from) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        ::inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
        return fd;
    };
    std::vector<int> x;
    for (int i = 0; i < 40; ++i)
        x.push_back(socketFrom("127.0.0.66"));
    const int h = socketFrom("127.0.0.1");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (int fd = 0; fd < 65536 && fd < static_cast<int>(saved.rlim_cur); ++fd)
        highest = ::fcntl(fd, F_GETFD) != -1 ? fd : highest;
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 1 + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Exactly 16 descriptors are left: every free one below the limit is
    // taken, then 16 are given back.
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    for (int i = 0; i < 16 && !fillers.empty(); ++i) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // X fills every descriptor there is and more: its surplus is closed at once.
    int closed = 0;
    for (int fd : x)
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (int fd : x)
        closed += nettest::waitForClose(fd, 200) ? 1 : 0;
    // H gets in at once and is served.
    EXPECT_EQ(::connect(h, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(nettest::sendAll(h, "honest"));
    const std::string echoed = nettest::readFor(h, 6, 20000);
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(echoed, "honest");
    EXPECT_GT(closed, 0) << "nothing of X was refused";
    EXPECT_LT(closed, 40) << "X got no connection at all";
    for (int fd : x)
        ::close(fd);
    ::close(h);
    log->setEnabled(false);
    const std::string text = readLog(path);
    std::remove(path.c_str());
    const std::string line = "Too many connections (";
    const std::string refused = "connections of [127.0.0.66] refused: no descriptor left";
    EXPECT_NE(text.find(refused), std::string::npos) << text;
    // Once per episode, not once per connection.
    std::size_t count = 0;
    for (std::size_t at = text.find(refused); at != std::string::npos; at = text.find(refused, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_EQ(text.find("[127.0.0.1] refused"), std::string::npos) << text;
}

// A peer that resets while a large answer is on its way: the connection
// closes, the process gets no SIGPIPE, the server serves on.
TEST_F(ServerTest, PeerResetDuringAnAnswer) {
    struct sigaction action {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    ASSERT_EQ(action.sa_handler, SIG_DFL);
    listener.echo = true;
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    for (int round = 0; round < 10; ++round) {
        auto t = connectTerminal(port);
        ASSERT_NE(t.id, 0u);
        const std::string big(TCPServer::kMaxPendingOutput / 2, 'r');
        ASSERT_TRUE(listener.answer(t.id, big));
        nettest::readFor(t.fd, static_cast<std::size_t>(round) * 1000, 1000);  // read a little, or nothing
        nettest::resetClose(t.fd);
        ASSERT_TRUE(listener.answer(t.id, big) || !server->isConnected(t.id));
        ASSERT_TRUE(nettest::eventually([&] { return !server->isConnected(t.id); }));
    }
    auto alive = connectTerminal(port);
    ASSERT_TRUE(nettest::sendAll(alive.fd, "still here"));
    EXPECT_EQ(nettest::readFor(alive.fd, 10), "still here");
    nettest::closeFd(alive.fd);
}

// Open connections survive a stop: the next start serves them again, under
// the same ids.
TEST_F(ServerTest, StopThenStartKeepsConnections) {
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    auto t = connectTerminal(port);
    ASSERT_NE(t.id, 0u);
    ASSERT_TRUE(server->stop());
    EXPECT_TRUE(server->isConnected(t.id));
    ASSERT_TRUE(nettest::sendAll(t.fd, "while stopped"));
    ASSERT_TRUE(listener.answer(t.id, "queued"));
    server->setPort(port);
    ASSERT_TRUE(server->start());
    EXPECT_EQ(listener.waitReceived(t.id, 13), "while stopped");
    EXPECT_EQ(nettest::readFor(t.fd, 6), "queued");
    nettest::closeFd(t.fd);
}

// Connections that come and go in a storm (orderly closes and resets, some
// with data): every one is accepted, ends, and the server serves on.
TEST_F(ServerTest, ConnectCloseStorm) {
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    const int rounds = sizeof(void*) == 4 ? 8 : 30;
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> fds;
        for (int i = 0; i < 50; ++i) {
            const int fd = nettest::connectLoopback(port);
            ASSERT_GE(fd, 0);
            if (i % 4 == 0)
                nettest::sendAll(fd, "Q1A");
            fds.push_back(fd);
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (i % 2 == 0)
                nettest::resetClose(fds[i]);
            else
                nettest::closeFd(fds[i]);
        }
    }
    const auto ids = listener.waitAccepted(static_cast<std::size_t>(rounds) * 50, 60);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(rounds) * 50);
    EXPECT_TRUE(nettest::eventually([&] {
        for (ClientId id : ids) {
            if (server->isConnected(id))
                return false;
        }
        return true;
    }, 60));
    listener.echo = true;
    auto alive = connectTerminal(port);
    ASSERT_TRUE(nettest::sendAll(alive.fd, "after the storm"));
    EXPECT_EQ(nettest::readFor(alive.fd, 15), "after the storm");
    nettest::closeFd(alive.fd);
}

// Starts and stops while terminals connect, send and read, and answers are
// queued from the test's thread: no deadlock (the watchdog), every start
// listens, every stop returns.
TEST_F(ServerTest, StartStopLoopsUnderTraffic) {
    const nettest::Watchdog loops("start/stop loops under traffic", 180);
    listener.echo = true;
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    std::atomic<bool> finished{false};
    std::atomic<int> echoed{0};
    std::vector<std::thread> terminals;
    for (int k = 0; k < 4; ++k) {
        terminals.emplace_back([&, k] {
            for (int i = 0; !finished && i < 100000; ++i) {
                const int fd = nettest::connectLoopback(port);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                const std::string ping = "T" + std::to_string(k) + "#" + std::to_string(i);
                if (nettest::sendAll(fd, ping, 2000) && nettest::readFor(fd, ping.size(), 200) == ping)
                    ++echoed;
                if (i % 3 == 0)
                    nettest::resetClose(fd);
                else
                    nettest::closeFd(fd);
            }
        });
    }
    const int cycles = sizeof(void*) == 4 ? 10 : 40;
    int started = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (const auto& a : listener.accepted()) {
            listener.answer(a.client, "A");
            server->isConnected(a.client);
        }
        EXPECT_TRUE(server->stop());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        started += server->start() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    finished = true;
    for (auto& t : terminals)
        t.join();
    EXPECT_EQ(started, cycles);
    EXPECT_GT(echoed.load(), 0);
    EXPECT_TRUE(server->stop());
}

// Echo through many connections at once.
TEST_F(ServerTest, EchoThroughManyConnections) {
    const int connections = 1500;
    const long needed = 2L * connections + 100;
    ASSERT_GE(nettest::raiseDescriptorLimit(needed), needed) << "raise ulimit -n to " << needed;
    listener.echo = true;
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        const int fd = nettest::connectLoopback(port);
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
        if (i % 100 == 99)
            listener.waitAccepted(static_cast<std::size_t>(i + 1));  // keep the listen queue short
    }
    const auto ids = listener.waitAccepted(static_cast<std::size_t>(connections), 60);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(connections));
    for (int i = 0; i < connections; ++i)
        ASSERT_TRUE(nettest::sendAll(fds[static_cast<std::size_t>(i)], "terminal " + std::to_string(i) + ";"));
    for (int i = 0; i < connections; ++i) {
        const std::string expected = "terminal " + std::to_string(i) + ";";
        ASSERT_EQ(nettest::readFor(fds[static_cast<std::size_t>(i)], expected.size()), expected) << i;
    }
    for (int fd : fds)
        nettest::closeFd(fd);
    EXPECT_TRUE(nettest::eventually([&] {
        for (ClientId id : ids) {
            if (server->isConnected(id))
                return false;
        }
        return true;
    }, 60));
}

// One server per process: a second one refuses to start and, destroyed,
// leaves the first one serving.
TEST_F(ServerTest, SecondServerRefusesToStart) {
    listener.echo = true;
    const int port = startOnFreePort();
    ASSERT_NE(port, 0);
    {
        RecordingListener other;
        TCPServer second;
        second.setListenerClass(&other);
        second.setPort(port);  // refused before any bind
        EXPECT_FALSE(second.start());
        ASSERT_EQ(other.errors().size(), 1u);
        EXPECT_EQ(other.errors()[0], "another TCP server runs in this process");
        EXPECT_TRUE(second.stop());
    }
    auto t = connectTerminal(port);
    ASSERT_TRUE(nettest::sendAll(t.fd, "first"));
    EXPECT_EQ(nettest::readFor(t.fd, 5), "first");
    nettest::closeFd(t.fd);

    // A server made while another runs starts once that one is gone.
    RecordingListener later;
    TCPServer waiting;
    waiting.setListenerClass(&later);
    EXPECT_FALSE(waiting.start());
    server->stop();
    server.reset();
    EXPECT_NE(nettest::startOnFreePort([&](int p) {
                  waiting.setPort(p);
                  return waiting.start();
              }),
              0);
    EXPECT_TRUE(waiting.stop());
}
