// Daskor.exe: the task generator for the maker's Android and Windows CE terminals.
#include "LanLink.h"
#include "Program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showMode) {
    daskor::Program program(instance);
    program.programFolder = daskor::ExecutableFolder();
    program.settingsPath = daskor::GetSettingsPath();
    program.link = daskor::MakeLanLink(program);
    return daskor::RunProgram(program, showMode);
}
