// The text-command exchange's sessions on whatever a terminal sends: the
// input is a run of messages separated by 0x1E. No file is ever created
// outside the download folder, and the upload never sends more than its file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "TextExchange.h"
#include "TextExchangeMemory.h"

namespace {

constexpr std::string_view kFolder = "C:\\in";

// Every file the download creates or extends is checked first; nothing is
// written without an open file.
struct CheckedFiles : daskor_test::MemoryFiles {
    static void check(const std::string& path) {
        // The folder, one backslash, then one plain name.
        if (path.compare(0, kFolder.size() + 1, std::string(kFolder) + "\\") != 0)
            std::abort();
        const std::string name = path.substr(kFolder.size() + 1);
        if (!daskor::IsSafeReceivedFileName(name) || path.size() > daskor::kExchangePathMax)
            std::abort();
    }
    bool create(const std::string& path) override {
        check(path);
        return MemoryFiles::create(path);
    }
    bool openAtEnd(const std::string& path) override {
        check(path);
        return MemoryFiles::openAtEnd(path);
    }
    bool append(std::string_view bytes) override {
        if (open.empty())
            std::abort();
        return MemoryFiles::append(bytes);
    }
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

    daskor_test::MemorySource source;
    source.data = std::string(3000, 'd');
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
