/* A library for LD_PRELOAD that plays another program taking a server's port
 * between its choice and the server's start: the first bind() of the process
 * to a nonzero port that this library can take finds that port taken for
 * real (this library listens on it, every address, for the rest of the
 * process) and fails with EADDRINUSE; it says so on stderr ("port_taken: port
 * N taken"). A bind to a port that is busy already (a test that holds one on
 * purpose) is left to fail by itself, and the next one is taken. Every other
 * bind() is the system's own. A test that starts a server on a port it chose
 * must then start it on another one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

typedef int (*bind_function)(int, const struct sockaddr*, socklen_t);

static pthread_mutex_t once = PTHREAD_MUTEX_INITIALIZER;
static int taken; /* under once */

static unsigned short port_of(const struct sockaddr* address, socklen_t length) {
    if (address == NULL) return 0;
    if (address->sa_family == AF_INET && length >= (socklen_t)sizeof(struct sockaddr_in))
        return ntohs(((const struct sockaddr_in*)address)->sin_port);
    if (address->sa_family == AF_INET6 && length >= (socklen_t)sizeof(struct sockaddr_in6))
        return ntohs(((const struct sockaddr_in6*)address)->sin6_port);
    return 0;
}

/* A socket of this library's listening on the port (left open); 0 when the
   port cannot be taken. It asks for the port as a server does (SO_REUSEADDR):
   a connection of an earlier server on that port still in TIME_WAIT keeps
   neither the server nor this library from it. */
static int take(bind_function real, int family, unsigned short port) {
    const int on = 1;
    int holder = socket(family, SOCK_STREAM, 0);
    if (holder < 0) return 0;
    if (setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        close(holder);
        return 0;
    }
    if (family == AF_INET) {
        struct sockaddr_in any;
        memset(&any, 0, sizeof any);
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (real(holder, (struct sockaddr*)&any, sizeof any) == 0 && listen(holder, 1) == 0) return 1;
    } else {
        struct sockaddr_in6 any;
        memset(&any, 0, sizeof any);
        any.sin6_family = AF_INET6;
        any.sin6_port = htons(port);
        any.sin6_addr = in6addr_any;
        if (real(holder, (struct sockaddr*)&any, sizeof any) == 0 && listen(holder, 1) == 0) return 1;
    }
    close(holder);
    return 0;
}

__attribute__((visibility("default"))) int bind(int fd, const struct sockaddr* address, socklen_t length) {
    static bind_function real;
    const unsigned short port = port_of(address, length);
    int first = 0;
    if (real == NULL) real = (bind_function)dlsym(RTLD_NEXT, "bind");
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    if (port != 0) {
        pthread_mutex_lock(&once);
        if (!taken && take(real, address->sa_family, port)) {
            taken = 1;
            first = 1;
        }
        pthread_mutex_unlock(&once);
    }
    if (first) {
        fprintf(stderr, "port_taken: port %u taken\n", (unsigned)port);
        if (real(fd, address, length) == 0) {
            /* Shared after all (SO_REUSEPORT): the port counts as taken anyway. */
            errno = EADDRINUSE;
            return -1;
        }
        return -1;
    }
    return real(fd, address, length);
}
