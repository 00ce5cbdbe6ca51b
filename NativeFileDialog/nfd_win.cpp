// Windows back end of the file dialogs: the shell's COM file dialogs
// (IFileOpenDialog, IFileSaveDialog), shown modally on the calling thread
// without an owner window. Every text that crosses the interface (filter
// list, default folder, chosen paths) is UTF-8.
//
// COM: each call initialises COM on its thread for itself (single-threaded
// apartment) and gives back exactly what it took. A thread that already
// belongs to the multithreaded apartment keeps it: the dialog then runs on
// a thread of its own in a single-threaded apartment, and the caller waits.
#include "NativeFileDialog/nfd_common.h"

#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMaxPatternBytes = 255;  // an extension, or one group's patterns

// An interface pointer that is released when it goes.
template <class Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (p_ != nullptr)
            p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    Interface* operator->() const { return p_; }
    Interface* get() const { return p_; }
    Interface** put() { return &p_; }
    void** putVoid() { return reinterpret_cast<void**>(&p_); }

private:
    Interface* p_ = nullptr;
};

// COM on the calling thread for the time of one call.
class ComApartment {
public:
    ComApartment() {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        initialised_ = SUCCEEDED(result);  // S_OK and S_FALSE each take one reference
        otherApartment_ = result == RPC_E_CHANGED_MODE;
    }
    ~ComApartment() {
        if (initialised_)
            CoUninitialize();  // only what this call initialised
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool initialised() const { return initialised_; }
    // The thread belongs to the multithreaded apartment already.
    bool otherApartment() const { return otherApartment_; }

private:
    bool initialised_ = false;
    bool otherApartment_ = false;
};

// Runs `body` with COM initialised as a single-threaded apartment: on the
// calling thread, or, when that thread is in the multithreaded apartment, on
// a thread of its own that the caller waits for. `initError` is the error
// text when COM cannot be had at all.
template <class Body>
int withComApartment(const char* initError, Body body) {
    int result = NFD_ERROR;
    bool moved = false;
    {
        ComApartment com;
        if (com.initialised())
            return body();
        moved = com.otherApartment();
    }
    if (!moved) {
        NFDi_SetError(initError);
        return NFD_ERROR;
    }
    std::thread apartment([&] {
        ComApartment own;
        if (own.initialised())
            result = body();
        else
            NFDi_SetError(initError);
    });
    apartment.join();
    return result;
}

std::wstring toWide(const char* utf8) {
    const int length = static_cast<int>(std::strlen(utf8));
    if (length == 0)
        return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, length, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, length, &wide[0], units);
    return wide;
}

// The path in UTF-8 in a block of NFDi_Malloc; null when that failed.
char* toUtf8Block(const wchar_t* path) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        NFDi_SetError("Could not convert the path to UTF-8.");
        return nullptr;
    }
    auto* block = static_cast<char*>(NFDi_Malloc(static_cast<std::size_t>(bytes)));
    if (block != nullptr)
        WideCharToMultiByte(CP_UTF8, 0, path, -1, block, bytes, nullptr, nullptr);
    return block;
}

// One file-type row per filter group ("*.DKX;*.Q85" as both name and
// pattern), then "*.*"; none for an empty list.
struct FileTypes {
    std::vector<std::wstring> patterns;
    std::vector<COMDLG_FILTERSPEC> rows;
};

FileTypes fileTypes(const char* filterList) {
    FileTypes types;
    if (filterList == nullptr || *filterList == '\0')
        return types;
    std::string extension;
    std::string group;
    for (const char* p = filterList;; ++p) {
        if (!NFDi_IsFilterSegmentChar(*p)) {
            if (extension.size() < kMaxPatternBytes)
                extension += *p;
            continue;
        }
        const std::string pattern = (group.empty() ? "*." : ";*.") + extension;
        if (group.size() + pattern.size() <= kMaxPatternBytes)
            group += pattern;
        extension.clear();
        if (*p == ',')
            continue;
        types.patterns.push_back(toWide(group.c_str()));
        group.clear();
        if (*p == '\0')
            break;
    }
    types.patterns.push_back(L"*.*");
    for (const std::wstring& pattern : types.patterns)
        types.rows.push_back(COMDLG_FILTERSPEC{pattern.c_str(), pattern.c_str()});
    return types;
}

bool setFileTypes(IFileDialog& dialog, const char* filterList) {
    const FileTypes types = fileTypes(filterList);
    if (types.rows.empty())
        return true;
    return SUCCEEDED(dialog.SetFileTypes(static_cast<UINT>(types.rows.size()), types.rows.data()));
}

// The folder the dialog opens in. A folder that is not there leaves the
// dialog's own; false for any other failure.
bool setDefaultFolder(IFileDialog& dialog, const char* folder) {
    if (folder == nullptr || *folder == '\0')
        return true;
    const std::wstring wide = toWide(folder);
    PIDLIST_ABSOLUTE list = nullptr;
    HRESULT result = SHParseDisplayName(wide.c_str(), nullptr, &list, 0, nullptr);
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
        result == HRESULT_FROM_WIN32(ERROR_INVALID_DRIVE))
        return true;
    if (FAILED(result))
        return false;
    ComRef<IShellItem> item;
    result = SHCreateShellItem(nullptr, nullptr, list, item.put());
    ILFree(list);
    if (FAILED(result))
        return false;
    dialog.SetFolder(item.get());
    return true;
}

// Show without an owner: NFD_OKAY, NFD_CANCEL, or NFD_ERROR with `error`.
int show(IFileDialog& dialog, const char* error) {
    const HRESULT result = dialog.Show(nullptr);
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return NFD_CANCEL;
    if (FAILED(result)) {
        NFDi_SetError(error);
        return NFD_ERROR;
    }
    return NFD_OKAY;
}

bool addOptions(IFileDialog& dialog, FILEOPENDIALOGOPTIONS extra, const char* getError, const char* setError) {
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog.GetOptions(&options))) {
        NFDi_SetError(getError);
        return false;
    }
    if (FAILED(dialog.SetOptions(options | extra))) {
        NFDi_SetError(setError);
        return false;
    }
    return true;
}

// The path of the dialog's one result, as `kind`, into *outPath.
int takeResult(IFileDialog& dialog, SIGDN kind, const char* itemError, const char* pathError, char** outPath) {
    ComRef<IShellItem> item;
    if (FAILED(dialog.GetResult(item.put())) || item.get() == nullptr) {
        NFDi_SetError(itemError);
        return NFD_ERROR;
    }
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(kind, &path)) || path == nullptr) {
        NFDi_SetError(pathError);
        return NFD_ERROR;
    }
    char* block = toUtf8Block(path);
    CoTaskMemFree(path);
    if (block == nullptr)
        return NFD_ERROR;
    *outPath = block;
    return NFD_OKAY;
}

// A file dialog of the given class, its filters and its folder; then shown.
// NFD_OKAY leaves the dialog with its result.
template <class Dialog>
int prepareAndShow(const CLSID& id, ComRef<Dialog>& dialog, const char* filterList, const char* defaultPath,
                   FILEOPENDIALOGOPTIONS extra = 0) {
    if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_ALL, __uuidof(Dialog), dialog.putVoid())) ||
        dialog.get() == nullptr) {
        NFDi_SetError("Could not create dialog.");
        return NFD_ERROR;
    }
    if (!setFileTypes(*dialog.get(), filterList)) {
        NFDi_SetError("Could not set the file types.");
        return NFD_ERROR;
    }
    if (!setDefaultFolder(*dialog.get(), defaultPath)) {
        NFDi_SetError("Error creating ShellItem");
        return NFD_ERROR;
    }
    if (extra != 0 && !addOptions(*dialog.get(), extra, "Could not get options.", "Could not set options."))
        return NFD_ERROR;
    return show(*dialog.get(), "File dialog box show failed.");
}

// The paths of the selected items into the path set: file-system items with
// their path, any other item with an empty text.
int takeResults(IFileOpenDialog& dialog, NFD_PathSet* outPaths) {
    ComRef<IShellItemArray> items;
    if (FAILED(dialog.GetResults(items.put())) || items.get() == nullptr) {
        NFDi_SetError("Could not get shell items.");
        return NFD_ERROR;
    }
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) {
        NFDi_SetError("Error allocating pathset.");
        return NFD_ERROR;
    }
    std::vector<std::string> paths(count);
    for (DWORD i = 0; i < count; ++i) {
        ComRef<IShellItem> item;
        SFGAOF attributes = 0;
        if (FAILED(items->GetItemAt(i, item.put())) || FAILED(item->GetAttributes(SFGAO_FILESYSTEM, &attributes))) {
            NFDi_SetError("Error allocating pathset.");
            return NFD_ERROR;
        }
        if ((attributes & SFGAO_FILESYSTEM) == 0)
            continue;
        PWSTR path = nullptr;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
            NFDi_SetError("Error allocating pathset.");
            return NFD_ERROR;
        }
        char* block = toUtf8Block(path);
        CoTaskMemFree(path);
        if (block == nullptr)
            return NFD_ERROR;
        paths[i] = block;
        NFDi_Free(block);
    }
    std::size_t total = 1;  // the empty text of items that are no files
    for (const std::string& path : paths)
        total += path.empty() ? 0 : path.size() + 1;
    auto* offsets = static_cast<uint64_t*>(NFDi_Malloc(sizeof(uint64_t) * (count > 0 ? count : 1)));
    if (offsets == nullptr)
        return NFD_ERROR;
    auto* text = static_cast<char*>(NFDi_Malloc(total));
    if (text == nullptr) {
        NFDi_Free(offsets);
        return NFD_ERROR;
    }
    std::memset(text, 0, total);
    std::size_t at = 0;
    const std::size_t none = total - 1;
    for (DWORD i = 0; i < count; ++i) {
        if (paths[i].empty()) {
            offsets[i] = none;
            continue;
        }
        std::memcpy(text + at, paths[i].c_str(), paths[i].size() + 1);
        offsets[i] = at;
        at += paths[i].size() + 1;
    }
    outPaths->pathText = text;
    outPaths->pathOffsets = offsets;
    outPaths->pathCount = count;
    return NFD_OKAY;
}

}  // namespace

extern "C" {

int NFD_OpenDialog(const char* filterList, const char* defaultPath, char** outPath) {
    return withComApartment("Could not initialize COM.", [&]() -> int {
        ComRef<IFileOpenDialog> dialog;
        const int shown = prepareAndShow(CLSID_FileOpenDialog, dialog, filterList, defaultPath);
        if (shown != NFD_OKAY)
            return shown;
        return takeResult(*dialog.get(), SIGDN_FILESYSPATH, "Could not get shell item from dialog.",
                          "Could not get file path for selected.", outPath);
    });
}

int NFD_OpenDialogMultiple(const char* filterList, const char* defaultPath, NFD_PathSet* outPaths) {
    return withComApartment("Could not initialize COM.", [&]() -> int {
        ComRef<IFileOpenDialog> dialog;
        const int shown = prepareAndShow(CLSID_FileOpenDialog, dialog, filterList, defaultPath, FOS_ALLOWMULTISELECT);
        if (shown != NFD_OKAY)
            return shown;
        return takeResults(*dialog.get(), outPaths);
    });
}

int NFD_SaveDialog(const char* filterList, const char* defaultPath, char** outPath) {
    return withComApartment("Could not initialize COM.", [&]() -> int {
        ComRef<IFileSaveDialog> dialog;
        const int shown = prepareAndShow(CLSID_FileSaveDialog, dialog, filterList, defaultPath);
        if (shown != NFD_OKAY)
            return shown;
        return takeResult(*dialog.get(), SIGDN_FILESYSPATH, "Could not get shell item from dialog.",
                          "Could not get file path for selected.", outPath);
    });
}

int NFD_PickFolder(const char* defaultPath, char** outPath) {
    return withComApartment("CoInitializeEx failed.", [&]() -> int {
        ComRef<IFileDialog> dialog;
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileDialog, dialog.putVoid())) ||
            dialog.get() == nullptr) {
            NFDi_SetError("CoCreateInstance for CLSID_FileOpenDialog failed.");
            return NFD_ERROR;
        }
        if (!setDefaultFolder(*dialog.get(), defaultPath)) {
            NFDi_SetError("SetDefaultPath failed.");
            return NFD_ERROR;
        }
        if (!addOptions(*dialog.get(), FOS_PICKFOLDERS, "GetOptions for IFileDialog failed.",
                        "SetOptions for IFileDialog failed."))
            return NFD_ERROR;
        const int shown = show(*dialog.get(), "Show for IFileDialog failed.");
        if (shown != NFD_OKAY)
            return shown;
        return takeResult(*dialog.get(), SIGDN_DESKTOPABSOLUTEPARSING, "Could not get shell item from dialog.",
                          "GetDisplayName for IShellItem failed.", outPath);
    });
}

}  // extern "C"
