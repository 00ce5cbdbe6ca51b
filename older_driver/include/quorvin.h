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
 * Pointers and buffers
 *   - Every output buffer comes with its size in bytes. A text is cut to
 *     size - 1 bytes and always terminated; bytes after the terminator are
 *     not touched. On failure no buffer is touched.
 *   - A null pointer where the function needs one (a buffer, a path, a name,
 *     the field array or one of its eight buffers, an output value) gives -1
 *     with QUORVIN_ERROR_NULL_POINTER; a buffer size of 0 gives -1 with
 *     QUORVIN_ERROR_BUFFER_SIZE. Nothing else happens then: no device is
 *     asked. getError takes a null buffer (it then gives only the code);
 *     putRecordDB takes null field texts (empty fields).
 *
 * Texts
 *   Record fields, device error texts and port names are the devices' own
 *   bytes: code page 1251 for terminal texts. The interface's own error texts
 *   are UTF-8 in the Linux libraries and code page 1251 in the Windows DLL;
 *   a cut UTF-8 text ends on a whole character. Paths are in the process
 *   locale's multibyte encoding (Linux) or the ANSI code page (Windows).
 *
 * Threads: nothing is locked; call the functions one at a time.
 *
 * Plain C89. Programs usually load the functions with dlopen/dlsym (Linux)
 * or LoadLibrary/GetProcAddress (Windows).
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
/* Bytes a record field buffer receives at most (255 characters and a terminator). */
#define QUORVIN_FIELD_SIZE 256

/* The interface's own error codes (getError). */
#define QUORVIN_ERROR_NO_DEVICE 1        /* "Устройство с таким ID отсутствует" */
#define QUORVIN_ERROR_NO_MEMORY 4        /* "Ошибка выделения памяти для компоненты" */
#define QUORVIN_ERROR_NO_FREE_ID 5       /* "Нет свободных ID для нового устройства" */
#define QUORVIN_ERROR_NO_PORTS 11        /* no serial port found (no text of its own) */
#define QUORVIN_ERROR_DATABASE_RANGE 14  /* "Неверный диапазон базы (1..3)" */
#define QUORVIN_ERROR_DOCUMENT_RANGE 15  /* "Неверный диапазон документа (0..9)" */
#define QUORVIN_ERROR_NULL_POINTER 16    /* "Используется указатель, который равен NULL" */
#define QUORVIN_ERROR_BUFFER_SIZE 17     /* "Размер буфера равен нулю" */

/* ---- devices ------------------------------------------------------------ */

/* A new device of the kind under the lowest free ID (1 and up); -1 with
   QUORVIN_ERROR_NO_MEMORY (another kind, or no memory) or
   QUORVIN_ERROR_NO_FREE_ID. The device is not configured yet. */
QUORVIN_API int createTerminalDevice(int kind);
/* Deletes the device (its port is closed with it): 1; 0 for an ID without a device. */
QUORVIN_API int deleteTerminalDevice(int id);
/* Deletes every device. */
QUORVIN_API void clearAllTerminalDevices(void);

/* ---- connection ---------------------------------------------------------- */

QUORVIN_API int openComm(int id);
/* Closes an open device; an ID without a device is ignored. */
QUORVIN_API void closeComm(int id);
QUORVIN_API int isEnabled(int id);
QUORVIN_API int pingDevice(int id);
QUORVIN_API int pingCradle(int id);

/* ---- terminal queries ---------------------------------------------------- */

QUORVIN_API int getFreeMemory(int id);
QUORVIN_API int getSerialNumber(int id, char* buffer, unsigned int size);
QUORVIN_API int getTime(int id, char* buffer, unsigned int size);
QUORVIN_API int updateTime(int id);
QUORVIN_API int getCurrentState(int id, char* buffer, unsigned int size);
QUORVIN_API int checkVersion(int id);

/* ---- files ----------------------------------------------------------------- */

/* Database 1..3 from a text file (update: change matching records). */
QUORVIN_API int fileToBase(int id, int database, const char* path, quorvin_bool update);
/* Database 1..3 / document 0..9 to a text file. */
QUORVIN_API int baseToFile(int id, int database, const char* path);
QUORVIN_API int docToFile(int id, int document, const char* path);

/* ---- counts and clearing ----------------------------------------------- */

QUORVIN_API int getDataCount(int id, int document);
QUORVIN_API int getRecordsCount(int id, int database);
/* Database 0..3 / document 0..9; outside: -1 and no error code. */
QUORVIN_API int clearDB(int id, int database);
QUORVIN_API int clearDoc(int id, int document);
QUORVIN_API int clearDBField(int id, int database, int field);

/* ---- records ---------------------------------------------------------------- */

/* The text of the last record received. */
QUORVIN_API int getAllFields(int id, char* buffer, unsigned int size);
/* The next record of database 1..3 / document 0..9 into fields[0..7], each a
   buffer of fieldSize bytes (it receives at most QUORVIN_FIELD_SIZE bytes; an
   empty field becomes an empty text): 1; 0 after the last record and -1 on
   failure (buffers untouched). A number out of range: -1 with
   QUORVIN_ERROR_DATABASE_RANGE / QUORVIN_ERROR_DOCUMENT_RANGE. */
QUORVIN_API int getRecordDB(int id, int database, char** fields, unsigned int fieldSize);
QUORVIN_API int getRecordDoc(int id, int document, char** fields, unsigned int fieldSize);
/* One record (fields[0..7]; a null text is an empty field) into database 1..3. */
QUORVIN_API int putRecordDB(int id, int database, const char* const* fields, quorvin_bool update);
/* 1 when the last record received had more than eight fields. */
QUORVIN_API int isDataOverrun(int id);
/* Ends a record exchange. */
QUORVIN_API int finish(int id);

/* ---- settings -------------------------------------------------------------- */

/* The device's port name, valid while the device exists and keeps its port;
   null for an ID without a device (QUORVIN_ERROR_NO_DEVICE) and for a LAN device. */
QUORVIN_API const char* getPort(int id);
QUORVIN_API int setPort(int id, const char* name);
/* Speed choice 1..5: 115200, 57600, 38400, 19200, 9600 bit/s. */
QUORVIN_API int getBaudrate(int id);
QUORVIN_API int setBaudrate(int id, int setting);
QUORVIN_API int getIR(int id);
QUORVIN_API int setIR(int id, quorvin_bool ir);
/* Milliseconds the device waits for an answer (300..10000). */
QUORVIN_API int getWaitTime(int id);
QUORVIN_API int setWaitTime(int id, int ms);
QUORVIN_API int setParameters(int id, const char* port, int setting, quorvin_bool ir, int waitTime);
QUORVIN_API int getParameters(int id, char* port, unsigned int portSize, int* setting, quorvin_bool* ir,
                              int* waitTime);
/* The field separators of databases and documents: 0. */
QUORVIN_API int getDelimiters(int id, char* database, char* document);
QUORVIN_API int setDelimiters(int id, char database, char document);

/* ---- errors and ports ------------------------------------------------------ */

/* The interface's error code with its text when one is set (the ID is not
   looked at); else the device's last error code with its text. An ID
   without a device then gives QUORVIN_ERROR_NO_DEVICE. */
QUORVIN_API int getError(int id, char* text, unsigned int size);
/* The serial port names ("COMn" on Windows) into *list: 0; -1 with
   QUORVIN_ERROR_NO_PORTS when there is none (*list is then null). */
QUORVIN_API int getSerialPortNames(CStrArray** list);
/* Releases a list of getSerialPortNames and sets *list to null: 0. */
QUORVIN_API int freeCStrArray(CStrArray** list);

#ifdef __cplusplus
}
#endif

#endif /* QUORVIN_H */
