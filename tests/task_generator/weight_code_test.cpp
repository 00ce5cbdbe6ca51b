// The weight-code template, the key field code and the GS1 identifier list.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "FormRecord.h"
#include "SettingsBlocks.h"
#include "Task.h"
#include "WeightCode.h"

#if DASKOR_WITH_DRIVER_GS1
#include "Gs1.h"
#endif

using namespace daskor;

namespace {

// Checks the weight template functions, the padding and display of key field codes, the reading of
// the GS1 identifier list, and the search of a task's forms for big data lines. WeightBlock owns a
// whole Task, and its raw bytes and its typed view lead to the same weight code settings: the
// tests parse or format through the bytes and look at single prefixes and masks through the view.
// Each test builds its own data, so they can run in any order. The JSON parser is tried first on
// small made-up texts and then on the real list file.
struct WeightBlock {
    Task task;
    std::uint8_t* bytes() { return task.blocks.g_WeightCode; }
    WeightCodeView view() { return weightCodeOf(task); }
    std::string prefix(std::size_t i) { return std::string(view().text(WeightRec::Prefix, i)); }
    char mask(std::size_t i) { return static_cast<char>(view().get(WeightRec::wWeightMask, i)); }
};

// Binary mode keeps CR LF pairs as they are in the file, which the line ending checks depend on. A
// file that cannot be opened gives an empty string, and the caller asserts on that.
std::string gs1Json() {
    std::ifstream in(DASKOR_GS1_JSON, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(WeightTemplate, ParsesAndRefuses) {
    // The results agree with steps of five characters, four for a pair and one for its separator.
    // "22:75" loses all five and ends well with mask 7, while "22:7x,23:5" leaves ",23:5", whose
    // start is no prefix. Pairs read before a failure stay stored.
    const struct {
        const char* text;
        TemplateResult result;
        std::vector<std::pair<std::string, char>> pairs;  // stored afterwards
    } cases[] = {
        {"22:7,23:5", TemplateResult::ok, {{"22", '7'}, {"23", '5'}}},
        {"22:7,", TemplateResult::ok, {{"22", '7'}}},
        {"22:75", TemplateResult::ok, {{"22", '7'}}},
        {"", TemplateResult::ok, {}},
        {"2a:3", TemplateResult::ok, {{"2a", '3'}}},  // the prefix reads as a number from its start
        {"22:7,,", TemplateResult::badFormat, {{"22", '7'}}},
        {"2:7", TemplateResult::badFormat, {}},
        {"22 :7", TemplateResult::badFormat, {}},
        {"22:7x,23:5", TemplateResult::badFormat, {}},
        {"00:7", TemplateResult::badFormat, {}},
        {"a2:7", TemplateResult::badFormat, {}},
        {"22:0", TemplateResult::badMask, {{"22", 0}}},  // the prefix was read before the mask
        {"22:7,23:x", TemplateResult::badMask, {{"22", '7'}, {"23", 0}}},
        {"22:", TemplateResult::badMask, {{"22", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WeightBlock w;
        // Slots left from before are cleared.
        for (std::size_t i = 0; i < kWeightPairs; ++i) {
            w.view().setText(WeightRec::Prefix, i, "99");
            w.view().set(WeightRec::wWeightMask, i, '9');
        }
        EXPECT_EQ(ParseWeightTemplate(c.text, w.bytes()), c.result);
        // All slots are compared, not just the expected ones: those past the listed pairs must
        // hold an empty prefix and a zero mask, also after a refused text.
        for (std::size_t i = 0; i < kWeightPairs; ++i) {
            const auto expected = i < c.pairs.size() ? c.pairs[i] : std::pair<std::string, char>{"", 0};
            EXPECT_EQ(w.prefix(i), expected.first) << i;
            EXPECT_EQ(w.mask(i), expected.second) << i;
        }
    }
}

TEST(WeightTemplate, TenPairsFillTheBoxAndComeBack) {
    const std::string ten = "21:1,22:2,23:3,24:4,25:5,26:6,27:7,28:8,29:9,30:1";
    // Ten pairs of four characters and nine commas make 49, so the limit has no room for a
    // trailing comma.
    ASSERT_EQ(ten.size(), kWeightTemplateMax);
    WeightBlock w;
    ASSERT_EQ(ParseWeightTemplate(ten + ",31:2", w.bytes()), TemplateResult::ok);  // beyond the box: ignored
    EXPECT_EQ(w.prefix(9), "30");
    EXPECT_EQ(FormatWeightTemplate(w.bytes()), ten);
    // The mask bytes are the ones a new task has beside them (bytes 34..43).
    EXPECT_EQ(std::memcmp(w.bytes() + 34, "1234567891", 10), 0);
}

TEST(WeightTemplate, FormatsTheStoredPairs) {
    WeightBlock w;
    EXPECT_EQ(FormatWeightTemplate(w.bytes()), "22:7") << "an empty template shows the example";
    SetNewTaskWeightCode(w.task);
    EXPECT_EQ(FormatWeightTemplate(w.bytes()), "22:7");
    ASSERT_EQ(ParseWeightTemplate("22:7,23:5", w.bytes()), TemplateResult::ok);
    EXPECT_EQ(FormatWeightTemplate(w.bytes()), "22:7,23:5");
    // Parsing an empty text succeeds and clears both pairs, yet formatting then gives the example.
    // An empty template therefore does not come back as the text it was parsed from.
    ASSERT_EQ(ParseWeightTemplate("", w.bytes()), TemplateResult::ok);
    EXPECT_EQ(FormatWeightTemplate(w.bytes()), "22:7");
}

TEST(WeightTemplate, RemoveChars) {
    const struct {
        const char* text;
        // A half-open range: 2 to 4 takes "cd" out of "abcdef". An end past the text is cut to its
        // length, and a start at or after the end removes nothing.
        std::size_t from, to;
        const char* expected;
    } cases[] = {{"22:7,23:5", 0, 5, "23:5"}, {"22:7", 0, 5, ""}, {"abcdef", 2, 4, "abef"},
                 {"abc", 2, 2, "abc"},        {"abc", 3, 1, "abc"}, {"", 0, 5, ""}};
    for (const auto& c : cases) {
        char buffer[16];
        std::strcpy(buffer, c.text);
        RemoveChars(buffer, c.from, c.to);
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
}

TEST(KeyFieldCode, PaddedWithZerosOnTheLeft) {
    // The stored code is compared with the list's codes as at least two
    // characters: "" -> "00", "1" -> "01"; longer codes stay.
    const std::pair<const char*, const char*> cases[] = {
        {"", "00"}, {"1", "01"}, {"10", "10"}, {"310", "310"}, {"7003", "7003"}};
    for (const auto& [code, padded] : cases)
        EXPECT_EQ(PadAiCode(code), padded) << code;
    AiRecord r;
    std::strcpy(r.code, "7003");
    std::strcpy(r.name, "Expiration date and time");
    EXPECT_EQ(AiItemText(r), "7003  Expiration date and time");
}

TEST(AiJson, ParsesNamesAndCodesAndCutsThem) {
    const std::string longName(300, 'n');
    const std::string text = "{\"application ids\": [{\"name\": \"SSCC\", \"code\": \"00\", \"fixedLen\": true},"
                             "{\"code\": \"12345\", \"name\": \"" + longName + "\"},"
                             "{\"name\": 5, \"code\": [1]}, 7]}";
    // Three old records make appending visible: it would give seven records instead of four.
    AiList list(3);  // replaced
    ParseAiJson(text.c_str(), list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_STREQ(list[0].code, "00");
    EXPECT_STREQ(list[0].name, "SSCC");
    // Codes are cut to four characters, so "12345" is kept as "1234" and not dropped.
    EXPECT_STREQ(list[1].code, "1234");
    EXPECT_EQ(std::strlen(list[1].name), kAiNameMax);
    EXPECT_STREQ(list[2].code, "") << "members that are not strings are skipped";
    EXPECT_STREQ(list[2].name, "");
    // The bare 7 is no object but still yields an empty record, so list positions match those in
    // the array.
    EXPECT_STREQ(list[3].code, "");

    // Member names are matched exactly, case included.
    ParseAiJson("{\"application ids\": [{\"Name\": \"SSCC\", \"CODE\": \"00\", \"name\": \"GTIN\", "
                "\"code\": \"01\"}]}",
                list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].code, "01");
    EXPECT_STREQ(list[0].name, "GTIN");

    const char* empties[] = {"", "{", "[]", "{\"application ids\": 5}", "{\"ids\": []}", "null",
                             "{\"Application IDs\": [{\"name\": \"SSCC\", \"code\": \"00\"}]}"};
    for (const char* t : empties) {
        // The list is filled before each text, so an empty result proves that the parser cleared
        // it.
        list.resize(2);
        ParseAiJson(t, list);
        EXPECT_TRUE(list.empty()) << t;
    }
    // A null text counts as an empty one and clears the list too.
    list.resize(2);
    ParseAiJson(nullptr, list);
    EXPECT_TRUE(list.empty());
}

TEST(AiJson, TheProgramsListOfIdentifiers) {
    const std::string json = gs1Json();
    ASSERT_FALSE(json.empty()) << DASKOR_GS1_JSON;
    // Tab-indented lines ending in CR LF, UTF-8 text.
    EXPECT_NE(json.find("\r\n\t\"application ids\""), std::string::npos);
    // The first line feed must belong to the first CR LF. A file without line breaks fails as
    // well, since npos + 1 wraps to 0.
    EXPECT_EQ(json.find("\n", 0), json.find("\r\n") + 1);
    for (std::size_t at = json.find('\n'); at != std::string::npos; at = json.find('\n', at + 1))
        ASSERT_EQ(json[at - 1], '\r') << "line ending at " << at;

    AiList list;
    ParseAiJson(json.c_str(), list);
    // Adding or removing an identifier in the JSON file means changing this count. The assertion
    // also ensures that front() and back() below have a record.
    ASSERT_EQ(list.size(), 154u);
    std::set<std::string> codes;
    std::string previous;
    bool enDash = false;
    for (const AiRecord& r : list) {
        const std::string code = r.code;
        SCOPED_TRACE(code);
        EXPECT_TRUE(codes.insert(code).second) << "given twice";
        EXPECT_GE(code.size(), 2u);
        EXPECT_LE(code.size(), 4u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_GT(std::strlen(r.name), 0u);
        EXPECT_LE(std::strlen(r.name), 131u);
        // These three bytes are the UTF-8 form of the en dash. One name containing it is enough to
        // show that text beyond ASCII passes through the parser unchanged.
        enDash = enDash || std::strstr(r.name, "\xE2\x80\x93");
        // Ascending, but for 8110, which stands before 8026.
        if (!previous.empty() && code != "8026" && previous != "8110") {
            // Codes are filled with zeros on the right to four digits, which orders them by
            // leading digits: "90" becomes 9000 and rightly follows 8200, though 90 is the smaller
            // number.
            EXPECT_LT(std::stoi(previous + std::string(4 - previous.size(), '0')),
                      std::stoi(code + std::string(4 - code.size(), '0')));
        }
        previous = code;
    }
    EXPECT_TRUE(enDash);
    EXPECT_EQ(list.front().code, std::string("00"));
    EXPECT_EQ(list.back().code, std::string("99"));
    for (const char* c : {"01", "10", "17", "21", "310", "392", "7001", "7003", "8200", "90"})
        EXPECT_TRUE(codes.count(c)) << c;
    // Identifiers whose fourth digit gives the decimal places appear by three digits.
    for (const char* c : {"3100", "3103", "3925"})
        EXPECT_FALSE(codes.count(c)) << c;
    // A missing code gives the list size. If both codes below were missing, 155 would be compared
    // with 154 and the check would still fail.
    auto position = [&](const char* c) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (std::strcmp(list[i].code, c) == 0)
                return i;
        return list.size();
    };
    EXPECT_EQ(position("8110") + 1, position("8026"));

#if DASKOR_WITH_DRIVER_GS1
    // Every identifier the driver decodes is in the list, by its code or by
    // its first three digits; the driver's coupon codes 8100..8102 and its
    // identifier 252 are no longer in use and not offered.
    const std::set<std::string> retired = {"252", "8100", "8101", "8102"};
    for (const Exchange::GS1_AI& ai : Exchange::gs1Table()) {
        const std::string id(ai.id());
        if (retired.count(id))
            continue;
        // Only four-digit identifiers may match by a shorter code: 3103 is accepted because the
        // list has 310.
        EXPECT_TRUE(codes.count(id) || (id.size() == 4 && codes.count(id.substr(0, 3)))) << id;
    }
#endif
}

TEST(WeightCodeLines, BigDataOnAnyForm) {
    Task task;
    std::uint8_t* forms = task.blocks.g_Form;
    EXPECT_FALSE(IsBigDataLine(forms, 2));
    formAt(forms, 4).set(FormRec::Type, 2, kTypeBigData);
    EXPECT_TRUE(IsBigDataLine(forms, 2));
    EXPECT_FALSE(IsBigDataLine(forms, 3));
    // A high form number shows that the search does not stop at the first forms.
    formAt(forms, 19).set(FormRec::Type, 11, kTypeBigData);
    EXPECT_TRUE(IsBigDataLine(forms, 11));
    // An index far beyond the lines must give false, so callers can pass this value when no line
    // is selected.
    EXPECT_FALSE(IsBigDataLine(forms, 0xFFFFFFFFu)) << "no line";
}
