/*
 * Builds the header of a DOS task file, converts a downloaded image in place and prepares firmware
 * text for sending. The functions share no state; only patchDownloaded changes its argument, and
 * its work is driven by the offset table.
 */
#include "DosTaskFile.h"

#include <cstdio>

namespace DosTaskFile {
namespace {

enum class Patch { Flag11, MinusOne, MinusDigit };

struct PatchEntry {
    std::size_t offset;
    Patch kind;
};

// Increasing offsets.
constexpr PatchEntry kPatches[] = {
    {18900, Patch::Flag11},   {18904, Patch::MinusOne},   {18926, Patch::MinusOne},
    {18927, Patch::MinusOne}, {18928, Patch::MinusOne},   {18929, Patch::MinusDigit},
    {18930, Patch::MinusOne}, {18931, Patch::MinusOne},   {19014, Patch::MinusOne},
    {19036, Patch::MinusOne}, {19037, Patch::MinusOne},   {19038, Patch::MinusOne},
};

constexpr long kFourDigits = 10000;

}  // namespace

// The range is 1000 to 9999. 7 fails although header accepts it, because it would be written as
// "0007".
bool versionFits(long version) { return version >= kFourDigits / 10 && version < kFourDigits; }

std::string header(long version) {
    // 12345 leaves 2345, so the text is four digits and the total stays 4 + 5 + 3 = 12 bytes.
    const long shown = version < 0 ? 0 : version % kFourDigits;
    char digits[8] = {0};
    std::snprintf(digits, sizeof(digits), "%04ld", shown);
    std::string out(digits, VersionWidth);
    out += "RU004";
    out.append(3, '\0');
    return out;
}

void patchDownloaded(std::string& file) {
    // Run this once per file, since a second pass would subtract again. A file of 18927 bytes has
    // only offsets 18900, 18904 and 18926 converted.
    for (const PatchEntry& p : kPatches) {
        if (p.offset >= file.size()) break;  // this offset and every later one lie past the end
        const unsigned char byte = static_cast<unsigned char>(file[p.offset]);
        unsigned char value = byte;
        switch (p.kind) {
            case Patch::Flag11: value = byte == 11 ? 1 : 0; break;
            case Patch::MinusOne: value = static_cast<unsigned char>(byte - 1u); break;
            case Patch::MinusDigit: value = static_cast<unsigned char>(byte - 48u); break;
        }
        file[p.offset] = static_cast<char>(value);
    }
}

std::string firmwareText(std::string_view content) {
    std::string text(content);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    return text;
}

Pieces cut(std::size_t textLength, std::size_t length) {
    Pieces p;
    // A zero length would divide by zero, so it yields no pieces, even for a non-empty text.
    if (length == 0) return p;
    p.whole = textLength / length;
    p.leftover = textLength % length;
    return p;
}

}  // namespace DosTaskFile
