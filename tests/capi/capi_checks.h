/* The counted checks of the C check programs: a failed check prints
   "FAIL file:line: what"; capi_report prints the totals. Also the sentinel
   bytes that show what a library call must not have written. */
#ifndef CAPI_CHECKS_H
#define CAPI_CHECKS_H

#include <stddef.h>

/* Each check gives back whether it held. */
int check_at(int ok, const char* file, int line, const char* what);
int check_long_at(long actual, long expected, const char* file, int line, const char* what);
/* A check whose failure prints a message of its own (printf format). */
int check_format_at(int ok, const char* file, int line, const char* format, ...);
#define CHECK(cond) check_at((cond) != 0, __FILE__, __LINE__, #cond)
#define CHECK_EQ(actual, expected) check_long_at((long)(actual), (long)(expected), __FILE__, __LINE__, #actual)
#define CHECK_MSG(cond, ...) check_format_at((cond) != 0, __FILE__, __LINE__, __VA_ARGS__)

/* For a program whose checks run on several threads: every check is counted
   and printed between take() and give() (the program's own lock). */
void capi_checks_guard(void (*take)(void), void (*give)(void));

/* Prints "CHECKS <n> FAILED <m>"; the exit status of the program (0 when
   nothing failed). */
int capi_report(void);

#define SENTINEL 'x'
void fill(char* buffer, size_t n);
/* Bytes [from, to) still hold the sentinel. */
int untouched(const char* buffer, size_t from, size_t to);
/* A whole text: exactly `expected`, its terminator, and nothing written after
   it up to `size`. */
int whole_text(const char* buffer, size_t size, const char* expected);

/* A heap buffer of exactly `size` bytes, filled with the sentinel, and
   CAPI_GUARD more sentinel bytes after it that a library call must leave
   alone. Under AddressSanitizer there are no guard bytes: a write past the
   buffer's end is reported there. Null when there is no memory. */
#if defined(__SANITIZE_ADDRESS__)
#define CAPI_GUARD 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAPI_GUARD 0
#endif
#endif
#ifndef CAPI_GUARD
#define CAPI_GUARD 64
#endif
char* exact_buffer(size_t size);
/* The guard bytes after a buffer of exact_buffer still hold the sentinel. */
int guard_intact(const char* buffer, size_t size);

#endif
