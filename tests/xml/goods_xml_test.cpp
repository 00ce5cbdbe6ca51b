// The goods XML that the host hands over for an upload.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "DebugLogger.h"
#include "GoodsXml.h"
#include "HostThread.h"
#include "XmlNesting.h"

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

// `levels` elements <a>, each inside the one before.
std::string nested(std::size_t levels, const std::string& inside = std::string()) {
    std::string xml;
    for (std::size_t i = 0; i < levels; ++i) xml += "<a>";
    xml += inside;
    for (std::size_t i = 0; i < levels; ++i) xml += "</a>";
    return xml;
}

// How deep rapidxml went: the deepest level of an element whose content it
// parsed (one with child nodes), and the deepest level of any element (an
// empty one is one level below its parent's content), counted without recursion.
struct TreeDepth {
    std::size_t content = 0;
    std::size_t element = 0;
};
TreeDepth treeDepth(const rapidxml::xml_document<>& doc) {
    TreeDepth depth;
    std::vector<std::pair<const rapidxml::xml_node<>*, std::size_t>> pending;
    for (const auto* n = doc.first_node(); n != nullptr; n = n->next_sibling()) pending.emplace_back(n, 1);
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (node->type() != rapidxml::node_element) continue;
        depth.element = std::max(depth.element, level);
        if (node->first_node() != nullptr) depth.content = std::max(depth.content, level);
        for (const auto* c = node->first_node(); c != nullptr; c = c->next_sibling()) pending.emplace_back(c, level + 1);
    }
    return depth;
}

constexpr std::size_t kSmallStack = 256 * 1024;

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

// ---------------------------------------------------------------- nesting

// The scan finds the levels where rapidxml opens them: nothing inside
// comments, CDATA, declarations, processing instructions, the document type
// or attribute values counts; empty elements open no level; end tags give
// their level back; and a text the parser reads never nests deeper than the
// scan allowed.
TEST(GoodsXmlNesting, LevelsAreCountedWhereTheParserOpensThem) {
    constexpr std::size_t kLimit = 2;
    struct Case {
        const char* what;
        std::string xml;
        std::optional<std::size_t> beyond;  // the tag that opens level 3
    };
    const Case cases[] = {
        {"a table and its records", "<Table><Record/><Record a=\"1\"></Record></Table>", std::nullopt},
        {"an empty element inside a record", "<Table><Record><x/><y a='/'/></Record></Table>", std::nullopt},
        {"an element inside a record", "<Table><Record><x></x></Record></Table>", 15},
        {"closed levels are given back", "<a><b></b><c></c><d/></a><e><f></f></e>", std::nullopt},
        {"an attribute value ending in a slash", "<a><b c=\"/\"><d/></b></a>", std::nullopt},
        {"a third level after siblings", "<a><b></b><c><d>", 13},
        {"comment", "<a><b><!-- <c><d> --></b></a>", std::nullopt},
        {"comment of three dashes", "<a><b><!---> <c> --></b></a>", std::nullopt},
        {"CDATA", "<a><b><![CDATA[<c><d>]]></b></a>", std::nullopt},
        {"declaration and processing instruction", "<?xml version=\"1.0\"?><?do <c><d>?><a><b/></a>", std::nullopt},
        {"document type with nested brackets", "<!DOCTYPE a [<!ELEMENT a (b)> [<c>] ]><a><b></b></a>", std::nullopt},
        {"other markup declaration", "<a><b><!ELEMENT <c> ></b></a>", std::nullopt},
        {"DOCTYPE without a blank is other markup", "<a><b><!DOCTYPE[ <c> ]></b></a>", std::nullopt},
        {"quoted > and < in attributes", "<a t='>' u=\"<c><d>\"><b></b></a>", std::nullopt},
        {"a quote in an element name is a letter", "<a\"><b><c>", 7},
        {"a quote in an attribute name is a letter", "<a x\"=''><b><c>", 12},
        {"an attribute without a value ends the scan", "<a x><b><c>\"<d>\"", std::nullopt},
        {"a tag cut at the end counts", "<a><b><c", 6},
        {"a malformed tag counts", "<a><b>< c>", 6},
        {"an end tag at the top gives nothing back", "</x><a><b><c>", 10},
        {"the text ends at a zero byte", std::string("<a><b>\0<c><d>", 13), std::nullopt},
        {"a comment never closed", "<a><b><!-- <c>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::size_t> beyond = FindElementBeyondDepth(c.xml, kLimit);
        EXPECT_EQ(beyond, c.beyond);
        std::string text = c.xml + '\0';
        rapidxml::xml_document<> doc;
        try {
            doc.parse<0>(&text[0]);
        } catch (const rapidxml::parse_error&) {
            continue;
        }
        if (!beyond) {
            EXPECT_LE(treeDepth(doc).content, kLimit);
            EXPECT_LE(treeDepth(doc).element, kLimit + 1);
        }
    }
    EXPECT_EQ(FindElementBeyondDepth(nested(10000), kGoodsXmlMaxDepth), 3 * kGoodsXmlMaxDepth);
    EXPECT_EQ(FindElementBeyondDepth(nested(kGoodsXmlMaxDepth), kGoodsXmlMaxDepth), std::nullopt);
}

// A table nested ten thousand levels deep (about 70 KB) is refused before
// the parser descends, on a thread of a small stack, with the depth in the
// message; a table whose records hold a few levels of their own is read.
TEST(GoodsXmlNesting, DeepDocumentIsRefusedOnASmallStack) {
    Parsed deep, deepInRecord, fits;
    const std::string limit = std::to_string(kGoodsXmlMaxDepth);
    ASSERT_TRUE(testhost::runOnThread(kSmallStack, [&] {
        deep = parse("<Table>" + nested(10000) + "</Table>");
        deepInRecord = parse("<Table><Record BarCode=\"1\">" + nested(100000) + "</Record></Table>");
        fits = parse("<Table><Record BarCode=\"1\">" + nested(kGoodsXmlMaxDepth - 2) + "</Record></Table>");
    }));
    for (const Parsed* p : {&deep, &deepInRecord}) {
        EXPECT_FALSE(p->result.ok);
        EXPECT_EQ(p->result.error, "elements nested deeper than " + limit + " levels");
        EXPECT_TRUE(p->records.empty());
    }
    EXPECT_EQ(deep.result.offset, 7 + 3 * (kGoodsXmlMaxDepth - 1));
    ASSERT_TRUE(fits.result.ok) << fits.result.error;
    ASSERT_EQ(fits.records.size(), 1u);
    EXPECT_EQ(fits.records[0].barCode, "1");
}
