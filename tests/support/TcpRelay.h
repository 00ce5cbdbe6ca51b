// A relay on the TCP road between the driver and a LAN terminal or the RDP
// relay server (a simulator on a loopback address): the driver connects to
// port(); for each connection it makes, the relay makes one to the terminal.
// The requests pass unchanged, as they come. The terminal's answers pass
// whole and in order; the answer to one request, chosen by the request's
// name (or to each request of that name, or to every request), is delivered
// as a rule says: late, in two parts with a pause between them, twice (the
// copy right behind it, so that it already waits on the connection when the
// driver sends its next request), with one byte more behind it, or followed
// by the end of the connection. What the relay could not deliver (the driver
// closed its connection first) is dropped. The relay changes no byte of what
// the terminal sent.
//
// Requests are named as "get database 1", "get document 1", "put database 2",
// "clear database 2", "clear document 2" (LAN requests, the number being the
// header's index plus one, the document clear's its index), and "relay ping",
// "relay parameters 2", "relay put 2" (the relay's own requests). The
// terminal answers every request: a LAN header (and the data it announces,
// then the closing header), a document clear's text ("ACK" or "ERR" and two
// digits), or the relay's 16-byte answer and the block it announces.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamtest {

class TcpRelay {
public:
    struct Rule {
        enum Kind {
            Pass,    // nothing changes
            Cut,     // the answer's first 4 bytes, `pause`, then the rest
            Delay,   // `pause`, then the answer
            Double,  // the answer and at once the same bytes again
            OneMore, // the answer and one byte (0) behind it
            Close    // the answer, then the relay closes the connection; the
                     // end reaches the driver together with the answer's
                     // last bytes, so it is there once the answer was read
                     // (closeOutrun() tells when the relay cannot vouch
                     // for that)
        };
        static constexpr int kEvery = -1;
        Kind kind = Pass;
        std::string request;  // the name of the request whose answer is touched; empty: every request
        int place = 0;        // which request of that name, counted from 0; kEvery: each of them
        // A pause ends early when the driver closes the connection (it gave
        // up the request): nothing more goes to it. While the driver's next
        // request waits on the connection, it runs its whole length.
        std::chrono::milliseconds pause{0};
    };

    // Listens on a free port of 127.0.0.1 for the driver; each connection is
    // relayed to terminalPort there. error() says why it could not start.
    TcpRelay(std::uint16_t terminalPort, Rule rule);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    bool started() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return port_; }
    // The request whose answer the rule changed (the first of them); empty
    // while none was.
    std::string ruleAppliedTo() const;
    // Its place in requests(); -1 while none was.
    int ruleAppliedAt() const;
    // The names of the requests passed to the terminal, in order.
    std::vector<std::string> requests() const;
    // Connections the driver made.
    int connections() const;
    // The same, counted once the relay has taken every connection made
    // before this call: a connection of the relay's own, made last, is taken
    // after them (the system queues a listener's connections in the order
    // they were made); it is neither counted nor passed on. -1 when it was
    // not taken within 10 s or the relay is stopping.
    int connectionsSoFar();
    // Whether the rule closed a connection after an answer without the
    // relay being able to vouch that the end left together with the answer's
    // last bytes (its thread stalled between them, or the socket's counts
    // do not show it), and the driver then sent something on that
    // connection or had not closed it when the relay stopped: the driver
    // may have read the answer before the end came, and a session with such
    // a close tells nothing of the driver. A driver that sends after an end
    // that came with the answer is not counted here: its calls show it.
    // Read it after stop().
    bool closeOutrun() const;

    // Ends the relay's threads and closes its connections (the destructor
    // does too); what it counted stays readable.
    void stop();

private:
    void acceptLoop();
    void relay(int driver, int terminal);
    // Waits `pause`; false when the relay is stopping.
    bool wait(std::chrono::milliseconds pause);
    // Waits `pause` on the driver's connection; false when the relay is
    // stopping or the driver closed its end first.
    bool pauseOn(int driver, std::chrono::milliseconds pause);
    // Writes the answer and closes the connection for writing; true when
    // the end certainly left with the answer's last bytes.
    static bool closeWithAnswer(int driver, const std::string& answer);
    bool stopping() const;

    Rule rule_;
    std::uint16_t terminalPort_;
    std::uint16_t port_ = 0;
    int listen_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string error_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    int matching_ = 0;  // requests of the rule's name so far
    std::string appliedTo_;
    int appliedAt_ = -1;
    std::vector<std::string> requests_;
    int connections_ = 0;
    std::vector<std::uint16_t> markers_;  // the local ports of connectionsSoFar()'s own connections
    std::condition_variable markerTaken_;
    bool closeOutrun_ = false;
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

}  // namespace tamtest
