// Loads arbitrary bytes as a task file of the current format, takes its
// terminal texts over and digests it, and checks what the loader promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "Language.h"
#include "TaskFile.h"
#include "TextTables.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

const std::string& scratchPath() {
    static const std::string path = "/tmp/daskor_task_fuzz_" + std::to_string(::getpid()) + ".Q95";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchPath();
    {
        daskor::FilePtr file(std::fopen(path.c_str(), "wb"));
        check(file && std::fwrite(data, 1, size, file.get()) == size);
    }
    static auto task = std::make_unique<daskor::Task>();
    static auto before = std::make_unique<daskor::Task>();
    std::memset(task->image(), 0xA5, daskor::kTaskFileSize);
    *before = *task;

    daskor::TaskFileVx0 file(*task);
    const std::int32_t status = file.load(path, true);
    check(status == 0 || status == 10 || status == 11 || status == 12);
    // Bytes the file holds are read; the version id is cleared before it is
    // read; the rest keep their value.
    const std::size_t covered = size < daskor::kTaskFileSize ? size : daskor::kTaskFileSize;
    check(std::memcmp(task->image(), data, covered) == 0);
    for (std::size_t i = covered; i < daskor::kVersionIdSize; ++i)
        check(task->image()[i] == 0);
    const std::size_t kept = covered > daskor::kVersionIdSize ? covered : daskor::kVersionIdSize;
    check(std::memcmp(task->image() + kept, before->image() + kept, daskor::kTaskFileSize - kept) == 0);

    char text[41];
    daskor::FilePtr in(std::fopen(path.c_str(), "rb"));
    daskor::HashFile(in.get(), text);
    check(std::strlen(text) >= 5 && std::strlen(text) <= 40);

    static const daskor::Language language;
    daskor::TextRegistry registry;
    const int imported = daskor::ReadTextsFromTask(registry, *task, path, language);
    check(imported == 0 || (size >= 1 && data[0] == 'V'));
    for (const auto& entry : registry.entries())
        for (std::size_t i = 0; i < entry.items(); ++i)
            check(entry.itemText(i).size() <= entry.width);
    std::remove(path.c_str());
    return 0;
}
