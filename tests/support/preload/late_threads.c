/* A library for LD_PRELOAD that plays a busy machine on which a new thread
 * begins late. Once the program arms it with tam_late_threads_arm(n) (found
 * with dlsym; tam_late_threads_held() tells how many were held), the next n threads that the process creates wait, before they
 * run anything of their own, until a pthread_join or pthread_detach names
 * them; at most 120 s (a thread nobody waits for ends with the process). An
 * object whose destructor waits for its thread then sees that thread begin
 * only while the object is being destroyed, at an unload or at the end of the
 * process. Every other thread is the system's own.
 *
 * It must come before a sanitizer's run-time in LD_PRELOAD (the run-time
 * takes pthread_create too): run with ASAN_OPTIONS=verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kMaxHeld = 64, kLongestHoldSeconds = 120 };

typedef int (*create_function)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
typedef int (*join_function)(pthread_t, void**);
typedef int (*detach_function)(pthread_t);

struct held {
    void* (*start)(void*);
    void* argument;
    pthread_t thread;
    int known;    /* `thread` is set */
    int released; /* under lock */
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int armed;             /* threads still to hold, under lock */
static struct held table[kMaxHeld]; /* under lock */
static int used;              /* entries of table, under lock */

static void* real(const char* name) {
    void* function = dlsym(RTLD_NEXT, name);
    if (function == NULL) {
        fprintf(stderr, "late_threads: no %s\n", name);
        abort();
    }
    return function;
}

void tam_late_threads_arm(int count) {
    pthread_mutex_lock(&lock);
    armed = count;
    pthread_mutex_unlock(&lock);
}

/* How many threads have been held back so far. */
int tam_late_threads_held(void) {
    int held;
    pthread_mutex_lock(&lock);
    held = used;
    pthread_mutex_unlock(&lock);
    return held;
}

static void* held_start(void* raw) {
    struct held* entry = (struct held*)raw;
    struct timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += kLongestHoldSeconds;
    pthread_mutex_lock(&lock);
    while (!entry->released) {
        if (pthread_cond_timedwait(&changed, &lock, &limit) == ETIMEDOUT) break;
    }
    pthread_mutex_unlock(&lock);
    return entry->start(entry->argument);
}

/* Lets the held thread go (if it is one). */
static void release(pthread_t thread) {
    int i;
    pthread_mutex_lock(&lock);
    for (i = 0; i < used; ++i) {
        if (table[i].known && pthread_equal(table[i].thread, thread)) table[i].released = 1;
    }
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

/* The real functions, found when the library is loaded: a lookup takes the
 * system loader's lock, which a thread that unloads a library holds while
 * that library's destructors wait for a join on another thread. (A thread
 * made before that, by a sanitizer's run-time, finds its function then.) */
static create_function create;
static join_function join;
static detach_function detach;

__attribute__((constructor)) static void find_real_functions(void) {
    create = (create_function)real("pthread_create");
    join = (join_function)real("pthread_join");
    detach = (detach_function)real("pthread_detach");
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    struct held* entry = NULL;
    int result;
    if (create == NULL) create = (create_function)real("pthread_create");
    pthread_mutex_lock(&lock);
    if (armed > 0 && used < kMaxHeld) {
        --armed;
        entry = &table[used++];
        entry->start = start;
        entry->argument = argument;
    }
    pthread_mutex_unlock(&lock);
    if (entry == NULL) return create(thread, attributes, start, argument);
    result = create(thread, attributes, held_start, entry);
    pthread_mutex_lock(&lock);
    if (result == 0) {
        entry->thread = *thread;
        entry->known = 1;
    } else {
        entry->released = 1;
    }
    pthread_mutex_unlock(&lock);
    return result;
}

int pthread_join(pthread_t thread, void** value) {
    if (join == NULL) join = (join_function)real("pthread_join");
    release(thread);
    return join(thread, value);
}

int pthread_detach(pthread_t thread) {
    if (detach == NULL) detach = (detach_function)real("pthread_detach");
    release(thread);
    return detach(thread);
}
