// Error text, allocation and text helpers of the file dialogs.
#include "NativeFileDialog/nfd_common.h"

#include <cstdlib>
#include <cstring>

namespace {
// Process-wide and unguarded: the last error belongs to the last dialog of any thread.
char g_errorText[NFD_MAX_STRLEN] = {};
}  // namespace

extern "C" {

// The pointer leads to the shared buffer, so the next error overwrites the text; copy it to keep
// it.
const char* NFD_GetError(void) { return g_errorText; }

uint64_t NFD_PathSet_GetCount(const NFD_PathSet* pathSet) { return pathSet->pathCount; }

// The result points into the set's own block and must not be freed singly. For "/a" and "/bc" the
// offsets are 0 and 3, as each NUL counts. The index is not checked.
char* NFD_PathSet_GetPath(const NFD_PathSet* pathSet, uint64_t index) {
    return pathSet->pathText + pathSet->pathOffsets[index];
}

// The pointers and the count keep their old values, so call this once per filled set.
void NFD_PathSet_Free(NFD_PathSet* pathSet) {
    NFDi_Free(pathSet->pathOffsets);
    NFDi_Free(pathSet->pathText);
}

void* NFDi_Malloc(size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr)
        NFDi_SetError("NFDi_Malloc failed.");
    return block;
}

void NFDi_Free(void* block) { std::free(block); }

void NFDi_SetError(const char* text) {
    (void)NFDi_SafeStrncpy(g_errorText, text ? text : "", sizeof g_errorText);
}

int NFDi_SafeStrncpy(char* dst, const char* src, size_t maxCopy) {
    const size_t len = std::strlen(src);
    // The NUL needs room too: with maxCopy 4, "abc" fits and "abcd" is cut to "abc".
    if (len < maxCopy) {
        std::memcpy(dst, src, len + 1);
        return 0;
    }
    std::memcpy(dst, src, maxCopy - 1);
    dst[maxCopy - 1] = '\0';
    return 1;
}

int32_t NFDi_UTF8_Strlen(const unsigned char* text) {
    static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    const size_t len = std::strlen(reinterpret_cast<const char*>(text));
    if (len > 2 && std::memcmp(text, bom, sizeof bom) == 0)
        text += sizeof bom;
    int32_t count = 0;
    for (; *text != 0; ++text, ++count) {
        if (*text & 0x80)
            return -1;
    }
    return count;
}

// The final NUL counts as a separator, so a parser closes the last extension like the others.
int NFDi_IsFilterSegmentChar(char ch) { return ch == ',' || ch == ';' || ch == '\0'; }

}  // extern "C"
