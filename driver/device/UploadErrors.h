// Error codes and texts of the database upload (goods tables and text files)
// on its four roads: Q4 commands, the SD card, the LAN and the RDP relay.
// The terminal's own "ERR" numbers and the exchange errors 33 and 34 are in
// TerminalErrors.h; the relay's 330 in Device.h.
#pragma once

namespace UploadError {

// LAN terminal answers to a put (Russian texts only, whatever the language).
constexpr long LanTerminalError = 402;  // status 11
constexpr const wchar_t* LanTerminalErrorText = L"Ошибка на стороне ТСД";
constexpr long LanNoTask = 403;  // status 10
constexpr const wchar_t* LanNoTaskText = L"На ТСД не загружена задача";
constexpr long LanNoAnswer = 405;  // no answer within the wait
constexpr const wchar_t* LanNoAnswerText = L"Нет ответа от терминала";
// Status 12 has a code of its own, so the host can tell a missing database
// from a missing task.
constexpr long LanNoDatabase = 406;
constexpr const wchar_t* LanNoDatabaseText = L"На ТСД нет такой БД";

constexpr long TerminalNotFound = 912;  // SD road: the terminal does not answer PING
constexpr long CantWriteDB = 913;       // SD road: the record file could not be written
constexpr long CantWriteIndex = 914;    // SD road: the index file could not be written
constexpr long BadXml = 915;            // the goods XML could not be read
constexpr long BadRecordLayout = 916;   // SD road: the terminal's field lengths give no usable record
constexpr long CantOpenDataFile = 919;  // text-file upload: the file cannot be opened
constexpr long SDCardNotFound = 920;    // SD road: no card folder among the mounted disks
constexpr long SDCardUnclear = 928;     // SD road: no disk can be told to be the terminal's card (named in the text)

}  // namespace UploadError
