// The module handle of the driver's DLL, kept by its entry point: the
// terminal chooser loads its dialog template from it.
#pragma once

#include <windows.h>

// The handle DllMain received at process attach; null before it and after detach.
HMODULE DllModule();
