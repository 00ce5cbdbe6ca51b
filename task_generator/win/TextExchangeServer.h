// The servers of the text-command exchange: one thread per transfer, blocked
// in a wait on the stop event, the accept event and (while a terminal is
// connected) the connection event. A server thread never touches the windows
// or the events of the user-interface thread: it posts messages to the status
// dialog, which joins it when it ends.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <windows.h>

#include "TextExchange.h"

namespace daskor {

// Messages a server thread posts to its status dialog.
enum : UINT {
    kExchangeStatusText = WM_APP + 0x330,  // wParam: text id of the status line
    kExchangeMessage,                      // wParam: text id, lParam: ExchangeCaption
    kExchangeProgressStart,                // the upload began: progress dialog
    kExchangeProgress,                     // wParam: the progress bar's position
    kExchangeServerDone,                   // the thread has ended (or is about to)
};

// The caption and icon of a server's message box.
enum ExchangeCaption : int {
    kCaptionErorr = 0,   // 3891 "Erorr", warning icon
    kCaptionError = 1,   // 2601 "Error", warning icon (the upload's language-file texts)
    kCaptionOk = 2,      // "Ok", information icon
};

// What the status dialog hands its server, and what the server leaves for it.
struct ExchangeServerContext {
    HWND statusDialog = nullptr;
    HANDLE stopEvent = nullptr;   // unnamed, manual reset; owned by the status dialog
    std::string bindAddress;      // dotted IPv4 of the interface; empty: every interface
    int port = 0;

    // download
    std::string folder;
    FileMode fileMode = FileMode::overwrite;
    std::vector<DownloadItem> items;

    // upload
    std::string uploadPath;
    bool taskMode = false;
    int lookupIndex = 0;

    // results, read after the thread was joined
    bool downloadSucceeded = false;
    int finalText = 0;            // a message to show when the server ended (0: none)
    ExchangeCaption finalCaption = kCaptionErorr;
};

// The thread procedures (stack of 131072 bytes); `parameter` is the context.
DWORD WINAPI DownloadServerThread(LPVOID parameter);
DWORD WINAPI UploadServerThread(LPVOID parameter);
constexpr SIZE_T kServerStackSize = 131072;

// Starts a server thread on `context`; null when the thread cannot be made.
HANDLE StartExchangeServer(LPTHREAD_START_ROUTINE procedure, ExchangeServerContext& context);

}  // namespace daskor
