/* pellix_capi_check: drives the Wi-Fi component's library through its C
 * interface only, as a C program does. Simulated terminals on 127.0.0.1 send
 * packets; the callback (or, on Windows, the window message) comes; the
 * program reads each packet by its event id and answers it; every answer must
 * reach the terminal that sent the packet, and only that one.
 *
 *   pellix_capi_check LIBRARY [TERMINALS]
 *
 * TERMINALS (default 100) is the number of terminals of the load part.
 * Prints one line per failed check and "CHECKS <n> FAILED <m>" at the end; the
 * exit status is 0 when nothing failed. Every wait is bounded.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "capi_checks.h"
#include "capi_loader.h"
#include "capi_platform.h"
#include "wifi_component/include/pellix.h"
/* After the header: its declarations must agree with the program's own. */
#include "declared_exports.h"

/* ---------------------------------------------------------------- the functions */

#define PELLIX_COMMON(X)                                                                                  \
    X(pellixCreate) X(pellixDestroy) X(pellixStart) X(pellixStop) X(pellixSetEventCallback)             \
    X(pellixGetLastError) X(pellixGetEvent) X(pellixGetEventA) X(pellixGetSerialNumber)                 \
    X(pellixGetSerialNumberA) X(pellixGetAddr) X(pellixGetAddrA) X(pellixGetData) X(pellixGetDataA)     \
    X(pellixAnswer) X(pellixAnswerA) X(pellixSendMessage) X(pellixSendMessageA) X(pellixSendWarning)    \
    X(pellixSendWarningA) X(pellixGetProperties) X(pellixSetProperties)
#if defined(_WIN32)
#define PELLIX_FUNCTIONS(X) PELLIX_COMMON(X) X(pellixSetEventMessage)
#else
#define PELLIX_FUNCTIONS(X) PELLIX_COMMON(X)
#endif

/* One pointer per function, typed by the program's own declaration. */
static struct {
#define FIELD(name) __typeof__(&name) name;
    PELLIX_FUNCTIONS(FIELD)
#undef FIELD
} px;

static int load_functions(capi_library* library) {
    int missing = 0;
#define LOAD(name) missing += CAPI_LOAD(library, px, name);
    PELLIX_FUNCTIONS(LOAD)
#undef LOAD
    return missing;
}

/* ---------------------------------------------------------------- checks */

/* The callback runs on the component's thread: the checks count under a lock. */
static net_lock* check_lock;
static void take_check_lock(void) { lock_take(check_lock); }
static void give_check_lock(void) { lock_give(check_lock); }

#define CHECK_TEXT(got, expected) check_text((got), (expected), __LINE__)

/* Control bytes as <01>, <0D>, for the messages. */
static const char* printable(const char* text, char* out, size_t size) {
    size_t at = 0;
    for (; *text != '\0' && at + 5 < size; ++text) {
        unsigned char c = (unsigned char)*text;
        if (c < 0x20)
            at += (size_t)sprintf(out + at, "<%02X>", c);
        else
            out[at++] = (char)c;
    }
    out[at] = '\0';
    return out;
}

static int check_text(const char* got, const char* expected, int line) {
    char shown_got[512], shown_expected[512];
    int same = strcmp(got, expected) == 0;
    return check_format_at(same, __FILE__, line, "got [%s], expected [%s]",
                           same ? "" : printable(got, shown_got, sizeof shown_got),
                           same ? "" : printable(expected, shown_expected, sizeof shown_expected));
}

/* ---------------------------------------------------------------- terminals */

#define ANSWER_WAIT_MS 10000

typedef struct {
    net_socket socket;
    char serial[64];
    char pending[16384]; /* bytes read and not yet taken */
    size_t have;
} terminal;

static int terminal_open(terminal* t, const char* serial, int port) {
    memset(t, 0, sizeof *t);
    snprintf(t->serial, sizeof t->serial, "%s", serial);
    t->socket = net_connect(port);
    return t->socket >= 0;
}

static void terminal_close(terminal* t) {
    net_close(t->socket);
    t->socket = -1;
}

/* letter, digit, number, 0x01, serial, 0x02, ";", the fields (joined by ";"), 0x0D. */
static int terminal_request(terminal* t, char letter, char digit, const char* number, const char* fields) {
    char packet[1024];
    int size = snprintf(packet, sizeof packet, "%c%c%s\001%s\002;%s\r", letter, digit, number, t->serial, fields);
    if (size <= 0 || (size_t)size >= sizeof packet) return 0;
    return net_send(t->socket, packet, (size_t)size) == 0;
}

static size_t count_ends(const char* bytes, size_t size) {
    size_t i, ends = 0;
    for (i = 0; i < size; ++i)
        if (bytes[i] == '\r') ++ends;
    return ends;
}

/* The answer and `queued` texts after it (each ending in 0x0D), as they came
   within the wait; "" when nothing came. */
static const char* terminal_answer(terminal* t, size_t queued, int timeout_ms) {
    static char taken[16384];
    double deadline = now_ms() + timeout_ms;
    size_t i, ends = 0, size = 0;
    while (count_ends(t->pending, t->have) < queued + 1) {
        double left = deadline - now_ms();
        int got;
        if (left <= 0 || t->have >= sizeof t->pending) break;
        got = net_receive(t->socket, t->pending + t->have, sizeof t->pending - t->have, (int)left + 1);
        if (got < 0) break;
        t->have += (size_t)got;
    }
    for (i = 0; i < t->have && ends < queued + 1; ++i)
        if (t->pending[i] == '\r') ++ends;
    size = ends == queued + 1 ? i : t->have;
    if (size >= sizeof taken) size = sizeof taken - 1;
    memcpy(taken, t->pending, size);
    taken[size] = '\0';
    memmove(t->pending, t->pending + size, t->have - size);
    t->have -= size;
    return taken;
}

/* True when nothing comes within wait_ms. */
static int terminal_silent(terminal* t, int wait_ms) {
    char byte;
    if (t->have > 0) return 0;
    return net_receive(t->socket, &byte, 1, wait_ms) <= 0;
}

/* ---------------------------------------------------------------- events */

enum { CALLBACK_RECORD, CALLBACK_ANSWER, CALLBACK_ANSWER_EVEN, CALLBACK_RESTART_ONCE, CALLBACK_DESTROY };

#define MAX_EVENTS 8192

/* What the callback saw: the ids in the order they came. */
typedef struct {
    net_lock* lock;
    PellixObject* object;
    int mode;
    long ids[MAX_EVENTS];
    int count;
    int restarted; /* restarts made by the callback */
    int destroyed; /* objects destroyed by the callback */
    int answered; /* answers the callback has given (their calls returned) */
} recorder;

static recorder events;

static void events_reset(PellixObject* object, int mode) {
    lock_take(events.lock);
    events.object = object;
    events.mode = mode;
    events.count = 0;
    events.restarted = 0;
    events.destroyed = 0;
    events.answered = 0;
    lock_give(events.lock);
}

static int events_count(void) {
    int count;
    lock_take(events.lock);
    count = events.count;
    lock_give(events.lock);
    return count;
}

static long events_id(int index) {
    long id;
    lock_take(events.lock);
    id = index < events.count ? events.ids[index] : 0;
    lock_give(events.lock);
    return id;
}

static void events_add(long id) {
    lock_take(events.lock);
    if (events.count < MAX_EVENTS) events.ids[events.count++] = id;
    lock_give(events.lock);
}

/* Waits until `count` events came (the message pump runs on Windows). */
static void pump_messages(void);
static int events_wait(int count, int timeout_ms) {
    double deadline = now_ms() + timeout_ms;
    while (events_count() < count) {
        if (now_ms() > deadline) return 0;
        pump_messages();
        sleep_ms(1);
    }
    return 1;
}

/* The usual answer of these checks: value 1 the terminal's serial number,
   value 2 its field 1; the other fields as the terminal sent them. */
static void answer_own(PellixObject* object, long id) {
    char serial[PELLIX_SERIAL_NUMBER_SIZE], field1[PELLIX_FIELD_SIZE];
    CHECK(px.pellixGetSerialNumberA(object, id, serial) == PELLIX_OK);
    CHECK(px.pellixGetDataA(object, id, NULL, NULL, field1, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    CHECK(px.pellixAnswerA(object, id, serial, field1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
}

static int on_event(void* user, void* event) {
    long id = (long)(intptr_t)event;
    int mode;
    PellixObject* object;
    CHECK(user == &events);
    lock_take(events.lock);
    mode = events.mode;
    object = events.object;
    lock_give(events.lock);
    events_add(id);
    if (mode == CALLBACK_RESTART_ONCE) {
        /* The server stopped and started again from inside the callback: this
           worker ends when the callback returns, a new one takes over. */
        lock_take(events.lock);
        events.mode = CALLBACK_ANSWER;
        lock_give(events.lock);
        CHECK(px.pellixStop(object) == PELLIX_OK);
        CHECK(px.pellixStart(object) == PELLIX_OK);
        lock_take(events.lock);
        ++events.restarted;
        lock_give(events.lock);
        return 0;
    }
    if (mode == CALLBACK_DESTROY) {
        /* The program is done with the object and destroys it from inside
           the callback; the object goes once the callback returns. (An
           answer given just before could still be waiting to be sent when
           the stop closes the connection.) */
        char serial[PELLIX_SERIAL_NUMBER_SIZE];
        CHECK(px.pellixGetSerialNumberA(object, id, serial) == PELLIX_OK);
        CHECK_TEXT(serial, "Z1");
        lock_take(events.lock);
        events.mode = CALLBACK_RECORD;
        events.object = NULL;
        lock_give(events.lock);
        CHECK(px.pellixDestroy(object) == PELLIX_OK);
        lock_take(events.lock);
        ++events.destroyed;
        lock_give(events.lock);
        return 0;
    }
    if (mode == CALLBACK_ANSWER || (mode == CALLBACK_ANSWER_EVEN && id % 2 == 0)) {
        answer_own(object, id);
        lock_take(events.lock);
        ++events.answered;
        lock_give(events.lock);
    }
    return mode == CALLBACK_RECORD ? -1 : 0; /* the result is not used */
}

/* A second callback: it must never be called once replaced. */
static int stray_calls; /* under events.lock */
static int on_stray_event(void* user, void* event) {
    (void)user;
    (void)event;
    lock_take(events.lock);
    ++stray_calls;
    lock_give(events.lock);
    return 0;
}

/* ---------------------------------------------------------------- the Windows window */

#if defined(_WIN32)
#define EVENT_MESSAGE (WM_APP + 5)
static HWND event_window;
static LPARAM last_lparam;

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == EVENT_MESSAGE) {
        last_lparam = lParam;
        events_add((long)(intptr_t)wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

/* Every program that makes the object empties the component's debug log
   (Pellix_debug.log in the temporary folder), the other Windows tests of the
   component among them: this one takes a temporary folder of its own before
   the library is loaded, so the log it reads is its alone. */
static char own_temp[MAX_PATH + 64];

static int take_own_temp(void) {
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base) return 0;
    snprintf(own_temp, sizeof own_temp, "%spellix_capi_check.%lu", base, (unsigned long)GetCurrentProcessId());
    if (!CreateDirectoryA(own_temp, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
    return SetEnvironmentVariableA("TMP", own_temp) && SetEnvironmentVariableA("TEMP", own_temp);
}

static void remove_own_temp(void) {
    char pattern[sizeof own_temp + 4], file[sizeof own_temp + MAX_PATH + 2];
    WIN32_FIND_DATAA found;
    HANDLE search;
    snprintf(pattern, sizeof pattern, "%s\\*", own_temp);
    search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            snprintf(file, sizeof file, "%s\\%s", own_temp, found.cFileName);
            DeleteFileA(file);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(own_temp);
}

/* True once the component's debug log (%TEMP%\\Pellix_debug.log) holds the text. */
static int log_shows(const char* text, int timeout_ms) {
    char path[MAX_PATH + 32];
    static char content[1 << 20];
    double deadline = now_ms() + timeout_ms;
    DWORD length = GetTempPathA(MAX_PATH, path);
    if (length == 0 || length > MAX_PATH) return 0;
    strcat(path, "Pellix_debug.log");
    for (;;) {
        FILE* file = fopen(path, "rb");
        if (file != NULL) {
            size_t size = fread(content, 1, sizeof content - 1, file);
            fclose(file);
            content[size] = '\0';
            if (strstr(content, text) != NULL) return 1;
        }
        if (now_ms() > deadline) return 0;
        sleep_ms(5);
    }
}

static HWND make_event_window(void) {
    WNDCLASSW type;
    memset(&type, 0, sizeof type);
    type.lpfnWndProc = window_procedure;
    type.hInstance = GetModuleHandleW(NULL);
    type.lpszClassName = L"PellixCapiCheck";
    RegisterClassW(&type);
    return CreateWindowExW(0, L"PellixCapiCheck", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, type.hInstance, NULL);
}

static void pump_messages(void) {
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
#else
static void pump_messages(void) {}
#endif

/* ---------------------------------------------------------------- outputs */

/* Every text output of one event, each a buffer of exactly the size the
   header documents for it (exact_buffer: guarded, or watched by
   AddressSanitizer). */
typedef struct {
    char* event;
    char* serial;
    char* address;
    char* fields[8];
    wchar_t* wevent;
    wchar_t* wserial;
    wchar_t* waddress;
    wchar_t* wfields[8];
} outputs;

#define WIDE(n) ((n) * sizeof(wchar_t))

static void outputs_new(outputs* o) {
    int i;
    o->event = exact_buffer(PELLIX_EVENT_SIZE);
    o->serial = exact_buffer(PELLIX_SERIAL_NUMBER_SIZE);
    o->address = exact_buffer(PELLIX_ADDR_SIZE);
    o->wevent = (wchar_t*)exact_buffer(WIDE(PELLIX_EVENT_SIZE));
    o->wserial = (wchar_t*)exact_buffer(WIDE(PELLIX_SERIAL_NUMBER_SIZE));
    o->waddress = (wchar_t*)exact_buffer(WIDE(PELLIX_ADDR_SIZE));
    for (i = 0; i < 8; ++i) {
        o->fields[i] = exact_buffer(PELLIX_FIELD_SIZE);
        o->wfields[i] = (wchar_t*)exact_buffer(WIDE(PELLIX_FIELD_SIZE));
    }
}

static void outputs_free(outputs* o) {
    int i;
    free(o->event);
    free(o->serial);
    free(o->address);
    free(o->wevent);
    free(o->wserial);
    free(o->waddress);
    for (i = 0; i < 8; ++i) {
        free(o->fields[i]);
        free(o->wfields[i]);
    }
}

/* Nothing was written after any of the buffers. */
static int outputs_guarded(const outputs* o) {
    int i, ok = guard_intact(o->event, PELLIX_EVENT_SIZE) && guard_intact(o->serial, PELLIX_SERIAL_NUMBER_SIZE) &&
                guard_intact(o->address, PELLIX_ADDR_SIZE) &&
                guard_intact((const char*)o->wevent, WIDE(PELLIX_EVENT_SIZE)) &&
                guard_intact((const char*)o->wserial, WIDE(PELLIX_SERIAL_NUMBER_SIZE)) &&
                guard_intact((const char*)o->waddress, WIDE(PELLIX_ADDR_SIZE));
    for (i = 0; i < 8; ++i)
        ok = ok && guard_intact(o->fields[i], PELLIX_FIELD_SIZE) &&
             guard_intact((const char*)o->wfields[i], WIDE(PELLIX_FIELD_SIZE));
    return ok;
}

/* Reads the event's packet through every getter, narrow and wide. */
static int outputs_read(PellixObject* object, long id, outputs* o, long* digit, long* number) {
    char** f = o->fields;
    wchar_t** w = o->wfields;
    return px.pellixGetEventA(object, id, o->event) == PELLIX_OK &&
           px.pellixGetEvent(object, id, o->wevent) == PELLIX_OK &&
           px.pellixGetSerialNumberA(object, id, o->serial) == PELLIX_OK &&
           px.pellixGetSerialNumber(object, id, o->wserial) == PELLIX_OK &&
           px.pellixGetAddrA(object, id, o->address) == PELLIX_OK &&
           px.pellixGetAddr(object, id, o->waddress) == PELLIX_OK &&
           px.pellixGetDataA(object, id, digit, number, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]) == PELLIX_OK &&
           px.pellixGetData(object, id, NULL, NULL, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]) == PELLIX_OK;
}

/* A wide text equal to a text of ASCII characters. */
static int wide_is(const wchar_t* wide, const char* ascii) {
    size_t i;
    for (i = 0; ascii[i] != '\0'; ++i)
        if (wide[i] != (wchar_t)(unsigned char)ascii[i]) return 0;
    return wide[i] == 0;
}

/* The event's texts are exactly these (fields: "a;b;..."), narrow and wide. */
static void check_outputs_at(const outputs* o, const char* event, const char* serial, const char* fields, int line) {
    char field[64];
    int i;
    check_format_at(strcmp(o->event, event) == 0 && wide_is(o->wevent, event), __FILE__, line, "event [%s]",
                    o->event);
    check_format_at(strcmp(o->serial, serial) == 0 && wide_is(o->wserial, serial), __FILE__, line,
                    "serial [%.40s]", o->serial);
    check_format_at(strcmp(o->address, "127.0.0.1") == 0 && wide_is(o->waddress, "127.0.0.1"), __FILE__, line,
                    "address [%s]", o->address);
    for (i = 0; i < 8; ++i) {
        size_t n = strcspn(fields, ";");
        if (n >= sizeof field) n = sizeof field - 1;
        memcpy(field, fields, n);
        field[n] = '\0';
        fields += fields[n] == ';' ? n + 1 : n;
        check_format_at(strcmp(o->fields[i], field) == 0 && wide_is(o->wfields[i], field), __FILE__, line,
                        "field %d [%.40s], expected [%s]", i + 1, o->fields[i], field);
    }
    check_at(outputs_guarded(o), __FILE__, line, "nothing written past a buffer");
}
#define CHECK_OUTPUTS(o, event, serial, fields) check_outputs_at((o), (event), (serial), (fields), __LINE__)

/* ---------------------------------------------------------------- scenarios */

static const char* library_path;

typedef struct {
    PellixObject* object;
    int mode, debug;
} start_settings;

/* Starts the object's server on the port (net_start_server's start). */
static int start_on(int port, void* context) {
    start_settings* settings = (start_settings*)context;
    px.pellixSetProperties(settings->object, port, settings->mode, settings->debug);
    return px.pellixStart(settings->object) == PELLIX_OK ? 0 : -1;
}

/* A new object on a free port; debug as given. */
static PellixObject* start_object(int mode, int debug, int* port) {
    PellixObject* object = NULL;
    start_settings settings;
    CHECK(px.pellixCreate(&object) == PELLIX_OK && object != NULL);
    settings.object = object;
    settings.mode = mode;
    settings.debug = debug;
    *port = net_start_server(start_on, &settings);
    CHECK_MSG(*port != 0, "the server does not start (last error %ld)", px.pellixGetLastError(object));
    return object;
}

/* The last error is the last call's: a call that succeeds leaves 0, also
   after a call that left an error (here 100: a message for no terminal). */
static void leave_error_100(PellixObject* object) {
    px.pellixSendMessageA(object, NULL, "nobody");
    CHECK(px.pellixGetLastError(object) == 100);
}
#define CHECK_CLEARS(object, call)                                                                     \
    do {                                                                                               \
        int result_;                                                                                   \
        leave_error_100(object);                                                                       \
        result_ = (call);                                                                              \
        CHECK_MSG(result_ == PELLIX_OK && px.pellixGetLastError(object) == 0, "%s: %d, last error %ld", \
                  #call, result_, px.pellixGetLastError(object));                                     \
    } while (0)

/* Every function with a null handle does nothing and gives 0; the object's
   defaults; properties; a busy port. */
static void check_handles_and_settings(void) {
    PellixObject* object = NULL;
    long port = -7, mode = -7, debug = -7;
    char narrow[8] = "keep";
    wchar_t wide[8] = L"keep";
    net_socket holder;
    int busy;

    CHECK(px.pellixCreate(NULL) == PELLIX_NULL_BUFFER);
    CHECK(px.pellixDestroy(NULL) == 0);
    CHECK(px.pellixStart(NULL) == 0);
    CHECK(px.pellixStop(NULL) == 0);
    CHECK(px.pellixSetEventCallback(NULL, on_event, &events) == 0);
    CHECK(px.pellixGetLastError(NULL) == 0);
    CHECK(px.pellixGetEvent(NULL, 1, NULL) == 0);
    CHECK(px.pellixGetEventA(NULL, 1, narrow) == 0);
    CHECK(px.pellixGetSerialNumber(NULL, 1, wide) == 0);
    CHECK(px.pellixGetSerialNumberA(NULL, 1, NULL) == 0);
    CHECK(px.pellixGetAddr(NULL, 1, wide) == 0);
    CHECK(px.pellixGetAddrA(NULL, 1, narrow) == 0);
    CHECK(px.pellixGetData(NULL, 1, &port, &mode, wide, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
    CHECK(px.pellixGetDataA(NULL, 1, &port, NULL, narrow, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
    CHECK(px.pellixAnswer(NULL, 1, L"a", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
    CHECK(px.pellixAnswerA(NULL, 1, "a", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == 0);
    CHECK(px.pellixSendMessage(NULL, L"A", L"m") == 0);
    CHECK(px.pellixSendMessageA(NULL, "A", "m") == 0);
    CHECK(px.pellixSendWarning(NULL, L"A", L"w") == 0);
    CHECK(px.pellixSendWarningA(NULL, "A", "w") == 0);
    CHECK(px.pellixGetProperties(NULL, &port, &mode, &debug) == 0);
    CHECK(px.pellixSetProperties(NULL, 1, 2, 3) == 0);
#if defined(_WIN32)
    CHECK(px.pellixSetEventMessage(NULL, NULL, 1, 2) == 0);
#endif
    CHECK(port == -7 && mode == -7 && debug == -7);
    CHECK_TEXT(narrow, "keep");
    CHECK(wcscmp(wide, L"keep") == 0);

    CHECK(px.pellixCreate(&object) == PELLIX_OK);
    if (object == NULL) return;
    CHECK(px.pellixGetLastError(object) == 0);
    CHECK(px.pellixGetProperties(object, &port, &mode, &debug) == PELLIX_OK);
    CHECK_MSG(port == 1024 && mode == 1 && debug == 1, "defaults %ld %ld %ld", port, mode, debug);
    CHECK(px.pellixGetProperties(object, NULL, NULL, NULL) == PELLIX_OK);
    CHECK(px.pellixSetProperties(object, 4321, 2, 1) == PELLIX_OK);
    port = mode = debug = 0;
    CHECK(px.pellixGetProperties(object, &port, NULL, &debug) == PELLIX_OK);
    CHECK_MSG(port == 4321 && mode == 0 && debug == 1, "set %ld %ld %ld", port, mode, debug);

    /* A port that another socket holds: -1, then 666; a start that succeeds
       afterwards leaves 0, and so does every call that succeeds. */
    holder = net_listen(0);
    busy = net_port(holder);
    CHECK(px.pellixSetProperties(object, busy, 1, 1) == PELLIX_OK);
    CHECK(px.pellixStart(object) == PELLIX_NOT_STARTED);
    CHECK_MSG(px.pellixGetLastError(object) == 666, "last error %ld", px.pellixGetLastError(object));
    net_close(holder);
    {
        start_settings settings;
        settings.object = object;
        settings.mode = settings.debug = 1;
        CHECK(net_start_server(start_on, &settings) != 0);
        CHECK_MSG(px.pellixGetLastError(object) == 0, "after a start: last error %ld", px.pellixGetLastError(object));
    }
    CHECK_CLEARS(object, px.pellixStart(object));
    CHECK_CLEARS(object, px.pellixStop(object));
    CHECK_CLEARS(object, px.pellixSetEventCallback(object, on_event, &events));
    CHECK_CLEARS(object, px.pellixSetEventCallback(object, NULL, NULL));
    CHECK_CLEARS(object, px.pellixGetProperties(object, &port, &mode, &debug));
    CHECK_CLEARS(object, px.pellixSetProperties(object, port, mode, debug));
    CHECK_CLEARS(object, px.pellixGetEvent(object, 1, wide));
    CHECK_CLEARS(object, px.pellixGetEventA(object, 1, narrow));
    CHECK_CLEARS(object, px.pellixGetSerialNumber(object, 1, wide));
    CHECK_CLEARS(object, px.pellixGetSerialNumberA(object, 1, narrow));
    CHECK_CLEARS(object, px.pellixGetAddr(object, 1, wide));
    CHECK_CLEARS(object, px.pellixGetAddrA(object, 1, narrow));
    CHECK_CLEARS(object, px.pellixSendMessage(object, L"A", L"m"));
    CHECK_CLEARS(object, px.pellixSendMessageA(object, "A", "m"));
    CHECK_CLEARS(object, px.pellixSendWarning(object, L"A", L"w"));
    CHECK_CLEARS(object, px.pellixSendWarningA(object, "A", "w"));
#if defined(_WIN32)
    CHECK_CLEARS(object, px.pellixSetEventMessage(object, NULL, 0, 0));
#endif
    CHECK(px.pellixStop(object) == PELLIX_OK);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
}

/* One packet read through every getter, then answered with no values: the
   terminal's own fields come back. */
static void check_packet_in_callback(PellixObject* object, int port, long* last_id) {
    terminal t;
    long id, digit = -1, number = -1;
    outputs o;
    char serial[PELLIX_SERIAL_NUMBER_SIZE];

    events_reset(object, CALLBACK_RECORD);
    CHECK(terminal_open(&t, "A100", port));
    CHECK(terminal_request(&t, 'Q', '7', "42", "a1;a2;a3;a4;a5;a6;a7;a8"));
    CHECK(events_wait(1, ANSWER_WAIT_MS));
    id = events_id(0);
    CHECK_MSG(id > *last_id, "event id %ld after %ld", id, *last_id);
    *last_id = id;

    outputs_new(&o);
    CHECK(outputs_read(object, id, &o, &digit, &number));
    CHECK(digit == 7 && number == 42);
    CHECK_OUTPUTS(&o, "Query", "A100", "a1;a2;a3;a4;a5;a6;a7;a8");
    outputs_free(&o);
    /* Every value null: the answer is built from the terminal's own fields. */
    CHECK(px.pellixAnswer(object, id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), "Q742\001a1;a2;a3;a4;a5;a6;a7;a8\r");

    /* Answered: forgotten. A second answer sends nothing and leaves 100. */
    CHECK(px.pellixGetData(object, id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) ==
          PELLIX_NO_PACKET);
    strcpy(serial, "x");
    CHECK(px.pellixGetSerialNumberA(object, id, serial) == PELLIX_OK);
    CHECK_TEXT(serial, "");
    CHECK(px.pellixAnswerA(object, id, "again", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    CHECK_MSG(px.pellixGetLastError(object) == 100, "last error %ld", px.pellixGetLastError(object));
    CHECK(terminal_silent(&t, 300));
    terminal_close(&t);
}

/* Null buffers, unknown ids, outputs left out: what is written and what is not. */
static void check_buffers(PellixObject* object, long id, long unknown) {
    long digit = -9, number = -9;
    outputs o;
    char* f;
    wchar_t* w;
    int i;

    /* The id is looked up first, the buffer checked then: -3 either way. */
    for (i = 0; i < 2; ++i) {
        const long which = i == 0 ? id : unknown;
        CHECK(px.pellixGetEvent(object, which, NULL) == PELLIX_NULL_BUFFER);
        CHECK(px.pellixGetEventA(object, which, NULL) == PELLIX_NULL_BUFFER);
        CHECK(px.pellixGetSerialNumber(object, which, NULL) == PELLIX_NULL_BUFFER);
        CHECK(px.pellixGetSerialNumberA(object, which, NULL) == PELLIX_NULL_BUFFER);
        CHECK(px.pellixGetAddr(object, which, NULL) == PELLIX_NULL_BUFFER);
        CHECK(px.pellixGetAddrA(object, which, NULL) == PELLIX_NULL_BUFFER);
    }

    /* An id without a packet: empty texts, -5 from pellixGetData with nothing written. */
    outputs_new(&o);
    f = o.fields[0];
    w = o.wfields[0];
    CHECK(px.pellixGetEventA(object, unknown, o.event) == PELLIX_OK);
    CHECK(px.pellixGetEvent(object, unknown, o.wevent) == PELLIX_OK);
    CHECK(px.pellixGetSerialNumberA(object, unknown, o.serial) == PELLIX_OK);
    CHECK(px.pellixGetSerialNumber(object, unknown, o.wserial) == PELLIX_OK);
    CHECK(px.pellixGetAddrA(object, unknown, o.address) == PELLIX_OK);
    CHECK(px.pellixGetAddr(object, unknown, o.waddress) == PELLIX_OK);
    CHECK(whole_text(o.event, PELLIX_EVENT_SIZE, "") && o.wevent[0] == 0);
    CHECK(whole_text(o.serial, PELLIX_SERIAL_NUMBER_SIZE, "") && o.wserial[0] == 0);
    CHECK(whole_text(o.address, PELLIX_ADDR_SIZE, "") && o.waddress[0] == 0);
    CHECK(px.pellixGetDataA(object, unknown, &digit, &number, f, f, f, f, f, f, f, f) == PELLIX_NO_PACKET);
    CHECK(px.pellixGetData(object, unknown, &digit, &number, w, w, w, w, w, w, w, w) == PELLIX_NO_PACKET);
    CHECK(digit == -9 && number == -9);
    CHECK(untouched(f, 0, PELLIX_FIELD_SIZE) && untouched((const char*)w, 0, WIDE(PELLIX_FIELD_SIZE)));
    CHECK(outputs_guarded(&o));
    outputs_free(&o);

    /* All outputs null: 0 for a stored packet. Null outputs are skipped. */
    CHECK(px.pellixGetDataA(object, id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    outputs_new(&o);
    CHECK(px.pellixGetDataA(object, id, &digit, NULL, o.fields[0], NULL, o.fields[2], NULL, NULL, NULL, NULL,
                            o.fields[7]) == PELLIX_OK);
    CHECK(digit == 1 && number == -9);
    CHECK(whole_text(o.fields[0], PELLIX_FIELD_SIZE, "long-field-1"));
    CHECK(untouched(o.fields[1], 0, PELLIX_FIELD_SIZE));
    CHECK(whole_text(o.fields[2], PELLIX_FIELD_SIZE, ""));
    CHECK(whole_text(o.fields[7], PELLIX_FIELD_SIZE, ""));
    CHECK(px.pellixGetData(object, id, NULL, NULL, NULL, o.wfields[1], NULL, NULL, NULL, NULL, NULL, NULL) ==
          PELLIX_OK);
    CHECK(wide_is(o.wfields[1], "f2") && untouched((const char*)o.wfields[1], WIDE(3), WIDE(PELLIX_FIELD_SIZE)));
    CHECK(outputs_guarded(&o));
    outputs_free(&o);
}

/* Three terminals; the program answers from its own thread: values, pass
   parts, queued texts; each answer reaches its own terminal only. */
static void check_answers(PellixObject* object, int port, long* last_id) {
    terminal t[3];
    const char* serials[3] = {"T1-LONGSERIAL", "T2", "T3"};
    const char* fields[3] = {"long-field-1;f2", "g1;g2", "h1"};
    long ids[3];
    char serial[PELLIX_SERIAL_NUMBER_SIZE];
    int i;

    events_reset(object, CALLBACK_RECORD);
    /* A null callback keeps the one set before. */
    CHECK(px.pellixSetEventCallback(object, NULL, NULL) == PELLIX_OK);
    for (i = 0; i < 3; ++i) {
        CHECK(terminal_open(&t[i], serials[i], port));
        CHECK(terminal_request(&t[i], 'Q', '1', i == 0 ? "5" : "6", fields[i]));
        CHECK(events_wait(i + 1, ANSWER_WAIT_MS)); /* one after another: known order */
    }
    for (i = 0; i < 3; ++i) {
        ids[i] = events_id(i);
        CHECK(ids[i] > *last_id);
        *last_id = ids[i];
        CHECK(px.pellixGetSerialNumberA(object, ids[i], serial) == PELLIX_OK);
        CHECK_TEXT(serial, serials[i]);
    }
    check_buffers(object, ids[0], *last_id + 1000);
    CHECK_CLEARS(object, px.pellixGetData(object, ids[0], NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL));
    CHECK_CLEARS(object, px.pellixGetDataA(object, ids[0], NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL));

    /* T3 first: a message and a warning ride on its answer, in that order. */
    CHECK(px.pellixSendMessage(object, L"T3", L"hello") == PELLIX_OK);
    CHECK(px.pellixSendWarningA(object, "T3", "careful") == PELLIX_OK);
    CHECK_CLEARS(object,
                 px.pellixAnswerA(object, ids[2], "x", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL));
    CHECK_TEXT(terminal_answer(&t[2], 2, ANSWER_WAIT_MS), "Q16\001x;;;;;;;\rshello\rwcareful\r");
    /* Pass value 1 without pass value 2: no pass part. */
    CHECK(px.pellixAnswer(object, ids[0], L"v1", NULL, NULL, NULL, NULL, NULL, NULL, NULL, L"7", NULL) == PELLIX_OK);
    CHECK_TEXT(terminal_answer(&t[0], 0, ANSWER_WAIT_MS), "Q15\001v1;f2;;;;;;\r");
    /* Both pass values: the pass part follows the body. An empty value empties the field. */
    CHECK_CLEARS(object, px.pellixAnswer(object, ids[1], L"", L"w2", NULL, NULL, NULL, NULL, NULL, NULL, L"12", L"34"));
    CHECK_TEXT(terminal_answer(&t[1], 0, ANSWER_WAIT_MS), "Q16\001;w2;;;;;;\00112" "34\r");
    for (i = 0; i < 3; ++i) {
        CHECK_MSG(terminal_silent(&t[i], i == 0 ? 200 : 0), "terminal %s got more", serials[i]);
        terminal_close(&t[i]);
    }
    /* An empty serial number for a message leaves 100. */
    CHECK(px.pellixSendMessageA(object, NULL, "nobody") == PELLIX_OK);
    CHECK(px.pellixGetLastError(object) == 100);
}

/* The callback is replaced by a later one, never by null. */
static void check_callback_replaced(PellixObject* object, int port, long* last_id) {
    terminal t;
    events_reset(object, CALLBACK_ANSWER);
    CHECK(px.pellixSetEventCallback(object, on_stray_event, NULL) == PELLIX_OK);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    CHECK(px.pellixSetEventCallback(object, NULL, NULL) == PELLIX_OK);
    CHECK(terminal_open(&t, "R1", port));
    CHECK(terminal_request(&t, 'M', '2', "3", "m1;m2;m3"));
    CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), "M23\001R1;m1\r");
    CHECK(events_count() == 1);
    *last_id = events_id(0);
    lock_take(events.lock);
    CHECK(stray_calls == 0);
    lock_give(events.lock);
    terminal_close(&t);
}

#if !defined(_WIN32)
/* Texts in the environment's locale (UTF-8 here): the narrow forms give the
   terminal's bytes, the wide forms the characters; a wide value goes to the
   terminal in the locale's bytes. */
static void check_locale_texts(PellixObject* object, int port, long* last_id) {
    static const char name[] = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"; /* Ivan in Cyrillic, UTF-8 */
    static const wchar_t wide_name[] = {0x418, 0x432, 0x430, 0x43D, 0};
    terminal t;
    char field[PELLIX_FIELD_SIZE], expected[64];
    wchar_t wfield[PELLIX_FIELD_SIZE];
    long id;
    events_reset(object, CALLBACK_RECORD);
    CHECK(terminal_open(&t, "U1", port));
    CHECK(terminal_request(&t, 'Q', '1', "1", name));
    CHECK(events_wait(1, ANSWER_WAIT_MS));
    id = events_id(0);
    *last_id = id;
    CHECK(px.pellixGetDataA(object, id, NULL, NULL, field, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    CHECK_TEXT(field, name);
    CHECK(px.pellixGetData(object, id, NULL, NULL, wfield, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    CHECK(wcscmp(wfield, wide_name) == 0);
    CHECK(px.pellixAnswer(object, id, wide_name, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    sprintf(expected, "Q11\001%s;;;;;;;\r", name);
    CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), expected);
    terminal_close(&t);
}
#endif

/* Terminals that send longer packets than 8191 bytes before their 0x0D (a
   field of 8192 bytes, a field of 64000 bytes, a serial number of 64000
   bytes): each is refused whole, and the packet the terminal sends after it
   on the same connection is the only event. Packets as long as they may be
   (8191 bytes: a field of 8179 bytes, a serial number of 8184 bytes) come
   whole; the program reads them into buffers of exactly the documented
   sizes and gets each text whole and terminated, with nothing written past a
   buffer. */
static size_t run_of(const char* text, char c) {
    size_t n = 0;
    while (text[n] == c) ++n;
    return text[n] == '\0' ? n : 0;
}
static size_t wide_run_of(const wchar_t* text, char c) {
    size_t n = 0;
    while (text[n] == (wchar_t)c) ++n;
    return text[n] == 0 ? n : 0;
}

static void check_over_long_texts(PellixObject* object, int port, long* last_id) {
    static char packet[64200];
    int k;
    for (k = 0; k < 5; ++k) {
        terminal t;
        outputs o;
        long id, digit = -1, number = -1;
        size_t at = 0, n, wn;
        const int refused = k < 3;
        const char* serial = k == 0 ? "BIG8K" : k == 1 ? "BIG64K" : k == 3 ? "MAXF" : "";
        const size_t length = k == 0 ? 8192 : k < 3 ? 64000 : k == 3 ? 8179 : 8184;
        events_reset(object, CALLBACK_RECORD);
        if (!CHECK(terminal_open(&t, k == 2 || k == 4 ? "LONGSERIAL" : serial, port))) return;
        at = (size_t)sprintf(packet, "Q11\001");
        if (k != 2 && k != 4) {
            at += (size_t)sprintf(packet + at, "%s\002;%s", serial, k == 1 || k == 3 ? "a;" : "");
            memset(packet + at, 'f', length);
            at += length;
            packet[at++] = '\r';
        } else {
            memset(packet + at, 'S', length);
            at += length;
            at += (size_t)sprintf(packet + at, "\002;a\r");
        }
        if (refused) at += (size_t)sprintf(packet + at, "Q12\001AFTER\002;after\r");
        CHECK(net_send(t.socket, packet, at) == 0);
        CHECK(events_wait(1, ANSWER_WAIT_MS));
        id = events_id(0);
        CHECK_MSG(id > *last_id, "event id %ld after %ld", id, *last_id);
        *last_id = id;

        outputs_new(&o);
        CHECK(outputs_read(object, id, &o, &digit, &number));
        CHECK(digit == 1 && number == (refused ? 2 : 1));
        CHECK(strcmp(o.event, "Query") == 0 && wide_is(o.wevent, "Query"));
        if (refused) {
            /* The over-long packet made no event and nothing of it was kept. */
            CHECK(strcmp(o.serial, "AFTER") == 0 && wide_is(o.wserial, "AFTER"));
            CHECK(strcmp(o.fields[0], "after") == 0);
        } else if (k == 3) {
            int i;
            CHECK(strcmp(o.serial, serial) == 0 && wide_is(o.wserial, serial));
            n = run_of(o.fields[1], 'f');
            wn = wide_run_of(o.wfields[1], 'f');
            CHECK_MSG(n == length && wn == n, "field 2: %lu and %lu characters", (unsigned long)n, (unsigned long)wn);
            for (i = 0; i < 8; ++i)
                if (i != 1) CHECK(strcmp(o.fields[i], i == 0 ? "a" : "") == 0);
        } else {
            n = run_of(o.serial, 'S');
            wn = wide_run_of(o.wserial, 'S');
            CHECK_MSG(n == length && wn == n, "serial: %lu and %lu characters", (unsigned long)n, (unsigned long)wn);
        }
        CHECK(outputs_guarded(&o));
        outputs_free(&o);
        CHECK(px.pellixAnswer(object, id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
        /* Nothing else made an event. */
        sleep_ms(200);
        CHECK_MSG(events_count() == 1, "%d events", events_count());
        net_reset(t.socket);
    }
}

/* An answer that the output bounds refuse (larger than the 1 MiB a
   connection may hold): pellixAnswerA gives 0, sends nothing and leaves
   1051 for pellixGetLastError. */
static void check_refused_answer(PellixObject* object, int port, long* last_id) {
    enum { ROOM = 1 << 20 };
    terminal t;
    long id;
    char* value = (char*)malloc(ROOM + 1);
    if (!CHECK(value != NULL)) return;
    memset(value, 'v', ROOM);
    value[ROOM] = '\0';
    events_reset(object, CALLBACK_RECORD);
    CHECK(terminal_open(&t, "BIGANSWER", port));
    CHECK(terminal_request(&t, 'Q', '1', "1", "a"));
    CHECK(events_wait(1, ANSWER_WAIT_MS));
    id = events_id(0);
    *last_id = id;
    CHECK(px.pellixAnswerA(object, id, value, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == PELLIX_OK);
    CHECK_MSG(px.pellixGetLastError(object) == 1051, "last error %ld", px.pellixGetLastError(object));
    CHECK(terminal_silent(&t, 200));
    free(value);
    terminal_close(&t);
}

static void check_events(void) {
    int port = 0;
    long last_id = 0;
    PellixObject* object = start_object(1, 1, &port);
    if (object == NULL) return;
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    check_packet_in_callback(object, port, &last_id);
    check_answers(object, port, &last_id);
    check_callback_replaced(object, port, &last_id);
    check_over_long_texts(object, port, &last_id);
    check_refused_answer(object, port, &last_id);
#if !defined(_WIN32)
    check_locale_texts(object, port, &last_id);
#endif
    CHECK(px.pellixStop(object) == PELLIX_OK);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
}

/* Many terminals at once; even events answered inside the callback, odd ones
   by the program's thread afterwards. Each terminal must get its own answers. */
static void check_load(int count) {
    int port = 0, round, i, answered = 0;
    terminal* t = (terminal*)calloc((size_t)count, sizeof *t);
    PellixObject* object = start_object(1, 0, &port);
    if (t == NULL || object == NULL) {
        CHECK(0);
        free(t);
        return;
    }
    events_reset(object, CALLBACK_ANSWER_EVEN);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    for (i = 0; i < count; ++i) {
        char serial[16];
        sprintf(serial, "L%d", i);
        if (!CHECK_MSG(terminal_open(&t[i], serial, port), "terminal %d does not connect", i)) count = i;
    }
    for (round = 1; round <= 2; ++round) {
        char number[8];
        sprintf(number, "%d", round);
        for (i = 0; i < count; ++i) {
            char field[96];
            snprintf(field, sizeof field, "%s/%d", t[i].serial, round);
            CHECK(terminal_request(&t[i], 'Q', '1', number, field));
        }
        CHECK_MSG(events_wait(round * count, 30000), "%d of %d events", events_count(), round * count);
        for (; answered < events_count(); ++answered) {
            long id = events_id(answered);
            if (id % 2 != 0) answer_own(object, id);
        }
        for (i = 0; i < count; ++i) {
            char expected[192];
            snprintf(expected, sizeof expected, "Q1%d\001%s;%s/%d;;;;;;\r", round, t[i].serial, t[i].serial, round);
            CHECK_TEXT(terminal_answer(&t[i], 0, 30000), expected);
        }
    }
    /* Every packet answered and forgotten, once the callback's answers have
       returned (a terminal may read its answer before the call that sent it
       ends). */
    {
        int even = 0, returned = 0;
        double deadline = now_ms() + 30000;
        for (i = 0; i < events_count(); ++i)
            if (events_id(i) % 2 == 0) ++even;
        while (returned < even && now_ms() < deadline) {
            lock_take(events.lock);
            returned = events.answered;
            lock_give(events.lock);
            if (returned < even) sleep_ms(1);
        }
        CHECK_MSG(returned == even, "%d of %d answers in the callback returned", returned, even);
    }
    for (i = 0; i < events_count(); ++i)
        CHECK(px.pellixGetData(object, events_id(i), NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) ==
              PELLIX_NO_PACKET);
    for (i = 0; i < count; ++i) terminal_close(&t[i]);
    free(t);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
}

/* Faults: garbage, short and oversized packets, a terminal that resets
   before its answer and comes back, a restart from inside the callback. The
   terminals that behave get their own answers, and only those. */
static void check_faults(void) {
    int port = 0, i;
    terminal good, bad, again;
    char big[24000];
    long ids[2];
    PellixObject* object = start_object(1, 0, &port);
    if (object == NULL) return;
    events_reset(object, CALLBACK_ANSWER);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);

    /* No command letter, too short, control bytes only: no event. */
    CHECK(terminal_open(&bad, "BAD", port));
    memset(big, 'z', 300);
    CHECK(net_send(bad.socket, big, 300) == 0);
    net_reset(bad.socket);
    CHECK(terminal_open(&bad, "BAD", port));
    CHECK(net_send(bad.socket, "Q1\r", 3) == 0);
    net_reset(bad.socket);
    CHECK(terminal_open(&bad, "BAD", port));
    CHECK(net_send(bad.socket, "\001\002\001\r", 4) == 0);
    net_reset(bad.socket);
    /* 24 kB in one packet: refused whole (no event), from a terminal that
       resets without reading. */
    i = snprintf(big, sizeof big, "Q11\001BIG\002;");
    memset(big + i, 'f', sizeof big - (size_t)i - 1);
    big[sizeof big - 1] = '\r';
    CHECK(terminal_open(&bad, "BIG", port));
    CHECK(net_send(bad.socket, big, sizeof big) == 0);
    net_reset(bad.socket);
    CHECK(terminal_open(&good, "G1", port));
    CHECK(terminal_request(&good, 'Q', '1', "1", "G1/1"));
    CHECK_TEXT(terminal_answer(&good, 0, ANSWER_WAIT_MS), "Q11\001G1;G1/1;;;;;;\r");
    CHECK_MSG(events_count() == 1, "%d events", events_count()); /* G1's alone */

    /* Reset before the answer, back on a new connection with a new request:
       the old answer goes nowhere. */
    events_reset(object, CALLBACK_RECORD);
    CHECK(terminal_open(&bad, "R1", port));
    CHECK(terminal_request(&bad, 'Q', '1', "1", "R1/1"));
    CHECK(events_wait(1, ANSWER_WAIT_MS));
    net_reset(bad.socket);
    CHECK(terminal_open(&again, "R1", port));
    CHECK(terminal_request(&again, 'Q', '1', "2", "R1/2"));
    CHECK(events_wait(2, ANSWER_WAIT_MS));
    ids[0] = events_id(0);
    ids[1] = events_id(1);
    answer_own(object, ids[0]);
    answer_own(object, ids[1]);
    CHECK_TEXT(terminal_answer(&again, 0, ANSWER_WAIT_MS), "Q12\001R1;R1/2;;;;;;\r");
    CHECK(terminal_silent(&again, 200));
    terminal_close(&again);

    /* A restart from inside the callback: that packet goes unanswered (its
       connection is closed by the stop), the terminal comes again and is
       answered; one callback per packet. */
    events_reset(object, CALLBACK_RESTART_ONCE);
    CHECK(terminal_request(&good, 'Q', '1', "2", "G1/2"));
    CHECK(events_wait(1, ANSWER_WAIT_MS));
    {
        double deadline = now_ms() + ANSWER_WAIT_MS;
        int restarted = 0;
        while (!restarted && now_ms() < deadline) {
            lock_take(events.lock);
            restarted = events.restarted;
            lock_give(events.lock);
            sleep_ms(1);
        }
        CHECK(restarted == 1);
    }
    CHECK(strcmp(terminal_answer(&good, 0, 2000), "") == 0);
    terminal_close(&good);
    CHECK(terminal_open(&good, "G1", port));
    CHECK(terminal_request(&good, 'Q', '1', "3", "G1/3"));
    CHECK_TEXT(terminal_answer(&good, 0, ANSWER_WAIT_MS), "Q13\001G1;G1/3;;;;;;\r");
    CHECK_MSG(events_count() == 2, "%d callbacks", events_count());
    terminal_close(&good);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
}

/* ---------------------------------------------------------------- what texts hold */

/* The id of the first event from index *from on whose serial number is
   `serial` (0 when none came within timeout_ms); *from moves past it.
   Events of other serial numbers on the way are counted in *others, but for
   those whose serial number begins with `own` (when not NULL): the check's
   own packets, sent again, that a busy machine served twice. */
static long next_event_of(PellixObject* object, const char* serial, const char* own, int* from, int* others,
                          int timeout_ms) {
    static char got[PELLIX_SERIAL_NUMBER_SIZE];
    double deadline = now_ms() + timeout_ms;
    for (;;) {
        while (*from < events_count()) {
            long id = events_id((*from)++);
            got[0] = '\0';
            px.pellixGetSerialNumberA(object, id, got);
            if (strcmp(got, serial) == 0) return id;
            if (own == NULL || strncmp(got, own, strlen(own)) != 0) ++*others;
        }
        if (now_ms() > deadline) return 0;
        pump_messages();
        sleep_ms(1);
    }
}

/* A serial number or field holds what the terminal sent, 0x01 and 0x02
   among it: key codes of a form field's prefix or suffix (0x01 Ins, 0x02
   Del), a barcode between STX and ETX or in Code 39 Full ASCII, the 0x01 and
   the serial number that a 0x02 before the 0x01 leaves in the fields, data
   that ends like a packet's head (a capital, digits) before its Ins, or its
   Ins and STX. Each such packet is an event, read whole and answered. Only
   another packet's head followed by its serial number and a 0x02 (two
   packets joined) is refused: the terminal's next packet on the connection
   is its next event. */
static void check_marks_in_texts(void) {
    static const struct {
        const char* bytes;
        const char* event; /* NULL: refused */
        const char* serial;
        long digit, number;
        const char* fields;
        const char* answer; /* to the values "OK" and seven empty texts */
    } rows[] = {
        /* an Ins key code before the barcode; a Del key code after it */
        {"Q11\001K1\002;\0014601234567890;7\r", "Query", "K1", 1, 1, "\0014601234567890;7;;;;;;", "Q11\001OK;;;;;;;\r"},
        {"Q12\001K1\002;4601234567890\002;7\r", "Query", "K1", 1, 2, "4601234567890\002;7;;;;;;", "Q12\001OK;;;;;;;\r"},
        /* a barcode between STX and ETX */
        {"I15\001K1\002;\0024601234567890\003;3\r", "Insert", "K1", 1, 5, "\0024601234567890\003;3;;;;;;",
         "I15\001OK\r"},
        /* a serial number holding a 0x01 */
        {"U13\001K\0011\002;x\r", "Update", "K\0011", 1, 3, "x;;;;;;;", "U13\001OK\r"},
        /* the 0x02 before the 0x01: no number, the serial number to the end */
        {"M7\002;a;b\001K1\r", "Make", "K1", 7, 0, "a;b\001K1;;;;;;", "M70\001OK;\r"},
        /* codes that end like a head before their suffix Ins; prefix "C", "1"
           before 234; Ins on both sides */
        {"I11\001K1\002;PART-I15\001;7\r", "Insert", "K1", 1, 1, "PART-I15\001;7;;;;;;", "I11\001OK\r"},
        {"Q12\001K1\002;Q1 7\001\r", "Query", "K1", 1, 2, "Q1 7\001;;;;;;;", "Q12\001OK;;;;;;;\r"},
        {"U13\001K1\002;MC12\001\r", "Update", "K1", 1, 3, "MC12\001;;;;;;;", "U13\001OK\r"},
        {"I14\001K1\002;C1234\001\r", "Insert", "K1", 1, 4, "C1234\001;;;;;;;", "I14\001OK\r"},
        {"I15\001K1\002;\001BIN-U7\001;2\r", "Insert", "K1", 1, 5, "\001BIN-U7\001;2;;;;;;", "I15\001OK\r"},
        /* Full ASCII barcodes holding a 0x01 after a capital and digits */
        {"Q16\001K1\002;LOTM2\001001\r", "Query", "K1", 1, 6, "LOTM2\001001;;;;;;;", "Q16\001OK;;;;;;;\r"},
        {"C17\001K1\002;I1\001" "0\r", "Close", "K1", 1, 7, "I1\001" "0;;;;;;;", "C17\001OK\r"},
        {"M18\001K1\002;U9+12\001\r", "Make", "K1", 1, 8, "U9+12\001;;;;;;;", "M18\001OK;\r"},
        /* the 0x02 before the 0x01, the field before it ending like a head */
        {"M7\002;a;SIZE-M1\001K1\r", "Make", "K1", 7, 0, "a;SIZE-M1\001K1;;;;;;", "M70\001OK;\r"},
        /* codes that end like a head before their suffix Ins, STX; prefix "C",
           "1", Ins, STX before an EAN-13 and ETX: the 0x02 right after the
           head's 0x01 leaves no room for another packet's serial number */
        {"I121\001K1\002;PART-I15\001\002;7\r", "Insert", "K1", 1, 21, "PART-I15\001\002;7;;;;;;", "I121\001OK\r"},
        {"U122\001K1\002;MC12\001\002\r", "Update", "K1", 1, 22, "MC12\001\002;;;;;;;", "U122\001OK\r"},
        {"I123\001K1\002;C1\001\0024601234567890\003;3\r", "Insert", "K1", 1, 23,
         "C1\001\0024601234567890\003;3;;;;;;", "I123\001OK\r"},
        /* Two packets joined, each refused: a part of a packet and the next
           packet's head in its serial number; in a field, with the next
           packet's serial number and 0x02 after it; a part cut right after
           its 0x02, the next packet's letter at the delimiter's place
           (twice). */
        {"Q11\001K1I13\001K1\002;4609999999999;7;\r", NULL, NULL, 0, 0, NULL, NULL},
        {"Q11\001K1\002;4601I13\001K1\002;4609999999999;7;\r", NULL, NULL, 0, 0, NULL, NULL},
        {"I193\001T\002Q194\001T30\002;x;y\r", NULL, NULL, 0, 0, NULL, NULL},
        {"U195\001T\002I196\001T30\002;x\r", NULL, NULL, 0, 0, NULL, NULL},
    };
    enum { ROWS = sizeof rows / sizeof rows[0] };
    int port = 0, i, from = 0, others = 0;
    terminal t;
    long id = 0, digit, number;
    outputs o;
    char shown[128];
    PellixObject* object = start_object(1, 1, &port);
    if (object == NULL) return;
    events_reset(object, CALLBACK_RECORD);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    CHECK(terminal_open(&t, "K1", port));
    outputs_new(&o);
    for (i = 0; i < ROWS; ++i) {
        if (rows[i].event == NULL) continue;
        printable(rows[i].bytes, shown, sizeof shown);
        CHECK(net_send(t.socket, rows[i].bytes, strlen(rows[i].bytes)) == 0);
        if (!CHECK_MSG(events_wait(from + 1, ANSWER_WAIT_MS), "no event for [%s]", shown)) continue;
        id = events_id(from++);
        digit = number = -1;
        CHECK_MSG(outputs_read(object, id, &o, &digit, &number), "[%s] not read", shown);
        CHECK_MSG(digit == rows[i].digit && number == rows[i].number, "[%s]: digit %ld, number %ld", shown, digit,
                  number);
        CHECK_OUTPUTS(&o, rows[i].event, rows[i].serial, rows[i].fields);
        CHECK(px.pellixAnswerA(object, id, "OK", "", "", "", "", "", "", "", NULL, NULL) == PELLIX_OK);
        CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), rows[i].answer);
    }
    outputs_free(&o);
    terminal_close(&t);
    /* Each joined packet on a connection of its own, then the terminal's next
       packet, sent again while the one-second guard that the refused packet
       started drops it: the first event after them is that packet's. */
    for (i = 0; i < ROWS; ++i) {
        char next[32], serial[8];
        double deadline = now_ms() + 30000;
        int length;
        if (rows[i].event != NULL) continue;
        printable(rows[i].bytes, shown, sizeof shown);
        sprintf(serial, "N%d", i);
        length = sprintf(next, "Q19\001%s\002;after\r", serial);
        if (!CHECK(terminal_open(&t, serial, port))) continue;
        CHECK(net_send(t.socket, rows[i].bytes, strlen(rows[i].bytes)) == 0);
        others = 0;
        do {
            CHECK(net_send(t.socket, next, (size_t)length) == 0);
            id = next_event_of(object, serial, "N", &from, &others, 1500);
        } while (id == 0 && now_ms() < deadline);
        CHECK_MSG(id != 0 && others == 0, "[%s]: the next packet's event %ld, after %d others", shown, id, others);
        if (id != 0) {
            CHECK(px.pellixAnswerA(object, id, "OK", "", "", "", "", "", "", "", NULL, NULL) == PELLIX_OK);
            CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), "Q19\001OK;;;;;;;\r");
        }
        terminal_close(&t);
    }

    /* After a packet ended with its 0x0D: "Q", and past the pause bytes with
       no digit 0-9 after their letter. They begin no packet: they are the
       rest of the Query (digit byte "I", number 5). */
    CHECK(terminal_open(&t, "SERQI3", port));
    CHECK(terminal_request(&t, 'Q', '1', "1", "first"));
    id = next_event_of(object, "SERQI3", NULL, &from, &others, ANSWER_WAIT_MS);
    if (CHECK(id != 0)) {
        CHECK(px.pellixAnswerA(object, id, "OK", "", "", "", "", "", "", "", NULL, NULL) == PELLIX_OK);
        CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), "Q11\001OK;;;;;;;\r");
    }
    {
        static const char rest[] = "I 5\001SERQI3\002;x\r";
        CHECK(net_send(t.socket, "Q", 1) == 0);
        sleep_ms(1200);
        CHECK(net_send(t.socket, rest, sizeof rest - 1) == 0);
    }
    id = next_event_of(object, "SERQI3", NULL, &from, &others, ANSWER_WAIT_MS);
    if (CHECK(id != 0)) {
        outputs_new(&o);
        digit = number = -1;
        CHECK(outputs_read(object, id, &o, &digit, &number));
        CHECK_MSG(digit == 'I' - '0' && number == 5, "digit %ld, number %ld", digit, number);
        CHECK_OUTPUTS(&o, "Query", "SERQI3", "x;;;;;;;");
        outputs_free(&o);
        CHECK(px.pellixAnswerA(object, id, "OK", "", "", "", "", "", "", "", NULL, NULL) == PELLIX_OK);
        CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), "Q255\001OK;;;;;;;\r");
    }
    terminal_close(&t);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
}

/* ---------------------------------------------------------------- a flooding peer */

/* One peer (127.0.0.66) sending 15-byte packets back to back on one
   connection from a thread of its own, as fast as the socket takes them; it
   reads and drops what comes back. */
typedef struct {
    net_socket socket;
    net_lock* lock;
    int stop;     /* under lock */
    int ended;    /* the server closed the connection; under lock */
    int answered; /* answers have come back (the server serves the flood); under lock */
    net_thread* thread;
    char block[15 * 4096];
} flood;

static int flood_flag(flood* f, int* flag) {
    int value;
    lock_take(f->lock);
    value = *flag;
    lock_give(f->lock);
    return value;
}

static void flood_run(void* self) {
    flood* f = (flood*)self;
    char drop[4096];
    while (!flood_flag(f, &f->stop)) {
        int got;
        if (net_send(f->socket, f->block, sizeof f->block) != 0) break;
        while ((got = net_receive(f->socket, drop, sizeof drop, 0)) > 0) {
            lock_take(f->lock);
            f->answered = 1;
            lock_give(f->lock);
        }
        if (got < 0) break;
    }
    lock_take(f->lock);
    f->ended = !f->stop;
    lock_give(f->lock);
}

static int flood_start(flood* f, int port) {
    size_t i;
    memset(f, 0, sizeof *f);
    for (i = 0; i + 15 <= sizeof f->block; i += 15) memcpy(f->block + i, "Q11\001X66\002;abcde\r", 15);
    f->lock = lock_new();
    f->socket = net_connect_from(port, "127.0.0.66");
    if (f->lock == NULL || f->socket < 0) return 0;
    f->thread = thread_start(flood_run, f);
    return f->thread != NULL;
}

/* True when the flood went on without a break until now. */
static int flood_going(flood* f) { return !flood_flag(f, &f->ended); }

static void flood_stop(flood* f) {
    if (f->lock != NULL) {
        lock_take(f->lock);
        f->stop = 1;
        lock_give(f->lock);
    }
    thread_join(f->thread);
    net_close(f->socket);
    lock_free(f->lock);
}

/* The terminal's next answer (up to its 0x0D); "" when none came within
   timeout_ms. */
static const char* next_answer(terminal* t, int timeout_ms) {
    static char taken[1024];
    double deadline = now_ms() + timeout_ms;
    size_t i;
    taken[0] = '\0';
    while (memchr(t->pending, '\r', t->have) == NULL) {
        double left = deadline - now_ms();
        int got;
        if (left <= 0 || t->have >= sizeof t->pending) return taken;
        got = net_receive(t->socket, t->pending + t->have, sizeof t->pending - t->have, (int)left + 1);
        if (got < 0) return taken;
        t->have += (size_t)got;
    }
    for (i = 0; t->pending[i] != '\r'; ++i) {
    }
    ++i;
    if (i >= sizeof taken) i = sizeof taken - 1;
    memcpy(taken, t->pending, i);
    taken[i] = '\0';
    memmove(t->pending, t->pending + i, t->have - i);
    t->have -= i;
    return taken;
}

/* A peer that keeps its connection's socket full never shuts the other
   terminals out: while it floods, ten terminals each get the answers to
   their three requests one after another, and a terminal that has ended a
   packet with its 0x0D has its next packet taken whole although the rest of
   it comes 2 s after the first bytes - but the part of a packet that such a
   terminal never finishes is never joined to the packet it sends 2 s later:
   that packet (an Insert) is answered as itself. */
static void check_flood(void) {
    enum { HONEST = 10, ROUNDS = 3 };
    int port = 0, i, round, answered = 1;
    terminal t[HONEST];
    flood f;
    PellixObject* object = start_object(1, 0, &port);
    if (object == NULL) return;
    events_reset(object, CALLBACK_ANSWER);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    if (!CHECK_MSG(flood_start(&f, port), "no flood from 127.0.0.66")) {
        flood_stop(&f);
        CHECK(px.pellixDestroy(object) == PELLIX_OK);
        return;
    }
    for (i = 0; i < HONEST; ++i) {
        char serial[16];
        sprintf(serial, "F%d", i);
        CHECK(terminal_open(&t[i], serial, port));
    }
    /* The flood is under way before the terminals send: the server has
       answered it. */
    {
        double deadline = now_ms() + 30000;
        while (!flood_flag(&f, &f.answered) && flood_going(&f) && now_ms() < deadline) sleep_ms(1);
        CHECK_MSG(flood_flag(&f, &f.answered), "no answer to the flood from 127.0.0.66");
    }
    for (round = 1; round <= ROUNDS && answered; ++round) {
        for (i = 0; i < HONEST && answered; ++i) {
            char number[8], field[96], expected[256];
            sprintf(number, "%d", round);
            snprintf(field, sizeof field, "%s/%d", t[i].serial, round);
            snprintf(expected, sizeof expected, "Q1%d\001%s;%s;;;;;;\r", round, t[i].serial, field);
            CHECK(terminal_request(&t[i], 'Q', '1', number, field));
            /* A terminal shut out: the others would be too (no use waiting for each). */
            answered = CHECK_TEXT(next_answer(&t[i], 30000), expected);
            sleep_ms(200);
        }
    }
    /* The split packet: its first 7 bytes, 2 s, the rest. Beside it the
       parts of packets that are never finished (cut inside the serial number
       and inside the field), 2 s, then an Insert of the same terminal. */
    if (answered) {
        char packet[64], part[128], insert[128];
        int size = snprintf(packet, sizeof packet, "Q14\001%s\002;4601234567890\r", t[0].serial);
        const int cuts[2] = {5, 20};
        for (i = 1; i <= 2; ++i) {
            snprintf(part, sizeof part, "Q14\001%s\002;4601234567890\r", t[i].serial);
            CHECK(net_send(t[i].socket, part, (size_t)cuts[i - 1]) == 0);
        }
        CHECK(net_send(t[0].socket, packet, 7) == 0);
        sleep_ms(2000);
        CHECK(net_send(t[0].socket, packet + 7, (size_t)size - 7) == 0);
        for (i = 1; i <= 2; ++i) {
            snprintf(insert, sizeof insert, "I13\001%s\002;4609999999999;7;\r", t[i].serial);
            CHECK(net_send(t[i].socket, insert, strlen(insert)) == 0);
        }
        CHECK_TEXT(next_answer(&t[0], 30000), "Q14\001F0;4601234567890;;;;;;\r");
        CHECK_MSG(terminal_silent(&t[0], 500), "a second answer to the split packet");
        for (i = 1; i <= 2; ++i) {
            CHECK_TEXT(next_answer(&t[i], 30000), "I13\001OK\r");
            CHECK_MSG(terminal_silent(&t[i], 0), "a second answer after the Insert of %s", t[i].serial);
        }
    }
    CHECK_MSG(flood_going(&f), "the flood ended before the terminals were done");
    flood_stop(&f);
    for (i = 0; i < HONEST; ++i) terminal_close(&t[i]);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
}

/* An object destroyed from inside its own callback: the process goes on,
   the terminal's connection is closed, the port is free at once, and a new
   object serves terminals on it. */
static void check_destroy_in_callback(void) {
    start_settings settings;
    int port = 0, destroyed = 0;
    char byte;
    double deadline;
    terminal t;
    net_socket refused;
    PellixObject* object = start_object(1, 1, &port);
    if (object == NULL) return;
    events_reset(object, CALLBACK_DESTROY);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    CHECK(terminal_open(&t, "Z1", port));
    CHECK(terminal_request(&t, 'Q', '1', "1", "Z1/1"));
    deadline = now_ms() + ANSWER_WAIT_MS;
    while (!destroyed && now_ms() < deadline) {
        lock_take(events.lock);
        destroyed = events.destroyed;
        lock_give(events.lock);
        sleep_ms(1);
    }
    CHECK_MSG(destroyed == 1, "%d objects destroyed by the callback", destroyed);
    /* The server stopped with the object: its connections are closed, its port no longer listens. */
    CHECK_MSG(net_receive(t.socket, &byte, 1, ANSWER_WAIT_MS) < 0, "the terminal's connection is still open");
    terminal_close(&t);
    refused = net_connect(port);
    CHECK_MSG(refused < 0, "port %d still listens", port);
    if (refused >= 0) net_close(refused);

    object = NULL;
    CHECK(px.pellixCreate(&object) == PELLIX_OK);
    if (object == NULL) return;
    events_reset(object, CALLBACK_ANSWER);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    /* The port the destroyed object left, unless another program took it since. */
    settings.object = object;
    settings.mode = settings.debug = 1;
    if (start_on(port, &settings) != 0) {
        CHECK_MSG(net_port_in_use(port), "no start on port %d, which is free", port);
        port = net_start_server(start_on, &settings);
    }
    CHECK(terminal_open(&t, "Z2", port));
    CHECK(terminal_request(&t, 'Q', '1', "2", "Z2/2"));
    CHECK_TEXT(terminal_answer(&t, 0, ANSWER_WAIT_MS), "Q12\001Z2;Z2/2;;;;;;\r");
    terminal_close(&t);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
}

#if defined(_WIN32)
/* Window messages instead of callbacks: wParam the event id, lParam as given;
   the callback wins when both are set; a handle that is no window loses the
   message but not the packet. */
static void check_window_messages(void) {
    start_settings settings;
    int port = 0, i;
    terminal t[3];
    long ids[3], first_lost;
    char serial[PELLIX_SERIAL_NUMBER_SIZE];
    PellixObject* object = NULL;

    event_window = make_event_window();
    if (!CHECK(event_window != NULL)) return;
    CHECK(px.pellixCreate(&object) == PELLIX_OK);
    events_reset(object, CALLBACK_RECORD);
    CHECK(px.pellixSetEventMessage(object, event_window, EVENT_MESSAGE, (LPARAM)0x5A5A) == PELLIX_OK);
    settings.object = object;
    settings.mode = settings.debug = 1;
    port = net_start_server(start_on, &settings);
    CHECK(port != 0);
    for (i = 0; i < 3; ++i) {
        sprintf(serial, "W%d", i);
        CHECK(terminal_open(&t[i], serial, port));
        CHECK(terminal_request(&t[i], 'Q', '1', "1", serial));
    }
    CHECK(events_wait(3, ANSWER_WAIT_MS));
    CHECK(last_lparam == (LPARAM)0x5A5A);
    for (i = 0; i < 3; ++i) {
        ids[i] = events_id(i);
        if (i > 0) CHECK(ids[i] > ids[i - 1]);
    }
    /* Each readable by its id, answered from the program's thread. */
    for (i = 0; i < 3; ++i) {
        int k;
        CHECK(px.pellixGetSerialNumberA(object, ids[i], serial) == PELLIX_OK);
        k = serial[0] == 'W' ? serial[1] - '0' : -1;
        if (!CHECK_MSG(k >= 0 && k < 3, "serial [%s]", serial)) continue;
        answer_own(object, ids[i]);
        {
            char expected[64];
            sprintf(expected, "Q11\001W%d;W%d;;;;;;\r", k, k);
            CHECK_TEXT(terminal_answer(&t[k], 0, ANSWER_WAIT_MS), expected);
        }
    }
    /* A callback as well: callbacks only. */
    events_reset(object, CALLBACK_ANSWER);
    CHECK(px.pellixSetEventCallback(object, on_event, &events) == PELLIX_OK);
    CHECK(terminal_request(&t[0], 'Q', '1', "2", "W0"));
    CHECK_TEXT(terminal_answer(&t[0], 0, ANSWER_WAIT_MS), "Q12\001W0;W0;;;;;;\r");
    pump_messages();
    sleep_ms(200);
    pump_messages();
    CHECK_MSG(events_count() == 1, "%d events", events_count());
    for (i = 0; i < 3; ++i) terminal_close(&t[i]);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);

    /* A handle that is no window: the packets leave the queue and stay readable. */
    CHECK(px.pellixCreate(&object) == PELLIX_OK);
    events_reset(object, CALLBACK_RECORD);
    CHECK(px.pellixSetEventMessage(object, (HWND)(intptr_t)0x7654320, EVENT_MESSAGE, 0) == PELLIX_OK);
    settings.object = object;
    settings.mode = settings.debug = 1;
    port = net_start_server(start_on, &settings);
    CHECK(port != 0);
    CHECK(terminal_open(&t[0], "N0", port));
    CHECK(terminal_request(&t[0], 'Q', '1', "1", "N0"));
    first_lost = ids[2] + 2; /* after the three above and the callback's one */
    /* The worker's attempt is over once its debug log says so. */
    CHECK(log_shows("[Pellix::updateEventsQueue]: The window does not take the message", ANSWER_WAIT_MS));
    CHECK(px.pellixGetSerialNumberA(object, first_lost, serial) == PELLIX_OK);
    CHECK_TEXT(serial, "N0");
    /* Now a real window: only the next packet's message comes. */
    CHECK(px.pellixSetEventMessage(object, event_window, EVENT_MESSAGE, 7) == PELLIX_OK);
    CHECK(terminal_open(&t[1], "N1", port));
    CHECK(terminal_request(&t[1], 'Q', '1', "1", "N1"));
    CHECK(events_wait(1, ANSWER_WAIT_MS));
    pump_messages();
    sleep_ms(200);
    pump_messages();
    CHECK_MSG(events_count() == 1 && events_id(0) == first_lost + 1, "%d events, first %ld", events_count(),
              events_id(0));
    answer_own(object, first_lost);
    answer_own(object, first_lost + 1);
    CHECK_TEXT(terminal_answer(&t[0], 0, ANSWER_WAIT_MS), "Q11\001N0;N0;;;;;;\r");
    CHECK_TEXT(terminal_answer(&t[1], 0, ANSWER_WAIT_MS), "Q11\001N1;N1;;;;;;\r");
    terminal_close(&t[0]);
    terminal_close(&t[1]);
    CHECK(px.pellixDestroy(object) == PELLIX_OK);
    DestroyWindow(event_window);
}
#endif

/* ---------------------------------------------------------------- main */

int main(int argc, char** argv) {
    capi_library* library;
    char path[1024];
    int terminals = argc > 2 ? atoi(argv[2]) : 100;
    if (argc < 2) {
        fprintf(stderr, "usage: pellix_capi_check LIBRARY [TERMINALS]\n");
        return 2;
    }
    snprintf(path, sizeof path, "%s", argv[1]);
#if defined(_WIN32)
    /* A build path of the Linux side names the same file on drive Z:. */
    if (path[0] == '/') {
        size_t i;
        snprintf(path, sizeof path, "Z:%s", argv[1]);
        for (i = 0; path[i] != '\0'; ++i)
            if (path[i] == '/') path[i] = '\\';
    }
#endif
    library_path = path;
    check_lock = lock_new();
    events.lock = lock_new();
    if (net_start() != 0 || check_lock == NULL || events.lock == NULL) {
        printf("FAIL no sockets\n");
        return 1;
    }
    capi_checks_guard(take_check_lock, give_check_lock);
#if defined(_WIN32)
    if (!take_own_temp()) {
        printf("FAIL no temporary folder of its own: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
#endif
    library = capi_load(library_path);
    if (library == NULL) {
        printf("FAIL cannot load %s: %s\n", library_path, capi_error());
        return 1;
    }
    if (load_functions(library) != 0) return 1;

    check_handles_and_settings();
    check_events();
    check_destroy_in_callback();
    check_load(terminals);
    check_faults();
    check_marks_in_texts();
    check_flood();
#if defined(_WIN32)
    check_window_messages();
#endif

    capi_unload(library);
#if defined(_WIN32)
    remove_own_temp();
#endif
    return capi_report();
}
