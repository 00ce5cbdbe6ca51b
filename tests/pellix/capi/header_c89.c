/* The C interface's header as a strict C89 compiler sees it. */
#include "wifi_component/include/pellix.h"

typedef int header_compiles_as_c89;
