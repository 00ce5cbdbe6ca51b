// The popup menu of the main window with its recent-files items, the variable
// menu of the task editor's code boxes, and their texts from a language file.
#include "DaskorResources.h"
#include "Program.h"

namespace daskor {

namespace {

constexpr UINT kRecentPosition = 13;  // where the recent items go in the main menu

// Main menu items by position and the text slot that localises each.
struct MenuText {
    UINT position;
    int slot;
};
constexpr MenuText kMainMenuTexts[] = {{0, 31}, {1, 32},  {2, 42},  {3, 33},  {4, 34},  {6, 43},
                                       {7, 44}, {9, 40},  {10, 35}, {11, 36}, {13, 37}, {14, 38}};
constexpr int kVarMenuCaptionSlot = 1200;
constexpr int kGridControlSlot = 1201;
constexpr int kFirstVariableSlot = 1202;
constexpr int kVariableCount = 10;

// The items that need an open task.
constexpr UINT kTaskItems[] = {IDM_COPY_TASK, IDM_EDIT, IDM_SAVE, IDM_SAVE_AS};

}  // namespace

void BuildMainMenu(Program& program) {
    program.mainMenu = nullptr;
    program.mainMenuResource.reset(LoadMenuW(program.instance, L"DASKORMENU"));
    program.recentItemsShown = 0;
    if (!program.mainMenuResource)
        return;
    program.mainMenu = GetSubMenu(program.mainMenuResource.get(), 0);
    if (program.language.languageLoaded())
        LocalizeMainMenu(program);
    InsertRecentItems(program);
    EnableTaskMenuItems(program);
}

void BuildVarMenu(Program& program) {
    program.varMenu = nullptr;
    program.varMenuResource.reset(LoadMenuW(program.instance, L"VARMENU"));
    if (!program.varMenuResource)
        return;
    program.varMenu = GetSubMenu(program.varMenuResource.get(), 0);
    if (program.language.languageLoaded())
        LocalizeVarMenu(program);
}

void LocalizeMainMenu(Program& program) {
    HMENU menu = program.mainMenu;
    if (!menu)
        return;
    for (const MenuText& item : kMainMenuTexts) {
        const UINT id = GetMenuItemID(menu, static_cast<int>(item.position));
        if (id == static_cast<UINT>(-1))
            continue;
        ModifyMenuW(menu, item.position, MF_BYPOSITION | MF_STRING, id, SlotTextW(program, item.slot).c_str());
    }
}

void LocalizeVarMenu(Program& program) {
    HMENU menu = program.varMenu;
    if (!menu)
        return;
    ModifyMenuW(program.varMenuResource.get(), 0, MF_BYPOSITION | MF_POPUP | MF_STRING,
                reinterpret_cast<UINT_PTR>(menu), SlotTextW(program, kVarMenuCaptionSlot).c_str());
    ModifyMenuW(menu, IDM_GRID_CONTROL, MF_BYCOMMAND | MF_STRING, IDM_GRID_CONTROL,
                SlotTextW(program, kGridControlSlot).c_str());
    for (int i = 0; i < kVariableCount; ++i)
        ModifyMenuW(menu, static_cast<UINT>(IDM_VARIABLE_FIRST + i), MF_BYCOMMAND | MF_STRING,
                    static_cast<UINT_PTR>(IDM_VARIABLE_FIRST + i), SlotTextW(program, kFirstVariableSlot + i).c_str());
}

void EnableTaskMenuItems(Program& program) {
    if (!program.mainMenu)
        return;
    const bool open = program.session && program.session->taskOpen;
    for (UINT id : kTaskItems)
        EnableMenuItem(program.mainMenu, id, MF_BYCOMMAND | (open ? MF_ENABLED : MF_GRAYED));
}

void InsertRecentItems(Program& program) {
    HMENU menu = program.mainMenu;
    if (!menu || program.recentItemsShown > 0)
        return;
    const std::size_t count = std::min<std::size_t>(program.settings.recent.size(), kRecentMax);
    for (std::size_t i = 0; i < count; ++i)
        InsertMenuW(menu, kRecentPosition + static_cast<UINT>(i), MF_BYPOSITION | MF_STRING,
                    IDM_RECENT_FIRST + i, WidenAnsi(RecentItemText(i, program.settings.recent[i])).c_str());
    if (count > 0)
        InsertMenuW(menu, kRecentPosition + static_cast<UINT>(count), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    program.recentItemsShown = count;
}

void RemoveRecentItems(Program& program) {
    // As many items as were inserted: the list may have been read again since.
    if (program.mainMenu && program.recentItemsShown > 0)
        for (std::size_t i = 0; i <= program.recentItemsShown; ++i)
            DeleteMenu(program.mainMenu, kRecentPosition, MF_BYPOSITION);
    program.recentItemsShown = 0;
}

void AddToRecentFiles(Program& program) {
    TaskSession& session = *program.session;
    // An imported old task is not recorded; nor is a task that has no file.
    if (session.tx0Import || session.currentTaskPath.empty())
        return;
    program.settings.record.lastTaskPath = session.currentTaskPath;
    RemoveRecentItems(program);
    AddRecentPath(program.settings.recent, session.currentTaskPath);
    InsertRecentItems(program);
    WriteProgramSettings(program);
}

}  // namespace daskor
