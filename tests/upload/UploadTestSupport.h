// Shared pieces of the upload suites: goods records, a temporary SD card
// folder, file helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UploadRecord.h"

namespace uploadtest {

// Goods record number i: barcode 13 digits, name, price, quantity.
inline UploadRecord::GoodsValues goodsRecord(int i) {
    UploadRecord::GoodsValues v;
    char code[32];
    std::snprintf(code, sizeof code, "46%011d", i);
    v[UploadRecord::BarCode] = code;
    v[UploadRecord::Name] = "Item " + std::to_string(i);
    v[UploadRecord::Price] = std::to_string(i % 1000) + ".50";
    v[UploadRecord::Quantity] = std::to_string(i % 97);
    return v;
}

// The record text the terminal stores for goodsRecord(i) (fixed layout, no resize).
inline std::string storedRecord(int i, const std::string& delimiter = ";") {
    const UploadRecord::GoodsValues v = goodsRecord(i);
    return v[0] + delimiter + v[1] + delimiter + v[6] + delimiter + v[7];
}

// A temporary folder removed with everything below it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tam_upload_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        path_ = made ? made : "";
    }
    ~TempDir() {
        if (!path_.empty()) {
            const std::string command = "rm -rf '" + path_ + "'";
            if (std::system(command.c_str()) != 0) std::perror("rm");
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A mounted "card": <root>/DK/DBF exists. Returns the card folder with its slash.
inline std::string makeCard(const std::string& root) {
    ::mkdir((root + "/DK").c_str(), 0755);
    ::mkdir((root + "/DK/DBF").c_str(), 0755);
    return root + "/DK/DBF/";
}

inline bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace uploadtest
