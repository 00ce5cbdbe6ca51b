// Goods XML from the host into records, records into the table XML for the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HostThread.h"
#include "XmlNesting.h"
#include "table/Table.h"

namespace {

// The values of an element, "-" standing for an absent one.
std::vector<std::wstring> values(const TableElement& e) {
    // An absent field and an empty one stay apart here: a null pointer becomes "-", an empty
    // string stays "". The result has one entry per field index, so comparing two such vectors
    // also checks that no value landed in a neighbouring field.
    std::vector<std::wstring> out;
    for (int i = 0; i < TableElement::kFieldCount; ++i) {
        const std::wstring* v = e.getField(i);
        out.push_back(v ? *v : L"-");
    }
    return out;
}

// The newline belongs to the constant: createTable's output is compared with it character for
// character, and goods() puts the root element directly after it.
const wchar_t* const kHead = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The records go in as raw XML, so a caller must pass text that is already escaped. With L"" the
// result is a root element without children.
std::wstring goods(const std::wstring& records) {
    return std::wstring(kHead) + L"<Table FullLoad=\"true\">\n" + records + L"</Table>\n";
}

}  // namespace

TEST(QuorvinGoodsXml, RecordsAndTheirAttributes) {
    struct Case {
        const char* what;
        std::wstring xml;
        // One inner vector per expected record, its eight entries in field order from BarCode (0)
        // to Quantity (7), whatever the order of the attributes in the text.
        std::vector<std::vector<std::wstring>> records;
    };
    const Case cases[] = {
        {"empty text", L"", {}},
        {"only an empty table", goods(L""), {}},
        {"barcode and quantity only",
         goods(L"<Record BarCode=\"4601\" Quantity=\"2\"/>"),
         {{L"4601", L"-", L"-", L"-", L"-", L"-", L"-", L"2"}}},
        {"every attribute, reverse order, other attributes ignored",
         goods(L"<Record Extra=\"x\" Quantity=\"8\" Price=\"7\" Quality=\"6\" SeriesOfNomenclature=\"5\" "
               L"CharacteristicOfNomenclature=\"4\" UnitOfMeasurement=\"3\" Name=\"2\" BarCode=\"1\"/>"),
         {{L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"}}},
        {"generic names and longer names are not goods attributes",
         goods(L"<Record Field1=\"a\" XName=\"b\" Name=\"c\"/>"),
         {{L"-", L"c", L"-", L"-", L"-", L"-", L"-", L"-"}}},
        {"single quotes and blanks around the equals sign are XML",
         goods(L"<Record BarCode='1' Name = \"n\"/>"),
         {{L"1", L"n", L"-", L"-", L"-", L"-", L"-", L"-"}}},
        {"a value holding /> is one value",
         goods(L"<Record Name=\"a/>b\" Price=\"3\"/>"),
         {{L"-", L"a/>b", L"-", L"-", L"-", L"-", L"3", L"-"}}},
        {"two records on one line, an element with content, a nested record",
         goods(L"<Record BarCode=\"1\"/><Record BarCode=\"2\"></Record><Group><Record BarCode=\"3\"/></Group>"),
         {{L"1", L"-", L"-", L"-", L"-", L"-", L"-", L"-"},
          {L"2", L"-", L"-", L"-", L"-", L"-", L"-", L"-"},
          {L"3", L"-", L"-", L"-", L"-", L"-", L"-", L"-"}}},
        {"longer element names are not records", goods(L"<Records BarCode=\"1\"/>"), {}},
        {"Cyrillic", goods(L"<Record Name=\"Молоко 3,2%\"/>"),
         {{L"-", L"Молоко 3,2%", L"-", L"-", L"-", L"-", L"-", L"-"}}},
    };
    for (const Case& c : cases) {
        // Each case needs a new table, because parseTable adds to what the table already holds.
        Table table;
        EXPECT_TRUE(table.parseTable(c.xml)) << c.what;
        // Stops here on a wrong count, since the loop below indexes the table by the number of
        // expected records.
        ASSERT_EQ(table.getTableSize(), c.records.size()) << c.what;
        for (std::size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(values(table.at(i)), c.records[i]) << c.what;
    }
}

// Every reference XML defines is decoded, and each only once.
TEST(QuorvinGoodsXml, EntitiesDecodedExactlyOnce) {
    // Left is what stands in the attribute, right is the value to be read. One pass turns &amp;lt;
    // into &lt;, while a second pass would wrongly give <. The decimal 1046 and the hexadecimal
    // 416 are the same character, so both references must give Ж. A tab given as &#9; stays a tab,
    // though a literal one would be normalized to a blank.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"&amp;lt;", L"&lt;"},
        {L"&amp;quot;", L"&quot;"},
        {L"&amp;amp;", L"&amp;"},
        {L"&lt;&gt;&amp;&quot;&apos;", L"<>&\"'"},
        {L"&#1046;&#x416;&#65;", L"ЖЖA"},
        {L"&#x1F600;", L"\U0001F600"},
        {L"a&#9;b", L"a\tb"},
    };
    for (const auto& [escaped, decoded] : cases) {
        Table table;
        ASSERT_TRUE(table.parseTable(goods(L"<Record Name=\"" + escaped + L"\"/>")));
        ASSERT_EQ(table.getTableSize(), 1u);
        ASSERT_NE(table.at(0).getName(), nullptr);
        // The escaped spellings are plain ASCII, so narrowing them character by character for the
        // message loses nothing.
        EXPECT_EQ(*table.at(0).getName(), decoded) << std::string(escaped.begin(), escaped.end());
    }
}

// The first text has a complete record before the broken one, and the third is a whole document
// with a stray < after it; even these good records must not be left behind. The element added
// beforehand shows that a failed parse does not clear the table either.
TEST(QuorvinGoodsXml, MalformedTextAddsNothing) {
    for (const std::wstring& xml : {goods(L"<Record BarCode=\"1\"/><Record BarCode=\"2\""), std::wstring(L"<Record BarCode=\"1\""),
                                   goods(L"<Record BarCode=\"1\"/>") + L"<"}) {
        Table table;
        table.addElement(std::make_unique<TableElement>());
        EXPECT_FALSE(table.parseTable(xml));
        EXPECT_EQ(table.getTableSize(), 1u);
    }
}

// The parser descends one call per element: a goods table nested far deeper
// than any (ten thousand levels, inside or around a record) is refused before
// it could exhaust a host thread's stack of 256 KiB; a record inside
// wrappers up to the limit is read.
TEST(QuorvinGoodsXml, DeepNestingIsRefusedOnASmallStack) {
    const auto wrapped = [](std::size_t levels, const std::wstring& inside) {
        std::wstring xml;
        for (std::size_t i = 0; i < levels; ++i) xml += L"<a>";
        xml += inside;
        for (std::size_t i = 0; i < levels; ++i) xml += L"</a>";
        return xml;
    };
    const std::wstring record = L"<Record BarCode=\"1\"/>";
    struct Case {
        const char* what;
        std::wstring xml;
        bool read;
    };
    // The last two rows have no Table root, so the depth is exactly the wrappers plus the record
    // itself: kGoodsXmlMaxDepth - 1 wrappers reach the limit, and one more exceeds it.
    const Case cases[] = {
        {"ten thousand levels around a record", goods(wrapped(10000, record)), false},
        {"ten thousand levels inside a record", goods(L"<Record BarCode=\"1\">" + wrapped(10000, L"") + L"</Record>"), false},
        {"a record at the deepest level", wrapped(kGoodsXmlMaxDepth - 1, L"<Record BarCode=\"1\"></Record>"), true},
        {"a record one level deeper", wrapped(kGoodsXmlMaxDepth, L"<Record BarCode=\"1\"></Record>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table;
        // Starts as the opposite of the expected result, so the check fails if the lambda never
        // assigns it.
        bool parsed = !c.read;
        ASSERT_TRUE(testhost::runOnThread(256 * 1024, [&] { parsed = table.parseTable(c.xml); }));
        EXPECT_EQ(parsed, c.read);
        EXPECT_EQ(table.getTableSize(), c.read ? 1u : 0u);
    }
}

// The records of a portion leave the table in their order.
TEST(QuorvinGoodsXml, RecordsKeepTheirOrder) {
    Table table;
    table.addElement(std::make_unique<TableElement>());
    ASSERT_TRUE(table.parseTable(goods(L"<Record BarCode=\"A\"/><Record BarCode=\"B\"/><Record BarCode=\"C\"/>")));
    ASSERT_EQ(table.getTableSize(), 4u);  // parsing appends
    // The blank element added before parsing comes out first, which shows that getElement takes
    // from the front. It hands over ownership and shortens the table, until an empty table gives
    // null.
    EXPECT_EQ(table.getElement()->getBarcode(), nullptr);
    for (const wchar_t* expected : {L"A", L"B", L"C"}) {
        std::unique_ptr<TableElement> e = table.getElement();
        ASSERT_TRUE(e);
        EXPECT_EQ(*e->getBarcode(), expected);
    }
    EXPECT_EQ(table.getElement(), nullptr);
}

TEST(QuorvinTableXml, LinesOfTheTable) {
    Table table;
    auto priced = std::make_unique<TableElement>();
    // Index 6 is Price, counting from BarCode as 0.
    priced->setField(6, L"12.50");
    table.addElement(std::move(priced));
    auto empty = std::make_unique<TableElement>();
    empty->setField(0, L"");
    table.addElement(std::move(empty));
    table.addElement(std::make_unique<TableElement>());
    auto generic = std::make_unique<TableElement>(true);
    generic->setField(0, L"1");
    table.addElement(std::move(generic));

    std::wstring xml;
    table.createTable(xml);
    // Four elements give two lines: the one whose only value is an empty string and the one never
    // set are both skipped. A record with at least one non-empty value is written with all eight
    // attributes, the unset ones as "". The element constructed with true gets the Field1 to
    // Field8 names.
    EXPECT_EQ(xml, std::wstring(kHead) + L"<Table>\n"
                   L"\t<Record BarCode=\"\" Name=\"\" UnitOfMeasurement=\"\" CharacteristicOfNomenclature=\"\" "
                   L"SeriesOfNomenclature=\"\" Quality=\"\" Price=\"12.50\" Quantity=\"\"/>\n"
                   L"\t<Record Field1=\"1\" Field2=\"\" Field3=\"\" Field4=\"\" Field5=\"\" Field6=\"\" Field7=\"\" "
                   L"Field8=\"\"/>\n"
                   L"</Table>");

    // The old text must not show up in the result for a record without values.
    std::wstring line = L"old";
    EXPECT_EQ(table.at(2).getTableString(line), L"");
    TableElement e;
    // 8 and -1 lie just outside the valid indexes 0 to 7; a refused write leaves the element
    // without a value.
    EXPECT_FALSE(e.setField(8, L"x"));
    EXPECT_FALSE(e.setField(-1, L"x"));
    EXPECT_EQ(e.getField(8), nullptr);
    EXPECT_FALSE(e.hasValue());
}

// Every value is escaped, so whatever a terminal holds reads back unchanged
// (characters XML cannot carry become U+FFFD).
TEST(QuorvinTableXml, ValuesAreEscapedAndReadBack) {
    // One value per field index. The tab and line ends at index 2 survive only as character
    // references, since XML turns literal ones in an attribute into blanks. Index 7 already looks
    // escaped and must be escaped again to come back as &amp; and not as a bare &.
    const std::vector<std::wstring> written = {
        L"\"/><Evil a=\"", L"a&b<c>d'e", L"tab\there\nand\rthere", L"Молоко «Весёлое» №1", L"  blanks  ",
        std::wstring(L"ctl\x01" L"x", 5), L"", L"&amp;"};
    Table out;
    auto e = std::make_unique<TableElement>();
    for (int i = 0; i < 8; ++i) e->setField(i, written[static_cast<std::size_t>(i)]);
    out.addElement(std::move(e));
    std::wstring xml;
    out.createTable(xml);
    // Written raw, this value would close its attribute and start another element.
    EXPECT_NE(xml.find(L"BarCode=\"&quot;/&gt;&lt;Evil a=&quot;\""), std::wstring::npos);
    EXPECT_NE(xml.find(L"tab&#9;here&#10;and&#13;there"), std::wstring::npos);

    Table back;
    ASSERT_TRUE(back.parseTable(xml));
    ASSERT_EQ(back.getTableSize(), 1u);
    for (int i = 0; i < 8; ++i) {
        std::wstring expected = written[static_cast<std::size_t>(i)];
        // U+0001 is not allowed in XML 1.0 even as a reference, so this is the one value that
        // comes back changed.
        if (i == 5) expected = L"ctl\uFFFDx";
        // Holds for the empty value at index 6 too: it is written as an empty attribute and so
        // reads back as empty, not absent.
        ASSERT_NE(back.at(0).getField(i), nullptr);
        EXPECT_EQ(*back.at(0).getField(i), expected) << i;
    }
}
