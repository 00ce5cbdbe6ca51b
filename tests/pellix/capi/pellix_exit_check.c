/* pellix_exit_check: a C program that destroys the component's object from
 * inside its own event callback and ends at once: main returns as soon as it
 * sees the callback's flag, without stopping, waiting or unloading anything.
 * Nothing of the component may still run then that the end of the process
 * tears down; under the sanitizers any such use is reported, and a run that
 * hangs is ended by the caller's time-out.
 *
 *   pellix_exit_check LIBRARY
 *
 * Exit status 0 when the callback came, destroyed the object and the process
 * ended cleanly. One round per run: the test runs it many times.
 */
#include <stdio.h>
#include <string.h>

#include "capi_loader.h"
#include "capi_platform.h"
#include "wifi_component/include/pellix.h"

static struct {
    __typeof__(&pellixCreate) pellixCreate;
    __typeof__(&pellixDestroy) pellixDestroy;
    __typeof__(&pellixSetEventCallback) pellixSetEventCallback;
    __typeof__(&pellixSetProperties) pellixSetProperties;
    __typeof__(&pellixStart) pellixStart;
} px;

static net_lock* lock;
static int destroyed; /* under lock */

static int on_event(void* user, void* event) {
    (void)event;
    px.pellixDestroy((PellixObject*)user);
    lock_take(lock);
    destroyed = 1;
    lock_give(lock);
    return 0;
}

/* Starts the object's server on the port (net_start_server's start). */
static int start_on(int port, void* object) {
    px.pellixSetProperties((PellixObject*)object, port, 1, 1);
    return px.pellixStart((PellixObject*)object) == PELLIX_OK ? 0 : -1;
}

int main(int argc, char** argv) {
    capi_library* library;
    PellixObject* object = NULL;
    net_socket terminal;
    int port, missing = 0, done = 0;
    double deadline;
    static const char packet[] = "Q11\001Z1\002;Z1/1\r";
    if (argc < 2) {
        fprintf(stderr, "usage: pellix_exit_check LIBRARY\n");
        return 2;
    }
    lock = lock_new();
    if (lock == NULL || net_start() != 0) return 3;
    library = capi_load(argv[1]);
    if (library == NULL) {
        printf("FAIL cannot load %s: %s\n", argv[1], capi_error());
        return 3;
    }
    missing += CAPI_LOAD(library, px, pellixCreate);
    missing += CAPI_LOAD(library, px, pellixDestroy);
    missing += CAPI_LOAD(library, px, pellixSetEventCallback);
    missing += CAPI_LOAD(library, px, pellixSetProperties);
    missing += CAPI_LOAD(library, px, pellixStart);
    if (missing != 0 || px.pellixCreate(&object) != PELLIX_OK || object == NULL) return 3;
    px.pellixSetEventCallback(object, on_event, object);
    port = net_start_server(start_on, object);
    if (port == 0) {
        printf("FAIL the server does not start\n");
        return 4;
    }
    terminal = net_connect(port);
    if (terminal < 0 || net_send(terminal, packet, sizeof packet - 1) != 0) {
        printf("FAIL no terminal\n");
        return 4;
    }
    deadline = now_ms() + 30000;
    while (!done && now_ms() < deadline) {
        lock_take(lock);
        done = destroyed;
        lock_give(lock);
    }
    if (!done) {
        printf("FAIL no callback\n");
        return 5;
    }
    return 0; /* at once: the worker that ran the callback may not have returned from it yet */
}
