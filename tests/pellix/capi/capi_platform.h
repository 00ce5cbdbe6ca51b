/* What the C test program of the Wi-Fi component needs of the platform:
   loopback TCP sockets with time-outs, a lock, a sleep and a clock. POSIX on
   Linux, Winsock and Win32 on Windows; nothing else in the program knows the
   platform. Every address is 127.0.0.1. */
#ifndef PELLIX_CAPI_PLATFORM_H
#define PELLIX_CAPI_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "server_ports.h"

/* A socket (SOCKET or a descriptor); -1 is none. */
typedef intptr_t net_socket;

/* Starts the socket layer (Winsock); 0 on success. */
int net_start(void);

/* A socket connected to 127.0.0.1:port, or -1. */
net_socket net_connect(int port);
/* The same from the loopback address `from` (a peer of its own), or -1. */
net_socket net_connect_from(int port, const char* from);
/* A socket listening on 127.0.0.1:port (port 0: any free one), or -1. */
net_socket net_listen(int port);
/* The local port of a socket, or 0. */
int net_port(net_socket socket);
/* Every byte sent: 0, else -1. */
int net_send(net_socket socket, const char* bytes, size_t size);
/* What arrives within timeout_ms, at most size bytes: the count, 0 on
   time-out, -1 when the peer closed or on error. */
int net_receive(net_socket socket, char* buffer, size_t size, int timeout_ms);
void net_close(net_socket socket);
/* Closes with a reset instead of an orderly close. */
void net_reset(net_socket socket);

/* A lock for the program's own records (the callback runs on the
   component's thread). */
typedef struct net_lock net_lock;
net_lock* lock_new(void);
void lock_free(net_lock* lock);
void lock_take(net_lock* lock);
void lock_give(net_lock* lock);

/* A thread of the program's own. */
typedef struct net_thread net_thread;
net_thread* thread_start(void (*body)(void*), void* argument);
void thread_join(net_thread* thread);

void sleep_ms(int milliseconds);
/* Milliseconds of a monotonic clock. */
double now_ms(void);

#endif
