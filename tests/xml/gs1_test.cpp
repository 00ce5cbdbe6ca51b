// GS1 codes turned into the human-readable text given to the host.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Gs1.h"

using Exchange::barcodeEnc;
using Exchange::gs1Table;
using Exchange::GS1ToHRI;

namespace {

const std::string GS = "\x1D";
const std::string kGtin = "04601234567893";  // 14 digits

const Exchange::GS1_AI* entry(const std::string& id) {
    for (const auto& e : gs1Table())
        if (e.id() == id) return &e;
    return nullptr;
}

}  // namespace

TEST(Gs1Table, HasEveryIdentifierOnceAndNoneIsThePrefixOfAnother) {
    const auto& table = gs1Table();
    ASSERT_EQ(table.size(), 627u);
    std::set<std::string> ids;
    for (const auto& e : table) {
        ASSERT_GE(e.aiLength, 2u);
        ASSERT_LE(e.aiLength, 4u);
        EXPECT_TRUE(ids.insert(std::string(e.id())).second) << e.id();
    }
    for (const auto& a : table) {
        for (const auto& b : table) {
            if (&a != &b) {
                EXPECT_NE(b.id().substr(0, a.id().size()), a.id()) << a.id() << " begins " << b.id();
            }
        }
    }
    EXPECT_EQ(table.front().id(), "00");
    EXPECT_EQ(table[1].id(), "01");
    EXPECT_EQ(table.back().id(), "99");
}

TEST(Gs1Table, KindsAndLengthsOfTheDriver) {
    struct Case {
        const char* id;
        bool variable;
        unsigned length;
    };
    const Case cases[] = {
        {"00", false, 18},   {"01", false, 14},   {"10", true, 20},    {"17", false, 6},
        {"20", false, 2},    {"21", true, 20},    {"22", false, 29},   {"240", true, 30},
        {"252", false, 2},   {"30", true, 8},     {"3100", false, 6},  {"3169", false, 6},
        {"3299", false, 6},  {"3379", false, 6},  {"3499", false, 6},  {"3579", false, 6},
        {"3699", false, 6},  {"37", true, 8},     {"3900", true, 15},  {"3919", true, 18},
        {"3925", true, 15},  {"3939", true, 18},  {"402", false, 17},  {"415", false, 13},
        {"421", true, 12},   {"422", false, 3},   {"7001", false, 13}, {"7002", true, 30},
        {"8003", true, 34},  {"8007", true, 30},  {"8008", true, 12},  {"8018", false, 18},
        {"8020", false, 25}, {"8100", false, 10}, {"8101", false, 14}, {"8102", false, 6},
        {"90", true, 30},    {"91", true, 90},    {"99", true, 90},
    };
    for (const Case& c : cases) {
        const auto* e = entry(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->variable, c.variable) << c.id;
        EXPECT_EQ(e->length, c.length) << c.id;
    }
    for (const char* absent : {"14", "16", "23", "3170", "3380", "3580", "423", "8009", "8103"})
        EXPECT_EQ(entry(absent), nullptr) << absent;
}

TEST(Gs1ToHri, ConvertsRawCodes) {
    struct Case {
        const char* what;
        std::string raw;
        std::string hri;  // "" = cannot be converted
    };
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    const std::string field22 = "0123456789" + GS + "ABCDEFGH" + GS + "012345678";  // 29 bytes
    ASSERT_EQ(field22.size(), 29u);
    const Case cases[] = {
        {"empty input", "", ""},
        {"01, 10 ended by GS, 21 to the end", "01" + kGtin + "10ABC" + GS + "21XYZ",
         "(01)" + kGtin + "(10)ABC(21)XYZ"},
        {"GS after a fixed field", "01" + kGtin + GS + "10ABC", ""},
        {"variable field at its maximum, then GS", "10" + twenty + GS + "21XYZ", ""},
        {"variable field beyond its maximum is cut", "10" + twenty + "21XYZ", "(10)" + twenty + "(21)XYZ"},
        {"cut variable field followed by no identifier", "10" + twenty + "ZZ", ""},
        {"GS right after a variable identifier", "10" + GS + "21XYZ", "(10)(21)XYZ"},
        {"variable identifier at the very end", "01" + kGtin + "10", "(01)" + kGtin + "(10)"},
        {"fixed field cut short by the end", "01" + kGtin.substr(0, 12), "(01)" + kGtin.substr(0, 12)},
        {"22 takes 29 bytes, GS included", "22" + field22 + "10AB", "(22)" + field22 + "(10)AB"},
        {"symbology identifier in front", "]C101" + kGtin, ""},
        {"GS in front", GS + "01" + kGtin, ""},
        {"unknown identifier after a field", "01" + kGtin + "23ABC", ""},
        {"family data copied without decimal point", "3103001234" + std::string("17251231"),
         "(3103)001234(17)251231"},
        {"dates not validated, letters copied", "17ABCDEF", "(17)ABCDEF"},
        {"8003 takes up to 34", "8003" + std::string(34, '7') + "10A", "(8003)" + std::string(34, '7') + "(10)A"},
        {"8007 takes up to 30", "8007" + std::string(30, '7') + "10A", "(8007)" + std::string(30, '7') + "(10)A"},
        {"8100 is fixed at 10", "8100" + std::string(10, '1') + "10A", "(8100)" + std::string(10, '1') + "(10)A"},
        {"bytes above 0x7F copied", "10\xD0\x9F\xFF" + GS + "21A", "(10)\xD0\x9F\xFF(21)A"},
        {"lone two-digit identifier", "21", "(21)"},
        {"single digit matches nothing", "0", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GS1ToHRI(c.raw), c.hri) << c.what;
}

TEST(BarcodeEnc, DecidesWhatIsConverted) {
    struct Case {
        const char* what;
        std::string barcode;
        bool parse;
        long long minimum;
        std::string expected;
    };
    const std::string raw = "01" + kGtin + "21XYZ";
    const std::string hri = "(01)" + kGtin + "(21)XYZ";
    const std::string ean13 = "4601234567893";
    const Case cases[] = {
        {"switch off", raw, false, 14, raw},
        {"switch on", raw, true, 14, hri},
        {"13 characters stay below the default minimum", "01" + std::string("12345678901"), true, 14,
         "01" + std::string("12345678901")},
        {"EAN-13 unchanged", ean13, true, 14, ean13},
        {"14 characters go to the conversion", "01" + kGtin.substr(0, 12), true, 14, "(01)" + kGtin.substr(0, 12)},
        {"already human-readable", "(01)" + kGtin, true, 0, "(01)" + kGtin},
        {"begins with ( whatever follows", "(zz", true, 0, "(zz"},
        {"negative minimum converts nothing", raw, true, -1, raw},
        {"minimum 0 admits short codes", "10A", true, 0, "(10)A"},
        {"empty barcode", "", true, 0, ""},
        {"conversion fails: raw barcode", "]C1" + raw, true, 14, "]C1" + raw},
        {"GS after fixed field: raw barcode", "01" + kGtin + GS + "10A", true, 14, "01" + kGtin + GS + "10A"},
    };
    for (const Case& c : cases) EXPECT_EQ(barcodeEnc(c.barcode, c.parse, c.minimum), c.expected) << c.what;
}
