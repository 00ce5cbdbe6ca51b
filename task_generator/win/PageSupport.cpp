// Helpers shared by the task editor's pages and the exchange settings sheet.
#include <string>

#include "PageState.h"
#include "TaskPages.h"

namespace daskor {

namespace {

constexpr int kTextMain = 1301;   // "main"
constexpr int kTextForm = 1302;   // "form  "
constexpr int kTextMenu = 1303;   // "menu  "
constexpr int kTargetForms = 20;
constexpr int kTargetMenus = 10;

}  // namespace

// The page keeps just the address of `program`, which must therefore outlive the sheet. With a
// null title PSP_USETITLE is not set, so pszTitle is ignored.
PROPSHEETPAGEW ProgramPage(Program& program, const wchar_t* templateName, DLGPROC procedure, const wchar_t* title) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = title ? PSP_USETITLE : PSP_DEFAULT;
    page.hInstance = program.instance;
    page.pszTemplate = templateName;
    page.pfnDlgProc = procedure;
    page.pszTitle = title;
    page.lParam = reinterpret_cast<LPARAM>(&program);
    return page;
}

// Adds the targets in a fixed order: main first, then the forms, then the menus. Counted from 0 in
// that order, form 5 is item 5 and menu 3 is item 20 + 3 = 23. Changing the order or the counts
// shifts what a selected number means.
void FillTargetList(const Program& program, HWND dialog, int id) {
    const Language& language = program.language;
    AddListText(dialog, id, language.GetLangText(kTextMain));
    const std::string form = language.GetLangText(kTextForm);
    for (int n = 1; n <= kTargetForms; ++n)
        AddListText(dialog, id, form + std::to_string(n));
    const std::string menu = language.GetLangText(kTextMenu);
    for (int n = 1; n <= kTargetMenus; ++n)
        AddListText(dialog, id, menu + std::to_string(n));
}

}  // namespace daskor
