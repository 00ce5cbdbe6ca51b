/* The component's exported functions as this program declares them itself,
   written from the C interface's documented table (name, parameters, their
   types, result), not taken from the library's header. The program includes
   both: a header whose declarations drift from these fails its build
   ("conflicting types").

   The handle is a pointer to the component object; event ids are long; the
   callback takes two pointers and returns int; the functions that give texts
   take the output buffer alone (no size); the A forms take char texts, the
   others wchar_t texts. Plain C89. */
#ifndef PELLIX_DECLARED_EXPORTS_H
#define PELLIX_DECLARED_EXPORTS_H

#include <stddef.h>
#if defined(_WIN32)
#include <windows.h>
#endif

struct PellixObject;

int pellixCreate(struct PellixObject** handle);
int pellixDestroy(struct PellixObject* handle);
int pellixStart(struct PellixObject* handle);
int pellixStop(struct PellixObject* handle);
int pellixSetEventCallback(struct PellixObject* handle, int (*callback)(void* user, void* eventId), void* user);
long pellixGetLastError(struct PellixObject* handle);

int pellixGetEvent(struct PellixObject* handle, long eventId, wchar_t* out);
int pellixGetEventA(struct PellixObject* handle, long eventId, char* out);
int pellixGetSerialNumber(struct PellixObject* handle, long eventId, wchar_t* out);
int pellixGetSerialNumberA(struct PellixObject* handle, long eventId, char* out);
int pellixGetAddr(struct PellixObject* handle, long eventId, wchar_t* out);
int pellixGetAddrA(struct PellixObject* handle, long eventId, char* out);
int pellixGetData(struct PellixObject* handle, long eventId, long* digit, long* number, wchar_t* field1,
                  wchar_t* field2, wchar_t* field3, wchar_t* field4, wchar_t* field5, wchar_t* field6,
                  wchar_t* field7, wchar_t* field8);
int pellixGetDataA(struct PellixObject* handle, long eventId, long* digit, long* number, char* field1, char* field2,
                   char* field3, char* field4, char* field5, char* field6, char* field7, char* field8);

int pellixAnswer(struct PellixObject* handle, long eventId, const wchar_t* value1, const wchar_t* value2,
                 const wchar_t* value3, const wchar_t* value4, const wchar_t* value5, const wchar_t* value6,
                 const wchar_t* value7, const wchar_t* value8, const wchar_t* pass1, const wchar_t* pass2);
int pellixAnswerA(struct PellixObject* handle, long eventId, const char* value1, const char* value2,
                  const char* value3, const char* value4, const char* value5, const char* value6,
                  const char* value7, const char* value8, const char* pass1, const char* pass2);
int pellixSendMessage(struct PellixObject* handle, const wchar_t* terminal, const wchar_t* message);
int pellixSendMessageA(struct PellixObject* handle, const char* terminal, const char* message);
int pellixSendWarning(struct PellixObject* handle, const wchar_t* terminal, const wchar_t* warning);
int pellixSendWarningA(struct PellixObject* handle, const char* terminal, const char* warning);

int pellixGetProperties(struct PellixObject* handle, long* port, long* mode, long* debug);
int pellixSetProperties(struct PellixObject* handle, long port, long mode, long debug);

#if defined(_WIN32)
int pellixSetEventMessage(struct PellixObject* handle, HWND window, int messageId, LPARAM lParam);
#endif

#endif
