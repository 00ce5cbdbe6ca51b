/*
 * Holds the module handle in an atomic, so threads can read it while it is being set or cleared.
 */
#include "platform/win/DllModule.h"

#include <atomic>

namespace {
std::atomic<HMODULE> g_module{nullptr};
}  // namespace

HMODULE DllModule() { return g_module.load(); }

void SetDllModule(HMODULE module) { g_module.store(module); }
