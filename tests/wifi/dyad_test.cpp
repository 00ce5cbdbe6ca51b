// The stream event library through its C interface only, both ends of every
// connection being streams of the library on 127.0.0.1 (Linux and Windows).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "DyadHarness.h"

using dyadtest::echoAccept;
using dyadtest::Fresh;
using dyadtest::pumpPasses;
using dyadtest::pumpUntil;
using dyadtest::Recorder;

namespace {

// Listening stream plus the streams it accepted, recorded.
struct Server {
    // Set by start(). port() hands it straight to the library, so call port() only after start()
    // has returned true.
    dyad_Stream* listening = nullptr;
    // In the order of acceptance. The library owns the streams: a closed one is freed by the next
    // pass, so its entry here may be read after the close event but not after another dyad_update.
    std::vector<dyad_Stream*> accepted;
    Recorder events;  // of the accepted streams

    // Read once for each accepted connection, so it must be set before the client connects; a
    // later change does not reach streams already accepted.
    bool lines = false;  // the accepted streams get a line listener too

    // Called by the library with the Server that start() registered as user data. The Server must
    // therefore stay at its address as long as the listening stream lives, which is why the tests
    // create it through lib.keep.
    static void onAccept(dyad_Event* e) {
        auto* self = static_cast<Server*>(e->udata);
        self->accepted.push_back(e->remote);
        self->events.attach(e->remote,
                            {DYAD_EVENT_DATA, DYAD_EVENT_CLOSE, DYAD_EVENT_ERROR, DYAD_EVENT_READY, DYAD_EVENT_TIMEOUT});
        if (self->lines)
            self->events.attach(e->remote, {DYAD_EVENT_LINE});
    }
    bool start() {
        listening = dyadtest::listenOnLoopback();
        if (listening == nullptr)
            return false;
        dyad_addListener(listening, DYAD_EVENT_ACCEPT, &Server::onAccept, this);
        return true;
    }
    int port() const { return dyad_getPort(listening); }
};

// A connected client stream, recorded.
dyad_Stream* connectClient(int port, Recorder& events) {
    dyad_Stream* s = dyad_newStream();
    // Attached before dyad_connect, so that events raised during the connect call are recorded
    // too. DESTROY is left out; a test that wants it attaches it itself.
    events.attach(s, {DYAD_EVENT_CONNECT, DYAD_EVENT_DATA, DYAD_EVENT_CLOSE, DYAD_EVENT_ERROR, DYAD_EVENT_READY,
                      DYAD_EVENT_TIMEOUT});
    // Catches only a failure known at once. A port where nobody listens still gives 0 here and
    // shows up later as ERROR and CLOSE events, as ConnectToAClosedPortFails expects.
    if (dyad_connect(s, "127.0.0.1", port) != 0)
        return nullptr;
    return s;
}

}  // namespace

TEST(Dyad, VersionAndANewStream) {
    Fresh lib;
    EXPECT_STREQ(dyad_getVersion(), "0.2.1");
    // The bound is about 50 years in seconds, so a clock that counts from the start of the machine
    // would fail here.
    EXPECT_GT(dyad_getTime(), 1.6e9);  // seconds since 1970 on the wall clock

    Recorder& r = lib.keep<Recorder>();
    dyad_Stream* s = dyad_newStream();
    // Only DESTROY is recorded, so seen[0] below can be nothing else.
    r.attach(s, {DYAD_EVENT_DESTROY});
    EXPECT_EQ(dyad_getState(s), DYAD_STATE_CLOSED);
    EXPECT_STREQ(dyad_getAddress(s), "");
    EXPECT_EQ(dyad_getBytesSent(s), 0);
    EXPECT_EQ(dyad_getStreamCount(), 1);
    // Not made to listen or connect: freed by the next pass.
    dyad_update();
    EXPECT_EQ(dyad_getStreamCount(), 0);
    ASSERT_EQ(r.count(DYAD_EVENT_DESTROY), 1u);
    EXPECT_EQ(r.seen[0].msg, "the stream has been destroyed");
}

TEST(Dyad, ListenAcceptConnectAndEcho) {
    Fresh lib;
    Recorder& listenEvents = lib.keep<Recorder>();
    dyad_Stream* listening = dyad_newStream();
    // ACCEPT gets two listeners, this recorder and echoAccept on the next line; one accepted
    // connection has to reach both.
    listenEvents.attach(listening, {DYAD_EVENT_LISTEN, DYAD_EVENT_ACCEPT});
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &echoAccept, nullptr);
    // Port 0 lets the system pick a free port, which dyad_getPort then reports. The backlog of 64
    // leaves room for the 20 clients, which all begin to connect before any pass accepts one.
    ASSERT_EQ(dyad_listenEx(listening, "127.0.0.1", 0, 1, 64), 0);
    EXPECT_EQ(dyad_getState(listening), DYAD_STATE_LISTENING);
    EXPECT_STREQ(dyad_getAddress(listening), "127.0.0.1");
    const int port = dyad_getPort(listening);
    ASSERT_GT(port, 0);
    // No pass has run yet: the LISTEN event is raised inside dyad_listenEx itself.
    ASSERT_EQ(listenEvents.count(DYAD_EVENT_LISTEN), 1u);
    EXPECT_EQ(listenEvents.seen[0].msg, "socket is listening");

    constexpr int kClients = 20;
    // One recorder per client, kept by lib because the streams hold pointers to them for as long
    // as they live.
    auto& clientEvents = lib.keep<std::array<Recorder, kClients>>();
    dyad_Stream* clients[kClients];
    for (int i = 0; i < kClients; ++i) {
        clients[i] = connectClient(port, clientEvents[i]);
        ASSERT_NE(clients[i], nullptr);
        // dyad_connect only begins the connection; the state changes to CONNECTED in a later pass.
        EXPECT_EQ(dyad_getState(clients[i]), DYAD_STATE_CONNECTING);
    }
    ASSERT_TRUE(pumpUntil([&] {
        for (auto& r : clientEvents) {
            if (r.count(DYAD_EVENT_CONNECT) == 0)
                return false;
        }
        return true;
    }));
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(dyad_getState(clients[i]), DYAD_STATE_CONNECTED);
        EXPECT_STREQ(dyad_getAddress(clients[i]), "127.0.0.1");
        EXPECT_EQ(dyad_getPort(clients[i]), port);  // the peer's port
        EXPECT_EQ(clientEvents[i].of(DYAD_EVENT_CONNECT)[0].msg, "connected to server");
        dyad_writef(clients[i], "hello %d", i);
    }
    // Compares the joined bytes, not single events, since TCP may deliver an echo in more than one
    // piece.
    ASSERT_TRUE(pumpUntil([&] {
        for (int i = 0; i < kClients; ++i) {
            if (clientEvents[i].joined() != "hello " + std::to_string(i))
                return false;
        }
        return true;
    })) << clientEvents[0].joined();

    const auto accepts = listenEvents.of(DYAD_EVENT_ACCEPT);
    ASSERT_EQ(accepts.size(), static_cast<std::size_t>(kClients));
    for (const auto& a : accepts) {
        EXPECT_EQ(a.msg, "accepted connection");
        EXPECT_EQ(a.stream, listening);
        ASSERT_NE(a.remote, nullptr);
        EXPECT_STREQ(dyad_getAddress(a.remote), "127.0.0.1");
        EXPECT_GT(dyad_getPort(a.remote), 0);
        // The echo returns just what it received, and every client already has its whole text
        // back, so the two counters of each accepted stream must agree.
        EXPECT_EQ(dyad_getBytesReceived(a.remote), dyad_getBytesSent(a.remote));
    }
    // The listening stream plus both ends of each connection: 1 + 2 * 20 = 41.
    EXPECT_EQ(dyad_getStreamCount(), 1 + 2 * kClients);
}

TEST(Dyad, BusyPortFailsWithTheSystemText) {
    Fresh lib;
    dyad_Stream* first = dyadtest::listenOnLoopback();
    ASSERT_NE(first, nullptr);
    Recorder& r = lib.keep<Recorder>();
    dyad_Stream* second = dyad_newStream();
    r.attach(second, {DYAD_EVENT_ERROR, DYAD_EVENT_CLOSE, DYAD_EVENT_LISTEN});
    EXPECT_EQ(dyad_listenEx(second, "127.0.0.1", dyad_getPort(first), 1, 256), -1);
    // Both events were raised before dyad_listenEx returned, as no pass has run: first the error,
    // then the close.
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0].type, DYAD_EVENT_ERROR);
    // rfind from position 0 is a test for a prefix. The words in the parentheses come from the
    // system and differ between platforms, so only the text around them is compared.
    EXPECT_EQ(r.seen[0].msg.rfind("could not bind socket (", 0), 0u) << r.seen[0].msg;
    EXPECT_EQ(r.seen[0].msg.back(), ')');
    EXPECT_EQ(r.seen[1].type, DYAD_EVENT_CLOSE);
    EXPECT_EQ(dyad_getState(second), DYAD_STATE_CLOSED);
    EXPECT_EQ(dyad_getState(first), DYAD_STATE_LISTENING);  // the first keeps its port
}

TEST(Dyad, ReceivesComeInOrderInChunksOfAtMost8191) {
    Fresh lib;
    Server& server = lib.keep<Server>();
    ASSERT_TRUE(server.start());
    Recorder& c = lib.keep<Recorder>();
    dyad_Stream* client = connectClient(server.port(), c);
    // Waits for both ends: the client can be connected before the server has accepted it, and
    // accepted[0] is used below.
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CONNECT) == 1 && server.accepted.size() == 1; }));

    std::string sent;
    // Counting numbers (0,1,2,...) make any lost, doubled or swapped piece show up in the
    // comparison with what arrived.
    for (int i = 0; sent.size() < 100000; ++i)
        sent += std::to_string(i) + ",";
    // Written in pieces of odd sizes within one pass: they leave together.
    for (std::size_t at = 0; at < sent.size(); at += 777)
        dyad_write(client, sent.data() + at, static_cast<int>(std::min<std::size_t>(777, sent.size() - at)));
    // At least, not exactly: surplus bytes then end the wait and fail the comparison below,
    // instead of running into the time limit.
    ASSERT_TRUE(pumpUntil([&] { return server.events.joined().size() >= sent.size(); }));
    EXPECT_EQ(server.events.joined(), sent);
    for (const auto& d : server.events.of(DYAD_EVENT_DATA)) {
        // With this limit the 100000 bytes or more need at least 13 events (12 * 8191 = 98292).
        EXPECT_LE(d.data.size(), 8191u);
        EXPECT_EQ(d.msg, "received data");
    }
    EXPECT_EQ(dyad_getBytesSent(client), static_cast<int>(sent.size()));
    EXPECT_EQ(dyad_getBytesReceived(server.accepted[0]), static_cast<int>(sent.size()));
    EXPECT_GE(c.count(DYAD_EVENT_READY), 1u);  // the buffer drained
}

// Each pass takes one receive (one data event) of each readable stream, so
// that a stream with much waiting never holds the others: two clients each
// send 200 kB at once, and the server's streams take turns, in order.
TEST(Dyad, EachPassTakesOneChunkOfEachStream) {
    struct PerPass {
        // Set back to zero before each pass by the loop below, so a value above 1 means two chunks
        // within one pass.
        std::vector<int> chunks = std::vector<int>(2, 0);  // of each accepted stream, this pass
        std::vector<std::string> bytes = std::vector<std::string>(2);
        std::vector<dyad_Stream*> streams;
        bool bothInAPass = false;  // a pass took a chunk of each
        static void onAccept(dyad_Event* e) {
            auto* self = static_cast<PerPass*>(e->udata);
            self->streams.push_back(e->remote);
            dyad_addListener(e->remote, DYAD_EVENT_DATA, &PerPass::onData, self);
        }
        static void onData(dyad_Event* e) {
            auto* self = static_cast<PerPass*>(e->udata);
            // Only two clients connect, so a stream that is not the first accepted is the second.
            const std::size_t i = e->stream == self->streams[0] ? 0 : 1;
            ++self->chunks[i];
            self->bytes[i].append(e->data, static_cast<std::size_t>(e->size));
        }
    };
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    PerPass& server = lib.keep<PerPass>();
    dyad_addListener(listening, DYAD_EVENT_ACCEPT, &PerPass::onAccept, &server);
    auto& clientEvents = lib.keep<std::array<Recorder, 2>>();
    dyad_Stream* clients[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(clients[i] = connectClient(dyad_getPort(listening), clientEvents[i]), nullptr);
    // Both connections must be complete on both ends before anything is written, or one stream
    // could finish its data before the other takes part.
    ASSERT_TRUE(pumpUntil([&] {
        return server.streams.size() == 2 && clientEvents[0].count(DYAD_EVENT_CONNECT) == 1 &&
               clientEvents[1].count(DYAD_EVENT_CONNECT) == 1;
    }));
    std::string sent[2];
    for (int i = 0; i < 2; ++i) {
        for (int n = 0; sent[i].size() < 200000; ++n)
            sent[i] += std::to_string(i) + ":" + std::to_string(n) + ",";
        dyad_write(clients[i], sent[i].data(), static_cast<int>(sent[i].size()));
    }
    bool oneEach = true;
    // If bytes go missing, the loop ends here and the comparisons at the end fail, instead of the
    // test hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.bytes[0].size() + server.bytes[1].size() < sent[0].size() + sent[1].size() &&
           std::chrono::steady_clock::now() < until) {
        server.chunks.assign(2, 0);
        dyad_update();
        oneEach = oneEach && server.chunks[0] <= 1 && server.chunks[1] <= 1;
        // oneEach alone would also hold if the passes served the two streams alternately; this
        // asks for at least one pass that served both.
        server.bothInAPass = server.bothInAPass || (server.chunks[0] == 1 && server.chunks[1] == 1);
    }
    EXPECT_TRUE(oneEach) << "a pass took more than one chunk of a stream";
    EXPECT_TRUE(server.bothInAPass);
    // Accepted in either order: each stream has one client's bytes, in order.
    const bool straight = server.bytes[0].compare(0, 2, "0:") == 0;
    // Each text starts with its client's index ("0:0,0:1,"). If the first accepted stream carries
    // client 1, straight is false and bytes[1] is compared with sent[0].
    EXPECT_EQ(server.bytes[straight ? 0 : 1], sent[0]);
    EXPECT_EQ(server.bytes[straight ? 1 : 0], sent[1]);
}

TEST(Dyad, LinesAndTheirLimit) {
    Fresh lib;
    Server& server = lib.keep<Server>();
    // Set before start(), so the stream accepted later gets its line listener.
    server.lines = true;
    ASSERT_TRUE(server.start());
    Recorder& c = lib.keep<Recorder>();
    dyad_Stream* client = connectClient(server.port(), c);
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CONNECT) == 1 && server.accepted.size() == 1; }));

    // Gives three lines, "one", "two" and an empty one; both \r\n and \n end a line. "thr" has no
    // end yet and must be held back, not reported.
    dyad_writef(client, "one\r\ntwo\n\nthr");
    ASSERT_TRUE(pumpUntil([&] { return server.events.count(DYAD_EVENT_LINE) == 3; }));
    // Completes the held piece: "thr" and "ee" become the single line "three", though they came
    // from two writes.
    dyad_writef(client, "ee\r\n");
    ASSERT_TRUE(pumpUntil([&] { return server.events.count(DYAD_EVENT_LINE) == 4; }));
    const auto lines = server.events.of(DYAD_EVENT_LINE);
    EXPECT_EQ(lines[0].data, "one");
    EXPECT_EQ(lines[1].data, "two");
    EXPECT_EQ(lines[2].data, "");
    EXPECT_EQ(lines[3].data, "three");
    EXPECT_EQ(lines[0].msg, "received line");
    EXPECT_EQ(server.events.joined(), "one\r\ntwo\n\nthree\r\n");  // data events see the raw bytes

    // A line that never ends: the stream closes instead of growing for ever.
    const std::string endless(DYAD_MAX_LINE + 10000, 'x');
    dyad_write(client, endless.data(), static_cast<int>(endless.size()));
    // The client did not close; it notices that the server's end has closed the connection.
    ASSERT_TRUE(pumpUntil([&] { return dyad_getState(client) == DYAD_STATE_CLOSED; }));
    EXPECT_EQ(server.events.count(DYAD_EVENT_CLOSE), 1u);
    // Still the four lines from before: the overlong piece is dropped with the stream, not
    // delivered as a line.
    EXPECT_EQ(server.events.count(DYAD_EVENT_LINE), 4u);
}

TEST(Dyad, PeerCloseGivesCloseOnly) {
    Fresh lib;
    Server& server = lib.keep<Server>();
    ASSERT_TRUE(server.start());
    Recorder& c = lib.keep<Recorder>();
    dyad_Stream* client = connectClient(server.port(), c);
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CONNECT) == 1 && server.accepted.size() == 1; }));
    // Lets late events of the connection, such as READY, arrive before the count is taken;
    // otherwise they would be mistaken for effects of the close.
    pumpPasses(2);
    const std::size_t before = server.events.seen.size();

    dyad_close(client);
    // The client's own close event is raised inside dyad_close, without a pass.
    EXPECT_EQ(c.of(DYAD_EVENT_CLOSE).back().msg, "stream closed");
    ASSERT_TRUE(pumpUntil([&] { return server.events.count(DYAD_EVENT_CLOSE) == 1; }));
    ASSERT_EQ(server.events.seen.size(), before + 1);  // nothing but the close
    EXPECT_EQ(server.events.seen.back().msg, "stream closed");
    // The pointer is still valid here, because the stream is freed only by the next pass.
    EXPECT_EQ(dyad_getState(server.accepted[0]), DYAD_STATE_CLOSED);
    // Counted until the next pass frees it (the client went in the same pass).
    EXPECT_EQ(dyad_getStreamCount(), 2);
    dyad_update();
    EXPECT_EQ(dyad_getStreamCount(), 1);
}

TEST(Dyad, EndSendsWhatIsLeftThenCloses) {
    Fresh lib;
    Server& server = lib.keep<Server>();
    ASSERT_TRUE(server.start());
    Recorder& c = lib.keep<Recorder>();
    ASSERT_NE(connectClient(server.port(), c), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CONNECT) == 1 && server.accepted.size() == 1; }));
    const std::string last(300000, 'z');
    dyad_write(server.accepted[0], last.data(), static_cast<int>(last.size()));
    dyad_end(server.accepted[0]);
    // No pass has run since the write, so the output is still waiting and the stream cannot be
    // CLOSED yet.
    EXPECT_EQ(dyad_getState(server.accepted[0]), DYAD_STATE_CLOSING);
    // The client's close must come after the last byte, so once it is seen all 300000 bytes have
    // to be there.
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CLOSE) == 1; }));
    EXPECT_EQ(c.joined(), last);
    EXPECT_EQ(server.events.count(DYAD_EVENT_CLOSE), 1u);

    // Nothing to send: closed at once; a closed stream is left alone.
    dyad_Stream* idle = dyad_newStream();
    dyad_end(idle);
    EXPECT_EQ(dyad_getState(idle), DYAD_STATE_CLOSED);
}

TEST(Dyad, FormattedWrites) {
    Fresh lib;
    Server& server = lib.keep<Server>();
    ASSERT_TRUE(server.start());
    Recorder& c = lib.keep<Recorder>();
    dyad_Stream* client = connectClient(server.port(), c);
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CONNECT) == 1 && server.accepted.size() == 1; }));

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("file rest", file);
    std::rewind(file);
    std::fgetc(file);  // %r writes what is left
    const char bytes[] = {'a', '\0', 'b'};
    // %b takes two arguments, the pointer and the length 3, so the zero byte is sent as well. %%
    // and the unknown %q take none: they write "%" and "q". Every other specifier uses one
    // argument, in order.
    dyad_writef(client, "%c|%s|%s|%b|%r|%d|%i|%x|%X|%f|%g|%%|%q|", 'Q', "text", static_cast<const char*>(nullptr),
                bytes, 3, file, -42, 7, 255, 255, 1.5, 0.25);
    // Closed before any pass runs, so dyad_writef must have read the file to its end before it
    // returned.
    std::fclose(file);
    const std::string expected = std::string("Q|text|(null)|") + std::string(bytes, 3) + "|ile rest|-42|7|ff|FF|" +
                                 "1.500000|0.25|%|q|";
    ASSERT_TRUE(pumpUntil([&] { return server.events.joined().size() >= expected.size(); }));
    EXPECT_EQ(server.events.joined(), expected);
}

TEST(Dyad, ListenersAreRemovedByTypeCallbackAndData) {
    Fresh lib;
    Recorder& a = lib.keep<Recorder>();
    Recorder& b = lib.keep<Recorder>();
    dyad_Stream* s = dyad_newStream();
    a.attach(s, {DYAD_EVENT_DESTROY, DYAD_EVENT_CLOSE});
    b.attach(s, {DYAD_EVENT_DESTROY, DYAD_EVENT_CLOSE});
    // a and b share the same callback function, so only the user data tells their listeners apart;
    // b's CLOSE listener must remain.
    dyad_removeListener(s, DYAD_EVENT_CLOSE, &Recorder::callback, &a);
    // Removes the DESTROY listeners of both recorders. Together with the line above this leaves
    // b's CLOSE as the only listener.
    dyad_removeAllListeners(s, DYAD_EVENT_DESTROY);
    dyad_listenEx(s, "127.0.0.1", 0, 1, 4);
    dyad_close(s);
    dyad_update();
    EXPECT_EQ(a.seen.size(), 0u);
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(b.seen[0].type, DYAD_EVENT_CLOSE);

    Recorder& c = lib.keep<Recorder>();
    dyad_Stream* t = dyad_newStream();
    c.attach(t, {DYAD_EVENT_DESTROY});
    // Type 0 stands for all types. If the DESTROY listener stayed, the next pass, which frees the
    // unused stream, would call it.
    dyad_removeAllListeners(t, 0);
    dyad_update();
    EXPECT_EQ(c.seen.size(), 0u);
}

TEST(Dyad, TimeoutsAndTicks) {
    Fresh lib;
    Server& server = lib.keep<Server>();
    ASSERT_TRUE(server.start());
    Recorder& c = lib.keep<Recorder>();
    dyad_Stream* client = connectClient(server.port(), c);
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CONNECT) == 1; }));
    // In seconds. Neither end sends anything from here on, so the silence alone has to bring
    // TIMEOUT and then CLOSE.
    dyad_setTimeout(client, 0.2);
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CLOSE) == 1; }, 10));
    ASSERT_EQ(c.count(DYAD_EVENT_TIMEOUT), 1u);
    EXPECT_EQ(c.of(DYAD_EVENT_TIMEOUT)[0].msg, "stream timed out");

    Recorder& ticks = lib.keep<Recorder>();
    // The listening stream is used because the client has just been closed by its timeout.
    ticks.attach(server.listening, {DYAD_EVENT_TICK});
    dyad_setTickInterval(0.02);
    ASSERT_TRUE(pumpUntil([&] { return ticks.count(DYAD_EVENT_TICK) >= 3; }, 10));
    EXPECT_EQ(ticks.seen[0].msg, "a tick has occured");
}

TEST(Dyad, ConnectToAClosedPortFails) {
    Fresh lib;
    dyad_Stream* probe = dyadtest::listenOnLoopback();
    ASSERT_NE(probe, nullptr);
    // Read before the close. The port was free a moment ago and has no listener after it, so
    // connecting to it is refused.
    const int port = dyad_getPort(probe);
    dyad_close(probe);
    dyad_update();
    Recorder& c = lib.keep<Recorder>();
    ASSERT_NE(connectClient(port, c), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CLOSE) == 1; }, 30));
    ASSERT_EQ(c.count(DYAD_EVENT_ERROR), 1u);
    EXPECT_EQ(c.of(DYAD_EVENT_ERROR)[0].msg, "could not connect to server");
    EXPECT_EQ(c.count(DYAD_EVENT_CONNECT), 0u);
}

// Any thread may end a wait in progress: an update with a 30-second wait
// returns as soon as another thread calls dyad_wake.
TEST(Dyad, WakeEndsAWaitFromAnotherThread) {
    Fresh lib;
    dyad_Stream* listening = dyadtest::listenOnLoopback();
    ASSERT_NE(listening, nullptr);
    dyad_update();
    // Twice the 15-second bound checked below, so a wait that ran to its timeout cannot pass for
    // one that was woken.
    dyad_setUpdateTimeout(30);
    std::atomic<bool> inUpdate{false};
    std::thread waker([&] {
        while (!inUpdate)
            std::this_thread::yield();
        // The flag is set just before dyad_update, not inside it; the pause gives the main thread
        // time to begin waiting. Should the wake still come first, the update returns at once all
        // the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dyad_wake();
    });
    const auto began = std::chrono::steady_clock::now();
    inUpdate = true;
    dyad_update();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Joined before any check that could leave the test, since destroying a thread that is still
    // joinable ends the program.
    waker.join();
    EXPECT_LT(waited, 15.0);  // not the 30 seconds of the timeout
    // A wake that comes before the wait makes the next wait return at once.
    dyad_wake();
    const auto again = std::chrono::steady_clock::now();
    dyad_update();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 15.0);
}

TEST(Dyad, ShutdownClosesAndFreesEverythingAndTheLibraryStartsAgain) {
    Fresh lib;
    Server& server = lib.keep<Server>();
    ASSERT_TRUE(server.start());
    Recorder& c = lib.keep<Recorder>();
    dyad_Stream* client = connectClient(server.port(), c);
    c.attach(client, {DYAD_EVENT_DESTROY});
    ASSERT_TRUE(pumpUntil([&] { return c.count(DYAD_EVENT_CONNECT) == 1 && server.accepted.size() == 1; }));
    dyad_shutdown();
    // Checked without another pass: dyad_shutdown itself closes and frees the streams and raises
    // their CLOSE and DESTROY events.
    EXPECT_EQ(dyad_getStreamCount(), 0);
    EXPECT_EQ(c.count(DYAD_EVENT_CLOSE), 1u);
    EXPECT_EQ(c.count(DYAD_EVENT_DESTROY), 1u);
    EXPECT_EQ(server.events.count(DYAD_EVENT_CLOSE), 1u);

    dyad_init();
    // A new Server, because the pointers in the first one refer to streams that the shutdown
    // freed.
    Server& again = lib.keep<Server>();
    ASSERT_TRUE(again.start());
    Recorder& d = lib.keep<Recorder>();
    connectClient(again.port(), d);
    ASSERT_TRUE(pumpUntil([&] { return d.count(DYAD_EVENT_CONNECT) == 1; }));
}
