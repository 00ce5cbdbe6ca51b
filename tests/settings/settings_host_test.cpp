// GetParameters and SetParameter of libtamsel, loaded and called as the host
// does: values at the host's types, results, last errors and log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "HostLoader.h"
#include "OwnTmp.h"
#include "driver/host/SettingsXml.h"

namespace {

using testhost::HostValue;
using testhost::Text;

// The driver writes its log to /tmp/Tamsel_debug.log in every program that
// loads it: this program reads the one it wrote, in a /tmp of its own.
const bool g_ownTmp = [] {
    // A namespace-scope initializer runs before main, so the private /tmp is in place before a
    // fixture loads the library. If it can't be set up, the tests still run and only a message on
    // stderr tells that the log is shared.
    std::string why;
    if (!testhost::useOwnTmp(why))
        std::fprintf(stderr, "the machine's /tmp is used (%s)\n", why.c_str());
    return true;
}();

const char* const kLogPath = "/tmp/Tamsel_debug.log";

// Reads the whole log afresh on each call, so a size taken earlier stays valid as an index as long
// as the log only grows. A file that can't be opened gives an empty list, which makes the next
// index 0. Binary mode keeps the bytes as written, which matters for log text that isn't UTF-8.
std::vector<std::string> logLines() {
    std::ifstream in(kLogPath, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Level, "[time]", "[source]", ": ", text.
const std::regex kLine(R"(^(.)\[[^\]]*\]\[([^\]]*)\]: (.*)$)");

// One parsed log line. The level is the single character before the first bracket: ' ' for a
// setting taken and '!' for an unknown key in the table below.
struct Logged {
    char level;
    std::string text;
};

// The lines SetParameter wrote after line `from`, profiler lines left out.
std::vector<Logged> settingLines(std::size_t from) {
    // The caller takes `from` as the number of lines before its call, which is also the index of
    // the first line written after it.
    const std::vector<std::string> lines = logLines();
    std::vector<Logged> out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::smatch m;
        // A line of another shape is passed over without failing the test. In a match, group 1 is
        // the level, group 2 the source and group 3 the text.
        if (!std::regex_match(lines[i], m, kLine)) continue;
        if (m[2].str() != "SetParameter" || m[1].str() == "P") continue;
        out.push_back({m[1].str()[0], m[3].str()});
    }
    return out;
}

class SettingsHost : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees settings made through another
    // test's component. The locale is fixed here because the error texts compared below depend on
    // it.
    SettingsHost() : library(TAMSEL_PATH), component(library, u"Tamsel", memory, connection) {
        component.setLocale(u"en_US");
    }
    // The body runs before the members are destroyed, so the ledger is checked while the component
    // still exists.
    ~SettingsHost() override { EXPECT_TRUE(memory.clean()) << memory.report(); }

    // The code comes back as the call's result and the text in params[0], which is handed in empty
    // for the method to fill.
    testhost::CallResult lastError() { return component.call(u"GetLastError", {HostValue::empty()}); }

    testhost::AddInLibrary library;
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    // Must stay the last member: it is constructed from the three above it and, in reverse order,
    // destroyed before them.
    testhost::Component component;
};

TEST_F(SettingsHost, GetParametersHandsTheSettingsXmlToTheHost) {
    // The English and the Russian name must reach the same method with the same outcome.
    for (const char16_t* name : {u"GetParameters", u"ПолучитьПараметры"}) {
        const auto call = component.call(name, {HostValue::empty()});
        ASSERT_TRUE(call.ok);
        EXPECT_EQ(call.result, HostValue::boolean(true));
        // One flag per argument: the method has to write its only argument, not just return true.
        ASSERT_EQ(call.written, std::vector<bool>{true});
        // The same text this process builds from the same computer's lists.
        EXPECT_EQ(call.params[0], HostValue::wide(currentSettingsXml()));
        EXPECT_EQ(lastError().result.integer, 0);
    }
}

TEST_F(SettingsHost, GetParametersReadsNoSetting) {
    const auto before = component.call(u"GetParameters", {HostValue::empty()});
    // 3 differs from the offered default of 1, so a description that picked up current settings
    // would show here and fail both checks after the second call.
    ASSERT_TRUE(component.call(u"SetParameter", {HostValue::string(u"DeviceModel"), HostValue::i4(3)}).ok);
    ASSERT_TRUE(component.call(u"SetParameter", {HostValue::string(u"CustomFields"), HostValue::boolean(true)}).ok);
    const auto after = component.call(u"GetParameters", {HostValue::empty()});
    EXPECT_EQ(after.params[0], before.params[0]);
    const std::string xml = testhost::toUtf8(after.params[0].text);
    EXPECT_NE(xml.find(R"(<Parameter Name="DeviceModel" Caption="Модель" TypeValue="Number" DefaultValue="1" )"),
              std::string::npos);
}

TEST_F(SettingsHost, SetParameterAtTheHostsTypes) {
    const Text badCast = u"Bad cast. Check arguments type!";
    // Two kinds of refusal are kept apart. A value of the wrong type makes the call itself fail
    // (ok false, code 111), and `result` is then not compared. A value of the right type that is
    // not accepted lets the call succeed with a false result (code 920).
    struct Case {
        HostValue key;
        HostValue value;
        bool ok;       // CallAsFunc's own result (false when the dispatcher caught an error)
        bool result;   // the method's result when ok
        long code;     // GetLastError afterwards
        Text errorText;
        std::vector<Logged> lines;  // SetParameter's own lines
    };
    auto key = [](const char16_t* k) { return HostValue::string(k); };
    // Integers of several widths are accepted, but nothing is converted: text "3" and real 100.0
    // both fail. Only an upper-case RDP prefix is cut from a port, so "RDP/dev/ttyS3" is logged as
    // "/dev/ttyS3" while "rdp/dev/ttyS3" stays whole. The delimiter is logged as a character, 59
    // giving ";". The long byte string is the equipment type in Windows-1251, the encoding of the
    // log. Printer is refused yet still logged. Rows share one component, so a row expecting code
    // 0 after a failed one also proves that the error was cleared.
    const std::vector<Case> cases = {
        {key(u"DeviceModel"), HostValue::i4(3), true, true, 0, u"", {{' ', "DeviceModel = 3"}}},
        {key(u"DeviceModel"), HostValue::i2(-2), true, true, 0, u"", {{' ', "DeviceModel = -2"}}},
        {key(u"BaudRate"), HostValue::ui1(200), true, true, 0, u"", {{' ', "BaudRate = 200"}}},
        {key(u"DeviceModel"), HostValue::string(u"3"), false, false, 111, badCast, {}},
        {key(u"Delay"), HostValue::r8(100.0), false, false, 111, badCast, {}},
        {key(u"UseIR"), HostValue::boolean(true), true, true, 0, u"", {{' ', "UseIR = true"}}},
        {key(u"UseIR"), HostValue::i4(1), false, false, 111, badCast, {}},
        {key(u"FirmwareFile"), HostValue::i4(0), false, false, 111, badCast, {}},
        {key(u"COMPort"), HostValue::string(u"RDP/dev/ttyS3"), true, true, 0, u"", {{' ', "COMPort = /dev/ttyS3"}}},
        {key(u"COMPort"), HostValue::string(u"rdp/dev/ttyS3"), true, true, 0, u"",
         {{' ', "COMPort = rdp/dev/ttyS3"}}},
        {key(u"COMPort"), HostValue::string(u"ZRC"), true, true, 0, u"", {{' ', "COMPort = ZRC"}}},
        {key(u"RDPServerPort"), HostValue::i4(3389), true, true, 0, u"", {{' ', "RDPServerPort = 3389"}}},
        {key(u"UF_3"), HostValue::i4(6), true, true, 0, u"", {{' ', "UF_3 = 6"}}},
        {key(u"DF_0"), HostValue::i4(8), true, true, 0, u"", {{' ', "DF_0 = 8"}}},
        {key(u"UF_"), HostValue::i4(5), true, true, 0, u"", {{' ', "UF_ = 5"}}},
        {key(u"UF_9"), HostValue::i4(1), true, true, 0, u"", {{'!', "Unknown or deprecated param \"UF_9\""}}},
        // The value of an unknown key is never read, whatever its type.
        {key(u"DF_8"), HostValue::string(u"x"), true, true, 0, u"",
         {{'!', "Unknown or deprecated param \"DF_8\""}}},
        {key(u"UF_3"), HostValue::string(u"6"), false, false, 111, badCast, {}},
        {key(u"LANDelimeterDB"), HostValue::i4(59), true, true, 0, u"", {{' ', "LANDelimeterDB = ;"}}},
        {key(u"TaskUploadFile"), HostValue::string(u"/tmp/t.dkx"), true, true, 0, u"",
         {{' ', "TaskUploadFile = \"/tmp/t.dkx\""}}},
        {key(u"NoSuchKey"), HostValue::i4(1), true, true, 0, u"",
         {{'!', "Unknown or deprecated param \"NoSuchKey\""}}},
        {key(u"EquipmentType"), HostValue::string(u"ТерминалСбораДанных"), true, true, 0, u"",
         {{' ', "EquipmentType = \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xD1\xE1\xEE\xF0\xE0\xC4\xE0\xED\xED\xFB\xF5"}}},
        {key(u"EquipmentType"), HostValue::string(u"Printer"), true, false, 920, u"WQT driver configured as Printer",
         {{' ', "EquipmentType = Printer"}}},
        {key(u"EquipmentType"), HostValue::boolean(true), false, false, 111, badCast, {}},
        // The key itself must be a string.
        {HostValue::i4(4), HostValue::i4(1), false, false, 111, badCast, {}},
    };
    for (const Case& c : cases) {
        // Only a string key has text to show; the last row uses a number as its key.
        SCOPED_TRACE(c.key.type == BaseNativeAPI::VTYPE_PWSTR ? testhost::toUtf8(c.key.text) : "(number key)");
        // Taken just before the call so that lines from earlier rows are not counted.
        const std::size_t from = logLines().size();
        const auto call = component.call(u"SetParameter", {c.key, c.value});
        EXPECT_EQ(call.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(call.result, HostValue::boolean(c.result));
        }
        // Both arguments are input only, so neither may be written back, even when the call fails.
        EXPECT_EQ(call.written, (std::vector<bool>{false, false}));
        // Asked before the next SetParameter, which would clear the error.
        const auto error = lastError();
        EXPECT_EQ(error.result.integer, c.code);
        EXPECT_EQ(error.params[0], HostValue::string(c.errorText));
        const std::vector<Logged> lines = settingLines(from);
        // Guards the indexing below. A mismatch ends the whole test, so later rows are not run.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].level, c.lines[i].level);
            EXPECT_EQ(lines[i].text, c.lines[i].text);
        }
    }
}

TEST_F(SettingsHost, RefusedEquipmentTypeInRussian) {
    // Replaces the locale set by the fixture. The message changes language, while the code stays
    // 920 as in the English case.
    component.setLocale(u"ru_RU");
    const auto call = component.call(u"УстановитьПараметр",
                                     {HostValue::string(u"EquipmentType"), HostValue::string(u"ФискальныйРегистратор")});
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.result, HostValue::boolean(false));
    const auto error = lastError();
    EXPECT_EQ(error.result.integer, 920);
    EXPECT_EQ(error.params[0],
              HostValue::string(u"Драйвер терминала сбора данных настроен как ФискальныйРегистратор"));
    // The next call clears it.
    ASSERT_TRUE(component.call(u"SetParameter", {HostValue::string(u"Delay"), HostValue::i4(100)}).ok);
    EXPECT_EQ(lastError().result.integer, 0);
}

// Last in this program: it leaves the log off.
TEST_F(SettingsHost, EnableDebugLogFalseLogsItsLineThenSwitchesTheLogOff) {
    // The switch outlasts this test's component, so a test run after it would find no new lines.
    // GoogleTest keeps definition order unless shuffling is asked for.
    const std::size_t from = logLines().size();
    const auto call =
        component.call(u"SetParameter", {HostValue::string(u"EnableDebugLog"), HostValue::boolean(false)});
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.result, HostValue::boolean(true));
    const std::vector<std::string> lines = logLines();
    // Also guarantees that back() below has a line to return.
    ASSERT_GT(lines.size(), from);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines.back(), m, kLine)) << lines.back();
    // Its own line is the last one: the profiler's exit line came after the switch.
    EXPECT_EQ(m[2].str(), "SetParameter");
    EXPECT_EQ(m[3].str(), "EnableDebugLog = false");
    // A further call must leave the line count unchanged, which shows that the log is really off
    // and not merely quiet after the setting.
    ASSERT_TRUE(component.call(u"GetVersion", {}).ok);
    EXPECT_EQ(logLines().size(), lines.size());
}

}  // namespace
