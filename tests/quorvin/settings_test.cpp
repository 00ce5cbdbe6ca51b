// The settings page of the older driver and its setting keys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <rapidxml.hpp>

#include "StringConvert.h"
#include "settings/QuorvinSettings.h"

namespace {

// The returned lambda owns its copy of names, so one scanner can be called again and gives the
// same list each time. It replaces whatever out held, and an empty list makes it return false,
// which is how the tests below stage a failed scan.
PortScanner scanner(std::vector<std::string> names) {
    return [names](std::vector<std::string>& out) {
        out = names;
        return !out.empty();
    };
}

// Binary mode keeps the bytes as stored, so the comparison with the golden file is exact. A file
// that can't be opened gives an empty string, not an error; the caller has to check for that.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page parsed back: every Parameter with its attributes and choices.
struct ParsedParameter {
    std::string name, caption, type, defaultValue;
    // Each pair is the Value attribute of an Item first, then the text it shows.
    std::vector<std::pair<std::string, std::string>> choices;
};

// Parses a UTF-8 copy of the page and returns its parameters in document order, or an empty vector
// when there is no Settings root. rapidxml parses in place and its nodes point into buffer, so the
// results are copied into strings before buffer goes away.
std::vector<ParsedParameter> parsePage(const std::wstring& page) {
    std::string utf8 = StringConvert::UnicodeToUtf8(page);
    std::vector<char> buffer(utf8.begin(), utf8.end());
    // rapidxml finds the end of its input by a terminating zero, which the vector doesn't have by
    // itself.
    buffer.push_back(0);
    rapidxml::xml_document<> doc;
    doc.parse<0>(buffer.data());
    std::vector<ParsedParameter> out;
    rapidxml::xml_node<>* root = doc.first_node("Settings");
    if (!root) return out;
    std::vector<rapidxml::xml_node<>*> stack{root};
    // Depth first in document order.
    std::vector<rapidxml::xml_node<>*> order;
    // The lambda gets itself as an argument because it can't name itself, and the written return
    // type is what lets it call itself before its body is complete. A Parameter is collected and
    // not searched further; any other node is only a container to descend into.
    auto walk = [&](auto&& self, rapidxml::xml_node<>* n) -> void {
        for (rapidxml::xml_node<>* c = n->first_node(); c; c = c->next_sibling()) {
            if (std::string(c->name()) == "Parameter") {
                ParsedParameter p;
                p.name = c->first_attribute("Name")->value();
                p.caption = c->first_attribute("Caption")->value();
                p.type = c->first_attribute("TypeValue")->value();
                p.defaultValue = c->first_attribute("DefaultValue")->value();
                // A parameter without a ChoiceList is normal and keeps an empty choices vector.
                if (rapidxml::xml_node<>* list = c->first_node("ChoiceList"))
                    for (rapidxml::xml_node<>* item = list->first_node("Item"); item; item = item->next_sibling("Item"))
                        p.choices.emplace_back(item->first_attribute("Value")->value(), item->value());
                out.push_back(p);
            } else {
                self(self, c);
            }
        }
    };
    walk(walk, root);
    return out;
}

// Context works on the other members, so after set() a test reads the outcome straight from
// settings, ports, chooseDevice and lastError. It is declared last because members are initialised
// in declaration order and it is built from those before it.
struct Rig {
    QuorvinSettings settings;
    PortList ports;
    bool chooseDevice = false;
    int lastError = 0;
    SettingsContext context{settings, ports, chooseDevice, lastError, scanner({"ttyS1", "ttyS0", "ttyUSB0"})};

    bool set(const std::wstring& key, const SettingValue& value) { return setParameter(context, key, value); }
};

// These helpers fix the type of a value as well as its content: I(1) and S(L"1") are different
// inputs to setParameter, and several tests depend on that.
SettingValue I(int v) { return SettingValue::ofInteger(v); }
SettingValue B(bool v) { return SettingValue::ofBoolean(v); }
SettingValue S(const std::wstring& v) { return SettingValue::ofString(v); }

}  // namespace

TEST(QuorvinSettingsPage, GoldenPageParsesBack) {
    PortList ports;
    int error = 0;
    ASSERT_TRUE(updatePortList(ports, scanner({"ttyUSB0", "ttyS0", "ttyACM10"}), error));
    const std::wstring page =
        settingsPage(ports, interfacePageText({{"eth0", "192.168.1.20"}, {"wlan0", "10.0.0.7"}, {"lo", ""}, {"x", "1.1.1.1"}}));
    const std::string golden = readFile("golden/settings_page.xml");
    // Stops here when the golden file could not be read, for instance because the test runs in
    // another working directory.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(StringConvert::UnicodeToUtf8(page), golden);

    const std::vector<ParsedParameter> parameters = parsePage(page);
    std::vector<std::string> names;
    for (const auto& p : parameters) names.push_back(p.name);
    // The order matters beyond this check, because the lines below pick parameters by position: 1
    // is Port, 7 Source, 13 and 14 UploadField1 and 2, 21 and 22 DownloadField1 and 2.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Model", "Port", "Baudrate", "PauseDelay", "IR", "ReopenPort", "Destination", "Source",
                         "DatabaseFieldSeparator", "DocumentFieldSeparator", "ClearAfterDownload", "UploadDatabaseMode",
                         "CustomFields", "UploadField1", "UploadField2", "UploadField3", "UploadField4", "UploadField5",
                         "UploadField6", "UploadField7", "UploadField8", "DownloadField1", "DownloadField2",
                         "DownloadField3", "DownloadField4", "DownloadField5", "DownloadField6", "DownloadField7",
                         "DownloadField8", "ChooseDevice", "IpAddress", "IpPort", "NetInterFaceIndex"}));
    const ParsedParameter& port = parameters[1];
    EXPECT_EQ(port.defaultValue, "S0");  // shorter keys first
    // Plain alphabetical order would put ACM10 first; by length it is S0 (2), USB0 (4), ACM10 (5).
    // The key is the port name without "tty".
    EXPECT_EQ(port.choices, (std::vector<std::pair<std::string, std::string>>{
                                {"S0", "ttyS0"}, {"USB0", "ttyUSB0"}, {"ACM10", "ttyACM10"}}));
    // There are 25 choices but the last value is 30, so the values are not one unbroken run from
    // 0.
    EXPECT_EQ(parameters[7].choices.size(), 25u);
    EXPECT_EQ(parameters[7].defaultValue, "11");
    EXPECT_EQ(parameters[7].choices.back(), (std::pair<std::string, std::string>{"30", "Документ 20"}));
    // Four interfaces went in and two come out, numbered from 0: lo, which has no address, and x
    // are both left out.
    EXPECT_EQ(parameters.back().choices, (std::vector<std::pair<std::string, std::string>>{
                                             {"0", "eth0 (192.168.1.20)"}, {"1", "wlan0 (10.0.0.7)"}}));
    EXPECT_EQ(parameters[13].defaultValue, "1");
    EXPECT_EQ(parameters[21].defaultValue, "1");
    EXPECT_EQ(parameters[22].defaultValue, "8");
    // One choice more than the eight values that the FieldMaps test sees turned into entries 0 to
    // 7.
    EXPECT_EQ(parameters[14].choices.size(), 9u);
}

// Values from outside (port and interface names) are escaped.
TEST(QuorvinSettingsPage, OutsideValuesAreEscaped) {
    PortList ports;
    int error = 0;
    ASSERT_TRUE(updatePortList(ports, scanner({"tty\"/><x a=\"&"}), error));
    const std::wstring page = settingsPage(ports, interfacePageText({{"e<t>h&0", "1.2.3.4"}}));
    // The key is the port name after "tty", so it starts with a quote. Unescaped, that quote would
    // close the attribute and the rest would become an element of its own.
    EXPECT_NE(page.find(L"DefaultValue=\"&quot;/&gt;&lt;x a=&quot;&amp;\""), std::wstring::npos);
    const std::vector<ParsedParameter> parameters = parsePage(page);
    // The usual 33 parameters still parse, and the values read back below equal the raw names, so
    // escaping loses nothing.
    ASSERT_EQ(parameters.size(), 33u);
    EXPECT_EQ(parameters[1].choices[0].first, "\"/><x a=\"&");
    EXPECT_EQ(parameters.back().choices[0].second, "e<t>h&0 (1.2.3.4)");
}

TEST(QuorvinSettingsPage, NoPortsAndNoInterfaces) {
    PortList ports;
    int error = 0;
    EXPECT_FALSE(updatePortList(ports, scanner({}), error));
    EXPECT_EQ(error, 11);
    const std::wstring page = settingsPage(ports, interfacePageText({}));
    const std::vector<ParsedParameter> parameters = parsePage(page);
    // Without ports the Port parameter is missing altogether, so 33 becomes 32 and Baudrate moves
    // up to position 1. The interface parameter stays, with no choices.
    ASSERT_EQ(parameters.size(), 32u);
    EXPECT_EQ(parameters[1].name, "Baudrate");
    EXPECT_TRUE(parameters.back().choices.empty());

    // A failed scan keeps the list of the scan before.
    ASSERT_TRUE(updatePortList(ports, scanner({"ttyS0"}), error));
    EXPECT_FALSE(updatePortList(ports, scanner({}), error));
    // Both halves of the list have to survive, the map of keys and the page text in fragment.
    EXPECT_EQ(ports.ports.size(), 1u);
    EXPECT_NE(ports.fragment.find(L"ttyS0"), std::wstring::npos);
}

TEST(QuorvinSetParameter, KeysAndValues) {
    Rig r;
    // Refused for its value, not its spelling: keys match in any letter case, as BAUDRATE shows
    // next. The setting stays at 1.
    EXPECT_FALSE(r.set(L"baudrate", I(6)));
    EXPECT_EQ(r.settings.baudrate, 1);
    EXPECT_TRUE(r.set(L"BAUDRATE", I(5)));
    EXPECT_EQ(r.settings.baudrate, 5);
    // Too large a value is accepted and cut to its low 16 bits: 0x12345 becomes 0x2345.
    EXPECT_TRUE(r.set(L"PauseDelay", I(0x12345)));
    EXPECT_EQ(r.settings.pauseDelay, 0x2345);
    EXPECT_FALSE(r.set(L"Source", I(7)));
    EXPECT_TRUE(r.set(L"Source", I(25)));
    EXPECT_EQ(r.settings.source, 25u);
    EXPECT_FALSE(r.set(L"Destination", I(6)));
    EXPECT_TRUE(r.set(L"Destination", I(3)));
    EXPECT_EQ(r.settings.destination, 3u);
    EXPECT_TRUE(r.set(L"IR", B(false)));
    EXPECT_FALSE(r.settings.ir);
    EXPECT_TRUE(r.set(L"ChooseDevice", B(true)));
    EXPECT_TRUE(r.chooseDevice);
    EXPECT_TRUE(r.set(L"Model", S(L"3")));
    EXPECT_EQ(r.settings.modelKind, 1);
    // The text is compared untrimmed. " 3" is still accepted but selects kind 0, which also makes
    // the change back to 1 by "2" visible.
    EXPECT_TRUE(r.set(L"Model", S(L" 3")));
    EXPECT_EQ(r.settings.modelKind, 0);
    EXPECT_TRUE(r.set(L"Model", S(L"2")));
    EXPECT_EQ(r.settings.modelKind, 1);
    EXPECT_TRUE(r.set(L"UploadDatabaseMode", I(1)));
    EXPECT_EQ(r.settings.uploadDatabaseMode, 1);
    // The type decides here: integer 1 stores 1, while the text "1" stores 2.
    EXPECT_TRUE(r.set(L"UploadDatabaseMode", S(L"1")));
    EXPECT_EQ(r.settings.uploadDatabaseMode, 2);
    EXPECT_TRUE(r.set(L"DbIndex", S(L"anything")));
    EXPECT_TRUE(r.set(L"IpAddress", S(L"127.0.0.5")));
    EXPECT_EQ(r.settings.ipAddress, L"127.0.0.5");
    EXPECT_TRUE(r.set(L"IpPort", I(3001)));
    EXPECT_EQ(r.settings.ipPort, 3001);
    EXPECT_TRUE(r.set(L"NetInterFaceIndex", I(2)));
    EXPECT_TRUE(r.set(L"CustomFields", B(true)));
    EXPECT_TRUE(r.set(L"ClearAfterDownload", B(false)));
    EXPECT_FALSE(r.settings.clearAfterDownload);
    EXPECT_TRUE(r.set(L"ReopenPort", B(false)));
    // Still 0 although Baudrate, Source and Destination each refused a number above: a refused
    // number there is reported by the return value alone.
    EXPECT_EQ(r.lastError, 0);

    // Wrong types.
    for (const wchar_t* key : {L"ImportPath", L"ExportPath", L"IpAddress", L"Model", L"EquipmentType", L"Port"}) {
        // Cleared for each key, so that a 7 left by the key before can't satisfy the check.
        r.lastError = 0;
        EXPECT_FALSE(r.set(key, I(1))) << key;
        EXPECT_EQ(r.lastError, 7);
    }
    for (const wchar_t* key : {L"IpPort", L"NetInterFaceIndex"}) {
        r.lastError = 0;
        // A text of digits is not converted for these keys, unlike for the field separators.
        EXPECT_FALSE(r.set(key, S(L"3000")));
        EXPECT_EQ(r.lastError, 7);
    }
    // Unknown key: false without an error.
    r.lastError = 0;
    EXPECT_FALSE(r.set(L"NoSuchKey", I(1)));
    EXPECT_EQ(r.lastError, 0);
}

TEST(QuorvinSetParameter, PortMustBeAKeyOfTheRescannedList) {
    Rig r;
    EXPECT_TRUE(r.set(L"Port", S(L"USB0")));
    EXPECT_EQ(r.settings.selectedPort, "USB0");
    // The rig starts with an empty port list, so this entry exists only because setting Port ran
    // the scanner.
    EXPECT_EQ(r.ports.ports.at("USB0"), "ttyUSB0");
    EXPECT_FALSE(r.set(L"Port", S(L"ttyUSB0")));
    EXPECT_FALSE(r.set(L"Port", S(L"S7")));
    EXPECT_EQ(r.settings.selectedPort, "USB0");
}

// Separators given as texts become their byte; a value that is not one byte
// falls back to TAB with an error.
TEST(QuorvinSetParameter, FieldSeparators) {
    struct Case {
        const char* what;
        SettingValue value;
        bool accepted;
        int byte;
    };
    // Texts of digits count as numbers: "9" is TAB, not the character '9', and "124" is '|'. Other
    // texts must be one character with a Windows-1251 byte, so Ж gives 0xC6.
    const Case cases[] = {
        {"the page's default text", S(L"9"), true, 9},
        {"a character", S(L";"), true, ';'},
        {"a Cyrillic character", S(L"Ж"), true, 0xC6},
        {"a number text", S(L"124"), true, '|'},
        {"an integer", I(59), true, ';'},
        {"two characters", S(L"ab"), false, 9},
        {"empty text", S(L""), false, 9},
        {"a character Windows-1251 lacks", S(L"\u4E2D"), false, 9},
        {"a number beyond a byte", I(300), false, 9},
        {"zero", I(0), false, 9},
        {"CR ends every frame", S(L"13"), false, 9},
        {"a boolean", B(true), false, 9},
    };
    for (const Case& c : cases) {
        for (const wchar_t* key : {L"DatabaseFieldSeparator", L"DocumentFieldSeparator"}) {
            Rig r;
            // Starts from a byte that no case expects, so a 9 found afterwards was really written
            // by the fallback.
            r.settings.databaseSeparator = r.settings.documentSeparator = '#';
            EXPECT_EQ(r.set(key, c.value), c.accepted) << c.what;
            // The second letter tells the keys apart: 'a' in Database, 'o' in Document.
            const std::uint8_t got = key[1] == L'a' ? r.settings.databaseSeparator : r.settings.documentSeparator;
            EXPECT_EQ(got, c.byte) << c.what;
            EXPECT_EQ(r.lastError, c.accepted ? 0 : 8) << c.what;
        }
    }
}

TEST(QuorvinSetParameter, FieldMaps) {
    Rig r;
    // Pairs of value given and entry stored. Fields count from 1 and entries from 0, so 7 is
    // stored as 6; anything outside 1 to 8 is accepted too, and stored as -1.
    const std::pair<int, int> cases[] = {{1, 0}, {7, 6}, {8, 7}, {0, -1}, {9, -1}, {-3, -1}};
    for (const auto& [value, entry] : cases) {
        for (int field = 1; field <= 8; ++field) {
            const std::wstring n = std::to_wstring(field);
            EXPECT_TRUE(r.set(L"UploadField" + n, I(value)));
            EXPECT_TRUE(r.set(L"downloadfield" + n, I(value)));
            EXPECT_EQ(r.settings.uploadFieldMap[static_cast<std::size_t>(field - 1)], entry) << value;
            EXPECT_EQ(r.settings.downloadFieldMap[static_cast<std::size_t>(field - 1)], entry) << value;
        }
    }
    // The number in the key is limited to 1 to 8 and can't be left out, whereas a value out of
    // range is not refused.
    EXPECT_FALSE(r.set(L"UploadField9", I(1)));
    EXPECT_FALSE(r.set(L"UploadField", I(1)));
}
