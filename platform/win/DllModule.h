// The module handle of the driver's DLL, kept by its entry point: the
// terminal chooser loads its dialog template from it.
#pragma once

#include <windows.h>

// The handle DllMain received at process attach; null before it, after
// detach, and in a program that links the driver's pieces itself (the
// dialog template then comes from the program).
HMODULE DllModule();
// Called by DllMain only.
void SetDllModule(HMODULE module);
