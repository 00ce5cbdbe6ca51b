/*
 * Plays the terminal's side of a lock-step dialogue over one TCP connection to a loopback server.
 * Link owns the socket and offers timed connects, timed receives and two ways of dropping the
 * connection; Dialogue wraps it, writing words and answers into the result's transcript and
 * turning an unexpected answer into failure text. SendItem and ReceiveFile start with the same
 * identification exchange, then run their own sequence and return at the first mismatch with ok
 * still false. No length or delimiter marks a message, so the strict alternation of one send and
 * one receive is what keeps messages apart.
 */
#include "TextTerminal.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <thread>

namespace sim::textcmd {

namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kNone = INVALID_SOCKET;
void closeNative(Native s) { closesocket(s); }
#else
using Native = int;
constexpr Native kNone = -1;
void closeNative(Native s) { ::close(s); }
#endif

Native native(std::intptr_t s) { return static_cast<Native>(s); }

bool loopbackAddress(const std::string& address, in_addr& out) {
    if (inet_pton(AF_INET, address.c_str(), &out) != 1)
        return false;
    return (ntohl(out.s_addr) >> 24) == 127;
}

// Waits until `s` is readable (or writable); false after the time-out.
bool waitReady(Native s, bool write, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // timeval wants seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // select needs the highest descriptor plus one on POSIX; Winsock ignores that argument. A
    // result of 0 (time-out) and a negative one (error) both count as not ready.
    const int n = ::select(static_cast<int>(s) + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
    return n > 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The decimal number after `prefix` ("SETSOURCE7" -> 7); -1 when the text is
// not the prefix and digits without a leading zero.
int numberAfter(std::string_view text, std::string_view prefix) {
    // At most four digits pass, so the value stays at or below 9999 and cannot overflow. A bare
    // prefix is refused too.
    if (!startsWith(text, prefix) || text.size() == prefix.size() || text.size() > prefix.size() + 4)
        return -1;
    const std::string_view digits = text.substr(prefix.size());
    // A lone zero is valid: "SETSOURCE0" gives 0, "SETSOURCE07" gives -1.
    if (digits.size() > 1 && digits[0] == '0')
        return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

void pause(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One word out and one message back, both recorded.
struct Dialogue {
    // References into the caller's result: what a step records is there at once, even when the
    // caller returns early. The result must outlive the Dialogue.
    Link& link;
    Transcript& transcript;
    std::string& failure;
    int timeoutMs;
    int pauseMs = 0;

    bool say(std::string_view word) {
        pause(pauseMs);
        transcript.push_back("> " + std::string(word));
        if (!link.send(word)) {
            failure = "send of " + std::string(word) + " failed";
            return false;
        }
        return true;
    }
    // The answer; empty optional-like flag through the return value.
    bool hear(std::string& answer, Link::Got* got = nullptr) {
        // Passing `got` leaves the judgement to the caller: the outcome still goes into the
        // transcript, but `failure` stays untouched, since a close can be a valid answer.
        const Link::Got g = link.receive(answer, timeoutMs);
        if (got)
            *got = g;
        if (g == Link::Got::message) {
            transcript.push_back("< " + answer);
            return true;
        }
        transcript.push_back(g == Link::Got::closed ? "< (closed)" : "< (silence)");
        if (!got)
            failure = g == Link::Got::closed ? "the PC closed the connection" : "no answer in time";
        return false;
    }
    bool ask(std::string_view word, std::string& answer) { return say(word) && hear(answer); }
    bool expect(std::string_view word, std::string_view expected) {
        std::string answer;
        if (!ask(word, answer))
            return false;
        if (answer != expected) {
            failure = std::string(word) + " was answered with " + answer + " instead of " + std::string(expected);
            return false;
        }
        return true;
    }
    // CONNECT, GETSOURCE, GETNUM: the PC's word (`first` or `second`), then
    // the item's kind and number.
    bool identify(std::string_view first, std::string_view second, std::string& word, int& kind, int& number) {
        std::string answer;
        if (!ask("CONNECT", answer))
            return false;
        if (answer != first && answer != second) {
            failure = "CONNECT was answered with " + answer;
            return false;
        }
        word = answer;
        if (!ask("GETSOURCE", answer))
            return false;
        if ((kind = numberAfter(answer, "SETSOURCE")) < 0 || startsWith(answer, "SETSOURCENUM")) {
            failure = "GETSOURCE was answered with " + answer;
            return false;
        }
        if (!ask("GETNUM", answer))
            return false;
        if ((number = numberAfter(answer, "SETSOURCENUM")) < 0) {
            failure = "GETNUM was answered with " + answer;
            return false;
        }
        return true;
    }
};

}  // namespace

bool startSockets() {
#ifdef _WIN32
    // A function-local static is initialised once, even with several threads calling, so later
    // calls just return the first outcome, a failure included.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

Link::~Link() {
    if (native(socket_) != kNone)
        closeNative(native(socket_));
}

std::unique_ptr<Link> Link::open(const std::string& address, std::uint16_t port, int timeoutMs) {
    if (!startSockets())
        return nullptr;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (!loopbackAddress(address, sa.sin_addr))
        return nullptr;
    const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNone)
        return nullptr;
    // The Link owns the socket from here on; each early return below closes it through the
    // destructor.
    std::unique_ptr<Link> link(new Link(static_cast<std::intptr_t>(s)));
    // Non-blocking connect with a time limit, then blocking again.
#ifdef _WIN32
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
#else
    const int flags = fcntl(s, F_GETFL, 0);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
#endif
    const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    // A non-zero result is normally a connect still in progress. The socket turns writable on
    // success, but that alone can also follow a failed attempt, so SO_ERROR must be 0 as well.
    if (rc != 0) {
        if (!waitReady(s, true, timeoutMs))
            return nullptr;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0)
            return nullptr;
    }
#ifdef _WIN32
    u_long off = 0;
    ioctlsocket(s, FIONBIO, &off);
#else
    // Puts back the flags read before, so that later sends wait for buffer space instead of
    // failing or stopping part-way.
    fcntl(s, F_SETFL, flags);
#endif
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return link;
}

bool Link::send(std::string_view bytes) {
    const Native s = native(socket_);
    if (s == kNone)
        return false;
#ifdef _WIN32
    const long long n = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
#else
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the process.
    const long long n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
    // A partial send counts as failure; sending the rest in a second call would break the rule of
    // one send per message.
    return n == static_cast<long long>(bytes.size());
}

Link::Got Link::receive(std::string& message, int timeoutMs, std::size_t max) {
    message.clear();
    const Native s = native(socket_);
    if (s == kNone)
        return Got::closed;
    if (!waitReady(s, false, timeoutMs))
        return Got::timeout;
    std::string buffer(max, '\0');
    // A single recv: the message is whatever has arrived by now, up to `max`, not a framed unit.
    // Zero means the peer closed in order and a negative value an error such as a reset; both are
    // reported as closed.
    const auto n = ::recv(s, &buffer[0], static_cast<int>(max), 0);
    if (n <= 0)
        return Got::closed;
    message.assign(buffer.data(), static_cast<std::size_t>(n));
    return Got::message;
}

bool Link::waitClosed(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string ignored;
    while (std::chrono::steady_clock::now() < end) {
        // The cast drops the fraction, so 0.4 ms left would become 0; adding 1 keeps a short real
        // wait instead of a busy loop. Data that still arrives is thrown away.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (receive(ignored, static_cast<int>(left.count()) + 1) == Got::closed)
            return true;
    }
    return false;
}

void Link::close() {
    const Native s = native(socket_);
    if (s == kNone)
        return;
    closeNative(s);
    // Marks the Link as closed: the destructor skips it, send fails and receive reports closed at
    // once.
    socket_ = static_cast<std::intptr_t>(kNone);
}

void Link::reset() {
    const Native s = native(socket_);
    if (s == kNone)
        return;
    // Lingering switched on with a time of zero makes the close below discard unsent data and send
    // RST, so the peer's recv fails instead of returning 0.
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    closeNative(s);
    socket_ = static_cast<std::intptr_t>(kNone);
}

ItemResult SendItem(Link& link, const ItemToSend& item, int timeoutMs) {
    ItemResult result;
    Dialogue d{link, result.transcript, result.failure, timeoutMs, item.pauseMs};
    std::string answer;
    if (!d.identify("GETTASK", "GETDATA", result.itemWord, result.kind, result.number))
        return result;
    if (item.errorBase) {
        if (!d.say("ERRORBASE"))
            return result;
        if (!link.waitClosed(timeoutMs)) {
            result.failure = "the PC kept the connection after ERRORBASE";
            return result;
        }
        result.ok = true;
        return result;
    }
    if (!d.expect("READYTOSEND", "SENDMEFILENAME") || !d.expect("SETFILE", "READY") || !d.expect("SET", "FILEGET"))
        return result;
    // The name: "SENDME", or the PC drops the item by closing the connection.
    if (!d.say(item.fileName))
        return result;
    Link::Got got;
    if (!d.hear(answer, &got)) {
        if (got == Link::Got::closed) {
            // A close at this point is the server's way to refuse the name, so the run counts as
            // ok; callers tell it from a finished item by nameRefused.
            result.nameRefused = true;
            result.ok = true;
        } else {
            result.failure = "no answer to the file name";
        }
        return result;
    }
    if (answer != "SENDME") {
        result.failure = "the file name was answered with " + answer;
        return result;
    }
    for (const std::string& piece : item.pieces)
        if (!d.expect(piece, "SENDME"))
            return result;
    switch (item.ending) {
    case ItemEnding::reset:
        result.transcript.push_back("> (reset)");
        link.reset();
        result.ok = true;
        return result;
    case ItemEnding::close:
        result.transcript.push_back("> (closed)");
        link.close();
        result.ok = true;
        return result;
    case ItemEnding::errorBase:
    case ItemEnding::stopData:
        break;
    }
    const char* last = item.ending == ItemEnding::errorBase ? "ERRORBASE" : "STOPDATA";
    if (!d.say(last))
        return result;
    if (!link.waitClosed(timeoutMs)) {
        result.failure = std::string("the PC kept the connection after ") + last;
        return result;
    }
    result.transcript.push_back("< (closed)");
    result.ok = true;
    return result;
}

std::vector<ItemAsked> AskedFor(const std::vector<ItemResult>& results) {
    std::vector<ItemAsked> asked;
    for (const ItemResult& r : results)
        asked.emplace_back(r.itemWord, r.kind, r.number);
    return asked;
}

FileResult ReceiveFile(Link& link, const ReceiveOptions& options, int timeoutMs) {
    FileResult result;
    Dialogue d{link, result.transcript, result.failure, timeoutMs};
    std::string answer;
    if (!d.identify("SENDTASK", "SENDDATA", result.sourceWord, result.kind, result.number))
        return result;
    if (options.errorBase) {
        if (!d.say("ERRORBASE"))
            return result;
        result.ok = link.waitClosed(timeoutMs);
        if (!result.ok)
            result.failure = "the PC kept the connection after ERRORBASE";
        return result;
    }
    if (!d.ask("GETFILENAME", result.fileName))
        return result;
    if (!d.expect("SETFILE", "READY") || !d.expect("SET", "FILEGET"))
        return result;
    for (;;) {
        // Checked before each READY: with 2, two pieces are fetched and the connection is reset in
        // place of the third READY. The run is then ok although `data` may hold only part of the
        // file; 0 means no limit.
        if (options.stopAfterPieces > 0 && result.pieceSizes.size() == options.stopAfterPieces) {
            link.reset();
            result.ok = true;
            return result;
        }
        if (!d.say("READY"))
            return result;
        // Received directly rather than through hear, which would copy the whole piece into the
        // transcript.
        const Link::Got got = link.receive(answer, timeoutMs);
        if (got != Link::Got::message) {
            result.failure = got == Link::Got::closed ? "the PC closed the connection during the file"
                                                     : "no piece in time";
            return result;
        }
        if (answer == "STOPDATA") {
            result.transcript.push_back("< STOPDATA");
            break;
        }
        // Pieces are recorded by size, not by content.
        result.transcript.push_back("< (" + std::to_string(answer.size()) + " bytes)");
        result.pieceSizes.push_back(answer.size());
        result.data += answer;
    }
    result.ok = true;
    return result;
}

}  // namespace sim::textcmd
