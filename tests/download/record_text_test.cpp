// Records as text: splitting agrees with StringUtils::Split for a
// one-character delimiter, a longer delimiter ends a field only as its whole
// text, the joined database line of a download file, and the lines of a LAN
// payload.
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

// A terminal may report a delimiter of more than one character: a field
// ends only at its whole text (a lone ';' of a ";;" record is a byte of the
// field), and an empty field between two whole delimiters keeps its place.
TEST(RecordFields, ALongerDelimiterEndsAFieldOnlyAsItsWholeText) {
    using Fields = std::vector<std::string>;
    const struct {
        const char* record;
        const char* delimiter;
        Fields kept;     // keepEmpty = true
        Fields dropped;  // keepEmpty = false
    } cases[] = {
        {"4600001;;Milk;;10", ";;", {"4600001", "Milk", "10"}, {"4600001", "Milk", "10"}},
        {"4600001;;;;Milk;;10", ";;", {"4600001", "", "Milk", "10"}, {"4600001", "Milk", "10"}},
        {";;Milk;;10;;;;", ";;", {"", "Milk", "10"}, {"Milk", "10"}},
        {"Tea; green;;2", ";;", {"Tea; green", "2"}, {"Tea; green", "2"}},
        {"a;;;b", ";;", {"a", ";b"}, {"a", ";b"}},  // cut at the first whole delimiter
        {"a;b|c||d", ";|", {"a;b|c||d"}, {"a;b|c||d"}},
        {"a\t;b\t;\t;c", "\t;", {"a", "b", "", "c"}, {"a", "b", "c"}},
        {"1;;2;;3;;4;;5;;6;;7;;8;;9", ";;", {"1", "2", "3", "4", "5", "6", "7", "8"},
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viaViews(c.record, c.delimiter, true), c.kept) << c.record;
        EXPECT_EQ(viaViews(c.record, c.delimiter, false), c.dropped) << c.record;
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
        {"4600001;;Milk;;10", ";;", "4600001;;Milk;;10"},  // the delimiter once between two fields
        {"4600001;;;;Milk;;;;", ";;", "4600001;;;;Milk"},
        {"Tea; green;;2  ", ";;", "Tea; green;;2  "},
        {"a|b;c", ";|", "a|b;c"},
        {"a;|;|b", ";|", "a;|;|b"},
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
