// The host's table of the Pellix class: 12 methods and 6 properties, in the
// order that gives the host's method and property numbers.
#include "Pellix.h"

namespace {

// The table is made when the library loads, before the registry that owns
// the object: a host call that the object's event worker makes while the
// object is being destroyed (an answer from inside an external event, at an
// unload or at the end of the process) still finds it.
const bool metadataMade = (Pellix::metadata(), true);

}  // namespace

void Pellix::getMetadata(ClassMetadata<Pellix>& metadata) {
    using M = ClassMetadata<Pellix>;
    metadata.addFunction(L"GetVersion", L"ПолучитьНомерВерсии", 0, &Pellix::GetVersion);
    metadata.addFunction(L"Attach", L"Подключить", 0, &Pellix::Attach);
    metadata.addFunction(L"Detach", L"Отключить", 0, &Pellix::Detach);
    metadata.addFunction(L"Ping", L"Пинг", 3, &Pellix::PingWQT, 2);
    metadata.addFunction(L"Answer", L"Ответ", 9, &Pellix::AnswerFrom1C, 8);
    metadata.addFunction(L"AnswerWithPass", L"ОтветСПереходом", 11, &Pellix::AnswerFrom1C, 10);
    metadata.addFunction(L"GetData", L"ПолучитьДанные", 11, &Pellix::GetData);
    metadata.addFunction(L"GetDataSN", L"ПолучитьДанныеСН", 12, &Pellix::GetDataSN);
    metadata.addFunction(L"GetProperties", L"ПолучитьПараметры", 3, &Pellix::GetProperties);
    metadata.addFunction(L"SetProperties", L"УстановитьПараметры", 3, &Pellix::SetProperties);
    metadata.addFunction(L"SendMessage", L"ПослатьСообщение", 2, &Pellix::SendMessageToWQT);
    metadata.addFunction(L"SendWarning", L"ПослатьПредупреждение", 2, &Pellix::SendWarningToWQT);

    metadata.addProperty(L"Enabled", L"Включен", &Pellix::SetEnabled, &Pellix::GetEnabled, M::ReadWrite);
    metadata.addProperty(L"Result", L"Результат", nullptr, &Pellix::GetResult, M::Readable);
    metadata.addProperty(L"ResultDescription", L"ОписаниеРезультата", nullptr, &Pellix::GetResultDescription,
                         M::Readable);
    metadata.addProperty(L"SaveMethod", L"МетодЗаписи", &Pellix::SetSaveMethod, &Pellix::GetSaveMethod, M::ReadWrite);
    metadata.addProperty(L"Port", L"Порт", &Pellix::SetTCPPort, &Pellix::GetTCPPort, M::ReadWrite);
    metadata.addProperty(L"Debug", L"Отладка", &Pellix::SetDebugMode, &Pellix::GetDebugMode, M::ReadWrite);
}
