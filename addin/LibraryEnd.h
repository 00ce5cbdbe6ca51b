// How the life of the library that holds the framework ends, as far as the
// library's own waits must know it.
//
// A Windows DLL learns it from its entry point at process detach, before its
// static objects are destroyed:
//   - unload (FreeLibrary, the process goes on): the unloading thread holds
//     the system loader's lock, which every other thread needs to start or to
//     end, so no thread may be waited for until it has ended; a thread may only
//     be waited for until it has left the library's work, and is then ended
//     where it waits, holding nothing; one let go before the unload runs only
//     the system's end of a thread and is never ended (Thread_win.cpp);
//   - process end: the system has already ended every other thread wherever
//     it stood, and whatever those threads held stays held: nothing may be
//     waited for, nor destroyed when its destruction waits (the objects of the
//     registry are then left to the system, AddInManager.h; so are a C
//     program's objects and the keeper's own lock and condition,
//     PellixCApi.cpp).
// Nothing tells it on Linux: there the library's destructors run while its
// threads still run, at an unload as at the end of the process, and they
// wait for those threads as at any other time.
#pragma once

namespace LibraryEnd {

enum class Kind {
    none,        // the library lives
    unload,      // it is being unloaded while the process goes on
    processEnd,  // the process ends; its other threads are gone
};

// How long a Windows unload waits for a thread of the library to leave its
// work (or for work in progress on it to finish) before it goes on without it.
constexpr unsigned long kUnloadWaitMs = 30000;

// Called by the DLL's entry point at process detach, on the thread that
// unloads the library or ends the process.
void begin(Kind kind);

Kind kind();

// The process ends, and its other threads were ended where they stood.
inline bool threadsGone() { return kind() == Kind::processEnd; }

}  // namespace LibraryEnd
