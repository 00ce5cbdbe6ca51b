// The listening side of the Wi-Fi component: one IPv4 TCP port served by a
// server thread that drives the stream event library (dyad). Every new
// connection, every received chunk and every listening error goes to the
// listener (the component object); answers come back through sendToClient.
//
// Connections are named by client ids handed out from a counter that only
// grows: an id never names a later connection, also after the library has
// reused the memory of a closed stream. 0 names no connection.
//
// Threads. The caller's thread (the host's) runs the constructor, start,
// stop, the destructor, isRunning, isConnected and sendToClient; the server
// thread runs the library and every callback to the listener. Only the thread
// that runs the library touches it: sendToClient queues the bytes under the
// server's lock and wakes the server thread, which hands them to the library.
// The server thread never holds the lock while it calls the listener, so the
// listener may hold a lock of its own across sendToClient.
//
// The library's state is process-wide: one server per process. A second
// server made while one exists refuses to start.
//
// Connections are bounded: at most the connection limit (kMaxConnections)
// and at most the process's descriptor limit less a reserve (a quarter of
// it, at least kDescriptorReserve). At the bound a new connection takes the
// place of the longest silent connection of the peer address holding the
// most connections, when that peer holds more than the newcomer's would, and
// never of a connection whose packet is not answered yet (the listener
// knows); otherwise the new connection is refused (accepted and closed).
// When the process has no descriptor left, the library still accepts the
// waiting connection with a descriptor it keeps in reserve (the backlog does
// not stall): it is kept only if a connection of the peer holding the most
// gives way for it (as at the bound), and is closed at once otherwise. Each episode of refusals or closes is
// logged once with the peer's address; a peer's per-connection lines draw on
// a budget of their own (LogThrottle.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "HeldOutput.h"
#include "LogThrottle.h"
#include "PeerShares.h"
#include "Thread.h"
#include "dyad.h"

using ClientId = std::uintptr_t;

// What the server reports to the component object.
class TCPServerListener {
public:
    virtual ~TCPServerListener() = default;
    // Server thread: a new connection (its peer's address text).
    virtual void onConnectionAccept(ClientId client, const std::string& address) = 0;
    // Server thread: one received chunk; the bytes are valid during the call only.
    virtual void onDataReceived(ClientId client, const std::string& address, const char* data, int size) = 0;
    // Server thread (or the caller's, for a port that cannot be used): the
    // library's error text of a failed listen.
    virtual void onError(const std::string& message) = 0;
    // The server could not start: the object's last error becomes this.
    virtual void setServerError(long code, const std::wstring& text) = 0;
    // Server thread (or the caller's while no server thread runs): the
    // connection has closed; its id names no connection any more.
    virtual void onConnectionClose(ClientId) {}
    // Server thread: once per pass (at most the pass timeout apart).
    virtual void onServerPass() {}
    // Server thread: a packet of the connection waits for its answer (the
    // connection is then never closed to make room).
    virtual bool holdsUnansweredPacket(ClientId) { return false; }
};

class TCPServer {
public:
    static constexpr int kDefaultPort = 1024;
    static constexpr double kPassSeconds = 0.05;           // longest wait of one pass
    static constexpr double kIdleLimitSeconds = 3600;      // a silent connection is closed after this
    static constexpr std::size_t kMaxPendingOutput = wqt::OutputLimits().perConnection;  // unsent bytes per connection
    static constexpr std::size_t kMaxConnections = 4096;       // at most, whatever the descriptor limit
    static constexpr std::size_t kDescriptorReserve = 32;      // descriptors kept for the rest of the process, at least
    static constexpr long kStartErrorCode = 666;
    static const wchar_t* const kStartErrorText;  // "Не удалось запустить TCP сервер"

    TCPServer();
    virtual ~TCPServer();
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;

    // Starts the server thread; true once it listens. A port outside
    // 1..65535, a busy port or any other failure to listen gives false (the
    // listener has the error by then) and leaves no thread behind.
    bool start();
    // Stops the server thread, which closes the listening socket; client
    // connections stay open and are served again by the next start. Always true.
    bool stop();
    bool isRunning();
    void setRunning(bool running);

    // True while the connection is open.
    bool isConnected(ClientId client);
    // What became of bytes for a connection.
    enum class Sent {
        yes,     // queued; the server thread sends them at once
        closed,  // 0, or a connection that has closed
        noRoom,  // refused by the output bounds (also: the connection is being closed for its output)
    };
    // Queues the bytes for the connection and wakes the server thread, which
    // sends them at once.
    Sent send(ClientId client, const char* bytes, int length);
    // send(): true when queued.
    bool sendToClient(ClientId client, const char* bytes, int length) {
        return send(client, bytes, length) == Sent::yes;
    }

    void setListenerClass(TCPServerListener* listener) { listener_ = listener; }
    TCPServerListener* getListenerClass() const { return listener_; }
    void setPort(int port) { port_ = port; }
    int getPort() const { return port_; }
    dyad_Stream* getStream() const { return stream_; }

    // Longest wait of one pass of the server thread (kPassSeconds); queued
    // bytes and stop end a wait at once whatever it is.
    void setPassTimeout(double seconds);
    // Connections silent for longer are closed (kIdleLimitSeconds; 0 = never).
    // Applies to connections accepted afterwards.
    void setIdleLimit(double seconds);
    // At most this many connections (kMaxConnections; the descriptor limit
    // may make the bound lower, see above).
    void setConnectionLimit(std::size_t connections);
    // The bound in force now: the connection limit and the descriptor limit's.
    std::size_t connectionBound();
    // Port of the listening socket while the server runs (the configured one).
    int listeningPort() const { return listeningPort_; }
    // The bounds of output not yet sent (HeldOutput.h).
    void setOutputLimits(const wqt::OutputLimits& limits);
    // Output queued and not yet sent: of every connection, of one address.
    std::size_t outputHeld();
    std::size_t outputHeldBy(const std::string& peer);

private:
    struct Client {
        dyad_Stream* stream;  // used only by the thread that runs the library
        std::string pending;  // queued by sendToClient, not yet handed to the library
        std::string peer;     // its address
        bool closing = false;  // the server thread is to close it (its output forgotten)
    };
    // Why a connection is closed for its output.
    struct Closing {
        ClientId client;
        dyad_Stream* stream;
        std::string peer;
        bool share;  // its address's share or the bound of all; else its own bound
    };
    // Kept by the thread that runs the library, per client stream.
    struct StreamInfo {
        ClientId client;
        uint32_t handedOver;  // bytes given to the library, modulo 2^32
        std::chrono::steady_clock::time_point lastData;  // accepted, or last bytes received
        std::string address;
        uint32_t unsent = 0;  // of them not sent at the last count
    };

    static void onAccept(dyad_Event* e);
    static void onData(dyad_Event* e);
    static void onClose(dyad_Event* e);
    static void onError(dyad_Event* e);
    static void atPanic(const char* message);
    static void serverThreadRunner(void* server);

    bool claimProcess();
    void makeListeningStream();
    void runThread();
    void handOverOutput();
    void countSentOutput();
    // Under mutex_: the connections that gave way for output are to be closed.
    void closeForOutput(const std::vector<ClientId>& clients, bool share);
    void failStart(const std::string& message);
    void joinThread();
    // At the bound: room for a connection of `peer`, made by closing one of
    // the peer holding the most; false when the newcomer is to be refused.
    bool makeRoom(const std::string& peer, std::size_t bound);
    void refuse(dyad_Stream* remote, const std::string& peer, std::size_t bound, const char* what);
    void logEpisode(const char* what, const std::string& peer, std::size_t bound);
    void closeQuietEpisodes();
    static double clockNow();

    std::unique_ptr<Thread> thread_;
    std::atomic<TCPServerListener*> listener_{nullptr};
    dyad_Stream* stream_ = nullptr;
    Mutex mutex_;  // guards running_, the three limits, lastId_ and clients_
    bool running_ = false;
    double passSeconds_ = kPassSeconds;
    double idleLimit_ = kIdleLimitSeconds;
    std::size_t connectionLimit_ = kMaxConnections;
    std::atomic<int> port_{kDefaultPort};
    std::atomic<int> listeningPort_{0};
    std::promise<bool> listening_;  // set by the server thread after its listen

    ClientId lastId_ = 0;                           // under mutex_
    std::unordered_map<ClientId, Client> clients_;  // open connections, under mutex_
    std::vector<ClientId> withOutput_;              // clients with pending bytes, under mutex_
    wqt::HeldOutput output_;                        // under mutex_
    std::vector<Closing> closing_;                  // under mutex_
    wqt::Episodes refusedOutput_;                   // under mutex_
    std::unordered_map<const dyad_Stream*, StreamInfo> streams_;  // the library thread's own
    std::unordered_set<const dyad_Stream*> unsent_;  // streams with output in the library, the library thread's own
    wqt::PeerUsage connectionsByPeer_;                           // the library thread's own
    wqt::Episodes episodes_;   // the library thread's own
    wqt::LogBudget logBudget_;  // the library thread's own
    bool owner_ = false;  // this is the process's server
};
