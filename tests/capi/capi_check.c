/* tamsel_capi_check: drives the driver library through its C interface only,
 * as a C program would, and checks results, error texts and every buffer rule
 * with sentinel-filled buffers.
 *
 *   tamsel_capi_check LIBRARY basic
 *   tamsel_capi_check LIBRARY serial PORT1 PORT2   (two simulated DOS terminals)
 *   tamsel_capi_check LIBRARY cyrillic PORT HEX    (a simulated DOS terminal whose
 *       database 1 holds "222;два"; HEX: a text in the program's own encoding)
 *   tamsel_capi_check LIBRARY utf8 PORT            (under UTF-8: a simulated DOS terminal
 *       whose database 1 holds "221;ВЁ")
 *   tamsel_capi_check LIBRARY framing PORT FOLDER  (a simulated DOS terminal whose
 *       databases 1 and 2 are empty, delimiter ";"; text files in FOLDER)
 *   tamsel_capi_check LIBRARY lan ADDRESS PORT     (a simulated LAN terminal)
 *
 * Each scenario runs in a fresh process, so the first call of the process is
 * the first call of the library. Prints one line per failed check and
 * "CHECKS <n> FAILED <m>" at the end; the exit status is 0 when nothing failed.
 * The terminals' contents are set by the program that starts the simulators.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "capi_checks.h"
#include "capi_loader.h"
#include "driver/host/include/tamsel_wqt.h"

/* ---------------------------------------------------------------- the functions */

#define WQT_FUNCTIONS(X) \
    X(WQTGetError) X(WQTGetErrorW) X(WQTGetComList) X(WQTGetComListW) X(WQTLanConnect) X(WQTOpenCom) \
    X(WQTOpenComStr) X(WQTOpenComStrW) X(WQTCloseCom) X(WQTChooseWQT) X(WQTGetIDWQT) X(WQTPingWQT) \
    X(WQTPingIRCradle) X(WQTGetFreeMemory) X(WQTGetFreeMemorySD) X(WQTGetSerialNumber) \
    X(WQTGetSerialNumberW) X(WQTGetTime) X(WQTGetTimeW) X(WQTUpdateTime) X(WQTGetDataCount) \
    X(WQTGetRecordsCount) X(WQTGetBaseLocation) X(WQTGetFieldsLength) X(WQTGetDBParams) \
    X(WQTGetDelimiterData) X(WQTClearDoc) X(WQTClearDB) X(WQTStartReadData) X(WQTReadData) \
    X(WQTReadDataW) X(WQTReadDataEx) X(WQTReadDataExW) X(WQTStartReadRecord) X(WQTReadRecord) \
    X(WQTReadRecordW) X(WQTStartPutRecord) X(WQTPutRecord) X(WQTPutRecordW) X(WQTUpdateRecord) \
    X(WQTUpdateRecordW) X(WQTFinish) X(WQTCheckVersion) X(WQTUploadFirmware) X(WQTUploadFirmwareW) \
    X(WQTUploadTask) X(WQTUploadTaskW) X(WQTDownloadTask) X(WQTDownloadTaskW) X(WQTPlayNotification) \
    X(WQTFileToBase) X(WQTFileToBaseW) X(WQTFileToBaseUpd) X(WQTFileToBaseUpdW) X(WQTBaseToFile) \
    X(WQTBaseToFileW) X(WQTDocToFile) X(WQTDocToFileW) X(WQTSetLang) X(WQTEnableDebugLog)

/* One pointer per function, typed by the header's declaration. */
static struct {
#define CAPI_FIELD(name) __typeof__(&name) name;
    WQT_FUNCTIONS(CAPI_FIELD)
#undef CAPI_FIELD
} wqt;

static int load_functions(capi_library* library) {
    int missing = 0;
#define WQT_LOAD(name) missing += CAPI_LOAD(library, wqt, name);
    WQT_FUNCTIONS(WQT_LOAD)
#undef WQT_LOAD
    return missing;
}

/* ---------------------------------------------------------------- checks */

/* Sentinel wide characters: what the library must not write. */
#define WSENTINEL ((wchar_t)0x2A2A)
#define BIG (WQT_MAX_TEXT + 64)

static void wfill(wchar_t* buffer, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i) buffer[i] = WSENTINEL;
}
static int wuntouched(const wchar_t* buffer, size_t from, size_t to) {
    size_t i;
    for (i = from; i < to; ++i)
        if (buffer[i] != WSENTINEL) return 0;
    return 1;
}

/* A whole wide text: exactly `expected`, its terminator, and nothing written after. */
static int wwhole_text(const wchar_t* buffer, size_t size, const wchar_t* expected) {
    const size_t n = wcslen(expected);
    return wmemcmp(buffer, expected, n) == 0 && buffer[n] == 0 && wuntouched(buffer, n + 1, size);
}

/* The last error: its code (negated, as WQTGetError returns it) and text. */
static char error_text[BIG];
static wchar_t werror_text[BIG];

static long last_error(void) {
    fill(error_text, sizeof error_text);
    return wqt.WQTGetError(error_text);
}

static void check_error_at(long code, const char* text, const char* file, int line) {
    const long got = last_error();
    check_long_at(got, -code, file, line, "WQTGetError");
    if (text != NULL) check_at(whole_text(error_text, sizeof error_text, text), file, line, text);
}
#define CHECK_ERROR(code, text) check_error_at((code), (text), __FILE__, __LINE__)

/* The driver's texts in code page 1251, as the narrow functions give them. */
static const char* const kNoDeviceRu =
    "\xD3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE \xF1 \xF2\xE0\xEA\xE8\xEC ID \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xEE";
static const char* const kWrongModelRu =
    "\xCD\xE5 \xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF \xE4\xEB\xFF \xE4\xE0\xED\xED\xEE\xE9 "
    "\xEC\xEE\xE4\xE5\xEB\xE8 \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0";
static const char* const kNullPointerRu =
    "\xCF\xE5\xF0\xE5\xE4\xE0\xED \xED\xF3\xEB\xE5\xE2\xEE\xE9 \xF3\xEA\xE0\xE7\xE0\xF2\xE5\xEB\xFC";
static const char* const kFailedRu = "\xCE\xEF\xE5\xF0\xE0\xF6\xE8\xFF \xED\xE5 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE0";

/* Eight sentinel-filled field buffers of each kind. */
static char fields[WQT_FIELDS][BIG];
static wchar_t wfields[WQT_FIELDS][BIG];

static void fill_fields(void) {
    int i;
    for (i = 0; i < WQT_FIELDS; ++i) {
        fill(fields[i], BIG);
        wfill(wfields[i], BIG);
    }
}
static long read_fields(long (*reader)(char*, char*, char*, char*, char*, char*, char*, char*)) {
    return reader(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]);
}
static long wread_fields(long (*reader)(wchar_t*, wchar_t*, wchar_t*, wchar_t*, wchar_t*, wchar_t*, wchar_t*,
                                        wchar_t*)) {
    return reader(wfields[0], wfields[1], wfields[2], wfields[3], wfields[4], wfields[5], wfields[6], wfields[7]);
}

/* Fields 1..n hold the texts; the buffers after them are untouched or empty. */
static void check_fields_at(const char* const* expected, int n, const char* file, int line) {
    int i;
    for (i = 0; i < WQT_FIELDS; ++i) {
        if (i < n) {
            check_at(whole_text(fields[i], BIG, expected[i]), file, line, expected[i]);
            if (!whole_text(fields[i], BIG, expected[i])) printf("  field %d: \"%.40s\"\n", i + 1, fields[i]);
        }
        else
            check_at(untouched(fields[i], 0, BIG) || whole_text(fields[i], BIG, ""), file, line,
                     "field after the record's last");
    }
}
static void wcheck_fields_at(const wchar_t* const* expected, int n, const char* file, int line) {
    int i;
    for (i = 0; i < WQT_FIELDS; ++i) {
        if (i < n) {
            check_at(wwhole_text(wfields[i], BIG, expected[i]), file, line, "wide field");
            if (!wwhole_text(wfields[i], BIG, expected[i])) printf("  field %d: \"%.40ls\"\n", i + 1, wfields[i]);
        }
        else
            check_at(wuntouched(wfields[i], 0, BIG) || wwhole_text(wfields[i], BIG, L""), file, line,
                     "wide field after the record's last");
    }
}
static int fields_untouched(void) {
    int i;
    for (i = 0; i < WQT_FIELDS; ++i)
        if (!untouched(fields[i], 0, BIG) || !wuntouched(wfields[i], 0, BIG)) return 0;
    return 1;
}

/* The next record of the reading open, by reader: fields, wide fields, a
   line, a wide line (the lines of documents only). */
static long read_next(int document, int reader) {
    switch (reader) {
    case 0: return read_fields(document ? wqt.WQTReadData : wqt.WQTReadRecord);
    case 1: return wread_fields(document ? wqt.WQTReadDataW : wqt.WQTReadRecordW);
    case 2: return wqt.WQTReadDataEx(fields[0]);
    default: return wqt.WQTReadDataExW(wfields[0]);
    }
}

static const char* const kEndOfData = "End of data: the terminal ended the transfer of records";

/* Document or database `number`, of two records, read to its end by each
   reader: the read after the last record fails naming the end and writes
   nothing; the read after it finds no reading open. */
static void end_of_reading(int document, int number) {
    const int readers = document ? 4 : 2;
    int reader, i;
    for (reader = 0; reader < readers; ++reader) {
        printf("reading %s %d by reader %d to its end\n", document ? "document" : "database", number, reader);
        CHECK_EQ(document ? wqt.WQTStartReadData(number) : wqt.WQTStartReadRecord(number), 0);
        for (i = 0; i < 2; ++i) {
            fill_fields();
            CHECK_EQ(read_next(document, reader), 0);
        }
        fill_fields();
        CHECK_EQ(read_next(document, reader), -WQT_ERROR_END_OF_DATA);
        CHECK(fields_untouched());
        CHECK_ERROR(WQT_ERROR_END_OF_DATA, kEndOfData);
        fill_fields();
        CHECK_EQ(read_next(document, reader), -12);
        CHECK(fields_untouched());
        CHECK_EQ(wqt.WQTFinish(), 0);
    }
}

/* ---------------------------------------------------------------- scenario: no terminal */

/* The size rules of the port list, for sizes around the list's length. */
static void port_list_rules(void) {
    static char full[8192];
    static wchar_t wfull[8192];
    char buffer[8192 + 16];
    wchar_t wbuffer[8192 + 16];
    size_t n, i, k;
    size_t sizes[6];

    memset(full, 0, sizeof full);
    CHECK_EQ(wqt.WQTGetComList(full, sizeof full - 1), 0);
    n = strlen(full);
    CHECK_EQ(wqt.WQTGetComListW(wfull, sizeof wfull / sizeof wfull[0] - 1), 0);
    CHECK_EQ(wcslen(wfull), n);
    for (i = 0; i < n; ++i) CHECK(wfull[i] == (wchar_t)(unsigned char)full[i]);
    printf("port list: \"%s\"\n", full);

    sizes[0] = 0;
    sizes[1] = 1;
    sizes[2] = n / 2;
    sizes[3] = n;
    sizes[4] = n + 1;
    sizes[5] = n + 10;
    for (k = 0; k < 6; ++k) {
        const size_t size = sizes[k];
        const size_t copied = size < n ? size : n;
        fill(buffer, size + 16);
        wfill(wbuffer, size + 16);
        CHECK_EQ(wqt.WQTGetComList(buffer, (unsigned)size), 0);
        CHECK_EQ(wqt.WQTGetComListW(wbuffer, (unsigned)size), 0);
        CHECK(memcmp(buffer, full, copied) == 0);
        CHECK(wmemcmp(wbuffer, wfull, copied) == 0);
        for (i = copied; i < size; ++i) {
            CHECK(buffer[i] == 0);
            CHECK(wbuffer[i] == 0);
        }
        CHECK(untouched(buffer, size, size + 16));
        CHECK(wuntouched(wbuffer, size, size + 16));
    }
}

/* Every function that takes a required pointer refuses a null one. */
static void null_pointers(void) {
    char c = SENTINEL;
    int ints[WQT_FIELDS];
    char d[2];
    char* f = fields[0];
    wchar_t* w = wfields[0];
    const long results[] = {
        wqt.WQTGetComList(NULL, 10),
        wqt.WQTGetComListW(NULL, 10),
        wqt.WQTLanConnect(0, NULL, 3000),
        wqt.WQTOpenComStr(NULL, 9600, 0),
        wqt.WQTOpenComStrW(NULL, 9600, 0),
        wqt.WQTGetSerialNumber(NULL, 5),
        wqt.WQTGetSerialNumberW(NULL, 5),
        wqt.WQTGetTime(NULL, 5),
        wqt.WQTGetTimeW(NULL, 5),
        wqt.WQTGetFieldsLength(0, NULL),
        wqt.WQTGetDBParams(1, NULL, ints, d),
        wqt.WQTGetDBParams(1, ints, NULL, d),
        wqt.WQTGetDBParams(1, ints, ints, NULL),
        wqt.WQTGetDelimiterData(NULL, &c),
        wqt.WQTGetDelimiterData(&c, NULL),
        wqt.WQTReadData(f, f, f, f, f, f, f, NULL),
        wqt.WQTReadDataW(NULL, w, w, w, w, w, w, w),
        wqt.WQTReadDataEx(NULL),
        wqt.WQTReadDataExW(NULL),
        wqt.WQTReadRecord(f, f, f, NULL, f, f, f, f),
        wqt.WQTReadRecordW(w, w, w, w, NULL, w, w, w),
        wqt.WQTUploadFirmware(NULL),
        wqt.WQTUploadFirmwareW(NULL),
        wqt.WQTUploadTask(NULL),
        wqt.WQTUploadTaskW(NULL),
        wqt.WQTDownloadTask(NULL),
        wqt.WQTDownloadTaskW(NULL),
        wqt.WQTFileToBase(1, NULL),
        wqt.WQTFileToBaseW(1, NULL),
        wqt.WQTFileToBaseUpd(1, NULL),
        wqt.WQTFileToBaseUpdW(1, NULL),
        wqt.WQTBaseToFile(1, NULL),
        wqt.WQTBaseToFileW(1, NULL),
        wqt.WQTDocToFile(1, NULL),
        wqt.WQTDocToFileW(1, NULL),
    };
    size_t i;
    for (i = 0; i < sizeof results / sizeof results[0]; ++i) {
        if (results[i] != -WQT_ERROR_NULL_POINTER)
            printf("null pointer case %u gave %ld\n", (unsigned)i, results[i]);
        CHECK_EQ(results[i], -WQT_ERROR_NULL_POINTER);
    }
    CHECK(c == SENTINEL);
    CHECK_ERROR(WQT_ERROR_NULL_POINTER, kNullPointerRu);

    /* WQTGetError itself: refused, and the stored error stays for a proper call. */
    CHECK_EQ(wqt.WQTGetError(NULL), -WQT_ERROR_NULL_POINTER);
    CHECK_EQ(wqt.WQTGetErrorW(NULL), -WQT_ERROR_NULL_POINTER);
    CHECK_ERROR(WQT_ERROR_NULL_POINTER, kNullPointerRu);
}

/* Without a current device every operation on it fails with 77, its outputs untouched. */
static void without_device(void) {
    char buffer[16];
    wchar_t wbuffer[16];
    int ints[WQT_FIELDS + 1];
    int positions[WQT_FIELDS + 1];
    char d[3];
    char a = SENTINEL, b = SENTINEL;
    long results[32];
    size_t n = 0, i;

    fill(buffer, sizeof buffer);
    wfill(wbuffer, 16);
    memset(ints, 0x55, sizeof ints);
    memset(positions, 0x55, sizeof positions);
    fill(d, sizeof d);
    fill_fields();

    results[n++] = wqt.WQTPingWQT();
    results[n++] = wqt.WQTPingIRCradle();
    results[n++] = wqt.WQTGetFreeMemory();
    results[n++] = wqt.WQTGetFreeMemorySD();
    results[n++] = wqt.WQTGetSerialNumber(buffer, sizeof buffer);
    results[n++] = wqt.WQTGetSerialNumberW(wbuffer, 16);
    results[n++] = wqt.WQTGetTime(buffer, sizeof buffer);
    results[n++] = wqt.WQTGetTimeW(wbuffer, 16);
    results[n++] = wqt.WQTUpdateTime();
    results[n++] = wqt.WQTGetDataCount(1);
    results[n++] = wqt.WQTGetRecordsCount(1);
    results[n++] = wqt.WQTGetBaseLocation(1);
    results[n++] = wqt.WQTGetFieldsLength(0, ints);
    results[n++] = wqt.WQTGetDelimiterData(&a, &b);
    results[n++] = wqt.WQTClearDoc(1);
    results[n++] = wqt.WQTClearDB(1);
    results[n++] = wqt.WQTStartReadData(1);
    results[n++] = read_fields(wqt.WQTReadData);
    results[n++] = wread_fields(wqt.WQTReadDataW);
    results[n++] = wqt.WQTReadDataEx(fields[0]);
    results[n++] = wqt.WQTReadDataExW(wfields[0]);
    results[n++] = wqt.WQTStartReadRecord(1);
    results[n++] = read_fields(wqt.WQTReadRecord);
    results[n++] = wread_fields(wqt.WQTReadRecordW);
    results[n++] = wqt.WQTStartPutRecord(1);
    results[n++] = wqt.WQTPutRecord("a", "b", NULL, NULL, NULL, NULL, NULL, NULL);
    results[n++] = wqt.WQTUpdateRecordW(L"a", NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    results[n++] = wqt.WQTFinish();
    results[n++] = wqt.WQTCheckVersion();
    results[n++] = wqt.WQTPlayNotification(1, 1, 1, 1);
    results[n++] = wqt.WQTChooseWQT(5);
    for (i = 0; i < n; ++i) {
        if (results[i] != -WQT_ERROR_NO_DEVICE) printf("no-device case %u gave %ld\n", (unsigned)i, results[i]);
        CHECK_EQ(results[i], -WQT_ERROR_NO_DEVICE);
    }
    CHECK(untouched(buffer, 0, sizeof buffer));
    CHECK(wuntouched(wbuffer, 0, 16));
    CHECK(ints[0] == 0x55555555 && ints[WQT_FIELDS - 1] == 0x55555555);
    CHECK(a == SENTINEL && b == SENTINEL);
    CHECK(fields_untouched());
    CHECK_ERROR(WQT_ERROR_NO_DEVICE, kNoDeviceRu);

    /* Database parameters: -1, error 77, nothing written. */
    CHECK_EQ(wqt.WQTGetDBParams(1, positions, ints, d), -1);
    CHECK_ERROR(WQT_ERROR_NO_DEVICE, kNoDeviceRu);
    CHECK(positions[0] == 0x55555555 && untouched(d, 0, sizeof d));

    /* Closing without a device succeeds; there is still no current ID. */
    CHECK_EQ(wqt.WQTCloseCom(), 0);
    CHECK(wqt.WQTGetIDWQT() < 0);
}

static void scenario_basic(void) {
    wchar_t wide_name[2];
    char buffer[64];

    /* The first call of the process makes the driver object: no current
       device is a failure, reported in Russian. */
    CHECK_EQ(wqt.WQTGetIDWQT(), -WQT_ERROR_FAILED);
    CHECK_ERROR(WQT_ERROR_FAILED, kFailedRu);
    CHECK_EQ(wqt.WQTPingWQT(), -WQT_ERROR_NO_DEVICE);
    CHECK_ERROR(WQT_ERROR_NO_DEVICE, kNoDeviceRu);
    CHECK_ERROR(WQT_ERROR_NO_DEVICE, kNoDeviceRu); /* reading does not clear */
    wfill(werror_text, BIG);
    CHECK_EQ(wqt.WQTGetErrorW(werror_text), -WQT_ERROR_NO_DEVICE);
    CHECK(wwhole_text(werror_text, BIG, L"Устройство с таким ID не найдено"));

    /* Message language. */
    {
        static const struct {
            int lang;
            const char* text;
        } cases[] = {{1033, "Can't find device by ID"}, {1049, NULL}, {1033, "Can't find device by ID"}, {0, NULL}};
        size_t i;
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            wqt.WQTSetLang(cases[i].lang);
            CHECK_EQ(wqt.WQTPingWQT(), -WQT_ERROR_NO_DEVICE);
            CHECK_ERROR(WQT_ERROR_NO_DEVICE, cases[i].text != NULL ? cases[i].text : kNoDeviceRu);
        }
    }

    /* No error stored: 0 and a single terminator. */
    CHECK_EQ(wqt.WQTGetComList(buffer, sizeof buffer), 0);
    CHECK_ERROR(0, "");
    wfill(werror_text, BIG);
    CHECK_EQ(wqt.WQTGetErrorW(werror_text), 0);
    CHECK(wwhole_text(werror_text, BIG, L""));

    port_list_rules();
    null_pointers();
    without_device();

    /* Ports that do not exist: a negative result, no device. */
    CHECK(wqt.WQTOpenComStr("/nonexistent/ttyCAPI0", 9600, 0) < 0);
    CHECK(wqt.WQTOpenComStrW(L"/nonexistent/ttyCAPI1", 9600, 0) < 0);
    CHECK(wqt.WQTOpenCom(250, 9600, 0) < 0);
    CHECK(last_error() < 0);
    CHECK(wqt.WQTGetIDWQT() < 0);

    /* An exception inside the driver (a character beyond Unicode in a port
       name) comes back as error 111 with its text. */
    if (sizeof(wchar_t) == 4) {
        wide_name[0] = (wchar_t)0x110000;
        wide_name[1] = 0;
        CHECK_EQ(wqt.WQTOpenComStrW(wide_name, 9600, 0), -WQT_ERROR_EXCEPTION);
        CHECK_EQ(last_error(), -WQT_ERROR_EXCEPTION);
        CHECK(error_text[0] != 0);
    }

    /* Transfers without a device fail. */
    CHECK(wqt.WQTDocToFile(1, "/nonexistent/capi-doc.txt") < 0);
    CHECK(wqt.WQTFileToBaseW(1, L"/nonexistent/capi-db.txt") < 0);

    wqt.WQTEnableDebugLog(1);
}

/* ---------------------------------------------------------------- scenario: DOS terminals */

static void widen(const char* text, wchar_t* out, size_t size) {
    size_t i;
    for (i = 0; i + 1 < size && text[i] != 0; ++i) out[i] = (wchar_t)(unsigned char)text[i];
    out[i] = 0;
}

/* The bounded rule: exactly min(length, size) characters, nothing else. */
static void bounded_text(long (*get)(char*, unsigned int), long (*wget)(wchar_t*, unsigned int),
                         const char* expected) {
    static const unsigned sizes[] = {32, 4, 1, 0};
    const size_t n = strlen(expected);
    char buffer[40];
    wchar_t wbuffer[40];
    wchar_t wexpected[40];
    size_t i, k;
    widen(expected, wexpected, 40);
    for (k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
        const size_t copied = sizes[k] < n ? sizes[k] : n;
        fill(buffer, sizeof buffer);
        wfill(wbuffer, 40);
        CHECK_EQ(get(buffer, sizes[k]), 0);
        CHECK_EQ(wget(wbuffer, sizes[k]), 0);
        CHECK(memcmp(buffer, expected, copied) == 0);
        CHECK(untouched(buffer, copied, sizeof buffer));
        for (i = 0; i < copied; ++i) CHECK(wbuffer[i] == wexpected[i]);
        CHECK(wuntouched(wbuffer, copied, 40));
    }
}

static void scenario_serial(const char* port1, const char* port2) {
    wchar_t wport2[256];
    long id1, id2;
    int lengths7[WQT_FIELDS + 1], lengths0[WQT_FIELDS + 1];
    int positions[WQT_FIELDS + 1];
    char d[3];
    char a = SENTINEL, b = SENTINEL;
    size_t i;

    wqt.WQTSetLang(1033);
    widen(port2, wport2, 256);
    id1 = wqt.WQTOpenComStr(port1, 115200, 0);
    CHECK(id1 > 0);
    id2 = wqt.WQTOpenComStrW(wport2, 115200, 0);
    CHECK_EQ(id2, id1 + 1);
    CHECK_EQ(wqt.WQTGetIDWQT(), id2);
    CHECK_EQ(wqt.WQTChooseWQT((int)id1), 0);
    CHECK_EQ(wqt.WQTGetIDWQT(), id1);
    CHECK_EQ(wqt.WQTPingWQT(), 0);

    bounded_text(wqt.WQTGetSerialNumber, wqt.WQTGetSerialNumberW, "Q4SIM-CAPI-07");
    bounded_text(wqt.WQTGetTime, wqt.WQTGetTimeW, "20260102030405");

    {
        const struct {
            long got;
            long expected;
        } values[] = {
            {wqt.WQTGetFreeMemory(), 1234},  {wqt.WQTGetFreeMemorySD(), 5678}, {wqt.WQTGetDataCount(1), 2},
            {wqt.WQTGetDataCount(2), 3},     {wqt.WQTGetRecordsCount(2), 2},   {wqt.WQTGetBaseLocation(1), 0},
        };
        for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
            if (values[i].got != values[i].expected) printf("value case %u\n", (unsigned)i);
            CHECK_EQ(values[i].got, values[i].expected);
        }
    }
    /* A query the terminal refuses: its error, not success. */
    CHECK(wqt.WQTGetDataCount(30) < 0);

    /* Field lengths of the database asked for; the ninth int is never written.
       A database the terminal lacks (7) is its error, the array untouched. */
    memset(lengths7, 0x55, sizeof lengths7);
    memset(lengths0, 0x55, sizeof lengths0);
    CHECK_EQ(wqt.WQTGetFieldsLength(2, lengths0), 0);
    CHECK_EQ(lengths0[0], 10);
    CHECK_EQ(lengths0[1], 5);
    CHECK_EQ(lengths0[2], 7);
    CHECK_EQ(lengths0[3], 0);
    CHECK(lengths0[WQT_FIELDS] == 0x55555555);
    CHECK_EQ(wqt.WQTGetFieldsLength(1, lengths0), 0);
    CHECK_EQ(lengths0[0], 13);
    CHECK_EQ(lengths0[3], 6);
    CHECK(wqt.WQTGetFieldsLength(7, lengths7) < 0);
    CHECK(lengths7[0] == 0x55555555 && lengths7[WQT_FIELDS] == 0x55555555);

    /* Database parameters: two arrays of eight and up to two delimiter bytes. */
    memset(lengths0, 0x55, sizeof lengths0);
    memset(positions, 0x55, sizeof positions);
    fill(d, sizeof d);
    CHECK_EQ(wqt.WQTGetDBParams(2, positions, lengths0, d), 0);
    CHECK(positions[WQT_FIELDS] == 0x55555555 && lengths0[WQT_FIELDS] == 0x55555555);
    CHECK(positions[0] != 0x55555555 && lengths0[0] != 0x55555555);
    CHECK(d[0] != SENTINEL);
    CHECK(d[2] == SENTINEL);

    /* The document delimiter "|": one character, the second place untouched. */
    CHECK_EQ(wqt.WQTGetDelimiterData(&a, &b), 0);
    CHECK(a == '|');
    CHECK(b == SENTINEL);

    /* Reading document 1: fields, then the next record as a line, then the end. */
    CHECK_EQ(wqt.WQTStartReadData(1), 0);
    fill_fields();
    CHECK_EQ(read_fields(wqt.WQTReadData), 0);
    {
        static const char* const first[] = {"4600000000011", "7", "3"};
        check_fields_at(first, 3, __FILE__, __LINE__);
    }
    wfill(wfields[0], BIG);
    CHECK_EQ(wqt.WQTReadDataExW(wfields[0]), 0);
    CHECK(wwhole_text(wfields[0], BIG, L"4600000000028|x|5|7"));
    CHECK_EQ(wqt.WQTFinish(), 0);
    /* The end of document 1 and of database 2 (two records each), through
       every reader. */
    end_of_reading(1, 1);
    end_of_reading(0, 2);

    /* Document 2 as lines. */
    CHECK_EQ(wqt.WQTStartReadData(2), 0);
    fill(fields[0], BIG);
    CHECK_EQ(wqt.WQTReadDataEx(fields[0]), 0);
    CHECK(whole_text(fields[0], BIG, "a"));
    CHECK_EQ(wqt.WQTFinish(), 0);

    /* Reading database 2 in wide and narrow fields. */
    CHECK_EQ(wqt.WQTStartReadRecord(2), 0);
    fill_fields();
    CHECK_EQ(wread_fields(wqt.WQTReadRecordW), 0);
    {
        static const wchar_t* const first[] = {L"k1", L"n1", L"v1"};
        wcheck_fields_at(first, 3, __FILE__, __LINE__);
    }
    fill_fields();
    CHECK_EQ(read_fields(wqt.WQTReadRecord), 0);
    {
        static const char* const second[] = {"k2", "n2", "v2"};
        check_fields_at(second, 3, __FILE__, __LINE__);
    }
    CHECK_EQ(wqt.WQTFinish(), 0);

    /* Writing database 3: null and empty fields are empty; the four ways send one record form. */
    CHECK_EQ(wqt.WQTStartPutRecord(3), 0);
    CHECK_EQ(wqt.WQTPutRecord("p1", "q1", NULL, "", NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTPutRecordW(L"p2", L"q2", NULL, NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTUpdateRecord("p1", "u1", NULL, NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTUpdateRecordW(L"p2", L"u2", L"", NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTFinish(), 0);
    CHECK_EQ(wqt.WQTGetRecordsCount(3), 2);
    CHECK_EQ(wqt.WQTStartReadRecord(3), 0);
    fill_fields();
    CHECK_EQ(read_fields(wqt.WQTReadRecord), 0);
    {
        static const char* const put[] = {"p1", "u1"};
        check_fields_at(put, 2, __FILE__, __LINE__);
    }
    fill_fields();
    CHECK_EQ(wread_fields(wqt.WQTReadRecordW), 0);
    {
        static const wchar_t* const put[] = {L"p2", L"u2"};
        wcheck_fields_at(put, 2, __FILE__, __LINE__);
    }
    wqt.WQTFinish();

    /* Clearing. */
    CHECK_EQ(wqt.WQTClearDoc(2), 0);
    CHECK_EQ(wqt.WQTGetDataCount(2), 0);
    CHECK_EQ(wqt.WQTClearDB(1), 0);
    CHECK_EQ(wqt.WQTGetRecordsCount(1), 0);

    CHECK_EQ(wqt.WQTUpdateTime(), 0);
    CHECK_EQ(wqt.WQTCheckVersion(), 0);
    CHECK_EQ(wqt.WQTPlayNotification(1, 2, 1, 3), 0);
    /* A plain serial line has no cradle to answer. */
    CHECK(wqt.WQTPingIRCradle() < 0);
    CHECK_EQ(wqt.WQTGetBaseLocation(2), 0);

    /* Closing: the current device goes; the other one stays open. */
    CHECK_EQ(wqt.WQTCloseCom(), 0);
    CHECK(wqt.WQTGetIDWQT() < 0);
    CHECK_EQ(wqt.WQTChooseWQT((int)id1), -WQT_ERROR_NO_DEVICE);
    CHECK_ERROR(WQT_ERROR_NO_DEVICE, "Can't find device by ID");
    CHECK_EQ(wqt.WQTChooseWQT((int)id2), 0);
    CHECK_EQ(wqt.WQTGetSerialNumber(d, 2), 0);
    CHECK(d[0] == 'Q' && d[1] == '4' && d[2] == SENTINEL);
    /* The second terminal keeps database 2 on its SD card. */
    CHECK_EQ(wqt.WQTGetBaseLocation(1), 0);
    CHECK_EQ(wqt.WQTGetBaseLocation(2), 1);
    CHECK_EQ(wqt.WQTCloseCom(), 0);
}

/* ---------------------------------------------------------------- scenario: Cyrillic round trip */

/* Opens the terminal on `port` in English and reads the first record of
   database 1 through the narrow functions: its two fields are `read_back`
   (a mismatch is reported at the caller's `line`). */
static void open_and_read_narrow(const char* port, const char* const* read_back, int line) {
    wqt.WQTSetLang(1033);
    CHECK(wqt.WQTOpenComStr(port, 115200, 0) > 0);
    CHECK_EQ(wqt.WQTStartReadRecord(1), 0);
    fill_fields();
    CHECK_EQ(read_fields(wqt.WQTReadRecord), 0);
    check_fields_at(read_back, 2, __FILE__, line);
    CHECK_EQ(wqt.WQTFinish(), 0);
}

/* A record read through the narrow functions (code page 1251) and written
   back through them stores what was read; a text in the program's own
   encoding (given in hexadecimal) is stored as the characters it stands for. */
static void scenario_cyrillic(const char* port, const char* own_hex) {
    static const char* const read_back[] = {"222", "\xE4\xE2\xE0"};
    char own[64];
    size_t i;
    for (i = 0; own_hex[2 * i] != 0 && own_hex[2 * i + 1] != 0 && i + 1 < sizeof own; ++i) {
        char digits[3];
        digits[0] = own_hex[2 * i];
        digits[1] = own_hex[2 * i + 1];
        digits[2] = 0;
        own[i] = (char)strtol(digits, NULL, 16);
    }
    own[i] = 0;

    open_and_read_narrow(port, read_back, __LINE__);

    CHECK_EQ(wqt.WQTStartPutRecord(3), 0);
    CHECK_EQ(wqt.WQTPutRecord(fields[0], fields[1], NULL, NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTPutRecord("223", fields[1], NULL, NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTUpdateRecord("223", fields[1], "x", NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTPutRecord("224", own, NULL, NULL, NULL, NULL, NULL, NULL), 0);
    /* Code page 1251 bytes that happen to be valid in the program's encoding
       ("ВЁ", "Я»", "С°" are valid UTF-8): read in that encoding where it
       has more than one byte a character, else as the 1251 letters they
       are, their characters being none of code page 1251's there. */
    CHECK_EQ(wqt.WQTPutRecord("225", "\xC2\xA8", "\xDF\xBB", "\xD1\xB0", NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTFinish(), 0);
    CHECK_EQ(wqt.WQTCloseCom(), 0);
}

/* ---------------------------------------------------------------- scenario: a UTF-8 program */

/* Under UTF-8 the program's own text is taken as it is written, also with a
   character that code page 1251 lacks (the terminal gets '?' for that one
   alone); a field read through the narrow functions whose 1251 bytes are
   valid UTF-8 (the terminal's "221;ВЁ") is read as UTF-8 when it goes back,
   and goes back exactly through the wide functions. */
static void scenario_utf8(const char* port) {
    static const char* const read_back[] = {"221", "\xC2\xA8"};
    static const wchar_t* const wread_back[] = {L"221", L"\x0412\x0401"};
    open_and_read_narrow(port, read_back, __LINE__);
    CHECK_EQ(wqt.WQTStartReadRecord(1), 0);
    CHECK_EQ(wread_fields(wqt.WQTReadRecordW), 0);
    wcheck_fields_at(wread_back, 2, __FILE__, __LINE__);
    CHECK_EQ(wqt.WQTFinish(), 0);

    CHECK_EQ(wqt.WQTStartPutRecord(3), 0);
    /* "Плитка 1 м²", "Коробка 10×20", "été лето" */
    CHECK_EQ(wqt.WQTPutRecord("231", "\xD0\x9F\xD0\xBB\xD0\xB8\xD1\x82\xD0\xBA\xD0\xB0 1 \xD0\xBC\xC2\xB2", NULL, NULL,
                              NULL, NULL, NULL, NULL),
             0);
    CHECK_EQ(wqt.WQTPutRecord("232", "\xD0\x9A\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB1\xD0\xBA\xD0\xB0 10\xC3\x97" "20", NULL,
                              NULL, NULL, NULL, NULL, NULL),
             0);
    CHECK_EQ(wqt.WQTUpdateRecord("233", "\xC3\xA9t\xC3\xA9 \xD0\xBB\xD0\xB5\xD1\x82\xD0\xBE", NULL, NULL, NULL, NULL,
                                 NULL, NULL),
             0);
    CHECK_EQ(wqt.WQTPutRecord("234", fields[1], NULL, NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTPutRecordW(L"235", wfields[1], NULL, NULL, NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTFinish(), 0);
    CHECK_EQ(wqt.WQTCloseCom(), 0);
}

/* ---------------------------------------------------------------- scenario: values that split a record */

/* Database 1 separates its fields with ";": a field holding it, or a line
   feed, would give the terminal more fields or more records than were put.
   Such a record is refused before anything of it is sent, with error 926
   naming the record and the field; a CR stays refused as in every command
   (925); the records around them go in. */
/* A text file for the uploads from a file, at FOLDER/lines.txt, in both
   forms of the path. */
static char file_path[1024];
static wchar_t wfile_path[1024];
static void write_lines(const char* folder, const char* text) {
    FILE* file;
#if defined(_WIN32)
    snprintf(file_path, sizeof file_path, "%s\\lines.txt", folder);
#else
    snprintf(file_path, sizeof file_path, "%s/lines.txt", folder);
#endif
    if (mbstowcs(wfile_path, file_path, sizeof wfile_path / sizeof wfile_path[0]) == (size_t)-1) wfile_path[0] = 0;
    file = fopen(file_path, "wb");
    if (!CHECK(file != NULL)) return;
    fputs(text, file);
    fclose(file);
}

static void scenario_framing(const char* port, const char* folder) {
    wqt.WQTSetLang(1033);
    CHECK(wqt.WQTOpenComStr(port, 115200, 0) > 0);
    CHECK_EQ(wqt.WQTStartPutRecord(1), 0);
    CHECK_EQ(wqt.WQTPutRecord("4600000000001", "Milk", "10", "2", NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTPutRecord("4600000000002", "Milk;1L", "10", "2", NULL, NULL, NULL, NULL), -926);
    CHECK_ERROR(926, "Record 2 (field 1 \"4600000000002\"), field 2: the value holds the field delimiter ';'");
    CHECK_EQ(wqt.WQTUpdateRecordW(L"4600000000003", L"Salt\nfine", L"1", L"1", NULL, NULL, NULL, NULL), -926);
    CHECK_ERROR(926, "Record 2 (field 1 \"4600000000003\"), field 2: the value holds the record separator LF");
    CHECK_EQ(wqt.WQTUpdateRecord("4600000000003", "Salt", "1", "1", NULL, NULL, NULL, "a;b"), -926);
    CHECK_ERROR(926, "Record 2 (field 1 \"4600000000003\"), field 8: the value holds the field delimiter ';'");
    CHECK_EQ(wqt.WQTPutRecordW(L"4600000000004", L"Tea\r", L"1", L"1", NULL, NULL, NULL, NULL), -925);
    CHECK_EQ(wqt.WQTPutRecordW(L"4600000000005", L"Tea", L"5", L"1", NULL, NULL, NULL, NULL), 0);
    CHECK_EQ(wqt.WQTFinish(), 0);

    /* Text files to database 2: each line one record as it stands, empty
       fields in place, the CR of a CR LF line end part of the line end; a
       line of more than eight fields, or with a CR that does not end it, is
       refused before anything of the file is sent, the error naming the line
       (and its fields; the terminal keeps the two records the files taken
       gave). */
    write_lines(folder, "4600000000006;;7;1\n");
    CHECK_EQ(wqt.WQTFileToBase(2, file_path), 0);
    write_lines(folder, "a;b\n1;2;3;4;5;6;7;8;9\n");
    CHECK_EQ(wqt.WQTFileToBaseW(2, wfile_path), -926);
    CHECK_ERROR(926, "Line 2 of the file holds 9 fields; a terminal record holds at most 8");
    write_lines(folder, "a\n\n1;;;;;;;;;x;\r\n");
    CHECK_EQ(wqt.WQTFileToBaseUpd(2, file_path), -926);
    CHECK_ERROR(926, "Line 3 of the file holds 10 fields; a terminal record holds at most 8");
    write_lines(folder, "4600000000008;Tea;1;1\r\n4600000000009;Br\read;2;3\r\n");
    CHECK_EQ(wqt.WQTFileToBase(2, file_path), -925);
    CHECK_ERROR(925, "Line 2 of the file holds a CR that does not end the line (CR LF)");
    write_lines(folder, "4600000000007;Salt;;2;;;;;;;\r\n");
    CHECK_EQ(wqt.WQTFileToBaseUpdW(2, wfile_path), 0);
    CHECK_EQ(wqt.WQTCloseCom(), 0);
}

/* ---------------------------------------------------------------- scenario: LAN terminal */

static void scenario_lan(const char* address, int port) {
    char buffer[16];
    wchar_t wbuffer[16];
    int ints[WQT_FIELDS], positions[WQT_FIELDS];
    char d[2];
    char a = SENTINEL, b = SENTINEL;
    long id;
    long results[40];
    size_t n = 0, i;

    CHECK(wqt.WQTLanConnect(0, "127.0.0.1", 1) < 0); /* nothing listens there */
    id = wqt.WQTLanConnect(0, address, port);
    CHECK(id > 0);
    CHECK_EQ(wqt.WQTGetIDWQT(), id);
    CHECK_EQ(wqt.WQTPingWQT(), 0);

    /* The DOS-only functions refuse a LAN terminal: negative, nothing written. */
    fill(buffer, sizeof buffer);
    wfill(wbuffer, 16);
    memset(ints, 0x55, sizeof ints);
    fill_fields();
    results[n++] = wqt.WQTPingIRCradle();
    results[n++] = wqt.WQTGetFreeMemory();
    results[n++] = wqt.WQTGetFreeMemorySD();
    results[n++] = wqt.WQTGetSerialNumber(buffer, sizeof buffer);
    results[n++] = wqt.WQTGetSerialNumberW(wbuffer, 16);
    results[n++] = wqt.WQTGetTime(buffer, sizeof buffer);
    results[n++] = wqt.WQTGetTimeW(wbuffer, 16);
    results[n++] = wqt.WQTUpdateTime();
    results[n++] = wqt.WQTGetDataCount(1);
    results[n++] = wqt.WQTGetRecordsCount(1);
    results[n++] = wqt.WQTGetBaseLocation(1);
    results[n++] = wqt.WQTGetFieldsLength(0, ints);
    results[n++] = wqt.WQTGetDelimiterData(&a, &b);
    results[n++] = wqt.WQTClearDoc(1);
    results[n++] = wqt.WQTStartReadData(1);
    results[n++] = read_fields(wqt.WQTReadData);
    results[n++] = wread_fields(wqt.WQTReadDataW);
    results[n++] = wqt.WQTReadDataEx(fields[0]);
    results[n++] = wqt.WQTReadDataExW(wfields[0]);
    results[n++] = wqt.WQTStartReadRecord(1);
    results[n++] = read_fields(wqt.WQTReadRecord);
    results[n++] = wread_fields(wqt.WQTReadRecordW);
    results[n++] = wqt.WQTStartPutRecord(1);
    results[n++] = wqt.WQTPutRecord("a", NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    results[n++] = wqt.WQTPutRecordW(L"a", NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    results[n++] = wqt.WQTUpdateRecord("a", NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    results[n++] = wqt.WQTUpdateRecordW(L"a", NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    results[n++] = wqt.WQTFinish();
    results[n++] = wqt.WQTCheckVersion();
    results[n++] = wqt.WQTUploadFirmware("/nonexistent/capi.shx");
    results[n++] = wqt.WQTUploadFirmwareW(L"/nonexistent/capi.shx");
    results[n++] = wqt.WQTUploadTask("/nonexistent/capi.dkx");
    results[n++] = wqt.WQTUploadTaskW(L"/nonexistent/capi.dkx");
    results[n++] = wqt.WQTDownloadTask("/nonexistent/capi.dkx");
    results[n++] = wqt.WQTDownloadTaskW(L"/nonexistent/capi.dkx");
    results[n++] = wqt.WQTPlayNotification(1, 1, 1, 1);
    for (i = 0; i < n; ++i) {
        if (results[i] != -WQT_ERROR_WRONG_MODEL) printf("model case %u gave %ld\n", (unsigned)i, results[i]);
        CHECK_EQ(results[i], -WQT_ERROR_WRONG_MODEL);
    }
    CHECK(untouched(buffer, 0, sizeof buffer));
    CHECK(wuntouched(wbuffer, 0, 16));
    CHECK(ints[0] == 0x55555555);
    CHECK(a == SENTINEL && b == SENTINEL);
    CHECK(fields_untouched());
    CHECK_ERROR(WQT_ERROR_WRONG_MODEL, kWrongModelRu);

    /* The gate's text is Russian in either language. */
    wqt.WQTSetLang(1033);
    CHECK_EQ(wqt.WQTGetFreeMemory(), -WQT_ERROR_WRONG_MODEL);
    CHECK_ERROR(WQT_ERROR_WRONG_MODEL, kWrongModelRu);
    wfill(werror_text, BIG);
    CHECK_EQ(wqt.WQTGetErrorW(werror_text), -WQT_ERROR_WRONG_MODEL);
    CHECK(wwhole_text(werror_text, BIG, L"Не поддерживается для данной модели терминала"));

    /* Database parameters: -1 with the gate's error. */
    memset(positions, 0x55, sizeof positions);
    fill(d, sizeof d);
    CHECK_EQ(wqt.WQTGetDBParams(1, positions, ints, d), -1);
    CHECK_ERROR(WQT_ERROR_WRONG_MODEL, kWrongModelRu);
    CHECK(positions[0] == 0x55555555 && untouched(d, 0, sizeof d));

    /* Functions for every model still run. */
    CHECK(wqt.WQTClearDB(1) != -WQT_ERROR_WRONG_MODEL);
    CHECK(wqt.WQTBaseToFile(1, "/nonexistent/capi-db.txt") != -WQT_ERROR_WRONG_MODEL);
    CHECK(wqt.WQTFileToBase(1, "/nonexistent/capi-db.txt") != -WQT_ERROR_WRONG_MODEL);

    CHECK_EQ(wqt.WQTCloseCom(), 0);
    CHECK(wqt.WQTGetIDWQT() < 0);
}

/* ---------------------------------------------------------------- scenario: LAN terminal, text files */

/* A LAN terminal has no delimiter of its own to tell: the device opened here
   takes the driver's (a TAB, as nothing set another), by which the lines of
   a text file are counted: a line of nine fields is refused before anything
   of its file is sent, a line of four goes as it stands. */
static void scenario_lan_files(const char* address, int port, const char* folder) {
    wqt.WQTSetLang(1033);
    CHECK(wqt.WQTLanConnect(0, address, port) > 0);
    write_lines(folder, "a\tb\n1\t2\t3\t4\t5\t6\t7\t8\t9\n");
    CHECK_EQ(wqt.WQTFileToBase(1, file_path), -926);
    CHECK_ERROR(926, "Line 2 of the file holds 9 fields; a terminal record holds at most 8");
    CHECK_EQ(wqt.WQTFileToBaseUpdW(1, wfile_path), -926);
    write_lines(folder, "4600000000006\tTea\t7\t1\n");
    CHECK_EQ(wqt.WQTFileToBaseW(1, wfile_path), 0);
    CHECK_EQ(wqt.WQTCloseCom(), 0);
}

/* ---------------------------------------------------------------- main */

int main(int argc, char** argv) {
    capi_library* library;
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s LIBRARY basic | serial PORT1 PORT2 | cyrillic PORT HEX | utf8 PORT | framing PORT FOLDER"
                " | lan ADDRESS PORT"
                " | lanfiles ADDRESS PORT FOLDER\n",
                argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    library = capi_load(argv[1]);
    if (library == NULL) {
        printf("FAIL cannot load %s: %s\n", argv[1], capi_error());
        return 1;
    }
    if (load_functions(library) != 0) return 1;

    if (strcmp(argv[2], "basic") == 0) {
        scenario_basic();
    } else if (strcmp(argv[2], "serial") == 0 && argc == 5) {
        scenario_serial(argv[3], argv[4]);
    } else if (strcmp(argv[2], "cyrillic") == 0 && argc == 5) {
        scenario_cyrillic(argv[3], argv[4]);
    } else if (strcmp(argv[2], "utf8") == 0 && argc == 4) {
        scenario_utf8(argv[3]);
    } else if (strcmp(argv[2], "framing") == 0 && argc == 5) {
        scenario_framing(argv[3], argv[4]);
    } else if (strcmp(argv[2], "lan") == 0 && argc == 5) {
        scenario_lan(argv[3], atoi(argv[4]));
    } else if (strcmp(argv[2], "lanfiles") == 0 && argc == 6) {
        scenario_lan_files(argv[3], atoi(argv[4]), argv[5]);
    } else {
        fprintf(stderr, "unknown scenario or arguments\n");
        return 2;
    }
    /* The library stays loaded, as the driver object lives until the process
       ends (and the GUI toolkit that the library uses is not made to be unloaded). */
    return capi_report();
}
