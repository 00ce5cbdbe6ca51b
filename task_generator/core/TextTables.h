// Terminal text tables: the 80 task blocks that carry the texts the terminal
// application shows, cut into items of a fixed width, and their registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Language.h"
#include "Task.h"

namespace daskor {

constexpr std::size_t kTextTableCount = 80;
// The tables before this registry entry are not taken over from another task file.
constexpr std::size_t kFirstImportedTable = 7;
// Shown when a file to import texts from is not a current task file.
constexpr int kTextWrongTaskFormat = 3784;

struct TextTableEntry {
    std::uint8_t* storage = nullptr;
    std::uint32_t size = 0;
    std::uint32_t width = 0;
    std::string name;
    std::int32_t baseId = 0;  // string id of item 0; item i has baseId + i
    bool inUse = false;

    std::size_t items() const { return width ? size / width : 0; }
    // Item `i` as text: bounded by the width, an item that fills it has no zero byte.
    std::string_view itemText(std::size_t i) const;
};

class TextRegistry {
public:
    // Empties the registry and registers the 80 tables of `task`.
    void BuildTextRegistry(Task& task);
    void RegisterTextTable(std::uint8_t* storage, std::uint32_t size, std::uint32_t width, const std::string& name,
                           std::int32_t baseId);

    const std::vector<TextTableEntry>& entries() const { return entries_; }
    const TextTableEntry* find(std::string_view name) const;

private:
    std::vector<TextTableEntry> entries_;
};

// Fills one table from the current language.
void FillTextTable(const TextTableEntry& entry, const Language& language);
// Rebuilds the registry and fills every table.
void LoadTerminalTexts(TextRegistry& registry, Task& task, const Language& language);

// Takes the text tables from `g_AboutBoxPage` on over from the task file at
// `path`, each from its own place in the file. Only task files of the current
// format are read; another file is refused with message 3784 (caption 1).
// Returns 1 when the file was read, else 0.
int ReadTextsFromTask(TextRegistry& registry, Task& task, const std::string& path, const Language& language);

// "Import Prompts and Messages": lets the user choose a task file (an open
// dialog owned by `owner`, starting at the current task's path) and reads its
// text tables with ReadTextsFromTask. Returns 1 when a file was read, 0 when
// the dialog was cancelled or the file was not read.
int ImportTextsFromTask(TextRegistry& registry, Task& task, IMessageBox& ui, WindowHandle owner,
                        const std::string& currentPath, const Language& language);

}  // namespace daskor
