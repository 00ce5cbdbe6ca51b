/*
 * Maps a numeric error code to a message in English or Russian. The code is the direct index into
 * two parallel tables, and a range check guards the lookup, so a code outside them gets a general
 * text in the chosen language. The strings are literals with static lifetime, and callers must not
 * free them.
 */
#include "TerminalErrors.h"

namespace TerminalErrors {
namespace {

// Position is the code, counted from 0: index 13 is "Incorrect CRC", the number Q4::classifyAnswer
// singles out as "ERR13", and index 33 is "No answer from terminal". Inserting or moving a line
// would shift the meaning of every later code. With fewer strings than Count the remaining entries
// would be null pointers, which text would return as they are.
const wchar_t* const English[Count] = {
    L"Unknown answer from terminal",
    L"Data base not found",
    L"Wrong document number (01..20)",
    L"Document not found",
    L"Wrong data base number (01..10)",
    L"Wrong field number (1..8)",
    L"Data base empty",
    L"Field size more than specified in the task",
    L"Number of fields more than given in the task",
    L"Number of fields less than given in the task",
    L"Out of memory",
    L"Invalid command, the cyclic exchange is not finished yet",
    L"Broken record sequence",
    L"Incorrect CRC",
    L"Some entries were corrected",
    L"Some entries were skipped",
    L"Number of the document or the database does not match the specified earlier",
    L"Invalid format of date/time: YYYYMMDDHHMMSS",
    L"SD card is not in the terminal",
    L"File system on the SD card is not supported (format it)",
    L"SD card is full",
    L"Key field is no way to empty",
    L"Invalid format notification",
    L"Exchange process was aborted by the user",
    L"Invalid firmware file format",
    L"There is no place in the flash memory",
    L"It is impossible to undo because the command is already completed",
    L"It is impossible to undo because the command does not match",
    L"Line DB is shorter than in the task",
    L"Line BD is longer than in the task",
    L"The task row is not a multiple of 4",
    L"Firmware version more",
    L"Firmware version less",
    L"No answer from terminal",
    L"Can't send data to port",
};

// Must keep the same order as the English table, since one code indexes both; a new message needs
// a line at the same position in each.
const wchar_t* const Russian[Count] = {
    L"Неизвестный ответ терминала",
    L"БД не создана, создайте БД в задаче и загрузите ее в ТСД",
    L"Неверный диапазон номера документа (01..20)",
    L"Документ не создан",
    L"Неверный диапазон номера БД (01..10)",
    L"Неверный диапазон номера поля БД (1..8)",
    L"Размер БД равен 0",
    L"Размер поля больше, чем задано в задаче",
    L"Количество полей больше, чем задано в задаче",
    L"Количество полей меньше, чем задано в задаче",
    L"Переполнение памяти в ТСД",
    L"Неверный вызов команды, циклический обмен еще не закончен",
    L"Нарушена последовательность записей",
    L"CRC неверный",
    L"Некоторые записи были исправлены (приведены в соответствии с настройками в задаче)",
    L"Некоторые записи были пропущены",
    L"Номер документа или БД не соответствует указанному ранее",
    L"Неверный формат даты/времени: ГГГГММДДччммсс",
    L"SD-карта отсутствует в терминале",
    L"Файловая система на SD карте не поддерживается (отформатируйте ее)",
    L"SD-карта заполнена",
    L"Ключевое поле очистить нельзя",
    L"Неверный формат уведомления",
    L"Процесс обмена прерван пользователем",
    L"Неверный формат файла прошивки",
    L"Нет места во flash-памяти",
    L"Невозможно отменить, т.к. команда уже завершена",
    L"Невозможно отменить, т.к. команда не совпадает",
    L"Строка БД короче, чем в задаче",
    L"Строка БД длиннее, чем в задаче",
    L"Строка задачи не кратна 4",
    L"Версия прошивки больше",
    L"Версия прошивки меньше",
    L"Нет ответа от терминала",
    L"Невозможно отправить данные в порт",
};

}  // namespace

// Negative codes are refused as well as those from Count upwards, so a code that passes can be
// used as an index directly.
bool inTable(long code) { return code >= 0 && code < Count; }

// The range check has to come before the lookup. A code of -1 gives "Unknown error", or its
// Russian counterpart, while code 0 is a real entry with its own message.
const wchar_t* text(long code, bool russian) {
  if (!inTable(code)) return russian ? L"Ошибка не обработана" : L"Unknown error";
  return russian ? Russian[code] : English[code];
}

}  // namespace TerminalErrors
