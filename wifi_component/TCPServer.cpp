#include "TCPServer.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "DebugLogger.h"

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

const wchar_t* const TCPServer::kStartErrorText = L"Не удалось запустить TCP сервер";

TCPServer::TCPServer() {
    TCPServer* none = nullptr;
    owner_ = processServer.compare_exchange_strong(none, this);
    if (!owner_) {
        serverLog(SERVER_SOURCE("TCPServer"), 'E', "A TCP server already exists in this process");
        return;
    }
    dyad_init();
    dyad_atPanic(&TCPServer::atPanic);
    makeListeningStream();
}

TCPServer::~TCPServer() {
    if (thread_) {
        setRunning(false);
        dyad_wake();
        joinThread();
    }
    if (owner_) {
        dyad_shutdown();  // closes every connection
        stream_ = nullptr;
        TCPServer* self = this;
        processServer.compare_exchange_strong(self, nullptr);
    }
    listener_ = nullptr;
}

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
    passSeconds_ = seconds;
}

void TCPServer::setIdleLimit(double seconds) {
    MutexLocker hold(mutex_);
    idleLimit_ = seconds;
}

void TCPServer::setConnectionLimit(std::size_t connections) {
    MutexLocker hold(mutex_);
    connectionLimit_ = connections;
}

void TCPServer::joinThread() {
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
}

void TCPServer::failStart(const std::string& message) {
    serverLog(SERVER_SOURCE("start"), 'E', "Server error: %s", message.c_str());
    if (TCPServerListener* listener = listener_) {
        listener->onError(message);
        listener->setServerError(kStartErrorCode, kStartErrorText);
    }
    serverLog(SERVER_SOURCE("start"), 'E', "Server cant start");
}

bool TCPServer::start() {
    if (isRunning()) {
        serverLog(SERVER_SOURCE("start"), '!', "Server already running");
        return false;
    }
    if (!owner_) {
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
    if (stream_ == nullptr)
        makeListeningStream();

    listening_ = std::promise<bool>();
    std::future<bool> outcome = listening_.get_future();
    setRunning(true);
    thread_ = std::make_unique<Thread>(&TCPServer::serverThreadRunner, this);
    // The thread reports its listen at once; the bound only guards against a
    // thread that never started.
    bool listening = false;
    if (outcome.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
        listening = outcome.get();
    if (!listening) {
        // The thread has ended (or is ending) by itself: no thread is left.
        setRunning(false);
        dyad_wake();
        joinThread();
        serverLog(SERVER_SOURCE("start"), 'E', "Server cant start");
        return false;
    }
    serverLog(SERVER_SOURCE("start"), ' ', "Server started");
    return true;
}

bool TCPServer::stop() {
    if (stream_ == nullptr || !isRunning()) {
        serverLog(SERVER_SOURCE("stop"), '!', "Server not running");
        joinThread();
        return true;
    }
    serverLog(SERVER_SOURCE("stop"), ' ', "Stopping server thread");
    setRunning(false);
    dyad_wake();
    std::this_thread::yield();
    joinThread();  // the thread closes the listening socket before it ends
    stream_ = nullptr;
    serverLog(SERVER_SOURCE("stop"), ' ', "Server stopped");
    return true;
}

bool TCPServer::isConnected(ClientId client) {
    if (client == 0)
        return false;
    MutexLocker hold(mutex_);
    return clients_.count(client) != 0;
}

bool TCPServer::sendToClient(ClientId client, const char* bytes, int length) {
    if (client == 0 || length < 0 || (bytes == nullptr && length > 0))
        return false;
    bool full = false;
    bool wake = false;
    {
        MutexLocker hold(mutex_);
        auto it = clients_.find(client);
        if (it == clients_.end())
            return false;
        std::string& pending = it->second.pending;
        full = pending.size() + static_cast<std::size_t>(length) > kMaxPendingOutput;
        if (!full) {
            // Only the first bytes since the server thread last took the
            // output wake it; it takes every client's bytes at once.
            wake = withOutput_.empty();
            if (pending.empty())
                withOutput_.push_back(client);
            pending.append(bytes, static_cast<std::size_t>(length));
        }
    }
    if (full) {
        serverLog(SERVER_SOURCE("sendToClient"), '!', "Client [%lu]: too much output waiting, nothing queued",
                  static_cast<unsigned long>(client));
        return false;
    }
    if (wake)
        dyad_wake();
    return true;
}

// ---------------------------------------------------------------- server thread

void TCPServer::serverThreadRunner(void* server) {
    try {
        static_cast<TCPServer*>(server)->runThread();
    } catch (const std::exception& e) {
        serverLog(SERVER_SOURCE("serverThreadRunner"), 'E', "Server thread failed: %s", e.what());
    }
}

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

    for (;;) {
        double pass = 0;
        {
            MutexLocker hold(mutex_);
            if (!running_)
                break;
            pass = passSeconds_;
        }
        handOverOutput();
        if (dyad_getStreamCount() <= 0) {
            setRunning(false);
            break;
        }
        dyad_setUpdateTimeout(pass);
        dyad_update();
    }
    dyad_close(stream_);
    listeningPort_ = 0;
}

// Gives the library what sendToClient queued. A connection whose peer leaves
// more than kMaxPendingOutput bytes unread is closed.
void TCPServer::handOverOutput() {
    struct Batch {
        dyad_Stream* stream;
        ClientId client;
        std::string bytes;
    };
    std::vector<Batch> batch;
    {
        MutexLocker hold(mutex_);
        for (ClientId client : withOutput_) {
            auto it = clients_.find(client);
            if (it == clients_.end() || it->second.pending.empty())
                continue;
            batch.push_back({it->second.stream, client, std::move(it->second.pending)});
            it->second.pending.clear();
        }
        withOutput_.clear();
    }
    for (Batch& b : batch) {
        auto it = streams_.find(b.stream);
        if (it == streams_.end())
            continue;
        const uint32_t unsent = it->second.handedOver - static_cast<uint32_t>(dyad_getBytesSent(b.stream));
        if (static_cast<std::size_t>(unsent) + b.bytes.size() > kMaxPendingOutput) {
            serverLog(SERVER_SOURCE("handOverOutput"), '!', "Client [%lu] does not read its answers: closing",
                      static_cast<unsigned long>(b.client));
            dyad_close(b.stream);
            continue;
        }
        dyad_write(b.stream, b.bytes.data(), static_cast<int>(b.bytes.size()));
        it->second.handedOver += static_cast<uint32_t>(b.bytes.size());
    }
}

// Too many connections: the one that has sent nothing for longest (not
// `keep`, the new one) is closed.
void TCPServer::closeLongestSilent(const dyad_Stream* keep) {
    const dyad_Stream* oldest = nullptr;
    std::chrono::steady_clock::time_point since{};
    for (const auto& entry : streams_) {
        if (entry.first != keep && (oldest == nullptr || entry.second.lastData < since)) {
            oldest = entry.first;
            since = entry.second.lastData;
        }
    }
    if (oldest == nullptr)
        return;
    serverLog(SERVER_SOURCE("onAccept"), '!', "Too many connections (%lu): closing the longest silent one [%lu]",
              static_cast<unsigned long>(streams_.size()), static_cast<unsigned long>(streams_.at(oldest).client));
    dyad_close(const_cast<dyad_Stream*>(oldest));
}

// ---------------------------------------------------------------- library callbacks

void TCPServer::onAccept(dyad_Event* e) {
    auto* server = static_cast<TCPServer*>(e->udata);
    try {
        dyad_Stream* remote = e->remote;
        dyad_addListener(remote, DYAD_EVENT_DATA, &TCPServer::onData, server);
        dyad_addListener(remote, DYAD_EVENT_CLOSE, &TCPServer::onClose, server);
        ClientId client = 0;
        double idle = 0;
        std::size_t limit = 0;
        {
            MutexLocker hold(server->mutex_);
            client = ++server->lastId_;
            if (client == 0)  // after 2^32 connections of a 32-bit build
                client = ++server->lastId_;
            server->clients_.emplace(client, Client{remote, std::string()});
            idle = server->idleLimit_;
            limit = server->connectionLimit_;
        }
        server->streams_[remote] = StreamInfo{client, 0, std::chrono::steady_clock::now()};
        if (server->streams_.size() > limit)
            server->closeLongestSilent(remote);
        if (idle > 0)
            dyad_setTimeout(remote, idle);
        const std::string address = dyad_getAddress(remote);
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
        it->second.lastData = std::chrono::steady_clock::now();
        const ClientId client = it->second.client;
        const std::string address = dyad_getAddress(e->stream);
        if (TCPServerListener* listener = server->listener_)
            listener->onDataReceived(client, address, e->data, e->size);
    } catch (const std::exception& ex) {
        serverLog(SERVER_SOURCE("onData"), 'E', "Receive failed: %s", ex.what());
    }
}

void TCPServer::onClose(dyad_Event* e) {
    auto* server = static_cast<TCPServer*>(e->udata);
    serverLog(SERVER_SOURCE("onClose"), ' ', "Connection close: [%s]", e->msg);
    auto it = server->streams_.find(e->stream);
    if (it == server->streams_.end())
        return;
    const ClientId client = it->second.client;
    server->streams_.erase(it);
    MutexLocker hold(server->mutex_);
    server->clients_.erase(client);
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

void TCPServer::atPanic(const char* message) {
    serverLog(SERVER_SOURCE("atPanic"), 'E', "TCP Server error: [%s]", message);
}
