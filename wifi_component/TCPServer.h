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
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
};

class TCPServer {
public:
    static constexpr int kDefaultPort = 1024;
    static constexpr double kPassSeconds = 0.05;           // longest wait of one pass
    static constexpr double kIdleLimitSeconds = 3600;      // a silent connection is closed after this
    static constexpr std::size_t kMaxPendingOutput = 1u << 20;  // unsent bytes per connection
    static constexpr std::size_t kMaxConnections = 4096;       // beyond: the longest silent one is closed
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
    // Queues the bytes for the connection and wakes the server thread, which
    // sends them at once. False for 0, a closed connection, or when the
    // connection already has kMaxPendingOutput bytes waiting.
    bool sendToClient(ClientId client, const char* bytes, int length);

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
    // At most this many connections (kMaxConnections): a new one beyond it
    // closes the connection that has been silent longest.
    void setConnectionLimit(std::size_t connections);
    // Port of the listening socket while the server runs (the configured one).
    int listeningPort() const { return listeningPort_; }

private:
    struct Client {
        dyad_Stream* stream;  // used only by the thread that runs the library
        std::string pending;  // queued by sendToClient, not yet handed to the library
    };
    // Kept by the thread that runs the library, per client stream.
    struct StreamInfo {
        ClientId client;
        uint32_t handedOver;  // bytes given to the library, modulo 2^32
        std::chrono::steady_clock::time_point lastData;  // accepted, or last bytes received
    };

    static void onAccept(dyad_Event* e);
    static void onData(dyad_Event* e);
    static void onClose(dyad_Event* e);
    static void onError(dyad_Event* e);
    static void atPanic(const char* message);
    static void serverThreadRunner(void* server);

    void makeListeningStream();
    void runThread();
    void handOverOutput();
    void failStart(const std::string& message);
    void joinThread();
    void closeLongestSilent(const dyad_Stream* keep);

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
    std::unordered_map<const dyad_Stream*, StreamInfo> streams_;  // the library thread's own
    bool owner_ = false;  // this is the process's server
};
