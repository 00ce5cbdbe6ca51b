// The text-command exchange's download files and upload source in memory, for
// the exchange's tests, the simulated terminal's test and the fuzzer (no test
// framework here). A test adds its own failures or checks by overriding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "TextExchange.h"

namespace daskor_test {

// The files of a download, by path.
struct MemoryFiles : daskor::IDownloadFiles {
    std::map<std::string, std::string> files;
    std::string open;  // the path of the open file ("" when none)

    bool exists(const std::string& path) override { return files.count(path) != 0; }
    bool create(const std::string& path) override {
        files[path].clear();
        open = path;
        return true;
    }
    bool openAtEnd(const std::string& path) override {
        open = path;
        return true;
    }
    bool append(std::string_view bytes) override {
        files[open].append(bytes.data(), bytes.size());
        return true;
    }
    void close() override { open.clear(); }
    bool isOpen() const override { return !open.empty(); }
};

// An upload source that reads `data` whatever path it is opened on.
struct MemorySource : daskor::IUploadSource {
    std::string data;
    std::size_t at = 0;
    bool opened = false;

    bool open(const std::string&) override {
        at = 0;
        opened = true;
        return true;
    }
    std::uint64_t size() const override { return data.size(); }
    std::size_t read(char* buffer, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, data.size() - at);
        data.copy(buffer, n, at);
        at += n;
        return n;
    }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
};

}  // namespace daskor_test
