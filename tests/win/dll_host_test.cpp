// tamsel_d_x86_64.dll as the host loads it: what the Windows build does
// differently (version, log sources, log lines, COM port names, the process
// locale), what its test build adds, and the faults the Windows layer mends
// as the host sees them (its windows: dll_dialogs_test.cpp). The program keeps its own temporary folder, so the driver's log
// (%TEMP%\Tamsel_debug.log) is its alone.
#include <windows.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TaskSamples.h"
#include "WinDriver.h"
#include "WinRig.h"

namespace {

using windll::Driver;
using windll::host;
using windll::u16;
using winrig::Rig;
using winrig::SimState;
using winrig::Simulator;
using testhost::HostValue;

// This process's temporary folder, set before the DLL is loaded.
const std::string g_temp = [] {
    const std::string folder = winrig::windowsPath(winrig::newFolder("temp"));
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
    return folder;
}();

std::string logText() { return winrig::readFile(g_temp + "\\Tamsel_debug.log"); }

// The position of a log line "<level>[<time>][<source>]: <text>" (npos when absent).
std::size_t findLine(const std::string& log, const std::string& source, const std::string& text) {
    return log.find("][" + source + "]: " + text);
}

TEST(DllIdentity, VersionOfTheWindowsBuild) {
    Driver driver;
    const auto version = driver.call(u"GetVersion", {});
    EXPECT_EQ(version.result.text, u"2.0.0.25");
    EXPECT_NE(findLine(logText(), "Tamsel::Tamsel", "AddIn version: [2.0.0.25]"), std::string::npos) << logText();
}

TEST(DllLog, MemberFunctionsNameTheirClass) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4");
    Driver driver;
    driver.setFlag("EnableDebugLog", true);
    driver.configureSerial(q4.comPort());
    const long id = driver.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(driver.ok(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}));
    EXPECT_TRUE(driver.ok(u"WQTPingWQT"));
    const std::string log = logText();
    EXPECT_NE(findLine(log, "Tamsel::Open", "==> Method entry"), std::string::npos);
    EXPECT_NE(findLine(log, "Tamsel::Open", "<== Method execution time: "), std::string::npos);
    EXPECT_NE(findLine(log, "Device::sendCommand", "Command: [PING]"), std::string::npos) << log;
    EXPECT_NE(log.find("][Device::ping]: "), std::string::npos);
    EXPECT_EQ(log.find("][sendCommand]"), std::string::npos);
    EXPECT_EQ(log.find("][Open]"), std::string::npos);
}

// enableDebugLog(true) switches a log that was switched off on again, and
// says so in the line of the Windows build.
TEST(DllLog, EnableDebugLogSwitchesTheLogOn) {
    Driver driver;
    ASSERT_TRUE(driver.ok(u"WQTEnableDebugLog", {HostValue::boolean(false)}));
    driver.call(u"GetVersion", {});
    const std::size_t before = logText().size();
    driver.call(u"GetVersion", {});
    EXPECT_EQ(logText().size(), before);  // off: nothing more

    ASSERT_TRUE(driver.ok(u"WQTEnableDebugLog", {HostValue::boolean(true)}));
    driver.call(u"GetVersion", {});
    const std::string log = logText();
    EXPECT_NE(findLine(log, "Tamsel::enableDebugLog", "- DEBUG VERSION -"), std::string::npos) << log;
    EXPECT_NE(findLine(log, "Tamsel::GetVersion", "==> Method entry"), std::string::npos) << log;
}

TEST(DllLog, ClearDocCallsAreLoggedBeforeTheirScope) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4");
    Driver driver;
    driver.setFlag("EnableDebugLog", true);
    ASSERT_GT(driver.openCom(q4.comPort()), 0);
    EXPECT_TRUE(driver.ok(u"WQTClearDoc", {HostValue::i4(1)}));
    using ClearDocFn = long (*)(int);
    void* address = driver.library.symbol("WQTClearDoc");
    ASSERT_NE(address, nullptr);
    ClearDocFn clearDoc = nullptr;
    std::memcpy(&clearDoc, &address, sizeof clearDoc);
    EXPECT_EQ(clearDoc(2), 0);

    const std::string log = logText();
    const std::size_t host = findLine(log, "Tamsel::WQTClearDoc", "proishodit vizoc WQT Clear Doc v addln");
    const std::size_t scope = findLine(log, "Tamsel::WQTClearDoc", "==> Method entry");
    ASSERT_NE(host, std::string::npos) << log;
    EXPECT_LT(host, scope);
    EXPECT_NE(findLine(log, "WQTClearDoc", "proishodit vizoc WQT Clear Doc v C API"), std::string::npos) << log;
}

TEST(DllLog, DownloadTableLogsTheGeneratedXml) {
    Rig rig;
    SimState state = SimState::defaults();
    state.databases[1].records = {"4600000000011;milk;1;2"};
    Simulator q4(rig, "tam_sim_q4", {"--state", state.file("dl.state")});
    Driver driver;
    driver.setFlag("EnableDebugLog", true);
    driver.configureSerial(q4.comPort());
    driver.setNumber("DBSrc", 1);
    const long id = driver.open();
    ASSERT_GT(id, 0);
    std::string xml;
    ASSERT_TRUE(driver.download(id, xml));
    const std::string log = logText();
    const std::size_t at = findLine(log, "Tamsel::DownloadTable", "Generated XML:\n[" + xml + "]");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_LT(findLine(log, "Tamsel::DownloadTable", "Table generated. Size: " + std::to_string(xml.size())), at);
}

// Cyrillic fields come from the terminal in Windows-1251 and reach the host
// as they are, whatever the ANSI code page (this run's is Western).
TEST(DllText, RecordFieldsFromTheTerminalAreWindows1251) {
    Rig rig;
    SimState state = SimState::defaults();
    state.values["docDelimiter"] = ";";
    state.documents[1] = {"4600000000011;" + std::string("\xCC\xEE\xEB\xEE\xEA\xEE") + ";3"};
    Simulator q4(rig, "tam_sim_q4", {"--state", state.file("text.state")});
    Driver driver;
    ASSERT_GT(driver.openCom(q4.comPort()), 0);
    ASSERT_TRUE(driver.ok(u"WQTStartReadData", {HostValue::i4(1)})) << driver.lastError().code;
    const auto record = driver.call(u"WQTReadData", std::vector<HostValue>(8, HostValue::string(u"")));
    ASSERT_TRUE(record.result.flag) << driver.lastError().code;
    EXPECT_EQ(record.params[0].text, u"4600000000011");
    EXPECT_EQ(record.params[1].text, u"Молоко");
    EXPECT_EQ(record.params[2].text, u"3");
}

// ---------------------------------------------------------------- COM ports

TEST(DllComPorts, OpenComNamesTheComPortAndAMissingOneFailsAsMissing) {
    Driver driver;
    const auto result = driver.call(u"WQTOpenCom", {HostValue::i4(0), HostValue::i4(115200), HostValue::i4(0),
                                                    HostValue::i4(-1)});
    EXPECT_FALSE(result.result.flag);
    EXPECT_EQ(result.params[0].text, u"COM0");
    const auto error = driver.lastError();
    EXPECT_EQ(error.code, 300);
    EXPECT_EQ(error.text, L"Port not found");
}

// A port name that already carries the device prefix is opened as it is.
TEST(DllComPorts, NameWithTheDevicePrefixOpens) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4");
    Driver driver;
    const long id = driver.openCom("\\\\.\\" + q4.comPort());
    ASSERT_GT(id, 0) << driver.lastError().code;
    EXPECT_TRUE(driver.ok(u"WQTPingWQT"));
}

TEST(DllComPorts, DeviceTestOfAMissingPortFails) {
    Driver driver;
    driver.configureSerial("COM239");
    const auto result = driver.call(u"DeviceTest", {HostValue::empty(), HostValue::empty()});
    EXPECT_FALSE(result.result.flag);
    EXPECT_FALSE(result.params[0].text.empty());
}

TEST(DllComPorts, PortListIsGiven) {
    Driver driver;
    const auto result = driver.call(u"WQTGetComList", {HostValue::empty()});
    EXPECT_TRUE(result.result.flag);
    EXPECT_EQ(result.params[0].type, BaseNativeAPI::VTYPE_PWSTR);
}

// ---------------------------------------------------------------- locale

TEST(DllLocale, HostLocaleChoosesTheLanguageAndTheProcessLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    {
        Driver driver(u"ru_RU");
        EXPECT_FALSE(driver.ok(u"Close", {HostValue::i4(999)}));
        EXPECT_EQ(driver.lastError().text, L"Устройство с таким ID не найдено");

        driver.component.setLocale(u"Russian_Russia.1251");
        const std::string russian = std::setlocale(LC_ALL, nullptr);
        EXPECT_NE(russian.find("Russian"), std::string::npos) << russian;
        // A name the C library does not know leaves the locale as it was.
        driver.component.setLocale(u"xx_NOWHERE");
        EXPECT_EQ(std::setlocale(LC_ALL, nullptr), russian);
        driver.component.setLocale(u"en_US");
        EXPECT_FALSE(driver.ok(u"Close", {HostValue::i4(999)}));
        EXPECT_EQ(driver.lastError().text, L"Can't find device by ID");
    }
    std::setlocale(LC_ALL, before.c_str());
}

// ---------------------------------------------------------------- the test build

// Unattended runs of the test build answer the file dialogs without a window.
TEST(DllTestBuild, AnswersTheFileDialogWithoutAWindow) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4");
    Driver driver(u"en_US", windll::testHooksDllPath());
    driver.configureSerial(q4.comPort());
    const std::string task = winrig::windowsPath(winrig::newFolder("action")) + "\\task.DKX";
    winrig::writeFile(task, tasktest::expectedHeader("2105") + tasktest::sampleImage(3000));
    driver.hook("file-dialog-answer", task);
    EXPECT_TRUE(driver.ok(u"DoAdditionalAction", {HostValue::string(u"UploadTask")})) << driver.lastError().code;
    EXPECT_FALSE(SimState::parse(q4.dump()).values["task"].empty());
}

// What the shipped library does is not changed from outside the host's
// calls: it names no setting of unattended runs that it could read from the
// environment, and it has no test hook (its test build has).
TEST(TamselLibrary, TakesNoTestSettingsFromTheEnvironment) {
    const std::string image = winrig::readFile(windll::dllPath());
    ASSERT_FALSE(image.empty());
    for (const std::string name : {"TAMSEL_", "TamselTestHook"}) {
        std::string wide;
        for (char c : name)
            wide += std::string(1, c) + '\0';
        EXPECT_EQ(image.find(name), std::string::npos) << name;
        EXPECT_EQ(image.find(wide), std::string::npos) << name << " (UTF-16)";
    }
    EXPECT_NE(winrig::readFile(windll::testHooksDllPath()).find("TamselTestHook"), std::string::npos);
}

// ---------------------------------------------------------------- settings

// The choice list of the local interface holds the system's interfaces, the
// loopback interface among them under Wine, numbered from 0 in their order,
// each as "description (address)".
TEST(DllSettings, SettingsXmlListsTheLanInterfaces) {
    Driver driver;
    const auto result = driver.call(u"GetParameters", {HostValue::empty()});
    ASSERT_TRUE(result.result.flag);
    const std::string xml = testhost::toUtf8(result.params[0].text);
    EXPECT_NE(xml.find("<Settings"), std::string::npos);
    const std::size_t parameter = xml.find("\"LANLocalInterface\"");
    ASSERT_NE(parameter, std::string::npos) << xml;
    const std::size_t begin = xml.find("<ChoiceList>", parameter);
    const std::size_t end = xml.find("</ChoiceList>", parameter);
    ASSERT_LT(begin, end) << xml;
    const std::string list = xml.substr(begin, end - begin);
    std::vector<std::string> values, captions;
    for (std::size_t at = list.find("<Item Value=\""); at != std::string::npos; at = list.find("<Item Value=\"", at + 1)) {
        const std::size_t valueEnd = list.find("\">", at);
        const std::size_t captionEnd = list.find("</Item>", valueEnd);
        ASSERT_NE(captionEnd, std::string::npos) << list;
        values.push_back(list.substr(at + 13, valueEnd - at - 13));
        captions.push_back(list.substr(valueEnd + 2, captionEnd - valueEnd - 2));
    }
    ASSERT_FALSE(values.empty()) << list;
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], std::to_string(i)) << list;
    const auto loopback = [](const std::string& caption) {
        const std::string tail = " (127.0.0.1)";
        return caption.size() >= tail.size() && caption.compare(caption.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(std::any_of(captions.begin(), captions.end(), loopback)) << list;
}

}  // namespace
