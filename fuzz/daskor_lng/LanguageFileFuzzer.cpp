// Loads arbitrary bytes as a language file and looks texts up through it into
// small buffers and the terminal text tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Language.h"
#include "TextTables.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both objects outlive a single input; only the language is reset before the next one.
    static auto language = std::make_unique<daskor::Language>();
    static auto task = std::make_unique<daskor::Task>();
    language->reset();
    const auto result = language->loadLanguageText(reinterpret_cast<const char*>(data), size);
    // The verdict rests on the first 11 bytes alone: an input that ends after "DaskorR4.0", 10
    // bytes, must not count as loaded. Testing the size first keeps memcmp inside the input.
    const bool header = size >= 11 && std::memcmp(data, "DaskorR4.02", 11) == 0;
    check((result == daskor::Language::TextLoad::loaded) == header);
    language->setLanguageLoaded(true);

    for (int id = 0; id < daskor::kTextSlotCount; ++id)
        check(language->slot(id).size() <= daskor::kSlotTextMax);
    const std::size_t sizes[] = {1, 2, 7, 50, 256};
    for (int id : {0, 1, 2, 5, 100, 2601, 3001, 5999}) {
        for (std::size_t bufferSize : sizes) {
            char buffer[256];
            const int length = language->GetLangText(id, buffer, bufferSize);
            // The length leaves out the terminator, so a buffer of 1 allows only length 0. This
            // bound has to hold before buffer[length] is read below.
            check(length >= 0 && static_cast<std::size_t>(length) < bufferSize);
            check(buffer[length] == '\0' && std::strlen(buffer) == static_cast<std::size_t>(length));
        }
    }
    daskor::TextRegistry registry;
    daskor::LoadTerminalTexts(registry, *task, *language);
    return 0;
}
