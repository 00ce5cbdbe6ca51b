/* thread_end_heap: a DLL of a program whose end-of-thread code takes the
 * process heap's lock, as the run-time library of a program's DLL may (it
 * frees its per-thread data when a thread ends, through a callback of
 * fiber-local storage). Loaded first, it gives every thread made after it a
 * value in its slot, so that the system's end of each such thread runs the
 * callback; the callback holds the heap's lock for a while, so that whoever
 * ends a thread where it may be running the system's end of a thread catches
 * it holding that lock (the process's next use of the heap then waits for
 * good). Nothing else. */
#include <windows.h>

/* How long the callback holds the heap's lock. */
#define HOLD_MS 20

static DWORD slot = FLS_OUT_OF_INDEXES;

static void WINAPI thread_ends(void* value) {
    HANDLE heap = GetProcessHeap();
    (void)value;
    if (HeapLock(heap)) {
        Sleep(HOLD_MS);
        HeapUnlock(heap);
    }
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        slot = FlsAlloc(thread_ends);
        if (slot == FLS_OUT_OF_INDEXES) return FALSE;
    }
    /* Each thread made from now on (DLL_THREAD_ATTACH) has a value, so its
       end runs the callback. */
    if ((reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) && slot != FLS_OUT_OF_INDEXES)
        FlsSetValue(slot, (void*)1);
    return TRUE;
}
