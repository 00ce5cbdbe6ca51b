// Internals shared by the back ends of the file dialogs.
#pragma once

#include "NativeFileDialog/nfd.h"

// Error text of a toolkit that cannot start (no display).
#define INIT_FAIL_MSG "gtk_init_check failed to initilaize GTK+"

// Sizes of the extension buffer and the filter name while a filter list is read.
#define NFD_MAX_STRLEN 256
