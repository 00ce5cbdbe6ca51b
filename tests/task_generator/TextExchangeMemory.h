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

// The files of a download, by path: an item is received apart and takes its
// place (replacing the file, or added to its end) only when it is committed.
struct MemoryFiles : daskor::IDownloadFiles {
    std::map<std::string, std::string> files;  // the files in place
    std::string open;      // the path of the item being received ("" when none)
    std::string received;  // what that item received so far
    bool atEnd = false;    // the item is added to the end of its file

    bool exists(const std::string& path) override { return files.count(path) != 0; }
    bool create(const std::string& path) override { return begin(path, false); }
    bool openAtEnd(const std::string& path) override { return begin(path, true); }
    bool append(std::string_view bytes) override {
        received.append(bytes.data(), bytes.size());
        return true;
    }
    bool commit() override {
        if (open.empty())
            return false;
        std::string& file = files[open];
        file = atEnd ? file + received : received;
        close();
        return true;
    }
    void close() override {
        open.clear();
        received.clear();
    }
    bool isOpen() const override { return !open.empty(); }

private:
    bool begin(const std::string& path, bool end) {
        open = path;
        received.clear();
        atEnd = end;
        return true;
    }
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
