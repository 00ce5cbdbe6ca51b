// The download and upload servers of the text-command exchange on Winsock
// (WSAEventSelect): set-up, accepting, one terminal at a time, and the
// dialogue of each connection through the portable sessions.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "TextExchangeServer.h"

#include <memory>

namespace daskor {

namespace {

constexpr int kTextConnect = 2863;
constexpr int kTextExportProcess = 2865;
constexpr int kTextBaseNotCreated = 2880;
constexpr int kTextTerminalSilent = 2881;
constexpr int kTextExportOk = 2883;
constexpr int kTextCannotOpen = 3781;
constexpr int kTextEventsFailed = 3884;
constexpr int kTextSocketFailed = 3885;
constexpr int kTextBindFailed = 3886;
constexpr int kTextListenFailed = 3887;
constexpr int kTextEventSelectFailed = 3888;
constexpr int kTextAcceptFailed = 3890;
constexpr int kListenBacklog = 100;
constexpr DWORD kItemPauseMs = 100;
// Messages a terminal that closed its connection may have left unread.
constexpr int kDrainedMessagesMax = 64;

void post(const ExchangeServerContext& context, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    PostMessageW(context.statusDialog, message, wParam, lParam);
}

void postMessageBox(const ExchangeServerContext& context, int textId, ExchangeCaption caption) {
    post(context, kExchangeMessage, static_cast<WPARAM>(textId), caption);
}

// What woke a server's wait.
enum class Wake { stop, accept, connection, timeout, failed };

// The sockets and network events of one server run; all released by the
// destructor, Winsock ended last.
class ServerSockets {
public:
    explicit ServerSockets(ExchangeServerContext& context) : context_(context) {}
    ~ServerSockets() {
        dropConnection();
        if (listener_ != INVALID_SOCKET) {
            WSAEventSelect(listener_, nullptr, 0);
            closesocket(listener_);
        }
        if (acceptEvent_ != WSA_INVALID_EVENT)
            WSACloseEvent(acceptEvent_);
        if (connectionEvent_ != WSA_INVALID_EVENT)
            WSACloseEvent(connectionEvent_);
        if (started_)
            WSACleanup();
    }
    ServerSockets(const ServerSockets&) = delete;
    ServerSockets& operator=(const ServerSockets&) = delete;

    // 0 when the server listens, else the text id of the failure.
    int setUp() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 0), &data) == 0;
        if (!started_)
            return kTextEventsFailed;
        acceptEvent_ = WSACreateEvent();
        connectionEvent_ = WSACreateEvent();
        if (acceptEvent_ == WSA_INVALID_EVENT || connectionEvent_ == WSA_INVALID_EVENT)
            return kTextEventsFailed;
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (listener_ == INVALID_SOCKET)
            return kTextSocketFailed;
        // Only the interface kept in the settings listens; every interface
        // only when none is kept.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(context_.port));
        if (context_.bindAddress.empty())
            address.sin_addr.s_addr = htonl(INADDR_ANY);
        else if (inet_pton(AF_INET, context_.bindAddress.c_str(), &address.sin_addr) != 1)
            return kTextBindFailed;
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
            return kTextBindFailed;
        if (listen(listener_, kListenBacklog) == SOCKET_ERROR)
            return kTextListenFailed;
        if (WSAEventSelect(listener_, acceptEvent_, FD_ACCEPT) == SOCKET_ERROR)
            return kTextEventSelectFailed;
        return 0;
    }

    // The connection's events come before new requests: a terminal that
    // dropped its connection and calls again is not turned away because its
    // old connection was not yet seen to close.
    Wake wait(DWORD timeoutMs) {
        const bool connected = connection_ != INVALID_SOCKET;
        WSAEVENT events[3] = {context_.stopEvent, connected ? connectionEvent_ : acceptEvent_, acceptEvent_};
        const DWORD n = WSAWaitForMultipleEvents(connected ? 3 : 2, events, FALSE, timeoutMs, FALSE);
        if (n == WSA_WAIT_TIMEOUT)
            return Wake::timeout;
        switch (n - WSA_WAIT_EVENT_0) {
        case 0:
            return Wake::stop;
        case 1:
            return connected ? Wake::connection : Wake::accept;
        case 2:
            return Wake::accept;
        default:
            return Wake::failed;
        }
    }

    enum class Accepted { none, connected, requestError, failed };
    // Takes the pending connection requests: the first becomes the
    // connection; while one is served every other is closed at once.
    Accepted accept() {
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(listener_, acceptEvent_, &events) == SOCKET_ERROR) {
            WSAResetEvent(acceptEvent_);
            return Accepted::none;
        }
        if (!(events.lNetworkEvents & FD_ACCEPT))
            return Accepted::none;
        if (events.iErrorCode[FD_ACCEPT_BIT] != 0)
            return Accepted::requestError;
        const SOCKET s = ::accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            return Accepted::failed;
        if (connection_ != INVALID_SOCKET) {
            closesocket(s);  // a second terminal is refused, the first one keeps its place
            return Accepted::none;
        }
        if (WSAEventSelect(s, connectionEvent_, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
            closesocket(s);
            return Accepted::failed;
        }
        const BOOL noDelay = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        connection_ = s;
        post(context_, kExchangeStatusText, kTextConnect);
        return Accepted::connected;
    }

    // The connection's network events; false when they cannot be read.
    bool connectionEvents(WSANETWORKEVENTS& events) {
        if (WSAEnumNetworkEvents(connection_, connectionEvent_, &events) == SOCKET_ERROR) {
            WSAResetEvent(connectionEvent_);
            return false;
        }
        return true;
    }

    // One receive call into `buffer`: the bytes received, 0 when nothing came.
    std::size_t receive(std::vector<char>& buffer) {
        const int n = recv(connection_, buffer.data(), static_cast<int>(buffer.size()), 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // One send call; false unless every byte went.
    bool send(const std::string& bytes) {
        if (connection_ == INVALID_SOCKET)
            return false;
        const int n = ::send(connection_, bytes.data(), static_cast<int>(bytes.size()), 0);
        return n == static_cast<int>(bytes.size());
    }

    void dropConnection() {
        if (connection_ == INVALID_SOCKET)
            return;
        WSAEventSelect(connection_, nullptr, 0);
        closesocket(connection_);
        connection_ = INVALID_SOCKET;
        WSAResetEvent(connectionEvent_);
    }

    bool connected() const { return connection_ != INVALID_SOCKET; }

private:
    ExchangeServerContext& context_;
    bool started_ = false;
    WSAEVENT acceptEvent_ = WSA_INVALID_EVENT;
    WSAEVENT connectionEvent_ = WSA_INVALID_EVENT;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET connection_ = INVALID_SOCKET;
};

void finish(ExchangeServerContext& context, int textId, ExchangeCaption caption) {
    context.finalText = textId;
    context.finalCaption = caption;
}

// ---------------------------------------------------------------- download

// How an item stands after one received message was answered: the status
// text and the message of an item that did not arrive are shown.
ItemEnd endOfStep(ExchangeServerContext& context, const DownloadStep& step) {
    if (step.statusText != 0)
        post(context, kExchangeStatusText, static_cast<WPARAM>(step.statusText));
    if (const int text = ItemEndMessage(step.end))
        postMessageBox(context, text, kCaptionErorr);
    return step.end;
}

// Serves one item: how it ended, `ItemEnd::stopped` when the stop event was
// seen. An item that did not arrive whole leaves its file as it was.
ItemEnd downloadItem(ServerSockets& sockets, ExchangeServerContext& context, DiskDownloadFiles& files,
                     const DownloadItem& item) {
    DownloadSession session(files, context.folder, context.fileMode, item);
    std::vector<char> buffer(kDownloadMessageMax);
    const auto sendReply = [&sockets](std::string_view reply) { return sockets.send(std::string(reply)); };
    // The message of `n` bytes in the buffer, answered.
    const auto answer = [&](std::size_t n) {
        return endOfStep(context, session.answer(std::string_view(buffer.data(), n), sendReply));
    };
    // The item ends: the terminal's connection goes, and what the item
    // received unless it was put in place.
    const auto endItem = [&](ItemEnd end) {
        sockets.dropConnection();
        files.close();
        return end;
    };
    // The connection failed or closed before the item was whole.
    const auto connectionLost = [&] {
        postMessageBox(context, ItemEndMessage(ItemEnd::connectionLost), kCaptionErorr);
        return endItem(ItemEnd::connectionLost);
    };
    for (;;) {
        switch (sockets.wait(WSA_INFINITE)) {
        case Wake::stop:
            return endItem(ItemEnd::stopped);
        case Wake::timeout:
        case Wake::failed:
            continue;
        case Wake::accept:
            switch (sockets.accept()) {
            case ServerSockets::Accepted::requestError:
                postMessageBox(context, kTextAcceptFailed, kCaptionErorr);
                return endItem(ItemEnd::connectionLost);
            case ServerSockets::Accepted::failed:
                postMessageBox(context, kTextAcceptFailed, kCaptionErorr);
                break;
            case ServerSockets::Accepted::connected:
                files.close();
                break;
            case ServerSockets::Accepted::none:
                break;
            }
            continue;
        case Wake::connection:
            break;
        }
        WSANETWORKEVENTS events{};
        if (!sockets.connectionEvents(events))
            continue;
        if (events.lNetworkEvents & FD_READ) {
            if (events.iErrorCode[FD_READ_BIT] != 0)
                return connectionLost();
            const std::size_t n = sockets.receive(buffer);
            if (n > 0) {
                const ItemEnd end = answer(n);
                if (end != ItemEnd::running)
                    return endItem(end);
            }
        }
        if (events.lNetworkEvents & FD_CLOSE) {
            // A terminal that closed in order may have sent its last words
            // first: they are taken before the item ends.
            if (events.iErrorCode[FD_CLOSE_BIT] == 0) {
                for (int drained = 0; drained < kDrainedMessagesMax; ++drained) {
                    const std::size_t n = sockets.receive(buffer);
                    if (n == 0)
                        break;
                    const ItemEnd end = answer(n);
                    if (end != ItemEnd::running)
                        return endItem(end);
                }
            }
            // The terminal went (closed, network down, reset) before the item
            // was whole: it is given up, and the server is free for the next one.
            return connectionLost();
        }
    }
}

// ---------------------------------------------------------------- upload

void upload(ServerSockets& sockets, ExchangeServerContext& context) {
    DiskUploadSource source;
    UploadSession session(source, context.uploadPath, context.taskMode, context.lookupIndex);
    std::vector<char> buffer(kUploadMessageMax);
    for (;;) {
        switch (sockets.wait(static_cast<DWORD>(kUploadWaitSeconds) * 1000)) {
        case Wake::timeout:
            finish(context, kTextTerminalSilent, kCaptionError);
            return;
        case Wake::stop:
            return;
        case Wake::failed:
            continue;
        case Wake::accept:
            switch (sockets.accept()) {
            case ServerSockets::Accepted::requestError:
                finish(context, kTextAcceptFailed, kCaptionErorr);
                return;
            case ServerSockets::Accepted::failed:
                postMessageBox(context, kTextAcceptFailed, kCaptionErorr);
                break;
            default:
                break;
            }
            continue;
        case Wake::connection:
            break;
        }
        WSANETWORKEVENTS events{};
        if (!sockets.connectionEvents(events))
            continue;
        if (events.lNetworkEvents & FD_READ) {
            if (events.iErrorCode[FD_READ_BIT] != 0)
                return;
            const std::size_t n = sockets.receive(buffer);
            if (n > 0) {
                const UploadStep step = session.onMessage(std::string_view(buffer.data(), n));
                if (step.fileOpened) {
                    post(context, kExchangeProgressStart);
                    post(context, kExchangeStatusText, kTextExportProcess);
                }
                if (!step.reply.empty() && !sockets.send(step.reply)) {
                    // The terminal did not get everything: no success is reported.
                    return;
                }
                if (step.progress >= 0)
                    post(context, kExchangeProgress, static_cast<WPARAM>(step.progress));
                switch (step.end) {
                case UploadEnd::running:
                    break;
                case UploadEnd::sent:
                    finish(context, kTextExportOk, kCaptionOk);
                    return;
                case UploadEnd::terminalError:
                    finish(context, kTextBaseNotCreated, kCaptionError);
                    return;
                case UploadEnd::cannotOpen:
                    finish(context, kTextCannotOpen, kCaptionErorr);
                    return;
                }
            }
        }
        if (events.lNetworkEvents & FD_CLOSE)
            return;
    }
}

}  // namespace

DWORD WINAPI DownloadServerThread(LPVOID parameter) {
    ExchangeServerContext& context = *static_cast<ExchangeServerContext*>(parameter);
    {
        ServerSockets sockets(context);
        DiskDownloadFiles files;
        if (const int failure = sockets.setUp()) {
            finish(context, failure, kCaptionErorr);
        } else {
            std::vector<ItemEnd> ends;
            for (const DownloadItem& item : context.items) {
                // The pause between items; the stop event cuts it short.
                if (WaitForSingleObject(context.stopEvent, kItemPauseMs) == WAIT_OBJECT_0)
                    break;
                const ItemEnd end = downloadItem(sockets, context, files, item);
                if (end == ItemEnd::stopped)
                    break;
                ends.push_back(end);
            }
            // "Import ok" only when every item arrived whole.
            context.downloadSucceeded = DownloadSucceeded(ends, context.items.size());
        }
    }
    post(context, kExchangeServerDone);
    return 0;
}

DWORD WINAPI UploadServerThread(LPVOID parameter) {
    ExchangeServerContext& context = *static_cast<ExchangeServerContext*>(parameter);
    {
        ServerSockets sockets(context);
        if (const int failure = sockets.setUp())
            finish(context, failure, kCaptionErorr);
        else
            upload(sockets, context);
    }
    post(context, kExchangeServerDone);
    return 0;
}

HANDLE StartExchangeServer(LPTHREAD_START_ROUTINE procedure, ExchangeServerContext& context) {
    return CreateThread(nullptr, kServerStackSize, procedure, &context, 0, nullptr);
}

}  // namespace daskor
