/*
 * Shows message boxes and file dialogs through the wide Windows API for a program whose strings
 * are in the system's ANSI code page. Texts are widened on the way in, and a chosen path is
 * narrowed on the way out. That second step can fail, so AnsiOf reports the character that has no
 * place in the code page and choose() then returns no path. Both file choosers share choose(),
 * which differs between them only in flags and in the dialog function called.
 */
#include "Win32UserInterface.h"

#ifdef _WIN32

#include <commdlg.h>

namespace daskor {

std::wstring WidenAnsi(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so an empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures. Because the length is passed explicitly, no terminator is
    // counted or written, and the string's own size stays right.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::wstring WidenUtf8(std::string_view text) {
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// Succeeds only if every character converts exactly. After a false result `out` is not to be used:
// it may be empty or hold substitute characters.
bool NarrowAnsi(const std::wstring& text, std::string& out) {
    out.clear();
    if (text.empty())
        return true;
    BOOL lossy = FALSE;
    // WC_NO_BEST_FIT_CHARS stops Windows from choosing a similar letter, which would silently
    // produce the name of a different file. Characters without an exact match set `lossy` instead.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy)
        return false;
    out.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, &lossy);
    return !lossy;
}

namespace {

// Whether the code page has the character: converted without a look-alike.
bool inCodePage(const wchar_t* character, std::size_t units) {
    char bytes[8];
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, character, static_cast<int>(units), bytes,
                                      sizeof bytes, nullptr, &lossy);
    return n > 0 && !lossy;
}

}  // namespace

// Reads one code point from UTF-16 and reports in `units` how far to advance; `at` must be inside
// the text. The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without
// its partner is returned as it stands, with `units` 1.
char32_t CharacterAt(const std::wstring& text, std::size_t at, std::size_t& units) {
    const char32_t first = static_cast<char16_t>(text[at]);
    units = 1;
    if (first >= 0xD800 && first <= 0xDBFF && at + 1 < text.size()) {
        const char32_t second = static_cast<char16_t>(text[at + 1]);
        if (second >= 0xDC00 && second <= 0xDFFF) {
            units = 2;
            return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        }
    }
    return first;
}

// Tries the whole text first and looks for the culprit only after a failure. Callers recognise
// failure by a nonzero `refused`.
AnsiText AnsiOf(const std::wstring& wide) {
    AnsiText result;
    if (NarrowAnsi(wide, result.text))
        return result;
    result.text.clear();
    // Advances by `units`, so a surrogate pair is tested as one character and never split.
    for (std::size_t at = 0, units = 1; at < wide.size(); at += units) {
        const char32_t character = CharacterAt(wide, at, units);
        if (!inCodePage(&wide[at], units)) {
            result.refused = character;
            result.refusedAt = at;
            return result;
        }
    }
    // Reached when each character converts alone but the whole did not. The nonzero value still
    // marks the result as failed, and refusedAt is not set because no position is to blame.
    result.refused = 0xFFFD;  // the text as a whole did not convert
    return result;
}

// Builds the list the file dialogs expect: description and pattern each end in a zero, and one
// more zero closes the list, as in "Tasks\0*.Q95\0\0".
std::wstring BuildFilterText(const std::vector<FileFilter>& filters) {
    std::wstring text;
    for (const FileFilter& filter : filters) {
        text += filter.utf8 ? WidenUtf8(filter.description) : WidenAnsi(filter.description);
        // Appended as a single character; a literal "\0" string would add nothing.
        text += L'\0';
        text += WidenAnsi(filter.pattern);
        text += L'\0';
    }
    text += L'\0';
    return text;
}

int Win32UserInterface::show(const std::string& text, const std::string& caption, unsigned type) {
    return MessageBoxW(owner_, WidenAnsi(text).c_str(), WidenAnsi(caption).c_str(), type);
}

// Uses the given owner in place of owner_, so that window is the one disabled while the box is
// open.
int Win32UserInterface::showOwned(WindowHandle owner, const std::string& text, const std::string& caption,
                                  unsigned type) {
    return MessageBoxW(static_cast<HWND>(owner), WidenAnsi(text).c_str(), WidenAnsi(caption).c_str(), type);
}

bool Win32UserInterface::chooseFileToOpen(const FileDialogRequest& request, std::string& path) {
    return choose(request, path, false);
}

bool Win32UserInterface::chooseFileToSave(const FileDialogRequest& request, std::string& path) {
    return choose(request, path, true);
}

// `path` is written only on success; a Cancel, a dialog error and a name that cannot be narrowed
// all return false and leave it alone.
bool Win32UserInterface::choose(const FileDialogRequest& request, std::string& path, bool save) {
    wchar_t file[MAX_PATH + 1] = {};
    const std::wstring start = WidenAnsi(request.fileName);
    // copy() adds no terminator. The limit of MAX_PATH leaves the last zero of the buffer in
    // place, and a longer name is cut.
    start.copy(file, MAX_PATH);
    // This string, `folder` and `extension` must live until the dialog returns, since the
    // structure holds only pointers into them.
    const std::wstring filter = BuildFilterText(request.filters);
    std::wstring folder = WidenAnsi(request.folder);
    if (folder.empty()) {
        // Without a folder the dialog starts in the current directory.
        wchar_t current[MAX_PATH + 1] = {};
        const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, current);
        // 0 means the call failed, and a value above MAX_PATH is the size it would have needed; in
        // both cases the buffer holds no usable path.
        if (n > 0 && n <= MAX_PATH)
            folder.assign(current, n);
    }
    const std::wstring extension = WidenAnsi(request.defaultExtension);

    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = request.owner ? static_cast<HWND>(request.owner) : owner_;
    dialog.lpstrFilter = filter.c_str();
    // Filters count from 1, so this preselects the first one in the request.
    dialog.nFilterIndex = 1;
    // Used in both directions: it holds the suggested name at the start and the full chosen path
    // afterwards.
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH + 1;
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // Saving asks before overwriting. With createPrompt, opening may name a file that does not
    // exist yet, after a question; otherwise the file must exist.
    if (save)
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    else if (request.createPrompt)
        dialog.Flags = OFN_CREATEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    else
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (!chosen)
        return false;
    file[MAX_PATH] = L'\0';
    AnsiText chosenPath = AnsiOf(file);
    if (chosenPath.refused) {
        // The program's paths cannot name this file: said, not taken for a Cancel.
        if (refusedName)
            refusedName(dialog.hwndOwner, chosenPath.refused);
        return false;
    }
    path = std::move(chosenPath.text);
    return true;
}

}  // namespace daskor

#endif
