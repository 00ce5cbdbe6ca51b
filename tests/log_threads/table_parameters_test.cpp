/*
 * Compares the XML text built by a settings writer with literal expected strings. The writer
 * starts with the XML declaration and appends to it call by call; getXml() hands out what has been
 * gathered so far. It neither tracks nesting nor escapes values, so callers must order the calls
 * themselves and pass text through xmlEscape() first. The expected strings also pin attribute
 * order, spacing and line ends, so a change of layout fails here.
 */
#include <gtest/gtest.h>

#include "TableParameters.h"

namespace {

// What a new writer already holds, including the line end; expected results are this text plus the
// lines added.
const std::wstring kDeclaration = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(TableParameters, DeviceModelPageMatchesGoldenText) {
    TableParameters xml;
    xml.beginSettings();
    xml.beginPage(L"Параметры");
    xml.beginGroup(L"Тип терминалов");
    // Without a master parameter the three Master attributes are still written, with empty values.
    xml.beginParameter(L"DeviceModel", L"Модель", TableParameters::Number, L"1", L"", TableParameters::NoMaster, L"");
    xml.beginChoiceList();
    // The first argument becomes the Value attribute, the second the text between the tags.
    xml.choiceListItem(L"0", L"DOS-терминалы T1x/T30");
    xml.choiceListItem(L"1", L"DOS-терминалы T20/T40/T50/T60/T70");
    xml.endChoiceList();
    xml.endParameter();
    xml.endGroup();
    xml.endPage();
    xml.endSettings();

    const std::wstring expected =
        L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        L"<Settings>\n"
        L"<Page Caption=\"Параметры\">\n"
        L"<Group Caption=\"Тип терминалов\">\n"
        L"<Parameter Name=\"DeviceModel\" Caption=\"Модель\" TypeValue=\"Number\" DefaultValue=\"1\" "
        L"MasterParameterName=\"\" MasterParameterOperation=\"\" MasterParameterValue=\"\">\n"
        L"<ChoiceList>\n"
        L"<Item Value=\"0\">DOS-терминалы T1x/T30</Item>\n"
        L"<Item Value=\"1\">DOS-терминалы T20/T40/T50/T60/T70</Item>\n"
        L"</ChoiceList>\n"
        L"</Parameter>\n"
        L"</Group>\n"
        L"</Page>\n"
        L"</Settings>\n";
    EXPECT_EQ(xml.getXml(), expected);
}

TEST(TableParameters, FreshWriterHoldsDeclarationOnly) {
    TableParameters xml;
    EXPECT_EQ(xml.getXml(), kDeclaration);
}

TEST(TableParameters, ParameterLines) {
    // Type and operation are plain ints so that rows can hold numbers without a name. Types 0, 1
    // and 2 come out as String, Number and Boolean, operations 1 and 2 as Equal and NotEqual; the
    // rows with type 3 and operations 0 and 7 expect an empty attribute.
    struct Case {
        const char* what;
        std::wstring name, caption;
        int type;
        std::wstring defaultValue;
        bool selfClosing;
        std::wstring masterName;
        int operation;
        std::wstring masterValue;
        std::wstring line;
    };
    const Case cases[] = {
        {"flag, self-closing", L"EnableDebugLog", L"Лог", 2, L"false", true, L"", 0, L"",
         L"<Parameter Name=\"EnableDebugLog\" Caption=\"Лог\" TypeValue=\"Boolean\" DefaultValue=\"false\" "
         L"MasterParameterName=\"\" MasterParameterOperation=\"\" MasterParameterValue=\"\" />\n"},
        {"string with master Equal", L"UF_0", L"Поле 1", 0, L"", true, L"CustomFields", 1, L"true",
         L"<Parameter Name=\"UF_0\" Caption=\"Поле 1\" TypeValue=\"String\" DefaultValue=\"\" "
         L"MasterParameterName=\"CustomFields\" MasterParameterOperation=\"Equal\" MasterParameterValue=\"true\" />\n"},
        {"not equal, open tag", L"A", L"B", 1, L"5", false, L"M", 2, L"x",
         L"<Parameter Name=\"A\" Caption=\"B\" TypeValue=\"Number\" DefaultValue=\"5\" "
         L"MasterParameterName=\"M\" MasterParameterOperation=\"NotEqual\" MasterParameterValue=\"x\">\n"},
        {"unknown type and operation 0 are empty", L"A", L"", 3, L"", true, L"M", 0, L"v",
         L"<Parameter Name=\"A\" Caption=\"\" TypeValue=\"\" DefaultValue=\"\" "
         L"MasterParameterName=\"M\" MasterParameterOperation=\"\" MasterParameterValue=\"v\" />\n"},
        {"other operation values are empty", L"A", L"C", 0, L"", false, L"", 7, L"",
         L"<Parameter Name=\"A\" Caption=\"C\" TypeValue=\"String\" DefaultValue=\"\" "
         L"MasterParameterName=\"\" MasterParameterOperation=\"\" MasterParameterValue=\"\">\n"},
    };
    for (const Case& c : cases) {
        // Adds the row's description to a failure message, as the rows share the same checks.
        SCOPED_TRACE(c.what);
        TableParameters xml;
        xml.parameter(c.name, c.caption, static_cast<TableParameters::TypeValue>(c.type), c.defaultValue,
                      c.selfClosing, c.masterName, static_cast<TableParameters::MasterOperation>(c.operation),
                      c.masterValue);
        EXPECT_EQ(xml.getXml(), kDeclaration + c.line);

        // A second writer is needed because the first one already holds its line. The shortcuts
        // must give the same text as parameter() with the matching selfClosing value: " />" for
        // simpleParameter, ">" for beginParameter.
        TableParameters viaShortcut;
        if (c.selfClosing)
            viaShortcut.simpleParameter(c.name, c.caption, static_cast<TableParameters::TypeValue>(c.type),
                                        c.defaultValue, c.masterName,
                                        static_cast<TableParameters::MasterOperation>(c.operation), c.masterValue);
        else
            viaShortcut.beginParameter(c.name, c.caption, static_cast<TableParameters::TypeValue>(c.type),
                                       c.defaultValue, c.masterName,
                                       static_cast<TableParameters::MasterOperation>(c.operation), c.masterValue);
        EXPECT_EQ(viaShortcut.getXml(), kDeclaration + c.line);
    }
}

TEST(TableParameters, WritesValuesAsGivenAndChecksNoOrder) {
    TableParameters xml;
    // A closing tag with nothing open is accepted and written like the others.
    xml.endGroup();
    xml.beginPage(L"");
    // The quote and the angle brackets come out unchanged, so the result is not well-formed XML;
    // escaping is left to the caller.
    xml.choiceListItem(L"a\"b", L"<&>");
    EXPECT_EQ(xml.getXml(), kDeclaration + L"</Group>\n<Page Caption=\"\">\n<Item Value=\"a\"b\"><&></Item>\n");
}

TEST(TableParameters, GetXmlTwiceSeesLaterLines) {
    TableParameters xml;
    xml.beginSettings();
    // Kept as a copy, so the later line cannot change it. Reading neither clears nor closes the
    // text, and writing can go on afterwards.
    const std::wstring first = xml.getXml();
    EXPECT_EQ(xml.getXml(), first);
    xml.endSettings();
    EXPECT_EQ(xml.getXml(), first + L"</Settings>\n");
}

TEST(XmlEscape, EscapesReservedCharacters) {
    // An ampersand brought in by a replacement must not be replaced again: "<" has to give "&lt;",
    // not "&amp;lt;". Characters outside the reserved five, such as Ж, pass through.
    EXPECT_EQ(xmlEscape(L"a&b<c>d\"e'f Ж"), L"a&amp;b&lt;c&gt;d&quot;e&apos;f Ж");
    EXPECT_EQ(xmlEscape(L""), L"");
    TableParameters xml;
    // Escaped once on the way in, the text is written as it is; a writer that escaped too would
    // turn "&amp;" into "&amp;amp;".
    xml.choiceListItem(xmlEscape(L"/tmp/a&b"), xmlEscape(L"<x>"));
    EXPECT_EQ(xml.getXml(), kDeclaration + L"<Item Value=\"/tmp/a&amp;b\">&lt;x&gt;</Item>\n");
}

}  // namespace
