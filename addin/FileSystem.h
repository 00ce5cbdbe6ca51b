// Files named by UTF-8 paths on every platform: the paths the driver gets
// from the host and from C callers are UTF-8, which POSIX takes as they are
// and Windows opens through its wide-character calls. (A file written beside
// its target and put in its place whole: ReplacementFile.h.)
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// std::fopen of a UTF-8 path; null when it cannot be opened.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Writes the stream's buffers and asks the system to put the file on the
// disk; false when either fails.
bool FlushToDisk(std::FILE* file);

#ifdef _WIN32
// A UTF-8 path as the wide calls take it; empty when it is not valid UTF-8.
std::wstring WidePath(const std::string& path);
#endif

// A UTF-8 path as the standard library's file streams take it.
inline std::filesystem::path FilePath(const std::string& path) { return std::filesystem::u8path(path); }
