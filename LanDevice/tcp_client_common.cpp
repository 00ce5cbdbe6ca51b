// The LAN client's members that do not touch the socket interface of the
// system: the same on every platform (tcp_client.cpp and
// win/tcp_client_win.cpp hold the rest).
#include "LanDevice/tcp_client.h"

#include <cstring>

tcp_client::~tcp_client() { close(); }

int tcp_client::connect(const std::string& address, int port) { return connectSocket(address, port, nullptr); }

int tcp_client::connectWithin(const std::string& address, int port, std::chrono::milliseconds limit) {
    // The pointer refers to this call's own parameter, so connectSocket must not keep it after
    // returning.
    return connectSocket(address, port, &limit);
}

int tcp_client::recvSome(char* buffer, int size, _pgr_info* progress, int seconds) {
    // Bad arguments return before lastError is reset, so it keeps its earlier value; a client that
    // isn't connected returns 0 with errNone.
    if (buffer == nullptr || size <= 0)
        return -1;
    lastError = errNone;
    if (!connected)
        return 0;
    const int result = receiveOnce(buffer, size, seconds);
    if (progress)
        progress->bytes += result;
    // Runs the handler of id 0 after progress is updated; progress may be null here, so the
    // handler must allow for that.
    if (result > 0)
        InvokeHandler(0, progress, kProgressValue);
    return result;
}

int tcp_client::recv(std::string& text, _pgr_info* progress, int seconds) {
    lastError = errNone;
    if (!connected)
        return 0;
    std::string chunk(kStringRecvSize, '\0');
    const int result = receiveOnce(&chunk[0], static_cast<int>(chunk.size()), seconds);
    if (progress)
        progress->bytes += result;
    if (result > 0) {
        // The text ends at the first zero byte, while the return value still counts everything
        // received: 10 bytes with a zero at index 4 append 4 characters and return 10.
        const std::size_t len = strnlen(chunk.data(), static_cast<std::size_t>(result));
        text.append(chunk.data(), len);
        InvokeHandler(0, progress, kProgressValue);
    }
    return result;
}

int tcp_client::recvFrom(char* buffer, int size, server* sender, int seconds) {
    // Zero or a negative time becomes the longest duration that milliseconds can hold.
    if (seconds <= 0)
        return recvFromWithin(buffer, size, sender, std::chrono::milliseconds::max());
    return recvFromWithin(buffer, size, sender, std::chrono::seconds(seconds));
}

void tcp_client::addHandler(int id, Handler handler) { handlers.emplace(id, handler); }

void tcp_client::InvokeHandler(int id, void* data, int value) {
    const auto it = handlers.find(id);
    if (it != handlers.end() && it->second != nullptr)
        it->second(data, value);
}
