// The one rule of every record road: a value that holds a byte the road's
// framing reads as a field or record end cannot be carried whole.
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
        {"a set of delimiters", "x,y", Framing{";,", "\n"}, 1},
        {"the first of several", "a\nb;c", q4, 1},
        {"code page 1251 bytes", "\xcc\xee\xeb\xee\xea\xee", q4, std::string::npos},
        {"a NUL is no split", std::string("a\0b", 3), q4, std::string::npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordFraming::splitAt(c.value, c.framing), c.at) << c.what;
        EXPECT_EQ(RecordFraming::splits(c.value, c.framing), c.at != std::string::npos) << c.what;
    }
}

TEST(RecordFraming, ErrorTextsNameTheByte) {
    EXPECT_EQ(RecordFraming::describe('\t'), "TAB");
    EXPECT_EQ(RecordFraming::describe('\n'), "LF");
    EXPECT_EQ(RecordFraming::describe('\r'), "CR");
    EXPECT_EQ(RecordFraming::describe(';'), "';'");
    EXPECT_EQ(RecordFraming::describe('\x1f'), "0x1F");
}

}  // namespace
