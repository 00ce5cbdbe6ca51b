/* The C test program's access to the driver library: dlopen/dlsym on Linux,
   LoadLibraryA/GetProcAddress on Windows. Nothing else in the program knows
   the platform. */
#ifndef CAPI_LOADER_H
#define CAPI_LOADER_H

#include <stddef.h>

typedef struct capi_library capi_library;

/* The loaded library, or null (capi_error() then says why). One library per
   program. */
capi_library* capi_load(const char* path);
/* The address of an exported function, or null. */
void (*capi_function(capi_library* library, const char* name))(void);
void capi_unload(capi_library* library);
/* Stores the address of exported function `name` in the function pointer at
   `slot` (`size` bytes); null and "FAIL missing export NAME" printed when the
   library lacks it. Returns 1 for a missing function, else 0. */
int capi_load_into(capi_library* library, const char* name, void* slot, size_t size);
/* The same for field `name` of the function table `table`. */
#define CAPI_LOAD(library, table, name) capi_load_into((library), #name, &(table).name, sizeof (table).name)
/* The loader's last error text. */
const char* capi_error(void);

#endif
