/*
 * Resets, counts and commits the user menus as fixed-size byte records, with CommitMenus relying
 * on CountMenuItems for the stored total.
 */
#include "MenuRecord.h"

#include <cstring>

namespace daskor {

void ResetMenus(std::uint8_t* menus) {
    for (std::size_t m = 0; m < kMenuCount; ++m) {
        const MenuRecord menu = menuAt(menus, m);
        menu.set(MenuRec::bShowPrompt, 0);
        menu.clear(MenuRec::zPrompt);
        for (std::size_t i = 0; i < kMenuItems; ++i) {
            menu.clear(MenuRec::zItem, i);
            menu.set(MenuRec::Next, i, 0);
        }
        for (ByteField f : {MenuRec::Esc, MenuRec::bSavePrompt, MenuRec::bSaveItem, MenuRec::nTotal, MenuRec::_y})
            menu.set(f, 0);
    }
}

// Gaps do not end the count: texts in the first and third slots alone give 2.
std::uint8_t CountMenuItems(const MenuRecord& menu) {
    std::uint8_t count = 0;
    for (std::size_t i = 0; i < kMenuItems; ++i)
        if (!menu.text(MenuRec::zItem, i).empty())
            ++count;
    return count;
}

void CommitMenus(Task& task, const std::uint8_t* workingMenus) {
    for (std::size_t m = 0; m < kMenuCount; ++m) {
        std::uint8_t* target = menuAt(task, m).data();
        // Copying comes first, so the total is written to the task's record and the working menus
        // stay unchanged.
        std::memcpy(target, workingMenus + m * kMenuRecordSize, kMenuRecordSize);
        const MenuRecord menu(target);
        menu.set(MenuRec::nTotal, CountMenuItems(menu));
    }
}

}  // namespace daskor
