// Files named by UTF-8 paths on every platform: the paths the driver gets
// from the host and from C callers are UTF-8, which POSIX takes as they are
// and Windows opens through its wide-character calls.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// std::fopen of a UTF-8 path; null when it cannot be opened.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Renames a file over another (which may exist); false when it fails.
bool RenameOver(const std::string& from, const std::string& to);

// Deletes a file; false when it fails.
bool RemoveFile(const std::string& path);

// Writes the stream's buffers and asks the system to put the file on the
// disk; false when either fails.
bool FlushToDisk(std::FILE* file);

// A UTF-8 path as the standard library's file streams take it.
inline std::filesystem::path FilePath(const std::string& path) { return std::filesystem::u8path(path); }
