/*
 * Puts the modal NativeFileDialog calls and a fixed answer behind the same FileDialogs shape, with
 * runDialog turning the library's status code and C string into a FileChoice for both native
 * dialogs.
 */
#include "driver/host/FileDialogs.h"

#include "NativeFileDialog/nfd.h"
#include "driver/host/DriverPlatform.h"

namespace {

using NfdDialog = int (*)(const char* filterList, const char* defaultPath, char** outPath);

FileChoice runDialog(NfdDialog dialog, const std::string& filterList) {
    char* path = nullptr;
    const std::string folder = DriverPlatform::fileDialogFolder();
    const int result = dialog(filterList.c_str(), folder.c_str(), &path);
    FileChoice choice;
    if (result == NFD_OKAY && path != nullptr) {
        choice.result = FileChoice::Chosen;
        choice.path = path;
    } else if (result == NFD_CANCEL) {
        choice.result = FileChoice::Cancelled;
    } else {
        // The choice still holds its initial Failed here; an NFD_OKAY that comes without a path
        // also ends in this branch.
        choice.error = NFD_GetError();
    }
    if (path != nullptr) NFDi_Free(path);
    return choice;
}

}  // namespace

FileDialogs FileDialogs::native() {
    FileDialogs dialogs;
    dialogs.open = [](const std::string& filterList) { return runDialog(NFD_OpenDialog, filterList); };
    dialogs.save = [](const std::string& filterList) { return runDialog(NFD_SaveDialog, filterList); };
    return dialogs;
}

FileDialogs FileDialogs::answering(const std::string& path) {
    FileDialogs dialogs;
    // The path is captured by value, so the closure stays valid after the argument is gone.
    dialogs.open = [path](const std::string&) { return FileChoice{FileChoice::Chosen, path}; };
    dialogs.save = dialogs.open;
    return dialogs;
}
