/*
 * pellix.h - the C interface of the Wi-Fi component library (libPellix_x86.so,
 * Pellix_x86_64.dll).
 *
 * A C program runs the component without the 1C:Enterprise host: it creates
 * the object, gives it a callback (or, on Windows, a window that receives a
 * message) and starts its TCP server. Each terminal packet then comes as one
 * call of the callback with the packet's event id; the program reads the
 * packet by that id and answers it, and the answer goes back to the terminal
 * on the connection its packet came on.
 *
 *     static int on_event(void* user, void* event) {
 *         long id = (long)(intptr_t)event;
 *         wchar_t serial[PELLIX_SERIAL_NUMBER_SIZE], field1[PELLIX_FIELD_SIZE];
 *         pellixGetSerialNumber(object, id, serial);
 *         pellixGetData(object, id, NULL, NULL, field1, NULL, NULL, NULL, NULL,
 *                       NULL, NULL, NULL);
 *         pellixAnswer(object, id, L"OK", NULL, NULL, NULL, NULL, NULL, NULL,
 *                      NULL, NULL, NULL);
 *         return 0;
 *     }
 *     ...
 *     pellixCreate(&object);
 *     pellixSetEventCallback(object, on_event, NULL);
 *     pellixSetProperties(object, 1024, 1, 0);
 *     if (pellixStart(object) != 0) ... pellixGetLastError(object) ...
 *     ...
 *     pellixStop(object);
 *     pellixDestroy(object);
 *
 * Events
 *   The callback runs on the component's event worker thread, once per
 *   packet, in the order the packets arrived; the next event comes as soon as
 *   the callback returns. Its result is not used. The program may call every
 *   function from any thread, the callback included. A packet stays readable
 *   by its event id until pellixAnswer answers it.
 *
 * Texts
 *   Functions with the suffix A take and give char texts: on Linux in the
 *   process locale's multibyte encoding (the component takes the locale from
 *   the environment when it is created), on Windows in the ANSI code page;
 *   what a terminal sent is given back byte for byte. The other functions
 *   take and give wchar_t texts (Windows: UTF-16); a text that does not
 *   convert comes out empty. A null input text counts as empty (for the
 *   values of pellixAnswer: see there).
 *
 * Output buffers
 *   The functions that give texts take no size: the caller makes each buffer
 *   as large as the PELLIX_..._SIZE constant below for that text says (in
 *   characters of the function's kind: char for the A forms, wchar_t for the
 *   others), and the component never writes more, the terminator included.
 *   A text is as long as the terminal sent it: a packet is taken whole up to
 *   its final 0x0D however TCP splits it, when its parts come within 0.5 s of
 *   each other, or, whenever they come, on a connection that has ended a
 *   packet with its 0x0D before (its bytes wait for their 0x0D). Only on a
 *   connection that has never sent a 0x0D are bytes without one taken as a
 *   packet after 0.5 s without more. Bytes that waited longer are never joined
 *   to a packet that begins after them (a command letter, a digit 0-9, a
 *   number, 0x01): they are dropped and that packet is taken on its own (the
 *   debug log names the terminal's address). Bytes after the pause that begin
 *   no packet (a digit byte other than 0-9 after the letter, say) are the
 *   rest of the bytes that waited, and are taken with them as one packet. A
 *   packet longer than 8191 bytes before its 0x0D is refused whole (its debug
 *   log says so), so every text the component keeps fits its buffer whole.
 *   A serial number or field holds the bytes the terminal sent, 0x01 and 0x02
 *   included (key codes of a field's prefix or suffix, a barcode between STX
 *   and ETX or in Code 39 Full ASCII), up to 0x0D, which ends the packet, and
 *   the field delimiter, which ends a field. A 0x00 is kept too, but the
 *   text a program reads ends at it: the A functions write the bytes after
 *   it as well, yet a C string ends at the first 0x00; the wide functions
 *   give the text before it. A serial number runs from the packet's first
 *   0x01 to its first 0x02, so it holds no 0x02, unless the 0x02 comes before
 *   the 0x01: then the serial number runs to the end of the packet and the
 *   fields hold the 0x01 and the serial number. A packet without a 0x02 is
 *   split at its command letter from byte 1 on: field 1 holds the digit, the
 *   number, the head's 0x01 and what follows it up to the next byte equal to
 *   the letter.
 *   Two packets joined (the part of one, then the next) leave the second
 *   one's head (a command letter, a digit 0-9, optional blanks and sign,
 *   digits or none, 0x01), its serial number (never empty) and its 0x02. A
 *   packet with its 0x02 is refused as two packets joined (the debug log
 *   names the terminal's address: "holds a packet's head with a 0x02 after
 *   it, as two packets joined do") when such a head stands
 *     - in the serial number, where the packet's 0x02 follows it;
 *     - at the first byte after the 0x02 (the delimiter's place), with
 *       another 0x02 anywhere after it;
 *     - in one of the 8 fields, with at least one byte and then a 0x02
 *       after its 0x01 in that field (the first 0x02 after the 0x01).
 *   A head in a field with no 0x02 after it there (data that ends like a
 *   head before its suffix Ins, a barcode holding a 0x01), or with a 0x02
 *   right after its 0x01 (a suffix Ins, STX after such data; a prefix "C",
 *   "1", Ins, STX), is the terminal's data and is served, and a packet
 *   without a 0x02 is never refused so. So a part cut in its serial number,
 *   in its fields or right after its 0x02, and a whole packet after it,
 *   give no event (or, past the pause, the next packet alone), but for the
 *   joins below.
 *   The delimiter's place has its cost: with a delimiter that is one of M,
 *   Q, I, U, C, a record whose field 1 begins with a digit 0-9, then
 *   blanks, a sign and digits or none of them, and a 0x01 is refused when a
 *   0x02 follows anywhere after it in the packet. The 0x02 is looked for
 *   past field 1 because a join whose next serial number holds its own
 *   command letter (the delimiter there) leaves it in a later field.
 *   Every other join comes as one event: a join is refused only where the
 *   list above finds such a head, and otherwise the part and the next
 *   packet are read as one packet by the rules above; the host's answer goes
 *   to the part's command, digit and number, and the next packet gets none
 *   of its own. For example:
 *     - a part cut inside its own head, before its 0x01, or a part without
 *       a 0x01 cut before its 0x02: the part's command letter, a digit and
 *       number read from the bytes after it (the part's own where it sent
 *       them), the next packet's serial number and fields;
 *     - a next packet without a 0x01 or without a 0x02, or whose 0x02 comes
 *       before its 0x01; a next packet whose head holds the part's
 *       delimiter byte (a letter, digit, blank, sign or 0x01 as the
 *       delimiter), or whose serial number does; a part whose delimiter is
 *       0x02; a next packet whose digit byte is not 0-9, or whose 0x01
 *       comes at byte 64 of its head or later: the part's command, digit,
 *       number and serial number, and the next packet's bytes in the part's
 *       fields; where the part was cut in its serial number, that serial
 *       number holds the next packet's bytes too (up to the first 0x02,
 *       where there is one);
 *     - a part of 9 fields or more, whose next packet's head falls in a
 *       field that is not kept: the part's first 8 fields, the next
 *       packet's bytes are not kept.
 *
 * Results
 *   0 success; PELLIX_NOT_STARTED the server did not start;
 *   PELLIX_NULL_BUFFER a required output buffer is null;
 *   PELLIX_NO_PACKET no packet is stored under the event id. The component's
 *   own failures (no serial number 100, server not started 666, socket error
 *   1050, answer refused for output room 1051, internal error 111) are left
 *   for pellixGetLastError. The last error is one for the object, shared by
 *   every thread that calls it: each function (but pellixGetLastError) clears
 *   it first, so it is the error of the object's last call on whichever
 *   thread, 0 after a call that succeeded. A call made on another thread
 *   between a call and its pellixGetLastError (the callback's calls on the
 *   event worker, for instance) clears or replaces the error for the thread
 *   that made the first call: a program that calls the object from more than
 *   one thread and reads the errors keeps each call and its read apart from
 *   the other threads' calls itself. A terminal's connection or packet never
 *   changes it.
 *   A null object handle makes every function do nothing and return 0.
 *
 * Plain C89 (the Windows declaration of pellixSetEventMessage needs
 * <windows.h>); on Windows every function and the callback use the C
 * calling convention (__cdecl). Programs link the library or load the
 * functions with dlopen/dlsym or LoadLibrary/GetProcAddress.
 */
#ifndef PELLIX_H
#define PELLIX_H

#include <stddef.h> /* wchar_t */

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(PELLIX_BUILD)
#  if defined(_WIN32)
#    define PELLIX_API __declspec(dllexport)
#  else
#    define PELLIX_API __attribute__((visibility("default")))
#  endif
#else
#  define PELLIX_API
#endif

#if defined(_WIN32)
#  define PELLIX_CALL __cdecl
#else
#  define PELLIX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PELLIX_OK 0
#define PELLIX_NOT_STARTED (-1)
#define PELLIX_NULL_BUFFER (-3)
#define PELLIX_NO_PACKET (-5)

/* How large the caller makes each text output, in characters, the
   terminator included. */
#define PELLIX_EVENT_SIZE 7            /* the longest command name: "Insert", "Update" */
#define PELLIX_SERIAL_NUMBER_SIZE 8192 /* a serial number as the terminal sent it: at most 8191 bytes */
#define PELLIX_ADDR_SIZE 16            /* an IPv4 address text: at most 15 characters */
#define PELLIX_FIELD_SIZE 8192         /* a field as the terminal sent it: at most 8191 bytes */

/* The component object (opaque). */
typedef struct PellixObject PellixObject;

/* Called for each packet with the user pointer given with it and the
   packet's event id as a pointer-sized value: (long)(intptr_t)eventId. */
typedef int(PELLIX_CALL* PellixEventCallback)(void* user, void* eventId);

/* ---- the object and its server ----------------------------------------- */

/* A new object in *handle (events go to the callback or window message, never
   to a host). Its debug log is on: /tmp/Pellix_debug.log on Linux,
   Pellix_debug.log in the temporary folder on Windows, emptied now. 0; PELLIX_NULL_BUFFER
   when handle is null; PELLIX_NOT_STARTED (and *handle null) when no object
   could be made. An object not destroyed by the time the library is unloaded
   or the process ends is stopped and destroyed with the library (at the end
   of a Windows process, whose other threads the system has already ended, it
   is left to the system); the program may end, or unload the library, at any
   moment. An unload or end on another thread waits for a callback in
   progress (on Windows an unload at most 30 s, then the thread is ended where
   it stands; a Windows process end waits for nothing, its other threads are
   ended by the system already); the program may also end inside the callback (exit(), after pellixDestroy or
   not), but must not unload the library there (the callback would return
   into code that is gone). Any other call still running on a thread of the
   program when another thread ends the process or unloads the library finds
   the objects destroyed under it: the program ends its own calls first. Once
   the library has ended its objects, every handle is dead: a later call (from
   a destructor that runs after the library's at the end of the process, say)
   does nothing and gives 0, pellixCreate PELLIX_NOT_STARTED. */
PELLIX_API int PELLIX_CALL pellixCreate(PellixObject** handle);

/* Stops the server and the event worker and deletes the object, also from
   inside the object's own callback: the worker then returns from the
   callback without touching anything of the component, and its thread is
   waited for by the next object made or destroyed, or when the library is
   unloaded or the process ends (the program may end as soon as the callback
   has returned, or before, or inside it). 0. */
PELLIX_API int PELLIX_CALL pellixDestroy(PellixObject* handle);

/* Starts the event worker and the TCP server on the Port property (a running
   server is restarted). 0; PELLIX_NOT_STARTED when the server does not listen
   (pellixGetLastError then gives 666). */
PELLIX_API int PELLIX_CALL pellixStart(PellixObject* handle);

/* Stops the server and the event worker (from inside the callback: the
   worker ends when the callback returns); queued packets wait for the next
   start. Packets received before a stop or a restart are answered no more. 0. */
PELLIX_API int PELLIX_CALL pellixStop(PellixObject* handle);

/* The callback for the events and its user pointer; a null callback keeps the
   one set before. 0. */
PELLIX_API int PELLIX_CALL pellixSetEventCallback(PellixObject* handle, PellixEventCallback callback,
                                                  void* user);

/* The last error code of the object's last call, made on whichever thread:
   0, or for instance 100, 666, 1050, 1051 (see Results above: one last
   error for the object, shared by its threads). */
PELLIX_API long PELLIX_CALL pellixGetLastError(PellixObject* handle);

/* ---- one event's packet ------------------------------------------------- */

/* The full command name of the event's packet ("Make", "Query", "Insert",
   "Update", "Close") into a buffer of PELLIX_EVENT_SIZE characters; "" when
   no packet is stored under the id. 0; PELLIX_NULL_BUFFER (nothing written)
   when out is null. */
PELLIX_API int PELLIX_CALL pellixGetEvent(PellixObject* handle, long eventId, wchar_t* out);
PELLIX_API int PELLIX_CALL pellixGetEventA(PellixObject* handle, long eventId, char* out);

/* The terminal's serial number into a buffer of PELLIX_SERIAL_NUMBER_SIZE
   characters, as pellixGetEvent. */
PELLIX_API int PELLIX_CALL pellixGetSerialNumber(PellixObject* handle, long eventId, wchar_t* out);
PELLIX_API int PELLIX_CALL pellixGetSerialNumberA(PellixObject* handle, long eventId, char* out);

/* The terminal's IPv4 address text into a buffer of PELLIX_ADDR_SIZE
   characters, as pellixGetEvent. */
PELLIX_API int PELLIX_CALL pellixGetAddr(PellixObject* handle, long eventId, wchar_t* out);
PELLIX_API int PELLIX_CALL pellixGetAddrA(PellixObject* handle, long eventId, char* out);

/* The packet's digit and number and its fields 1 to 8 (each into a buffer of
   PELLIX_FIELD_SIZE characters), each written only where its output is not
   null. 0; PELLIX_NO_PACKET (nothing written) when no packet is stored under
   the id. */
PELLIX_API int PELLIX_CALL pellixGetData(PellixObject* handle, long eventId, long* digit, long* number,
                                         wchar_t* field1, wchar_t* field2, wchar_t* field3, wchar_t* field4,
                                         wchar_t* field5, wchar_t* field6, wchar_t* field7, wchar_t* field8);
PELLIX_API int PELLIX_CALL pellixGetDataA(PellixObject* handle, long eventId, long* digit, long* number,
                                          char* field1, char* field2, char* field3, char* field4, char* field5,
                                          char* field6, char* field7, char* field8);

/* ---- answers and texts for terminals ------------------------------------ */

/* Answers the event's packet and forgets it. A null value leaves that field of
   the terminal's packet as the terminal sent it; a text replaces it. The pass
   part goes with the answer when both pass values are given and the command is
   Query, Update or Insert. The queued messages and warnings of the terminal
   follow the answer. The answer goes on the connection the packet came on;
   nothing is sent when that connection has closed. An answer for which the
   bounds of answers not yet sent (of terminals that leave theirs unread: 1 MiB
   of one connection, 8 MiB of one address, 16 MiB in all) leave no room is
   refused: nothing is sent, the queued texts wait for the next answer, and
   error 1051 is left. An id without a packet (never stored, or already
   answered) sends nothing and leaves error 100. 0. */
PELLIX_API int PELLIX_CALL pellixAnswer(PellixObject* handle, long eventId, const wchar_t* value1,
                                        const wchar_t* value2, const wchar_t* value3, const wchar_t* value4,
                                        const wchar_t* value5, const wchar_t* value6, const wchar_t* value7,
                                        const wchar_t* value8, const wchar_t* pass1, const wchar_t* pass2);
PELLIX_API int PELLIX_CALL pellixAnswerA(PellixObject* handle, long eventId, const char* value1, const char* value2,
                                         const char* value3, const char* value4, const char* value5,
                                         const char* value6, const char* value7, const char* value8,
                                         const char* pass1, const char* pass2);

/* Queues a message (a warning) for the next answer to the terminal with this
   serial number. An empty serial number leaves error 100. 0. */
PELLIX_API int PELLIX_CALL pellixSendMessage(PellixObject* handle, const wchar_t* terminal,
                                             const wchar_t* message);
PELLIX_API int PELLIX_CALL pellixSendMessageA(PellixObject* handle, const char* terminal, const char* message);
PELLIX_API int PELLIX_CALL pellixSendWarning(PellixObject* handle, const wchar_t* terminal,
                                             const wchar_t* warning);
PELLIX_API int PELLIX_CALL pellixSendWarningA(PellixObject* handle, const char* terminal, const char* warning);

/* ---- settings ----------------------------------------------------------- */

/* The TCP port (default 1024), the event mode (SaveMethod, default 1; with 1
   the answer to a Make packet is values 1 and 2 and to a Query packet all 8
   values, otherwise "OK" or "NO") and the debug setting (default 1), each
   written where its output is not null. 0. */
PELLIX_API int PELLIX_CALL pellixGetProperties(PellixObject* handle, long* port, long* mode, long* debug);

/* Sets the three; a running server keeps its port until the next start.
   Debug 0 stops the debug log from this call on, for the whole process (the
   lines written when the object was made stay); the next object made
   switches it on again. 0. */
PELLIX_API int PELLIX_CALL pellixSetProperties(PellixObject* handle, long port, long mode, long debug);

#if defined(_WIN32)
/* Windows: each event is posted to the window as the message `messageId` with
   wParam = the event id and lParam = `lParam`, unless a callback is set (the
   callback is used then). Set it before pellixStart. 0. */
PELLIX_API int PELLIX_CALL pellixSetEventMessage(PellixObject* handle, HWND window, int messageId,
                                                 LPARAM lParam);
#endif

#ifdef __cplusplus
}
#endif

#endif /* PELLIX_H */
