// The test build of the older driver's library (quorvin_testhooks) exports,
// besides what the shipped library exports, QuorvinTestHook: the tests set
// with it what an unattended run needs and the shipped library never takes
// from outside, and ask what they cannot see otherwise.
//
//   "tty-root"    (Linux) a folder whose "dev" and "sys/class/tty" take the
//                 place of /dev and /sys/class/tty for the port scan and for
//                 opening ports; an empty value restores the system's;
//   "dll-module"  (Windows) 0 when the module handle that the DLL's entry
//                 point keeps names a file whose name ends with the value
//                 (letter case aside).
//
// The result is 0, or -1 for an unknown name, a refused value or a failed check.
#include <cstring>
#include <string>

#include "hostapi/HostApi.h"

#ifdef _WIN32
#include <algorithm>
#include <cwctype>

#include "platform/win/DllModule.h"
#else
#include "serial/FindWQT.h"
#endif

namespace {

#ifdef _WIN32
std::wstring lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

int checkModule(const std::string& ending) {
    const HMODULE module = DllModule();
    if (module == nullptr)
        return -1;
    wchar_t name[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(module, name, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH)
        return -1;
    const std::wstring file = lowered(std::wstring(name, n));
    const std::wstring wanted = lowered(std::wstring(ending.begin(), ending.end()));
    if (wanted.empty() || wanted.size() > file.size())
        return -1;
    return file.compare(file.size() - wanted.size(), wanted.size(), wanted) == 0 ? 0 : -1;
}
#endif

}  // namespace

ADDIN_EXPORT int QuorvinTestHook(const char* name, const char* value) {
    try {
        if (name == nullptr)
            return -1;
        const std::string text = value != nullptr ? value : "";
#ifdef _WIN32
        if (std::strcmp(name, "dll-module") == 0)
            return checkModule(text);
#else
        if (std::strcmp(name, "tty-root") == 0) {
            setPortRoots(text.empty() ? FindWQTRoots{} : FindWQTRoots{text + "/dev", text + "/sys/class/tty"});
            return 0;
        }
#endif
    } catch (...) {
    }
    return -1;
}
