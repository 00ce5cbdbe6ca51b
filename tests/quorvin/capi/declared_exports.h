/* The older driver's 43 exported functions as this program declares them
   itself, written from the C interface's documented table (name, arguments,
   their types, result), not taken from the library's header. The program
   includes both: a header whose declarations drift from these fails its
   build ("conflicting types").

   IDs, numbers and flags are 32-bit integers; texts are zero-terminated
   narrow strings; the update and IR flags are single-byte booleans; the
   functions that give texts take the output buffer alone (no size). The
   port name list is a record of a pointer to the names and their count.
   Plain C89. */
#ifndef QUORVIN_DECLARED_EXPORTS_H
#define QUORVIN_DECLARED_EXPORTS_H

struct CStrArray;

int createTerminalDevice(int kind);
int deleteTerminalDevice(int id);
void clearAllTerminalDevices(void);

int openComm(int id);
void closeComm(int id);
int isEnabled(int id);
int pingDevice(int id);
int pingCradle(int id);
int getFreeMemory(int id);
int getSerialNumber(int id, char* serial);
int getTime(int id, char* text);
int updateTime(int id);
int getCurrentState(int id, char* state);

int fileToBase(int id, int database, const char* path, unsigned char update);
int baseToFile(int id, int database, const char* path);
int docToFile(int id, int document, const char* path);
int getDataCount(int id, int document);
int getRecordsCount(int id, int database);
int clearDB(int id, int database);
int clearDoc(int id, int document);
int clearDBField(int id, int database, int field);

int getAllFields(int id, char* text);
int getRecordDB(int id, int database, char** fields);
int getRecordDoc(int id, int document, char** fields);
int putRecordDB(int id, int database, const char* const* fields, unsigned char update);
int isDataOverrun(int id);
int finish(int id);
int checkVersion(int id);

const char* getPort(int id);
int setPort(int id, const char* name);
int getBaudrate(int id);
int setBaudrate(int id, int setting);
int getIR(int id);
int setIR(int id, unsigned char ir);
int getWaitTime(int id);
int setWaitTime(int id, int ms);
int setParameters(int id, const char* port, int setting, unsigned char ir, int waitTime);
int getParameters(int id, char* port, int* setting, unsigned char* ir, int* waitTime);
int getDelimiters(int id, char* database, char* document);
int setDelimiters(int id, char database, char document);

int getError(int id, char* text);
int getSerialPortNames(struct CStrArray** list);
int freeCStrArray(struct CStrArray** list);

#endif
