/* quorvin_capi_check: drives the older driver's library through its C
 * interface only, as a C program would, and checks results, error codes and
 * texts, and every buffer rule with sentinel-filled buffers.
 *
 *   quorvin_capi_check LIBRARY SCENARIO [ARGS] [SCENARIO [ARGS]] ...
 *
 *   basic                 no terminal: IDs, the interface's errors, null
 *                         pointers, settings, a LAN device
 *   serial PORT FOLDER    a simulated DOS terminal on the port (the driver's
 *                         port name): queries, records both ways, files in
 *                         FOLDER (written there: upload.txt; read back:
 *                         db1.txt, doc0.txt)
 *   long PORT FOLDER      a simulated DOS terminal that sends the longest
 *                         texts and longer ones, and files in FOLDER with
 *                         longer lines than a record can have (long300.txt,
 *                         long8192.txt, long64000.txt)
 *   transfers PORT FOLDER a simulated DOS terminal with scripted faults:
 *                         records whose values would split are refused,
 *                         downloads that break off fail and leave the file
 *                         in FOLDER (keep.txt) as it was, a table read whole
 *                         starts from its first record
 *   lanfiles FOLDER       a Windows CE/Android device without a terminal:
 *                         table files and record reads are fetched first
 *                         (keep.txt stays; a read fails, it is no end),
 *                         a value that would split a line spoils the upload,
 *                         a text file upload fails (lan_upload.txt)
 *   filelines PORT FOLDER a simulated DOS terminal with database 1 empty and
 *                         a Windows CE/Android device without a terminal:
 *                         text files (FOLDER/lines.txt) with lines of up to
 *                         eight fields are taken, a file with a line of more
 *                         is refused before anything of it is sent
 *   ports [--tty-root DIR] NAME... | --none
 *                         the port names (NAME... among them, or none at
 *                         all); --tty-root sets the port folders of the test
 *                         build of the library first (QuorvinTestHook)
 *
 * Every text output goes into a buffer of exactly the size the header names
 * for it (guarded, or watched by AddressSanitizer). The program declares the
 * exports itself (declared_exports.h), beside the header.
 *
 * The scenarios run in the order given in one process; each one starts with
 * no device. Prints one line per failed check and "CHECKS <n> FAILED <m>" at
 * the end; the exit status is 0 when nothing failed. The terminal's contents
 * are set by the program that starts the simulator:
 *   serial number QVCAPI-000042, clock 20240102030405, state READY, free
 *   memory 524288; database 1: "4601234567890<TAB>Молоко<TAB>89.90" and
 *   "short"; document 0: "4600000000001<TAB>3" and "a<TAB><TAB>c".
 * For "transfers": database 1 holds five records "r1<TAB>a" .. "r5<TAB>a"
 *   and document 0 five records "d1" .. "d5"; database 2 is not defined; the
 *   terminal answers GDB12 with ERR, GDF02 and GDF03 with OVER and is silent
 *   on GRC3 (ten times), each once.
 * For "long": serial number 260 times "S", the first state reply 260 times
 * "T" (then READY), a clock reply of 300 bytes without an end; database 1: a
 * record of one field of 254 times "R"; database 2: a record of 300 bytes.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capi_checks.h"
#include "capi_loader.h"
#include "older_driver/include/quorvin.h"
/* After the header: its declarations must agree with the program's own. */
#include "tests/quorvin/capi/declared_exports.h"

/* ---------------------------------------------------------------- the functions */

#define QV_FUNCTIONS(X)                                                                                      \
    X(createTerminalDevice) X(deleteTerminalDevice) X(clearAllTerminalDevices) X(openComm) X(closeComm)     \
    X(isEnabled) X(pingDevice) X(pingCradle) X(getFreeMemory) X(getSerialNumber) X(getTime) X(updateTime)  \
    X(getCurrentState) X(checkVersion) X(fileToBase) X(baseToFile) X(docToFile) X(getDataCount)            \
    X(getRecordsCount) X(clearDB) X(clearDoc) X(clearDBField) X(getAllFields) X(getRecordDB)               \
    X(getRecordDoc) X(putRecordDB) X(isDataOverrun) X(finish) X(getPort) X(setPort) X(getBaudrate)         \
    X(setBaudrate) X(getIR) X(setIR) X(getWaitTime) X(setWaitTime) X(setParameters) X(getParameters)       \
    X(getDelimiters) X(setDelimiters) X(getError) X(getSerialPortNames) X(freeCStrArray)

/* One pointer per function, typed by the program's own declaration. */
static struct {
#define QV_FIELD(name) __typeof__(&name) name;
    QV_FUNCTIONS(QV_FIELD)
#undef QV_FIELD
} qv;

static capi_library* library;

static int load_functions(void) {
    int missing = 0, count = 0;
#define QV_LOAD(name)                           \
    {                                           \
        missing += CAPI_LOAD(library, qv, name); \
        ++count;                                \
    }
    QV_FUNCTIONS(QV_LOAD)
#undef QV_LOAD
    if (count != 43) {
        printf("FAIL %d functions listed, 43 expected\n", count);
        ++missing;
    }
    return missing;
}

/* ---------------------------------------------------------------- checks */

#define BIG 1200

/* A text getter with a buffer of exactly `size` bytes: its result, and the
   text whole and terminated with nothing written after it (the buffer's own
   bytes after the terminator included). `text` null: the buffer untouched. */
typedef int (*text_getter)(int id, char* buffer);
static void text_out_at(text_getter get, int id, size_t size, const char* text, int result, int line) {
    char* buffer = exact_buffer(size);
    if (!check_at(buffer != NULL, __FILE__, line, "memory")) return;
    check_long_at(get(id, buffer), result, __FILE__, line, "text getter result");
    if (text != NULL)
        check_format_at(whole_text(buffer, size, text), __FILE__, line, "text [%.60s], expected [%.60s]", buffer,
                        text);
    else
        check_at(untouched(buffer, 0, size), __FILE__, line, "buffer untouched");
    check_at(guard_intact(buffer, size), __FILE__, line, "nothing written past the buffer");
    free(buffer);
}
#define TEXT_OUT(get, id, size, text, result) text_out_at((get), (id), (size), (text), (result), __LINE__)

/* The error code and text. */
static int error_of(int id, char* buffer) { return qv.getError(id, buffer); }
static void check_error_at(int id, int code, const char* text, int line) {
    if (text != NULL)
        text_out_at(error_of, id, QUORVIN_ERROR_TEXT_SIZE, text, code, line);
    else
        check_long_at(qv.getError(id, NULL), code, __FILE__, line, "getError");
}
#define CHECK_ERROR(id, code, text) check_error_at((id), (code), (text), __LINE__)

/* The interface's own texts: UTF-8 in the Linux libraries, code page 1251 in
   the Windows DLL. */
#if defined(_WIN32)
static const char* const kNoDevice =
    "\xD3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE \xF1 \xF2\xE0\xEA\xE8\xEC ID \xEE\xF2\xF1\xF3\xF2\xF1\xF2\xE2\xF3\xE5\xF2";
static const char* const kNoMemory =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xE4\xE5\xEB\xE5\xED\xE8\xFF \xEF\xE0\xEC\xFF\xF2\xE8 \xE4\xEB\xFF "
    "\xEA\xEE\xEC\xEF\xEE\xED\xE5\xED\xF2\xFB";
static const char* const kDatabaseRange =
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE1\xE0\xE7\xFB (1..3)";
static const char* const kDocumentRange =
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xE0 (0..9)";
static const char* const kNullPointer =
    "\xC8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF \xF3\xEA\xE0\xE7\xE0\xF2\xE5\xEB\xFC, "
    "\xEA\xEE\xF2\xEE\xF0\xFB\xE9 \xF0\xE0\xE2\xE5\xED NULL";
#else
static const char* const kNoDevice =
    "\xD0\xA3\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD1\x81\xD1\x82\xD0\xB2\xD0\xBE \xD1\x81 "
    "\xD1\x82\xD0\xB0\xD0\xBA\xD0\xB8\xD0\xBC ID "
    "\xD0\xBE\xD1\x82\xD1\x81\xD1\x83\xD1\x82\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB5\xD1\x82";
static const char* const kNoMemory =
    "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 "
    "\xD0\xB2\xD1\x8B\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F "
    "\xD0\xBF\xD0\xB0\xD0\xBC\xD1\x8F\xD1\x82\xD0\xB8 \xD0\xB4\xD0\xBB\xD1\x8F "
    "\xD0\xBA\xD0\xBE\xD0\xBC\xD0\xBF\xD0\xBE\xD0\xBD\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B";
static const char* const kDatabaseRange =
    "\xD0\x9D\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB9 "
    "\xD0\xB4\xD0\xB8\xD0\xB0\xD0\xBF\xD0\xB0\xD0\xB7\xD0\xBE\xD0\xBD \xD0\xB1\xD0\xB0\xD0\xB7\xD1\x8B (1..3)";
static const char* const kDocumentRange =
    "\xD0\x9D\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB9 "
    "\xD0\xB4\xD0\xB8\xD0\xB0\xD0\xBF\xD0\xB0\xD0\xB7\xD0\xBE\xD0\xBD "
    "\xD0\xB4\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD0\xB0 (0..9)";
static const char* const kNullPointer =
    "\xD0\x98\xD1\x81\xD0\xBF\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD1\x83\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F "
    "\xD1\x83\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C, "
    "\xD0\xBA\xD0\xBE\xD1\x82\xD0\xBE\xD1\x80\xD1\x8B\xD0\xB9 \xD1\x80\xD0\xB0\xD0\xB2\xD0\xB5\xD0\xBD NULL";
#endif

/* "Молоко" in code page 1251. */
#define MILK "\xCC\xEE\xEB\xEE\xEA\xEE"

/* Device texts: code page 1251 on every build. */
static const char* const kOk =
    "\xCE\xEF\xE5\xF0\xE0\xF6\xE8\xFF \xE1\xFB\xEB\xE0 \xE7\xE0\xE2\xE5\xF0\xF8\xE5\xED\xE0 \xF3\xF1\xEF\xE5\xF8\xED\xEE!";
static const char* const kPortNotOpen =
    "COM \xEF\xEE\xF0\xF2 \xED\xE5 \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE8\xF0\xEE\xE2\xE0\xED!";
static const char* const kNoAddress =
    "\xCD\xE5 \xED\xE0\xE7\xED\xE0\xF7\xE5\xED\xFB IP \xE0\xE4\xF0\xE5\xF1 \xE8\x5C\xE8\xEB\xE8 IP \xEF\xEE\xF0\xF2";
static const char* const kBadDatabase =
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE4\xE8\xE0\xEF\xE0\xE7\xEE\xED \xE1\xE0\xE7\xFB (1..3)!";

/* The text outputs as text getters. */
static int serial_number_of(int id, char* buffer) { return qv.getSerialNumber(id, buffer); }
static int time_of(int id, char* buffer) { return qv.getTime(id, buffer); }
static int state_of(int id, char* buffer) { return qv.getCurrentState(id, buffer); }
static int all_fields_of(int id, char* buffer) { return qv.getAllFields(id, buffer); }
static int port_of(int id, char* buffer) {
    int speed = 0, wait = 0;
    quorvin_bool ir = 0;
    return qv.getParameters(id, buffer, &speed, &ir, &wait);
}


/* Eight field buffers of exactly QUORVIN_FIELD_SIZE bytes, sentinel-filled. */
static char* field_buffers[QUORVIN_FIELDS];
static char* fields[QUORVIN_FIELDS];

static void fill_fields(void) {
    int i;
    for (i = 0; i < QUORVIN_FIELDS; ++i) {
        if (field_buffers[i] == NULL) field_buffers[i] = exact_buffer(QUORVIN_FIELD_SIZE);
        fill(field_buffers[i], QUORVIN_FIELD_SIZE);
        fields[i] = field_buffers[i];
    }
}
static int fields_guarded(void) {
    int i;
    for (i = 0; i < QUORVIN_FIELDS; ++i)
        if (!guard_intact(field_buffers[i], QUORVIN_FIELD_SIZE)) return 0;
    return 1;
}
static int fields_untouched(void) {
    int i;
    for (i = 0; i < QUORVIN_FIELDS; ++i)
        if (!untouched(field_buffers[i], 0, QUORVIN_FIELD_SIZE)) return 0;
    return fields_guarded();
}
/* Fields 1..8 hold the texts whole, every one terminated, nothing written past a buffer. */
static void check_fields_at(const char* const* expected, int line) {
    int i;
    for (i = 0; i < QUORVIN_FIELDS; ++i) {
        const char* text = expected[i] != NULL ? expected[i] : "";
        check_format_at(whole_text(field_buffers[i], QUORVIN_FIELD_SIZE, text), __FILE__, line,
                        "field %d: [%.40s], expected [%.40s]", i + 1, field_buffers[i], text);
    }
    check_at(fields_guarded(), __FILE__, line, "nothing written past a field buffer");
}
#define CHECK_FIELDS(expected) check_fields_at((expected), __LINE__)

/* ---------------------------------------------------------------- scenario: no terminal */

/* IDs: the lowest free one from 1 up. */
static void ids(void) {
    CHECK_EQ(qv.createTerminalDevice(QUORVIN_DOS_TERMINAL), 1);
    CHECK_EQ(qv.createTerminalDevice(QUORVIN_DOS_TERMINAL), 2);
    CHECK_EQ(qv.deleteTerminalDevice(1), 1);
    CHECK_EQ(qv.createTerminalDevice(QUORVIN_LAN_TERMINAL), 1);
    CHECK_EQ(qv.createTerminalDevice(QUORVIN_DOS_TERMINAL), 3);
    CHECK_EQ(qv.deleteTerminalDevice(3), 1);
    CHECK_EQ(qv.deleteTerminalDevice(3), 0);
    CHECK_ERROR(3, QUORVIN_ERROR_NO_DEVICE, kNoDevice);
    qv.clearAllTerminalDevices();
    CHECK_EQ(qv.isEnabled(1), -1);
    CHECK_EQ(qv.isEnabled(2), -1);
    CHECK_EQ(qv.createTerminalDevice(QUORVIN_DOS_TERMINAL), 1);
}

/* The interface's error lasts until the next call, whatever that call does. */
static void error_code_per_call(int id) {
    CHECK_EQ(qv.createTerminalDevice(2), -1);
    CHECK_ERROR(77, QUORVIN_ERROR_NO_MEMORY, kNoMemory);
    CHECK_ERROR(id, QUORVIN_ERROR_NO_MEMORY, kNoMemory); /* getError clears nothing */
    CHECK_EQ(qv.isEnabled(id), 0);
    CHECK_ERROR(id, 0, kOk); /* the device's own: no error yet */

    CHECK_EQ(qv.getRecordDB(id, 4, fields), -1);
    CHECK_ERROR(id, QUORVIN_ERROR_DATABASE_RANGE, kDatabaseRange);
    CHECK_EQ(qv.getRecordDB(id, 0, fields), -1);
    CHECK_ERROR(id, QUORVIN_ERROR_DATABASE_RANGE, kDatabaseRange);
    CHECK_EQ(qv.getRecordDoc(id, 10, fields), -1);
    CHECK_ERROR(id, QUORVIN_ERROR_DOCUMENT_RANGE, kDocumentRange);
    CHECK_EQ(qv.getRecordDoc(id, -1, fields), -1);
    CHECK_ERROR(id, QUORVIN_ERROR_DOCUMENT_RANGE, kDocumentRange);
    /* Range checks of clearing fail without a code of their own. */
    CHECK_EQ(qv.clearDoc(id, 10), -1);
    CHECK_ERROR(id, 0, kOk);
    CHECK_EQ(qv.createTerminalDevice(2), -1);
    CHECK_EQ(qv.clearDB(id, 4), -1);
    CHECK_ERROR(id, 0, kOk);

    /* closeComm on an ID without a device does nothing and sets nothing. */
    CHECK_EQ(qv.createTerminalDevice(2), -1);
    qv.closeComm(99);
    CHECK_ERROR(id, 0, kOk);
    /* getPort on an ID without a device: null and error 1. */
    CHECK(qv.getPort(99) == NULL);
    CHECK_ERROR(id, QUORVIN_ERROR_NO_DEVICE, kNoDevice);
    /* getError on an ID without a device, no interface error set. */
    CHECK_EQ(qv.isEnabled(id), 0);
    CHECK_ERROR(99, QUORVIN_ERROR_NO_DEVICE, kNoDevice);

    /* A null text buffer: the code alone. */
    CHECK_EQ(qv.createTerminalDevice(2), -1);
    CHECK_EQ(qv.getError(id, NULL), QUORVIN_ERROR_NO_MEMORY);
    CHECK_ERROR(id, QUORVIN_ERROR_NO_MEMORY, kNoMemory);
}

/* Every function on an ID without a device: -1 (0 for deleting) and error 1. */
static void unknown_id(void) {
    const int id = 99;
    char* buffer = exact_buffer(BIG);
    char a = SENTINEL, b = SENTINEL;
    int speed = 7, wait = 7;
    quorvin_bool ir = 7;
    const char* texts[QUORVIN_FIELDS] = {"a", "b", NULL, NULL, NULL, NULL, NULL, NULL};
    int results[40];
    int n = 0, i;
    if (buffer == NULL) return;
    fill_fields();
    results[n++] = qv.openComm(id);
    results[n++] = qv.isEnabled(id);
    results[n++] = qv.pingDevice(id);
    results[n++] = qv.pingCradle(id);
    results[n++] = qv.getFreeMemory(id);
    results[n++] = qv.getSerialNumber(id, buffer);
    results[n++] = qv.getTime(id, buffer);
    results[n++] = qv.updateTime(id);
    results[n++] = qv.getCurrentState(id, buffer);
    results[n++] = qv.checkVersion(id);
    results[n++] = qv.fileToBase(id, 1, "capi-none.txt", 0);
    results[n++] = qv.baseToFile(id, 1, "capi-none.txt");
    results[n++] = qv.docToFile(id, 0, "capi-none.txt");
    results[n++] = qv.getDataCount(id, 0);
    results[n++] = qv.getRecordsCount(id, 1);
    results[n++] = qv.clearDB(id, 1);
    results[n++] = qv.clearDoc(id, 0);
    results[n++] = qv.clearDBField(id, 1, 1);
    results[n++] = qv.getAllFields(id, buffer);
    results[n++] = qv.getRecordDB(id, 1, fields);
    results[n++] = qv.getRecordDoc(id, 0, fields);
    results[n++] = qv.putRecordDB(id, 1, texts, 0);
    results[n++] = qv.isDataOverrun(id);
    results[n++] = qv.finish(id);
    results[n++] = qv.setPort(id, "ttyS0");
    results[n++] = qv.getBaudrate(id);
    results[n++] = qv.setBaudrate(id, 1);
    results[n++] = qv.getIR(id);
    results[n++] = qv.setIR(id, 1);
    results[n++] = qv.getWaitTime(id);
    results[n++] = qv.setWaitTime(id, 500);
    results[n++] = qv.setParameters(id, "ttyS0", 1, 0, 500);
    results[n++] = qv.getParameters(id, buffer, &speed, &ir, &wait);
    results[n++] = qv.getDelimiters(id, &a, &b);
    results[n++] = qv.setDelimiters(id, ';', ';');
    for (i = 0; i < n; ++i) {
        if (results[i] != -1) printf("unknown ID case %d gave %d\n", i, results[i]);
        CHECK_EQ(results[i], -1);
    }
    CHECK_ERROR(id, QUORVIN_ERROR_NO_DEVICE, kNoDevice);
    CHECK(untouched(buffer, 0, BIG) && guard_intact(buffer, BIG));
    CHECK(fields_untouched());
    CHECK(a == SENTINEL && b == SENTINEL && speed == 7 && wait == 7 && ir == 7);
    free(buffer);
}

/* A required pointer that is null: refused, and nothing else happens. */
static void null_pointers(int id) {
    char buffer[QUORVIN_PORT_SIZE];
    char c = SENTINEL;
    int speed = 7, wait = 7;
    quorvin_bool ir = 7;
    const char* texts[QUORVIN_FIELDS] = {"a", NULL, NULL, NULL, NULL, NULL, NULL, NULL};
    int results[40];
    int n = 0, i;

    fill_fields();
    fill(buffer, sizeof buffer);
    fields[3] = NULL;
    results[n++] = qv.getRecordDB(id, 1, fields);
    results[n++] = qv.getRecordDoc(id, 0, fields);
    fields[3] = field_buffers[3];
    results[n++] = qv.getRecordDB(id, 1, NULL);
    results[n++] = qv.getRecordDoc(id, 0, NULL);
    results[n++] = qv.getSerialNumber(id, NULL);
    results[n++] = qv.getTime(id, NULL);
    results[n++] = qv.getCurrentState(id, NULL);
    results[n++] = qv.getAllFields(id, NULL);
    results[n++] = qv.getParameters(id, NULL, &speed, &ir, &wait);
    results[n++] = qv.getParameters(id, buffer, NULL, &ir, &wait);
    results[n++] = qv.getParameters(id, buffer, &speed, NULL, &wait);
    results[n++] = qv.getParameters(id, buffer, &speed, &ir, NULL);
    results[n++] = qv.getDelimiters(id, NULL, &c);
    results[n++] = qv.getDelimiters(id, &c, NULL);
    results[n++] = qv.fileToBase(id, 1, NULL, 0);
    results[n++] = qv.baseToFile(id, 1, NULL);
    results[n++] = qv.docToFile(id, 0, NULL);
    results[n++] = qv.setPort(id, NULL);
    results[n++] = qv.setParameters(id, NULL, 1, 0, 500);
    results[n++] = qv.putRecordDB(id, 1, NULL, 0);
    results[n++] = qv.getSerialPortNames(NULL);
    for (i = 0; i < n; ++i) {
        if (results[i] != -1) printf("null pointer case %d gave %d\n", i, results[i]);
        CHECK_EQ(results[i], -1);
    }
    CHECK_ERROR(id, QUORVIN_ERROR_NULL_POINTER, kNullPointer);
    CHECK(fields_untouched());
    CHECK(untouched(buffer, 0, sizeof buffer));
    CHECK(c == SENTINEL && speed == 7 && wait == 7 && ir == 7);

    /* Null field texts of a record are empty fields, not a refusal. */
    CHECK_EQ(qv.putRecordDB(id, 1, texts, 0), -1); /* the port is not open */
    CHECK_ERROR(id, 1, kPortNotOpen);

    /* Lists: a null list is left alone. */
    {
        CStrArray* none = NULL;
        CHECK_EQ(qv.freeCStrArray(NULL), 0);
        CHECK_EQ(qv.freeCStrArray(&none), 0);
        CHECK(none == NULL);
    }
}

/* A DOS device that is not open: its settings, and its failures leave the
   buffers alone. */
static void closed_device(int id) {
    char db = SENTINEL, doc = SENTINEL;
    char long_name[300];

    CHECK_EQ(qv.isEnabled(id), 0);
    TEXT_OUT(serial_number_of, id, QUORVIN_SERIAL_NUMBER_SIZE, NULL, -1);
    CHECK_ERROR(id, 1, kPortNotOpen);
    TEXT_OUT(time_of, id, QUORVIN_TIME_SIZE, NULL, -1);
    TEXT_OUT(state_of, id, QUORVIN_STATE_SIZE, NULL, -1);
    /* The record text: that of the refused putRecordDB. */
    TEXT_OUT(all_fields_of, id, QUORVIN_ALL_FIELDS_SIZE, "a\t", 0);

    /* Settings. */
    CHECK_EQ(qv.getBaudrate(id), 1);
    CHECK_EQ(qv.setBaudrate(id, 6), -1);
    CHECK_EQ(qv.setBaudrate(id, 5), 0);
    CHECK_EQ(qv.getBaudrate(id), 5);
    CHECK_EQ(qv.getWaitTime(id), 300);
    CHECK_EQ(qv.setWaitTime(id, 200), -1);
    CHECK_EQ(qv.setWaitTime(id, 700), 0);
    CHECK_EQ(qv.getWaitTime(id), 700);
    CHECK_EQ(qv.getIR(id), 0);
    CHECK_EQ(qv.setIR(id, 1), 0);
    CHECK_EQ(qv.getIR(id), 1);
    CHECK_EQ(qv.setPort(id, "ttyCAPI77"), 0);
    CHECK(qv.getPort(id) != NULL && strcmp(qv.getPort(id), "ttyCAPI77") == 0);
    CHECK_EQ(qv.setParameters(id, "ttyCAPI12345", 2, 0, 1500), 0);
    {
        char* port = exact_buffer(QUORVIN_PORT_SIZE);
        int speed = 7, wait = 7;
        quorvin_bool ir = 7;
        if (port != NULL) {
            CHECK_EQ(qv.getParameters(id, port, &speed, &ir, &wait), 0);
            CHECK(whole_text(port, QUORVIN_PORT_SIZE, "ttyCAPI12345") && guard_intact(port, QUORVIN_PORT_SIZE));
            CHECK(speed == 2 && ir == 0 && wait == 1500);
            free(port);
        }
    }
    /* A port name of 299 characters: the port name given back is its first 255. */
    memset(long_name, 'p', sizeof long_name - 1);
    long_name[sizeof long_name - 1] = '\0';
    CHECK_EQ(qv.setPort(id, long_name), 0);
    long_name[QUORVIN_PORT_SIZE - 1] = '\0';
    TEXT_OUT(port_of, id, QUORVIN_PORT_SIZE, long_name, 0);
    CHECK_EQ(qv.setPort(id, "ttyCAPI12345"), 0);
    CHECK_EQ(qv.getDelimiters(id, &db, &doc), 0);
    CHECK(db == '\t' && doc == '\t');
    CHECK_EQ(qv.setDelimiters(id, ';', '|'), 0);
    CHECK_EQ(qv.getDelimiters(id, &db, &doc), 0);
    CHECK(db == ';' && doc == '|');
    /* A port that is not there does not open. */
    CHECK_EQ(qv.openComm(id), -1);
    CHECK_ERROR(id, 2, NULL);
    CHECK_EQ(qv.isEnabled(id), 0);
}

/* A Windows CE/Android device: without an address it cannot connect; it has no port. */
static void lan_device(void) {
    const int id = qv.createTerminalDevice(QUORVIN_LAN_TERMINAL);
    CHECK(id > 0);
    CHECK_EQ(qv.openComm(id), -1);
    CHECK_ERROR(id, 54, kNoAddress);
    CHECK(qv.getPort(id) == NULL);
    CHECK_ERROR(id, 54, kNoAddress);
    CHECK_EQ(qv.isEnabled(id), 0);
    CHECK_EQ(qv.deleteTerminalDevice(id), 1);
}

static void scenario_basic(void) {
    int id;
    fill_fields();
    ids();
    id = 1;
    error_code_per_call(id);
    unknown_id();
    null_pointers(id);
    closed_device(id);
    lan_device();
}

/* ---------------------------------------------------------------- scenario: a DOS terminal */

static char* read_file(const char* path) {
    FILE* file = fopen(path, "rb");
    char* text;
    long n;
    if (file == NULL) return NULL;
    fseek(file, 0, SEEK_END);
    n = ftell(file);
    fseek(file, 0, SEEK_SET);
    text = (char*)calloc((size_t)n + 1, 1);
    if (text != NULL && fread(text, 1, (size_t)n, file) != (size_t)n) text[0] = 0;
    fclose(file);
    return text;
}

static void path_in(char* out, size_t size, const char* folder, const char* name) {
#if defined(_WIN32)
    snprintf(out, size, "%s\\%s", folder, name);
#else
    snprintf(out, size, "%s/%s", folder, name);
#endif
}


static void scenario_serial(const char* port, const char* folder) {
    char path[1024];
    int id, i;
    const char* first[QUORVIN_FIELDS] = {"4601234567890", MILK, "89.90", NULL, NULL, NULL, NULL, NULL};
    const char* second[QUORVIN_FIELDS] = {"short", NULL, NULL, NULL, NULL, NULL, NULL, NULL};
    const char* doc1[QUORVIN_FIELDS] = {"4600000000001", "3", NULL, NULL, NULL, NULL, NULL, NULL};
    const char* doc2[QUORVIN_FIELDS] = {"a", "", "c", NULL, NULL, NULL, NULL, NULL};
    const char* put1[QUORVIN_FIELDS] = {"k1", "v1", NULL, NULL, NULL, NULL, NULL, NULL};
    const char* put2[QUORVIN_FIELDS] = {"k2", NULL, "w2", NULL, NULL, NULL, NULL, NULL};

    id = qv.createTerminalDevice(QUORVIN_DOS_TERMINAL);
    CHECK_EQ(id, 1);
    CHECK_EQ(qv.setParameters(id, port, 1, 0, 1000), 0);
    CHECK(qv.getPort(id) != NULL && strcmp(qv.getPort(id), port) == 0);
    CHECK_EQ(qv.openComm(id), 0);
    CHECK_ERROR(id, 0, kOk);
    CHECK_EQ(qv.isEnabled(id), 1);
    CHECK_EQ(qv.pingDevice(id), 0);
    CHECK_EQ(qv.pingCradle(id), 0);
    CHECK_EQ(qv.checkVersion(id), 0);
    CHECK_EQ(qv.getFreeMemory(id), 524288);

    TEXT_OUT(serial_number_of, id, QUORVIN_SERIAL_NUMBER_SIZE, "QVCAPI-000042", 0);
    TEXT_OUT(time_of, id, QUORVIN_TIME_SIZE, "20240102030405", 0);
    TEXT_OUT(state_of, id, QUORVIN_STATE_SIZE, "READY", 0);

    /* Database 1. */
    CHECK_EQ(qv.getRecordsCount(id, 1), 2);
    fill_fields();
    fields[5] = NULL;
    CHECK_EQ(qv.getRecordDB(id, 1, fields), -1); /* refused before anything is read */
    fields[5] = field_buffers[5];
    CHECK(fields_untouched());
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 1);
    CHECK_FIELDS(first);
    TEXT_OUT(all_fields_of, id, QUORVIN_ALL_FIELDS_SIZE, "4601234567890\t\xCC\xEE\xEB\xEE\xEA\xEE\t89.90", 0);
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 1);
    CHECK_FIELDS(second);
    CHECK_EQ(qv.isDataOverrun(id), 0);
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 0); /* after the last record */
    CHECK(fields_untouched());

    /* Document 0: an empty field is an empty text. */
    CHECK_EQ(qv.getDataCount(id, 0), 2);
    fill_fields();
    CHECK_EQ(qv.getRecordDoc(id, 0, fields), 1);
    CHECK_FIELDS(doc1);
    fill_fields();
    CHECK_EQ(qv.getRecordDoc(id, 0, fields), 1);
    CHECK_FIELDS(doc2);
    fill_fields();
    CHECK_EQ(qv.getRecordDoc(id, 0, fields), 0);
    CHECK(fields_untouched());

    /* Records to database 2 (the terminal keeps them for the program that started it). */
    CHECK_EQ(qv.putRecordDB(id, 2, put1, 0), 0);
    CHECK_EQ(qv.putRecordDB(id, 2, put2, 0), 0);
    CHECK_EQ(qv.finish(id), 0);
    CHECK_EQ(qv.getRecordsCount(id, 2), 2);

    /* Files both ways. */
    path_in(path, sizeof path, folder, "db1.txt");
    CHECK_EQ(qv.baseToFile(id, 1, path), 0);
    {
        char* text = read_file(path);
        CHECK(text != NULL && strcmp(text, "4601234567890\t\xCC\xEE\xEB\xEE\xEA\xEE\t89.90\r\nshort\r\n") == 0);
        if (text != NULL) printf("db1.txt: \"%s\"\n", text);
        free(text);
    }
    path_in(path, sizeof path, folder, "doc0.txt");
    CHECK_EQ(qv.docToFile(id, 0, path), 0);
    /* A table number the terminal does not have is refused before the file
       is touched (the terminal reads one digit of it). */
    {
        static const int databases[] = {0, 4, 12, -1};
        static const int documents[] = {10, 42, -1};
        size_t k;
        char* text;
        for (k = 0; k < sizeof databases / sizeof databases[0]; ++k) {
            CHECK_EQ(qv.baseToFile(id, databases[k], path), -1);
            CHECK_ERROR(id, 14, kDatabaseRange);
        }
        for (k = 0; k < sizeof documents / sizeof documents[0]; ++k) {
            CHECK_EQ(qv.docToFile(id, documents[k], path), -1);
            CHECK_ERROR(id, 15, kDocumentRange);
        }
        text = read_file(path);
        CHECK(text != NULL && strcmp(text, "4600000000001\t3\r\na\t\tc\r\n") == 0);
        free(text);
    }
    path_in(path, sizeof path, folder, "upload.txt");
    CHECK_EQ(qv.fileToBase(id, 3, path, 0), 0);
    CHECK_EQ(qv.getRecordsCount(id, 3), 2);
    path_in(path, sizeof path, folder, "missing.txt");
    CHECK_EQ(qv.fileToBase(id, 3, path, 0), -1);

    /* A failure of the terminal's device: its code and text. */
    CHECK_EQ(qv.getRecordsCount(id, 5), -1);
    CHECK_ERROR(id, 22, kBadDatabase);

    CHECK_EQ(qv.clearDBField(id, 3, 2), 0);
    CHECK_EQ(qv.clearDoc(id, 0), 0);
    CHECK_EQ(qv.getDataCount(id, 0), 0);
    CHECK_EQ(qv.updateTime(id), 0);

    qv.closeComm(id);
    CHECK_EQ(qv.isEnabled(id), 0);
    TEXT_OUT(serial_number_of, id, QUORVIN_SERIAL_NUMBER_SIZE, NULL, -1);
    CHECK_ERROR(id, 1, kPortNotOpen);
    CHECK_EQ(qv.deleteTerminalDevice(id), 1);
    for (i = 0; i < QUORVIN_FIELDS; ++i) fields[i] = field_buffers[i];
}

/* ---------------------------------------------------------------- scenario: the longest texts and longer */

/* A text of `n` times `c`, in a buffer of its own. */
static char* repeated(char c, size_t n) {
    char* text = (char*)malloc(n + 1);
    if (text != NULL) {
        memset(text, c, n);
        text[n] = '\0';
    }
    return text;
}

/* The terminal sends the longest texts a buffer takes and longer ones; files
   hold longer lines than a record can have; a record is too long for a
   frame. Each text is whole in a buffer of exactly its size, a longer one
   fails and touches nothing, and nothing is ever written past a buffer. */
static void scenario_long(const char* port, const char* folder) {
    static const char* const names[3] = {"long300.txt", "long8192.txt", "long64000.txt"};
    char path[1024];
    char* serial = repeated('S', QUORVIN_SERIAL_NUMBER_SIZE - 1);
    char* state = repeated('T', QUORVIN_STATE_SIZE - 1);
    char* record = repeated('R', 254);
    char* line = repeated('?', QUORVIN_ALL_FIELDS_SIZE - 1); /* filled below */
    const char* longest[QUORVIN_FIELDS] = {NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL};
    int id, k;
    if (!CHECK(serial != NULL && state != NULL && record != NULL && line != NULL)) return;
    longest[0] = record;

    id = qv.createTerminalDevice(QUORVIN_DOS_TERMINAL);
    CHECK(id > 0);
    CHECK_EQ(qv.setParameters(id, port, 1, 0, 1000), 0);
    CHECK_EQ(qv.openComm(id), 0);

    /* Replies of 260 bytes, the longest a terminal's reply can be. */
    TEXT_OUT(serial_number_of, id, QUORVIN_SERIAL_NUMBER_SIZE, serial, 0);
    TEXT_OUT(state_of, id, QUORVIN_STATE_SIZE, state, 0);
    TEXT_OUT(state_of, id, QUORVIN_STATE_SIZE, "READY", 0);
    /* A reply of 300 bytes: the device's error 17, nothing written. */
    TEXT_OUT(time_of, id, QUORVIN_TIME_SIZE, NULL, -1);
    CHECK_ERROR(id, 17, NULL);

    /* The longest record a terminal's reply carries: one field of 254 bytes. */
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 1);
    CHECK_FIELDS(longest);
    TEXT_OUT(all_fields_of, id, QUORVIN_ALL_FIELDS_SIZE, record, 0);
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 0);
    /* A record of 300 bytes: the device's error 17, the buffers untouched. */
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 2, fields), -1);
    CHECK_ERROR(id, 17, NULL);
    CHECK(fields_untouched());

    /* Lines of 300, 8192 and 64000 bytes in a file: too long for a record
       (the device's error 7), nothing sent. */
    for (k = 0; k < 3; ++k) {
        char* text = exact_buffer(QUORVIN_ALL_FIELDS_SIZE);
        path_in(path, sizeof path, folder, names[k]);
        CHECK_EQ(qv.fileToBase(id, 3, path, 0), -1);
        CHECK_ERROR(id, 7, NULL);
        if (text == NULL) continue;
        CHECK_EQ(qv.getAllFields(id, text), 0);
        CHECK(memchr(text, '\0', QUORVIN_ALL_FIELDS_SIZE) != NULL && guard_intact(text, QUORVIN_ALL_FIELDS_SIZE));
        free(text);
    }
    CHECK_EQ(qv.getRecordsCount(id, 3), 0);

    /* Eight fields of 260 bytes in all make a record text of 268 bytes with
       their separators, too long for a frame (the device's error 7): the
       record text given back is its first 260 bytes. */
    {
        char* parts[QUORVIN_FIELDS];
        const char* texts[QUORVIN_FIELDS];
        size_t at = 0;
        int i;
        for (i = 0; i < QUORVIN_FIELDS; ++i) {
            const size_t n = i < 7 ? 33 : 29;
            parts[i] = repeated((char)('a' + i), n);
            texts[i] = parts[i];
            if (parts[i] == NULL) return;
            memcpy(line + at, parts[i], n < QUORVIN_ALL_FIELDS_SIZE - 1 - at ? n : QUORVIN_ALL_FIELDS_SIZE - 1 - at);
            at += n;
            if (at < QUORVIN_ALL_FIELDS_SIZE - 1) line[at++] = '\t';
        }
        CHECK_EQ(qv.putRecordDB(id, 1, texts, 0), -1);
        CHECK_ERROR(id, 7, NULL);
        TEXT_OUT(all_fields_of, id, QUORVIN_ALL_FIELDS_SIZE, line, 0);
        for (i = 0; i < QUORVIN_FIELDS; ++i) free(parts[i]);
    }

    qv.closeComm(id);
    CHECK_EQ(qv.deleteTerminalDevice(id), 1);
    free(serial);
    free(state);
    free(record);
    free(line);
}

/* ---------------------------------------------------------------- scenario: values that split, downloads that break off */

/* Device error 63 as the device names the field and the byte (code page 1251). */
static const char* const kSplitTab =
    "\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5 \xEF\xEE\xEB\xFF 2 \xF1\xEE\xE4\xE5\xF0\xE6\xE8\xF2 "
    "\xF0\xE0\xE7\xE4\xE5\xEB\xE8\xF2\xE5\xEB\xFC \xEF\xEE\xEB\xE5\xE9 \xE8\xEB\xE8 \xEF\xE5\xF0\xE5\xE2\xEE\xE4 "
    "\xF1\xF2\xF0\xEE\xEA\xE8: TAB!";
static const char* const kSplitLf =
    "\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5 \xEF\xEE\xEB\xFF 3 \xF1\xEE\xE4\xE5\xF0\xE6\xE8\xF2 "
    "\xF0\xE0\xE7\xE4\xE5\xEB\xE8\xF2\xE5\xEB\xFC \xEF\xEE\xEB\xE5\xE9 \xE8\xEB\xE8 \xEF\xE5\xF0\xE5\xE2\xEE\xE4 "
    "\xF1\xF2\xF0\xEE\xEA\xE8: LF!";

static void write_file(const char* path, const char* text) {
    FILE* file = fopen(path, "wb");
    if (!CHECK(file != NULL)) return;
    fputs(text, file);
    fclose(file);
}

static void check_file_at(const char* path, const char* expected, int line) {
    char* text = read_file(path);
    check_format_at(text != NULL && strcmp(text, expected) == 0, __FILE__, line, "file [%.60s], expected [%.60s]",
                    text != NULL ? text : "(none)", expected);
    free(text);
}
#define CHECK_FILE(path, expected) check_file_at((path), (expected), __LINE__)

/* Device error 66 (code page 1251): "Терминал назвал число записей
   <counted>, а передал <sent>!". */
static void count_differs(char* out, size_t size, long counted, long sent) {
    snprintf(out, size,
             "\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xED\xE0\xE7\xE2\xE0\xEB \xF7\xE8\xF1\xEB\xEE "
             "\xE7\xE0\xEF\xE8\xF1\xE5\xE9 %ld, \xE0 \xEF\xE5\xF0\xE5\xE4\xE0\xEB %ld!",
             counted, sent);
}

static void scenario_transfers(const char* port, const char* folder) {
    char keep[1024], expected[QUORVIN_ERROR_TEXT_SIZE];
    int id, i, r;
    const char* tab[QUORVIN_FIELDS] = {"k1", "a\tb", NULL, NULL, NULL, NULL, NULL, NULL};
    const char* lf[QUORVIN_FIELDS] = {"k2", "x", "a\nb", NULL, NULL, NULL, NULL, NULL};
    const char* cr[QUORVIN_FIELDS] = {"k3", "a\rb", NULL, NULL, NULL, NULL, NULL, NULL};
    const char* whole = "r1\ta\r\nr2\ta\r\nr3\ta\r\nr4\ta\r\nr5\ta\r\n";

    fill_fields();
    id = qv.createTerminalDevice(QUORVIN_DOS_TERMINAL);
    CHECK_EQ(qv.setParameters(id, port, 1, 0, 1000), 0);
    CHECK_EQ(qv.openComm(id), 0);

    /* A separator or a line feed inside a value: refused before anything is
       sent, the error names the field and the byte; a CR is sent as a blank. */
    CHECK_EQ(qv.putRecordDB(id, 3, tab, 0), -1);
    CHECK_ERROR(id, 63, kSplitTab);
    CHECK_EQ(qv.putRecordDB(id, 3, lf, 0), -1);
    CHECK_ERROR(id, 63, kSplitLf);
    CHECK_EQ(qv.putRecordDB(id, 3, cr, 0), 0);
    CHECK_EQ(qv.finish(id), 0);

    /* Downloads to a file that fail leave the file as it was. */
    path_in(keep, sizeof keep, folder, "keep.txt");
    write_file(keep, "old\r\n");
    CHECK_EQ(qv.baseToFile(id, 1, keep), -1); /* ERR after two records */
    CHECK_ERROR(id, 34, NULL);
    CHECK_FILE(keep, "old\r\n");
    CHECK_EQ(qv.baseToFile(id, 2, keep), -1); /* not defined */
    CHECK_ERROR(id, 27, NULL);
    CHECK_FILE(keep, "old\r\n");
    CHECK_EQ(qv.baseToFile(id, 3, keep), -1); /* a silent terminal */
    CHECK(qv.getError(id, NULL) == 50 || qv.getError(id, NULL) == 8);
    CHECK_FILE(keep, "old\r\n");
    CHECK_EQ(qv.docToFile(id, 0, keep), -1); /* OVER after two of five records */
    count_differs(expected, sizeof expected, 5, 2);
    CHECK_ERROR(id, 66, expected);
    CHECK_FILE(keep, "old\r\n");

    /* The same end of data to single reads: the third read fails. */
    for (i = 0; i < 3; ++i) CHECK_EQ(qv.getRecordDoc(id, 0, fields), 1);
    fill_fields();
    CHECK_EQ(qv.getRecordDoc(id, 0, fields), -1);
    count_differs(expected, sizeof expected, 5, 3);
    CHECK_ERROR(id, 66, expected);
    CHECK(fields_untouched());

    /* A table read whole starts from its first record, whatever single
       reads took before. */
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 1);
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 1);
    CHECK_EQ(qv.baseToFile(id, 1, keep), 0);
    CHECK_FILE(keep, whole);
    CHECK_EQ(qv.docToFile(id, 0, keep), 0);
    CHECK_FILE(keep, "d1\r\nd2\r\nd3\r\nd4\r\nd5\r\n");
    /* Read one by one: five records, then the end. */
    for (i = 0, r = 1; i < 6 && r == 1; ++i) r = qv.getRecordDB(id, 1, fields);
    CHECK_EQ(i, 6);
    CHECK_EQ(r, 0);

    qv.closeComm(id);
    CHECK_EQ(qv.deleteTerminalDevice(id), 1);
}

/* Device error 67 (code page 1251): "Терминал отказался сообщить число записей!". */
static const char* const kCountRefused =
    "\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xEE\xF2\xEA\xE0\xE7\xE0\xEB\xF1\xFF \xF1\xEE\xEE\xE1\xF9\xE8\xF2\xFC "
    "\xF7\xE8\xF1\xEB\xEE \xE7\xE0\xEF\xE8\xF1\xE5\xE9!";
/* Device error 68 (code page 1251): "Запись 2 терминала: полей 10, в записи не больше 8!". */
static const char* const kTenFields =
    "\xC7\xE0\xEF\xE8\xF1\xFC 2 \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0: \xEF\xEE\xEB\xE5\xE9 10, "
    "\xE2 \xE7\xE0\xEF\xE8\xF1\xE8 \xED\xE5 \xE1\xEE\xEB\xFC\xF8\xE5 8!";

/* Counts and records against a terminal whose database 1 holds a, b / ten
   fields / c and whose document 0 holds d1..d5, with scripted answers to the
   count requests (see the test that starts it): a count that differs from
   the records sent, either way, or that the terminal refuses, fails the
   download by name and leaves the file as it was; a file takes a record of
   ten fields whole, a record read refuses it by name. */
static void scenario_counts(const char* port, const char* folder) {
    static const struct {
        int document; /* docToFile of document 0, else baseToFile of database 2 */
        long code, counted, sent;
    } broken[] = {
        {1, 66, 3, 5}, /* GDC0 answered 3 */
        {1, 66, 7, 5}, /* GDC0 answered 7 */
        {1, 67, 0, 0}, /* GDC0 answered NAK */
        {0, 67, 0, 0}, /* GRC2 answered NAK */
        {0, 67, 0, 0}, /* GRC2 answered ERR */
    };
    char keep[1024], expected[QUORVIN_ERROR_TEXT_SIZE];
    size_t k;
    int id = qv.createTerminalDevice(QUORVIN_DOS_TERMINAL);
    CHECK_EQ(qv.setParameters(id, port, 1, 0, 1000), 0);
    CHECK_EQ(qv.openComm(id), 0);
    path_in(keep, sizeof keep, folder, "counts.txt");
    write_file(keep, "old\r\n");
    for (k = 0; k < sizeof broken / sizeof broken[0]; ++k) {
        CHECK_EQ(broken[k].document ? qv.docToFile(id, 0, keep) : qv.baseToFile(id, 2, keep), -1);
        if (broken[k].code == 66) {
            count_differs(expected, sizeof expected, broken[k].counted, broken[k].sent);
            CHECK_ERROR(id, 66, expected);
        } else {
            CHECK_ERROR(id, 67, kCountRefused);
        }
        CHECK_FILE(keep, "old\r\n");
    }
    CHECK_EQ(qv.docToFile(id, 0, keep), 0);
    CHECK_FILE(keep, "d1\r\nd2\r\nd3\r\nd4\r\nd5\r\n");
    /* Every field of the record of ten goes to the file. */
    CHECK_EQ(qv.baseToFile(id, 1, keep), 0);
    CHECK_FILE(keep, "a\tb\r\n1\t2\t3\t4\t5\t6\t7\t8\tNINTH\tTENTH\r\nc\r\n");
    /* Read one by one, it is refused. */
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields), 1);
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields), -1);
    CHECK_ERROR(id, 68, kTenFields);
    CHECK(fields_untouched());
    qv.closeComm(id);
    CHECK_EQ(qv.deleteTerminalDevice(id), 1);
}

/* A Windows CE/Android device that reaches no terminal (the interface gives
   it no address): its table files are fetched first, so they stay as they
   were; a value that would split a line of the exchange file spoils the
   upload, which then sends nothing. */
static void scenario_lanfiles(const char* folder) {
    char keep[1024];
    const char* tab[QUORVIN_FIELDS] = {"k1", "a\tb", NULL, NULL, NULL, NULL, NULL, NULL};
    const char* clean[QUORVIN_FIELDS] = {"k2", "b", NULL, NULL, NULL, NULL, NULL, NULL};
    const int id = qv.createTerminalDevice(QUORVIN_LAN_TERMINAL);
    CHECK(id > 0);
    path_in(keep, sizeof keep, folder, "keep.txt");
    write_file(keep, "old\r\n");
    CHECK_EQ(qv.baseToFile(id, 1, keep), -1);
    CHECK(qv.getError(id, NULL) != 0);
    CHECK_FILE(keep, "old\r\n");
    CHECK_EQ(qv.docToFile(id, 0, keep), -1);
    CHECK(qv.getError(id, NULL) != 0);
    CHECK_FILE(keep, "old\r\n");
    /* A record read that reaches no terminal fails; it is not the end. */
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields), -1);
    CHECK(qv.getError(id, NULL) != 0);
    CHECK(fields_untouched());

    CHECK_EQ(qv.putRecordDB(id, 1, tab, 0), -1);
    CHECK_ERROR(id, 63, kSplitTab);
    CHECK_EQ(qv.putRecordDB(id, 1, clean, 0), -1); /* the upload is spoiled until finish */
    CHECK_ERROR(id, 63, kSplitTab);
    CHECK_EQ(qv.finish(id), -1);
    CHECK_ERROR(id, 63, kSplitTab);
    CHECK_EQ(qv.putRecordDB(id, 1, clean, 0), 0); /* a new upload */
    CHECK_EQ(qv.finish(id), -1);                   /* no terminal */
    CHECK_ERROR(id, 9, NULL);
    /* A text file: sent as an exchange file, which reaches no terminal. */
    path_in(keep, sizeof keep, folder, "lan_upload.txt");
    write_file(keep, "a\tb\r\n");
    CHECK_EQ(qv.fileToBase(id, 1, keep, 0), -1);
    CHECK_ERROR(id, 9, NULL);
    CHECK_EQ(qv.deleteTerminalDevice(id), 1);
}

/* ---------------------------------------------------------------- scenario: lines of a text file */

/* Device error 63 for a line of a file (code page 1251): "Строка <line>
   файла: полей <fields>, в записи не больше 8!". */
static void line_refusal(char* out, size_t size, int line, int count) {
    snprintf(out, size,
             "\xD1\xF2\xF0\xEE\xEA\xE0 %d \xF4\xE0\xE9\xEB\xE0: \xEF\xEE\xEB\xE5\xE9 %d, "
             "\xE2 \xE7\xE0\xEF\xE8\xF1\xE8 \xED\xE5 \xE1\xEE\xEB\xFC\xF8\xE5 8!",
             line, count);
}

/* Device error 63 for a line of a file with a CR that does not end it (code
   page 1251): "Строка <line> файла: символ CR не в конце строки!". */
static void cr_refusal(char* out, size_t size, int line) {
    snprintf(out, size,
             "\xD1\xF2\xF0\xEE\xEA\xE0 %d \xF4\xE0\xE9\xEB\xE0: \xF1\xE8\xEC\xE2\xEE\xEB CR "
             "\xED\xE5 \xE2 \xEA\xEE\xED\xF6\xE5 \xF1\xF2\xF0\xEE\xEA\xE8!",
             line);
}

/* A text file's lines go to the terminal as they stand, each one record; a
   line ends at LF, the CR of a CR LF line end being part of the line end. A
   line with more fields than a record has (eight; empty fields at its end
   do not count) would lose the rest, and a line with any other CR would
   reach the terminal changed or split: the file is refused before anything
   of it is sent, with device error 63 naming the line (its number in the
   file, blank lines counted) and its fields. The DOS terminal's database 1 keeps
   what the file taken first gave (the program that started the terminal
   checks its records); a Windows CE/Android device reaches no terminal, so
   a file it takes fails only when it is sent (error 9). */
static void scenario_filelines(const char* port, const char* folder) {
    static const struct {
        int lan;         /* a Windows CE/Android device, else the DOS terminal */
        const char* what;
        const char* text;
        int line, count; /* the line refused and its fields (0: for a CR); 0: the file is taken */
    } cases[] = {
        {0, "eight fields, empty ones in place and at the end",
         "1\t2\t3\t4\t5\t6\t7\t8\r\nk\t\t\t\t\t\t\tz\r\n\tb\t\t\t\r\nm\tn\to\tp\tq\tr\ts\tt\t\t\t\r\n", 0, 0},
        {0, "a ninth field", "a\tb\r\n1\t2\t3\t4\t5\t6\t7\t8\t9\r\n", 2, 9},
        {0, "a ninth field behind empty ones", "1\t\t\t\t\t\t\t\t9\n", 1, 9},
        {0, "blank lines count", "a\r\n\r\nb\n\nc\nx\t\t\t\t\t\t\t\t\t\t\tz", 6, 12},
        {0, "a CR inside a field", "24\tMilk\t10\t2\r\n24\tBr\read\t20\t3\r\n", 2, 0},
        {0, "CR line ends without LF", "a\tb\rc\td\r", 1, 0},
        {0, "a CR before the CR LF line end", "a\r\nb\r\r\n", 2, 0},
        {1, "eight fields", "1\t2\t3\t4\t5\t6\t7\t8\r\n", 0, 0},
        {1, "a ninth field", "a\r\n1\t2\t3\t4\t5\t6\t7\t8\t9\r\n", 2, 9},
        {1, "a CR inside a field", "24\tMilk\t10\t2\r\n24\tBr\read\t20\t3\r\n", 2, 0},
        {1, "a CR that ends the file", "a\r\nb\r", 2, 0},
    };
    char path[1024], expected[256];
    size_t k;
    const int dos = qv.createTerminalDevice(QUORVIN_DOS_TERMINAL);
    const int lan = qv.createTerminalDevice(QUORVIN_LAN_TERMINAL);
    CHECK(dos > 0 && lan > 0);
    CHECK_EQ(qv.setParameters(dos, port, 1, 0, 1000), 0);
    CHECK_EQ(qv.openComm(dos), 0);
    path_in(path, sizeof path, folder, "lines.txt");
    for (k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const int id = cases[k].lan ? lan : dos;
        int result;
        write_file(path, cases[k].text);
        result = qv.fileToBase(id, 1, path, 0);
        if (cases[k].line == 0) {
            check_long_at(result, cases[k].lan ? -1 : 0, __FILE__, __LINE__, cases[k].what);
            check_long_at(qv.getError(id, NULL), cases[k].lan ? 9 : 0, __FILE__, __LINE__, cases[k].what);
        } else {
            check_long_at(result, -1, __FILE__, __LINE__, cases[k].what);
            if (cases[k].count == 0)
                cr_refusal(expected, sizeof expected, cases[k].line);
            else
                line_refusal(expected, sizeof expected, cases[k].line, cases[k].count);
            check_error_at(id, 63, expected, __LINE__);
        }
        /* What the first file gave stays on the terminal: no refused file
           reached it (its first record would have emptied the database). */
        if (!cases[k].lan) check_long_at(qv.getRecordsCount(dos, 1), 4, __FILE__, __LINE__, cases[k].what);
    }
    qv.closeComm(dos);
    CHECK_EQ(qv.deleteTerminalDevice(dos), 1);
    CHECK_EQ(qv.deleteTerminalDevice(lan), 1);
}

/* ---------------------------------------------------------------- scenario: port names */

typedef int (*test_hook)(const char*, const char*);

static void scenario_ports(char** names, int count, const char* ttyRoot) {
    CStrArray* list = (CStrArray*)&list; /* not null: the function must set it */
    int i;
    if (ttyRoot != NULL) {
        test_hook hook = NULL;
        void (*address)(void) = capi_function(library, "QuorvinTestHook");
        memcpy(&hook, &address, sizeof hook);
        CHECK(hook != NULL);
        if (hook != NULL) CHECK_EQ(hook("tty-root", ttyRoot), 0);
    }
    if (count == 0) {
        CHECK_EQ(qv.getSerialPortNames(&list), -1);
        CHECK(list == NULL);
        return;
    }
    CHECK_EQ(qv.getSerialPortNames(&list), 0);
    CHECK(list != NULL);
    if (list == NULL) return;
    CHECK(list->count >= (quorvin_uint64)count);
    for (i = 0; i < (int)list->count; ++i) printf("port %d: %s\n", i, list->items[i]);
    for (i = 0; i < count; ++i) {
        quorvin_uint64 k;
        int found = 0;
        for (k = 0; k < list->count; ++k)
            if (strcmp(list->items[k], names[i]) == 0) found = 1;
        check_at(found, __FILE__, __LINE__, names[i]);
    }
    CHECK_EQ(qv.freeCStrArray(&list), 0);
    CHECK(list == NULL);
}

/* ---------------------------------------------------------------- main */

int main(int argc, char** argv) {
    int i;
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s LIBRARY basic | serial PORT FOLDER | long PORT FOLDER | transfers PORT FOLDER | "
                "counts PORT FOLDER | lanfiles FOLDER | filelines PORT FOLDER | ports [--tty-root DIR] NAME...|--none ...\n",
                argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    library = capi_load(argv[1]);
    if (library == NULL) {
        printf("FAIL cannot load %s: %s\n", argv[1], capi_error());
        return 1;
    }
    if (load_functions() != 0) return 1;

    for (i = 2; i < argc;) {
        qv.clearAllTerminalDevices();
        if (strcmp(argv[i], "basic") == 0) {
            scenario_basic();
            i += 1;
        } else if (strcmp(argv[i], "serial") == 0 && i + 2 < argc) {
            scenario_serial(argv[i + 1], argv[i + 2]);
            i += 3;
        } else if (strcmp(argv[i], "long") == 0 && i + 2 < argc) {
            scenario_long(argv[i + 1], argv[i + 2]);
            i += 3;
        } else if (strcmp(argv[i], "transfers") == 0 && i + 2 < argc) {
            scenario_transfers(argv[i + 1], argv[i + 2]);
            i += 3;
        } else if (strcmp(argv[i], "counts") == 0 && i + 2 < argc) {
            scenario_counts(argv[i + 1], argv[i + 2]);
            i += 3;
        } else if (strcmp(argv[i], "lanfiles") == 0 && i + 1 < argc) {
            scenario_lanfiles(argv[i + 1]);
            i += 2;
        } else if (strcmp(argv[i], "filelines") == 0 && i + 2 < argc) {
            scenario_filelines(argv[i + 1], argv[i + 2]);
            i += 3;
        } else if (strcmp(argv[i], "ports") == 0) {
            const char* root = NULL;
            int first, count = 0;
            ++i;
            if (i + 1 < argc && strcmp(argv[i], "--tty-root") == 0) {
                root = argv[i + 1];
                i += 2;
            }
            first = i;
            if (i < argc && strcmp(argv[i], "--none") == 0) {
                ++i;
                first = i;
            } else {
                while (i < argc && strcmp(argv[i], "basic") != 0 && strcmp(argv[i], "serial") != 0 &&
                       strcmp(argv[i], "long") != 0 && strcmp(argv[i], "ports") != 0 &&
                       strcmp(argv[i], "transfers") != 0 && strcmp(argv[i], "counts") != 0 &&
                       strcmp(argv[i], "lanfiles") != 0 &&
                       strcmp(argv[i], "filelines") != 0) {
                    ++i;
                    ++count;
                }
            }
            scenario_ports(argv + first, count, root);
        } else {
            fprintf(stderr, "unknown scenario or arguments: %s\n", argv[i]);
            return 2;
        }
    }
    qv.clearAllTerminalDevices();
    /* The library stays loaded: the interface's state lives until the process
       ends, as the devices a program leaves in it do. */
    return capi_report();
}
