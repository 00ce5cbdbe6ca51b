// The class table of Tamsel: English name, Russian name, parameter count and
// member function of each host-visible method, in host index order.
#include "Tamsel.h"

// Each call ties a pair of host names to a member function, and its place in the sequence is the
// method's host index: an entry inserted in the middle shifts all that follow. The count has to
// cover the highest parameter index the member uses; UploadTable reads params[2] and therefore
// needs 3. The members share one signature, so the compiler does not notice a name paired with the
// wrong one.
void Tamsel::getMetadata(ClassMetadata<Tamsel>& metadata) {
    metadata.addFunction(L"GetVersion", L"ПолучитьНомерВерсии", 0, &Tamsel::GetVersion, 0);
    metadata.addFunction(L"GetDescription", L"ПолучитьОписание", 7, &Tamsel::GetDescription, 0);
    // The host name and the member name differ here; look for GetErrorDescription when following a
    // host call.
    metadata.addFunction(L"GetLastError", L"ПолучитьОшибку", 1, &Tamsel::GetErrorDescription, 0);
    metadata.addFunction(L"GetParameters", L"ПолучитьПараметры", 1, &Tamsel::GetParameters, 0);
    // Takes one key and its value per call. Some settings also switch the debug log, as
    // applySetting reports in its outcome.
    metadata.addFunction(L"SetParameter", L"УстановитьПараметр", 2, &Tamsel::SetParameter, 0);
    // The single parameter is an output for the new ID. Port, speed and model come from the stored
    // settings, so the SetParameter calls have to precede Open.
    metadata.addFunction(L"Open", L"Подключить", 1, &Tamsel::Open, 0);
    metadata.addFunction(L"Close", L"Отключить", 1, &Tamsel::Close, 0);
    metadata.addFunction(L"DeviceTest", L"ТестУстройства", 2, &Tamsel::DeviceTest, 0);
    metadata.addFunction(L"GetAdditionalActions", L"ПолучитьДополнительныеДействия", 1, &Tamsel::GetAdditionalActions, 0);
    // Parameter 0 must equal one of the Name attributes in the XML that GetAdditionalActions
    // returns, such as UploadTask; for other names the call returns false.
    metadata.addFunction(L"DoAdditionalAction", L"ВыполнитьДополнительноеДействие", 1, &Tamsel::DoAdditionalAction, 0);
    // The Russian verbs of the two table methods speak from the host's side: data leaves the host
    // here and enters it in DownloadTable. Parameters are the device ID, the goods XML and the
    // portion mark, where "last" ends the upload.
    metadata.addFunction(L"UploadTable", L"ВыгрузитьТаблицу", 3, &Tamsel::UploadTable, 0);
    // Parameter 0 is the device ID, parameter 1 receives the table and is written only when the
    // download succeeds.
    metadata.addFunction(L"DownloadTable", L"ЗагрузитьТаблицу", 2, &Tamsel::DownloadTable, 0);
    metadata.addFunction(L"ClearTable", L"ОчиститьТаблицу", 1, &Tamsel::ClearTable, 0);
    metadata.addFunction(L"WQTGetComList", L"ВКТСписокПортов", 1, &Tamsel::WQTGetComList, 0);
    metadata.addFunction(L"WQTLanConnect", L"ВКТСетевоеСоединение", 4, &Tamsel::WQTLanConnect, 0);
    metadata.addFunction(L"WQTOpenCom", L"ВКТОткрытьПорт", 4, &Tamsel::WQTOpenCom, 0);
    metadata.addFunction(L"WQTOpenComStr", L"ВКТОткрытьПортСтр", 4, &Tamsel::WQTOpenComStr, 0);
    metadata.addFunction(L"WQTCloseCom", L"ВКТЗакрытьПорт", 0, &Tamsel::WQTCloseCom, 0);
    metadata.addFunction(L"WQTChooseWQT", L"ВКТВыбратьТерминал", 1, &Tamsel::WQTChooseWQT, 0);
    metadata.addFunction(L"WQTGetIDWQT", L"ВКТПолучитьИДТерминала", 1, &Tamsel::WQTGetIDWQT, 0);
    metadata.addFunction(L"WQTPingWQT", L"ВКТПингТерминала", 0, &Tamsel::WQTPingWQT, 0);
    metadata.addFunction(L"WQTPingIRCradle", L"ВКТПингПодставки", 0, &Tamsel::WQTPingIRCradle, 0);
    metadata.addFunction(L"WQTGetFreeMemory", L"ВКТСвободноПамяти", 1, &Tamsel::WQTGetFreeMemory, 0);
    metadata.addFunction(L"WQTGetFreeMemorySD", L"ВКТСвободноПамятиНаКарте", 1, &Tamsel::WQTGetFreeMemorySD, 0);
    metadata.addFunction(L"WQTGetSerialNumber", L"ВКТСерийныйНомер", 1, &Tamsel::WQTGetSerialNumber, 0);
    metadata.addFunction(L"WQTGetTime", L"ВКТПолучитьВремя", 1, &Tamsel::WQTGetTime, 0);
    metadata.addFunction(L"WQTUpdateTime", L"ВКТОбновитьВремя", 0, &Tamsel::WQTUpdateTime, 0);
    metadata.addFunction(L"WQTGetDataCount", L"ВКТКоличествоЗаписейВФайле", 2, &Tamsel::WQTGetDataCount, 0);
    metadata.addFunction(L"WQTGetRecordsCount", L"ВКТКоличествоЗаписейВБД", 2, &Tamsel::WQTGetRecordsCount, 0);
    metadata.addFunction(L"WQTGetFieldsLengths", L"ВКТРазмерыПолейВБД", 9, &Tamsel::WQTGetFieldsLengths, 0);
    metadata.addFunction(L"WQTClearDoc", L"ВКТОчиститьДокумент", 1, &Tamsel::WQTClearDoc, 0);
    metadata.addFunction(L"WQTClearDB", L"ВКТОчиститьБД", 1, &Tamsel::WQTClearDB, 0);
    metadata.addFunction(L"WQTIsDBOnSD", L"ВКТБазаНаСД", 2, &Tamsel::WQTIsDBOnSD, 0);
    metadata.addFunction(L"WQTStartReadData", L"ВКТНачатьЗагрузкуИзФайла", 1, &Tamsel::WQTStartReadData, 0);
    metadata.addFunction(L"WQTReadData", L"ВКТПрочитатьИзФайла", 8, &Tamsel::WQTReadData, 0);
    metadata.addFunction(L"WQTReadDataEx", L"ВКТПрочитатьИзФайлаДоп", 1, &Tamsel::WQTReadDataEx, 0);
    metadata.addFunction(L"WQTStartReadRecord", L"ВКТНачатьЗагрузкуИзБД", 1, &Tamsel::WQTStartReadRecord, 0);
    metadata.addFunction(L"WQTReadRecord", L"ВКТПрочитатьИзБД", 8, &Tamsel::WQTReadRecord, 0);
    metadata.addFunction(L"WQTReadRecordEx", L"ВКТПрочитатьИзБДДоп", 1, &Tamsel::WQTReadRecordEx, 0);
    metadata.addFunction(L"WQTStartPutRecord", L"ВКТНачатьЗагрузкуВБД", 1, &Tamsel::WQTStartPutRecord, 0);
    metadata.addFunction(L"WQTPutRecord", L"ВКТЗаписатьВБД", 8, &Tamsel::WQTPutRecord, 0);
    metadata.addFunction(L"WQTUpdateRecord", L"ВКТОбновитьВБД", 8, &Tamsel::WQTUpdateRecord, 0);
    metadata.addFunction(L"WQTFinish", L"ВКТЗакончитьОбмен", 0, &Tamsel::WQTFinish, 0);
    // This method and the two task transfers take only a file path. They use the current device,
    // which is pinged first and reconnected when silent.
    metadata.addFunction(L"WQTUploadFirmware", L"ВКТЗагрузитьПрошивкуВТерминал", 1, &Tamsel::WQTUploadFirmware, 0);
    metadata.addFunction(L"WQTUploadTask", L"ВКТЗагрузитьЗадачуВТерминал", 1, &Tamsel::WQTUploadTask, 0);
    // Both task methods begin with the same Russian verb; only the ending, into or from the
    // terminal, tells the direction.
    metadata.addFunction(L"WQTDownloadTask", L"ВКТЗагрузитьЗадачуИзТерминала", 1, &Tamsel::WQTDownloadTask, 0);
    metadata.addFunction(L"WQTFileToBase", L"ВКТЗагрузитьБазуИзФайла", 2, &Tamsel::WQTFileToBase, 0);
    // Runs the same helper as WQTFileToBase with the update flag set; both take a database number
    // and a path.
    metadata.addFunction(L"WQTFileToBaseUpd", L"ВКТОбновитьБазуИзФайла", 2, &Tamsel::WQTFileToBaseUpd, 0);
    metadata.addFunction(L"WQTBaseToFile", L"ВКТВыгрузитьБазуВФайла", 2, &Tamsel::WQTBaseToFile, 0);
    // The document number goes to the device unchanged, without the offset of 100 that
    // DownloadTable subtracts from a document source, where 103 means document 3.
    metadata.addFunction(L"WQTDocToFile", L"ВКТВыгрузитьДокументВФайла", 2, &Tamsel::WQTDocToFile, 0);
    metadata.addFunction(L"WQTPlayNotification", L"ВКТПроигратьУведомление", 4, &Tamsel::WQTPlayNotification, 0);
    metadata.addFunction(L"WQTEnableDebugLog", L"ВКТВключитьОтладочныйЛог", 1, &Tamsel::WQTEnableDebugLog, 0);
}
