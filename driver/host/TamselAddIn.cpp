// The classes that libtamsel shows the host: the driver object only.
#include "addin/AddInManager.h"
#include "Tamsel.h"

void InitAddIns(AddInManager& manager) { manager.registerObject<Tamsel>(); }
