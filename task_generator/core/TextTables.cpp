/*
 * Builds a registry over the text blocks of a task's memory image and fills those blocks from the
 * language or from another task file. Each registry entry points straight into the image, so
 * writing through an entry changes the task itself. LoadTerminalTexts and ReadTextsFromTask both
 * rebuild the registry for the task they are given before they touch a table. ImportTextsFromTask
 * only asks for a path and hands it to ReadTextsFromTask, which checks the file's version id and
 * copies each table from the offset it has in the image.
 */
#include "TextTables.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "BuiltinStrings.h"
#include "FixedText.h"
#include "TaskFile.h"

namespace daskor {

namespace {

constexpr int kCaptionProgram = 1;
constexpr int kTextTextsEndedEarly = 6013;  // a task file to take texts from ended before its last table

// One row per table; the block's byte size is not kept here but comes from kTaskBlockLayout when
// the registry is built.
struct TextTableRow {
    std::string_view name;  // the task block
    std::uint32_t width;
    std::int32_t baseId;
};

// The registry in its order: block, item width, string id of item 0.
constexpr TextTableRow kTextTables[kTextTableCount] = {
    {"g_findDlgPage", 31, 4340},
    {"g_remoteDataBaseDlgPage", 31, 4350},
    {"g_tcp_server", 51, 3005},
    {"g_tcp_server_sets_page", 51, 4310},
    {"g_MainMenu", 31, 3001},
    {"g_FileMenu", 31, 3021},
    {"g_UtilityMenu", 31, 3041},
    {"g_AboutBoxPage", 51, 3101},
    {"g_ReaderTestPage", 31, 3121},
    {"g_PasswordPage", 31, 3141},
    {"g_AutoPreloadPage", 31, 3161},
    {"g_DataDeletionPage", 31, 3181},
    {"g_EntryOptionsPage", 31, 3201},
    {"g_WarningBeepPage", 31, 3221},
    {"g_VibratorDurationPage", 31, 3241},
    {"g_SecurityPage", 31, 3261},
    {"g_UserMenuPage", 31, 3321},
    {"g_UserFormPage", 31, 3341},
    {"g_DataPromptPage", 31, 3361},
    {"g_SelectItemPage", 31, 3381},
    {"g_BrowseDataPage", 31, 3401},
    {"g_ExportDataPage", 31, 3421},
    {"g_DeleteDataPage", 31, 3441},
    {"g_ReaderRFID", 31, 3501},
    {"g_EntrySelect", 31, 3521},
    {"g_ExportPath", 31, 3541},
    {"g_SelectItem", 31, 3561},
    {"g_SettingsItem", 31, 3581},
    {"g_FieldPrompt", 31, 3601},
    {"g_DataPrompt", 31, 3621},
    {"g_DatabasePrompt", 31, 3641},
    {"g_ReaderCodeType", 31, 3661},
    {"g_FileCaption", 21, 3721},
    {"g_UtilityCaption", 21, 3741},
    {"g_FileMessage", 81, 3781},
    {"g_DatabaseMessage", 41, 3801},
    {"g_DataMessage", 41, 3821},
    {"g_DeleteMessage", 41, 3841},
    {"g_ReaderMessage", 41, 3861},
    {"g_PasswordMessage", 41, 3881},
    {"g_ConnectMessage", 81, 4001},
    {"g_ConnectPage", 31, 4010},
    {"g_ConnectProperty", 31, 4030},
    {"g_ExitMessage", 61, 4040},
    {"g_MessRem", 61, 4100},
    {"g_DatabaseSettings", 31, 3060},
    {"g_FTPSettingsPage", 31, 4240},
    {"g_ExportImportSettingsPage", 31, 4270},
    {"g_SambaSettingsPage", 31, 4253},
    {"g_StorageSettingsPage", 31, 4260},
    {"g_FTPConnectPage", 31, 4290},
    {"g_ProtoSettingsPage", 31, 4229},
    {"g_ExchangeSettingsPage", 31, 4285},
    {"g_ProgrammSettingsPage", 31, 4300},
    {"g_TaskSettingsPage", 31, 4180},
    {"g_ErrorMessages", 61, 4400},
    {"g_Warnings", 121, 4500},
    {"g_SimpleWordsUtils", 31, 5000},
    {"g_MainActivityStrings", 51, 5020},
    {"g_AboutActivityStrings", 51, 5030},
    {"g_TaskPassword", 31, 5040},
    {"g_FragmentStrings", 31, 5050},
    {"g_DBListStrings", 31, 5060},
    {"g_DBImportStrings", 51, 5070},
    {"g_DBViewStrings", 31, 5085},
    {"g_DBExportStrings", 51, 5095},
    {"g_FormStrings", 31, 5120},
    {"g_FormFuncButton", 31, 5135},
    {"g_FormFuncButtonStrings", 51, 5145},
    {"g_FileManagerButton", 31, 5150},
    {"g_FieldStrings", 161, 5170},
    {"g_SettingsColor", 31, 5175},
    {"g_SettingsColorPrompt", 131, 5190},
    {"g_SettingsTaskShow", 31, 5200},
    {"g_SettingsTaskSettings", 31, 5210},
    {"g_SettingsTaskDelete", 31, 5220},
    {"g_Error_Message_Android", 51, 5230},
    {"g_CreatorQ95File", 160, 5245},
    {"g_Reserve", 255, 5250},
    {"g_ErrorMessages2", 61, 4414},
};

// Linear search by exact name. `index` is an output as well as the loop counter: on return it is
// the position in kTaskBlockLayout, which the caller needs for task.block().
const TaskBlockInfo& blockNamed(std::string_view name, std::size_t& index) {
    for (index = 0; index < kTaskBlockLayout.size(); ++index)
        if (kTaskBlockLayout[index].name == name)
            return kTaskBlockLayout[index];
    // A row naming a block the layout lacks is a programming error, so it throws instead of
    // leaving a gap that would shift the positions kFirstImportedTable relies on.
    throw std::logic_error("no task block " + std::string(name));
}

// A file of the current format whose version id the program accepts.
bool isCurrentTaskFile(std::FILE* file) {
    // Zero-filled, so a file shorter than the id leaves zeros in the rest instead of stray bytes.
    std::uint8_t id[kVersionIdSize] = {};
    if (std::fread(id, 1, sizeof id, file) == 0 || id[0] != 'V')
        return false;
    // Reached only for an id that starts with 'V'; an older version is accepted as well as the
    // current one, any other status is refused.
    const std::int32_t status = checkVersionId(versionIdText(id), kTaskOk);
    return status == kTaskOk || status == kTaskOlderVersion;
}

}  // namespace

std::string_view TextTableEntry::itemText(std::size_t i) const {
    // An index past the last whole item gives an empty text instead of reading into whatever
    // follows the table. With width 31, item 2 starts at byte 62.
    if (i >= items())
        return {};
    return fixedText(storage + i * width, width);
}

void TextRegistry::BuildTextRegistry(Task& task) {
    // Without this a second build would append every table again. It also ends the life of entry
    // pointers obtained earlier from find() or entries().
    entries_.clear();
    for (const TextTableRow& row : kTextTables) {
        std::size_t index = 0;
        const TaskBlockInfo& block = blockNamed(row.name, index);
        // Rows are registered in table order, so the position of an entry equals its row number.
        // Renaming or moving a row therefore affects which tables an import skips.
        RegisterTextTable(task.block(index), static_cast<std::uint32_t>(block.size), row.width,
                          std::string(row.name), row.baseId);
    }
}

// Stores the pointer without taking ownership, so the memory behind `storage` must outlive the
// entry. Appending can move the vector's elements, which invalidates pointers returned by find().
void TextRegistry::RegisterTextTable(std::uint8_t* storage, std::uint32_t size, std::uint32_t width,
                                     const std::string& name, std::int32_t baseId) {
    TextTableEntry entry;
    entry.storage = storage;
    entry.size = size;
    entry.width = width;
    entry.name = name;
    entry.baseId = baseId;
    entry.inUse = true;
    entries_.push_back(std::move(entry));
}

// Returns the first entry with that name, or null; the pointer holds only until the registry is
// next changed.
const TextTableEntry* TextRegistry::find(std::string_view name) const {
    for (const TextTableEntry& entry : entries_)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

void FillTextTable(const TextTableEntry& entry, const Language& language) {
    if (entry.baseId < 1 || entry.width == 0 || !entry.storage)
        return;
    // The copy below reads from a buffer of kTextSlotSize bytes, so a wider item must not ask for
    // more than that.
    const std::size_t width = entry.width < kTextSlotSize ? entry.width : kTextSlotSize;
    for (std::size_t i = 0; i < entry.items(); ++i) {
        // Fresh zeros for each item keep the tail of a longer text from leaking into the next one.
        char buffer[kTextSlotSize] = {};
        // Item ids run on from the base: item 3 of a table based at 4340 asks for string 4343.
        language.GetLangText(entry.baseId + static_cast<int>(i), buffer, sizeof buffer);
        std::uint8_t* item = entry.storage + i * entry.width;
        // Clears the whole item first, since the copy covers only `width` bytes when the item is
        // wider than the buffer.
        std::memset(item, 0, entry.width);
        // Copies a fixed count and adds no terminator. In an item of width 31, a text of 40
        // characters keeps its first 31 and no zero byte, which is why readers go through
        // itemText().
        std::memcpy(item, buffer, width);
    }
}

void LoadTerminalTexts(TextRegistry& registry, Task& task, const Language& language) {
    registry.BuildTextRegistry(task);
    for (const TextTableEntry& entry : registry.entries())
        FillTextTable(entry, language);
}

// The registry is rebuilt even when the result is 0. A file that cannot be opened gives 0 without
// a message, while one that merely ends early still counts as read and gives 1 after a warning.
int ReadTextsFromTask(TextRegistry& registry, Task& task, const std::string& path, const Language& language) {
    registry.BuildTextRegistry(task);
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return 0;
    if (!isCurrentTaskFile(file.get())) {
        language.ShowLangMessage(kCaptionProgram, kTextWrongTaskFormat, kMessageIconError);
        return 0;
    }
    const std::vector<TextTableEntry>& entries = registry.entries();
    bool endedEarly = false;
    // Entries 0 to 6, from the find dialog page to the utility menu, keep the texts they have.
    for (std::size_t i = kFirstImportedTable; i < entries.size(); ++i) {
        const TextTableEntry& entry = entries[i];
        // The distance from the start of the image is used as the file position, which works only
        // because the file is laid out like the image.
        const auto offset = static_cast<long>(entry.storage - task.image());
        // Seeking beyond the end normally succeeds; a file that is too short then shows up as a
        // short read, not here.
        if (std::fseek(file.get(), offset, SEEK_SET) != 0) {
            endedEarly = true;
            break;
        }
        // What the file does not reach keeps its previous bytes, and is said.
        std::vector<std::uint8_t> bytes(entry.size);
        const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file.get());
        // Copies just the bytes that arrived. Copying the whole vector would overwrite the
        // remaining texts with its zeros.
        std::memcpy(entry.storage, bytes.data(), n);
        // Stays set once true, and the loop goes on: each table has its own offset, so a later
        // entry may still lie within the file. The warning comes once, after the loop.
        endedEarly = endedEarly || n < bytes.size();
    }
    if (endedEarly)
        language.ShowLangMessage(kCaptionProgram, kTextTextsEndedEarly, kMessageOk | kMessageIconWarning);
    return 1;
}

int ImportTextsFromTask(TextRegistry& registry, Task& task, IMessageBox& ui, WindowHandle owner,
                        const std::string& currentPath, const Language& language) {
    // Turns a null result into an empty string, because constructing std::string from a null
    // pointer is undefined.
    const auto resource = [](int id) {
        const char* text = builtinString(id);
        return std::string(text ? text : "");
    };
    FileDialogRequest request;
    request.owner = owner;
    request.filters.push_back({resource(21), resource(26)});  // task files, "*.Q95"
    request.filters.push_back({resource(22), resource(27)});  // all files, "*.*"
    request.fileName = currentPath;
    // For "C:\work\a.Q95" the folder becomes "C:\work". A path without a backslash leaves the
    // folder empty, and the dialog chooses where to start.
    const std::size_t slash = currentPath.find_last_of('\\');
    if (slash != std::string::npos)
        request.folder = currentPath.substr(0, slash);
    request.defaultExtension = "DKX";
    std::string chosen;
    if (!ui.chooseFileToOpen(request, chosen))
        return 0;
    return ReadTextsFromTask(registry, task, chosen, language);
}

}  // namespace daskor
