/*
 * Runs a TCP server on one thread of its own, on top of the process-wide dyad library. Callers on
 * other threads reach it through state kept under mutex_: send queues bytes per client and wakes
 * the thread, which hands them to the library on its next pass. Accept, data and close events come
 * back from the library on the server thread, update the connection tables and are passed on to
 * the listener. Those tables (streams_, unsent_, episodes_) are used without the lock, since the
 * thread has them to itself while it runs. Output is counted from send until the library has sent
 * it, and connections that hold too much are closed.
 */
#include "TCPServer.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "DebugLogger.h"
#include "DyadPlatform.h"

// The source of a log line is the operation's name; the Windows build
// qualifies it with the class.
#if defined(_WIN32)
#define SERVER_SOURCE(name) "TCPServer::" name
#else
#define SERVER_SOURCE(name) name
#endif

namespace {

// The server of the process (the library's state is process-wide).
std::atomic<TCPServer*> processServer{nullptr};

void serverLog(const char* source, char level, const char* format, ...) DEBUG_LOG_PRINTF(3, 4);
void serverLog(const char* source, char level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugLoggerNameSpace::DebugLogger::getSingleton()->vmessage(source, level, format, args);
    va_end(args);
}

}  // namespace

// Reported together with kStartErrorCode whenever a start fails, whatever the cause; the cause
// itself goes to the log.
const wchar_t* const TCPServer::kStartErrorText = L"Не удалось запустить TCP сервер";

// A second server in the process is still constructed, but owns neither the library nor a stream;
// start tries the claim again.
TCPServer::TCPServer() {
    if (!claimProcess())
        serverLog(SERVER_SOURCE("TCPServer"), 'E', "A TCP server already exists in this process");
}

// Makes this the process's server when there is none (at its making, or at a
// start once the other server is gone).
bool TCPServer::claimProcess() {
    // Makes repeated calls harmless: start calls this each time, and the library is set up only by
    // the call that wins the claim.
    if (owner_)
        return true;
    TCPServer* none = nullptr;
    // The exchange succeeds only while no server is registered, so of two servers claiming at once
    // just one gets the library.
    owner_ = processServer.compare_exchange_strong(none, this);
    if (!owner_)
        return false;
    dyad_init();
    dyad_atPanic(&TCPServer::atPanic);
    makeListeningStream();
    return true;
}

TCPServer::~TCPServer() {
    // The thread must have ended before the library is shut down, because it works on the same
    // streams.
    if (thread_) {
        setRunning(false);
        dyad_wake();
        joinThread();
    }
    if (owner_) {
        dyad_shutdown();  // closes every connection
        stream_ = nullptr;
        TCPServer* self = this;
        // Gives the place free only if it is still held by this object, so that another server can
        // claim it at its next start.
        processServer.compare_exchange_strong(self, nullptr);
    }
    listener_ = nullptr;
}

// Only the listening stream gets these two listeners; accepted connections get their data and
// close listeners in onAccept.
void TCPServer::makeListeningStream() {
    stream_ = dyad_newStream();
    dyad_addListener(stream_, DYAD_EVENT_ACCEPT, &TCPServer::onAccept, this);
    dyad_addListener(stream_, DYAD_EVENT_ERROR, &TCPServer::onError, this);
}

bool TCPServer::isRunning() {
    MutexLocker hold(mutex_);
    return running_;
}

void TCPServer::setRunning(bool running) {
    MutexLocker hold(mutex_);
    running_ = running;
}

void TCPServer::setPassTimeout(double seconds) {
    MutexLocker hold(mutex_);
    // Read anew at the top of each pass, so a change applies from the next pass on.
    passSeconds_ = seconds;
}

void TCPServer::setIdleLimit(double seconds) {
    MutexLocker hold(mutex_);
    // Applies to connections accepted from now on; zero or less means they get no timeout.
    idleLimit_ = seconds;
}

void TCPServer::setConnectionLimit(std::size_t connections) {
    MutexLocker hold(mutex_);
    // A lower limit closes nothing at once: the next accept makes room, down to the new bound, or
    // is refused.
    connectionLimit_ = connections;
}

void TCPServer::setOutputLimits(const wqt::OutputLimits& limits) {
    MutexLocker hold(mutex_);
    output_.setLimits(limits);
}

std::size_t TCPServer::outputHeld() {
    MutexLocker hold(mutex_);
    return output_.held();
}

std::size_t TCPServer::outputHeldBy(const std::string& peer) {
    MutexLocker hold(mutex_);
    return output_.heldBy(peer);
}

// Seconds of a monotonic clock: only differences between two readings mean anything, and setting
// the system time does not disturb them.
double TCPServer::clockNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The connection limit, and the descriptor limit less a quarter of it (at
// least kDescriptorReserve) for the rest of the process.
std::size_t TCPServer::connectionBound() {
    std::size_t bound = 0;
    {
        MutexLocker hold(mutex_);
        bound = connectionLimit_;
    }
    const std::size_t descriptors = dyadplatform::descriptorLimit();
    const std::size_t reserve = std::max(kDescriptorReserve, descriptors / 4);
    // With 4000 descriptors and a reserve of 1000, 3000 are left for connections. When the limit
    // is not above twice the reserve, half of it is used instead, and at least 1, so the unsigned
    // subtraction cannot wrap and the result is never 0.
    const std::size_t fit = descriptors > 2 * reserve ? descriptors - reserve : std::max<std::size_t>(1, descriptors / 2);
    return std::min(bound, fit);
}

// Waits until the thread function returns, so callers first clear running_ or know that the thread
// is ending by itself.
void TCPServer::joinThread() {
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
}

// For failures found before a thread exists. The listener gets the specific message through
// onError and the general start error through setServerError; a failed listen reports the same
// pair from the server thread.
void TCPServer::failStart(const std::string& message) {
    serverLog(SERVER_SOURCE("start"), 'E', "Server error: %s", message.c_str());
    if (TCPServerListener* listener = listener_) {
        listener->onError(message);
        listener->setServerError(kStartErrorCode, kStartErrorText);
    }
    serverLog(SERVER_SOURCE("start"), 'E', "Server cant start");
}

// Returns true only after the server thread has reported that it listens. On each failure path no
// running thread is left, so the caller may simply try again.
bool TCPServer::start() {
    if (isRunning()) {
        serverLog(SERVER_SOURCE("start"), '!', "Server already running");
        return false;
    }
    if (!claimProcess()) {
        failStart("another TCP server runs in this process");
        return false;
    }
    joinThread();  // nothing is left from an earlier start, but be sure
    const int port = port_;
    if (port < 1 || port > 65535) {
        char message[64];
        std::snprintf(message, sizeof message, "invalid port %d", port);
        failStart(message);
        return false;
    }
    dyad_init();
    // A stop leaves no listening stream, so a restart needs a new one.
    if (stream_ == nullptr)
        makeListeningStream();

    // A promise can be fulfilled only once, so each start needs a fresh one, in place before the
    // thread that fulfils it.
    listening_ = std::promise<bool>();
    std::future<bool> outcome = listening_.get_future();
    // Set before the thread is made: its loop leaves at the first check that finds running_ false.
    setRunning(true);
    thread_ = std::make_unique<Thread>(&TCPServer::serverThreadRunner, this);
    // The thread reports its listen at once; the bound only guards against a
    // thread that never started.
    bool listening = false;
    // The result is fetched only when it is ready, since get would otherwise block without a
    // bound.
    const bool reported = outcome.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (reported)
        listening = outcome.get();
    if (!listening) {
        // The thread has ended (or is ending) by itself: no thread is left.
        setRunning(false);
        // A thread that began to listen too late may be waiting inside the library; the wake lets
        // it see the cleared flag, so that the join can end.
        dyad_wake();
        joinThread();
        // A failed listen has told the listener; a thread that never reported has not.
        TCPServerListener* listener = listener_;
        if (!reported && listener != nullptr)
            listener->setServerError(kStartErrorCode, kStartErrorText);
        serverLog(SERVER_SOURCE("start"), 'E', "Server cant start");
        return false;
    }
    serverLog(SERVER_SOURCE("start"), ' ', "Server started");
    return true;
}

// Returns true in both cases, as the server is not running afterwards. The join on the first path
// collects a thread that ended by itself when the library had no streams left.
bool TCPServer::stop() {
    if (stream_ == nullptr || !isRunning()) {
        serverLog(SERVER_SOURCE("stop"), '!', "Server not running");
        joinThread();
        return true;
    }
    serverLog(SERVER_SOURCE("stop"), ' ', "Stopping server thread");
    setRunning(false);
    // The flag is looked at only between passes; without the wake the join could take as long as
    // the pass timeout.
    dyad_wake();
    std::this_thread::yield();
    joinThread();  // the thread closes the listening socket before it ends
    // The thread has closed this stream, so the pointer must not be used again; start makes a new
    // one when it finds null.
    stream_ = nullptr;
    serverLog(SERVER_SOURCE("stop"), ' ', "Server stopped");
    return true;
}

// Id 0 is never given to a connection. A client marked as closing still counts as connected until
// onClose removes it.
bool TCPServer::isConnected(ClientId client) {
    if (client == 0)
        return false;
    MutexLocker hold(mutex_);
    return clients_.count(client) != 0;
}

// Only queues the bytes, so it does no socket work and can be called from other threads. Sent::yes
// means accepted for sending, not delivered; noRoom means refused because of the output limits or
// because the client is being closed; closed covers an unknown client and invalid arguments.
TCPServer::Sent TCPServer::send(ClientId client, const char* bytes, int length) {
    if (client == 0 || length < 0 || (bytes == nullptr && length > 0))
        return Sent::closed;
    wqt::HeldOutput::Room room = wqt::HeldOutput::Room::yes;
    std::string peer;
    std::size_t held = 0;
    bool wake = false;
    bool logged = false;
    {
        MutexLocker hold(mutex_);
        auto it = clients_.find(client);
        if (it == clients_.end())
            return Sent::closed;
        if (it->second.closing)
            return Sent::noRoom;
        std::vector<ClientId> givingWay;
        // Counts the length against the limits and may name other connections that have to give
        // way for it; those are only marked here and closed by the server thread.
        room = output_.take(client, static_cast<std::size_t>(length), givingWay);
        closeForOutput(givingWay, true);
        if (room == wqt::HeldOutput::Room::yes) {
            // Example: 40 bytes for client A with nothing queued list A and wake the thread.
            // Another 20 for A are appended without a new entry, and bytes for B add an entry but
            // no wake, as the thread has not yet taken the list.
            std::string& pending = it->second.pending;
            // Only the first bytes since the server thread last took the
            // output wake it; it takes every client's bytes at once.
            wake = withOutput_.empty();
            if (pending.empty())
                withOutput_.push_back(client);
            pending.append(bytes, static_cast<std::size_t>(length));
        } else {
            // Copied under the lock so that the log line can be written after it is released.
            peer = it->second.peer;
            held = output_.heldOn(client);
            // Once per episode of the address (the number when it is over).
            logged = refusedOutput_.occur("had answers refused (too much output waiting)\x1f" + peer, clockNow());
            // Its peer has left earlier output unread up to the bound: it is closed.
            if (room == wqt::HeldOutput::Room::connectionFull && held > 0) {
                // With nothing held on the connection, only this answer is refused and the
                // connection stays open.
                output_.close(client);
                closeForOutput({client}, false);
            }
        }
        // Closings need the server thread too, also when no bytes were queued.
        wake = wake || !closing_.empty();
    }
    if (wake)
        dyad_wake();
    if (room != wqt::HeldOutput::Room::yes) {
        if (logged)
            serverLog(SERVER_SOURCE("sendToClient"), '!',
                      "Client [%lu] of [%s]: too much output waiting (%lu bytes unsent, %lu more refused)%s",
                      static_cast<unsigned long>(client), peer.c_str(), static_cast<unsigned long>(held),
                      static_cast<unsigned long>(length),
                      room == wqt::HeldOutput::Room::connectionFull && held > 0 ? ", closing it" : "");
        return Sent::noRoom;
    }
    return Sent::yes;
}

// Called with mutex_ held. Marks each client, drops its queued bytes and leaves the closing itself
// to handOverOutput, because streams are closed on the server thread. The mark keeps a client from
// being listed twice and makes send refuse further bytes. The share flag is true for connections
// that gave way for others and false for one that did not read its own answers; it chooses the log
// line.
void TCPServer::closeForOutput(const std::vector<ClientId>& clients, bool share) {
    for (const ClientId client : clients) {
        const auto it = clients_.find(client);
        if (it == clients_.end() || it->second.closing)
            continue;
        it->second.closing = true;
        it->second.pending.clear();
        // clear alone would normally keep the buffer allocated until the connection is gone.
        it->second.pending.shrink_to_fit();
        closing_.push_back(Closing{client, it->second.stream, it->second.peer, share});
    }
}

// ---------------------------------------------------------------- server thread

void TCPServer::serverThreadRunner(void* server) {
    // Exceptions end here, in the log, and do not leave the thread function.
    try {
        static_cast<TCPServer*>(server)->runThread();
    } catch (const std::exception& e) {
        serverLog(SERVER_SOURCE("serverThreadRunner"), 'E', "Server thread failed: %s", e.what());
    }
}

// Each pass checks the stop flag, hands queued output to the library, lets it do its socket work
// and run the callbacks, counts what was sent and then tells the listener. The result of listening
// is reported through the promise before the first pass, because start waits for it.
void TCPServer::runThread() {
    serverLog(SERVER_SOURCE("serverThreadRunner"), ' ', "Thread ID: [%lu]",
              static_cast<unsigned long>(ThisThread::getId()));
    if (dyad_listenIP4(stream_, port_) == -1) {
        // The library has reported the error (onError) and closed the stream,
        // which stays with the server for the next start.
        dyad_close(stream_);
        setRunning(false);
        if (TCPServerListener* listener = listener_)
            listener->setServerError(kStartErrorCode, kStartErrorText);
        listening_.set_value(false);
        return;
    }
    listeningPort_ = dyad_getPort(stream_);
    listening_.set_value(true);
    double lastEpisodeCheck = clockNow();

    for (;;) {
        double pass = 0;
        {
            MutexLocker hold(mutex_);
            if (!running_)
                break;
            pass = passSeconds_;
        }
        handOverOutput();
        // The listening stream counts as well, so zero means that even it is gone and there is
        // nothing to wait for.
        if (dyad_getStreamCount() <= 0) {
            setRunning(false);
            break;
        }
        // Bounds the wait inside dyad_update, and so also the time between two onServerPass calls
        // on a quiet server.
        dyad_setUpdateTimeout(pass);
        dyad_update();
        countSentOutput();
        if (TCPServerListener* listener = listener_)
            listener->onServerPass();
        const double now = clockNow();
        if (now - lastEpisodeCheck >= 1) {
            lastEpisodeCheck = now;
            closeQuietEpisodes();
        }
    }
    dyad_close(stream_);
    listeningPort_ = 0;
}

// Gives the library what sendToClient queued, and closes the connections
// that gave way for output.
void TCPServer::handOverOutput() {
    struct Batch {
        dyad_Stream* stream;
        ClientId client;
        std::string bytes;
    };
    // Everything is moved out under the lock and used after its release: dyad_close runs onClose,
    // which takes mutex_ itself and calls the listener.
    std::vector<Batch> batch;
    std::vector<Closing> closing;
    wqt::OutputLimits limits;
    {
        MutexLocker hold(mutex_);
        for (ClientId client : withOutput_) {
            auto it = clients_.find(client);
            if (it == clients_.end() || it->second.pending.empty())
                continue;
            batch.push_back({it->second.stream, client, std::move(it->second.pending)});
            // A moved-from string has no guaranteed content, and send relies on an empty one to
            // list the client again.
            it->second.pending.clear();
        }
        withOutput_.clear();
        closing.swap(closing_);
        limits = output_.limits();
    }
    // Closings come before the writes, so nothing is written to a connection that is about to go.
    for (const Closing& c : closing) {
        // The connection may have closed meanwhile (its stream then gone, or another's).
        auto it = streams_.find(c.stream);
        if (it == streams_.end() || it->second.client != c.client)
            continue;
        if (c.share) {
            // Once per episode of the address (the number when it is over).
            if (episodes_.occur(std::string("closed: too much output waiting") + '\x1f' + c.peer, clockNow()))
                serverLog(SERVER_SOURCE("handOverOutput"), '!',
                          "Too much output waiting for [%s] (%lu bytes at most of one address, %lu of all): "
                          "its connections holding the most are closed",
                          c.peer.c_str(), static_cast<unsigned long>(limits.perPeer),
                          static_cast<unsigned long>(limits.all));
        } else {
            const wqt::LogBudget::Verdict verdict = logBudget_.take(c.peer, 1, clockNow());
            if (verdict.write)
                serverLog(SERVER_SOURCE("handOverOutput"), '!', "Client [%lu] of [%s] does not read its answers: closing",
                          static_cast<unsigned long>(c.client), c.peer.c_str());
        }
        dyad_close(c.stream);
    }
    for (Batch& b : batch) {
        // A close in the loop above may have removed this stream, in which case its bytes are
        // dropped. The id is compared too, since a new connection can have the same stream
        // address.
        auto it = streams_.find(b.stream);
        if (it == streams_.end() || it->second.client != b.client)
            continue;
        dyad_write(b.stream, b.bytes.data(), static_cast<int>(b.bytes.size()));
        // Both counters have 32 bits; handedOver is a running total that may wrap, while unsent is
        // what is still outstanding.
        it->second.handedOver += static_cast<uint32_t>(b.bytes.size());
        it->second.unsent += static_cast<uint32_t>(b.bytes.size());
        unsent_.insert(b.stream);
    }
}

// After a pass: what the library sent of each connection's output leaves
// the count.
void TCPServer::countSentOutput() {
    if (unsent_.empty())
        return;
    // Collected first so that mutex_ is taken once, and only when something was sent.
    std::vector<std::pair<ClientId, std::size_t>> sent;
    for (auto s = unsent_.begin(); s != unsent_.end();) {
        auto it = streams_.find(*s);
        if (it == streams_.end()) {
            s = unsent_.erase(s);
            continue;
        }
        dyad_Stream* stream = const_cast<dyad_Stream*>(*s);
        // Unsigned arithmetic keeps this right across a wrap: a total that has wrapped to 100,
        // less 4294967246 sent, gives 150. In the plain case 1000 handed over and 700 sent leave
        // 300; if 1000 were outstanding before, 700 leave the count.
        const uint32_t unsent = it->second.handedOver - static_cast<uint32_t>(dyad_getBytesSent(stream));
        if (unsent < it->second.unsent)
            sent.emplace_back(it->second.client, it->second.unsent - unsent);
        it->second.unsent = unsent;
        // Moves on through the iterator erase returns, as the erased one is no longer valid.
        s = unsent == 0 ? unsent_.erase(s) : std::next(s);
    }
    if (sent.empty())
        return;
    MutexLocker hold(mutex_);
    for (const auto& entry : sent)
        output_.sent(entry.first, entry.second);
}

// At the bound: the peer holding the most connections, when it holds more
// than `peer` would, closes its longest silent connection that holds no
// unanswered packet; as often as needed.
bool TCPServer::makeRoom(const std::string& peer, std::size_t bound) {
    TCPServerListener* listener = listener_;
    // The new connection is not in streams_ yet, so the loop goes on until the size is below the
    // bound and one more fits. The check for an empty table ends it at a bound of 0.
    while (!streams_.empty() && streams_.size() >= bound) {
        if (!connectionsByPeer_.mayTakeFromHeaviest(peer, 1))
            return false;
        const std::string heaviest = connectionsByPeer_.heaviest();
        std::vector<std::pair<std::chrono::steady_clock::time_point, const dyad_Stream*>> candidates;
        for (const auto& entry : streams_) {
            if (entry.second.address == heaviest)
                candidates.emplace_back(entry.second.lastData, entry.first);
        }
        // The time comes first in the pair, so the connection silent for longest is tried first.
        std::sort(candidates.begin(), candidates.end());
        const dyad_Stream* victim = nullptr;
        for (const auto& candidate : candidates) {
            const ClientId client = streams_.at(candidate.second).client;
            if (listener == nullptr || !listener->holdsUnansweredPacket(client)) {
                victim = candidate.second;
                break;
            }
        }
        // Each connection of that peer still owes an answer: none is closed, and the caller
        // refuses the new one.
        if (victim == nullptr)
            return false;
        logEpisode("closed to make room", heaviest, bound);
        dyad_close(const_cast<dyad_Stream*>(victim));  // its close listener forgets it
    }
    return true;
}

// Used before the connection gets listeners or table entries, so closing it does not run onClose
// and there is nothing to undo.
void TCPServer::refuse(dyad_Stream* remote, const std::string& peer, std::size_t bound, const char* what) {
    logEpisode(what, peer, bound);
    dyad_close(remote);
}

void TCPServer::logEpisode(const char* what, const std::string& peer, std::size_t bound) {
    // Reason and peer together make the key, so each reason has its own episode per peer. The
    // reason must not contain the separator, at which closeQuietEpisodes splits the key.
    if (episodes_.occur(std::string(what) + '\x1f' + peer, clockNow()))
        serverLog(SERVER_SOURCE("onAccept"), '!', "Too many connections (%lu at most): connections of [%s] %s",
                  static_cast<unsigned long>(bound), peer.empty() ? "unknown peer" : peer.c_str(), what);
}

// Once a second at most: the episodes that are over, with their numbers.
void TCPServer::closeQuietEpisodes() {
    std::vector<std::pair<std::string, std::size_t>> over;
    {
        // refusedOutput_ is filled by send on other threads and needs the lock; episodes_ belongs
        // to the server thread. The lines are written after the release.
        MutexLocker hold(mutex_);
        if (!refusedOutput_.empty())
            over = refusedOutput_.closeQuiet(clockNow());
    }
    if (!episodes_.empty()) {
        auto more = episodes_.closeQuiet(clockNow());
        over.insert(over.end(), more.begin(), more.end());
    }
    for (const auto& closed : over) {
        // For the key made of "refused", the separator and a peer, split is 7: the first 7
        // characters are the reason and the peer starts at 8.
        const std::size_t split = closed.first.find('\x1f');
        serverLog(SERVER_SOURCE("onAccept"), '!', "Connections of [%s] %s: %lu in all",
                  closed.first.substr(split + 1).c_str(), closed.first.substr(0, split).c_str(),
                  static_cast<unsigned long>(closed.second));
    }
}

// ---------------------------------------------------------------- library callbacks

void TCPServer::onAccept(dyad_Event* e) {
    auto* server = static_cast<TCPServer*>(e->udata);
    // Exceptions are caught inside the callback, so that none passes through the library that
    // called it.
    try {
        dyad_Stream* remote = e->remote;
        const std::string address = dyad_getAddress(remote);
        // Without a socket the stream takes up no descriptor, so the bound is not applied; it is
        // registered below like the others.
        if (dyad_getSocket(remote) == dyadplatform::kInvalidSocket) {
            server->logEpisode("refused: no descriptor left", std::string(), server->streams_.size());
        } else {
            // Taken with the library's spare descriptor, no other being left:
            // kept only if another connection gives way.
            const bool spare = dyadinternal::takenWithSpare(remote);
            std::size_t bound = server->connectionBound();
            // With 50 connections and a bound of 200 the bound becomes 50, so makeRoom has to
            // close one even though the limit is far away.
            if (spare)
                bound = std::min(bound, server->streams_.size());
            if (server->streams_.size() >= bound && !server->makeRoom(address, bound)) {
                server->refuse(remote, address, bound, spare ? "refused: no descriptor left" : "refused");
                return;
            }
        }
        dyad_addListener(remote, DYAD_EVENT_DATA, &TCPServer::onData, server);
        dyad_addListener(remote, DYAD_EVENT_CLOSE, &TCPServer::onClose, server);
        ClientId client = 0;
        double idle = 0;
        {
            MutexLocker hold(server->mutex_);
            client = ++server->lastId_;
            if (client == 0)  // after 2^32 connections of a 32-bit build
                client = ++server->lastId_;
            // clients_ is the side other threads see, under the lock; streams_ below is the server
            // thread's own. Both are filled before the listener is told, so it can already send to
            // the client from its accept call.
            server->clients_.emplace(client, Client{remote, std::string(), address});
            server->output_.open(client, address);
            idle = server->idleLimit_;
        }
        server->streams_[remote] = StreamInfo{client, 0, std::chrono::steady_clock::now(), address};
        server->connectionsByPeer_.add(address, 1);
        if (idle > 0)
            dyad_setTimeout(remote, idle);
        if (TCPServerListener* listener = server->listener_)
            listener->onConnectionAccept(client, address);
    } catch (const std::exception& ex) {
        serverLog(SERVER_SOURCE("onAccept"), 'E', "Accept failed: %s", ex.what());
    }
}

void TCPServer::onData(dyad_Event* e) {
    auto* server = static_cast<TCPServer*>(e->udata);
    try {
        auto it = server->streams_.find(e->stream);
        if (it == server->streams_.end())
            return;
        // makeRoom orders a peer's connections by this time, so received data protects a
        // connection from being closed early.
        it->second.lastData = std::chrono::steady_clock::now();
        const ClientId client = it->second.client;
        const std::string address = dyad_getAddress(e->stream);
        // Called without mutex_ held, so the listener may answer with send right here.
        if (TCPServerListener* listener = server->listener_)
            listener->onDataReceived(client, address, e->data, e->size);
    } catch (const std::exception& ex) {
        serverLog(SERVER_SOURCE("onData"), 'E', "Receive failed: %s", ex.what());
    }
}

// A peer's close lines draw on its budget: a peer that opens and closes
// connections by the thousand writes a summary instead.
void TCPServer::onClose(dyad_Event* e) {
    auto* server = static_cast<TCPServer*>(e->udata);
    auto it = server->streams_.find(e->stream);
    if (it == server->streams_.end()) {
        serverLog(SERVER_SOURCE("onClose"), ' ', "Connection close: [%s]", e->msg);
        return;
    }
    // Copied out because the entry is erased below, while the id and address are needed until the
    // end.
    const ClientId client = it->second.client;
    const std::string address = it->second.address;
    const wqt::LogBudget::Verdict verdict = server->logBudget_.take(address, 1, clockNow());
    if (verdict.held > 0)
        serverLog(SERVER_SOURCE("onClose"), '!', "%lu lines about [%s] not written",
                  static_cast<unsigned long>(verdict.held), address.c_str());
    if (verdict.holdsBack)
        serverLog(SERVER_SOURCE("onClose"), '!', "Too many lines about [%s]: held back while it goes on",
                  address.c_str());
    if (verdict.write)
        serverLog(SERVER_SOURCE("onClose"), ' ', "Connection close: [%s]", e->msg);
    // The library discards the stream after its close, so no table may keep the pointer; a later
    // connection could get the same one.
    server->unsent_.erase(e->stream);
    server->streams_.erase(it);
    server->connectionsByPeer_.remove(address, 1);
    {
        MutexLocker hold(server->mutex_);
        // From here on send returns closed for this id, and bytes still queued for it are gone.
        // The listener is told after that, with the lock released.
        server->clients_.erase(client);
        server->output_.close(client);
    }
    if (TCPServerListener* listener = server->listener_)
        listener->onConnectionClose(client);
}

void TCPServer::onError(dyad_Event* e) {
    auto* server = static_cast<TCPServer*>(e->udata);
    serverLog(SERVER_SOURCE("onError"), 'E', "Server error: %s", e->msg);
    try {
        if (TCPServerListener* listener = server->listener_)
            listener->onError(std::string(e->msg));
    } catch (const std::exception& ex) {
        serverLog(SERVER_SOURCE("onError"), 'E', "Error report failed: %s", ex.what());
    }
}

// Has no server to refer to, as the library passes only the text; it writes the log line and
// nothing more.
void TCPServer::atPanic(const char* message) {
    serverLog(SERVER_SOURCE("atPanic"), 'E', "TCP Server error: [%s]", message);
}
