// The test build of libtamsel (libtamsel_testhooks) exports, besides what
// libtamsel exports, TamselTestHook: the test host sets with it what an
// unattended run needs and the shipped library never takes from outside.
//
//   "mount-table"         a mount table file (the format of /proc/self/mounts)
//                         in which the devices search the terminal's SD card;
//   "file-dialog-answer"  the path that the file dialogs of the additional
//                         actions give without a window.
//
// An empty or null value restores the library's own behaviour. The result is
// 0, or -1 for an unknown name or when the driver object does not exist yet.
#include <cstring>
#include <string>

#include "addin/AddInManager.h"
#include "addin/hostapi/HostApi.h"
#include "driver/host/Tamsel.h"

ADDIN_EXPORT int TamselTestHook(const char* name, const char* value) {
    try {
        AddInManager& manager = AddInManager::getSingleton();
        if (name == nullptr || !manager.ready()) return -1;
        Tamsel* driver = manager.getObject<Tamsel>();
        if (driver == nullptr) return -1;
        const std::string text = value != nullptr ? value : "";
#if !defined(_WIN32)
        if (std::strcmp(name, "mount-table") == 0) {
            if (text.empty())
                driver->setCardMounts(MountListSource());
            else
                driver->setCardMounts([text] { return readMountTable(text.c_str()); });
            return 0;
        }
#endif
        if (std::strcmp(name, "file-dialog-answer") == 0) {
            driver->setFileDialogs(text.empty() ? FileDialogs::native() : FileDialogs::answering(text));
            return 0;
        }
    } catch (...) {
    }
    return -1;
}
