/*
 * tamsel_wqt.h - the C interface of the terminal driver library (libtamsel.so,
 * tamsel_d_x86_64.dll).
 *
 * A C program drives terminals without the 1C:Enterprise host through these
 * functions: open a terminal on a serial port or the LAN, query it, read and
 * write its databases and documents record by record, move files, tasks and
 * firmware, and read the last error. Every function reaches the driver's one
 * object of the process, so the C functions share the open devices, the
 * current device, the last error and the message language with the host.
 *
 * Texts
 *   Functions without the suffix W take and give narrow texts. Output is in
 *   code page 1251, one byte per character (a character the code page lacks
 *   comes out as '?'). Input is in the caller's encoding: the process
 *   locale's multibyte encoding on Linux, the ANSI code page on Windows (a
 *   path, port name or address that does not decode counts as empty).
 *   Record fields (WQTPutRecord, WQTUpdateRecord) may also be fields as a
 *   narrow read gave them, so that a record read and written back keeps its
 *   Cyrillic letters: a field is taken in the caller's encoding when it is
 *   valid there (in a single-byte encoding, such as an ANSI code page, when
 *   its characters also all exist in code page 1251); any other field is
 *   read as code page 1251. So a caller under UTF-8 passes its own text
 *   whatever its characters, and a 1251 field with a letter outside ASCII is
 *   almost never valid UTF-8. One that is ("\xC2\xA8", the letters "ВЁ", is
 *   U+00A8 in UTF-8) is read as UTF-8; the W functions carry a record read
 *   and written back exactly (every byte code page 1251 assigns, all but
 *   0x98). In a single-byte encoding a field of the driver's that is also a
 *   text of code page 1251's characters there is taken in the caller's
 *   (under 1252 the letter 0x80, Ђ in 1251, is the euro sign).
 *   A terminal holds code page 1251 alone: a character of a field that the
 *   code page lacks is sent as '?' (the other characters as they are), the
 *   call succeeds, and the debug log says how many fields were changed and
 *   which came first.
 *   Functions with the suffix W take and give wchar_t texts unchanged; their
 *   sizes and terminators count in wchar_t.
 *
 * The driver's object ends with the library, when it is unloaded or the
 * process ends: a call still running on another thread then finds it
 * destroyed under it, so the program ends its own calls first.
 *
 * Results
 *   0 (or the value the function names) on success; minus the error code on
 *   failure. The code and its text stay in the driver until the next
 *   operation: WQTGetError / WQTGetErrorW read them. A failure always gives a
 *   negative result: an operation that failed without naming a reason reports
 *   WQT_ERROR_FAILED. A DOS terminal's answer that the driver cannot take for
 *   its command gives -404 ("Unknown answer from terminal");
 *   [DOS] WQTStartPutRecord, WQTGetFieldsLength (of a database) and
 *   WQTGetBaseLocation, which first ask the terminal for the database's
 *   parameters, give -927 while a reading or an upload is open on a DOS
 *   device. A call that returns the terminal's
 *   data (records, delimiters, field lengths, counts, serial number, time)
 *   takes only an answer that shows its command: see the README. A count's
 *   answer shows only the command's name, not the document's or database's
 *   number, so a late count of another one is taken for the call's own.
 *
 * Model gate
 *   Functions marked [DOS] serve DOS terminals only (a serial line or an IR
 *   cradle). With a LAN terminal current they do nothing and return
 *   -WQT_ERROR_WRONG_MODEL (WQTGetDBParams returns -1); the error text is
 *   Russian in either language.
 *
 * Pointers
 *   A null pointer where a text, a buffer or an array is required is refused:
 *   the result is -WQT_ERROR_NULL_POINTER and nothing else happens. Record
 *   field texts of WQTPutRecord and WQTUpdateRecord may be null (empty field).
 *
 * Buffers
 *   - Whole texts (WQTGetError, WQTReadData, WQTReadDataEx, WQTReadRecord and
 *     their W twins) have no size argument: each buffer receives at most
 *     WQT_MAX_TEXT - 1 characters and always a terminator, so a buffer of
 *     WQT_MAX_TEXT characters is always large enough. Characters after the
 *     terminator are not touched.
 *   - WQTGetComList: the first size characters are zeroed, then at most size
 *     characters of the list are copied; the text is terminated only when it
 *     is shorter than size.
 *   - WQTGetSerialNumber, WQTGetTime: at most size characters and nothing
 *     else (no terminator; pass a zeroed buffer and a size below its length
 *     to get a terminated text).
 *   - On failure no buffer or array is touched.
 *
 * Threads: the driver takes no locks; call the functions one at a time.
 *
 * Plain C89. On Windows the functions are exported
 * from the DLL; programs usually load them with LoadLibrary/GetProcAddress,
 * on Linux with dlopen/dlsym.
 */
#ifndef TAMSEL_WQT_H
#define TAMSEL_WQT_H

#include <stddef.h> /* wchar_t */

#if defined(TAMSEL_WQT_BUILD)
#  if defined(_WIN32)
#    define WQT_API __declspec(dllexport)
#  else
#    define WQT_API __attribute__((visibility("default")))
#  endif
#else
#  define WQT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Characters (narrow: bytes, W: wchar_t) that a buffer without a size
   receives at most, the terminator included. */
#define WQT_MAX_TEXT 2048

/* Error codes that the C interface itself reports (the terminal's codes 0 to
   34, the serial port's and the LAN's codes come through unchanged). */
#define WQT_ERROR_NO_DEVICE 77        /* no current device / no device with that ID */
#define WQT_ERROR_EXCEPTION 111       /* an internal exception; the text says which */
#define WQT_ERROR_WRONG_MODEL 300     /* refused for the current terminal's model */
#define WQT_ERROR_UNKNOWN 666         /* an internal failure of unknown kind */
#define WQT_ERROR_NULL_POINTER 1101   /* a required pointer argument was null */
#define WQT_ERROR_FAILED 1102         /* the operation failed without naming a reason */
/* A record read (WQTReadData, WQTReadDataEx, WQTReadRecord and their W
   twins) reached the end of the document or database: the terminal ended the
   transfer ("OVR"). The same code from WQTPutRecord / WQTUpdateRecord: the
   terminal broke the upload off; from a download: its records and the
   terminal's count disagree. */
#define WQT_ERROR_END_OF_DATA 910

/* Number of fields of a terminal record and of the field arrays. */
#define WQT_FIELDS 8

/* ---- errors and language ------------------------------------------------ */

/* Minus the last error code (0 when there is none); `text` receives the
   error text (at most WQT_MAX_TEXT - 1 characters and a terminator). The
   stored error is left as it is. A null `text` gives -WQT_ERROR_NULL_POINTER. */
WQT_API long WQTGetError(char* text);
WQT_API long WQTGetErrorW(wchar_t* text);

/* Message language: 1033 (US English) gives English texts, every other code
   Russian ones. A program that calls the library before any host gets
   Russian texts. An error that the system reports keeps the system's own
   description, in the language of the system or the process locale, in
   either language: a serial port that does not open gives the system's
   error number and its text (a port held by another program: 5, with the
   driver's text). */
WQT_API void WQTSetLang(int lang);

/* The driver's debug log (/tmp/Tamsel_debug.log on Linux): 0 switches it
   off; non-zero switches it on when it is off (starting an empty file). */
WQT_API void WQTEnableDebugLog(int enable);

/* ---- opening and choosing terminals ------------------------------------- */

/* The serial ports joined by ";" (see Buffers for the size rule). 0 / -code. */
WQT_API long WQTGetComList(char* buffer, unsigned int size);
WQT_API long WQTGetComListW(wchar_t* buffer, unsigned int size);

/* Connects to a LAN terminal (`chooser` non-zero: the terminal chooser is
   shown first and the call returns when it closes). The new device's ID
   (positive), which becomes the current device / -code. A LAN terminal does
   not tell its field delimiters: the device takes the driver's settings
   "LANDelimeterDB" and "LANDelimeterDF" (a TAB each unless a host set
   another), as a LAN device that a host opens does. */
WQT_API long WQTLanConnect(int chooser, const char* address, int port);

/* Opens the serial port /dev/ttyUSB<port> (`irCradle` non-zero: the terminal
   sits in an IR cradle). The new device's ID, current from now on / -code. */
WQT_API long WQTOpenCom(int port, int speed, int irCradle);

/* As WQTOpenCom with the port's name or path. */
WQT_API long WQTOpenComStr(const char* portName, int speed, int irCradle);
WQT_API long WQTOpenComStrW(const wchar_t* portName, int speed, int irCradle);

/* Closes and forgets the current device (0 also when there is none). */
WQT_API long WQTCloseCom(void);

/* Makes the open device `id` current. 0 / -code. */
WQT_API long WQTChooseWQT(int id);

/* The current device's ID (positive) / -WQT_ERROR_FAILED when there is none. */
WQT_API long WQTGetIDWQT(void);

/* ---- queries (current device) ------------------------------------------- */

WQT_API long WQTPingWQT(void);                     /* 0 / -code */
WQT_API long WQTPingIRCradle(void);                /* [DOS] 0 / -code */
WQT_API long WQTGetFreeMemory(void);               /* [DOS] free memory / -code */
WQT_API long WQTGetFreeMemorySD(void);             /* [DOS] free SD card memory / -code */

/* [DOS] The serial number / the terminal clock text (see Buffers). 0 / -code. */
WQT_API long WQTGetSerialNumber(char* buffer, unsigned int size);
WQT_API long WQTGetSerialNumberW(wchar_t* buffer, unsigned int size);
WQT_API long WQTGetTime(char* buffer, unsigned int size);
WQT_API long WQTGetTimeW(wchar_t* buffer, unsigned int size);

WQT_API long WQTUpdateTime(void);                  /* [DOS] terminal clock := computer's; 0 / -code */
WQT_API long WQTGetDataCount(int document);        /* [DOS] records in the document / -code */
WQT_API long WQTGetRecordsCount(int database);     /* [DOS] records in the database / -code */

/* [DOS] 1 when the database lies on the terminal's SD card, 0 when it is in
   the terminal's memory / -code. */
WQT_API long WQTGetBaseLocation(int database);

/* [DOS] `lengths` (WQT_FIELDS ints) receives the field lengths of database
   `database`, read from the terminal (for a document number, 101 and above,
   the lengths the device holds from its last reading of database
   parameters). 0 / -code (array untouched). */
WQT_API long WQTGetFieldsLength(int database, int* lengths);

/* [DOS] For database `database`: the field positions and lengths the device
   holds (WQT_FIELDS ints each) and the database delimiter's first one or two
   characters in delimiter[0], delimiter[1] (no terminator). 0 / -1 (no
   current device, or refused for the model; WQTGetError tells which) /
   -WQT_ERROR_NULL_POINTER. */
WQT_API long WQTGetDBParams(int database, int* positions, int* lengths, char* delimiter);

/* [DOS] The document delimiter's first and second characters (the second
   untouched when the delimiter has one character). 0 / -code. */
WQT_API long WQTGetDelimiterData(char* first, char* second);

/* ---- clearing ------------------------------------------------------------ */

WQT_API long WQTClearDoc(int document);            /* [DOS] 0 / -code */
WQT_API long WQTClearDB(int database);             /* 0 / -code */

/* ---- record exchange ----------------------------------------------------
   Start, then read (or put) once per record until a read fails, then
   WQTFinish. The read after the last record fails with
   -WQT_ERROR_END_OF_DATA and writes nothing; any other failure is an error. */

WQT_API long WQTStartReadData(int document);       /* [DOS] 0 / -code */

/* [DOS] The next document record: fields[i] receives field i + 1 (whole-text
   rule; buffers after the record's last field may be left untouched). 0 /
   -code, nothing written: -WQT_ERROR_END_OF_DATA at the end of the document
   (the reading is over). A record of more
   than eight fields is refused, -926, naming its first field (WQTReadDataEx
   gives it whole); the reading goes on with the next record. Without a
   reading open (never started, ended by the terminal, or by a whole download
   since): -12. */
WQT_API long WQTReadData(char* field1, char* field2, char* field3, char* field4,
                         char* field5, char* field6, char* field7, char* field8);
WQT_API long WQTReadDataW(wchar_t* field1, wchar_t* field2, wchar_t* field3, wchar_t* field4,
                          wchar_t* field5, wchar_t* field6, wchar_t* field7, wchar_t* field8);

/* [DOS] The next document record as one delimited line (whole-text rule);
   the end of the document as WQTReadData. */
WQT_API long WQTReadDataEx(char* line);
WQT_API long WQTReadDataExW(wchar_t* line);

WQT_API long WQTStartReadRecord(int database);     /* [DOS] 0 / -code */

/* [DOS] The next database record, as WQTReadData. */
WQT_API long WQTReadRecord(char* field1, char* field2, char* field3, char* field4,
                           char* field5, char* field6, char* field7, char* field8);
WQT_API long WQTReadRecordW(wchar_t* field1, wchar_t* field2, wchar_t* field3, wchar_t* field4,
                            wchar_t* field5, wchar_t* field6, wchar_t* field7, wchar_t* field8);

WQT_API long WQTStartPutRecord(int database);      /* [DOS] 0 / -code */

/* [DOS] Adds (WQTPutRecord) or updates (WQTUpdateRecord) one record of the
   database opened by WQTStartPutRecord; a null field is an empty field, and
   every field up to the last one set keeps its place. A field that holds
   the database's delimiter (a delimiter of more characters: its whole text,
   or an end that a delimiter after it would read as the delimiter sooner,
   "Tea;" with ";;", in any field, the last one too) or a line feed
   would split the record: the record is refused before anything of it is
   sent, -926, and the error text names the record and the field (a CR:
   -925); the put stays open for the next record. */
WQT_API long WQTPutRecord(const char* field1, const char* field2, const char* field3, const char* field4,
                          const char* field5, const char* field6, const char* field7, const char* field8);
WQT_API long WQTPutRecordW(const wchar_t* field1, const wchar_t* field2, const wchar_t* field3,
                           const wchar_t* field4, const wchar_t* field5, const wchar_t* field6,
                           const wchar_t* field7, const wchar_t* field8);
WQT_API long WQTUpdateRecord(const char* field1, const char* field2, const char* field3, const char* field4,
                             const char* field5, const char* field6, const char* field7, const char* field8);
WQT_API long WQTUpdateRecordW(const wchar_t* field1, const wchar_t* field2, const wchar_t* field3,
                              const wchar_t* field4, const wchar_t* field5, const wchar_t* field6,
                              const wchar_t* field7, const wchar_t* field8);

WQT_API long WQTFinish(void);                      /* [DOS] ends the exchange; 0 / -code */

/* [DOS] 0 when the terminal's firmware suits the driver / -code. */
WQT_API long WQTCheckVersion(void);

/* ---- files, tasks, firmware (paths required) --------------------------- */

WQT_API long WQTUploadFirmware(const char* path);  /* [DOS] 0 / -code */
WQT_API long WQTUploadFirmwareW(const wchar_t* path);
WQT_API long WQTUploadTask(const char* path);      /* [DOS] 0 / -code */
WQT_API long WQTUploadTaskW(const wchar_t* path);
/* The task file is replaced only when the whole task is written. */
WQT_API long WQTDownloadTask(const char* path);    /* [DOS] writes the terminal's task; 0 / -code */
WQT_API long WQTDownloadTaskW(const wchar_t* path);

/* Database from a delimited text file, replacing (FileToBase) or updating
   (FileToBaseUpd) its records; database or document to a text file, one
   record per line, empty fields in their places. Every terminal model. A
   line of the file holds at most eight fields (empty fields at its end do
   not count): a file with a longer line is refused before anything of it is
   sent, -926, and the error text names the line (its number in the file)
   and its fields. A download reads to the terminal's end of data and keeps
   every field of a record; a record that holds a line feed cannot be one
   line, and is refused, -926, naming it. A delimiter of more than one
   character ends a field only at its whole text, here and in the reads by
   fields. The text file is replaced only when the whole database or
   document has come: a download that fails (records that
   disagree with the terminal's count, fewer or more: -910, the text naming
   both numbers; a count the terminal refuses: -931; an empty document: -404;
   an upload open on the device: -927) leaves the file that was there. A
   reading left open by WQTStartReadRecord or WQTStartReadData is ended: the
   download starts from the first record. 0 / -code. */
WQT_API long WQTFileToBase(int database, const char* path);
WQT_API long WQTFileToBaseW(int database, const wchar_t* path);
WQT_API long WQTFileToBaseUpd(int database, const char* path);
WQT_API long WQTFileToBaseUpdW(int database, const wchar_t* path);
WQT_API long WQTBaseToFile(int database, const char* path);
WQT_API long WQTBaseToFileW(int database, const wchar_t* path);
WQT_API long WQTDocToFile(int document, const char* path);
WQT_API long WQTDocToFileW(int document, const wchar_t* path);

/* [DOS] Plays a notification; the four values go to the terminal in order
   (their meaning is the terminal's; the terminal takes 0 to 3, 0 to 5, 0 to 2
   and 0 to 5, and a value outside its range counts as 0). 0 / -code. */
WQT_API long WQTPlayNotification(int value1, int value2, int value3, int value4);

#ifdef __cplusplus
}
#endif

#endif /* TAMSEL_WQT_H */
