#include "LibraryEnd.h"

#include <atomic>

namespace LibraryEnd {

namespace {

// Plain values, ready before any code runs and never destroyed.
std::atomic<Kind> g_kind{Kind::none};

}  // namespace

void begin(Kind kind) { g_kind.store(kind); }

Kind kind() { return g_kind.load(); }

}  // namespace LibraryEnd
