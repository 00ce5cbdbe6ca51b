// Terminal text (Windows-1251) made safe for an attribute value of the table XML.
#include <gtest/gtest.h>

#include <string>

#include "XmlText.h"

using Exchange::xmlEncode;

// The inputs are Windows-1251 bytes and the expected outputs are UTF-8, so one input byte can
// become two or three bytes even where nothing is escaped.
TEST(XmlEncode, EscapesAndConvertsTerminalText) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A literal is split after a hex escape where the next character is a hex digit, because
    // "\x01b" would be read as one escape. The explicit length 3 keeps the zero byte, at which
    // construction from a plain literal would stop.
    const Case cases[] = {
        {"empty", "", ""},
        {"plain ASCII", "4601234567893 Milk 1.5%", "4601234567893 Milk 1.5%"},
        {"the five special characters", "&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"markup cannot be injected", "\"/><Evil a=\"", "&quot;/&gt;&lt;Evil a=&quot;"},
        {"tab, line feed, CR kept as references", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
        {"other control bytes", std::string("a\x01" "b\x1D" "c\x1F", 6), "a" + fffd + "b" + fffd + "c" + fffd},
        {"zero byte does not end the text", std::string("a\0b", 3), "a" + fffd + "b"},
        {"DEL passes", "a\x7F" "b", "a\x7F" "b"},
        {"Cyrillic", "\xCC\xEE\xEB\xEE\xEA\xEE", "\xD0\x9C\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE"},  // Молоко
        {"A and ya", "\xC0\xFF", "\xD0\x90\xD1\x8F"},
        {"Yo, yo, numero, euro", "\xA8\xB8\xB9\x88", "\xD0\x81\xD1\x91\xE2\x84\x96\xE2\x82\xAC"},
        {"no-break space", "1\xA0" "000", "1\xC2\xA0" "000"},
        {"unassigned byte 0x98", "a\x98", "a" + fffd},
        {"blanks kept", "  a  ", "  a  "},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlEncode(c.in), c.out) << c.what;
}

TEST(XmlEncode, BufferFormAgreesForEveryByte) {
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        char buffer[Exchange::kXmlEncodedMaxPerByte];
        const std::size_t n = Exchange::xmlEncodeTo(buffer, in);
        // ASSERT stops the test here, before a too large count makes the next line read past the
        // buffer.
        ASSERT_LE(n, Exchange::kXmlEncodedMaxPerByte) << b;
        EXPECT_EQ(std::string(buffer, n), xmlEncode(in)) << b;
    }
}

TEST(XmlEncode, AppendsToWhatIsThere) {
    std::string out = "x=\"";
    Exchange::appendXmlEncoded(out, "a&b");
    EXPECT_EQ(out, "x=\"a&amp;b");
}
