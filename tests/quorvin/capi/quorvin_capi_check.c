/* quorvin_capi_check: drives the older driver's library through its C
 * interface only, as a C program would, and checks results, error codes and
 * texts, and every buffer rule with sentinel-filled buffers.
 *
 *   quorvin_capi_check LIBRARY SCENARIO [ARGS] [SCENARIO [ARGS]] ...
 *
 *   basic                 no terminal: IDs, the interface's errors, null
 *                         pointers and buffer sizes, settings, a LAN device
 *   serial PORT FOLDER    a simulated DOS terminal on the port (the driver's
 *                         port name): queries, records both ways, files in
 *                         FOLDER (written there: upload.txt; read back:
 *                         db1.txt, doc0.txt)
 *   ports [--tty-root DIR] NAME... | --none
 *                         the port names (NAME... among them, or none at
 *                         all); --tty-root sets the port folders of the test
 *                         build of the library first (QuorvinTestHook)
 *
 * The scenarios run in the order given in one process; each one starts with
 * no device. Prints one line per failed check and "CHECKS <n> FAILED <m>" at
 * the end; the exit status is 0 when nothing failed. The terminal's contents
 * are set by the program that starts the simulator:
 *   serial number QVCAPI-000042, clock 20240102030405, state READY, free
 *   memory 524288; database 1: "4601234567890<TAB>Молоко<TAB>89.90" and
 *   "short"; document 0: "4600000000001<TAB>3" and "a<TAB><TAB>c".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capi_checks.h"
#include "capi_loader.h"
#include "older_driver/include/quorvin.h"

/* ---------------------------------------------------------------- the functions */

#define QV_FUNCTIONS(X)                                                                                      \
    X(createTerminalDevice) X(deleteTerminalDevice) X(clearAllTerminalDevices) X(openComm) X(closeComm)     \
    X(isEnabled) X(pingDevice) X(pingCradle) X(getFreeMemory) X(getSerialNumber) X(getTime) X(updateTime)  \
    X(getCurrentState) X(checkVersion) X(fileToBase) X(baseToFile) X(docToFile) X(getDataCount)            \
    X(getRecordsCount) X(clearDB) X(clearDoc) X(clearDBField) X(getAllFields) X(getRecordDB)               \
    X(getRecordDoc) X(putRecordDB) X(isDataOverrun) X(finish) X(getPort) X(setPort) X(getBaudrate)         \
    X(setBaudrate) X(getIR) X(setIR) X(getWaitTime) X(setWaitTime) X(setParameters) X(getParameters)       \
    X(getDelimiters) X(setDelimiters) X(getError) X(getSerialPortNames) X(freeCStrArray)

/* One pointer per function, typed by the header's declaration. */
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

/* The rule of every text output: in a buffer of `size` bytes (with 16
   sentinel bytes after it) the text cut to size - 1 bytes and a terminator;
   a UTF-8 text is cut before a character that does not fit whole. */
static int cut_text_as(const char* buffer, size_t size, const char* text, int utf8) {
    size_t n = strlen(text) < size - 1 ? strlen(text) : size - 1;
    if (utf8)
        while (n > 0 && n < strlen(text) && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
    return memcmp(buffer, text, n) == 0 && buffer[n] == 0 && untouched(buffer, n + 1, size + 16);
}
static int cut_text(const char* buffer, size_t size, const char* text) { return cut_text_as(buffer, size, text, 0); }

/* Calls `get` with buffers of several sizes around the text's length and
   checks the rule each time; the result of every call must be `result`. */
typedef int (*text_getter)(int id, char* buffer, unsigned size);
static void text_rule_at(text_getter get, int id, const char* text, int result, int utf8, int line) {
    char buffer[BIG + 16];
    const size_t n = strlen(text);
    size_t sizes[6];
    size_t k;
    sizes[0] = 1;
    sizes[1] = 2;
    sizes[2] = n / 2 + 1;
    sizes[3] = n;
    sizes[4] = n + 1;
    sizes[5] = BIG;
    for (k = 0; k < 6; ++k) {
        if (sizes[k] == 0) continue;
        fill(buffer, sizeof buffer);
        check_long_at(get(id, buffer, (unsigned)sizes[k]), result, __FILE__, line, "text getter result");
        check_at(cut_text_as(buffer, sizes[k], text, utf8), __FILE__, line, text);
        if (!cut_text_as(buffer, sizes[k], text, utf8)) printf("  size %u: \"%.60s\"\n", (unsigned)sizes[k], buffer);
    }
}
#define TEXT_RULE(get, id, text, result) text_rule_at((get), (id), (text), (result), 0, __LINE__)
/* The interface's own texts: UTF-8 in the Linux libraries. */
#if defined(_WIN32)
#define OWN_TEXT_RULE(get, id, text, result) text_rule_at((get), (id), (text), (result), 0, __LINE__)
#else
#define OWN_TEXT_RULE(get, id, text, result) text_rule_at((get), (id), (text), (result), 1, __LINE__)
#endif

/* The error code and text. */
static char error_text[BIG];
static void check_error_at(int id, int code, const char* text, int line) {
    fill(error_text, sizeof error_text);
    check_long_at(qv.getError(id, error_text, sizeof error_text), code, __FILE__, line, "getError");
    if (text != NULL) {
        check_at(whole_text(error_text, sizeof error_text, text), __FILE__, line, text);
        if (!whole_text(error_text, sizeof error_text, text)) printf("  error text: \"%.80s\"\n", error_text);
    }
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
static const char* const kBufferSize = "\xD0\xE0\xE7\xEC\xE5\xF0 \xE1\xF3\xF4\xE5\xF0\xE0 \xF0\xE0\xE2\xE5\xED \xED\xF3\xEB\xFE";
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
static const char* const kBufferSize =
    "\xD0\xA0\xD0\xB0\xD0\xB7\xD0\xBC\xD0\xB5\xD1\x80 \xD0\xB1\xD1\x83\xD1\x84\xD0\xB5\xD1\x80\xD0\xB0 "
    "\xD1\x80\xD0\xB0\xD0\xB2\xD0\xB5\xD0\xBD \xD0\xBD\xD1\x83\xD0\xBB\xD1\x8E";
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
static int error_of(int id, char* buffer, unsigned size) { return qv.getError(id, buffer, size); }
static int serial_number_of(int id, char* buffer, unsigned size) { return qv.getSerialNumber(id, buffer, size); }
static int time_of(int id, char* buffer, unsigned size) { return qv.getTime(id, buffer, size); }
static int state_of(int id, char* buffer, unsigned size) { return qv.getCurrentState(id, buffer, size); }
static int all_fields_of(int id, char* buffer, unsigned size) { return qv.getAllFields(id, buffer, size); }


/* Eight sentinel-filled field buffers. */
static char field_buffers[QUORVIN_FIELDS][BIG + 16];
static char* fields[QUORVIN_FIELDS];

static void fill_fields(void) {
    int i;
    for (i = 0; i < QUORVIN_FIELDS; ++i) {
        fill(field_buffers[i], BIG + 16);
        fields[i] = field_buffers[i];
    }
}
static int fields_untouched(void) {
    int i;
    for (i = 0; i < QUORVIN_FIELDS; ++i)
        if (!untouched(field_buffers[i], 0, BIG + 16)) return 0;
    return 1;
}
/* Fields 1..8 hold the texts (cut to `size` - 1 bytes), every one terminated. */
static void check_fields_at(const char* const* expected, size_t size, int line) {
    int i;
    for (i = 0; i < QUORVIN_FIELDS; ++i) {
        const char* text = expected[i] != NULL ? expected[i] : "";
        check_at(cut_text(field_buffers[i], size, text), __FILE__, line, text);
        if (!cut_text(field_buffers[i], size, text)) printf("  field %d: \"%.40s\"\n", i + 1, field_buffers[i]);
    }
}
#define CHECK_FIELDS(expected, size) check_fields_at((expected), (size), __LINE__)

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

    CHECK_EQ(qv.getRecordDB(id, 4, fields, 10), -1);
    CHECK_ERROR(id, QUORVIN_ERROR_DATABASE_RANGE, kDatabaseRange);
    CHECK_EQ(qv.getRecordDB(id, 0, fields, 10), -1);
    CHECK_ERROR(id, QUORVIN_ERROR_DATABASE_RANGE, kDatabaseRange);
    CHECK_EQ(qv.getRecordDoc(id, 10, fields, 10), -1);
    CHECK_ERROR(id, QUORVIN_ERROR_DOCUMENT_RANGE, kDocumentRange);
    CHECK_EQ(qv.getRecordDoc(id, -1, fields, 10), -1);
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

    /* The interface's texts obey the buffer rule too; a cut UTF-8 text ends
       on a whole character. */
    CHECK_EQ(qv.createTerminalDevice(2), -1);
    OWN_TEXT_RULE(error_of, id, kNoMemory, QUORVIN_ERROR_NO_MEMORY);
#if !defined(_WIN32)
    {
        char buffer[8];
        fill(buffer, sizeof buffer);
        CHECK_EQ(qv.getError(id, buffer, 4), QUORVIN_ERROR_NO_MEMORY);
        CHECK(whole_text(buffer, sizeof buffer, "\xD0\x9E")); /* 3 bytes of room: one letter of 2 */
        fill(buffer, sizeof buffer);
        CHECK_EQ(qv.getError(id, buffer, 2), QUORVIN_ERROR_NO_MEMORY);
        CHECK(whole_text(buffer, sizeof buffer, ""));
    }
#endif
    CHECK_EQ(qv.getError(id, NULL, 0), QUORVIN_ERROR_NO_MEMORY);
    fill(error_text, 8);
    CHECK_EQ(qv.getError(id, error_text, 0), QUORVIN_ERROR_NO_MEMORY);
    CHECK(untouched(error_text, 0, 8));
}

/* Every function on an ID without a device: -1 (0 for deleting) and error 1. */
static void unknown_id(void) {
    const int id = 99;
    char buffer[16];
    char a = SENTINEL, b = SENTINEL;
    int speed = 7, wait = 7;
    quorvin_bool ir = 7;
    const char* texts[QUORVIN_FIELDS] = {"a", "b", NULL, NULL, NULL, NULL, NULL, NULL};
    int results[40];
    int n = 0, i;
    fill(buffer, sizeof buffer);
    fill_fields();
    results[n++] = qv.openComm(id);
    results[n++] = qv.isEnabled(id);
    results[n++] = qv.pingDevice(id);
    results[n++] = qv.pingCradle(id);
    results[n++] = qv.getFreeMemory(id);
    results[n++] = qv.getSerialNumber(id, buffer, sizeof buffer);
    results[n++] = qv.getTime(id, buffer, sizeof buffer);
    results[n++] = qv.updateTime(id);
    results[n++] = qv.getCurrentState(id, buffer, sizeof buffer);
    results[n++] = qv.checkVersion(id);
    results[n++] = qv.fileToBase(id, 1, "capi-none.txt", 0);
    results[n++] = qv.baseToFile(id, 1, "capi-none.txt");
    results[n++] = qv.docToFile(id, 0, "capi-none.txt");
    results[n++] = qv.getDataCount(id, 0);
    results[n++] = qv.getRecordsCount(id, 1);
    results[n++] = qv.clearDB(id, 1);
    results[n++] = qv.clearDoc(id, 0);
    results[n++] = qv.clearDBField(id, 1, 1);
    results[n++] = qv.getAllFields(id, buffer, sizeof buffer);
    results[n++] = qv.getRecordDB(id, 1, fields, BIG);
    results[n++] = qv.getRecordDoc(id, 0, fields, BIG);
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
    results[n++] = qv.getParameters(id, buffer, sizeof buffer, &speed, &ir, &wait);
    results[n++] = qv.getDelimiters(id, &a, &b);
    results[n++] = qv.setDelimiters(id, ';', ';');
    for (i = 0; i < n; ++i) {
        if (results[i] != -1) printf("unknown ID case %d gave %d\n", i, results[i]);
        CHECK_EQ(results[i], -1);
    }
    CHECK_ERROR(id, QUORVIN_ERROR_NO_DEVICE, kNoDevice);
    CHECK(untouched(buffer, 0, sizeof buffer));
    CHECK(fields_untouched());
    CHECK(a == SENTINEL && b == SENTINEL && speed == 7 && wait == 7 && ir == 7);
}

/* A required pointer that is null, or a buffer without room: refused, and
   nothing else happens. */
static void null_pointers_and_sizes(int id) {
    char buffer[16];
    char c = SENTINEL;
    int speed = 7, wait = 7;
    quorvin_bool ir = 7;
    const char* texts[QUORVIN_FIELDS] = {"a", NULL, NULL, NULL, NULL, NULL, NULL, NULL};
    int results[40];
    int n = 0, i;

    fill_fields();
    fields[3] = NULL;
    results[n++] = qv.getRecordDB(id, 1, fields, BIG);
    results[n++] = qv.getRecordDoc(id, 0, fields, BIG);
    fields[3] = field_buffers[3];
    results[n++] = qv.getRecordDB(id, 1, NULL, BIG);
    results[n++] = qv.getRecordDoc(id, 0, NULL, BIG);
    results[n++] = qv.getSerialNumber(id, NULL, 10);
    results[n++] = qv.getTime(id, NULL, 10);
    results[n++] = qv.getCurrentState(id, NULL, 10);
    results[n++] = qv.getAllFields(id, NULL, 10);
    results[n++] = qv.getParameters(id, NULL, 10, &speed, &ir, &wait);
    results[n++] = qv.getParameters(id, buffer, sizeof buffer, NULL, &ir, &wait);
    results[n++] = qv.getParameters(id, buffer, sizeof buffer, &speed, NULL, &wait);
    results[n++] = qv.getParameters(id, buffer, sizeof buffer, &speed, &ir, NULL);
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
    CHECK(c == SENTINEL && speed == 7 && wait == 7 && ir == 7);

    /* Size 0: no room even for the terminator. */
    n = 0;
    fill(buffer, sizeof buffer);
    results[n++] = qv.getSerialNumber(id, buffer, 0);
    results[n++] = qv.getTime(id, buffer, 0);
    results[n++] = qv.getCurrentState(id, buffer, 0);
    results[n++] = qv.getAllFields(id, buffer, 0);
    results[n++] = qv.getParameters(id, buffer, 0, &speed, &ir, &wait);
    results[n++] = qv.getRecordDB(id, 1, fields, 0);
    results[n++] = qv.getRecordDoc(id, 0, fields, 0);
    for (i = 0; i < n; ++i) {
        if (results[i] != -1) printf("size 0 case %d gave %d\n", i, results[i]);
        CHECK_EQ(results[i], -1);
    }
    CHECK_ERROR(id, QUORVIN_ERROR_BUFFER_SIZE, kBufferSize);
    CHECK(untouched(buffer, 0, sizeof buffer));
    CHECK(fields_untouched());
    CHECK(speed == 7 && wait == 7 && ir == 7);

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
    char buffer[BIG + 16];
    char db = SENTINEL, doc = SENTINEL;
    int speed = 7, wait = 7;
    quorvin_bool ir = 7;

    CHECK_EQ(qv.isEnabled(id), 0);
    fill(buffer, sizeof buffer);
    CHECK_EQ(qv.getSerialNumber(id, buffer, sizeof buffer), -1);
    CHECK(untouched(buffer, 0, sizeof buffer));
    CHECK_ERROR(id, 1, kPortNotOpen);
    CHECK_EQ(qv.getTime(id, buffer, sizeof buffer), -1);
    CHECK_EQ(qv.getCurrentState(id, buffer, sizeof buffer), -1);
    CHECK(untouched(buffer, 0, sizeof buffer));
    /* The record text: that of the refused putRecordDB, cut and terminated. */
    TEXT_RULE(all_fields_of, id, "a\t", 0);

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
    fill(buffer, sizeof buffer);
    CHECK_EQ(qv.getParameters(id, buffer, sizeof buffer, &speed, &ir, &wait), 0);
    CHECK(whole_text(buffer, sizeof buffer, "ttyCAPI12345"));
    CHECK(speed == 2 && ir == 0 && wait == 1500);
    {
        size_t sizes[4] = {1, 4, 12, 13};
        size_t k;
        for (k = 0; k < 4; ++k) {
            fill(buffer, sizeof buffer);
            CHECK_EQ(qv.getParameters(id, buffer, (unsigned)sizes[k], &speed, &ir, &wait), 0);
            CHECK(cut_text(buffer, sizes[k], "ttyCAPI12345"));
        }
    }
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
    TEXT_RULE(error_of, id, kNoAddress, 54);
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
    null_pointers_and_sizes(id);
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
    char buffer[BIG + 16];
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

    TEXT_RULE(serial_number_of, id, "QVCAPI-000042", 0);
    TEXT_RULE(time_of, id, "20240102030405", 0);
    TEXT_RULE(state_of, id, "READY", 0);

    /* Database 1, field buffers of 4 bytes: each field cut and terminated. */
    CHECK_EQ(qv.getRecordsCount(id, 1), 2);
    fill_fields();
    fields[5] = NULL;
    CHECK_EQ(qv.getRecordDB(id, 1, fields, 4), -1); /* refused before anything is read */
    fields[5] = field_buffers[5];
    CHECK(fields_untouched());
    CHECK_EQ(qv.getRecordDB(id, 1, fields, 4), 1);
    CHECK_FIELDS(first, 4);
    TEXT_RULE(all_fields_of, id, "4601234567890\t\xCC\xEE\xEB\xEE\xEA\xEE\t89.90", 0);
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields, BIG), 1);
    CHECK_FIELDS(second, BIG);
    CHECK_EQ(qv.isDataOverrun(id), 0);
    fill_fields();
    CHECK_EQ(qv.getRecordDB(id, 1, fields, BIG), 0); /* after the last record */
    CHECK(fields_untouched());

    /* Document 0, large buffers: at most 256 bytes each; an empty field is an empty text. */
    CHECK_EQ(qv.getDataCount(id, 0), 2);
    fill_fields();
    CHECK_EQ(qv.getRecordDoc(id, 0, fields, BIG), 1);
    CHECK_FIELDS(doc1, BIG);
    fill_fields();
    CHECK_EQ(qv.getRecordDoc(id, 0, fields, BIG), 1);
    CHECK_FIELDS(doc2, BIG);
    fill_fields();
    CHECK_EQ(qv.getRecordDoc(id, 0, fields, BIG), 0);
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

    /* A failure of the terminal's device: its code and text, with the buffer rule. */
    CHECK_EQ(qv.getRecordsCount(id, 5), -1);
    CHECK_ERROR(id, 22, kBadDatabase);
    {
        size_t sizes[3] = {1, 10, 31};
        size_t k;
        for (k = 0; k < 3; ++k) {
            fill(buffer, sizeof buffer);
            CHECK_EQ(qv.getError(id, buffer, (unsigned)sizes[k]), 22);
            CHECK(cut_text(buffer, sizes[k], kBadDatabase));
        }
    }

    CHECK_EQ(qv.clearDBField(id, 3, 2), 0);
    CHECK_EQ(qv.clearDoc(id, 0), 0);
    CHECK_EQ(qv.getDataCount(id, 0), 0);
    CHECK_EQ(qv.updateTime(id), 0);

    qv.closeComm(id);
    CHECK_EQ(qv.isEnabled(id), 0);
    fill(buffer, sizeof buffer);
    CHECK_EQ(qv.getSerialNumber(id, buffer, sizeof buffer), -1);
    CHECK(untouched(buffer, 0, sizeof buffer));
    CHECK_ERROR(id, 1, kPortNotOpen);
    CHECK_EQ(qv.deleteTerminalDevice(id), 1);
    for (i = 0; i < QUORVIN_FIELDS; ++i) fields[i] = field_buffers[i];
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
        fprintf(stderr, "usage: %s LIBRARY basic | serial PORT FOLDER | ports [--tty-root DIR] NAME...|--none ...\n",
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
                       strcmp(argv[i], "ports") != 0) {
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
