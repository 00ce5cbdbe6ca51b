/* The C interface's header as a strict C89 compiler sees it, with the
   program's own declarations of the exports beside it. */
#include "wifi_component/include/pellix.h"
#include "declared_exports.h"

typedef int header_compiles_as_c89;
