/* Stream event library: non-blocking TCP streams driven by one wait at a time.
 *
 * Every stream of the process sits in one list. dyad_update waits (at most the
 * update timeout) until a stream can be read or written, then runs the
 * receives, sends, accepts and connects and calls the listeners registered for
 * each event. Bytes given to dyad_write are buffered per stream and sent by
 * dyad_update. Each pass serves every ready stream in turn and none for
 * long: one receive (at most 8191 bytes, one data event) per readable
 * stream, a send of what each writable one holds, at most 256 accepts (a
 * full backlog) per listening stream; what is left is served by the next
 * pass, whose wait returns at once while a socket is ready.
 *
 * Threads: the library takes no lock. Every call, dyad_update and all
 * listeners included, must run on one thread at a time - except dyad_wake,
 * which any thread may call at any time to end the wait of a dyad_update in
 * progress (or make the next one return at once).
 *
 * Limits: a stream that collects a line for a line listener closes when the
 * unfinished line passes DYAD_MAX_LINE bytes. On Linux the library keeps one
 * descriptor in reserve: a connection that waits while the process has no
 * other descriptor is accepted with it, so that the backlog never stalls; its
 * owner closes it at once, or closes another connection to keep it (a
 * stream left open without a listener for it keeps the reserve until then).
 * Where that cannot be done, a listening stream whose accept fails for lack
 * of descriptors or memory rests DYAD_ACCEPT_PAUSE seconds before it accepts
 * again. On Linux a send
 * never raises SIGPIPE; the library leaves the process's signal handling alone.
 */
#ifndef DYAD_H
#define DYAD_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define DYAD_API __declspec(dllexport) /* leaves every module it is linked into */
typedef uintptr_t dyad_Socket; /* SOCKET */
#else
#define DYAD_API __attribute__((visibility("default")))
typedef int dyad_Socket;
#endif

#define DYAD_VERSION "0.2.1"
#define DYAD_MAX_LINE 65536
#define DYAD_ACCEPT_PAUSE 0.25

typedef struct dyad_Stream dyad_Stream;

/* The record handed to a listener. */
typedef struct {
  int type;              /* DYAD_EVENT_... */
  void *udata;           /* the user data of the listener being called */
  dyad_Stream *stream;   /* the stream that emits */
  dyad_Stream *remote;   /* the new stream of an accept event, else null */
  const char *msg;       /* fixed or formatted text */
  char *data;            /* received bytes (data, line), else null */
  int size;              /* number of bytes at data */
} dyad_Event;

typedef void (*dyad_Callback)(dyad_Event *);
typedef void (*dyad_PanicCallback)(const char *);

enum {
  DYAD_EVENT_NULL,
  DYAD_EVENT_DESTROY,  /* 1  a closed stream is being freed */
  DYAD_EVENT_ACCEPT,   /* 2  on the listening stream, remote = the new stream */
  DYAD_EVENT_LISTEN,   /* 3 */
  DYAD_EVENT_CONNECT,  /* 4 */
  DYAD_EVENT_CLOSE,    /* 5 */
  DYAD_EVENT_READY,    /* 6  the write buffer is empty after a send attempt */
  DYAD_EVENT_DATA,     /* 7  one per successful receive */
  DYAD_EVENT_LINE,     /* 8  one per complete line (needs a line listener) */
  DYAD_EVENT_ERROR,    /* 9 */
  DYAD_EVENT_TIMEOUT,  /* 10 */
  DYAD_EVENT_TICK      /* 11 */
};

enum {
  DYAD_STATE_CLOSED,
  DYAD_STATE_CLOSING,
  DYAD_STATE_CONNECTING,
  DYAD_STATE_CONNECTED,
  DYAD_STATE_LISTENING
};

DYAD_API void dyad_init(void);
DYAD_API void dyad_update(void);
DYAD_API void dyad_shutdown(void);
DYAD_API void dyad_wake(void);
DYAD_API const char *dyad_getVersion(void);
DYAD_API double dyad_getTime(void);
DYAD_API int dyad_getStreamCount(void);
DYAD_API void dyad_setTickInterval(double seconds);
DYAD_API void dyad_setUpdateTimeout(double seconds);
DYAD_API dyad_PanicCallback dyad_atPanic(dyad_PanicCallback callback);

DYAD_API dyad_Stream *dyad_newStream(void);
DYAD_API int dyad_listen(dyad_Stream *stream, int port);
DYAD_API int dyad_listenIP4(dyad_Stream *stream, int port);
DYAD_API int dyad_listenEx(dyad_Stream *stream, const char *host, int port, int ipv4only, int backlog);
DYAD_API int dyad_connect(dyad_Stream *stream, const char *host, int port);
DYAD_API void dyad_addListener(dyad_Stream *stream, int event, dyad_Callback callback, void *udata);
DYAD_API void dyad_removeListener(dyad_Stream *stream, int event, dyad_Callback callback, void *udata);
DYAD_API void dyad_removeAllListeners(dyad_Stream *stream, int event);
DYAD_API void dyad_end(dyad_Stream *stream);
DYAD_API void dyad_close(dyad_Stream *stream);
DYAD_API void dyad_write(dyad_Stream *stream, const void *data, int size);
DYAD_API void dyad_vwritef(dyad_Stream *stream, const char *fmt, va_list args);
DYAD_API void dyad_writef(dyad_Stream *stream, const char *fmt, ...);
DYAD_API void dyad_setTimeout(dyad_Stream *stream, double seconds);
DYAD_API void dyad_setNoDelay(dyad_Stream *stream, int opt);
DYAD_API int dyad_getState(dyad_Stream *stream);
DYAD_API const char *dyad_getAddress(dyad_Stream *stream);
DYAD_API int dyad_getPort(dyad_Stream *stream);
DYAD_API int dyad_getBytesSent(dyad_Stream *stream);
DYAD_API int dyad_getBytesReceived(dyad_Stream *stream);
DYAD_API dyad_Socket dyad_getSocket(dyad_Stream *stream);

#ifdef __cplusplus
}
#endif

#endif /* DYAD_H */
