// The barcode page of the task editor sheet and the dialogs it opens: the
// RFID settings, the weight codes and the symbology settings.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "Program.h"
#include "SymbologyDialogs.h"
#include "TaskEditor.h"  // LangTextW

namespace daskor {

// The page's sheet entry (template BARCODEDLG, the fourth page of the editor).
PROPSHEETPAGEW BarcodePropertyPage(Program& program);
INT_PTR CALLBACK BarcodePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

void LabelBarcodePage(Program& program, HWND page);
void InitBarcodePage(Program& program, HWND page);
void ShowReaderSettings(Program& program, HWND page);
void StoreType4Page(Program& program, HWND page);

// Modal dialogs over `owner`; each returns what EndDialog was given.
INT_PTR ShowRfidParams(Program& program, HWND owner);
INT_PTR ShowWeightCodes(Program& program, HWND owner);
INT_PTR ShowSymbologyDialog(Program& program, HWND owner, const SymbologyDialog& dialog);

INT_PTR CALLBACK RfidParamDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK WeightCodeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SymbologyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shared by the page and its dialogs.
int BoxNumber(HWND dialog, int id);  // the number in an edit box; 0 when there is none
// Applies `rule` to the text of an edit box, as typed; a text past the box's
// digits (LimitNumberBox) is refused instead (RefusedAsTooLong) and the box
// shows again the digits it took last.
void CorrectNumberBox(Program& program, HWND dialog, int id, const NumberRule& rule, std::string_view stored);

}  // namespace daskor
