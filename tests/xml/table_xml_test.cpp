// The table XML written for the host from terminal records.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "StringConvert.h"
#include "TableXml.h"

using Exchange::TableSource;
using Exchange::TableXmlSettings;
using Exchange::TableXmlWriter;

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
const std::string kTail = "</Table>\n";

std::string oneRecord(const TableXmlSettings& settings, TableSource source, const std::vector<std::string>& fields) {
    std::string out;
    TableXmlWriter writer(out, settings, source);
    writer.addRecord(fields);
    return out;
}

TableXmlSettings withMap(std::array<long, 8> map) {
    TableXmlSettings s;
    s.customFields = true;
    s.downloadMap = map;
    return s;
}

// What a terminal field must read back as: Windows-1251 decoded, trailing
// blanks gone, characters XML cannot carry replaced by U+FFFD.
std::string expectedValue(std::string field) {
    while (!field.empty() && field.back() == ' ') field.pop_back();
    std::string out;
    for (char ch : field) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x98)
            out += "\xEF\xBF\xBD";
        else
            out += StringConvert::UnicodeToUtf8(StringConvert::Cp1251ToUnicode(std::string(1, ch)));
    }
    return out;
}

// True when the text is UTF-8 made only of characters that XML 1.0 allows.
bool onlyXmlCharacters(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1Fu;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0Fu;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07u;
            n = 4;
        } else {
            return false;
        }
        if (i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        const bool ok = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                        (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!ok) return false;
        i += n;
    }
    return true;
}

}  // namespace

TEST(TableXml, DocumentFrame) {
    std::string out;
    TableXmlWriter writer(out, TableXmlSettings{}, TableSource::Database);
    writer.begin();
    writer.end();
    EXPECT_EQ(out, kHead + kTail);

    out.clear();
    writer.begin();
    writer.addRecord({"1", "a", "b", "2"});
    writer.addRecord({"3", "c", "d", "4"});
    writer.end();
    EXPECT_EQ(out, kHead + "\t<Record BarCode=\"1\" Quantity=\"2\"/>\n\t<Record BarCode=\"3\" Quantity=\"4\"/>\n" + kTail);
    EXPECT_EQ(writer.recordCount(), 2u);
}

TEST(TableXml, FixedMap) {
    struct Case {
        const char* what;
        TableSource source;
        std::vector<std::string> fields;
        std::string line;
    };
    const Case cases[] = {
        {"database: F1 and F4", TableSource::Database, {"4601234567893", "\xCC\xEE\xEB\xEE\xEA\xEE", "1", "5.000"},
         "\t<Record BarCode=\"4601234567893\" Quantity=\"5.000\"/>\n"},
        {"document: F1 and F2", TableSource::Document, {"4601234567893", "7", "x", "y"},
         "\t<Record BarCode=\"4601234567893\" Quantity=\"7\"/>\n"},
        {"empty record still gives a line", TableSource::Database, {}, "\t<Record BarCode=\"\" Quantity=\"\"/>\n"},
        {"trailing blanks trimmed, leading kept", TableSource::Document, {"  12   ", "    "},
         "\t<Record BarCode=\"  12\" Quantity=\"\"/>\n"},
        {"tab is not a blank", TableSource::Document, {"1\t", "2"}, "\t<Record BarCode=\"1&#9;\" Quantity=\"2\"/>\n"},
        {"quantity escaped too", TableSource::Database, {"1", "", "", "5\"/><X y=\"&"},
         "\t<Record BarCode=\"1\" Quantity=\"5&quot;/&gt;&lt;X y=&quot;&amp;\"/>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(oneRecord(TableXmlSettings{}, c.source, c.fields), c.line) << c.what;
}

TEST(TableXml, DownloadMap) {
    const std::vector<std::string> f = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
    struct Case {
        const char* what;
        std::array<long, 8> map;
        std::string line;
    };
    const Case cases[] = {
        {"default map", {0, 7, 8, 8, 8, 8, 8, 8}, "\t<Record BarCode=\"F1\" Quantity=\"F2\" />\n"},
        {"every position skipped", {8, 8, 8, 8, 8, 8, 8, 8}, "\t<Record />\n"},
        {"BarCode third", {1, 6, 0, 8, 8, 8, 8, 7}, "\t<Record Name=\"F1\" Price=\"F2\" BarCode=\"F3\" Quantity=\"F8\" />\n"},
        {"no BarCode", {2, 3, 4, 5, 8, 8, 8, 8},
         "\t<Record UnitOfMeasurement=\"F1\" CharacteristicOfNomenclature=\"F2\" SeriesOfNomenclature=\"F3\" "
         "Quality=\"F4\" />\n"},
        {"codes 9 to 17", {9, 10, 11, 12, 13, 14, 15, 16},
         "\t<Record ContainerBarcode=\"F1\" AlcoholKindCode=\"F2\" AlcoholCode=\"F3\" AlcoholContainerSize=\"F4\" "
         "AlcoholStrength=\"F5\" VendorINNCode=\"F6\" VendorKPPCode=\"F7\" AlcoholExciseStamp=\"F8\" />\n"},
        {"code 17 and codes out of range", {17, -1, 18, 1000, 8, 8, 8, 8}, "\t<Record AlcoholSerialNumber=\"F1\" />\n"},
        {"an attribute named twice is written once, first position", {1, 0, 1, 8, 8, 8, 0, 8},
         "\t<Record Name=\"F1\" BarCode=\"F2\" />\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(oneRecord(withMap(c.map), TableSource::Database, f), c.line) << c.what;
}

TEST(TableXml, RecordsBroughtToEightFields) {
    const auto s = withMap({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(oneRecord(s, TableSource::Database, {"a", "b"}),
              "\t<Record BarCode=\"a\" Name=\"b\" UnitOfMeasurement=\"\" CharacteristicOfNomenclature=\"\" "
              "SeriesOfNomenclature=\"\" Quality=\"\" Price=\"\" Quantity=\"\" />\n");
    EXPECT_EQ(oneRecord(s, TableSource::Database, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}),
              "\t<Record BarCode=\"1\" Name=\"2\" UnitOfMeasurement=\"3\" CharacteristicOfNomenclature=\"4\" "
              "SeriesOfNomenclature=\"5\" Quality=\"6\" Price=\"7\" Quantity=\"8\" />\n");
}

TEST(TableXml, LongValuesWrittenWhole) {
    const std::string quotes(5000, '"');
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "&quot;";
    EXPECT_EQ(oneRecord(withMap({1, 8, 8, 8, 8, 8, 8, 8}), TableSource::Database, {quotes}),
              "\t<Record Name=\"" + expected + "\" />\n");
    const std::string digits(3000, '7');
    EXPECT_EQ(oneRecord(TableXmlSettings{}, TableSource::Document, {digits, digits}),
              "\t<Record BarCode=\"" + digits + "\" Quantity=\"" + digits + "\"/>\n");
}

TEST(TableXml, BarcodeThroughGs1) {
    const std::string raw = "0104601234567893" "10AB\x1D" "21X";
    TableXmlSettings fixed;
    fixed.parseGS1 = true;
    EXPECT_EQ(oneRecord(fixed, TableSource::Document, {raw, "1"}),
              "\t<Record BarCode=\"(01)04601234567893(10)AB(21)X\" Quantity=\"1\"/>\n");
    // Only BarCode is converted; the GS left in another field cannot be carried.
    auto mapped = withMap({9, 0, 8, 8, 8, 8, 8, 8});
    mapped.parseGS1 = true;
    EXPECT_EQ(oneRecord(mapped, TableSource::Database, {raw, raw}),
              "\t<Record ContainerBarcode=\"0104601234567893" "10AB\xEF\xBF\xBD" "21X\" "
              "BarCode=\"(01)04601234567893(10)AB(21)X\" />\n");
    // Switch off: the raw code, its GS replaced.
    EXPECT_EQ(oneRecord(TableXmlSettings{}, TableSource::Document, {raw, "1"}),
              "\t<Record BarCode=\"0104601234567893" "10AB\xEF\xBF\xBD" "21X\" Quantity=\"1\"/>\n");
}

// Terminal data of every kind, written and read back by an XML parser.
TEST(TableXml, ReadBackByAnXmlParserGivesTheRecords) {
    std::vector<std::vector<std::string>> records = {
        {"4601234567893", "\xCC\xEE\xEB\xEE\xEA\xEE \"\xC4\xEE\xEC\xE8\xEA\" 3,2%", "\xF8\xF2", "char", "ser", "q",
         "89.90", "2"},
        {"a&b", "<Record BarCode=\"x\"/>", "'single'", "\"double\"", "&amp;", "]]>", "&#60;", "--> <!--"},
        {"tab\there", "line\nfeed", "cr\rhere", std::string("nul\0in", 6), "\x01\x1D\x1F", "\x7F", "\x98\xA0\xB9", "  lead"},
        {"", "", "", "", "", "", "", ""},
        {"trail   ", "   ", "\xA8\xB8", "\x80\x81\x82\x83", "\x84\x85\x86\x87", "\x88\x89\x8A\x8B", "\xBC\xBD\xBE\xBF",
         "\xC0\xDF\xE0\xFF"},
    };
    // Every byte value once, spread over one record.
    std::vector<std::string> allBytes(8);
    for (int b = 0; b < 256; ++b) allBytes[static_cast<std::size_t>(b) % 8].push_back(static_cast<char>(b));
    records.push_back(allBytes);

    const char* const names[8] = {"BarCode", "Name", "UnitOfMeasurement", "CharacteristicOfNomenclature",
                                  "SeriesOfNomenclature", "Quality", "Price", "Quantity"};
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "download map" : "fixed map");
        TableXmlSettings settings = withMap({0, 1, 2, 3, 4, 5, 6, 7});
        settings.customFields = custom;
        std::string xml;
        TableXmlWriter writer(xml, settings, TableSource::Database);
        writer.begin();
        for (const auto& r : records) writer.addRecord(r);
        writer.end();

        EXPECT_TRUE(onlyXmlCharacters(xml));

        std::string buffer = xml;
        rapidxml::xml_document<> doc;
        ASSERT_NO_THROW(doc.parse<0>(&buffer[0]));
        const auto* table = doc.first_node("Table");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->first_attribute(), nullptr);
        std::size_t i = 0;
        for (const auto* rec = table->first_node(); rec != nullptr; rec = rec->next_sibling(), ++i) {
            ASSERT_LT(i, records.size());
            ASSERT_EQ(std::string(rec->name()), "Record");
            std::map<std::string, std::string> got;
            std::size_t attributes = 0;
            for (const auto* a = rec->first_attribute(); a != nullptr; a = a->next_attribute(), ++attributes)
                got[std::string(a->name(), a->name_size())] = std::string(a->value(), a->value_size());
            EXPECT_EQ(attributes, got.size()) << "an attribute written twice";
            const auto& r = records[i];
            if (custom) {
                ASSERT_EQ(got.size(), 8u);
                for (std::size_t p = 0; p < 8; ++p) EXPECT_EQ(got[names[p]], expectedValue(r[p])) << i << " " << names[p];
            } else {
                ASSERT_EQ(got.size(), 2u);
                EXPECT_EQ(got["BarCode"], expectedValue(r[0])) << i;
                EXPECT_EQ(got["Quantity"], expectedValue(r[3])) << i;
            }
        }
        EXPECT_EQ(i, records.size());
    }
}
