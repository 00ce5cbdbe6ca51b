// Host methods whose operations this build does not offer yet. Each fails
// with error 999 and the text "The operation is not available yet" (Russian
// when the host speaks Russian), and returns false.
#include "Tamsel.h"

