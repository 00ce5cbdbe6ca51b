#include "capi_loader.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>

struct capi_library {
    HMODULE module;
};

static char error_text[64];

capi_library* capi_load(const char* path) {
    static capi_library library;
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
    if (library != NULL) FreeLibrary(library->module);
}

const char* capi_error(void) { return error_text; }

#else
#include <dlfcn.h>

struct capi_library {
    void* handle;
};

static const char* last_error = "";

capi_library* capi_load(const char* path) {
    static capi_library library;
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
    if (library != NULL) dlclose(library->handle);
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
