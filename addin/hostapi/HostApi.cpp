// Compiles the layout checks of the host interface into every target's build.
#include "hostapi/HostApi.h"
