// Host methods whose operations this build does not offer yet. Each fails
// with error 999 and the text "The operation is not available yet" (Russian
// when the host speaks Russian), and returns false.
#include "Tamsel.h"

Variant Tamsel::GetAdditionalActions(VariantParameters&) { return notAvailableYet("GetAdditionalActions"); }
Variant Tamsel::DoAdditionalAction(VariantParameters&) { return notAvailableYet("DoAdditionalAction"); }
Variant Tamsel::WQTUploadFirmware(VariantParameters&) { return notAvailableYet("WQTUploadFirmware"); }
Variant Tamsel::WQTUploadTask(VariantParameters&) { return notAvailableYet("WQTUploadTask"); }
Variant Tamsel::WQTDownloadTask(VariantParameters&) { return notAvailableYet("WQTDownloadTask"); }
