// Host methods whose operations this build does not offer yet. Each fails
// with error 999 and the text "The operation is not available yet" (Russian
// when the host speaks Russian), and returns false.
#include "Tamsel.h"

Variant Tamsel::Open(VariantParameters&) { return notAvailableYet("Open"); }
Variant Tamsel::Close(VariantParameters&) { return notAvailableYet("Close"); }
Variant Tamsel::DeviceTest(VariantParameters&) { return notAvailableYet("DeviceTest"); }
Variant Tamsel::GetAdditionalActions(VariantParameters&) { return notAvailableYet("GetAdditionalActions"); }
Variant Tamsel::DoAdditionalAction(VariantParameters&) { return notAvailableYet("DoAdditionalAction"); }
Variant Tamsel::UploadTable(VariantParameters&) { return notAvailableYet("UploadTable"); }
Variant Tamsel::DownloadTable(VariantParameters&) { return notAvailableYet("DownloadTable"); }
Variant Tamsel::ClearTable(VariantParameters&) { return notAvailableYet("ClearTable"); }
Variant Tamsel::WQTGetComList(VariantParameters&) { return notAvailableYet("WQTGetComList"); }
Variant Tamsel::WQTLanConnect(VariantParameters&) { return notAvailableYet("WQTLanConnect"); }
Variant Tamsel::WQTOpenCom(VariantParameters&) { return notAvailableYet("WQTOpenCom"); }
Variant Tamsel::WQTOpenComStr(VariantParameters&) { return notAvailableYet("WQTOpenComStr"); }
Variant Tamsel::WQTCloseCom(VariantParameters&) { return notAvailableYet("WQTCloseCom"); }
Variant Tamsel::WQTChooseWQT(VariantParameters&) { return notAvailableYet("WQTChooseWQT"); }
Variant Tamsel::WQTGetIDWQT(VariantParameters&) { return notAvailableYet("WQTGetIDWQT"); }
Variant Tamsel::WQTPingWQT(VariantParameters&) { return notAvailableYet("WQTPingWQT"); }
Variant Tamsel::WQTPingIRCradle(VariantParameters&) { return notAvailableYet("WQTPingIRCradle"); }
Variant Tamsel::WQTGetFreeMemory(VariantParameters&) { return notAvailableYet("WQTGetFreeMemory"); }
Variant Tamsel::WQTGetFreeMemorySD(VariantParameters&) { return notAvailableYet("WQTGetFreeMemorySD"); }
Variant Tamsel::WQTGetSerialNumber(VariantParameters&) { return notAvailableYet("WQTGetSerialNumber"); }
Variant Tamsel::WQTGetTime(VariantParameters&) { return notAvailableYet("WQTGetTime"); }
Variant Tamsel::WQTUpdateTime(VariantParameters&) { return notAvailableYet("WQTUpdateTime"); }
Variant Tamsel::WQTGetDataCount(VariantParameters&) { return notAvailableYet("WQTGetDataCount"); }
Variant Tamsel::WQTGetRecordsCount(VariantParameters&) { return notAvailableYet("WQTGetRecordsCount"); }
Variant Tamsel::WQTGetFieldsLengths(VariantParameters&) { return notAvailableYet("WQTGetFieldsLengths"); }
Variant Tamsel::WQTClearDoc(VariantParameters&) { return notAvailableYet("WQTClearDoc"); }
Variant Tamsel::WQTClearDB(VariantParameters&) { return notAvailableYet("WQTClearDB"); }
Variant Tamsel::WQTIsDBOnSD(VariantParameters&) { return notAvailableYet("WQTIsDBOnSD"); }
Variant Tamsel::WQTStartReadData(VariantParameters&) { return notAvailableYet("WQTStartReadData"); }
Variant Tamsel::WQTReadData(VariantParameters&) { return notAvailableYet("WQTReadData"); }
Variant Tamsel::WQTReadDataEx(VariantParameters&) { return notAvailableYet("WQTReadDataEx"); }
Variant Tamsel::WQTStartReadRecord(VariantParameters&) { return notAvailableYet("WQTStartReadRecord"); }
Variant Tamsel::WQTReadRecord(VariantParameters&) { return notAvailableYet("WQTReadRecord"); }
Variant Tamsel::WQTReadRecordEx(VariantParameters&) { return notAvailableYet("WQTReadRecordEx"); }
Variant Tamsel::WQTStartPutRecord(VariantParameters&) { return notAvailableYet("WQTStartPutRecord"); }
Variant Tamsel::WQTPutRecord(VariantParameters&) { return notAvailableYet("WQTPutRecord"); }
Variant Tamsel::WQTUpdateRecord(VariantParameters&) { return notAvailableYet("WQTUpdateRecord"); }
Variant Tamsel::WQTFinish(VariantParameters&) { return notAvailableYet("WQTFinish"); }
Variant Tamsel::WQTUploadFirmware(VariantParameters&) { return notAvailableYet("WQTUploadFirmware"); }
Variant Tamsel::WQTUploadTask(VariantParameters&) { return notAvailableYet("WQTUploadTask"); }
Variant Tamsel::WQTDownloadTask(VariantParameters&) { return notAvailableYet("WQTDownloadTask"); }
Variant Tamsel::WQTFileToBase(VariantParameters&) { return notAvailableYet("WQTFileToBase"); }
Variant Tamsel::WQTFileToBaseUpd(VariantParameters&) { return notAvailableYet("WQTFileToBaseUpd"); }
Variant Tamsel::WQTBaseToFile(VariantParameters&) { return notAvailableYet("WQTBaseToFile"); }
Variant Tamsel::WQTDocToFile(VariantParameters&) { return notAvailableYet("WQTDocToFile"); }
Variant Tamsel::WQTPlayNotification(VariantParameters&) { return notAvailableYet("WQTPlayNotification"); }
Variant Tamsel::WQTCheckVersion(VariantParameters&) { return notAvailableYet("WQTCheckVersion"); }
Variant Tamsel::WQTGetDelimiterData(VariantParameters&) { return notAvailableYet("WQTGetDelimiterData"); }
