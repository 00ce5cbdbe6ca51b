// Modal file dialogs: open one file, open several, save a file, pick a folder.
// C linkage; paths are the GUI toolkit's file names (narrow text in the file
// system's encoding). Every dialog returns one of the results below; on
// NFD_ERROR, NFD_GetError says why.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    NFD_ERROR = 0,   // the error text says why
    NFD_OKAY = 1,    // the user chose
    NFD_CANCEL = 2,  // the user cancelled or closed the dialog
};

// The result of the multiple-open dialog; the caller owns the record and
// releases its contents with NFD_PathSet_Free.
typedef struct {
    char* pathText;          // every path with its NUL, one after the other
    uint64_t* pathOffsets;   // start of each path within pathText
    uint64_t pathCount;
} NFD_PathSet;

// Filter lists: extensions without dot or star; ',' separates the extensions
// of one filter and ';' separates filters ("SHX", "DKX,Q85", "A,B;C").
// A single path comes back in a block from NFDi_Malloc; free it with NFDi_Free.
int NFD_OpenDialog(const char* filterList, const char* defaultPath, char** outPath);
int NFD_OpenDialogMultiple(const char* filterList, const char* defaultPath, NFD_PathSet* outPaths);
int NFD_SaveDialog(const char* filterList, const char* defaultPath, char** outPath);
int NFD_PickFolder(const char* defaultPath, char** outPath);

// The last error of any dialog in the process (256-byte buffer, empty at start).
const char* NFD_GetError(void);

uint64_t NFD_PathSet_GetCount(const NFD_PathSet* pathSet);
// The path at index (0 .. count - 1).
char* NFD_PathSet_GetPath(const NFD_PathSet* pathSet, uint64_t index);
// Frees the offsets and the text; the record itself stays the caller's.
void NFD_PathSet_Free(NFD_PathSet* pathSet);

// Helpers shared by the back ends.
void* NFDi_Malloc(size_t bytes);  // null (error text "NFDi_Malloc failed.") when it fails
void NFDi_Free(void* block);
void NFDi_SetError(const char* text);  // cut to 255 bytes
// Copies at most maxCopy bytes (maxCopy >= 1): 0 when the text with its NUL
// fitted, 1 when it was cut (the last byte of dst is then a NUL).
int NFDi_SafeStrncpy(char* dst, const char* src, size_t maxCopy);
// Bytes after an optional UTF-8 byte-order mark; -1 when any byte is not ASCII.
int32_t NFDi_UTF8_Strlen(const unsigned char* text);
int NFDi_IsFilterSegmentChar(char ch);

#ifdef __cplusplus
}
#endif
