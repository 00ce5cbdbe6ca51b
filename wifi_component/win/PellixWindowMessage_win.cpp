// Window-message delivery of the component's events: PostMessageW.
#include <windows.h>

#include "PellixWindowMessage.h"

bool postEventMessage(void* window, int32_t id, intptr_t wParam, intptr_t lParam) {
    return PostMessageW(static_cast<HWND>(window), static_cast<UINT>(id), static_cast<WPARAM>(wParam),
                        static_cast<LPARAM>(lParam)) != FALSE;
}
