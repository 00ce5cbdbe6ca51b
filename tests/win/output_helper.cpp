// A program standing in for the system's "chgport" in the tests of the
// program-output runner. What it does comes from its environment:
//   TAM_HELPER_MODE=print   prints the lines of TAM_HELPER_TEXT (\n separated)
//   TAM_HELPER_MODE=sleep   holds the named mutex TAM_HELPER_MUTEX and sleeps 30 s
//   TAM_HELPER_MODE=flood   prints 1 MB
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    const char* mode = std::getenv("TAM_HELPER_MODE");
    const std::string what = mode != nullptr ? mode : "";
    if (what == "print") {
        const char* text = std::getenv("TAM_HELPER_TEXT");
        std::string lines = text != nullptr ? text : "";
        for (std::size_t at; (at = lines.find("\\n")) != std::string::npos;)
            lines.replace(at, 2, "\n");
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        return 0;
    }
    if (what == "sleep") {
        const char* name = std::getenv("TAM_HELPER_MUTEX");
        HANDLE mutex = CreateMutexA(nullptr, TRUE, name != nullptr ? name : "TamHelperMutex");
        std::printf("sleeping\n");
        std::fflush(stdout);
        Sleep(30000);
        CloseHandle(mutex);
        return 0;
    }
    if (what == "flood") {
        const std::string block(4096, 'z');
        for (int i = 0; i < 256; ++i)
            std::fwrite(block.data(), 1, block.size(), stdout);
        return 0;
    }
    return 1;
}
