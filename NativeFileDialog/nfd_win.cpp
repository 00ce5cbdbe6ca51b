// Windows back end of the file dialogs. The shell's dialogs are not part of
// this build yet: every dialog fails with an error text and shows nothing.
#include "NativeFileDialog/nfd.h"

namespace {
const char* const kNotAvailable = "The file dialogs are not available in this build.";
}  // namespace

extern "C" {

int NFD_OpenDialog(const char*, const char*, char**) {
    NFDi_SetError(kNotAvailable);
    return NFD_ERROR;
}

int NFD_OpenDialogMultiple(const char*, const char*, NFD_PathSet*) {
    NFDi_SetError(kNotAvailable);
    return NFD_ERROR;
}

int NFD_SaveDialog(const char*, const char*, char**) {
    NFDi_SetError(kNotAvailable);
    return NFD_ERROR;
}

int NFD_PickFolder(const char*, char**) {
    NFDi_SetError(kNotAvailable);
    return NFD_ERROR;
}

}  // extern "C"
