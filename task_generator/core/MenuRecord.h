// The menu record: one of the ten user menus of g_Menu, 717 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RecordView.h"
#include "Task.h"

namespace daskor {

constexpr std::size_t kMenuCount = 10;
constexpr std::size_t kMenuRecordSize = 717;
constexpr std::size_t kMenuItems = 15;      // slots of a record
constexpr std::size_t kMenuPageItems = 10;  // items the menu page edits
static_assert(sizeof(TaskBlocks::g_Menu) == kMenuCount * kMenuRecordSize, "g_Menu holds 10 menus");

struct MenuRec {
    static constexpr ByteField bShowPrompt{0};
    static constexpr TextField zPrompt{1, 31, 30};
    static constexpr TextColumn zItem{32, 31, 30, kMenuItems};
    static constexpr ByteField Esc{497};
    static constexpr ByteColumn Next{498, kMenuItems};
    static constexpr ByteField bSavePrompt{513};
    static constexpr ByteField bSaveItem{514};
    static constexpr ByteField nTotal{515};
    static constexpr ByteField _y{516};
};
static_assert(fits(MenuRec::_y, kMenuRecordSize) && MenuRec::zItem.base + 31 * 15 == 497, "menu record layout");

using MenuRecord = RecordView<kMenuRecordSize>;

inline MenuRecord menuAt(std::uint8_t* menus, std::size_t index) {
    return recordAt<MenuRecord>(menus, kMenuCount, index);
}
inline MenuRecord menuAt(Task& task, std::size_t index) { return menuAt(task.blocks.g_Menu, index); }

// Caption, all 15 items and targets, Esc, the save switches, nTotal and _y of
// every menu to 0 (the page's "Reset", and the new-task menus); the reserved
// bytes stay.
void ResetMenus(std::uint8_t* menus);
// The number of item slots whose text is not empty, over all 15.
std::uint8_t CountMenuItems(const MenuRecord& menu);
// The page's commit: nTotal of each working menu, then the menus replace g_Menu.
void CommitMenus(Task& task, const std::uint8_t* workingMenus);

}  // namespace daskor
