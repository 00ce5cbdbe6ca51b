// The dialog procedures and text setters of the text-command exchange.
#pragma once

#include <string>

#include <windows.h>

namespace daskor {

class Program;

INT_PTR CALLBACK ExportBaseDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DownloadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ImportDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UploadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The folder browser's callback and, once it has subclassed the browser, its
// window procedure.
int CALLBACK FolderBrowserProc(HWND browser, UINT message, LPARAM lParam, LPARAM data);
LRESULT CALLBACK FolderBrowserProc(HWND browser, UINT message, WPARAM wParam, LPARAM lParam);

void InitExportBaseDlg(HWND dialog, const Program& program, const std::string& folder);
void LocalizeDownloadDlg(HWND dialog, const Program& program);
void LocalizeUploadDlg(HWND dialog, const Program& program);
void LocalizeImportDlg(HWND dialog, const Program& program);

}  // namespace daskor
