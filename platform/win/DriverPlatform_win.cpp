// The Windows build of the driver's host object: COM port names, the user's
// Documents folder for the file dialogs, the process locale from the host.
#include <windows.h>

#include <shlobj.h>

#include <clocale>

#include "addin/StringConvert.h"
#include "driver/host/DriverPlatform.h"

namespace DriverPlatform {

const bool kExtraLogLines = true;

std::wstring serialPortName(long number) { return L"COM" + std::to_wstring(number); }

std::string fileDialogFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::string();
    return StringConvert::UnicodeToUtf8(folder);
}

void applyHostLocale(const std::wstring& locale) {
    // A name the C library does not know leaves the locale as it was.
    _wsetlocale(LC_ALL, locale.c_str());
}

}  // namespace DriverPlatform
