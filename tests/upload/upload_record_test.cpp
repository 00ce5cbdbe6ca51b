// Record forms of the database upload: the command, the LAN line and the SD
// record of one goods record, fixed layout and upload field map.
#include <string>

#include <gtest/gtest.h>

#include "UploadRecord.h"

namespace {

using UploadRecord::GoodsValues;
using UploadRecord::Layout;

// Sample goods record whose sixteen texts all differ, so a misplaced value shows up in the
// expected strings. The index is the value number used throughout: 0 barcode, 1 name, 6 price, 7
// quantity, 15 the stamp. The loop runs to v.size(), so the list needs one text for each value.
GoodsValues goods() {
    GoodsValues v;
    const char* texts[] = {"4600000000017", "Milk", "pcs", "char", "ser", "Q", "12.50", "3",
                           "CB", "AK", "AC", "0.5", "40", "INN", "KPP", "STAMP"};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = texts[i];
    return v;
}

// Sets only the delimiter and the lengths. Without an upload map the cases expect the fixed form:
// barcode, name, price and quantity in terminal fields 1 to 4.
Layout layout(std::array<int64_t, 8> lengths = {13, 20, 8, 6, 0, 0, 0, 0}) {
    Layout l;
    l.delimiter = ";";
    l.fieldLength = lengths;
    return l;
}

// Entry i of the map says what terminal field i + 1 carries. Low codes equal the value index (6 is
// the price), 8 is an empty field, and 17 leaves the entry out. Above 8 the code is one more than
// the index: 9 carries value 8 ("CB") and 16 carries value 15 ("STAMP").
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
    // One value too long and one too short, so the resize case covers both directions: 16 digits
    // are cut to 13, "Short" is padded with spaces to 20. The price and quantity are padded to 8
    // and 6.
    GoodsValues longCode = goods();
    longCode[0] = "4600000000017999";  // 16 digits
    longCode[1] = "Short";
    Layout resized = layout();
    resized.resize = true;
    // Only two fields are sent, so the record ends after the name. Taking off a single character
    // there would leave "Milk|".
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

// The LAN line has no command prefix and ends with a line feed. The mapped form keeps the
// delimiter after its last field ("3;\n"), which the command record drops; the fixed form has none
// there. A map of 17s leaves the bare line feed.
TEST(UploadRecordForms, LanLine) {
    EXPECT_EQ(UploadRecord::lanLine(goods(), layout()), "4600000000017;Milk;12.50;3\n");
    EXPECT_EQ(UploadRecord::lanLine(goods(), mapped({0, 1, 8, 6, 7, 17, 17, 17})), "4600000000017;Milk;;12.50;3;\n");
    EXPECT_EQ(UploadRecord::lanLine(goods(), mapped({17, 17, 17, 17, 17, 17, 17, 17})), "\n");
}

// A value that would split its record: the first one, in the order of the
// terminal fields, whose carried bytes hold a byte of the delimiter or a LF.
TEST(UploadRecordForms, SplittingValueIsTheFirstCarriedValueWithTheDelimiterOrALineFeed) {
    Layout resized = layout();  // field lengths 13, 20, 8, 6
    resized.resize = true;
    const struct {
        const char* what;
        int value;
        std::string text;
        Layout layout;
        // Passed as the third argument: whether values are judged as cut to their field length.
        // With length 20, a ';' at index 20 is the first byte cut off, so the name passes; uncut,
        // the same name splits the record.
        bool cut;
        int expectedValue;  // -1: carried whole
        int field;
        char byte;
        bool endsRecord;
    } cases[] = {
        {"plain values", 1, "Milk 1 L", layout(), false, -1, 0, 0, false},
        {"delimiter in the name", 1, "Milk;1L", layout(), false, 1, 2, ';', false},
        {"line feed in the price", 6, "1\n2", layout(), false, 6, 3, '\n', true},
        {"carriage return stays a character", 1, "a\rb", layout(), false, -1, 0, 0, false},
        {"TAB is no split on a ';' road", 1, "a\tb", layout(), false, -1, 0, 0, false},
        {"a value the fixed map does not send", 2, "p;c;s", layout(), false, -1, 0, 0, false},
        {"mapped value in terminal field 2", 2, "p;c;s", mapped({0, 2, 8, 17, 17, 17, 17, 17}), false, 2, 2, ';',
         false},
        {"value the map leaves out", 1, "Mi;lk", mapped({0, 2, 8, 17, 17, 17, 17, 17}), false, -1, 0, 0, false},
        {"cut: the delimiter within the field length", 1, "Tea; green", resized, true, 1, 2, ';', false},
        {"cut: the delimiter beyond the field length is cut off", 1, std::string(20, 'x') + ";y", resized, true, -1,
         0, 0, false},
        {"uncut: the same value splits", 1, std::string(20, 'x') + ";y", layout(), false, 1, 2, ';', false},
        {"cut: a line feed in the quantity", 7, "1\n", resized, true, 7, 4, '\n', true},
    };
    for (const auto& c : cases) {
        GoodsValues v = goods();
        v[static_cast<std::size_t>(c.value)] = c.text;
        const auto split = UploadRecord::splittingValue(v, c.layout, c.cut);
        // ASSERT leaves the test at the first mismatch, so the reads of split below are reached
        // only when a split was both expected and found.
        ASSERT_EQ(split.has_value(), c.expectedValue >= 0) << c.what;
        if (!split) continue;
        EXPECT_EQ(split->value, c.expectedValue) << c.what;
        EXPECT_EQ(split->field, c.field) << c.what;
        EXPECT_EQ(split->byte, c.byte) << c.what;
        EXPECT_EQ(split->endsRecord, c.endsRecord) << c.what;
    }
    // A longer delimiter ends a field only as its whole text: a value that
    // holds it, or whose end runs into the delimiter after it, splits the
    // record; one byte of it inside the value does not.
    Layout two = layout();
    // The record is read from the left, which makes the two ends of a value differ. "Tea;"
    // followed by ";;" gives "Tea;;;", where the delimiter is matched one byte early, at index 3.
    // ";Tea" after a delimiter gives ";;;Tea", where the real delimiter matches first and the
    // value stays whole.
    two.delimiter = ";;";
    const struct {
        const char* name;
        // Index in the name of the byte expected to be reported; it is used to look that byte up.
        // In "a;b\n" the lone ';' is passed over and the line feed at 3 counts, since a line feed
        // splits whatever the delimiter is.
        int at;  // -1: carried whole
    } names[] = {{"Tea; green", -1}, {"Tea;;green", 3}, {"Tea;", 3}, {";Tea", -1}, {"a;b\n", 3}};
    for (const auto& n : names) {
        GoodsValues v = goods();
        v[1] = n.name;
        const auto split = UploadRecord::splittingValue(v, two, false);
        ASSERT_EQ(split.has_value(), n.at >= 0) << n.name;
        if (!split) continue;
        EXPECT_EQ(split->byte, n.name[n.at]) << n.name;
        EXPECT_EQ(split->endsRecord, n.name[n.at] == '\n') << n.name;
    }
    EXPECT_STREQ(UploadRecord::valueName(UploadRecord::Name), "Name");
    // The argument is a value index, not a map code: the stamp is value 15 here but code 16 in an
    // upload map.
    EXPECT_STREQ(UploadRecord::valueName(15), "AlcoholExciseStamp");
}

TEST(UploadRecordForms, SplittingFieldOfARecordOfFields) {
    UploadRecord::FileFields f{"4600000000001", "Milk", "10", "2", "", "", "", ""};
    EXPECT_FALSE(UploadRecord::splittingField(f, ";"));
    // Two fields are bad at once, to show that the lowest one is reported. The result counts from
    // 1, so f[2] is field 3; once it is mended, the line feed in f[5] comes up as field 6.
    f[2] = "1;0";
    f[5] = "x\ny";
    const auto split = UploadRecord::splittingField(f, ";");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->field, 3);
    EXPECT_EQ(split->byte, ';');
    f[2] = "10";
    ASSERT_TRUE(UploadRecord::splittingField(f, ";"));
    EXPECT_EQ(UploadRecord::splittingField(f, ";")->field, 6);
    EXPECT_TRUE(UploadRecord::splittingField(f, ";")->endsRecord);
}

// The terminal field that carries a goods value: the fixed four, or the
// first field the map gives it; 0 for a value the record leaves out.
TEST(UploadRecordForms, FieldOfAGoodsValue) {
    const struct {
        const char* what;
        Layout layout;
        // A value index again, so value 8 is looked for in the map as code 9. With 9 in entries 1
        // and 2 the answer is field 2, the first of the two.
        int value;
        int field;
    } cases[] = {
        {"fixed: barcode", layout(), UploadRecord::BarCode, 1},
        {"fixed: quantity", layout(), UploadRecord::Quantity, 4},
        {"fixed: unit left out", layout(), 2, 0},
        {"map: name in field 5", mapped({0, 8, 6, 7, 1, 17, 17, 17}), UploadRecord::Name, 5},
        {"map: the first of two fields", mapped({17, 9, 9, 17, 17, 17, 17, 17}), 8, 2},
        {"map: an empty field carries nothing", mapped({0, 8, 17, 17, 17, 17, 17, 17}), UploadRecord::Name, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(UploadRecord::fieldOf(c.layout, c.value), c.field) << c.what;
}

// One call's values that went with '?': counted, the first named, the
// others only counted; nothing to say when none did.
TEST(UploadRecordForms, ReplacementsCountTheValuesAndNameTheFirst) {
    // count with two arguments takes a flag and a callable that builds the place text; count
    // without arguments returns the total. A false flag leaves the total at 0 and the log text
    // empty.
    UploadRecord::Replacements none;
    none.count(false, [] { return std::string("never asked"); });
    EXPECT_EQ(none.count(), 0u);
    EXPECT_EQ(none.logText(), "");

    UploadRecord::Replacements one;
    one.count(true, [] { return UploadRecord::fieldPlace("231", 2); });
    EXPECT_EQ(one.logText(),
              "1 value held characters that code page 1251 lacks, sent as '?': the first, the record (field 1 "
              "\"231\"), field 2");

    UploadRecord::Replacements three;
    // Counts how often the place text is built. Records 1 and 3 and the extra call below raise the
    // flag, which makes three values, but the text is built once, for record 1. Barcode "47"
    // therefore does not appear in the log text.
    int asked = 0;
    for (int record = 1; record <= 3; ++record)
        three.count(record != 2, [&] {
            ++asked;
            return UploadRecord::goodsPlace(static_cast<std::size_t>(record), "46", UploadRecord::Name, 2);
        });
    three.count(true, [&] { return UploadRecord::goodsPlace(4, "47", UploadRecord::Price, 3); });
    EXPECT_EQ(three.count(), 3u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(three.logText(),
              "3 values held characters that code page 1251 lacks, sent as '?': the first, record 1 of the call "
              "(barcode \"46\"), field Name (terminal field 2)");
}

TEST(UploadRecordForms, CardRecordFixedLayout) {
    const Layout l = layout({13, 30, 10, 5, 0, 0, 0, 0});
    // The fields and three delimiters need 61 bytes, yet the size comes out as 512, the least a
    // card record takes.
    const std::size_t size = UploadRecord::cardRecordSize(l, 13 + 30 + 10 + 5 + 3);
    ASSERT_EQ(size, 512u);
    const std::string r = UploadRecord::cardRecord(goods(), l, size);
    ASSERT_EQ(r.size(), 512u);
    // Offsets follow from the lengths plus one delimiter each: the name starts at 13 + 1 = 14, the
    // price at 14 + 31 = 45, the quantity at 45 + 11 = 56. No delimiter follows the quantity in
    // the fixed form, so from byte 61 on there are only spaces.
    EXPECT_EQ(r.substr(0, 14), "4600000000017;");
    EXPECT_EQ(r.substr(14, 31), "Milk                          ;");
    EXPECT_EQ(r.substr(45, 11), "12.50     ;");
    EXPECT_EQ(r.substr(56, 5), "3    ");
    EXPECT_EQ(r.find_first_not_of(' ', 61), std::string::npos);
}

TEST(UploadRecordForms, CardRecordMapSkipsEmptyFieldsWithoutDelimiter) {
    Layout l = layout({5, 4, 3, 2, 0, 0, 0, 0});
    l.customFields = true;
    // A length belongs to the map entry, not to the value: the price takes 2 from entry 4 and is
    // cut to "12". The empty field becomes spaces here, whereas the command record and the LAN
    // line give it a delimiter.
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
    // The minimum passed in is 7999, with delimiters only between the fields. The mapped form also
    // puts one after the last field, so the size must be 8000, one byte more.
    const std::size_t size = UploadRecord::cardRecordSize(l, 8 * 999 + 7);
    EXPECT_EQ(size, 8u * 1000u);
    GoodsValues v = goods();
    // Twice the field length, in the last field, where an uncut value would run past the end of
    // the record. The field starts at 7 * 1000 and must hold exactly 999 characters before the
    // closing delimiter.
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
    // Each field written here is followed by a delimiter, including the last: byte 61 is ';',
    // where the fixed goods record has a space. The fifth length is 0, so "five" is not written.
    EXPECT_EQ(r.substr(56, 6), "7    ;");
    EXPECT_EQ(r.find("five"), std::string::npos);
}

}  // namespace
