/*
 * Keeps the state that terminal devices share: the last error and its text, the record fields, the
 * separators and the chosen table. A failure stores its code in lastError, and one with details
 * also stores a sentence in refusal and its code in namedCode; errorText later picks between that
 * sentence and the fixed text of the code. Records pass through the fields by way of dataToFields
 * and dataFromFields, and lineFits checks a line of a user's file before it is taken as a record.
 */
#include "commonTermDev.h"

#include <map>

#include "common/Common.h"

namespace {

// The texts as written here (UTF-8), turned into Windows-1251 once.
const std::map<int, const char*>& utf8Texts() {
    static const std::map<int, const char*> texts = {
        {0, "Операция была завершена успешно!"},
        {1, "COM порт не инициализирован!"},
        {2, "Невозможно открыть COM порт!"},
        {3, "Невозможно настроить COM порт!"},
        {4, "Невозможно настроить IR адаптер!"},
        {5, "Ошибка СОМ порта!"},
        {6, "Слишком короткие данные для передачи!"},
        {7, "Слишком длинные данные для передачи!"},
        {8, "Тайм - аут! Данные не переданы!"},
        {9, "Ошибка передачи данных! Данные не переданы!"},
        {10, "Формат Базы Данных не определен!"},
        {11, "Ответ терминала ACK не соответствует ожидаемому!"},
        {12, "Ответ терминала NAK не соответствует ожидаемому!"},
        {13, "Ответ терминала OVER не соответствует ожидаемому!"},
        {14, "Ответ терминала OK не соответствует ожидаемому!"},
        {15, "Ответ терминала ERR не соответствует ожидаемому!"},
        {16, "Неизвестный ответ терминала!"},
        {17, "Слишком длинные данные для приема!"},
        {18, "Невозможно прервести терминал в режим загрузки!"},
        {19, "Переполнение памяти! Завершено!"},
        {20, "Нет данных для передачи!"},
        {21, "Неверные настройки порта!"},
        {22, "Неверный диапазон базы (1..3)!"},
        {23, "Неверный диапазон документа (0..9)!"},
        {24, "Передан параметр неверного типа!"},
        {25, "Ошибка обновления времени!"},
        {26, "База не определена. Создайте базу данных в задаче!"},
        {27, "База не разрешена для выгрузки. Измените настройки в задаче!"},
        {28, "Файл обмена не найден!"},
        {29, "Ошибка чтения файла!"},
        {30, "Невозможно записать в файл!"},
        {31, "Файл защищен от записи!"},
        {32, "Указан неверный путь к файлу!"},
        {33, "Поле БД указано неверно!"},
        {34, "Нарушена последовательность записей! Сообщите пожалуйста разработчику!"},
        {35, "Неверный синтаксис пути!"},
        {36, "Не задан разделитель! Задайте разделитель базы в задаче!"},
        {37, "Длина поля больше, чем задано в задаче! Проверьте настройки базы в задаче!"},
        {38, "Количество полей не соответствует заданному в задаче! Проверьте настройки базы в задаче!"},
        {39, "Некоторые записи были переформатированы. Проверьте настройки базы в задаче!"},
        {40, "Некоторые записи были пропущены. Проверьте настройки базы в задаче!"},
        {41, "Невозможно открыть файл, т.к. он уже кем-то занят!"},
        {42, "Quorvin.dll устарела, пожалуйста обновите!"},
        {43, "Прошивка устарела, пожалуйста обновите!"},
        {44, "Файл для записи является каталогом!"},
        {45, "На накопителе закончилось место!"},
        {46, "Неверный диапазон параметра[1..8]!"},
        {47, "Неверный диапазон таблицы (1..3 или 10..20)!"},
        {48, "В качестве указателя на буфер задан NULL"},
        {49, "Не удалось получить текущую дату/время"},
        {50, "Тайм - аут! Ответ не получен!"},
        {51, "Объект последовательного порта не был инициализирован!"},
        {52, "Невозможно выделить память!"},
        {53, "Неудалось выполнить подключение к удаленному серверу по TCP"},
        {54, "Не назначены IP адрес и\\или IP порт"},
        {55, "Неизвестный формат данных"},
        {56, "Ошибка на стороне ТСД"},
        {57, "На ТСД не загружена задача"},
        {58, "Не удалось подключиться к серверу"},
        {59, "Превышено время ожидания ответа от сервера"},
        {60, "Неверный диапазон базы (1..5)!"},
        {61, "Нет данных для обмена. Возможно пустая БД"},
        {62, "Не удалось подключиться к устройству"},
        {63, "Значение поля содержит разделитель полей или перевод строки!"},
        {64, "Ответ терминала не соответствует запросу!"},
        {65, "Данные терминала не совпадают с объявленной длиной!"},
        {66, "Число записей не совпадает с числом, названным терминалом!"},
        {67, "Терминал отказался сообщить число записей!"},
        {68, "Запись терминала содержит больше 8 полей!"},
        {10054, "Подключение было разорвано на стороне устройства"},
    };
    return texts;
}

// Takes the length up to the first zero byte, so a text must not contain one.
std::string toCp1251(const char* utf8) {
    return Common::Convert::UTF8_TO_CP1251(utf8, std::char_traits<char>::length(utf8));
}

}  // namespace

const char* commonTermDev::getErrorString(int code) {
    // Built on the first call and kept until the program ends, so the pointers handed out stay
    // valid and callers must not free them.
    static const std::map<int, std::string> table = [] {
        std::map<int, std::string> t;
        for (const auto& entry : utf8Texts())
            t.emplace(entry.first, toCp1251(entry.second));
        // The fallback text lives in the same table under a key of its own, which keeps its
        // pointer as lasting as the others.
        t.emplace(-1000000, toCp1251("Неизвестная ошибка!"));
        return t;
    }();
    const auto it = table.find(code);
    if (it != table.end() && code != -1000000)
        return it->second.c_str();
    // A code without an entry, such as 69, ends here and gets the fallback text.
    return table.at(-1000000).c_str();
}

// The detailed sentence is given only while its code is both the last error and the one asked for.
// If failNamed stores kRecordCountDiffers and setSink then fails with kBadTable, both codes get
// their fixed texts again. The pointer into refusal holds only until the next refusal replaces the
// sentence.
const char* commonTermDev::errorText(int code) const {
    if (code != DeviceError::kOk && code == lastError && code == namedCode && !refusal.empty())
        return refusal.c_str();
    return getErrorString(code);
}

// Sets all three parts of the error together, because errorText needs lastError and namedCode to
// agree before it shows the sentence. The constant -1 lets callers return the call itself.
int commonTermDev::failNamed(int code, const std::string& utf8Text) {
    refusal = toCp1251(utf8Text.c_str());
    lastError = code;
    namedCode = code;
    return -1;
}

int commonTermDev::refuse(const RecordValues::Split& split) {
    // Stored as it comes, without the toCp1251 step that failNamed applies to its UTF-8 text.
    refusal = RecordValues::refusalText(split);
    lastError = DeviceError::kValueSplitsRecord;
    namedCode = lastError;
    return -1;
}

// The number is printed as given, with nothing added, so the caller passes it as the user should
// read it.
int commonTermDev::refuseWideRecord(std::size_t number, std::size_t count) {
    return failNamed(DeviceError::kRecordTooManyFields, "Запись " + std::to_string(number) + " терминала: полей " +
                                                            std::to_string(count) + ", в записи не больше " +
                                                            std::to_string(kFieldCount) + "!");
}

// The order of the arguments matters: first the count the terminal named, then the number of
// records it delivered. Swapped, they would compile but reverse the message.
int commonTermDev::countDiffers(long counted, long sent) {
    return failNamed(DeviceError::kRecordCountDiffers, "Терминал назвал число записей " + std::to_string(counted) +
                                                           ", а передал " + std::to_string(sent) + "!");
}

// Record and field numbers go into the message unchanged, so a field counted from 0 would be named
// one too low.
int commonTermDev::refuseBrokenLine(std::size_t number, std::size_t field) {
    return failNamed(DeviceError::kValueSplitsRecord, "Запись " + std::to_string(number) + " терминала: поле " +
                                                          std::to_string(field) +
                                                          " содержит перевод строки (LF), строка файла не вместит "
                                                          "запись!");
}

// The CR test comes first, so a line with a stray CR is refused for that even when its field count
// is right. Fewer fields than kFieldCount are accepted. An accepted line leaves an earlier error
// in place, so callers must go by the result and not by lastError.
bool commonTermDev::lineFits(const RecordLines::Line& line) {
    if (line.holdsCr()) {
        refusal = RecordValues::lineCrRefusalText(line.number);
        lastError = DeviceError::kValueSplitsRecord;
        namedCode = lastError;
        return false;
    }
    // The separator is copied into a local char because the string_view needs an address to point
    // at; it must live until lineFieldCount returns.
    const char separator = static_cast<char>(databaseSeparator);
    const std::size_t count = RecordFraming::lineFieldCount(line.text, std::string_view(&separator, 1));
    if (count <= static_cast<std::size_t>(kFieldCount))
        return true;
    refusal = RecordValues::lineRefusalText(line.number, count);
    lastError = DeviceError::kValueSplitsRecord;
    namedCode = lastError;
    return false;
}

// Either pointer may be null when the caller wants only the other separator.
void commonTermDev::getDelimiters(unsigned char* database, unsigned char* document) const {
    if (database != nullptr)
        *database = databaseSeparator;
    if (document != nullptr)
        *document = documentSeparator;
}

int commonTermDev::setSink(unsigned table) {
    if (tableTarget(table).kind == TableTarget::None) {
        // A refused table also clears the previous choice, so later data cannot go to a table
        // chosen earlier.
        destination = 0;
        lastError = DeviceError::kBadTable;
        return -1;
    }
    destination = table;
    return 0;
}

// Hands the fields over instead of copying them, so a second call without new data gives empty
// texts. The size is checked before anything moves, and a wrong size leaves both sides unchanged.
int commonTermDev::dataFromFields(std::vector<std::string>& texts) {
    if (texts.size() != static_cast<std::size_t>(kFieldCount)) {
        lastError = DeviceError::kBadFieldNumber;
        return -1;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        texts[static_cast<std::size_t>(i)] = std::move(fields[static_cast<std::size_t>(i)]);
        // A moved-from string has an unspecified value; clearing it makes the field definitely
        // empty.
        fields[static_cast<std::size_t>(i)].clear();
    }
    return 0;
}

// Copies, so the caller's texts stay as they were. The size check comes first, so a wrong count
// changes no field.
int commonTermDev::dataToFields(const std::vector<std::string>& texts) {
    if (texts.size() != static_cast<std::size_t>(kFieldCount)) {
        lastError = DeviceError::kBadFieldNumber;
        return -1;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = texts[i];
    return 0;
}

// No count is passed, so a non-null array must hold as many pointers as there are fields. A null
// array empties all fields, a null entry only its own.
int commonTermDev::dataToFields(const char* const* texts) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const char* t = texts != nullptr ? texts[i] : nullptr;
        fields[i] = t != nullptr ? t : "";
    }
    return 0;
}

// Removes spaces at the end only; leading spaces and tabs stay. For "ab" followed by two spaces
// the last other character is at 1, so erasing starts at 2. An empty or all-space text finds none
// and is erased from 0.
void commonTermDev::delspace(std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
}

// Tables 1 to 3 keep their number, while 11 to 20 become documents 0 to 9. Other numbers, such as
// 0, 4 to 10 or 21, leave the result at its defaults, and setSink relies on that kind being None
// to refuse them.
TableTarget tableTarget(unsigned table) {
    TableTarget t;
    if (table >= 1 && table <= 3) {
        t.kind = TableTarget::Database;
        t.number = static_cast<int>(table);
    } else if (table >= 11 && table <= 20) {
        t.kind = TableTarget::Document;
        // Subtracting 1 before the remainder keeps the range in order: 11 gives 0 and 20 gives 9,
        // where 20 % 10 alone would give 0.
        t.number = static_cast<int>((table - 1) % 10);
    }
    return t;
}
