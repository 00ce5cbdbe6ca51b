// The window message of an event (Windows): posted, not waited for. The
// Linux build has no window messages.
#pragma once

#include <cstdint>

// Posts message `id` with the two values to the window; false when it is not
// taken (no such window, a full message queue).
#if defined(_WIN32)
bool postEventMessage(void* window, int32_t id, intptr_t wParam, intptr_t lParam);
#else
inline bool postEventMessage(void*, int32_t, intptr_t, intptr_t) { return false; }
#endif
