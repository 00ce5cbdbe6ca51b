/* Ports for the tests' own servers (server_ports.h). */
#include "server_ports.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

typedef SOCKET server_socket;
#define NO_SERVER_SOCKET INVALID_SOCKET
static void close_server_socket(server_socket s) { closesocket(s); }
typedef int address_length;
#else
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

typedef int server_socket;
#define NO_SERVER_SOCKET (-1)
static void close_server_socket(server_socket s) { close(s); }
typedef socklen_t address_length;
#endif

/* A port the system chose for a socket bound on 127.0.0.1 a moment ago, or 0. */
static int system_port(void) {
    struct sockaddr_in address;
    address_length length = sizeof address;
    server_socket s = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    if (s == NO_SERVER_SOCKET) return 0;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr*)&address, sizeof address) == 0 &&
        getsockname(s, (struct sockaddr*)&address, &length) == 0)
        port = ntohs(address.sin_port);
    close_server_socket(s);
    return port;
}

/* The band of ports the checks' servers use: [*low, *high). */
static void server_band(int* low, int* high) {
    /* Windows gives outgoing connections 49152 and up; under Wine the
       sockets are the Linux host's (32768 and up as a rule): below both. */
    int first = 32768, last = 65535;
#if !defined(_WIN32)
    FILE* range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
    if (range != NULL) {
        if (fscanf(range, "%d %d", &first, &last) != 2) first = 32768, last = 60999;
        fclose(range);
    }
#endif
    /* Below the range (16384 to 32767 under Linux's usual 32768), else above it. */
    if (first > 2048) {
        *low = first / 2 < 1024 ? 1024 : first / 2;
        *high = first;
    } else if (last < 65535 - 1024) {
        *low = last + 1;
        *high = 65536;
    } else {
        *low = *high = 0;
    }
}

static unsigned process_seed(void) {
#if defined(_WIN32)
    return (unsigned)GetCurrentProcessId() * 2654435761u ^ (unsigned)GetTickCount();
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned)getpid() * 2654435761u ^ (unsigned)now.tv_nsec;
#endif
}

int net_pick_port(int attempt) {
    static unsigned seed;
    int low, high;
    server_band(&low, &high);
    if (high <= low) return 0;
    unsigned start = __atomic_load_n(&seed, __ATOMIC_RELAXED), none = 0;
    if (start == 0) {
        start = process_seed() | 1u;
        if (!__atomic_compare_exchange_n(&seed, &none, start, 0, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) start = none;
    }
    /* 7919 is prime: the attempts go through the whole band before a port
       comes again. */
    return low + (int)((start + (unsigned)attempt * 7919u) % (unsigned)(high - low));
}

int net_port_in_use(int port) {
    struct sockaddr_in address;
    server_socket s = socket(AF_INET, SOCK_STREAM, 0);
    int in_use = 0, one = 1;
    if (s == NO_SERVER_SOCKET) return 0;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
#if defined(_WIN32)
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&one, sizeof one);
    if (bind(s, (struct sockaddr*)&address, sizeof address) != 0 || listen(s, 1) != 0)
        in_use = WSAGetLastError() == WSAEADDRINUSE || WSAGetLastError() == WSAEACCES;
#else
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(s, (struct sockaddr*)&address, sizeof address) != 0 || listen(s, 1) != 0) in_use = errno == EADDRINUSE;
#endif
    close_server_socket(s);
    return in_use;
}

int net_start_server(int (*start)(int port, void* context), void* context) {
    /* The attempts of every start of the process in one sequence: a port
       found taken is not tried again by the next start. */
    static int attempts;
    int attempt;
    for (attempt = 0; attempt < 100; ++attempt) {
        int port = net_pick_port(__atomic_fetch_add(&attempts, 1, __ATOMIC_RELAXED));
        if (port == 0) {
            /* No band: a port the system chose a moment ago. */
            port = system_port();
            if (port == 0) return 0;
        }
        if (start(port, context) == 0) return port;
        if (!net_port_in_use(port)) {
            /* Another program's server may have held the port at the start
               and let it go since (servers of other tests come and go on the
               same band): the same port once more. A server that cannot
               start on a port that stays free fails. */
            if (start(port, context) == 0) return port;
            if (!net_port_in_use(port)) {
                fprintf(stderr, "the server does not start on port %d, which is free\n", port);
                return 0;
            }
        }
        fprintf(stderr, "port %d is in use; another one\n", port);
    }
    return 0;
}

