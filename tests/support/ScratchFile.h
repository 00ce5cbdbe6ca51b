// A file of a test's own in the temporary folder (TMPDIR, else /tmp),
// removed at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tamtest {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem) {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "_XXXXXX";
        const int fd = ::mkstemp(&path[0]);
        if (fd >= 0) ::close(fd);
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void write(const std::string& text) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string path;
};

}  // namespace tamtest
