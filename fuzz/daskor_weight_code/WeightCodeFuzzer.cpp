// The weight-code dialog's inputs: the identifier list's JSON text, the
// template text and the number boxes of the reader dialogs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ReaderEditing.h"
#include "SymbologyDialogs.h"
#include "Task.h"
#include "WeightCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    daskor::AiList list;
    daskor::ParseAiJson(text.c_str(), list);
    for (const daskor::AiRecord& r : list) {
        if (std::strlen(r.code) > daskor::kAiCodeMax || std::strlen(r.name) > daskor::kAiNameMax)
            __builtin_trap();
        (void)daskor::AiItemText(r);
    }

    daskor::Task task;
    std::uint8_t* weight = task.blocks.g_WeightCode;
    if (daskor::ParseWeightTemplate(text, weight) == daskor::TemplateResult::ok) {
        // A template that was taken reads back as the same pairs.
        const std::string shown = daskor::FormatWeightTemplate(weight);
        std::uint8_t again[sizeof task.blocks.g_WeightCode];
        std::memcpy(again, weight, sizeof again);
        if (daskor::ParseWeightTemplate(shown, again) != daskor::TemplateResult::ok ||
            (weight[4] != 0 && std::memcmp(again, weight, sizeof again) != 0))
            __builtin_trap();
    }
    (void)daskor::PadAiCode(text.substr(0, 4));

    const daskor::NumberRule rule{1, 1500, 1};
    if (const auto corrected = daskor::CorrectNumberText(text, rule)) {
        const auto n = daskor::ParseBoxNumber(*corrected);
        if (!n || *n < rule.minimum || *n > rule.maximum || daskor::CorrectNumberText(*corrected, rule))
            __builtin_trap();
    }
    return 0;
}
