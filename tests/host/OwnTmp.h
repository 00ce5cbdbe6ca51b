// Add-ins write some files under fixed names in /tmp (the driver's debug log,
// /tmp/Tamsel_debug.log): every program that loads one, in every build and
// every test run on the machine, writes the same file. A test program that
// reads such a file gives itself a /tmp of its own first.
#pragma once

#include <string>

namespace testhost {

// Puts this process in a mount namespace of its own with an empty /tmp (a
// tmpfs that goes with the process). A build under /tmp (a clone checked out
// there) stays where it is: the folder under /tmp that holds the program or
// the working directory is carried into the new /tmp. Call it before any
// thread is started. False, with the reason in `why`, where the system allows
// no such namespace or the program lies in /tmp itself: /tmp is then the
// machine's, shared as before.
bool useOwnTmp(std::string& why);

}  // namespace testhost
