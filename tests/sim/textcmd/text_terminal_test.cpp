// The simulated terminal of the text-command exchange against the exchange's
// own sessions, run by a small one-connection server of the test on the
// loopback: every word byte for byte, both directions, faults of the peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "TextExchange.h"
#include "TextExchangeMemory.h"
#include "TextTerminal.h"

using namespace daskor;
using namespace sim::textcmd;
using daskor_test::MemoryFiles;
using daskor_test::MemorySource;

namespace {

// A loopback server that hands each accepted connection's messages to a
// handler until the handler ends the item or the peer goes.
class LoopbackServer {
public:
    // Returns the reply and whether the item goes on.
    using Handler = std::function<bool(std::string_view message, std::string& reply)>;

    LoopbackServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        // sin_port stays 0, which makes bind pick a free port; getsockname then reads back the
        // number that tests pass to Link::open.
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(listen_, 16), 0);
        socklen_t length = sizeof sa;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &length);
        port_ = ntohs(sa.sin_port);
    }
    // Joining here covers a test that leaves early through a failed ASSERT: the handlers use the
    // test's locals by reference, so the thread must end before those go. That holds only if such
    // locals are declared before the server.
    ~LoopbackServer() {
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    std::uint16_t port() const { return port_; }

    // Serves `items` connections one after the other, each with a fresh handler.
    void serve(int items, std::function<Handler(int item)> makeHandler) {
        thread_ = std::thread([this, items, makeHandler] {
            for (int i = 0; i < items; ++i) {
                pollfd p{listen_, POLLIN, 0};
                // The limit of 10 s, here and on each receive, keeps join from hanging for ever
                // when a client never comes or falls silent.
                if (::poll(&p, 1, 10000) <= 0)
                    return;
                const int c = ::accept(listen_, nullptr, nullptr);
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                Handler handler = makeHandler(i);
                std::string buffer(kUploadMessageMax, '\0');
                for (;;) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 10000) <= 0)
                        break;
                    const ssize_t n = ::recv(c, &buffer[0], buffer.size(), 0);
                    if (n <= 0)
                        break;
                    std::string reply;
                    const bool goesOn = handler(std::string_view(buffer.data(), static_cast<std::size_t>(n)), reply);
                    // The reply goes out before the end is looked at, so a last word such as
                    // STOPDATA still reaches the terminal. An empty reply sends nothing; if the
                    // item ends there, the terminal sees just the close.
                    if (!reply.empty())
                        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                    if (!goesOn)
                        break;
                }
                ::close(c);
            }
        });
    }
    void join() { thread_.join(); }

private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST(TextTerminalSim, DownloadOfThreeItemsWordForWord) {
    DownloadChoices choices;
    choices.downloadTask = 1;
    choices.lookupFlags[1] = 1;
    choices.dataFlags[6] = 1;
    // The choices yield three items in this order: the task, then lookup index 1 as number 2, then
    // data index 6 as number 7. For these two the number is the index plus one, as the AskedFor
    // check shows.
    const std::vector<DownloadItem> items = WantedDownloadItems(choices);
    MemoryFiles files;
    std::vector<std::unique_ptr<DownloadSession>> sessions;
    std::vector<ItemEnd> ends(items.size(), ItemEnd::running);
    LoopbackServer server;
    server.serve(static_cast<int>(items.size()), [&](int i) -> LoopbackServer::Handler {
        sessions.push_back(std::make_unique<DownloadSession>(files, "C:\\in", FileMode::overwrite, items[i]));
        // The handler keeps the raw pointer, which stays valid when the vector grows, since growth
        // moves the unique_ptrs and not the sessions.
        DownloadSession* session = sessions.back().get();
        return [session, &ends, i](std::string_view message, std::string& reply) {
            const DownloadStep step = session->onMessage(message);
            reply = step.reply;
            ends[i] = step.end;
            return step.end == ItemEnd::running;
        };
    });

    // The order must match `items`, as the server gives connection i the session for item i. The
    // explicit length 7 keeps the bytes after the NUL, where a plain literal would be cut.
    const std::vector<ItemToSend> sent = {
        {"shop.Q95", {std::string(3000, 'T'), "tail"}},
        {"prices", {"1;bread;20\r\n", std::string("bin\0ary", 7)}},
        {"goods", {"4600000000001;1\r\n"}},
    };
    std::vector<ItemResult> results;
    for (const ItemToSend& item : sent) {
        std::unique_ptr<Link> link = Link::open("127.0.0.1", server.port());
        ASSERT_TRUE(link);
        results.push_back(SendItem(*link, item));
        ASSERT_TRUE(results.back().ok) << results.back().failure;
    }
    // Ends the thread's writes to `ends` and `files`; reading them before the join would be a data
    // race.
    server.join();

    EXPECT_EQ(AskedFor(results),
              (std::vector<ItemAsked>{{"GETTASK", 0, 0}, {"GETDATA", 1, 2}, {"GETDATA", 2, 7}}));
    const Transcript expected = {
        "> CONNECT",  "< GETDATA",        "> GETSOURCE", "< SETSOURCE2", "> GETNUM", "< SETSOURCENUM7",
        "> READYTOSEND", "< SENDMEFILENAME", "> SETFILE", "< READY",       "> SET",    "< FILEGET",
        "> goods",    "< SENDME",         "> 4600000000001;1\r\n", "< SENDME", "> STOPDATA", "< (closed)",
    };
    EXPECT_EQ(results[2].transcript, expected);
    EXPECT_EQ(ends, (std::vector<ItemEnd>{ItemEnd::complete, ItemEnd::complete, ItemEnd::complete}));
    EXPECT_EQ(files.files["C:\\in\\shop.Q95"], std::string(3000, 'T') + "tail");
    // 19 is 12 bytes of the first piece plus 7 of the second, NUL included. The two names sent
    // without an extension are stored with ".txt", while shop.Q95 is kept.
    EXPECT_EQ(files.files["C:\\in\\prices.txt"], std::string("1;bread;20\r\nbin\0ary", 19));
    EXPECT_EQ(files.files["C:\\in\\goods.txt"], "4600000000001;1\r\n");
}

TEST(TextTerminalSim, HostileNameAndErrorBase) {
    MemoryFiles files;
    std::vector<std::unique_ptr<DownloadSession>> sessions;
    LoopbackServer server;
    server.serve(2, [&](int) -> LoopbackServer::Handler {
        sessions.push_back(std::make_unique<DownloadSession>(files, "C:\\in", FileMode::overwrite, DownloadItemAt(6)));
        DownloadSession* session = sessions.back().get();
        return [session](std::string_view message, std::string& reply) {
            const DownloadStep step = session->onMessage(message);
            reply = step.reply;
            return step.end == ItemEnd::running;
        };
    });
    {
        std::unique_ptr<Link> link = Link::open("127.0.0.1", server.port());
        ASSERT_TRUE(link);
        // The refusal is the expected outcome: the close after the name sets both nameRefused and
        // ok, and the piece "x" is not sent.
        const ItemResult r = SendItem(*link, {"..\\..\\evil", {"x"}});
        EXPECT_TRUE(r.ok) << r.failure;
        EXPECT_TRUE(r.nameRefused);
    }
    {
        std::unique_ptr<Link> link = Link::open("127.0.0.1", server.port());
        ASSERT_TRUE(link);
        ItemToSend item;
        item.errorBase = true;
        const ItemResult r = SendItem(*link, item);
        EXPECT_TRUE(r.ok) << r.failure;
    }
    server.join();
    EXPECT_TRUE(files.files.empty());
}

// The terminal breaks an item off after its pieces: "ERRORBASE" (the PC
// closes), a reset or an orderly close; the item never takes its file's place.
TEST(TextTerminalSim, ItemsBrokenOffAfterTheirPieces) {
    const struct {
        ItemEnding ending;
        const char* last;  // the transcript's last line
    } cases[] = {{ItemEnding::errorBase, "< (closed)"}, {ItemEnding::reset, "> (reset)"}, {ItemEnding::close, "> (closed)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        MemoryFiles files;
        // An older file at the target makes a premature overwrite visible: with
        // FileMode::overwrite a whole item would replace it.
        files.files["C:\\in\\goods.txt"] = "old goods";
        std::unique_ptr<DownloadSession> session;
        LoopbackServer server;
        server.serve(1, [&](int) -> LoopbackServer::Handler {
            session = std::make_unique<DownloadSession>(files, "C:\\in", FileMode::overwrite, DownloadItemAt(6));
            DownloadSession* s = session.get();
            return [s](std::string_view message, std::string& reply) {
                const DownloadStep step = s->onMessage(message);
                reply = step.reply;
                return step.end == ItemEnd::running;
            };
        });
        std::unique_ptr<Link> link = Link::open("127.0.0.1", server.port());
        ASSERT_TRUE(link);
        // Both pieces must be answered with SENDME before the break, so the item fails only at its
        // ending.
        ItemToSend item{"goods", {"4600000000001;1\r\n", "46000"}};
        item.ending = c.ending;
        ItemResult r = SendItem(*link, item);
        EXPECT_TRUE(r.ok) << r.failure;
        if (c.ending == ItemEnding::errorBase) {
            ASSERT_GE(r.transcript.size(), 2u);
            // The close is logged last, so the terminal's word is the line before it.
            EXPECT_EQ(r.transcript[r.transcript.size() - 2], "> ERRORBASE");
        }
        ASSERT_FALSE(r.transcript.empty());
        EXPECT_EQ(r.transcript.back(), c.last);
        // Destroys the Link through unique_ptr::reset; this is not Link::reset. After ERRORBASE
        // the terminal's end of the socket stays open until here.
        link.reset();
        server.join();
        EXPECT_EQ(files.files["C:\\in\\goods.txt"], "old goods");
    }
}

TEST(TextTerminalSim, UploadInPiecesOf1024) {
    MemorySource source;
    source.data.resize(8000);
    // 251 does not divide 1024, so each 1024-byte piece starts 20 further into the pattern (1024 -
    // 4 * 251), and a lost, repeated or swapped piece shows up in the comparison.
    for (std::size_t i = 0; i < source.data.size(); ++i)
        source.data[i] = static_cast<char>(i % 251);
    UploadSession session(source, "C:\\tasks\\shop.Q95tmp", true, 3);
    LoopbackServer server;
    server.serve(1, [&](int) -> LoopbackServer::Handler {
        return [&session](std::string_view message, std::string& reply) {
            const UploadStep step = session.onMessage(message);
            reply = step.reply;
            return step.end == UploadEnd::running;
        };
    });
    std::unique_ptr<Link> link = Link::open("127.0.0.1", server.port());
    ASSERT_TRUE(link);
    const FileResult r = ReceiveFile(*link);
    server.join();
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.sourceWord, "SENDTASK");
    EXPECT_EQ(r.kind, 1);
    // The session was built with 3 and announces 4; the name it announces comes without the folder
    // and the "tmp" ending.
    EXPECT_EQ(r.number, 4);
    EXPECT_EQ(r.fileName, "shop.Q95");
    // 7 * 1024 + 832 = 8000. Pieces do not run together, because the terminal asks for the next
    // one only after taking in the previous one.
    EXPECT_EQ(r.pieceSizes, (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 1024, 1024, 832}));
    EXPECT_EQ(r.data, source.data);
    EXPECT_EQ(r.transcript.back(), "< STOPDATA");
}

TEST(TextTerminalSim, OnlyLoopbackAddresses) {
    // Port 9 is not contacted: both addresses fail the check in Link::open before a socket is
    // created.
    EXPECT_FALSE(Link::open("10.0.0.1", 9));
    EXPECT_FALSE(Link::open("localhost", 9));
    // Nobody listens on the port of a closed socket.
    std::uint16_t port = 0;
    {
        // serve is not called, so the destructor has no thread to join and just closes the
        // listening socket. The connect below then fails, after about 1000 ms at the latest.
        LoopbackServer closed;
        port = closed.port();
    }
    EXPECT_FALSE(Link::open("127.0.0.1", port, 1000));
}
