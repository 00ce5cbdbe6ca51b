// The test build of libtamsel (libtamsel_testhooks) exports, besides what
// libtamsel exports, TamselTestHook: the test host sets with it what an
// unattended run needs and the shipped library never takes from outside.
//
//   "mount-table"         a mount table file in which the devices search the
//                         terminal's SD card: the format of /proc/self/mounts,
//                         on Windows a list of drives, one per line: the drive
//                         type ("removable", "fixed" ...), a blank, its root;
//   "card-waits"          the waits of the SD card road, two numbers: the
//                         pause after "OPSD" in milliseconds and each of the
//                         two card searches in seconds ("0 2"), in place of
//                         the terminal's times (3000 ms, 15 s);
//   "file-dialog-answer"  the path that the file dialogs of the additional
//                         actions give without a window;
//   "net-interfaces"      the local network interfaces that the platform tools
//                         list (the terminal chooser searches the /24 network
//                         of one of them), in place of the system's: one per
//                         line, the IPv4 address, a blank, a name; the table
//                         of interfaces is read again at once;
//   "debug-log"           the file the debug log goes to, in place of the one
//                         in the temporary directory: switched on there, the
//                         file emptied (so a test reads the lines of its own
//                         calls; the shipped library's log is at a fixed path
//                         that every program loading it shares).
//
// An empty or null value restores the library's own behaviour. The result is
// 0, or -1 for an unknown name or when the driver object does not exist yet.
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LanDevice/Itools.h"
#include "addin/AddInManager.h"
#include "addin/DebugLogger.h"
#include "addin/StringConvert.h"
#include "addin/hostapi/HostApi.h"
#include "driver/host/Tamsel.h"

#if defined(_WIN32)
#include "LanDevice/win/WinTools.h"
#else
#include "LanDevice/LinuxTools.h"
#endif

namespace {

// "ip name" lines: the interfaces, in order.
std::vector<std::pair<std::string, std::string>> interfaceLines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0) continue;
        list.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    return list;
}

void setInterfaces(const std::string& text) {
    const auto list = interfaceLines(text);
#if defined(_WIN32)
    WinTools::AdapterSource source;
    if (!text.empty()) {
        source = [list](std::vector<WinTools::Adapter>& out) {
            std::int32_t index = 1;
            for (const auto& entry : list) out.push_back({entry.first, StringConvert::Utf8ToUnicode(entry.second), index++});
            return true;
        };
    }
    WinTools::GetInstance()->setAdapterSource(source);
#else
    LinuxTools::InterfaceSource source;
    if (!text.empty()) {
        source = [list](std::vector<LinuxTools::NetAddress>& out) {
            for (const auto& entry : list) out.push_back({entry.first, entry.second});
            return true;
        };
    }
    LinuxTools::GetInstance()->setInterfaceSource(source);
#endif
    net_iface = {};
    GetTools()->GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface));
}

}  // namespace

ADDIN_EXPORT int TamselTestHook(const char* name, const char* value) {
    try {
        AddInManager& manager = AddInManager::getSingleton();
        if (name == nullptr || !manager.ready()) return -1;
        Tamsel* driver = manager.getObject<Tamsel>();
        if (driver == nullptr) return -1;
        const std::string text = value != nullptr ? value : "";
        if (std::strcmp(name, "mount-table") == 0) {
            if (text.empty())
                driver->setCardMounts(MountListSource());
            else
                driver->setCardMounts([text] { return readMountTable(text.c_str()); });
            return 0;
        }
        if (std::strcmp(name, "card-waits") == 0) {
            if (text.empty()) {
                driver->setCardWaits(std::nullopt);
                return 0;
            }
            std::istringstream in(text);
            CardWaits waits;
            if (!(in >> waits.diskModePauseMs >> waits.searchSeconds) || waits.diskModePauseMs < 0 ||
                waits.searchSeconds < 0)
                return -1;
            driver->setCardWaits(waits);
            return 0;
        }
        if (std::strcmp(name, "net-interfaces") == 0) {
            setInterfaces(text);
            return 0;
        }
        if (std::strcmp(name, "debug-log") == 0) {
            DebugLoggerNameSpace::DebugLogger* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
            if (text.empty())
                log->outputToTempFile((StringConvert::UnicodeToAnsi(Tamsel::registeredName()) + "_debug.log").c_str());
            else
                log->outputToFile(text.c_str());
            log->setEnabled(true);
            return 0;
        }
        if (std::strcmp(name, "file-dialog-answer") == 0) {
            driver->setFileDialogs(text.empty() ? FileDialogs::native() : FileDialogs::answering(text));
            return 0;
        }
    } catch (...) {
    }
    return -1;
}
