// The text-command exchange's sessions on whatever a terminal sends: the
// input is a run of messages separated by 0x1E. No file is ever created
// outside the download folder, and the upload never sends more than its file.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "TextExchange.h"

namespace {

constexpr std::string_view kFolder = "C:\\in";

struct CheckedFiles : daskor::IDownloadFiles {
    std::map<std::string, std::string> files;
    std::string open;
    static void check(const std::string& path) {
        // The folder, one backslash, then one plain name.
        if (path.compare(0, kFolder.size() + 1, std::string(kFolder) + "\\") != 0)
            std::abort();
        const std::string name = path.substr(kFolder.size() + 1);
        if (!daskor::IsSafeReceivedFileName(name) || path.size() > daskor::kExchangePathMax)
            std::abort();
    }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    bool create(const std::string& path) override {
        check(path);
        files[path].clear();
        open = path;
        return true;
    }
    bool openAtEnd(const std::string& path) override {
        check(path);
        open = path;
        return true;
    }
    bool append(std::string_view bytes) override {
        if (open.empty())
            std::abort();
        files[open].append(bytes.data(), bytes.size());
        return true;
    }
    void close() override { open.clear(); }
    bool isOpen() const override { return !open.empty(); }
};

struct Source : daskor::IUploadSource {
    std::string data = std::string(3000, 'd');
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> messages;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i)
        if (i == input.size() || input[i] == '\x1E') {
            if (i > start)
                messages.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    const int position = data[0] % daskor::kDownloadPositions;
    const auto mode = static_cast<daskor::FileMode>(1 + (data[0] / daskor::kDownloadPositions) % 3);

    CheckedFiles files;
    daskor::DownloadSession download(files, std::string(kFolder), mode, daskor::DownloadItemAt(position));
    for (std::string_view m : messages)
        if (download.onMessage(m).end != daskor::ItemEnd::running)
            break;

    Source source;
    daskor::UploadSession upload(source, "C:\\up\\goods.txt", data[0] & 1, data[0] % 5);
    std::size_t sent = 0;
    for (std::string_view m : messages) {
        const daskor::UploadStep step = upload.onMessage(m);
        if (step.reply.size() > daskor::kUploadPieceSize)
            std::abort();
        if (step.progress > 100)
            std::abort();
        if (source.isOpen())
            sent = source.at;
        if (step.end != daskor::UploadEnd::running)
            break;
    }
    if (sent > source.data.size())
        std::abort();
    return 0;
}
