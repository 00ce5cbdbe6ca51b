// tcp_client against real loopback peers.
#include "LanDevice/tcp_client.h"
#include "LanDevice/LanRequest.h"
#include "TcpPeer.h"
#include "UdpDiscoveryResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using tamtest::TcpPeer;
using namespace std::chrono_literals;

namespace {

// Drives tcp_client over real loopback sockets, with TcpPeer as the TCP side and
// UdpDiscoveryResponder as the datagram side. A test either gives the peer a script through serve
// and calls wait before it reads what the script captured, or steps the peer itself with accept,
// read and write. The return value tells how much was transferred or that the call failed, and
// getLastError gives the reason for a refusal. isConnected separates a silent line from a closed
// one.
std::unique_ptr<TcpPeer> peerOn(const char* address) {
    auto peer = TcpPeer::listenOn(address);
    EXPECT_NE(peer, nullptr) << address;
    return peer;
}

// A loopback port on which nobody listens.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname tells which.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    ::close(fd);
    // The socket is closed by now, so the port stays free only until something else takes it; use
    // it at once.
    return ntohs(at.sin_port);
}

// Built from the range, so zero bytes in the header are kept.
std::string bytesOf(const std::array<std::uint8_t, LANRequest::Size>& a) { return std::string(a.begin(), a.end()); }

}  // namespace

TEST(TcpClient, LanRequestRoundTrip) {
    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    const std::string records = "4600000000017;Молоко;1\r\n";
    std::string requestSeen, dataSeen;
    peer->serve([&](TcpPeer& p) {
        if (!p.accept(5s))
            return;
        requestSeen = p.read(LANRequest::Size, 5s);
        dataSeen = p.read(records.size(), 5s);
        const std::string reply = "DONE";
        // Header and data go out in a single write, so the client's 8-byte read must leave "DONE"
        // in the stream for the next read.
        p.write(bytesOf(LANRequest::make(LANRequest::Done, 1, static_cast<std::uint32_t>(reply.size())).encode()) +
                reply);
    });

    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", peer->port()), 0);
    EXPECT_TRUE(client.isConnected());
    const auto header = LANRequest::make(LANRequest::PutData, 1, static_cast<std::uint32_t>(records.size())).encode();
    _pgr_info progress;
    EXPECT_EQ(client.send(reinterpret_cast<const char*>(header.data()), 8, &progress), 8);
    EXPECT_EQ(client.send(records, &progress), static_cast<int>(records.size()));

    char answer[LANRequest::Size] = {};
    ASSERT_EQ(client.recv(answer, 8, &progress, 5), 8);
    const auto decoded = LANRequest::decode(reinterpret_cast<const std::uint8_t*>(answer), 8);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->hasMagic());
    EXPECT_EQ(decoded->command, LANRequest::Done);
    ASSERT_EQ(decoded->length, 4u);
    char data[4] = {};
    EXPECT_EQ(client.recv(data, 4, &progress, 5), 4);
    EXPECT_EQ(std::string(data, 4), "DONE");
    // One counter runs over both directions. The records take 30 bytes, as the six Cyrillic
    // letters need two each, so the sum is 8 + 30 + 8 + 4 = 50.
    EXPECT_EQ(progress.bytes, static_cast<int>(8 + records.size() + 8 + 4));
    // The script fills requestSeen and dataSeen; they may be read only after it has ended.
    peer->wait();

    EXPECT_EQ(requestSeen, bytesOf(header));
    EXPECT_EQ(requestSeen.substr(0, 4), std::string("\xD3\x1C\x01\x01", 4));
    EXPECT_EQ(dataSeen, records);
}

TEST(TcpClient, FixedSizeReadCollectsShortPieces) {
    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    peer->serve([](TcpPeer& p) {
        if (!p.accept(5s))
            return;
        // The explicit length keeps the zero byte, at which a plain literal would be cut. The
        // pause after it makes it likely that the client sees 3 bytes first and has to go on
        // reading for the other 5.
        p.write(std::string("\xD3\x1C\x00", 3));
        std::this_thread::sleep_for(50ms);
        p.write(std::string("\x00\x00\x00\x00\x00", 5));
        p.read(1, 5s);  // hold the line until the client is done
    });
    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", peer->port()), 0);
    char header[8] = {};
    EXPECT_EQ(client.recv(header, 8, nullptr, 5), 8);
    EXPECT_EQ(std::string(header, 3), std::string("\xD3\x1C\x00", 3));
    // Closing ends the peer's one-byte read; otherwise wait would last until that read gives up
    // after 5 s.
    client.close();
    peer->wait();
}

TEST(TcpClient, LargeSendArrivesWhole) {
    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    // 4 MiB is more than socket buffers usually take at once, so send has to go on after partial
    // writes while the peer reads alongside.
    const std::string blob(4 * 1024 * 1024, 'z');
    std::size_t received = 0;
    peer->serve([&](TcpPeer& p) {
        if (p.accept(5s))
            received = p.read(blob.size(), 20s).size();
    });
    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", peer->port()), 0);
    EXPECT_EQ(client.send(blob.data(), static_cast<int>(blob.size())), static_cast<int>(blob.size()));
    peer->wait();
    EXPECT_EQ(received, blob.size());
}

TEST(TcpClient, SilenceAndPeerClose) {
    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", peer->port()), 0);
    // connect has already succeeded: the system completes the connection in the listener's queue
    // before accept is called.
    ASSERT_TRUE(peer->accept(5s));

    char buf[8];
    EXPECT_EQ(client.recv(buf, 8, nullptr, 1), 0);  // nothing within the time-out
    EXPECT_TRUE(client.isConnected());
    // An empty buffer is a wrong argument and gives -1, unlike the 0 of a time-out.
    EXPECT_EQ(client.recv(buf, 0, nullptr, 1), -1);

    peer->write("abc");
    peer->closeConnection();
    // The close ends the read early: 3 of the 8 bytes are returned, and the same call marks the
    // client as disconnected.
    EXPECT_EQ(client.recv(buf, 8, nullptr, 5), 3);  // what came before the close
    EXPECT_FALSE(client.isConnected());
    // Again 0, as after a time-out; only isConnected tells the two apart.
    EXPECT_EQ(client.recv(buf, 8, nullptr, 1), 0);
}

TEST(TcpClient, PeerGoneDuringSendsIsAnErrorNotASignal) {
    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    tcp_client client;
    ASSERT_EQ(client.connect("127.0.0.1", peer->port()), 0);
    ASSERT_TRUE(peer->accept(5s));
    peer->closeConnection();
    const std::string chunk(64 * 1024, 'q');
    int result = 0;
    // The first sends may still succeed, because the system accepts data before it learns that the
    // peer is gone. Up to 100 chunks of 64 KiB are tried until the error shows. An unhandled
    // SIGPIPE would end the whole test program here.
    for (int i = 0; i < 100 && result >= 0; ++i)
        result = client.send(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(result, -1);
}

TEST(TcpClient, StringFormsAndHandlers) {
    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    tcp_client client;
    // Static, so the handler can use it without a capture; reset below because it keeps its value
    // if the test is repeated in one process.
    static std::atomic<int> calls{0};
    calls = 0;
    client.addHandler(0, [](void*, int value) {
        if (value == tcp_client::kProgressValue)
            ++calls;
    });
    ASSERT_EQ(client.connect("127.0.0.1", peer->port()), 0);
    ASSERT_TRUE(peer->accept(5s));
    EXPECT_EQ(client.send(std::string("CLR"), nullptr), 3);  // no record: no handler
    EXPECT_EQ(peer->read(3, 5s), "CLR");
    // Ten bytes: "ERR05", a zero and "tail". The call counts all ten but appends only the text
    // before the zero to what the string already held.
    peer->write(std::string("ERR05\0tail", 10));
    std::string text = ">";
    _pgr_info progress;
    EXPECT_EQ(client.recv(text, &progress, 5), 10);
    EXPECT_EQ(text, ">ERR05");
    // Only the recv was given a progress record, so it alone reached the handler.
    EXPECT_EQ(calls.load(), 1);
}

TEST(TcpClient, Refusals) {
    tcp_client client;
    // The broadcast address gets the same code as text that is no address at all.
    EXPECT_EQ(client.connect("255.255.255.255", 3000), 3);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.connect("no address", 3000), 3);
    // Once the address is accepted, a failure comes back as the system's errno value.
    EXPECT_EQ(client.connect("127.0.0.1", closedPort()), ECONNREFUSED);
    EXPECT_EQ(client.getLastError(), ECONNREFUSED);

    // Null data is refused before the connection is looked at: the reason is 1, not the 3 of a
    // missing connection. Both return 0, whereas a send that fails on a broken line returns -1.
    EXPECT_EQ(client.send(nullptr, 4), 0);
    EXPECT_EQ(client.getLastError(), 1);
    EXPECT_EQ(client.send("abcd", 4), 0);
    EXPECT_EQ(client.getLastError(), 3);
    EXPECT_EQ(client.send(std::string("x")), 0);
    EXPECT_EQ(client.getLastError(), 3);

    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(client.connect("127.0.0.1", peer->port()), 0);  // after a refused connect
    // A repeated connect reports success.
    EXPECT_EQ(client.connect("127.0.0.1", peer->port()), 0);  // already connected
    EXPECT_EQ(client.close(), 0);
    EXPECT_EQ(client.send("abcd", 4), 0);
    EXPECT_EQ(client.getLastError(), 3);
}

// Each client has its own connection: one closing or connecting leaves the
// other's line alone.
TEST(TcpClient, ClientsDoNotShareSockets) {
    auto peerA = peerOn("127.0.0.2");
    auto peerB = peerOn("127.0.0.3");
    ASSERT_NE(peerA, nullptr);
    ASSERT_NE(peerB, nullptr);

    tcp_client first;
    ASSERT_EQ(first.connect("127.0.0.2", peerA->port()), 0);
    ASSERT_TRUE(peerA->accept(5s));

    tcp_client second;  // a second Device's client
    ASSERT_EQ(second.connect("127.0.0.3", peerB->port()), 0);
    ASSERT_TRUE(peerB->accept(5s));
    second.close();
    {
        tcp_client third;  // made and dropped
    }

    EXPECT_TRUE(first.isConnected());
    EXPECT_EQ(first.send("to A", 4), 4);
    EXPECT_EQ(peerA->read(4, 5s), "to A");
    // An empty result covers both a closed line and silence, so this holds only if nothing meant
    // for A was sent to B.
    EXPECT_EQ(peerB->read(4, 200ms), "");  // B saw nothing but the close
    peerA->write("back");
    char buf[4];
    EXPECT_EQ(first.recv(buf, 4, nullptr, 5), 4);
    EXPECT_EQ(std::string(buf, 4), "back");
}

TEST(TcpClient, DatagramExchange) {
    auto responder = tamtest::UdpDiscoveryResponder::bind("127.0.0.2", 0);
    ASSERT_NE(responder, nullptr);
    responder->setReply(tamtest::UdpDiscoveryResponder::makeRecord(3000, "TSD-1", "SN1"));
    responder->start();

    tcp_client client;
    char buf[kServerRecordSize];
    server from{};
    // sendTo creates the datagram socket, so receiving before the first send fails with reason 4;
    // a time-out, further down, has reason 5.
    EXPECT_EQ(client.recvFrom(buf, sizeof buf, &from, 1), 0);  // no socket yet
    EXPECT_EQ(client.getLastError(), 4);

    server to{};
    copyServerText(to.ip, sizeof to.ip, "127.0.0.2");
    to.port = responder->port();
    const auto probe = discoveryProbe();
    EXPECT_EQ(client.sendTo(reinterpret_cast<const char*>(probe.data()), 8, &to), 8);
    ASSERT_EQ(client.recvFrom(buf, sizeof buf, &from, 5), static_cast<int>(kServerRecordSize));
    EXPECT_STREQ(from.ip, "127.0.0.2");
    // from describes the sender of the datagram, so this is the responder's UDP port; the 3000 it
    // announces is inside the record.
    EXPECT_EQ(from.port, responder->port());
    const server answer = decodeServer(reinterpret_cast<const std::uint8_t*>(buf), kServerRecordSize);
    EXPECT_STREQ(answer.serial, "SN1");
    EXPECT_EQ(responder->lastProbe(), std::vector<std::uint8_t>(probe.begin(), probe.end()));

    // The one probe brought one answer, so nothing is left to receive.
    EXPECT_EQ(client.recvFromWithin(buf, sizeof buf, &from, 100ms), 0);
    EXPECT_EQ(client.getLastError(), 5);

    server bad{};
    copyServerText(bad.ip, sizeof bad.ip, "127.0.0.999");
    // 999 doesn't fit an address byte. This call and the next three are refused with -1, not with
    // the 0 of a receive that got nothing.
    EXPECT_EQ(client.sendTo("x", 1, &bad), -1);
    EXPECT_EQ(client.sendTo("x", 0, &to), -1);
    EXPECT_EQ(client.sendTo("x", 1, nullptr), -1);
    EXPECT_EQ(client.recvFrom(buf, 0, &from, 1), -1);
}

TEST(TcpClient, ConnectWithinATimeLimit) {
    tcp_client client;
    EXPECT_EQ(client.connectWithin("no address", 3000, 1s), 3);
    EXPECT_EQ(client.connectWithin("127.0.0.1", closedPort(), 1s), ECONNREFUSED);
    EXPECT_FALSE(client.isConnected());

    // A listener whose queue of connections is full takes no further one.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // With a backlog of 0 Linux still queues one connection. The filler takes that place and
    // nobody accepts it, so a further connect gets no answer and runs into its limit.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(client.connectWithin("127.0.0.1", ntohs(at.sin_port), 200ms), ETIMEDOUT);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.getLastError(), ETIMEDOUT);
    ::close(filler);
    ::close(listener);

    auto peer = peerOn("127.0.0.1");
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(client.connectWithin("127.0.0.1", peer->port(), 1s), 0);  // a new socket after the time-out
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.connectWithin("127.0.0.1", peer->port(), 1s), 0);  // already connected
    // The connection made under a time limit must work for an ordinary send afterwards.
    EXPECT_EQ(client.send("abcd", 4), 4);
}
