/*
 * Builds the settings XML by leading one TableParameters writer through pages, groups, parameters
 * and choice lists in a fixed order. currentSettingsXml gathers the serial ports and refills the
 * shared net_iface table, then hands both to buildSettingsXml, which takes them as arguments and
 * so can also be run on other lists. Only the port and interface choices depend on that input; the
 * other entries come from the tables and literals below.
 */
#include "SettingsXml.h"

#include <cstring>

#include "LanDevice/Itools.h"
#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"
#include "addin/TableParameters.h"
#include "serial/Serial.h"

namespace {

constexpr const char* kGetParametersSource = "GetParameters";

using T = TableParameters;

// One entry of a choice list. The value is kept as text even where the parameter is a Number,
// because it is written straight into the XML.
struct Choice {
    const wchar_t* value;
    const wchar_t* caption;
};

// A: terminal family.
constexpr Choice kDeviceModels[] = {
    {L"0", L"DOS-терминалы T1x/T30"},
    {L"1", L"DOS-терминалы T20/T40/T50/T60/T70"},
    {L"2", L"Терминалы на Android"},
    {L"3", L"Терминалы на WinCE/Windows Mobile"},
};

// D: goods attributes; the value is the goods field code a terminal field is
// mapped to. Code 8 names no attribute and comes last.
constexpr Choice kGoodsAttributes[] = {
    {L"0", L"Штрихкод номенклатуры"},
    {L"1", L"Наименование товара"},
    {L"2", L"Единица измерения номенклатуры"},
    {L"3", L"Характеристика номенклатуры"},
    {L"4", L"Серия номенклатуры"},
    {L"5", L"Качество товара"},
    {L"6", L"Цена товара"},
    {L"7", L"Количество товара"},
    {L"9", L"Штрихкод упаковки"},
    {L"10", L"Код вида алкогольной продукции"},
    {L"11", L"Код алкогольной продукции"},
    {L"12", L"Ёмкость тары в литрах"},
    {L"13", L"Процентное содержание спирта"},
    {L"14", L"ИНН производителя"},
    {L"15", L"КПП производителя"},
    {L"16", L"Штрихкод PDF417 акцизной или спец. марки"},
    {L"17", L"Серийный номер алкогольной продукции"},
    {L"8", L"Неопределено"},
};

// F: serial speeds.
constexpr const wchar_t* kBaudRates[] = {L"115200", L"57600", L"38400", L"19200", L"9600"};

constexpr int kDatabaseCount = 5;   // terminal databases 1..5
constexpr int kDocumentCount = 20;  // terminal documents 1..20, values 101..120
// The offset lets databases and documents share the one DBSrc list without a clash: value 3 is
// database 3, while 103 is document 3.
constexpr int kDocumentBase = 100;

// Defaults of the eight terminal fields, by field number.
constexpr const wchar_t* kUploadFieldDefaults[] = {L"0", L"1", L"6", L"7", L"8", L"8", L"8", L"8"};
// The same codes stand as numbers in DriverSettings::DF, and the upload ones in
// DriverSettings::UF. Change both sides together, or the page offers a default that differs from
// the one a connection uses before the first SetParameter.
constexpr const wchar_t* kDownloadFieldDefaults[] = {L"0", L"7", L"8", L"8", L"8", L"8", L"8", L"8"};

// The RDP relay client, offered after every port.
constexpr const wchar_t* kRelayClientValue = L"ZRC";
constexpr const wchar_t* kRelayClientCaption = L"RDP клиент";
constexpr const char* kRdpHardwareId = "RDP";

// Writes a complete list, its begin and end included, from the half-open range [first, last), in
// table order.
void choices(T& xml, const Choice* first, const Choice* last) {
    xml.beginChoiceList();
    for (const Choice* c = first; c != last; ++c) xml.choiceListItem(c->value, c->caption);
    xml.endChoiceList();
}

// Writes only the items, so the caller must open and close the list; DBSrc relies on this to add
// the documents after the databases.
void databaseItems(T& xml) {
    for (int k = 1; k <= kDatabaseCount; ++k)
        xml.choiceListItem(std::to_wstring(k), L"База данных " + std::to_wstring(k));
}

// Key numbers count from 0 but captions from 1: with the prefix UF_, n = 2 gives the key UF_2, the
// caption for field 3 and the default "6", the price. `defaults` arrives as a bare pointer, so it
// must have at least eight entries. Every parameter carries the condition that CustomFields equals
// true.
void fieldMapParameters(T& xml, const wchar_t* prefix, const wchar_t* const* defaults) {
    for (int n = 0; n < 8; ++n) {
        xml.beginParameter(prefix + std::to_wstring(n), L"Поле " + std::to_wstring(n + 1), T::Number, defaults[n],
                           L"CustomFields", T::Equal, L"true");
        choices(xml, std::begin(kGoodsAttributes), std::end(kGoodsAttributes));
        xml.endParameter();
    }
}

// A NUL-terminated text in a fixed field, read no further than the field.
std::string fieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

std::wstring buildSettingsXml(const std::vector<Serial::PortInfo>& ports, const _net_interface* interfaces,
                              std::size_t count) {
    std::vector<std::wstring> serialPorts;
    std::vector<std::wstring> rdpPorts;
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    for (const Serial::PortInfo& info : ports) {
        // Escaped once here, since the same text later serves as both value and caption; the log
        // lines below use the raw port name.
        const std::wstring name = xmlEscape(StringConvert::AnsiToUnicode(info.port));
        if (info.hardwareId == kRdpHardwareId) {
            rdpPorts.push_back(name);
            log->message(kGetParametersSource, ' ', "Found RDP serial port: %s", info.port.c_str());
        } else {
            serialPorts.push_back(name);
            log->message(kGetParametersSource, ' ', "Found serial port: %s", info.port.c_str());
        }
    }

    T xml;
    xml.beginSettings();

    xml.beginPage(L"Параметры");
    xml.beginGroup(L"Тип терминалов");
    xml.beginParameter(L"DeviceModel", L"Модель", T::Number, L"1");
    choices(xml, std::begin(kDeviceModels), std::end(kDeviceModels));
    xml.endParameter();
    xml.endGroup();
    xml.beginGroup(L"Параметры БД");
    xml.beginParameter(L"DBDest", L"Выгрузить в терминал", T::Number, L"1");
    xml.beginChoiceList();
    databaseItems(xml);
    xml.endChoiceList();
    xml.endParameter();
    xml.beginParameter(L"DBSrc", L"Загрузить из терминала", T::Number, L"101");
    xml.beginChoiceList();
    databaseItems(xml);
    for (int k = 1; k <= kDocumentCount; ++k)
        xml.choiceListItem(std::to_wstring(kDocumentBase + k), L"Документ " + std::to_wstring(k));
    xml.endChoiceList();
    xml.endParameter();
    xml.simpleParameter(L"ClearOnUploadFD", L"Очищать данные после загрузки из ТСД (только для документов)",
                        T::Boolean, L"false");
    xml.simpleParameter(L"ClearBeforeUpload", L"Очищать данные перед выгрузкой в ТСД (только для баз данных)",
                        T::Boolean, L"true");
    xml.simpleParameter(L"ResizeDataOnUpload", L"Обрезать данные по размерам полей БД в терминале", T::Boolean,
                        L"true");
    xml.endGroup();
    xml.beginGroup(L"Настройки GS1");
    xml.simpleParameter(L"ParseGS1", L"Преобразовывать GS1 в HRI вид", T::Boolean, L"false");
    xml.simpleParameter(L"MinGS1Length", L"Минимальная длинна GS1 для преобразования", T::Number, L"14");
    xml.endGroup();
    xml.beginGroup(L"Отладка");
    xml.simpleParameter(L"EnableDebugLog", L"Сохранять лог в файл (замедляет работу)", T::Boolean, L"false");
    xml.endGroup();
    xml.endPage();

    xml.beginPage(L"Настройка таблиц");
    xml.simpleParameter(L"CustomFields", L"Ручная настройка полей", T::Boolean, L"false");
    xml.beginGroup(L"Соответствие информации о товаре полям Базы Данных терминала");
    fieldMapParameters(xml, L"UF_", kUploadFieldDefaults);
    xml.endGroup();
    xml.beginGroup(L"Соответствие информации о товаре полям Документа терминала");
    fieldMapParameters(xml, L"DF_", kDownloadFieldDefaults);
    xml.endGroup();
    xml.endPage();

    xml.beginPage(L"Настройки для DOS");
    xml.beginGroup(L"Параметры подключения");
    xml.beginParameter(L"COMPort", L"Порт", T::String, L"");
    xml.beginChoiceList();
    for (const std::wstring& port : serialPorts) xml.choiceListItem(port, port);
    // The prefix goes into the value, not only the caption: a port COM3 is offered as "RDPCOM3"
    // and shown as "COM3 (RDP)". The settings recognise an RDP port by that prefix, so it must
    // stay in step with them.
    for (const std::wstring& port : rdpPorts) xml.choiceListItem(L"RDP" + port, port + L" (RDP)");
    // Added unconditionally, so the list has an entry even when no port was found.
    xml.choiceListItem(kRelayClientValue, kRelayClientCaption);
    xml.endChoiceList();
    xml.endParameter();
    xml.beginParameter(L"BaudRate", L"Скорость", T::Number, L"115200");
    xml.beginChoiceList();
    for (const wchar_t* rate : kBaudRates) xml.choiceListItem(rate, rate);
    xml.endChoiceList();
    xml.endParameter();
    xml.simpleParameter(L"Delay", L"Задержка (мс)", T::Number, L"100");
    xml.simpleParameter(L"UseIR", L"Использовать ИК-подставку", T::Boolean, L"false");
    xml.endGroup();
    xml.beginGroup(L"Параметры RDP клиента");
    xml.simpleParameter(L"RDPServerAddr", L"Адрес", T::String, L"");
    xml.simpleParameter(L"RDPServerPort", L"Порт", T::Number, L"");
    xml.endGroup();
    xml.endPage();

    xml.beginPage(L"Настройки для Android/WinCE");
    xml.beginGroup(L"Android/WinCE");
    xml.simpleParameter(L"LANChooseDevice", L"Выбор устройства при обмене данными", T::Boolean, L"false");
    xml.simpleParameter(L"LANIPAddr", L"IP адрес устройства", T::String, L"");
    xml.simpleParameter(L"LANTCPPort", L"Порт", T::Number, L"3000");
    xml.beginParameter(L"LANLocalInterface", L"Локальный Сетевой интерфейс", T::Number, L"0");
    xml.beginChoiceList();
    // A null table gives an empty list, because the pointer is tested before each access.
    for (std::size_t i = 0; interfaces && i < count; ++i) {
        const _net_interface& record = interfaces[i];
        const std::string ip = fieldText(record.ip, sizeof record.ip);
        // Stops instead of skipping, so the records must be packed from the start of the table;
        // one after a gap would not be offered.
        if (ip.empty()) break;
        const std::string caption = fieldText(record.name, sizeof record.name) + " (" + ip + ")";
        // The value is the record's position in the table, not its address, so the same number can
        // mean another interface once the table is refilled in a different order.
        xml.choiceListItem(std::to_wstring(i), xmlEscape(StringConvert::AnsiToUnicode(caption)));
    }
    xml.endChoiceList();
    xml.endParameter();
    xml.simpleParameter(L"LANDelimeterDB", L"Разделитель базы данных", T::Number, L"9");
    xml.simpleParameter(L"LANDelimeterDF", L"Разделитель файла данных", T::Number, L"9");
    xml.endGroup();
    xml.endPage();

    xml.endSettings();
    return xml.getXml();
}

std::wstring currentSettingsXml() {
    const std::vector<Serial::PortInfo> ports = Serial::GetPortsList();
    // Without platform tools the table is not refilled, and the list is built from whatever
    // net_iface already holds. GetNetInterfaces gets the table's size in bytes, whereas
    // buildSettingsXml below takes the number of records.
    if (PltTools::Itools* tools = GetTools())
        tools->GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface));
    return buildSettingsXml(ports, net_iface.data(), net_iface.size());
}
