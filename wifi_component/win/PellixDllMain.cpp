// The entry point of the component's DLL: before the DLL's static objects are
// destroyed it tells the framework how the library's life ends, an unload or
// the end of the process (addin/LibraryEnd.h), so that nothing is waited for
// that cannot end.
#include <windows.h>

#include "addin/LibraryEnd.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // The C run-time library destroys the static objects after this returns.
    if (reason == DLL_PROCESS_DETACH)
        LibraryEnd::begin(reserved != nullptr ? LibraryEnd::Kind::processEnd : LibraryEnd::Kind::unload);
    return TRUE;
}
