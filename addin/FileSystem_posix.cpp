/*
 * Hands paths to stdio unchanged; fflush comes before fsync, which syncs only what the kernel
 * holds.
 */
#include "FileSystem.h"

#include <unistd.h>

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }
