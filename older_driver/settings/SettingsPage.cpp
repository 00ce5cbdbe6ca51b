// The settings page of the older driver (GetParameters) and its port list.
#include <cstdio>

#include "QuorvinSettings.h"
#include "XmlEscape.h"

namespace {

// Both pointers are borrowed. Literals live for the whole run, but text built at run time must
// stay in place until withChoices has written the items.
struct Choice {
    const wchar_t* value;
    const wchar_t* text;
};

// Builds the page as plain text in `out`, line by line. It neither checks that tags match nor
// escapes anything: matching is the callers' job, and run-time text has to go through xmlEscape
// first, because a quote or an ampersand in a port or adapter name would break the XML.
class PageWriter {
public:
    void line(int indent, const std::wstring& text) {
        out.append(static_cast<std::size_t>(indent), L' ');
        out += text;
        out += L'\n';
    }

    // <Parameter Name="..." Caption="..." TypeValue="..." DefaultValue="..."/>
    void simple(int indent, const std::wstring& name, const std::wstring& caption, const std::wstring& type,
                const std::wstring& defaultValue) {
        line(indent, opening(name, caption, type, defaultValue) + L"/>");
    }

    // A parameter with a choice list: list tags at indent + 4, items at indent + 8.
    void withChoices(int indent, const std::wstring& name, const std::wstring& caption, const std::wstring& type,
                     const std::wstring& defaultValue, const std::vector<Choice>& choices) {
        line(indent, opening(name, caption, type, defaultValue) + L">");
        line(indent + 4, L"<ChoiceList>");
        for (const Choice& c : choices)
            line(indent + 8, item(c.value, c.text));
        line(indent + 4, L"</ChoiceList>");
        line(indent, L"</Parameter>");
    }

    // Leaves the tag unfinished so that the caller picks the ending: simple closes the element at
    // once, while a parameter with a choice list keeps it open and has to write the end tag
    // itself.
    static std::wstring opening(const std::wstring& name, const std::wstring& caption, const std::wstring& type,
                                const std::wstring& defaultValue) {
        return L"<Parameter Name=\"" + name + L"\" Caption=\"" + caption + L"\" TypeValue=\"" + type +
               L"\" DefaultValue=\"" + defaultValue + L"\"";
    }

    static std::wstring item(const std::wstring& value, const std::wstring& text) {
        return L"<Item Value=\"" + value + L"\">" + text + L"</Item>";
    }

    std::wstring out;
};

// Codes 1 to 8 follow the slot order of TableElement, one higher: the price is code 7 here and
// slot 6 there. The defaults passed to fieldGroup are these codes, so renumbering an entry changes
// what they select.
std::vector<Choice> fieldChoices() {
    return {{L"0", L"Неопределено"},
            {L"1", L"Штрихкод номенклатуры"},
            {L"2", L"Наименование товара"},
            {L"3", L"Единица измерения номенклатуры"},
            {L"4", L"Характеристика номенклатуры"},
            {L"5", L"Серия номенклатуры"},
            {L"6", L"Качество товара"},
            {L"7", L"Цена товара"},
            {L"8", L"Количество товара"}};
}

void fieldGroup(PageWriter& page, const std::wstring& caption, const std::wstring& prefix,
                const std::array<const wchar_t*, 8>& defaults) {
    // The group refers to CustomFields by name, so this text must stay equal to the parameter name
    // that settingsPage writes just before the two groups.
    page.line(8, L"<Group Caption=\"" + caption +
                     L"\" MasterParameterName=\"CustomFields\" MasterParameterOperation=\"Equal\" "
                     L"MasterParameterValue=\"false\">");
    // Parameter names count from 1 while the defaults are read from 0: with the prefix
    // UploadField, i = 0 gives UploadField1, the caption Поле1 and defaults[0].
    for (int i = 0; i < 8; ++i) {
        const std::wstring n = std::to_wstring(i + 1);
        page.withChoices(12, prefix + n, L"Поле" + n, L"Number", defaults[static_cast<std::size_t>(i)],
                         fieldChoices());
    }
    page.line(8, L"</Group>");
}

}  // namespace

// The list is touched only after names have come back, so a missing scanner, a failed scan or an
// empty result leaves the earlier ports and fragment in place. lastError is written only on
// failure; on success it keeps its old value, so the return value is what tells the outcome.
bool updatePortList(PortList& list, const PortScanner& scan, int& lastError) {
    std::vector<std::string> names;
    if (!scan || !scan(names) || names.empty()) {
        lastError = SettingsError::kNoPortList;
        return false;
    }
    list.ports.clear();
    for (const std::string& name : names) {
        // Drops the first three characters: COM12 gets the key 12 and keeps COM12 as its shown
        // text. A name of three characters or fewer gets an empty key.
        const std::string key = name.size() > 3 ? name.substr(3) : std::string();
        list.ports.emplace(key, name);  // the first of equal keys stays
    }
    PageWriter page;
    // The first key in the container becomes the default. Reading begin() needs at least one
    // entry, which the check for empty names above ensures.
    const std::wstring first = xmlEscape(Common::Convert::Char2Wide(list.ports.begin()->first));
    page.line(12, PageWriter::opening(L"Port", L"Номер СОМ-порта", L"String", first) + L">");
    page.line(16, L"<ChoiceList>");
    // Each converted and escaped text is a temporary that lasts for its own line call. Going
    // through withChoices would need pointers to texts that outlive the loop.
    for (const auto& entry : list.ports)
        page.line(20, PageWriter::item(xmlEscape(Common::Convert::Char2Wide(entry.first)),
                                       xmlEscape(Common::Convert::Char2Wide(entry.second))));
    page.line(16, L"</ChoiceList>");
    page.line(12, L"</Parameter>");
    list.fragment = std::move(page.out);
    return true;
}

// Returns the tail of the settings document, not a document of its own: it begins by closing the
// page that settingsPage leaves open and ends by closing Settings. Only the two texts joined in
// that order have matching tags.
std::wstring interfacePageText(const std::vector<NetInterfaceChoice>& interfaces) {
    PageWriter page;
    page.line(5, L"</Page>");
    page.line(5, L"<Page Caption=\"Настройки для ТСД WinCE\\Android\">");
    page.line(5, L"<Group Caption=\"WinCE\\Android\">");
    page.simple(5, L"ChooseDevice", L"Выбор устройства при обмене данными", L"Boolean", L"false");
    page.simple(5, L"IpAddress", L"IP адрес устройства", L"String", L"");
    page.simple(5, L"IpPort", L"IP порт", L"Number", L"3000");
    page.line(5, PageWriter::opening(L"NetInterFaceIndex", L"Локальный Сетевой интерфейс", L"Number", L"0") + L">");
    page.line(5, L"<ChoiceList>");
    // Stops at the first adapter without an IPv4 address, so those after it are left out even if
    // they have one, and at ten items in any case. The item value is the position in the vector:
    // with addresses on entries 0 and 1 and none on entry 2, the choices are 0 and 1.
    for (std::size_t i = 0; i < interfaces.size() && i < 10 && !interfaces[i].ipv4.empty(); ++i) {
        const NetInterfaceChoice& n = interfaces[i];
        page.line(0, PageWriter::item(std::to_wstring(i), xmlEscape(Common::Convert::Char2Wide(n.name)) + L" (" +
                                                               xmlEscape(Common::Convert::Char2Wide(n.ipv4)) + L")"));
    }
    page.line(0, L"</ChoiceList>");
    page.line(9, L"</Parameter>");
    page.line(9, L"</Group>");
    page.line(9, L"</Page>");
    page.line(9, L"</Settings>");
    return page.out;
}

// Joins fixed text with two prepared pieces, the port fragment from updatePortList and the tail
// from interfacePageText. Both go in unchanged, so they must be escaped already.
std::wstring settingsPage(const PortList& ports, const std::wstring& interfacePage) {
    PageWriter page;
    page.line(0, L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    page.line(0, L"<Settings>");
    page.line(4, PageWriter::opening(L"Model", L"Corvane модель ТСД", L"String", L"1") + L">");
    page.line(8, L"<ChoiceList>");
    page.line(12, PageWriter::item(L"1", L"DOS T10/T11/T20/T30/T40/T50/T60/T70"));
    page.line(12, PageWriter::item(L"2", L"WinCE V20/V70/VP5/VP6"));
    page.line(12, PageWriter::item(L"3", L"Android V70A/VR3/VR4/VR5"));
    page.line(12, L"</ChoiceList>");
    page.line(4, L"</Parameter>");
    page.line(4, L"<Page Caption=\"Параметры устройства\">");
    page.line(8, L"<Group Caption=\"Параметры подключения\">");
    page.out += ports.fragment;

    page.withChoices(12, L"Baudrate", L"Скорость COM-порта", L"Number", L"1",
                     {{L"1", L"115200"}, {L"2", L"57600"}, {L"3", L"38400"}, {L"4", L"19200"}, {L"5", L"9600"}});
    page.simple(12, L"PauseDelay", L"Задержка повторной посылки", L"Number", L"300");
    page.simple(12, L"IR", L"Использовать подставку", L"Boolean", L"false");
    page.simple(12, L"ReopenPort", L"Восстанавливать связь с ТСД, если порт уже был открыт", L"Boolean", L"true");
    page.line(8, L"</Group>");
    page.line(8, L"<Group Caption=\"Параметры БД\">");

    // Choice keeps bare pointers, so both string vectors are filled completely before the first
    // c_str() is taken. A later push_back could move the strings and leave the pointers dangling.
    std::vector<std::wstring> numbers;
    std::vector<std::wstring> names;
    std::vector<Choice> databases;
    for (int i = 1; i <= 5; ++i) {
        numbers.push_back(std::to_wstring(i));
        names.push_back(L"База данных " + std::to_wstring(i));
    }
    // Documents take the values 11 to 30, which leaves 6 to 10 unused. The first document is 11,
    // the default of Source below.
    for (int i = 1; i <= 20; ++i) {
        numbers.push_back(std::to_wstring(10 + i));
        names.push_back(L"Документ " + std::to_wstring(i));
    }
    std::vector<Choice> sources;
    // The first five entries are the databases, so Destination offers 1 to 5 while Source offers
    // all 25. The limit in the loop has to follow the count of the database loop above.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        sources.push_back({numbers[i].c_str(), names[i].c_str()});
        if (i < 5)
            databases.push_back(sources.back());
    }
    page.withChoices(12, L"Destination", L"Приемник для выгрузки в ТСД", L"Number", L"1", databases);
    page.withChoices(12, L"Source", L"Источник для загрузки из ТСД", L"Number", L"11", sources);
    page.simple(12, L"DatabaseFieldSeparator", L"Разделитель полей базы данных", L"String", L"9");
    page.simple(12, L"DocumentFieldSeparator", L"Разделитель полей документа", L"String", L"9");
    page.simple(12, L"ClearAfterDownload", L"Очищать данные после успешной загрузки из ТСД", L"Boolean", L"true");
    page.withChoices(12, L"UploadDatabaseMode", L"Режим выгрузки данных в ТСД", L"Number", L"2",
                     {{L"1", L"Обновить не очищая"}, {L"2", L"Очистить и загрузить"}});
    page.line(8, L"</Group>");
    page.line(4, L"</Page>");
    page.line(4, L"<Page Caption=\"Настройка таблиц\">");
    page.simple(8, L"CustomFields", L"Ручная настройка полей", L"Boolean", L"false");
    // Upload fields 1 to 4 start as barcode, name, price and quantity; 5 to 8 start as undefined.
    fieldGroup(page, L"Соответствие информации о товаре полям в БД при выгрузке в терминал", L"UploadField",
               {L"1", L"2", L"7", L"8", L"0", L"0", L"0", L"0"});
    // For the download only barcode and quantity are preset, in fields 1 and 2, so quantity sits
    // in a different field than in the upload.
    fieldGroup(page, L"Соответствие информации о товаре полям в БД при загрузке из терминала", L"DownloadField",
               {L"1", L"8", L"0", L"0", L"0", L"0", L"0", L"0"});
    page.out += interfacePage;
    return page.out;
}
