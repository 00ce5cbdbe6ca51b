#include "capi_checks.h"

#include <stdio.h>
#include <string.h>

static int checks;
static int failures;

void check_at(int ok, const char* file, int line, const char* what) {
    ++checks;
    if (!ok) {
        ++failures;
        printf("FAIL %s:%d: %s\n", file, line, what);
    }
}

void check_long_at(long actual, long expected, const char* file, int line, const char* what) {
    ++checks;
    if (actual != expected) {
        ++failures;
        printf("FAIL %s:%d: %s: got %ld, expected %ld\n", file, line, what, actual, expected);
    }
}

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

int whole_text(const char* buffer, size_t size, const char* expected) {
    const size_t n = strlen(expected);
    return memcmp(buffer, expected, n) == 0 && buffer[n] == 0 && untouched(buffer, n + 1, size);
}
