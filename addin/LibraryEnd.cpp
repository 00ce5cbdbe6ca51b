#include "LibraryEnd.h"

#include <atomic>

#include "Thread.h"

namespace LibraryEnd {

namespace {

// Plain values, ready before any code runs and never destroyed.
std::atomic<Kind> g_kind{Kind::none};
std::atomic<ThreadId> g_thread{0};

}  // namespace

void begin(Kind kind) {
    g_thread.store(ThisThread::getId());
    g_kind.store(kind);
}

Kind kind() { return g_kind.load(); }

bool unloadingHere() { return g_kind.load() == Kind::unload && g_thread.load() == ThisThread::getId(); }

}  // namespace LibraryEnd
