// The program's files: an owner of a C stream, and a path of the program as
// the framework's file classes take it. The program names files in the ANSI
// code page on Windows (as the C run-time's narrow calls take them); the
// framework's files (ReplacementFile, a file written beside its target and
// put in its place whole) take UTF-8 paths.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace daskor {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// `path` in UTF-8: on Windows from the ANSI code page, elsewhere as it is.
std::string Utf8Path(const std::string& path);

}  // namespace daskor
