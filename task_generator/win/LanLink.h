// The LAN transfers of Daskor.exe: the terminal dialog (1056) and the link the
// main window's transfer commands use (with the progress dialog, ProgressDialog.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "LanTransfers.h"
#include "Program.h"
#include "TerminalSearch.h"

namespace daskor {

struct LanLinkOptions {
    InterfaceLister interfaces = SystemInterfaces();
    SearchTiming timing{};
    TransferTimeouts timeouts{};
    // Terminals the terminal table starts with, as if an earlier search had
    // found them (at most 255).
    std::vector<server> knownTerminals;
};

// The transfers over the LAN client, with the program's dialogs.
std::unique_ptr<ITerminalLink> MakeLanLink(Program& program, LanLinkOptions options = {});

// Dialog 1056: the caller reads `choice` afterwards (1 for OK, 0 for Cancel).
struct TerminalsDialogParams {
    Program& program;
    TerminalChoice& choice;
    bool uploadTask;
    const InterfaceLister& interfaces;
    SearchTiming timing;
};
INT_PTR ShowTerminalsDialog(const TerminalsDialogParams& params, HWND owner);
INT_PTR CALLBACK TerminalsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Sizes each column of a report list to its header or its widest item.
void AutosizeListColumns(HWND list);

// The dialog's messages: the search has ended (the first user message plus
// one) and a probe went out (the spinner character in wParam).
constexpr UINT kSearchDoneMessage = WM_USER + 1;
constexpr UINT kSearchSpinnerMessage = WM_APP + 1;

}  // namespace daskor
