// The settings XML: exact text for known lists (golden file), well-formed
// structure read back with an XML parser, escaping of names that come from the
// computer, and agreement of its defaults with the driver's own.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "LanDevice/Itools.h"
#include "SettingsTestSupport.h"
#include "addin/StringConvert.h"
#include "driver/host/DriverSettings.h"
#include "driver/host/SettingsXml.h"
#include "serial/Serial.h"

namespace {

using Interfaces = std::vector<_net_interface>;

// The record starts zeroed and at most size - 1 bytes are copied, so both fields stay
// zero-terminated and longer text is cut.
_net_interface iface(const char* ip, const char* name) {
    _net_interface record{};
    std::strncpy(record.ip, ip, sizeof record.ip - 1);
    std::strncpy(record.name, name, sizeof record.name - 1);
    return record;
}

// A third string of "RDP" marks a redirected port. One such port stands before /dev/ttyUSB0 on
// purpose: the list built from these must move it behind the ordinary ones, which input already
// sorted that way could not show.
std::vector<Serial::PortInfo> samplePorts() {
    return {
        {"/dev/ttyACM0", "Corvane Cradle 0042", "USB VID:PID=1a86:7523 SNR=0042"},
        {"/dev/ttyS0", "ttyS0", "PNP0501"},
        {"/dev/ttyS7", "ttyS7", "RDP"},
        {"/dev/ttyUSB0", "FTDI FT232R A1", "USB VID:PID=0403:6001 SNR=A1"},
        {"/dev/ttyS8", "ttyS8", "RDP"},
    };
}

// Ten records, of which the last eight stay zeroed. The empty address in record 2 ends the list,
// so two entries are expected, with the values "0" and "1".
Interfaces sampleInterfaces() {
    Interfaces table(10);
    table[0] = iface("127.0.0.1", "lo");
    table[1] = iface("192.168.1.10", "eth0");
    return table;
}

// A file that can't be opened gives an empty string, so callers must check for that. Binary mode
// keeps line ends as they are, as an exact comparison needs.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string utf8(const std::wstring& text) { return StringConvert::UnicodeToUtf8(text); }

// The XML read back with a real parser; throws rapidxml::parse_error when malformed.
class ParsedXml {
public:
    // rapidxml parses in place: it writes into the text and its nodes point into it. It therefore
    // needs a writable, zero-terminated copy that lives as long as the document.
    explicit ParsedXml(const std::wstring& xml) {
        const std::string text = utf8(xml);
        buffer_.assign(text.begin(), text.end());
        buffer_.push_back('\0');
        // Without this flag rapidxml does not compare a closing tag's name with its opening tag,
        // and a mismatched pair would pass as well-formed.
        doc_.parse<rapidxml::parse_validate_closing_tags>(buffer_.data());
    }
    rapidxml::xml_node<>* settings() const { return doc_.first_node("Settings"); }

private:
    // Declared before the document so that it is destroyed after it; the nodes refer to these
    // bytes.
    std::vector<char> buffer_;
    rapidxml::xml_document<> doc_;
};

// Holds copies of the parsed text, so it stays usable after the ParsedXml it was read from is
// gone. Several tests rely on this by parsing a temporary.
struct ParameterInfo {
    std::string caption;
    std::string type;
    std::string defaultValue;
    std::string masterName, masterOperation, masterValue;
    // Kept apart from `items` because a list may be present and empty, as for LANLocalInterface on
    // a computer without interfaces.
    bool hasChoiceList = false;
    std::vector<std::pair<std::string, std::string>> items;  // value, caption
};

std::string attr(rapidxml::xml_node<>* node, const char* name) {
    rapidxml::xml_attribute<>* a = node->first_attribute(name);
    // An absent attribute gets a marker text, so it can't be mistaken for one that is present with
    // an empty value.
    return a ? std::string(a->value(), a->value_size()) : std::string("<missing>");
}

// All seven attributes of a parameter, in this order.
void checkAttributeOrder(rapidxml::xml_node<>* p) {
    const char* order[] = {"Name",        "Caption", "TypeValue", "DefaultValue", "MasterParameterName",
                           "MasterParameterOperation", "MasterParameterValue"};
    std::size_t i = 0;
    for (rapidxml::xml_attribute<>* a = p->first_attribute(); a; a = a->next_attribute(), ++i) {
        // Stops at an eighth attribute before the array is read past its end. The check after the
        // loop catches the opposite case of too few.
        ASSERT_LT(i, 7u);
        EXPECT_STREQ(a->name(), order[i]);
    }
    EXPECT_EQ(i, 7u);
}

ParameterInfo readParameter(rapidxml::xml_node<>* p) {
    checkAttributeOrder(p);
    ParameterInfo info;
    info.caption = attr(p, "Caption");
    info.type = attr(p, "TypeValue");
    info.defaultValue = attr(p, "DefaultValue");
    info.masterName = attr(p, "MasterParameterName");
    info.masterOperation = attr(p, "MasterParameterOperation");
    info.masterValue = attr(p, "MasterParameterValue");
    if (rapidxml::xml_node<>* list = p->first_node("ChoiceList")) {
        info.hasChoiceList = true;
        // Each item's Value attribute is what the setting receives, and its text content is the
        // caption shown for it, hence the two different reads.
        for (rapidxml::xml_node<>* item = list->first_node(); item; item = item->next_sibling()) {
            EXPECT_STREQ(item->name(), "Item");
            info.items.emplace_back(attr(item, "Value"), std::string(item->value(), item->value_size()));
        }
    }
    return info;
}

// Pages, groups and parameters, with each parameter's place.
struct Layout {
    std::vector<std::string> pages;
    std::vector<std::string> groups;             // "page/group"
    std::vector<std::string> parameterNames;     // in output order
    std::map<std::string, std::string> placeOf;  // parameter -> "page/group" or "page"
    std::map<std::string, ParameterInfo> parameters;
};

// Walks the tree once and records both order and place, so the tests can compare plain containers.
// Structural faults are reported as test failures here, whichever test asked for the layout.
Layout readLayout(const ParsedXml& xml) {
    Layout layout;
    rapidxml::xml_node<>* settings = xml.settings();
    EXPECT_NE(settings, nullptr);
    // GoogleTest's ASSERT macros need a function returning void, so the null case is left by hand
    // after the EXPECT has recorded it.
    if (!settings) return layout;
    // Settings must be the only top-level element.
    EXPECT_EQ(settings->next_sibling(), nullptr);
    auto addParameter = [&](rapidxml::xml_node<>* p, const std::string& place) {
        const std::string name = attr(p, "Name");
        // Checked before the maps are written, because assigning to an existing key would silently
        // replace the first entry.
        EXPECT_EQ(layout.parameters.count(name), 0u) << "parameter twice: " << name;
        layout.parameterNames.push_back(name);
        layout.placeOf[name] = place;
        layout.parameters[name] = readParameter(p);
    };
    for (rapidxml::xml_node<>* page = settings->first_node(); page; page = page->next_sibling()) {
        EXPECT_STREQ(page->name(), "Page");
        const std::string pageCaption = attr(page, "Caption");
        layout.pages.push_back(pageCaption);
        for (rapidxml::xml_node<>* child = page->first_node(); child; child = child->next_sibling()) {
            // A page may hold parameters directly beside its groups. Those get the page caption
            // alone as their place, as CustomFields does; the others get "page/group".
            if (std::strcmp(child->name(), "Parameter") == 0) {
                addParameter(child, pageCaption);
                continue;
            }
            // Any other element is recorded as a failure but still walked as a group, so the
            // remaining checks go on.
            EXPECT_STREQ(child->name(), "Group");
            const std::string place = pageCaption + "/" + attr(child, "Caption");
            layout.groups.push_back(place);
            for (rapidxml::xml_node<>* p = child->first_node(); p; p = p->next_sibling()) {
                EXPECT_STREQ(p->name(), "Parameter");
                addParameter(p, place);
            }
        }
    }
    return layout;
}

// Used both as a page caption and as the expected place of CustomFields, so the two checks can't
// drift apart.
const std::string kFieldPage = "Настройка таблиц";

TEST(SettingsXml, EqualsTheGoldenTextForKnownPortsAndInterfaces) {
    const Interfaces interfaces = sampleInterfaces();
    const std::wstring xml = buildSettingsXml(samplePorts(), interfaces.data(), interfaces.size());
    const std::string golden = readFile(TAM_SETTINGS_GOLDEN_DIR "/two_ports_two_rdp_two_interfaces.xml");
    // Separates an unreadable golden file from a real difference in the text.
    ASSERT_FALSE(golden.empty());
    // Compares byte for byte, including line breaks and attribute spacing, so any change to the
    // generated text needs the golden file changed with it.
    EXPECT_EQ(utf8(xml), golden);
}

TEST(SettingsXml, IsWellFormedWithTheFullContent) {
    const Interfaces interfaces = sampleInterfaces();
    const ParsedXml parsed(buildSettingsXml(samplePorts(), interfaces.data(), interfaces.size()));
    const Layout layout = readLayout(parsed);

    EXPECT_EQ(layout.pages, (std::vector<std::string>{"Параметры", kFieldPage, "Настройки для DOS",
                                                     "Настройки для Android/WinCE"}));
    EXPECT_EQ(layout.groups.size(), 9u);
    ASSERT_EQ(layout.parameterNames.size(), 38u);
    std::size_t withList = 0;
    // Each flag adds 0 or 1. The total of 22 is the six parameters in the table of sizes below
    // plus the sixteen UF_ and DF_ fields.
    for (const auto& entry : layout.parameters) withList += entry.second.hasChoiceList;
    EXPECT_EQ(withList, 22u);

    // The custom-fields flag stands in its page, outside any group.
    EXPECT_EQ(layout.placeOf.at("CustomFields"), kFieldPage);

    // List sizes: A 4, B 5, C 25, D 18, E ports + RDP ports + relay client, F 5, G interfaces.
    const std::map<std::string, std::size_t> listSizes = {
        {"DeviceModel", 4}, {"DBDest", 5}, {"DBSrc", 25}, {"COMPort", 6}, {"BaudRate", 5}, {"LANLocalInterface", 2}};
    // COMPort's 6 entries are three ordinary ports, two RDP ports and the relay client. A missing
    // parameter makes at() throw, which fails the test.
    for (const auto& entry : listSizes) EXPECT_EQ(layout.parameters.at(entry.first).items.size(), entry.second);
    for (int n = 0; n < 8; ++n) {
        for (const char* prefix : {"UF_", "DF_"}) {
            const ParameterInfo& p = layout.parameters.at(prefix + std::to_string(n));
            // Names count from 0 and captions from 1: UF_0 and DF_0 are both "Поле 1", UF_7 and
            // DF_7 are "Поле 8".
            EXPECT_EQ(p.caption, "Поле " + std::to_string(n + 1));
            EXPECT_EQ(p.items.size(), 18u);
            EXPECT_EQ(p.items.back(), std::make_pair(std::string("8"), std::string("Неопределено")));
            // The three master attributes together tie the field to CustomFields being equal to
            // true.
            EXPECT_EQ(p.masterName, "CustomFields");
            EXPECT_EQ(p.masterOperation, "Equal");
            EXPECT_EQ(p.masterValue, "true");
        }
    }
    // Ordinary ports first, then RDP ports, then the relay client.
    const std::vector<std::pair<std::string, std::string>> ports = {
        {"/dev/ttyACM0", "/dev/ttyACM0"},      {"/dev/ttyS0", "/dev/ttyS0"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},      {"RDP/dev/ttyS7", "/dev/ttyS7 (RDP)"},
        {"RDP/dev/ttyS8", "/dev/ttyS8 (RDP)"}, {"ZRC", "RDP клиент"},
    };
    // Within each kind the input order is kept: /dev/ttyS7 was third in the input and comes fourth
    // here, after /dev/ttyUSB0.
    EXPECT_EQ(layout.parameters.at("COMPort").items, ports);
    EXPECT_EQ(layout.parameters.at("LANLocalInterface").items,
              (std::vector<std::pair<std::string, std::string>>{{"0", "lo (127.0.0.1)"},
                                                                {"1", "eth0 (192.168.1.10)"}}));
}

TEST(SettingsXml, NoPortsAndNoInterfacesLeaveOnlyTheRelayClientAndAnEmptyList) {
    // A null table is valid input when the count is 0.
    const std::wstring xml = buildSettingsXml({}, nullptr, 0);
    const Layout layout = readLayout(ParsedXml(xml));
    ASSERT_EQ(layout.parameterNames.size(), 38u);
    EXPECT_EQ(layout.parameters.at("COMPort").items,
              (std::vector<std::pair<std::string, std::string>>{{"ZRC", "RDP клиент"}}));
    // The list element has to be there even without items, which the item count alone would not
    // show.
    EXPECT_TRUE(layout.parameters.at("LANLocalInterface").hasChoiceList);
    EXPECT_TRUE(layout.parameters.at("LANLocalInterface").items.empty());
    // The parser can't tell an empty pair of tags from a self-closing one, so the exact form is
    // looked up in the raw text.
    EXPECT_NE(utf8(xml).find("<ChoiceList>\n</ChoiceList>\n"), std::string::npos);

    // An all-empty interface table is the same as none.
    const Interfaces empty(10);
    // Ten zeroed records stop at the first one, so the result must match the null table to the
    // last character.
    EXPECT_EQ(buildSettingsXml({}, empty.data(), empty.size()), xml);
}

TEST(SettingsXml, TwoCallsWithTheSameListsGiveTheSameText) {
    const Interfaces interfaces = sampleInterfaces();
    // A builder that kept ports or interfaces from the first call would give a longer second text.
    EXPECT_EQ(buildSettingsXml(samplePorts(), interfaces.data(), interfaces.size()),
              buildSettingsXml(samplePorts(), interfaces.data(), interfaces.size()));
}

TEST(SettingsXml, NamesFromTheComputerAreEscaped) {
    // Holds the five characters XML reserves and also a ready-made "&amp;". That one must come
    // back as five characters: an escaper that left it alone would make the parser return a bare
    // "&".
    const std::string odd = "/dev/tty<&>\"'&amp;";
    // The same name is given once as an ordinary port and once as an RDP port, so both forms are
    // escaped, each as an attribute value and as item text.
    const std::vector<Serial::PortInfo> ports = {{odd, "odd", "PNP0501"}, {odd, "odd", "RDP"}};
    Interfaces interfaces(10);
    interfaces[0] = iface("10.0.0.1", "we<&>\"'1");

    const std::wstring xml = buildSettingsXml(ports, interfaces.data(), interfaces.size());
    const Layout layout = readLayout(ParsedXml(xml));  // throws when malformed
    ASSERT_EQ(layout.parameterNames.size(), 38u);
    // The parser gives back exactly the names that went in.
    EXPECT_EQ(layout.parameters.at("COMPort").items,
              (std::vector<std::pair<std::string, std::string>>{
                  {odd, odd}, {"RDP" + odd, odd + " (RDP)"}, {"ZRC", "RDP клиент"}}));
    EXPECT_EQ(layout.parameters.at("LANLocalInterface").items,
              (std::vector<std::pair<std::string, std::string>>{{"0", "we<&>\"'1 (10.0.0.1)"}}));
}

TEST(SettingsXml, InterfaceTableIsReadWithinItsRecords) {
    // Ten records filled to the last byte, without terminating zeros: the list
    // has all ten and reads no byte beyond a field.
    Interfaces full(10);
    // iface() can't be used here, since it leaves a zero in the last byte of each field.
    for (std::size_t i = 0; i < full.size(); ++i) {
        std::memset(full[i].ip, '1', sizeof full[i].ip);
        std::memset(full[i].name, 'n', sizeof full[i].name);
    }
    const Layout layout = readLayout(ParsedXml(buildSettingsXml({}, full.data(), full.size())));
    const auto& items = layout.parameters.at("LANLocalInterface").items;
    ASSERT_EQ(items.size(), 10u);
    // The lengths come from the field sizes, so a caption that ran on into a neighbouring field
    // would be too long and one that dropped the last byte too short.
    const std::string caption =
        std::string(sizeof full[0].name, 'n') + " (" + std::string(sizeof full[0].ip, '1') + ")";
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].first, std::to_string(i));
        EXPECT_EQ(items[i].second, caption);
    }

    // The first record with an empty address ends the list.
    Interfaces gap = sampleInterfaces();
    // Records 0 and 1 are filled and record 2 is empty, so record 3 is not reached and the count
    // stays 2.
    gap[3] = iface("10.1.1.1", "after-gap");
    EXPECT_EQ(readLayout(ParsedXml(buildSettingsXml({}, gap.data(), gap.size())))
                  .parameters.at("LANLocalInterface")
                  .items.size(),
              2u);
}

TEST(SettingsXml, PortsFoundAreLogged) {
    // Must exist before the build call, whose log lines it collects.
    LogCapture log;
    buildSettingsXml(samplePorts(), nullptr, 0);
    std::vector<std::string> texts;
    for (const std::string& line : log.takeLines()) {
        const LogLine parsed = parseLogLine(line);
        // The lines carry the source GetParameters even though the builder is called directly
        // here. Lines from other sources are ignored.
        if (parsed.source == "GetParameters") texts.push_back(parsed.text);
    }
    // The log follows the input order, unlike the COMPort list: /dev/ttyS7 is reported before
    // /dev/ttyUSB0.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Found serial port: /dev/ttyACM0", "Found serial port: /dev/ttyS0",
                         "Found RDP serial port: /dev/ttyS7", "Found serial port: /dev/ttyUSB0",
                         "Found RDP serial port: /dev/ttyS8"}));
}

// A setting the host never sent holds the default that the settings pages
// offer: sending every offered default to a fresh record changes nothing.
TEST(SettingsXml, DefaultsAgreeWithTheDriversOwnDefaults) {
    const Layout layout = readLayout(ParsedXml(buildSettingsXml({}, nullptr, 0)));
    ASSERT_EQ(layout.parameterNames.size(), 38u);
    DriverSettings settings;
    for (const std::string& name : layout.parameterNames) {
        SCOPED_TRACE(name);
        const ParameterInfo& p = layout.parameters.at(name);
        Variant value;
        // The value must have the type the setting expects, since there is no conversion from
        // text. An empty number counts as 0, and a default that doesn't begin with a number makes
        // stol throw.
        if (p.type == "Number")
            value = Variant(p.defaultValue.empty() ? 0L : std::stol(p.defaultValue));
        else if (p.type == "Boolean")
            value = Variant(p.defaultValue == "true");
        else
            value = Variant(StringConvert::AnsiToUnicode(p.defaultValue));
        // Widens character by character, which is enough only as long as parameter names are plain
        // ASCII.
        const std::wstring key(name.begin(), name.end());
        const SetParameterOutcome outcome = applySetting(settings, key, value, true, L"ТерминалСбораДанных");
        EXPECT_TRUE(outcome.result);
        // The log switch is reported through the outcome, so the record comparison below is not
        // relied on for it. The offered default must be off.
        if (name == "EnableDebugLog") {
            EXPECT_FALSE(outcome.debugLogValue);
        }
    }
    DriverSettings expected;
    // The one expected difference from a fresh record: applying settings marks it as configured,
    // whatever their values.
    expected.configured = true;
    EXPECT_EQ(settings, expected);
}

// The lists differ from one computer to the next, so only what holds on each of them is checked:
// the parameter count, the relay client in last place and the interface count.
TEST(SettingsXml, ThisComputersListsGiveWellFormedXml) {
    const std::wstring xml = currentSettingsXml();
    const Layout layout = readLayout(ParsedXml(xml));
    ASSERT_EQ(layout.parameterNames.size(), 38u);
    const auto& ports = layout.parameters.at("COMPort").items;
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.back(), std::make_pair(std::string("ZRC"), std::string("RDP клиент")));
    // The interface list shows the table as the call refilled it.
    std::size_t filled = 0;
    while (filled < std::size(net_iface) && net_iface[filled].ip[0] != '\0') ++filled;
    // Counts the leading records with an address, the same rule that ends the list. The bound is
    // tested first so that a full table is not read past its end, and the count is taken after the
    // build call because that call refills the table.
    EXPECT_EQ(layout.parameters.at("LANLocalInterface").items.size(), filled);
}

}  // namespace
