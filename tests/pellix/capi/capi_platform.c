/*
 * Gives the test program one set of socket, lock, thread, sleep and clock functions over either
 * Win32 or POSIX. Each branch of the conditional defines the same names, among them native_socket,
 * NO_SOCKET and close_native, and the socket functions after it are written once on top of those.
 * Sockets are handed out as net_socket and cast back to the native type for each system call.
 * net_start must come before the first socket, because Winsock refuses calls until it is started.
 */
#include "capi_platform.h"

#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

typedef SOCKET native_socket;
#define NO_SOCKET INVALID_SOCKET

int net_start(void) {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : -1;
}

static void close_native(native_socket s) { closesocket(s); }

struct net_lock {
    CRITICAL_SECTION section;
};

net_lock* lock_new(void) {
    net_lock* lock = (net_lock*)malloc(sizeof *lock);
    if (lock != NULL) InitializeCriticalSection(&lock->section);
    return lock;
}
void lock_free(net_lock* lock) {
    if (lock == NULL) return;
    DeleteCriticalSection(&lock->section);
    free(lock);
}
void lock_take(net_lock* lock) { EnterCriticalSection(&lock->section); }
void lock_give(net_lock* lock) { LeaveCriticalSection(&lock->section); }

struct net_thread {
    HANDLE handle;
    void (*body)(void*);
    void* argument;
};

/* Adapts the plain body(argument) form to the signature and calling convention that CreateThread
   demands. */
static DWORD WINAPI thread_entry(LPVOID self) {
    net_thread* thread = (net_thread*)self;
    thread->body(thread->argument);
    return 0;
}

net_thread* thread_start(void (*body)(void*), void* argument) {
    net_thread* thread = (net_thread*)malloc(sizeof *thread);
    if (thread == NULL) return NULL;
    /* The record is filled in before the thread is created, since the new thread may read it at
       once. It is on the heap because it must outlive this call. */
    thread->body = body;
    thread->argument = argument;
    thread->handle = CreateThread(NULL, 0, thread_entry, thread, 0, NULL);
    if (thread->handle == NULL) {
        free(thread);
        return NULL;
    }
    return thread;
}

void thread_join(net_thread* thread) {
    if (thread == NULL) return;
    /* The record is freed only after the thread has ended, as the thread reads its body and
       argument from it. Join a thread once: the pointer is dead afterwards. */
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    free(thread);
}

void sleep_ms(int milliseconds) { Sleep((DWORD)milliseconds); }

double now_ms(void) {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    /* Ticks divided by ticks per second, in double to keep the fraction: 25,000,000 ticks at
       10,000,000 per second give 2500 ms. */
    return (double)count.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

typedef int native_socket;
#define NO_SOCKET (-1)

int net_start(void) {
    /* Sending to a connection the peer has closed raises SIGPIPE, which ends the process by
       default. Ignored, it lets send fail instead, and net_send returns -1. */
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

static void close_native(native_socket s) { close(s); }

struct net_lock {
    pthread_mutex_t mutex;
};

net_lock* lock_new(void) {
    net_lock* lock = (net_lock*)malloc(sizeof *lock);
    if (lock != NULL) pthread_mutex_init(&lock->mutex, NULL);
    return lock;
}
void lock_free(net_lock* lock) {
    if (lock == NULL) return;
    pthread_mutex_destroy(&lock->mutex);
    free(lock);
}
/* A thread must not take a lock it already holds: a default mutex is not recursive, unlike the
   critical section of the Windows branch. */
void lock_take(net_lock* lock) { pthread_mutex_lock(&lock->mutex); }
void lock_give(net_lock* lock) { pthread_mutex_unlock(&lock->mutex); }

struct net_thread {
    pthread_t handle;
    void (*body)(void*);
    void* argument;
};

static void* thread_entry(void* self) {
    net_thread* thread = (net_thread*)self;
    thread->body(thread->argument);
    return NULL;
}

net_thread* thread_start(void (*body)(void*), void* argument) {
    net_thread* thread = (net_thread*)malloc(sizeof *thread);
    if (thread == NULL) return NULL;
    thread->body = body;
    thread->argument = argument;
    /* The new thread may run before the handle is stored here, so thread_entry uses only the body
       and the argument. */
    if (pthread_create(&thread->handle, NULL, thread_entry, thread) != 0) {
        free(thread);
        return NULL;
    }
    return thread;
}

void thread_join(net_thread* thread) {
    if (thread == NULL) return;
    pthread_join(thread->handle, NULL);
    free(thread);
}

void sleep_ms(int milliseconds) {
    struct timespec wait;
    wait.tv_sec = milliseconds / 1000;
    /* The part below a second, in nanoseconds: 1500 ms becomes 1 s and 500,000,000 ns. */
    wait.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    /* A signal can end nanosleep early; it then writes the time left into wait, and the loop
       sleeps just that remainder. */
    while (nanosleep(&wait, &wait) != 0) {
    }
}

double now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* For example, 3 s and 250,000,000 ns give 3250 ms. */
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}
#endif

static struct sockaddr_in loopback(int port) {
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

net_socket net_connect(int port) { return net_connect_from(port, NULL); }

net_socket net_connect_from(int port, const char* from) {
    struct sockaddr_in address = loopback(port);
    native_socket s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    if (s == NO_SOCKET) return -1;
    if (from != NULL) {
        /* Port 0 leaves the source port to the system; only the source address is fixed. inet_addr
           already gives network byte order, so no htonl is applied. */
        struct sockaddr_in local = loopback(0);
        local.sin_addr.s_addr = inet_addr(from);
        if (bind(s, (struct sockaddr*)&local, sizeof local) != 0) {
            close_native(s);
            return -1;
        }
    }
    if (connect(s, (struct sockaddr*)&address, sizeof address) != 0) {
        close_native(s);
        return -1;
    }
    /* Without this, small packets could be held back to be merged with later ones, which would
       blur tests that send a packet in timed parts. */
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&one, sizeof one);
    return (net_socket)s;
}

net_socket net_listen(int port) {
    struct sockaddr_in address = loopback(port);
    native_socket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == NO_SOCKET) return -1;
    if (bind(s, (struct sockaddr*)&address, sizeof address) != 0 || listen(s, 4) != 0) {
        close_native(s);
        return -1;
    }
    return (net_socket)s;
}

/* After net_listen(0) this is how the caller learns which port the system picked. */
int net_port(net_socket s) {
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    if (getsockname((native_socket)s, (struct sockaddr*)&address, &length) != 0) return 0;
    return ntohs(address.sin_port);
}

int net_send(net_socket s, const char* bytes, size_t size) {
    while (size > 0) {
        /* send may take only part of the bytes, so the loop moves on by what was taken: 40,000 of
           61,440 leaves 21,440 for the next turn. A size of 0 succeeds without a call. */
        int sent = (int)send((native_socket)s, bytes, (int)size, 0);
        if (sent <= 0) return -1;
        bytes += sent;
        size -= (size_t)sent;
    }
    return 0;
}

int net_receive(net_socket s, char* buffer, size_t size, int timeout_ms) {
    int got;
#if defined(_WIN32)
    /* Winsock ignores select's first argument, hence the 0. The time-out is split into seconds and
       microseconds: 1500 ms is 1 s and 500,000 us. */
    fd_set readable;
    struct timeval wait;
    FD_ZERO(&readable);
    FD_SET((native_socket)s, &readable);
    wait.tv_sec = timeout_ms / 1000;
    wait.tv_usec = (timeout_ms % 1000) * 1000;
    if (select(0, &readable, NULL, NULL, &wait) <= 0) return 0;
#else
    struct pollfd p;
    p.fd = (native_socket)s;
    p.events = POLLIN;
    p.revents = 0;
    /* A time-out of 0 only looks and returns at once, which lets a caller drain what has already
       arrived. */
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
#endif
    got = (int)recv((native_socket)s, buffer, (int)size, 0);
    /* recv gives 0 when the peer has closed in order; that becomes -1 here, because 0 already
       means that nothing came in time. */
    return got > 0 ? got : -1;
}

void net_close(net_socket s) {
    /* The test lets a socket that never opened (-1) be closed without harm. */
    if (s >= 0) close_native((native_socket)s);
}

void net_reset(net_socket s) {
    struct linger hard;
    /* Lingering switched on with a time of zero makes close drop unsent data and send a reset, so
       the peer sees a broken connection and not an orderly end. */
    hard.l_onoff = 1;
    hard.l_linger = 0;
    if (s < 0) return;
    setsockopt((native_socket)s, SOL_SOCKET, SO_LINGER, (const char*)&hard, sizeof hard);
    close_native((native_socket)s);
}
