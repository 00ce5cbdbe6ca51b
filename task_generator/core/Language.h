// Language files (*.lng) and the lookup of every text of the program by
// string id: the loaded language file's text slot table first, the built-in
// English string table second.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace daskor {

constexpr int kTextSlotCount = 6000;
constexpr std::size_t kTextSlotSize = 256;
constexpr std::size_t kSlotTextMax = 254;
constexpr std::size_t kLanguageFileMax = 50000;
constexpr std::size_t kLanguageListMax = 20;
constexpr std::size_t kLanguagePathSize = 264;  // a path holds at most 263 characters
constexpr std::size_t kLanguageNameMax = 50;
constexpr std::size_t kLanguageHeadRead = 100;  // bytes read to find a file's display name
constexpr std::string_view kLanguageHeader = "DaskorR4.02";
constexpr std::size_t kMessageTextSize = 256;   // buffers of ShowLangMessage

// Message box types, as the Windows message box takes them.
enum MessageType : unsigned {
    kMessageOk = 0x00,
    kMessageYesNoCancel = 0x03,
    kMessageYesNo = 0x04,
    kMessageIconError = 0x10,
    kMessageIconQuestion = 0x20,
    kMessageIconWarning = 0x30,
    kMessageIconInformation = 0x40,
};

// Buttons a message box returns, as the Windows message box numbers them.
enum MessageButton : int { kButtonNone = 0, kButtonOk = 1, kButtonCancel = 2, kButtonYes = 6, kButtonNo = 7 };

// A window of the user interface, opaque to the portable code (a HWND on Windows).
using WindowHandle = void*;

// One entry of a file dialog's type list: its text and its pattern ("*.Q95").
struct FileFilter {
    std::string description;
    std::string pattern;
    bool utf8 = false;  // the description is a UTF-8 text of the program, not an ANSI one
};

struct FileDialogRequest {
    WindowHandle owner = nullptr;
    std::vector<FileFilter> filters;
    std::string fileName;          // the file name the dialog starts with; empty: none
    std::string folder;            // the folder it starts in; empty: the current directory
    std::string defaultExtension;  // appended to a name typed without one
    bool createPrompt = false;     // open dialog: a new file name is allowed after a confirmation
};

// The program's dialogs with the user: message boxes owned by the main
// window, and the common file dialogs.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Returns the button pressed.
    virtual int show(const std::string& text, const std::string& caption, unsigned type) = 0;
    // The same box owned by another window than the main window (a dialog).
    virtual int showOwned(WindowHandle owner, const std::string& text, const std::string& caption, unsigned type) {
        (void)owner;
        return show(text, caption, type);
    }
    // The open dialog: the file and its folder must exist; no read-only box.
    // Returns false when cancelled, else the chosen path in `path`.
    virtual bool chooseFileToOpen(const FileDialogRequest& request, std::string& path) = 0;
    // The save dialog: the folder must exist, replacing a file asks first; no
    // read-only box. Returns false when cancelled.
    virtual bool chooseFileToSave(const FileDialogRequest& request, std::string& path) = 0;
};

struct LanguageEntry {
    std::string path;  // program folder + file name
    std::string name;  // display name: the file's first line, at most 50 characters
};

class Language {
public:
    Language();

    void setMessageBox(IMessageBox* messages) { messages_ = messages; }

    // The text of string `id` into `buffer`: at most size - 1 characters and a
    // zero; returns the length (0 when there is no text).
    int GetLangText(int id, char* buffer, std::size_t size) const;
    // The same text, at most 255 characters.
    std::string GetLangText(int id) const;
    // Shows text `textId` with caption `captionId` when both have a text;
    // returns the button pressed, 0 when nothing was shown.
    int ShowLangMessage(int captionId, int textId, unsigned type) const;
    // The same box for a text that names a value: `detail` after the text,
    // with a blank between.
    int ShowLangMessage(int captionId, int textId, const std::string& detail, unsigned type) const;

    // Lists the language files of `folder`, sorted by name; returns the
    // language count (-1 when none was found or one cannot be opened).
    int ListLanguageFiles(const std::string& folder);
    // Loads the first of the `count` listed files whose display name is
    // `chosenName`; returns 1 when a file was loaded. A file of another
    // version is refused with a message and clears `chosenName`.
    int LoadLanguageFile(int count, std::string& chosenName);
    // Start-up: lists the files of `folder` and loads the chosen one.
    void InitLanguage(const std::string& folder, std::string& chosenName);

    enum class TextLoad { loaded, wrongHeader };
    // Reads the records of a language file's bytes into the slots.
    TextLoad loadLanguageText(const char* data, std::size_t size);

    bool languageLoaded() const { return loaded_; }
    void setLanguageLoaded(bool loaded) { loaded_ = loaded; }
    // The slot of `id` as stored (empty for an id out of range).
    std::string_view slot(int id) const;
    const std::vector<LanguageEntry>& languages() const { return list_; }
    int languageCount() const { return count_; }
    // Empties every slot and the list (as at program start).
    void reset();

private:
    char* slotData(int id) { return slots_.data() + static_cast<std::size_t>(id) * kTextSlotSize; }

    std::vector<char> slots_;
    bool loaded_ = false;
    std::vector<LanguageEntry> list_;
    int count_ = 0;
    IMessageBox* messages_ = nullptr;
};

// Index just past the first `pattern` in `text`, or 0 when it does not occur.
std::size_t FindTextEnd(std::string_view text, std::string_view pattern);

// The names of the files in `folder` whose extension is `extension`
// (compared without case), sorted.
std::vector<std::string> listFilesWithExtension(const std::string& folder, std::string_view extension);

// `folder` and `name` joined with one separator.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace daskor
