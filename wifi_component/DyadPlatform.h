// The socket layer under the stream event library: the few calls in which
// BSD sockets and Winsock differ, and the wait over many sockets (poll on
// Linux; growable Winsock sets on Windows) with its wake-up.
// DyadPlatform_posix.cpp and win/DyadPlatform_win.cpp implement it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "dyad.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace dyadplatform {

#if defined(_WIN32)
using SockLen = int;
constexpr dyad_Socket kInvalidSocket = ~static_cast<dyad_Socket>(0);  // INVALID_SOCKET
#else
using SockLen = socklen_t;
constexpr dyad_Socket kInvalidSocket = -1;
#endif

// Winsock start and end (nothing on Linux). start gives the error code on failure.
bool start(int& error);
void finish();

void closeSocket(dyad_Socket socket);
bool setNonBlocking(dyad_Socket socket);
// Lets a listening socket bind its port again at once after a restart
// (SO_REUSEADDR on Linux), without ever sharing a port that another socket
// listens on (on Windows SO_REUSEADDR would allow that: SO_EXCLUSIVEADDRUSE).
void setListenAddressOptions(dyad_Socket socket);
// The error of the last failed socket call (errno, WSAGetLastError).
int lastError();
bool wouldBlock(int error);
// The system is out of descriptors or buffers: retrying at once cannot help.
bool outOfResources(int error);
// The process's limit of open descriptors (no limit: the largest size).
std::size_t descriptorLimit();
// A descriptor held in reserve, so that a connection can still be accepted
// (and closed) when the process has no other left: kInvalidSocket where the
// system needs none (Windows) or none could be had.
dyad_Socket makeSpare();
void releaseSpare(dyad_Socket& spare);
// The C library's text for the error number.
std::string errorText(int error);
// Seconds since 1970 on the wall clock.
double wallClock();
// send without a signal; the count sent or -1.
long sendBytes(dyad_Socket socket, const char* data, std::size_t size);
long receiveBytes(dyad_Socket socket, char* buffer, std::size_t size);
// Numeric text of an IPv4 or IPv6 address and its port in host order;
// false for any other family.
bool addressText(const sockaddr* address, SockLen length, std::string& text, int& port);

// What a socket waits for, and what it was found ready for.
enum Interest : unsigned { kRead = 1, kWrite = 2, kExcept = 4 };

// One wait over many sockets. add() between clear() and wait() returns the
// socket's slot; ready(slot) tells afterwards what it is ready for. The
// wake-up is part of every wait: wake() - from any thread - ends a wait in
// progress or makes the next one return at once.
class Waiter {
public:
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Makes the wake-up (on first use, and again after release()).
    void prepare();
    // Closes the wake-up and frees the sets.
    void release();

    void clear();
    int add(dyad_Socket socket, unsigned interest);
    // Waits up to `seconds`. False when the wait failed (nothing is ready
    // then; a failure other than an interruption is waited out, so that a
    // persisting failure does not spin).
    bool wait(double seconds);
    unsigned ready(int slot) const;

    void wake();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dyadplatform

namespace dyadinternal {
// During its accept event: the connection was accepted with the library's
// spare descriptor, the process having no other left. The owner closes it,
// or closes another connection to keep it.
bool takenWithSpare(const dyad_Stream* stream);
}  // namespace dyadinternal
