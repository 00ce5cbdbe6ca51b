/* The C test program's access to the driver library: dlopen/dlsym on Linux,
   LoadLibraryA/GetProcAddress on Windows. Nothing else in the program knows
   the platform. */
#ifndef CAPI_LOADER_H
#define CAPI_LOADER_H

typedef struct capi_library capi_library;

/* The loaded library, or null (capi_error() then says why). One library per
   program. */
capi_library* capi_load(const char* path);
/* The address of an exported function, or null. */
void (*capi_function(capi_library* library, const char* name))(void);
void capi_unload(capi_library* library);
/* The loader's last error text. */
const char* capi_error(void);

#endif
