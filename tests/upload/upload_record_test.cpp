// Record forms of the database upload: the command, the LAN line and the SD
// record of one goods record, fixed layout and upload field map.
#include <string>

#include <gtest/gtest.h>

#include "UploadRecord.h"

namespace {

using UploadRecord::GoodsValues;
using UploadRecord::Layout;

GoodsValues goods() {
    GoodsValues v;
    const char* texts[] = {"4600000000017", "Milk", "pcs", "char", "ser", "Q", "12.50", "3",
                           "CB", "AK", "AC", "0.5", "40", "INN", "KPP", "STAMP"};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = texts[i];
    return v;
}

Layout layout(std::array<int64_t, 8> lengths = {13, 20, 8, 6, 0, 0, 0, 0}) {
    Layout l;
    l.delimiter = ";";
    l.fieldLength = lengths;
    return l;
}

Layout mapped(std::array<int64_t, 8> map) {
    Layout l = layout();
    l.customFields = true;
    l.uploadField = map;
    return l;
}

TEST(UploadRecordForms, CommandRecord) {
    struct Case {
        const char* what;
        Layout layout;
        GoodsValues values;
        std::string expected;
    };
    GoodsValues longCode = goods();
    longCode[0] = "4600000000017999";  // 16 digits
    longCode[1] = "Short";
    Layout resized = layout();
    resized.resize = true;
    Layout twoChar = mapped({0, 1, 17, 17, 17, 17, 17, 17});
    twoChar.delimiter = "||";
    const Case cases[] = {
        {"fixed layout, nothing after the quantity", layout(), goods(), "NUDB34600000000017;Milk;12.50;3"},
        {"resize cuts the barcode to 13 and fills the name to 20", resized, longCode,
         "NUDB34600000000017;Short               ;12.50   ;3     "},
        {"map with an empty field, no delimiter at the end", mapped({0, 1, 8, 6, 7, 17, 17, 17}), goods(),
         "NUDB34600000000017;Milk;;12.50;3"},
        {"an all-17 map keeps the sequence digit", mapped({17, 17, 17, 17, 17, 17, 17, 17}), goods(), "NUDB3"},
        {"unknown codes behave as 17", mapped({0, 99, -1, 6, 17, 17, 17, 17}), goods(), "NUDB34600000000017;12.50"},
        {"alcohol codes map past ContainerBarcode", mapped({9, 10, 16, 17, 17, 17, 17, 17}), goods(),
         "NUDB3CB;AK;STAMP"},
        {"a two-character delimiter is taken off whole", twoChar, goods(), "NUDB34600000000017||Milk"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadRecord::commandRecord("NUDB3", c.values, c.layout), c.expected) << c.what;
}

TEST(UploadRecordForms, LanLine) {
    EXPECT_EQ(UploadRecord::lanLine(goods(), layout()), "4600000000017;Milk;12.50;3\n");
    EXPECT_EQ(UploadRecord::lanLine(goods(), mapped({0, 1, 8, 6, 7, 17, 17, 17})), "4600000000017;Milk;;12.50;3;\n");
    EXPECT_EQ(UploadRecord::lanLine(goods(), mapped({17, 17, 17, 17, 17, 17, 17, 17})), "\n");
}

TEST(UploadRecordForms, SplittingValueIsTheFirstLineValueWithTheDelimiterOrALineFeed) {
    const struct {
        const char* what;
        int value;
        const char* text;
        Layout layout;
        int expected;
    } cases[] = {
        {"plain values", 1, "Milk 1 L", layout(), -1},
        {"delimiter in the name", 1, "Milk; 1 L", layout(), 1},
        {"line feed in the price", 6, "1\n2", layout(), 6},
        {"carriage return stays a character", 1, "a\rb", layout(), -1},
        {"a value the fixed map does not send", 2, "p;c;s", layout(), -1},
        {"mapped value", 2, "p;c;s", mapped({0, 2, 8, 17, 17, 17, 17, 17}), 2},
        {"value the map leaves out", 1, "Mi;lk", mapped({0, 2, 8, 17, 17, 17, 17, 17}), -1},
    };
    for (const auto& c : cases) {
        GoodsValues v = goods();
        v[static_cast<std::size_t>(c.value)] = c.text;
        EXPECT_EQ(UploadRecord::splittingValue(v, c.layout), c.expected) << c.what;
    }
    Layout set = layout();
    set.delimiter = ",|";  // every character of the delimiter text separates
    GoodsValues v = goods();
    v[1] = "a|b";
    EXPECT_EQ(UploadRecord::splittingValue(v, set), 1);
}

TEST(UploadRecordForms, CardRecordFixedLayout) {
    const Layout l = layout({13, 30, 10, 5, 0, 0, 0, 0});
    const std::size_t size = UploadRecord::cardRecordSize(l, 13 + 30 + 10 + 5 + 3);
    ASSERT_EQ(size, 512u);
    const std::string r = UploadRecord::cardRecord(goods(), l, size);
    ASSERT_EQ(r.size(), 512u);
    EXPECT_EQ(r.substr(0, 14), "4600000000017;");
    EXPECT_EQ(r.substr(14, 31), "Milk                          ;");
    EXPECT_EQ(r.substr(45, 11), "12.50     ;");
    EXPECT_EQ(r.substr(56, 5), "3    ");
    EXPECT_EQ(r.find_first_not_of(' ', 61), std::string::npos);
}

TEST(UploadRecordForms, CardRecordMapSkipsEmptyFieldsWithoutDelimiter) {
    Layout l = layout({5, 4, 3, 2, 0, 0, 0, 0});
    l.customFields = true;
    l.uploadField = {0, 8, 17, 6, 17, 17, 17, 17};
    const std::string r = UploadRecord::cardRecord(goods(), l, 512);
    // barcode cut to 5, then the empty field's place (4 + 1 spaces), then the
    // price in field 4's length 2 (entry 3 is 17: no place).
    EXPECT_EQ(r.substr(0, 14), "46000;     12;");
}

TEST(UploadRecordForms, CardRecordBufferHoldsTheLongestLayout) {
    // 8 fields of 999 characters: far beyond 512 bytes, nothing written past the record.
    Layout l = layout({999, 999, 999, 999, 999, 999, 999, 999});
    l.customFields = true;
    l.uploadField = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::size_t size = UploadRecord::cardRecordSize(l, 8 * 999 + 7);
    EXPECT_EQ(size, 8u * 1000u);
    GoodsValues v = goods();
    v[7] = std::string(2000, 'Q');
    const std::string r = UploadRecord::cardRecord(v, l, size);
    ASSERT_EQ(r.size(), size);
    EXPECT_EQ(r.substr(7 * 1000, 999), std::string(999, 'Q'));
    EXPECT_EQ(r.back(), ';');
    // Negative lengths (a relay's signed bytes) count as 0.
    EXPECT_EQ(UploadRecord::cardRecordSize(layout({-5, -5, 0, 0, 0, 0, 0, 0}), 0), 512u);
}

TEST(UploadRecordForms, CardFileRecordStopsAtTheFirstZeroLength) {
    const Layout l = layout({13, 30, 10, 5, 0, 0, 0, 0});
    UploadRecord::FileFields f{"123", "Name", "1.00", "7", "five", "six", "", ""};
    const std::string r = UploadRecord::cardFileRecord(f, l, 512);
    EXPECT_EQ(r.substr(0, 14), "123          ;");
    EXPECT_EQ(r.substr(56, 6), "7    ;");
    EXPECT_EQ(r.find("five"), std::string::npos);
}

}  // namespace
