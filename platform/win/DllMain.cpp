// Entry point of the drivers' DLLs (tamsel_d_x86_64.dll, quorvin.dll): keeps
// the module handle.
#include "platform/win/DllModule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        SetDllModule(module);
    else if (reason == DLL_PROCESS_DETACH)
        SetDllModule(nullptr);
    return TRUE;
}
