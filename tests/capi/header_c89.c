/* The C interface's header as a strict C89 compiler sees it. */
#include "driver/host/include/tamsel_wqt.h"

typedef long (*capi_c89_get_error)(char*);
static const capi_c89_get_error capi_c89_check = 0;
int capi_c89_header_ok(void) { return capi_c89_check == 0 && WQT_MAX_TEXT > 1; }
