/*
 * Counts checks and prints the failed ones, and marks buffers so that stray writes show up. The
 * check functions all end in count_check, which updates the two shared counters that capi_report
 * later turns into the exit status. The buffer helpers fill memory with the sentinel and
 * afterwards scan for bytes that changed.
 */
#include "capi_checks.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int checks;
static int failures;
static void (*guard_take)(void);
static void (*guard_give)(void);

/* Call it before the threads start: count_check reads both pointers outside the lock. */
void capi_checks_guard(void (*take)(void), void (*give)(void)) {
    guard_take = take;
    guard_give = give;
}

/* Counts one check; a failed one prints "FAIL file:line: " and the message. */
static int count_check(int ok, const char* file, int line, const char* format, va_list args) {
    if (guard_take != NULL) guard_take();
    ++checks;
    if (!ok) {
        ++failures;
        printf("FAIL %s:%d: ", file, line);
        vprintf(format, args);
        printf("\n");
        fflush(stdout);
    }
    if (guard_give != NULL) guard_give();
    return ok;
}

int check_format_at(int ok, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ok = count_check(ok, file, line, format, args);
    va_end(args);
    return ok;
}

int check_at(int ok, const char* file, int line, const char* what) {
    /* The text goes through "%s" because a stringized condition such as `n % 2 == 0` holds a
       percent sign. */
    return check_format_at(ok, file, line, "%s", what);
}

int check_long_at(long actual, long expected, const char* file, int line, const char* what) {
    return check_format_at(actual == expected, file, line, "%s: got %ld, expected %ld", what, actual, expected);
}

/* Reads the counters without the guard, so checking threads must have finished. */
int capi_report(void) {
    printf("CHECKS %d FAILED %d\n", checks, failures);
    return failures == 0 ? 0 : 1;
}

void fill(char* buffer, size_t n) { memset(buffer, SENTINEL, n); }

int untouched(const char* buffer, size_t from, size_t to) {
    size_t i;
    for (i = from; i < to; ++i)
        if (buffer[i] != SENTINEL) return 0;
    return 1;
}

/* With "abc" and size 8, bytes 0-2 are compared, byte 3 must be zero and bytes 4-7 sentinels. */
int whole_text(const char* buffer, size_t size, const char* expected) {
    const size_t n = strlen(expected);
    return memcmp(buffer, expected, n) == 0 && buffer[n] == 0 && untouched(buffer, n + 1, size);
}

char* exact_buffer(size_t size) {
    char* buffer = (char*)malloc(size + CAPI_GUARD);
    if (buffer != NULL) fill(buffer, size + CAPI_GUARD);
    return buffer;
}

/* With CAPI_GUARD 0 the range is empty and the result is 1. */
int guard_intact(const char* buffer, size_t size) { return untouched(buffer, size, size + CAPI_GUARD); }
