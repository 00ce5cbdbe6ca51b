// Stream event library: the streams, their listeners and buffers, and the
// update pass. The socket calls that differ between systems, and the wait
// itself, are in DyadPlatform.
#include "dyad.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "DyadPlatform.h"

namespace plat = dyadplatform;

namespace {

constexpr int kFlagReady = 1;    // the write buffer was found empty after a send
constexpr int kFlagWritten = 2;  // bytes were added since the last send attempt
constexpr std::size_t kReceiveBuffer = 8192;
constexpr std::size_t kKeptWriteBuffer = 64 * 1024;  // capacity an empty write buffer keeps at most

struct Listener {
    int event;
    dyad_Callback callback;
    void* udata;
};

// Seconds on a clock that only moves forward: activity, time-outs and ticks
// are measured on it, so a change of the system time closes no stream.
double monotonic() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct dyad_Stream {
    int state = DYAD_STATE_CLOSED;
    int flags = 0;
    dyad_Socket sockfd = plat::kInvalidSocket;
    bool hasAddress = false;
    std::string address;  // numeric text of the peer (else the local) address
    int port = 0;
    uint32_t bytesSent = 0;      // counted modulo 2^32, reported as a signed 32-bit number
    uint32_t bytesReceived = 0;
    double lastActivity = monotonic();
    double timeout = 0;  // seconds without activity before a timeout; 0 = none
    std::vector<Listener> listeners;
    std::vector<char> lineBuffer;
    // Bytes waiting to be sent: writeBuffer[writeStart..] (sent bytes are
    // dropped from the front once they are the larger part).
    std::vector<char> writeBuffer;
    std::size_t writeStart = 0;
    int slot = -1;                 // place in this pass's wait, -1 = not waiting
    double acceptResumesAt = 0;    // listening: no accept before this time
    bool withSpare = false;        // accepted with the spare descriptor (during its accept event)

    std::size_t pending() const { return writeBuffer.size() - writeStart; }
};

namespace {

// The process-wide state of the library.
struct Library {
    std::list<std::unique_ptr<dyad_Stream>> streams;  // newest first
    int streamCount = 0;
    double updateTimeout = 1.0;
    double tickInterval = 1.0;
    double lastTick = 0;
    dyad_PanicCallback panicCallback = nullptr;
    char panicText[128] = {0};
    bool started = false;  // Winsock started
    plat::Waiter waiter;
    dyad_Socket spare = plat::kInvalidSocket;  // given up to accept (and close) when no descriptor is left
};

// Made when the module is loaded, so that it outlives the objects that the
// add-in's registry makes later and destroys at unload (a server among them
// shuts the library down from its destructor).
Library library;

Library& lib() { return library; }

[[noreturn]] void panic(const char* fmt, ...) {
    Library& l = lib();
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(l.panicText, sizeof l.panicText, fmt, args);
    va_end(args);
    if (l.panicCallback != nullptr) {
        l.panicCallback(l.panicText);
    } else {
        std::printf("dyad panic: %s\n", l.panicText);
        std::fflush(stdout);
    }
    std::exit(1);
}

// Runs one operation of the library; memory that cannot be had ends the
// process through the panic.
template <class F>
auto guarded(F&& f) noexcept -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        panic("out of memory");
    }
}

// ---------------------------------------------------------------- events

dyad_Event makeEvent(int type, const char* msg) {
    dyad_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.msg = msg;
    return e;
}

// Calls every listener of the event's type in order. A listener may close
// the stream or add listeners: the length is read again after every call.
void emitEvent(dyad_Stream* stream, dyad_Event* e) {
    e->stream = stream;
    for (std::size_t i = 0; i < stream->listeners.size(); ++i) {
        const Listener l = stream->listeners[i];
        if (l.event == e->type) {
            e->udata = l.udata;
            l.callback(e);
        }
    }
}

void emit(dyad_Stream* stream, int type, const char* msg) {
    dyad_Event e = makeEvent(type, msg);
    emitEvent(stream, &e);
}

bool hasListenerFor(const dyad_Stream* stream, int type) {
    for (const Listener& l : stream->listeners) {
        if (l.event == type)
            return true;
    }
    return false;
}

// Closes the socket, emits close and drops what was not sent.
void closeStream(dyad_Stream* stream) {
    stream->state = DYAD_STATE_CLOSED;
    if (stream->sockfd != plat::kInvalidSocket) {
        plat::closeSocket(stream->sockfd);
        stream->sockfd = plat::kInvalidSocket;
    }
    emit(stream, DYAD_EVENT_CLOSE, "stream closed");
    stream->lineBuffer.clear();
    stream->writeBuffer.clear();
    stream->writeStart = 0;
}

// The error event, with the system's text when an error number is known,
// then the stream is closed - also a stream that failed to listen or
// connect before it ever was open (its socket goes, a close event follows).
void emitError(dyad_Stream* stream, const char* msg, int error) {
    char text[256];
    if (error != 0)
        std::snprintf(text, sizeof text, "%.160s (%.80s)", msg, plat::errorText(error).c_str());
    else
        std::snprintf(text, sizeof text, "%s", msg);
    emit(stream, DYAD_EVENT_ERROR, text);
    closeStream(stream);
}

// ---------------------------------------------------------------- streams

void readAddress(dyad_Stream* stream) {
    stream->hasAddress = false;
    stream->address.clear();
    sockaddr_storage address;
    plat::SockLen length = sizeof address;
    std::memset(&address, 0, sizeof address);
    bool known = ::getpeername(stream->sockfd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!known) {
        length = sizeof address;
        known = ::getsockname(stream->sockfd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    }
    if (!known)
        return;
    std::string text;
    int port = 0;
    if (plat::addressText(reinterpret_cast<sockaddr*>(&address), length, text, port)) {
        stream->address = std::move(text);
        stream->hasAddress = true;
        stream->port = port;
    }
}

void consumeWritten(dyad_Stream* stream, std::size_t count) {
    stream->writeStart += count;
    if (stream->writeStart == stream->writeBuffer.size()) {
        // A buffer that once held much gives its memory back once it is sent.
        if (stream->writeBuffer.capacity() > kKeptWriteBuffer)
            std::vector<char>().swap(stream->writeBuffer);
        else
            stream->writeBuffer.clear();
        stream->writeStart = 0;
    } else if (stream->writeStart > stream->writeBuffer.size() / 2) {
        stream->writeBuffer.erase(stream->writeBuffer.begin(),
                                  stream->writeBuffer.begin() + static_cast<std::ptrdiff_t>(stream->writeStart));
        stream->writeStart = 0;
    }
}

void flushWriteBuffer(dyad_Stream* stream) {
    stream->flags &= ~kFlagWritten;
    if (stream->pending() > 0) {
        const long sent = plat::sendBytes(stream->sockfd, stream->writeBuffer.data() + stream->writeStart,
                                          stream->pending());
        if (sent <= 0) {
            if (!plat::wouldBlock(plat::lastError()))
                dyad_close(stream);
            return;
        }
        consumeWritten(stream, static_cast<std::size_t>(sent));
        stream->bytesSent += static_cast<uint32_t>(sent);
        stream->lastActivity = monotonic();
    }
    if (stream->pending() > 0)
        return;
    if (stream->state == DYAD_STATE_CLOSING) {
        dyad_close(stream);
        return;
    }
    stream->flags |= kFlagReady;
    emit(stream, DYAD_EVENT_READY, "stream is ready for more data");
}

// Cuts the line buffer at each LF (a CR before it dropped) and emits the
// lines; the unfinished rest stays. False when a listener closed the stream.
bool emitLines(dyad_Stream* stream) {
    std::vector<char>& buffer = stream->lineBuffer;
    std::size_t start = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] != '\n')
            continue;
        buffer[i] = '\0';
        std::size_t size = i - start;
        if (size > 0 && buffer[i - 1] == '\r') {
            buffer[i - 1] = '\0';
            --size;
        }
        dyad_Event e = makeEvent(DYAD_EVENT_LINE, "received line");
        e.data = buffer.data() + start;
        e.size = static_cast<int>(size);
        emitEvent(stream, &e);
        if (stream->state != DYAD_STATE_CONNECTED)
            return false;  // the close emptied the buffer
        start = i + 1;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
}

// One receive of at most kReceiveBuffer - 1 bytes per pass: a peer that
// keeps its socket full gets one chunk a pass like every other ready stream,
// never the whole pass. What is left waits for the next pass, whose wait
// returns at once while a socket is readable.
void receiveData(dyad_Stream* stream) {
    char data[kReceiveBuffer];
    const long size = plat::receiveBytes(stream->sockfd, data, kReceiveBuffer - 1);
    if (size <= 0) {
        if (size == 0 || !plat::wouldBlock(plat::lastError()))
            dyad_close(stream);
        return;
    }
    data[size] = '\0';
    stream->bytesReceived += static_cast<uint32_t>(size);
    stream->lastActivity = monotonic();
    dyad_Event e = makeEvent(DYAD_EVENT_DATA, "received data");
    e.data = data;
    e.size = static_cast<int>(size);
    emitEvent(stream, &e);
    if (stream->state != DYAD_STATE_CONNECTED)
        return;
    if (hasListenerFor(stream, DYAD_EVENT_LINE)) {
        stream->lineBuffer.insert(stream->lineBuffer.end(), data, data + size);
        if (!emitLines(stream))
            return;
        // A peer that never ends its line does not grow the buffer for ever.
        if (stream->lineBuffer.size() > DYAD_MAX_LINE)
            dyad_close(stream);
    }
}

// A connection waiting while the process has no descriptor left is accepted
// with the spare descriptor, so that the backlog does not stall: the owner
// sees it as taken with the spare (dyadinternal::takenWithSpare) and either
// closes it at once or closes another connection to keep it; a new spare is
// made afterwards. Without a spare the failed accept is announced with a
// stream without a socket, which gets the accept error, and the listening
// stream rests. At most kAcceptsPerPass connections are taken in one pass:
// a peer that connects without end never holds the pass from the streams
// that are ready.
void acceptConnections(dyad_Stream* stream) {
    Library& l = lib();
    constexpr int kAcceptsPerPass = 256;
    for (int accepts = 0; accepts < kAcceptsPerPass; ++accepts) {
        sockaddr_storage address;
        plat::SockLen length = sizeof address;
        dyad_Socket fd = ::accept(stream->sockfd, reinterpret_cast<sockaddr*>(&address), &length);
        int error = 0;
        bool withSpare = false;
        if (fd == plat::kInvalidSocket) {
            error = plat::lastError();
            if (plat::wouldBlock(error))
                return;
            if (plat::outOfResources(error) && l.spare != plat::kInvalidSocket) {
                plat::releaseSpare(l.spare);
                length = sizeof address;
                fd = ::accept(stream->sockfd, reinterpret_cast<sockaddr*>(&address), &length);
                withSpare = fd != plat::kInvalidSocket;
                if (!withSpare)
                    l.spare = plat::makeSpare();
            }
            // Out of descriptors: the connection stays queued and the
            // listening socket readable. Rest instead of retrying at once.
            if (!withSpare && plat::outOfResources(error))
                stream->acceptResumesAt = monotonic() + DYAD_ACCEPT_PAUSE;
        }
        dyad_Stream* remote = dyad_newStream();
        remote->sockfd = fd;
        remote->state = DYAD_STATE_CONNECTED;
        remote->withSpare = withSpare;
        if (fd != plat::kInvalidSocket) {
            plat::setNonBlocking(fd);
            readAddress(remote);
        }
        dyad_Event e = makeEvent(DYAD_EVENT_ACCEPT, "accepted connection");
        e.remote = remote;
        emitEvent(stream, &e);
        remote->withSpare = false;
        if (withSpare) {
            l.spare = plat::makeSpare();  // fails while the owner kept the connection without closing another
        }
        if (remote->sockfd == plat::kInvalidSocket && remote->state == DYAD_STATE_CONNECTED) {
            emitError(remote, "failed to create socket on accept", error);
            return;
        }
        if (stream->state != DYAD_STATE_LISTENING)
            return;  // a listener closed the listening stream
    }
}

void finishConnect(dyad_Stream* stream) {
    int error = 0;
    plat::SockLen length = sizeof error;
    const int got = ::getsockopt(stream->sockfd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    if (got == 0 && error == 0) {
        stream->state = DYAD_STATE_CONNECTED;
        stream->lastActivity = monotonic();
        readAddress(stream);
        emit(stream, DYAD_EVENT_CONNECT, "connected to server");
    } else {
        emitError(stream, "could not connect to server", 0);
    }
}

// Closes the socket, emits destroy and frees the stream.
std::list<std::unique_ptr<dyad_Stream>>::iterator destroyStream(std::list<std::unique_ptr<dyad_Stream>>::iterator it) {
    Library& l = lib();
    dyad_Stream* stream = it->get();
    if (stream->sockfd != plat::kInvalidSocket) {
        plat::closeSocket(stream->sockfd);
        stream->sockfd = plat::kInvalidSocket;
    }
    emit(stream, DYAD_EVENT_DESTROY, "the stream has been destroyed");
    --l.streamCount;
    return l.streams.erase(it);
}

unsigned interestOf(const dyad_Stream* stream, double now) {
    switch (stream->state) {
        case DYAD_STATE_CONNECTED: {
            unsigned interest = plat::kRead;
            if (!(stream->flags & kFlagReady) || stream->pending() > 0)
                interest |= plat::kWrite;
            return interest;
        }
        case DYAD_STATE_CLOSING: return plat::kWrite;
        case DYAD_STATE_CONNECTING: return plat::kWrite | plat::kExcept;
        case DYAD_STATE_LISTENING: return now >= stream->acceptResumesAt ? plat::kRead : 0u;
        default: return 0;
    }
}

void update() {
    Library& l = lib();
    l.waiter.prepare();
    if (l.spare == plat::kInvalidSocket && l.started)
        l.spare = plat::makeSpare();

    // 1. Free the closed streams.
    for (auto it = l.streams.begin(); it != l.streams.end();) {
        if ((*it)->state == DYAD_STATE_CLOSED)
            it = destroyStream(it);
        else
            ++it;
    }

    // 2. Ticks.
    double now = monotonic();
    if (l.lastTick == 0)
        l.lastTick = now;
    while (now > l.lastTick) {
        for (auto& s : l.streams)
            emit(s.get(), DYAD_EVENT_TICK, "a tick has occured");
        if (l.tickInterval > 0)
            l.lastTick += l.tickInterval;
        else
            l.lastTick = now;
    }

    // 3. Time-outs.
    now = monotonic();
    for (auto& s : l.streams) {
        if (s->state != DYAD_STATE_CLOSED && s->timeout != 0 && now - s->lastActivity > s->timeout) {
            emit(s.get(), DYAD_EVENT_TIMEOUT, "stream timed out");
            dyad_close(s.get());
        }
    }

    // 4, 5. What each stream waits for.
    l.waiter.clear();
    for (auto& s : l.streams) {
        const unsigned interest = s->sockfd == plat::kInvalidSocket ? 0u : interestOf(s.get(), now);
        s->slot = interest != 0 ? l.waiter.add(s->sockfd, interest) : -1;
    }

    // 6. Wait. A failed wait leaves every stream not ready.
    l.waiter.wait(l.updateTimeout);

    // 7. Handle each stream. Streams made here go to the head of the list
    //    and wait for the next pass (their slot is -1).
    for (auto& s : l.streams) {
        dyad_Stream* stream = s.get();
        const unsigned ready = stream->slot >= 0 ? l.waiter.ready(stream->slot) : 0u;
        stream->slot = -1;
        switch (stream->state) {
            case DYAD_STATE_CONNECTED:
                if (ready & plat::kRead) {
                    receiveData(stream);
                    if (stream->state == DYAD_STATE_CLOSED)
                        break;
                }
                if ((ready & plat::kWrite) && stream->state != DYAD_STATE_CLOSED)
                    flushWriteBuffer(stream);
                break;
            case DYAD_STATE_CLOSING:
                if (ready & plat::kWrite)
                    flushWriteBuffer(stream);
                break;
            case DYAD_STATE_CONNECTING:
                if (ready & (plat::kWrite | plat::kExcept))
                    finishConnect(stream);
                break;
            case DYAD_STATE_LISTENING:
                if (ready & plat::kRead)
                    acceptConnections(stream);
                break;
            default: break;
        }
        // Bytes written during this pass go out without waiting for the next one.
        if ((stream->flags & kFlagWritten) && stream->state != DYAD_STATE_CLOSED)
            flushWriteBuffer(stream);
    }
}

// ---------------------------------------------------------------- formatted writes

void appendBytes(dyad_Stream* stream, const char* data, std::size_t size) {
    stream->writeBuffer.insert(stream->writeBuffer.end(), data, data + size);
}

void vwritef(dyad_Stream* stream, const char* fmt, va_list args) {
    char buffer[512];
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            appendBytes(stream, p, 1);
            continue;
        }
        ++p;
        if (*p == '\0')
            break;
        char conversion[3] = {'%', *p, '\0'};
        switch (*p) {
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                appendBytes(stream, &c, 1);
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                if (s == nullptr)
                    s = "(null)";
                appendBytes(stream, s, std::strlen(s));
                break;
            }
            case 'b': {
                const char* data = static_cast<const char*>(va_arg(args, const void*));
                const int size = va_arg(args, int);
                if (data != nullptr && size > 0)
                    appendBytes(stream, data, static_cast<std::size_t>(size));
                break;
            }
            case 'r': {
                FILE* file = va_arg(args, FILE*);
                std::size_t got;
                while (file != nullptr && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                    appendBytes(stream, buffer, got);
                break;
            }
            case 'd':
            case 'i':
            case 'x':
            case 'X': {
                const int n = std::snprintf(buffer, sizeof buffer, conversion, va_arg(args, int));
                appendBytes(stream, buffer, static_cast<std::size_t>(n > 0 ? n : 0));
                break;
            }
            case 'p': {
                const int n = std::snprintf(buffer, sizeof buffer, conversion, va_arg(args, void*));
                appendBytes(stream, buffer, static_cast<std::size_t>(n > 0 ? n : 0));
                break;
            }
            case 'f':
            case 'g': {
                const int n = std::snprintf(buffer, sizeof buffer, conversion, va_arg(args, double));
                const std::size_t size = static_cast<std::size_t>(n > 0 ? n : 0);
                appendBytes(stream, buffer, size < sizeof buffer ? size : sizeof buffer - 1);
                break;
            }
            default: appendBytes(stream, p, 1); break;
        }
    }
    stream->flags |= kFlagWritten;
}

}  // namespace

namespace dyadinternal {
bool takenWithSpare(const dyad_Stream* stream) { return stream != nullptr && stream->withSpare; }
}  // namespace dyadinternal

// ---------------------------------------------------------------- the C interface

extern "C" {

void dyad_init(void) {
    Library& l = lib();
    if (!l.started) {
        int error = 0;
        if (!plat::start(error))
            panic("WSAStartup failed (%d)", error);
        l.started = true;
    }
    guarded([&] { l.waiter.prepare(); });
    if (l.spare == plat::kInvalidSocket)
        l.spare = plat::makeSpare();
}

void dyad_update(void) { guarded([] { update(); }); }

void dyad_shutdown(void) {
    Library& l = lib();
    while (!l.streams.empty()) {
        dyad_close(l.streams.front().get());
        destroyStream(l.streams.begin());
    }
    l.waiter.release();
    plat::releaseSpare(l.spare);
    l.lastTick = 0;
    if (l.started) {
        plat::finish();
        l.started = false;
    }
}

void dyad_wake(void) { lib().waiter.wake(); }

const char* dyad_getVersion(void) { return DYAD_VERSION; }

double dyad_getTime(void) { return plat::wallClock(); }

int dyad_getStreamCount(void) { return lib().streamCount; }

void dyad_setTickInterval(double seconds) { lib().tickInterval = seconds; }

void dyad_setUpdateTimeout(double seconds) { lib().updateTimeout = seconds; }

dyad_PanicCallback dyad_atPanic(dyad_PanicCallback callback) {
    Library& l = lib();
    const dyad_PanicCallback old = l.panicCallback;
    l.panicCallback = callback;
    return old;
}

dyad_Stream* dyad_newStream(void) {
    return guarded([] {
        Library& l = lib();
        l.streams.push_front(std::make_unique<dyad_Stream>());
        ++l.streamCount;
        return l.streams.front().get();
    });
}

void dyad_addListener(dyad_Stream* stream, int event, dyad_Callback callback, void* udata) {
    guarded([&] {
        if (stream->listeners.size() == stream->listeners.capacity())
            stream->listeners.reserve(stream->listeners.empty() ? 1 : stream->listeners.size() * 2);
        stream->listeners.push_back({event, callback, udata});
    });
}

void dyad_removeListener(dyad_Stream* stream, int event, dyad_Callback callback, void* udata) {
    auto& list = stream->listeners;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].event == event && list[i].callback == callback && list[i].udata == udata)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void dyad_removeAllListeners(dyad_Stream* stream, int event) {
    auto& list = stream->listeners;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (event == 0 || list[i].event == event)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void dyad_close(dyad_Stream* stream) {
    if (stream->state != DYAD_STATE_CLOSED)
        closeStream(stream);
}

void dyad_end(dyad_Stream* stream) {
    if (stream->state == DYAD_STATE_CLOSED)
        return;
    if (stream->pending() > 0)
        stream->state = DYAD_STATE_CLOSING;
    else
        dyad_close(stream);
}

int dyad_listenEx(dyad_Stream* stream, const char* host, int port, int ipv4only, int backlog) {
    return guarded([&]() -> int {
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = ipv4only ? AF_INET : AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        const std::string portText = std::to_string(port);
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, portText.c_str(), &hints, &found) != 0) {
            emitError(stream, "could not get addrinfo", plat::lastError());
            return -1;
        }
        std::unique_ptr<addrinfo, void (*)(addrinfo*)> results(found, [](addrinfo* a) { ::freeaddrinfo(a); });
        const addrinfo* ai = results.get();
        stream->sockfd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (stream->sockfd == plat::kInvalidSocket) {
            emitError(stream, "could not create socket", plat::lastError());
            return -1;
        }
        plat::setNonBlocking(stream->sockfd);
        readAddress(stream);
        plat::setListenAddressOptions(stream->sockfd);
        if (::bind(stream->sockfd, ai->ai_addr, static_cast<plat::SockLen>(ai->ai_addrlen)) != 0) {
            emitError(stream, "could not bind socket", plat::lastError());
            return -1;
        }
        if (::listen(stream->sockfd, backlog) != 0) {
            emitError(stream, "socket failed on listen", plat::lastError());
            return -1;
        }
        stream->state = DYAD_STATE_LISTENING;
        stream->port = port;
        readAddress(stream);
        emit(stream, DYAD_EVENT_LISTEN, "socket is listening");
        return 0;
    });
}

int dyad_listen(dyad_Stream* stream, int port) { return dyad_listenEx(stream, nullptr, port, 0, 256); }

int dyad_listenIP4(dyad_Stream* stream, int port) { return dyad_listenEx(stream, nullptr, port, 1, 256); }

int dyad_connect(dyad_Stream* stream, const char* host, int port) {
    return guarded([&]() -> int {
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        const std::string portText = std::to_string(port);
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, portText.c_str(), &hints, &found) != 0) {
            emitError(stream, "could not resolve host", 0);
            return -1;
        }
        std::unique_ptr<addrinfo, void (*)(addrinfo*)> results(found, [](addrinfo* a) { ::freeaddrinfo(a); });
        const addrinfo* ai = results.get();
        stream->sockfd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (stream->sockfd == plat::kInvalidSocket) {
            emitError(stream, "could not create socket", plat::lastError());
            return -1;
        }
        plat::setNonBlocking(stream->sockfd);
        readAddress(stream);
        ::connect(stream->sockfd, ai->ai_addr, static_cast<plat::SockLen>(ai->ai_addrlen));
        stream->state = DYAD_STATE_CONNECTING;
        return 0;
    });
}

void dyad_write(dyad_Stream* stream, const void* data, int size) {
    guarded([&] {
        if (data != nullptr && size > 0)
            appendBytes(stream, static_cast<const char*>(data), static_cast<std::size_t>(size));
        stream->flags |= kFlagWritten;
    });
}

void dyad_vwritef(dyad_Stream* stream, const char* fmt, va_list args) {
    guarded([&] { vwritef(stream, fmt, args); });
}

void dyad_writef(dyad_Stream* stream, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    dyad_vwritef(stream, fmt, args);
    va_end(args);
}

void dyad_setTimeout(dyad_Stream* stream, double seconds) { stream->timeout = seconds; }

void dyad_setNoDelay(dyad_Stream* stream, int opt) {
    const int on = opt ? 1 : 0;
    ::setsockopt(stream->sockfd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

int dyad_getState(dyad_Stream* stream) { return stream->state; }

const char* dyad_getAddress(dyad_Stream* stream) { return stream->hasAddress ? stream->address.c_str() : ""; }

int dyad_getPort(dyad_Stream* stream) { return stream->port; }

int dyad_getBytesSent(dyad_Stream* stream) { return static_cast<int>(stream->bytesSent); }

int dyad_getBytesReceived(dyad_Stream* stream) { return static_cast<int>(stream->bytesReceived); }

dyad_Socket dyad_getSocket(dyad_Stream* stream) { return stream->sockfd; }

}  // extern "C"
