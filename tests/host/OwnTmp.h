// Add-ins write some files under fixed names in /tmp (the driver's debug log,
// /tmp/Tamsel_debug.log): every program that loads one, in every build and
// every test run on the machine, writes the same file. A test program that
// reads such a file gives itself a /tmp of its own first.
#pragma once

#include <string>

namespace testhost {

// Puts this process in a mount namespace of its own with an empty /tmp (a
// tmpfs that goes with the process). Call it before any thread is started.
// False, with the reason in `why`, where the system allows no such namespace
// or the program itself lies under /tmp (the new /tmp would hide it): /tmp is
// then the machine's, shared as before.
bool useOwnTmp(std::string& why);

}  // namespace testhost
