// The program's dialogs with the user on Windows: MessageBoxW and the common
// file dialogs (GetOpenFileNameW, GetSaveFileNameW). The program's texts and
// paths are narrow texts in the ANSI code page.
#pragma once

#ifdef _WIN32

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "Language.h"

namespace daskor {

class Win32UserInterface : public IMessageBox {
public:
    // `owner`: the main window, owner of the message boxes and of the file
    // dialogs whose request names none.
    explicit Win32UserInterface(HWND owner = nullptr) : owner_(owner) {}
    void setOwner(HWND owner) { owner_ = owner; }

    int show(const std::string& text, const std::string& caption, unsigned type) override;
    int showOwned(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type) override;
    // A chosen path that the ANSI code page cannot hold is refused: it is
    // named to `refusedName` (the owner and its first such character), and
    // the call returns as after Cancel.
    bool chooseFileToOpen(const FileDialogRequest& request, std::string& path) override;
    bool chooseFileToSave(const FileDialogRequest& request, std::string& path) override;

    std::function<void(WindowHandle owner, char32_t character)> refusedName;

private:
    bool choose(const FileDialogRequest& request, std::string& path, bool save);

    HWND owner_;
};

// A text of the user's in the ANSI code page, byte for byte (no character
// replaced by a look-alike); `refused` is the first character the code page
// lacks, 0 when there is none, and `refusedAt` its place in the text (UTF-16
// units). A refused text reads as "".
struct AnsiText {
    std::string text;
    char32_t refused = 0;
    std::size_t refusedAt = 0;
};
AnsiText AnsiOf(const std::wstring& wide);
// The character (one UTF-16 unit, or a surrogate pair) at `at` and its length.
char32_t CharacterAt(const std::wstring& text, std::size_t at, std::size_t& units);

// The filter text of a file dialog: each entry's description and pattern
// ended by a zero, the whole list by one more zero.
std::wstring BuildFilterText(const std::vector<FileFilter>& filters);
// ANSI code page text to UTF-16 and back; the way back fails when a character
// has no ANSI form.
std::wstring WidenAnsi(const std::string& text);
bool NarrowAnsi(const std::wstring& text, std::string& out);
// UTF-8 text (the program's own literals) to UTF-16.
std::wstring WidenUtf8(std::string_view text);

}  // namespace daskor

#endif
