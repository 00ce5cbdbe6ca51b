/*
 * quorvin.h - the C interface of the older terminal driver library
 * (libquorvin_64.so, libquorvin_32.so, quorvin.dll).
 *
 * A program drives DOS terminals (serial line, IR cradle) and Windows
 * CE/Android terminals (over the LAN) without the 1C:Enterprise host: it
 * creates a device of a kind and receives its ID, configures and opens it,
 * calls the terminal operations by ID and deletes it again. The interface
 * keeps its own devices and its own error code; it shares nothing with the
 * host's components.
 *
 * Results
 *   Unless a function says otherwise it returns what the device operation
 *   returned: 0 or a value on success, -1 on failure. getError(id) then gives
 *   the reason. An ID without a device gives -1 with QUORVIN_ERROR_NO_DEVICE.
 *   Flags come back as 0 or 1 (-1 for an ID without a device).
 *
 * The interface's error code
 *   Every function but getError starts by clearing it; a failure of the
 *   interface itself sets it (the QUORVIN_ERROR_ codes below). getError
 *   reports that code while it is set, else the device's own last error.
 *
 * Output buffers
 *   - The functions that give texts take no size: the caller makes each
 *     buffer as large as the QUORVIN_..._SIZE constant below for that text
 *     says, and the library never writes more, the terminator included. No
 *     text is cut to fit: a reply of a terminal is at most 260 bytes (a
 *     longer one fails with the device's error 17), a record text at most
 *     260 bytes, the port name of getParameters at most 255; a record whose
 *     field is longer than 255 bytes (an exchange file can hold one) makes
 *     getRecordDB / getRecordDoc fail with QUORVIN_ERROR_FIELD_TOO_LONG.
 *     Every text is terminated; bytes after the terminator are not touched.
 *     On failure no buffer is touched.
 *   - A null pointer where the function needs one (a buffer, a path, a name,
 *     the field array or one of its eight buffers, an output value) gives -1
 *     with QUORVIN_ERROR_NULL_POINTER. Nothing else happens then: no device
 *     is asked. getError takes a null buffer (it then gives only the code);
 *     putRecordDB takes null field texts (empty fields).
 *
 * Texts
 *   Record fields, device error texts and port names are the devices' own
 *   bytes: code page 1251 for terminal texts. The interface's own error texts
 *   are UTF-8 in the Linux libraries and code page 1251 in the Windows DLL.
 *   Paths are in the process locale's multibyte encoding (Linux) or the ANSI
 *   code page (Windows).
 *
 * Threads: nothing is locked; call the functions one at a time, and let the
 * last one return before the program ends the process or unloads the library
 * on another thread (what the call uses goes with the library).
 *
 * Plain C89; on Windows every function uses the C calling convention
 * (__cdecl). Programs link the library or load the functions with
 * dlopen/dlsym (Linux) or LoadLibrary/GetProcAddress (Windows).
 */
#ifndef QUORVIN_H
#define QUORVIN_H

#if defined(QUORVIN_BUILD)
#  if defined(_WIN32)
#    define QUORVIN_API __declspec(dllexport)
#  else
#    define QUORVIN_API __attribute__((visibility("default")))
#  endif
#else
#  define QUORVIN_API
#endif

#if defined(_WIN32)
#  define QUORVIN_CALL __cdecl
#else
#  define QUORVIN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A single-byte flag: 0 false, any other value true. */
typedef unsigned char quorvin_bool;

/* An unsigned 64-bit count. */
#if defined(_MSC_VER)
typedef unsigned __int64 quorvin_uint64;
#elif defined(__GNUC__)
__extension__ typedef unsigned long long quorvin_uint64;
#else
typedef unsigned long long quorvin_uint64;
#endif

/* The port names of getSerialPortNames: `count` zero-terminated texts. The
   library allocates the record, the array and the texts; freeCStrArray
   releases them. */
typedef struct CStrArray {
    char** items;
    quorvin_uint64 count;
} CStrArray;

/* Device kinds of createTerminalDevice. */
#define QUORVIN_DOS_TERMINAL 0   /* DOS terminal on a serial line or in an IR cradle */
#define QUORVIN_LAN_TERMINAL 1   /* Windows CE/Android terminal over the LAN */

/* Fields of a record. */
#define QUORVIN_FIELDS 8

/* How large the caller makes each text output, in bytes, the terminator
   included. */
#define QUORVIN_FIELD_SIZE 256          /* each of the eight buffers of getRecordDB, getRecordDoc */
#define QUORVIN_SERIAL_NUMBER_SIZE 261  /* getSerialNumber: a terminal's reply */
#define QUORVIN_TIME_SIZE 15            /* getTime: "YYYYMMDDhhmmss" */
#define QUORVIN_STATE_SIZE 261          /* getCurrentState: a terminal's reply */
#define QUORVIN_ALL_FIELDS_SIZE 261     /* getAllFields: a record text */
#define QUORVIN_PORT_SIZE 256           /* the port name of getParameters */
#define QUORVIN_ERROR_TEXT_SIZE 89      /* getError: the longest error text */

/* The interface's own error codes (getError). */
#define QUORVIN_ERROR_NO_DEVICE 1        /* "Устройство с таким ID отсутствует" */
#define QUORVIN_ERROR_NO_MEMORY 4        /* "Ошибка выделения памяти для компоненты" */
#define QUORVIN_ERROR_NO_FREE_ID 5       /* "Нет свободных ID для нового устройства" */
#define QUORVIN_ERROR_NO_PORTS 11        /* no serial port found (no text of its own) */
#define QUORVIN_ERROR_DATABASE_RANGE 14  /* "Неверный диапазон базы (1..3)" */
#define QUORVIN_ERROR_DOCUMENT_RANGE 15  /* "Неверный диапазон документа (0..9)" */
#define QUORVIN_ERROR_NULL_POINTER 16    /* "Используется указатель, который равен NULL" */
#define QUORVIN_ERROR_FIELD_TOO_LONG 17  /* "Поле записи длиннее 255 байт": getRecordDB, getRecordDoc */

/* ---- devices ------------------------------------------------------------ */

/* A new device of the kind under the lowest free ID (1 and up); -1 with
   QUORVIN_ERROR_NO_MEMORY (another kind, or no memory) or
   QUORVIN_ERROR_NO_FREE_ID. The device is not configured yet. */
QUORVIN_API int QUORVIN_CALL createTerminalDevice(int kind);
/* Deletes the device (its port is closed with it): 1; 0 for an ID without a device. */
QUORVIN_API int QUORVIN_CALL deleteTerminalDevice(int id);
/* Deletes every device. */
QUORVIN_API void QUORVIN_CALL clearAllTerminalDevices(void);

/* ---- connection ---------------------------------------------------------- */

QUORVIN_API int QUORVIN_CALL openComm(int id);
/* Closes an open device; an ID without a device is ignored. */
QUORVIN_API void QUORVIN_CALL closeComm(int id);
QUORVIN_API int QUORVIN_CALL isEnabled(int id);
QUORVIN_API int QUORVIN_CALL pingDevice(int id);
QUORVIN_API int QUORVIN_CALL pingCradle(int id);

/* ---- terminal queries ---------------------------------------------------- */

/* A DOS terminal's free memory, taken only from a reply that is a whole
   number an int holds (blanks around it allowed); a reply that is neither
   that nor one of the command's words: -1 with the device's error 16. */
QUORVIN_API int QUORVIN_CALL getFreeMemory(int id);
QUORVIN_API int QUORVIN_CALL getSerialNumber(int id, char* serial);
QUORVIN_API int QUORVIN_CALL getTime(int id, char* text);
QUORVIN_API int QUORVIN_CALL updateTime(int id);
QUORVIN_API int QUORVIN_CALL getCurrentState(int id, char* state);
QUORVIN_API int QUORVIN_CALL checkVersion(int id);

/* ---- files ----------------------------------------------------------------- */

/* Database 1..3 from a text file (update: change matching records), each
   line one record as it stands. A line of more than eight fields (empty
   fields at its end do not count) would lose the rest: -1 with the device's
   error 63, whose text names the line (its number in the file) and its
   fields, and nothing of the file is sent. */
QUORVIN_API int QUORVIN_CALL fileToBase(int id, int database, const char* path, quorvin_bool update);
/* Database 1..3 / document 0..9 to a text file, read whole from its first
   record. The lines go to a new file beside it, which replaces the file only
   when the whole table came: after a failure the file is as it was. A record
   that holds a line feed cannot be one line: -1 with the device's error 63,
   whose text names the record and its field. */
QUORVIN_API int QUORVIN_CALL baseToFile(int id, int database, const char* path);
QUORVIN_API int QUORVIN_CALL docToFile(int id, int document, const char* path);

/* ---- counts and clearing ----------------------------------------------- */

/* A DOS terminal's count of records, taken only from a reply that is a
   whole number an int holds (blanks around it allowed; a negative one: -1
   with the device's error 10); a reply that is neither that nor one of the
   command's words: -1 with the device's error 16. */
QUORVIN_API int QUORVIN_CALL getDataCount(int id, int document);
QUORVIN_API int QUORVIN_CALL getRecordsCount(int id, int database);
/* Database 0..3 / document 0..9; outside: -1 and no error code. */
QUORVIN_API int QUORVIN_CALL clearDB(int id, int database);
QUORVIN_API int QUORVIN_CALL clearDoc(int id, int document);
QUORVIN_API int QUORVIN_CALL clearDBField(int id, int database, int field);

/* ---- records ---------------------------------------------------------------- */

/* The text of the last record received. */
QUORVIN_API int QUORVIN_CALL getAllFields(int id, char* text);
/* The next record of database 1..3 / document 0..9 into fields[0..7], each a
   buffer of QUORVIN_FIELD_SIZE bytes (an empty field becomes an empty text):
   1; 0 after the last record and -1 on failure (buffers untouched). A DOS
   terminal's table is counted before its first record: an end before that
   count is a failure (the device's error 13). A number out of range: -1 with
   QUORVIN_ERROR_DATABASE_RANGE / QUORVIN_ERROR_DOCUMENT_RANGE; a field longer
   than 255 bytes: -1 with QUORVIN_ERROR_FIELD_TOO_LONG. */
QUORVIN_API int QUORVIN_CALL getRecordDB(int id, int database, char** fields);
QUORVIN_API int QUORVIN_CALL getRecordDoc(int id, int document, char** fields);
/* One record (fields[0..7]; a null text is an empty field) into database
   1..3. A value holding the database separator or a line feed (for a LAN
   device also a CR) would split the record: -1 with the device's error 63,
   whose text names the field and the byte, and nothing of the record is
   sent (a LAN device's upload is then dropped whole: finish sends nothing). */
QUORVIN_API int QUORVIN_CALL putRecordDB(int id, int database, const char* const* fields, quorvin_bool update);
/* 1 when the last record received had more than eight fields. */
QUORVIN_API int QUORVIN_CALL isDataOverrun(int id);
/* Ends a record exchange. */
QUORVIN_API int QUORVIN_CALL finish(int id);

/* ---- settings -------------------------------------------------------------- */

/* The device's port name, valid while the device exists and keeps its port;
   null for an ID without a device (QUORVIN_ERROR_NO_DEVICE) and for a LAN device. */
QUORVIN_API const char* QUORVIN_CALL getPort(int id);
/* The port as the platform names it: on Linux the device's name without
   "/dev/" ("ttyS0", "ttyUSB0"), on Windows "COMn" (also under Wine). */
QUORVIN_API int QUORVIN_CALL setPort(int id, const char* name);
/* Speed choice 1..5: 115200, 57600, 38400, 19200, 9600 bit/s. */
QUORVIN_API int QUORVIN_CALL getBaudrate(int id);
QUORVIN_API int QUORVIN_CALL setBaudrate(int id, int setting);
QUORVIN_API int QUORVIN_CALL getIR(int id);
QUORVIN_API int QUORVIN_CALL setIR(int id, quorvin_bool ir);
/* Milliseconds the device waits for an answer (300..10000). */
QUORVIN_API int QUORVIN_CALL getWaitTime(int id);
QUORVIN_API int QUORVIN_CALL setWaitTime(int id, int ms);
QUORVIN_API int QUORVIN_CALL setParameters(int id, const char* port, int setting, quorvin_bool ir, int waitTime);
/* The port name (into a buffer of QUORVIN_PORT_SIZE bytes), the speed
   choice, the IR flag and the wait time. */
QUORVIN_API int QUORVIN_CALL getParameters(int id, char* port, int* setting, quorvin_bool* ir, int* waitTime);
/* The field separators of databases and documents: 0. */
QUORVIN_API int QUORVIN_CALL getDelimiters(int id, char* database, char* document);
QUORVIN_API int QUORVIN_CALL setDelimiters(int id, char database, char document);

/* ---- errors and ports ------------------------------------------------------ */

/* The interface's error code with its text when one is set (the ID is not
   looked at); else the device's last error code with its text. An ID
   without a device then gives QUORVIN_ERROR_NO_DEVICE. The text goes into a
   buffer of QUORVIN_ERROR_TEXT_SIZE bytes, when text is not null. */
QUORVIN_API int QUORVIN_CALL getError(int id, char* text);
/* The serial port names ("COMn" on Windows) into *list: 0; -1 with
   QUORVIN_ERROR_NO_PORTS when there is none (*list is then null). */
QUORVIN_API int QUORVIN_CALL getSerialPortNames(CStrArray** list);
/* Releases a list of getSerialPortNames and sets *list to null: 0. */
QUORVIN_API int QUORVIN_CALL freeCStrArray(CStrArray** list);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIN_H */
