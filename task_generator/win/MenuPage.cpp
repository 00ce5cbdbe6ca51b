// The menu page of the task editor (MENUDLG): the ten user menus of g_Menu,
// edited in a working copy that the sheet's OK commits.
#include <cstring>
#include <string>
#include <vector>

#include "DaskorResources.h"
#include "MenuRecord.h"
#include "PageState.h"
#include "TaskPages.h"

namespace daskor {

namespace {

// Language file texts of the page's controls.
constexpr ControlText kMenuPageTexts[] = {
    {IDC_MNU_ID_LABEL, 241},    {IDC_MNU_ESC_LABEL, 242},    {IDC_MNU_DATA_GROUP, 243},
    {IDC_MNU_CAPTION_ON, 244},  {IDC_MNU_SAVE_CAPTION, 245}, {IDC_MNU_SAVE_ITEM, 246},
    {IDC_MNU_ITEM_NO_TITLE, 247}, {IDC_MNU_ITEM_TITLE, 248}, {IDC_MNU_NEXT_TITLE, 249},
    {IDC_MNU_RESET, 250}};

// The working copy has the size of g_Menu and stays zero until InitMenuPage fills it. Handlers
// write to it alone, so the task's own menus do not change before the apply step.
struct MenuPageState {
    explicit MenuPageState(Program& p) : program(p), menus(sizeof(TaskBlocks::g_Menu)) {}
    Program& program;
    std::vector<std::uint8_t> menus;  // the working menus, laid out as g_Menu
    std::size_t current = 0;

    // A view onto the bytes of the working copy: what is set through it lands in `menus`. It stays
    // on the menu that was current when it was taken, so it has to be fetched again once `current`
    // changes.
    MenuRecord menu() { return menuAt(menus.data(), current); }
};


// Runs once when the page opens. The lists must be filled before ShowCurrentMenu, which selects
// their items by number.
void InitMenuPage(MenuPageState& state, HWND page) {
    std::memcpy(state.menus.data(), state.program.session->task.blocks.g_Menu, state.menus.size());
    const std::string menu = state.program.language.GetLangText(1303);
    for (std::size_t m = 1; m <= kMenuCount; ++m)
        AddListText(page, IDC_MNU_ID, menu + std::to_string(m));
    FillTargetList(state.program, page, IDC_MNU_ESC);
    for (int i = 0; i < static_cast<int>(kMenuPageItems); ++i)
        FillTargetList(state.program, page, IDC_MNU_NEXT_FIRST + i);
}

// Loads every control of the page from the current record; used on opening, after a change of menu
// and after a reset.
void ShowCurrentMenu(MenuPageState& state, HWND page) {
    const MenuRecord menu = state.menu();
    SelectListItem(page, IDC_MNU_ID, static_cast<int>(state.current));
    SelectListItem(page, IDC_MNU_ESC, menu.get(MenuRec::Esc));
    // Just the value 1 counts as on here, and the caption box is enabled by the same test. The two
    // save flags below take any nonzero value as on.
    SetChecked(page, IDC_MNU_CAPTION_ON, menu.get(MenuRec::bShowPrompt) == 1);
    LimitStoredText(page, IDC_MNU_CAPTION, MenuRec::zPrompt.maxLength);
    SetControlTextAnsi(page, IDC_MNU_CAPTION, menu.text(MenuRec::zPrompt));
    EnableWindow(GetDlgItem(page, IDC_MNU_CAPTION), menu.get(MenuRec::bShowPrompt) == 1);
    for (std::size_t i = 0; i < kMenuPageItems; ++i) {
        // The controls of the item rows have consecutive ids, so row 2 is IDC_MNU_NEXT_FIRST + 2
        // and IDC_MNU_ITEM_FIRST + 2. onCommand subtracts the same bases to get the item back.
        const int row = static_cast<int>(i);
        SelectListItem(page, IDC_MNU_NEXT_FIRST + row, menu.get(MenuRec::Next, i));
        LimitStoredText(page, IDC_MNU_ITEM_FIRST + row, MenuRec::zItem.maxLength);
        SetControlTextAnsi(page, IDC_MNU_ITEM_FIRST + row, menu.text(MenuRec::zItem, i));
    }
    SetChecked(page, IDC_MNU_SAVE_CAPTION, menu.get(MenuRec::bSavePrompt) != 0);
    SetChecked(page, IDC_MNU_SAVE_ITEM, menu.get(MenuRec::bSaveItem) != 0);
}

// Stores each edit in the working record at once. The two row ranges are tested before the switch
// because their ids are computed.
void onCommand(MenuPageState& state, HWND page, int id, int code) {
    const MenuRecord menu = state.menu();
    if (id >= IDC_MNU_NEXT_FIRST && id < IDC_MNU_NEXT_FIRST + static_cast<int>(kMenuPageItems)) {
        // Without a chosen item the stored target is left as it is.
        if (const auto chosen = ChosenListItem(page, id, code))
            menu.set(MenuRec::Next, static_cast<std::size_t>(id - IDC_MNU_NEXT_FIRST), *chosen);
        return;
    }
    if (id >= IDC_MNU_ITEM_FIRST && id < IDC_MNU_ITEM_FIRST + static_cast<int>(kMenuPageItems)) {
        const std::size_t item = static_cast<std::size_t>(id - IDC_MNU_ITEM_FIRST);
        // Other notifications of the edit box, such as a change of focus, store nothing.
        if (code == EN_CHANGE)
            if (const auto text = TypedTextAnsi(state.program, page, id, menu.text(MenuRec::zItem, item)))
                menu.setEditedText(MenuRec::zItem, item, *text);
        return;
    }
    switch (id) {
    case IDC_MNU_CAPTION_ON: {
        const bool on = ToggleChecked(page, id);
        menu.set(MenuRec::bShowPrompt, on ? 1 : 0);
        // The caption box follows the switch at once; its text stays in the record while it is
        // disabled.
        EnableWindow(GetDlgItem(page, IDC_MNU_CAPTION), on);
        break;
    }
    case IDC_MNU_SAVE_CAPTION:
        menu.set(MenuRec::bSavePrompt, ToggleChecked(page, id) ? 1 : 0);
        break;
    case IDC_MNU_SAVE_ITEM:
        menu.set(MenuRec::bSaveItem, ToggleChecked(page, id) ? 1 : 0);
        break;
    case IDC_MNU_ID: {
        const LRESULT s = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
        // Notifications that leave the selection where it was do not reload the page. `menu` above
        // still views the previous record, so nothing may be written through it after `current`
        // moves.
        if (s != CB_ERR && static_cast<std::size_t>(s) != state.current && static_cast<std::size_t>(s) < kMenuCount) {
            state.current = static_cast<std::size_t>(s);
            ShowCurrentMenu(state, page);
        }
        break;
    }
    case IDC_MNU_ESC:
        if (const auto chosen = ChosenListItem(page, id, code))
            menu.set(MenuRec::Esc, *chosen);
        break;
    case IDC_MNU_CAPTION:
        if (code == EN_CHANGE)
            if (const auto text = TypedTextAnsi(state.program, page, id, menu.text(MenuRec::zPrompt)))
                menu.setEditedText(MenuRec::zPrompt, *text);
        break;
    case IDC_MNU_RESET:
        if (code == BN_CLICKED) {
            // Resets the working copy of all menus, not just the one shown; the task keeps its own
            // until apply.
            ResetMenus(state.menus.data());
            state.current = 0;
            ShowCurrentMenu(state, page);
        }
        break;
    default:
        break;
    }
}

}  // namespace

INT_PTR CALLBACK MenuPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto open = [page](MenuPageState& state, Program& program) {
        state.current = 0;
        LocalizeControls(program, page, kMenuPageTexts);
        InitMenuPage(state, page);
        ShowCurrentMenu(state, page);
    };
    // Hands over the whole working block, including menus that were never shown; those still hold
    // the bytes copied at opening.
    const auto apply = [](MenuPageState& state, HWND) { CommitMenus(state.program.session->task, state.menus.data()); };
    return RunWorkingPage<MenuPageState>(page, message, wParam, lParam, open, onCommand, apply);
}

}  // namespace daskor
