/* The C interface's header as a strict C89 compiler sees it, with the
   program's own declarations of the exports beside it. */
#include "older_driver/include/quorvin.h"
#include "tests/quorvin/capi/declared_exports.h"

typedef int (*capi_c89_get_error)(int, char*);
static const capi_c89_get_error capi_c89_check = 0;
int capi_c89_header_ok(void) {
    CStrArray list;
    list.items = 0;
    list.count = 0;
    return capi_c89_check == 0 && list.items == 0 && sizeof list.count == 8 && QUORVIN_FIELD_SIZE > 1;
}
