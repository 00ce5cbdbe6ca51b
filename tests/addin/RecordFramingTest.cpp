// The one rule of every record road: a value that holds a byte the road's
// framing reads as a field or record end cannot be carried whole.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordFraming.h"

namespace {

using RecordFraming::Framing;

TEST(RecordFraming, FirstSplittingByteOfEachRoad) {
    const Framing q4{";", "\n"};
    const Framing dos{"\t", "\n"};
    const Framing exchangeFile{"\t", "\n\r"};
    struct Case {
        const char* what;
        std::string value;
        Framing framing;
        std::size_t at;
    } cases[] = {
        {"plain value", "Milk 1L", q4, std::string::npos},
        {"empty value", "", q4, std::string::npos},
        {"delimiter", "Milk;1L", q4, 4},
        {"line feed", "Salt\nfine", q4, 4},
        {"TAB on a ';' road is carried", "a\tb", q4, std::string::npos},
        {"TAB on the DOS road", "a\tb", dos, 1},
        {"CR on the DOS road is not a split", "a\rb", dos, std::string::npos},
        {"CR in an exchange file", "a\rb", exchangeFile, 1},
        {"LF in an exchange file", "ab\n", exchangeFile, 2},
        {"a longer delimiter: its whole text", "x,y;,z", Framing{";,", "\n"}, 3},
        {"a longer delimiter: a byte of it is carried", "Tea; green", Framing{";;", "\n"}, std::string::npos},
        {"a longer delimiter run into by the value's end", "Tea;", Framing{";;", "\n"}, 3},
        {"its start at the value's end is carried", "a;|", Framing{"|;", "\n"}, std::string::npos},
        {"a line feed before the delimiter", "a\nb;;c", Framing{";;", "\n"}, 1},
        {"the first of several", "a\nb;c", q4, 1},
        {"code page 1251 bytes", "\xcc\xee\xeb\xee\xea\xee", q4, std::string::npos},
        {"a NUL is no split", std::string("a\0b", 3), q4, std::string::npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordFraming::splitAt(c.value, c.framing), c.at) << c.what;
        EXPECT_EQ(RecordFraming::splits(c.value, c.framing), c.at != std::string::npos) << c.what;
    }
}

// The pieces of a record cut at its delimiter, every empty one included.
TEST(RecordFraming, FieldsOfARecordCutAtTheDelimiter) {
    const auto pieces = [](std::string_view record, std::string_view delimiter) {
        std::vector<std::string> out;
        RecordFraming::forEachField(record, delimiter, [&](std::string_view piece) {
            out.emplace_back(piece);
            return true;
        });
        return out;
    };
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(pieces("a;;b;", ";"), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(pieces("a;;b;", ";;"), (Pieces{"a", "b;"}));
    EXPECT_EQ(pieces(";;;;", ";;"), (Pieces{"", "", ""}));
    EXPECT_EQ(pieces("", ";"), (Pieces{""}));
    EXPECT_EQ(pieces("a;b", ""), (Pieces{"a;b"}));
    EXPECT_EQ(RecordFraming::fieldCount(";;a;;;;", ";;"), 2u);
    EXPECT_EQ(RecordFraming::fieldCount("a;b\r", ";"), 2u);  // a record's CR is a byte of it
}

// The fields a line of a text file carries: up to its last field that holds
// a byte, an empty first field holding its place, the CR of a CR LF line end
// no field of its own.
TEST(RecordFraming, FieldsOfATextFileLine) {
    const struct {
        const char* what;
        std::string line;
        const char* separators;
        std::size_t fields;
    } cases[] = {
        {"empty line", "", ";", 0},
        {"separators only", ";;;", ";", 0},
        {"one field", "4600000000001", ";", 1},
        {"eight fields", "1;2;3;4;5;6;7;8", ";", 8},
        {"nine fields", "1;2;3;4;5;6;7;8;9", ";", 9},
        {"empty fields inside", "1;;;;;;;8", ";", 8},
        {"a ninth field behind empty ones", "1;;;;;;;;9", ";", 9},
        {"empty fields at the end", "1;2;3;4;5;6;7;8;;;", ";", 8},
        {"empty first field", ";2", ";", 2},
        {"CR of the line end", "1;2;3;4;5;6;7;8;\r", ";", 8},
        {"CR inside a field", "1;a\rb", ";", 2},
        {"a CR before the line end is a byte of the line", "1;\r\r", ";", 2},
        {"a longer delimiter only as its whole text", "a,b;c", ";,", 1},
        {"two characters", "4600001;;Milk;;10", ";;", 3},
        {"two characters, an empty field inside", "4600001;;;;Milk", ";;", 3},
        {"two characters, eight fields", "1;;2;;3;;4;;5;;6;;7;;8;;;;\r", ";;", 8},
        {"two characters, a lone one is a byte", "a;b;c;d;e;f;g;h;i", ";;", 1},
        {"TAB", "a\tb\t\tc", "\t", 4},
        {"no separator", "a;b", "", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordFraming::lineFieldCount(c.line, c.separators), c.fields) << c.what;
}

TEST(RecordFraming, ErrorTextsNameTheByte) {
    EXPECT_EQ(RecordFraming::describe('\t'), "TAB");
    EXPECT_EQ(RecordFraming::describe('\n'), "LF");
    EXPECT_EQ(RecordFraming::describe('\r'), "CR");
    EXPECT_EQ(RecordFraming::describe(';'), "';'");
    EXPECT_EQ(RecordFraming::describe('\x1f'), "0x1F");
}

}  // namespace
