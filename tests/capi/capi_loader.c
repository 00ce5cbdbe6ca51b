#include "capi_loader.h"

#include <stdio.h>
#include <string.h>

/* An unload that has not returned within this many seconds ends the program,
   with a line that names the library: a library that hangs at its end is
   named in seconds, not at the test's time-out. */
#define CAPI_UNLOAD_LIMIT_SECONDS 60

#if defined(_WIN32)
#include <windows.h>

struct capi_library {
    HMODULE module;
    char path[512];
};

static char error_text[64];

/* The watch of an unload: set going before the unload, it ends the program
   when the unload has not returned in time (the unload holds the loader's
   lock, which an ordinary exit needs, and which a thread needs to begin). */
struct unload_watch {
    const char* path;
    HANDLE started, done;
};

static DWORD WINAPI watch_unload(LPVOID raw) {
    struct unload_watch* watch = (struct unload_watch*)raw;
    SetEvent(watch->started);
    if (WaitForSingleObject(watch->done, CAPI_UNLOAD_LIMIT_SECONDS * 1000) != WAIT_OBJECT_0) {
        fprintf(stderr, "FAIL unloading %s did not end within %d s\n", watch->path, CAPI_UNLOAD_LIMIT_SECONDS);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 124);
    }
    return 0;
}

capi_library* capi_load(const char* path) {
    static capi_library library;
    snprintf(library.path, sizeof library.path, "%s", path);
    library.module = LoadLibraryA(path);
    if (library.module == NULL) {
        sprintf(error_text, "LoadLibrary failed: error %lu", (unsigned long)GetLastError());
        return NULL;
    }
    return &library;
}

void (*capi_function(capi_library* library, const char* name))(void) {
    return (void (*)(void))GetProcAddress(library->module, name);
}

void capi_unload(capi_library* library) {
    struct unload_watch watch;
    HANDLE thread = NULL;
    if (library == NULL) return;
    watch.path = library->path;
    watch.started = CreateEventA(NULL, TRUE, FALSE, NULL);
    watch.done = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (watch.started != NULL && watch.done != NULL) thread = CreateThread(NULL, 0, watch_unload, &watch, 0, NULL);
    if (thread != NULL) WaitForSingleObject(watch.started, INFINITE);
    FreeLibrary(library->module);
    if (thread != NULL) {
        SetEvent(watch.done);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (watch.started != NULL) CloseHandle(watch.started);
    if (watch.done != NULL) CloseHandle(watch.done);
}

const char* capi_error(void) { return error_text; }

#else
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

struct capi_library {
    void* handle;
    char path[512];
};

static const char* last_error = "";
static char unload_message[600]; /* written before the alarm is set */

static void unload_watch(int signal_number) {
    ssize_t written;
    (void)signal_number;
    written = write(2, unload_message, strlen(unload_message));
    (void)written;
    _exit(124);
}

capi_library* capi_load(const char* path) {
    static capi_library library;
    snprintf(library.path, sizeof library.path, "%s", path);
    library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library.handle == NULL) {
        last_error = dlerror();
        return NULL;
    }
    return &library;
}

void (*capi_function(capi_library* library, const char* name))(void) {
    void* address = dlsym(library->handle, name);
    void (*function)(void) = NULL;
    /* An object pointer to a function pointer, as POSIX allows. */
    memcpy(&function, &address, sizeof function);
    return function;
}

void capi_unload(capi_library* library) {
    struct sigaction watch, before;
    if (library == NULL) return;
    snprintf(unload_message, sizeof unload_message, "FAIL unloading %s did not end within %d s\n", library->path,
             CAPI_UNLOAD_LIMIT_SECONDS);
    memset(&watch, 0, sizeof watch);
    watch.sa_handler = unload_watch;
    sigaction(SIGALRM, &watch, &before);
    alarm(CAPI_UNLOAD_LIMIT_SECONDS);
    dlclose(library->handle);
    alarm(0);
    sigaction(SIGALRM, &before, NULL);
}

const char* capi_error(void) { return last_error; }

#endif

int capi_load_into(capi_library* library, const char* name, void* slot, size_t size) {
    void (*address)(void) = capi_function(library, name);
    memcpy(slot, &address, size);
    if (address != NULL) return 0;
    printf("FAIL missing export %s\n", name);
    return 1;
}
