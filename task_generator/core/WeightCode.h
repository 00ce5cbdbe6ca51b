// Weight codes: the template of prefix/mask pairs in g_WeightCode as the
// weight-code dialog shows and reads it, the key field code of g_Settings, and
// the list of GS1 application identifiers the dialog offers for the key field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SettingsBlocks.h"

namespace daskor {

// The program resource (type "JSON") that holds the identifier list.
constexpr int kAiListResourceId = 1060;
constexpr std::size_t kAiCodeMax = 4;
constexpr std::size_t kAiNameMax = 254;
constexpr std::size_t kWeightTemplateMax = 49;  // characters of the template box
// The identifier whose fourth digit gives the decimal places of a net weight
// in kilograms: read by the weight switch, never offered as a key field code.
constexpr std::string_view kWeightAiCode = "310";

// One application identifier of the list.
struct AiRecord {
    char code[kAiCodeMax + 1] = {};
    char name[kAiNameMax + 1] = {};
};
using AiList = std::vector<AiRecord>;

// Empties the list.
void FreeAiList(AiList& list);
// Replaces the list by the entries of the NUL-terminated JSON `text`: one
// record per element of the member "application ids", with its string
// members "name" and "code" (cut to their buffers). A text that does not
// parse, or has no such member, leaves the list empty.
void ParseAiJson(const char* text, AiList& list);

// Removes the characters of `text` from position `from` up to (not
// including) `to` and moves the rest left.
void RemoveChars(char* text, std::size_t from, std::size_t to);

// The template text of a weight-code block: "prefix:mask" pairs joined by
// ",", "22:7" when slot 1 has no prefix.
std::string FormatWeightTemplate(const std::uint8_t* weightCode);

enum class TemplateResult {
    ok,
    badFormat,  // a pair is not "XX:Y" followed by "," or the end, or its prefix reads 0
    badMask,    // the mask of a pair is not a digit 1..9
};
// Reads a template text (its first 49 characters) into the prefix slots and
// masks of `weightCode`, which are cleared first. On a refusal the pairs read
// before it stay.
TemplateResult ParseWeightTemplate(std::string_view text, std::uint8_t* weightCode);

// The stored key field code as the list compares it: at least two
// characters, padded on the left with "0" ("" -> "00", "1" -> "01").
std::string PadAiCode(std::string_view code);
// The list's item text of an identifier: code, two blanks, name.
std::string AiItemText(const AiRecord& record);

// True when line `line` (counted from 0) is a BIG_DATA field on any of the 20
// forms of `forms` (laid out as g_Form).
bool IsBigDataLine(const std::uint8_t* forms, std::size_t line);

}  // namespace daskor
