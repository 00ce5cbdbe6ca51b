// The classes that the Wi-Fi component library shows the host: Pellix only.
#include "Pellix.h"
#include "addin/AddInManager.h"

void InitAddIns(AddInManager& manager) { manager.registerObject<Pellix>(); }
