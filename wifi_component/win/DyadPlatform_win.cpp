// The socket layer of the stream event library on Windows: Winsock 2.2,
// select over Winsock sets that grow with the number of sockets (a count and
// an array, laid out as the system's set), and a loopback datagram socket
// connected to itself as the wake-up.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "../DyadPlatform.h"
#include "addin/LibraryEnd.h"

static_assert(std::is_same<dyad_Socket, SOCKET>::value, "dyad_Socket is the Winsock socket");
static_assert(dyadplatform::kInvalidSocket == INVALID_SOCKET, "the invalid socket");

namespace dyadplatform {

bool start(int& error) {
    WSADATA data;
    error = WSAStartup(MAKEWORD(2, 2), &data);
    return error == 0;
}

// Not while the library is being unloaded or the process ends: the system
// loader's lock is held then, and the socket layer's cleanup unloads its
// helper libraries, which may wait for other threads (the count stays with
// the process, which ends or goes on without this library).
void finish() {
    if (LibraryEnd::kind() == LibraryEnd::Kind::none)
        WSACleanup();
}

void closeSocket(dyad_Socket socket) { ::closesocket(socket); }

bool setNonBlocking(dyad_Socket socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

void setListenAddressOptions(dyad_Socket socket) {
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

int lastError() { return WSAGetLastError(); }

bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }

bool outOfResources(int error) { return error == WSAEMFILE || error == WSAENOBUFS; }

// Windows has no per-process descriptor limit that a reserve could outlast.
std::size_t descriptorLimit() { return static_cast<std::size_t>(-1); }

dyad_Socket makeSpare() { return kInvalidSocket; }

void releaseSpare(dyad_Socket& spare) { spare = kInvalidSocket; }

std::string errorText(int error) {
    const char* text = std::strerror(error);
    return text != nullptr ? std::string(text) : std::string();
}

double wallClock() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<double>(ft.dwHighDateTime) * 4294967296.0 / 10000000.0 +
           static_cast<double>(ft.dwLowDateTime) / 10000000.0;
}

long sendBytes(dyad_Socket socket, const char* data, std::size_t size) {
    const int count = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    return ::send(socket, data, count, 0);
}

long receiveBytes(dyad_Socket socket, char* buffer, std::size_t size) {
    return ::recv(socket, buffer, static_cast<int>(size), 0);
}

bool addressText(const sockaddr* address, SockLen length, std::string& text, int& port) {
    sockaddr_storage copy;
    if (length <= 0 || static_cast<std::size_t>(length) > sizeof copy)
        return false;
    std::memcpy(&copy, address, static_cast<std::size_t>(length));
    char buffer[65];
    DWORD size = 0;
    if (copy.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&copy);
        port = ntohs(v6->sin6_port);
        v6->sin6_port = 0;
        size = 65;
    } else if (copy.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&copy);
        port = ntohs(v4->sin_port);
        v4->sin_port = 0;
        size = 22;
    } else {
        return false;
    }
    if (WSAAddressToStringA(reinterpret_cast<sockaddr*>(&copy), static_cast<DWORD>(length), nullptr, buffer, &size) !=
        0)
        return false;
    text = buffer;
    return true;
}

// ---------------------------------------------------------------- waiter

namespace {

// A Winsock set for any number of sockets: the count in the first element's
// place, the sockets after it, exactly as the system's set lays them out.
class SocketSet {
public:
    void clear() { sockets_.assign(1, 0); }
    void add(SOCKET s) { sockets_.push_back(s); }
    bool empty() const { return sockets_.size() <= 1; }
    fd_set* prepared() {
        const u_int count = static_cast<u_int>(sockets_.size() - 1);
        std::memcpy(sockets_.data(), &count, sizeof count);
        return reinterpret_cast<fd_set*>(sockets_.data());
    }
    // After select: the sockets the system left in the set.
    void collect(std::unordered_set<SOCKET>& out) const {
        u_int count = 0;
        std::memcpy(&count, sockets_.data(), sizeof count);
        out.clear();
        for (u_int i = 0; i < count && i + 1 < sockets_.size(); ++i)
            out.insert(sockets_[i + 1]);
    }

private:
    std::vector<SOCKET> sockets_ = std::vector<SOCKET>(1, 0);
};
static_assert(offsetof(fd_set, fd_array) == sizeof(SOCKET), "the sockets follow the count");

}  // namespace

struct Waiter::Impl {
    SocketSet read, write, except;
    std::unordered_set<SOCKET> readyRead, readyWrite, readyExcept;
    std::vector<std::pair<SOCKET, unsigned>> slots;  // [0] is the wake-up
    std::atomic<SOCKET> wakeSocket{INVALID_SOCKET};
};

Waiter::Waiter() : impl_(new Impl) {}

Waiter::~Waiter() { release(); }

void Waiter::prepare() {
    if (impl_->wakeSocket.load() != INVALID_SOCKET)
        return;
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    if (::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 || !setNonBlocking(s)) {
        ::closesocket(s);
        return;
    }
    impl_->wakeSocket.store(s);
}

void Waiter::release() {
    const SOCKET s = impl_->wakeSocket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET)
        ::closesocket(s);
    impl_->read = SocketSet();
    impl_->write = SocketSet();
    impl_->except = SocketSet();
    std::vector<std::pair<SOCKET, unsigned>>().swap(impl_->slots);
}

void Waiter::clear() {
    impl_->read.clear();
    impl_->write.clear();
    impl_->except.clear();
    impl_->slots.clear();
    const SOCKET wake = impl_->wakeSocket.load();
    impl_->slots.emplace_back(wake, kRead);
    if (wake != INVALID_SOCKET)
        impl_->read.add(wake);
}

int Waiter::add(dyad_Socket socket, unsigned interest) {
    if (interest & kRead)
        impl_->read.add(socket);
    if (interest & kWrite)
        impl_->write.add(socket);
    if (interest & kExcept)
        impl_->except.add(socket);
    impl_->slots.emplace_back(socket, interest);
    return static_cast<int>(impl_->slots.size() - 1);
}

bool Waiter::wait(double seconds) {
    if (impl_->slots.empty())
        clear();
    impl_->readyRead.clear();
    impl_->readyWrite.clear();
    impl_->readyExcept.clear();
    const long whole = seconds <= 0 ? 0 : static_cast<long>(seconds);
    timeval tv;
    tv.tv_sec = whole;
    tv.tv_usec = seconds <= 0 ? 0 : static_cast<long>((seconds - static_cast<double>(whole)) * 1000000.0);
    if (impl_->read.empty() && impl_->write.empty() && impl_->except.empty()) {
        // select refuses three empty sets; there is nothing to wait for but time.
        Sleep(static_cast<DWORD>(std::ceil(seconds * 1000.0)));
        return true;
    }
    const int result = ::select(0, impl_->read.prepared(), impl_->write.prepared(), impl_->except.prepared(), &tv);
    if (result == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEINTR && seconds > 0)
            Sleep(static_cast<DWORD>(std::ceil(seconds * 1000.0)));
        return false;
    }
    impl_->read.collect(impl_->readyRead);
    impl_->write.collect(impl_->readyWrite);
    impl_->except.collect(impl_->readyExcept);
    const SOCKET wake = impl_->slots[0].first;
    if (wake != INVALID_SOCKET && impl_->readyRead.count(wake) != 0) {
        char drain[64];
        while (::recv(wake, drain, sizeof drain, 0) > 0) {
        }
    }
    return true;
}

unsigned Waiter::ready(int slot) const {
    if (slot <= 0 || static_cast<std::size_t>(slot) >= impl_->slots.size())
        return 0;
    const SOCKET s = impl_->slots[static_cast<std::size_t>(slot)].first;
    const unsigned wanted = impl_->slots[static_cast<std::size_t>(slot)].second;
    unsigned out = 0;
    if ((wanted & kRead) && impl_->readyRead.count(s) != 0)
        out |= kRead;
    if ((wanted & kWrite) && impl_->readyWrite.count(s) != 0)
        out |= kWrite;
    if ((wanted & kExcept) && impl_->readyExcept.count(s) != 0)
        out |= kExcept;
    return out;
}

void Waiter::wake() {
    const SOCKET s = impl_->wakeSocket.load();
    if (s != INVALID_SOCKET) {
        const char one = 1;
        ::send(s, &one, 1, 0);
    }
}

}  // namespace dyadplatform
