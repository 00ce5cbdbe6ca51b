// The goods XML that the host hands over for an upload.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "DebugLogger.h"
#include "GoodsXml.h"

namespace {

struct Parsed {
    TableGoods::ParseResult result;
    std::vector<GoodField> records;
    bool fullLoad = false;
};

Parsed parse(std::string xml) {
    TableGoods table;
    Parsed p;
    p.result = table.parseXmlFrom1C(xml);
    p.records = table.fields();
    p.fullLoad = table.isFullLoad();
    return p;
}

std::vector<std::string> values(const GoodField& f) {
    std::vector<std::string> v;
    for (const auto& a : GoodField::kAttributes) v.push_back(f.*a.member);
    return v;
}

// A Record element with attribute i (0..17) set to "v<i+1>", except the ones
// given in `overrides` (name -> value; an empty name removes nothing).
std::string allAttributes(const std::string& alcohol) {
    std::string r = "<Record";
    for (std::size_t i = 0; i < GoodField::kAttributeCount; ++i) {
        const std::string name = GoodField::kAttributes[i].name;
        if (name == "Alcohol") {
            if (alcohol != "<absent>") r += " Alcohol=\"" + alcohol + "\"";
            continue;
        }
        r += " " + name + "=\"v" + std::to_string(i + 1) + "\"";
    }
    return r + "/>";
}

}  // namespace

TEST(GoodsXml, AllAttributesInOrder) {
    const auto p = parse("<Table>" + allAttributes("true") + "</Table>");
    ASSERT_TRUE(p.result.ok);
    ASSERT_EQ(p.records.size(), 1u);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 18; ++i) expected.push_back(i == 9 ? "true" : "v" + std::to_string(i + 1));
    EXPECT_EQ(values(p.records[0]), expected);
    EXPECT_EQ(p.records[0].barCode, "v1");
    EXPECT_EQ(p.records[0].quantity, "v8");
    EXPECT_EQ(p.records[0].alcoholExciseStamp, "v18");
}

TEST(GoodsXml, AlcoholAttributesOnlyWithAlcoholTrue) {
    for (const char* alcohol : {"True", "1", "true ", "", "<absent>"}) {
        const auto p = parse("<Table>" + allAttributes(alcohol) + "</Table>");
        ASSERT_TRUE(p.result.ok) << alcohol;
        ASSERT_EQ(p.records.size(), 1u);
        const auto v = values(p.records[0]);
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(v[i], "v" + std::to_string(i + 1)) << alcohol;
        for (std::size_t i = 10; i < 18; ++i) EXPECT_EQ(v[i], "") << alcohol << " position " << i + 1;
        EXPECT_EQ(p.records[0].containerBarcode, "v9");
    }
}

TEST(GoodsXml, MissingAttributesAndNames) {
    const auto p = parse(
        "<Table FullLoad=\"true\">"
        "<Record BarCode=\"4601234567893\" Name=\"Milk\" Price=\"89.90\" Quantity=\"2\"/>"
        "<Record barcode=\"1\" BARCODE=\"2\" Name=\"\" Unknown=\"x\"><Child BarCode=\"3\"/>text</Record>"
        "<Record BarCode=\"first\" BarCode=\"second\"/>"
        "</Table>");
    ASSERT_TRUE(p.result.ok);
    EXPECT_TRUE(p.fullLoad);
    ASSERT_EQ(p.records.size(), 3u);
    auto v = values(p.records[0]);
    for (std::size_t i = 0; i < 18; ++i) {
        const std::string expected = i == 0 ? "4601234567893" : i == 1 ? "Milk" : i == 6 ? "89.90" : i == 7 ? "2" : "";
        EXPECT_EQ(v[i], expected) << i;
    }
    EXPECT_EQ(values(p.records[1]), std::vector<std::string>(18));
    EXPECT_EQ(p.records[2].barCode, "first");
}

TEST(GoodsXml, FullLoadFlag) {
    struct Case {
        const char* xml;
        bool fullLoad;
    };
    const Case cases[] = {
        {"<Table FullLoad=\"true\"><Record/></Table>", true},
        {"<Table FullLoad=\"true\"/>", true},
        {"<Table FullLoad=\"TRUE\"><Record/></Table>", false},
        {"<Table FullLoad=\"1\"><Record/></Table>", false},
        {"<Table fullload=\"true\"><Record/></Table>", false},
        {"<Table><Record FullLoad=\"true\"/></Table>", false},
        {"<Table><Record/></Table>", false},
    };
    for (const Case& c : cases) {
        const auto p = parse(c.xml);
        EXPECT_TRUE(p.result.ok) << c.xml;
        EXPECT_EQ(p.fullLoad, c.fullLoad) << c.xml;
    }
}

TEST(GoodsXml, WhichNodesAreRecords) {
    struct Case {
        const char* what;
        std::string xml;
        std::vector<std::string> barcodes;
    };
    const Case cases[] = {
        {"no Record", "<Table><Item BarCode=\"1\"/></Table>", {}},
        {"empty table", "<Table></Table>", {}},
        {"elements before the first Record skipped, after it read",
         "<Table><Head BarCode=\"0\"/><Record BarCode=\"1\"/><Tail BarCode=\"2\"/></Table>", {"1", "2"}},
        {"text after records is no record",
         "<Table><Record BarCode=\"1\"/>text<Record BarCode=\"2\"/> tail text </Table>", {"1", "2"}},
        {"CDATA after records is no record",
         "<Table><Record BarCode=\"1\"/><![CDATA[<Record BarCode=\"x\"/>]]></Table>", {"1"}},
        {"comments, instructions and white space",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- goods -->\n<Table>\n  <!-- c -->\n"
         "  <Record BarCode=\"1\"/>\n  <!-- c -->\n  <?pi x?>\n  <Record BarCode=\"2\"/>\n</Table>\n",
         {"1", "2"}},
        {"first Table of the document", "<Table><Record BarCode=\"1\"/></Table><Table><Record BarCode=\"2\"/></Table>",
         {"1"}},
        {"nested Record not read", "<Table><Group><Record BarCode=\"1\"/></Group></Table>", {}},
    };
    for (const Case& c : cases) {
        const auto p = parse(c.xml);
        ASSERT_TRUE(p.result.ok) << c.what << ": " << p.result.error;
        std::vector<std::string> got;
        for (const auto& r : p.records) got.push_back(r.barCode);
        EXPECT_EQ(got, c.barcodes) << c.what;
    }
}

TEST(GoodsXml, ValuesAsTheHostWroteThem) {
    const auto p = parse(
        "\xEF\xBB\xBF<Table><Record BarCode=\"a&amp;b&lt;&gt;&quot;&apos;\" Name=\"&#1052;&#x43E;\xD0\xBB\" "
        "UnitOfMeasurement=\"1\xC2\xA0" "000\" Price=\"  9 . 9  \" Quality='single \"quoted\"'/></Table>");
    ASSERT_TRUE(p.result.ok) << p.result.error;
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].barCode, "a&b<>\"'");
    EXPECT_EQ(p.records[0].name, "\xD0\x9C\xD0\xBE\xD0\xBB");  // Мол
    EXPECT_EQ(p.records[0].unitOfMeasurement, "1\xC2\xA0" "000");
    EXPECT_EQ(p.records[0].price, "  9 . 9  ");
    EXPECT_EQ(p.records[0].quality, "single \"quoted\"");
}

TEST(GoodsXml, MalformedTextIsReportedAndGivesNoRecords) {
    struct Case {
        const char* what;
        std::string xml;
        std::string error;  // expected message, "" = any
    };
    const Case cases[] = {
        {"text before the root", "goods<Table/>", "expected <"},
        {"cut in a record", "<Table><Record BarCode=\"1\"/><Record BarCode=\"2", ""},
        {"unclosed table", "<Table><Record BarCode=\"1\"/>", ""},
        {"attribute without quotes", "<Table><Record BarCode=1/></Table>", ""},
        {"unknown character reference", "<Table><Record BarCode=\"&#xFFFFFFF;\"/></Table>", ""},
        {"no Table", "<Goods><Record BarCode=\"1\"/></Goods>", "no element \"Table\""},
        {"empty text", "", "no element \"Table\""},
    };
    for (const Case& c : cases) {
        const auto p = parse(c.xml);
        EXPECT_FALSE(p.result.ok) << c.what;
        EXPECT_FALSE(p.result.error.empty()) << c.what;
        if (!c.error.empty()) {
            EXPECT_EQ(p.result.error, c.error) << c.what;
        }
        EXPECT_LE(p.result.offset, c.xml.size()) << c.what;
        EXPECT_TRUE(p.records.empty()) << c.what;
        EXPECT_FALSE(p.fullLoad) << c.what;
    }
    const auto p = parse("<Table FullLoad=\"true\"><Record BarCode=\"1\"/><Record BarCode=\"2");
    EXPECT_FALSE(p.result.ok);
    EXPECT_GT(p.result.offset, 40u);
}

TEST(GoodsXml, ParseErrorIsLogged) {
    char path[] = "/tmp/goods_xml_logXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    auto* log = DebugLoggerNameSpace::DebugLogger::getSingleton();
    log->outputToFile(path);
    log->setEnabled(true);
    parse("goods<Table/>");
    log->setEnabled(false);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    EXPECT_NE(text.str().find("[parse_error_handler]: rapidxml error: expected <\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nE["), std::string::npos) << text.str();
}

TEST(GoodsXml, TakeFieldsMovesTheRecords) {
    TableGoods table;
    std::string xml = "<Table><Record BarCode=\"1\"/><Record BarCode=\"2\"/></Table>";
    ASSERT_TRUE(table.parseXmlFrom1C(xml));
    EXPECT_EQ(table.fields().size(), 2u);
    const auto moved = table.takeFields();
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_TRUE(table.fields().empty());
}

TEST(GoodsXml, SafeGetAttribute) {
    std::string xml = "<R a=\"1\" a=\"2\" b=\"\"/>";
    rapidxml::xml_document<> doc;
    doc.parse<0>(&xml[0]);
    const auto* r = doc.first_node();
    EXPECT_EQ(safe_get_attribute(r, "a"), "1");
    EXPECT_EQ(safe_get_attribute(r, "b"), "");
    EXPECT_EQ(safe_get_attribute(r, "c"), "");
    EXPECT_EQ(safe_get_attribute(r, "A"), "");
    EXPECT_EQ(safe_get_attribute(nullptr, "a"), "");
}
