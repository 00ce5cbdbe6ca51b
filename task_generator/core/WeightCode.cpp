/*
 * Converts weight-code data between its stored form and the text a dialog works with. ParseAiJson
 * turns a JSON text into a list of fixed-size records, and AiItemText and PadAiCode shape codes
 * for display and comparison. FormatWeightTemplate and ParseWeightTemplate are counterparts over
 * the same prefix and mask slots, where a mask is kept as its digit character and 0 means no mask.
 * IsBigDataLine searches the forms for a field type on one line.
 */
#include "WeightCode.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cjson/cJSON.h>

#include "FormRecord.h"

namespace daskor {

void FreeAiList(AiList& list) { list.clear(); }

namespace {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// `out` needs max + 1 bytes, as the terminator goes after the kept ones. With a max of 4, "31000"
// becomes "3100".
void copyCut(char* out, std::size_t max, const char* text) {
    const std::size_t n = std::strlen(text);
    const std::size_t kept = n < max ? n : max;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

}  // namespace

void ParseAiJson(const char* text, AiList& list) {
    FreeAiList(list);
    if (!text)
        return;
    // Owns the parsed tree, so every return below frees it; the strings must be copied into the
    // records before that happens.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(text));
    if (!root)
        return;
    const cJSON* ids = cJSON_GetObjectItemCaseSensitive(root.get(), "application ids");
    if (!ids)
        return;
    const int count = cJSON_GetArraySize(ids);
    for (int i = 0; i < count; ++i) {
        const cJSON* element = cJSON_GetArrayItem(ids, i);
        // A new record for each element: a missing or non-string member stays empty, and the
        // record is added all the same.
        AiRecord record;
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(element, "name");
        if (cJSON_IsString(name) && cJSON_GetStringValue(name))
            copyCut(record.name, kAiNameMax, cJSON_GetStringValue(name));
        const cJSON* code = cJSON_GetObjectItemCaseSensitive(element, "code");
        if (cJSON_IsString(code) && cJSON_GetStringValue(code))
            copyCut(record.code, kAiCodeMax, cJSON_GetStringValue(code));
        list.push_back(record);
    }
}

void RemoveChars(char* text, std::size_t from, std::size_t to) {
    const std::size_t length = std::strlen(text);
    // Lets callers ask for more than is left: removing 0 to 5 from "22:7" is cut to 0 to 4 and
    // leaves an empty text.
    if (to > length)
        to = length;
    if (from >= to)
        return;
    // Source and target overlap, so memcpy would not do. The extra byte moves the terminator
    // along: for "22:7,23:8" with 0 to 5, five bytes move, "23:8" and its zero.
    std::memmove(text + from, text + to, length - to + 1);
}

std::string FormatWeightTemplate(const std::uint8_t* weightCode) {
    // The view takes a writable pointer; this function only reads through it.
    const WeightCodeView w(const_cast<std::uint8_t*>(weightCode));
    if (w.text(WeightRec::Prefix, 0).empty())
        return "22:7";
    std::string out;
    for (std::size_t i = 0; i < kWeightPairs; ++i) {
        if (i > 0) {
            // A zero mask ends the list from the second pair on. The first pair is shown even
            // without a mask, as its prefix and a bare colon.
            if (w.get(WeightRec::wWeightMask, i) == 0)
                break;
            out += ',';
        }
        out += w.text(WeightRec::Prefix, i);
        out += ':';
        // The stored byte already is the digit character, so it is appended without conversion.
        if (const char mask = static_cast<char>(w.get(WeightRec::wWeightMask, i)))
            out += mask;
    }
    return out;
}

// Consumes the text from the front, one pair per round. An empty text is accepted and leaves all
// slots cleared, which FormatWeightTemplate then shows as "22:7".
TemplateResult ParseWeightTemplate(std::string_view text, std::uint8_t* weightCode) {
    const WeightCodeView w(weightCode);
    for (std::size_t i = 0; i < kWeightPairs; ++i) {
        w.clear(WeightRec::Prefix, i);
        w.set(WeightRec::wWeightMask, i, 0);
    }
    char rest[kWeightTemplateMax + 1] = {};
    const std::size_t n = text.size() < kWeightTemplateMax ? text.size() : kWeightTemplateMax;
    std::memcpy(rest, text.data(), n);
    rest[n] = '\0';  // the box's text ends at its first NUL too
    for (std::size_t i = 0; i < kWeightPairs; ++i) {
        const char* comma = std::strchr(rest, ',');
        const std::size_t afterComma = comma ? static_cast<std::size_t>(comma - rest) + 1 : 0;
        // In "22:7,23:8" the comma is at index 4, so afterComma is 5, the only place it may stand.
        // 0 means no comma is left, as in the last pair.
        if (afterComma != 5 && afterComma != 0)
            return TemplateResult::badFormat;
        // Ends the list normally, also after a trailing comma: "22:7," leaves nothing once its
        // five characters are removed.
        if (rest[0] == '\0')
            break;
        const char* colon = std::strchr(rest, ':');
        if (!colon || colon - rest + 1 != 3)
            return TemplateResult::badFormat;
        // Zero-filled, so a pair cut short as "22:" has a zero mask character and is refused as
        // badMask.
        char pair[5] = {};
        const std::size_t restLength = std::strlen(rest);
        std::memcpy(pair, rest, restLength < 4 ? restLength : 4);
        RemoveChars(rest, 0, 5);
        const char prefix[3] = {pair[0], pair[1], '\0'};
        // atoi gives 0 both for "00" and for a prefix that starts with a letter.
        if (std::atoi(prefix) == 0)
            return TemplateResult::badFormat;
        // Stored before the mask is tested, so after badMask this slot holds its prefix with a
        // mask of 0.
        w.setText(WeightRec::Prefix, i, prefix);
        const char mask = pair[3];
        if (mask < '1' || mask > '9')
            return TemplateResult::badMask;
        w.set(WeightRec::wWeightMask, i, static_cast<std::uint8_t>(mask));
    }
    return TemplateResult::ok;
}

std::string PadAiCode(std::string_view code) {
    std::string padded(code);
    // The test also keeps the unsigned subtraction below from wrapping for longer codes.
    if (padded.size() < 2)
        padded.insert(0, 2 - padded.size(), '0');
    return padded;
}

std::string AiItemText(const AiRecord& record) { return std::string(record.code) + "  " + record.name; }

bool IsBigDataLine(const std::uint8_t* forms, std::size_t line) {
    // Guards the slot index used in each form; a line beyond the slots is simply not a BIG_DATA
    // line.
    if (line >= kFormSlots)
        return false;
    auto* bytes = const_cast<std::uint8_t*>(forms);
    for (std::size_t f = 0; f < kFormCount; ++f)
        if (formAt(bytes, f).get(FormRec::Type, line) == kTypeBigData)
            return true;
    return false;
}

}  // namespace daskor
