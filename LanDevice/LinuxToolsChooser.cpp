// The terminal chooser and the GUI message pump of the Linux tools. The GTK
// dialog comes with the chooser; until then the chooser reports that nothing
// was chosen and leaves its arguments untouched.
#include "LanDevice/LinuxTools.h"

int LinuxTools::chooseDev(std::wstring&, int&, int&) { return -1; }

void LinuxTools::doEvents() {}
