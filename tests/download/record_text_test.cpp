// Records as text: splitting agrees with StringUtils::Split, the joined
// database line of a download file, and the lines of a LAN payload.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordText.h"
#include "StringConvert.h"

namespace {

std::vector<std::string> viaViews(const std::string& text, const std::string& delimiters, bool keepEmpty) {
    Exchange::RecordFieldViews views;
    const std::size_t n = Exchange::splitRecordFields(text, delimiters, keepEmpty, views);
    return std::vector<std::string>(views.begin(), views.begin() + static_cast<long>(n));
}

std::vector<std::string> reference(const std::string& text, const std::string& delimiters, bool keepEmpty) {
    std::vector<std::string> all = StringUtils::Split(text, delimiters, keepEmpty);
    if (all.size() > Exchange::kRecordFields) all.resize(Exchange::kRecordFields);
    return all;
}

TEST(RecordFields, SplitsAsTheStringUtilityDoesUpToEightPieces) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ";"},
        {"a", ";"},
        {"a;b;c;d", ";"},
        {"a;;b", ";"},
        {";;a", ";"},
        {";a;", ";"},
        {"a;;", ";"},
        {";;;", ";"},
        {" a ; b ;", ";"},
        {"1;2;3;4;5;6;7;8;9;10", ";"},
        {";;;;;;;;;x", ";"},
        {"a;b|c||d", ";|"},
        {"a\r", ";"},
        {"abc", ""},
        {"a,b;c", ","},
    };
    for (const auto& [text, delimiters] : cases) {
        for (bool keepEmpty : {false, true}) {
            EXPECT_EQ(viaViews(text, delimiters, keepEmpty), reference(text, delimiters, keepEmpty))
                << '"' << text << "\" delimiters \"" << delimiters << "\" keepEmpty " << keepEmpty;
        }
    }
}

// The database line of a download file keeps every field in its column
// (the empty ones too) and the padding; delimiters at the end add nothing.
TEST(RecordFields, JoinedLineKeepsEmptyFieldsInPlaceAndThePadding) {
    const struct {
        const char* record;
        const char* delimiters;
        const char* line;
    } cases[] = {
        {"A    ;Name      ;1  ", ";", "A    ;Name      ;1  "},
        {"4600000000003;;12.50;3", ";", "4600000000003;;12.50;3"},
        {";a;;b;", ";", ";a;;b"},
        {"a|b;c", ";|", "a;|b;|c"},  // the whole delimiter text goes between two fields
        {"a||b", ";|", "a;|;|b"},
        {";;;", ";", ""},
        {"", ";", ""},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        Exchange::appendJoinedRecord(out, c.record, c.delimiters);
        EXPECT_EQ(out, std::string("x") + c.line) << c.record;
    }
}

TEST(RecordFields, PayloadLinesSkipEmptyOnesAndEndAtLfOrCrLf) {
    std::vector<std::string> lines;
    Exchange::forEachPayloadLine("a;1\n\nb;2\r\n\r\nc\r;3\r\r\nd;4\r", [&](std::string_view l) { lines.emplace_back(l); });
    // A CR elsewhere, or a second one before the line end, is the line's own.
    EXPECT_EQ(lines, (std::vector<std::string>{"a;1", "b;2", "c\r;3\r", "d;4\r"}));
    lines.clear();
    Exchange::forEachPayloadLine("\n\n", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(lines.empty());
}

}  // namespace
