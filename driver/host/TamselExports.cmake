# What the driver library exports, and nothing else: the host's three entry
# points and the 60 functions of the C interface (checked on Linux with nm and
# on Windows with objdump).
set(TAMSEL_EXPORTS
  GetClassNames GetClassObject DestroyObject
  WQTGetError WQTGetErrorW WQTGetComList WQTGetComListW WQTLanConnect WQTOpenCom
  WQTOpenComStr WQTOpenComStrW WQTCloseCom WQTChooseWQT WQTGetIDWQT WQTPingWQT
  WQTPingIRCradle WQTGetFreeMemory WQTGetFreeMemorySD WQTGetSerialNumber WQTGetSerialNumberW
  WQTGetTime WQTGetTimeW WQTUpdateTime WQTGetDataCount WQTGetRecordsCount WQTGetBaseLocation
  WQTGetFieldsLength WQTGetDBParams WQTGetDelimiterData WQTClearDoc WQTClearDB
  WQTStartReadData WQTReadData WQTReadDataW WQTReadDataEx WQTReadDataExW
  WQTStartReadRecord WQTReadRecord WQTReadRecordW WQTStartPutRecord WQTPutRecord WQTPutRecordW
  WQTUpdateRecord WQTUpdateRecordW WQTFinish WQTCheckVersion
  WQTUploadFirmware WQTUploadFirmwareW WQTUploadTask WQTUploadTaskW WQTDownloadTask WQTDownloadTaskW
  WQTPlayNotification WQTFileToBase WQTFileToBaseW WQTFileToBaseUpd WQTFileToBaseUpdW
  WQTBaseToFile WQTBaseToFileW WQTDocToFile WQTDocToFileW WQTSetLang WQTEnableDebugLog)
