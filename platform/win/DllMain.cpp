// Entry point of the drivers' DLLs (tamsel_d_x86_64.dll, quorvin.dll): keeps
// the module handle.
#include "platform/win/DllModule.h"

namespace {
HMODULE g_module = nullptr;
}  // namespace

HMODULE DllModule() { return g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        g_module = module;
    else if (reason == DLL_PROCESS_DETACH)
        g_module = nullptr;
    return TRUE;
}
