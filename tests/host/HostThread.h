// A host calls add-ins from threads of its own, whose stacks may be small:
// runs a piece of a test on such a thread.
#pragma once

#include <cstddef>
#include <functional>

namespace testhost {

// Runs `body` on a new thread with a stack of `stackBytes` and waits for it
// to end; false when no such thread could be made (the body did not run).
bool runOnThread(std::size_t stackBytes, const std::function<void()>& body);

}  // namespace testhost
