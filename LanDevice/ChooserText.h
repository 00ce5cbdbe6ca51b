// Texts that the terminal chooser shows: the names, serial numbers and
// addresses come from the network and the interface names from the system,
// so each is read only up to the end of its field and every byte sequence
// that is not UTF-8 becomes U+FFFD before GTK sees it.
#pragma once

#include <cstddef>
#include <string>

std::string chooserText(const char* field, std::size_t fieldSize);
