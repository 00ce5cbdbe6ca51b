// tamsel_d_x86_64.dll driven as the host drives it, on every road to the
// simulated terminals that the rig runs natively: a Q4 terminal on a Wine COM
// port (a pseudo-terminal), a LAN terminal and the RDP relay on 127.0.0.1, and
// the SD card of a Q4 terminal as a removable drive. Goods tables go up and
// come back as table XML; task and firmware files go up and down. The Wine
// prefix runs with a Western ANSI code page (1252): Cyrillic goods names must
// still reach the terminal as Windows-1251.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>

#include "DbfChecker.h"
#include "HostThread.h"
#include "StringConvert.h"
#include "TaskSamples.h"
#include "WinDriver.h"
#include "WinRig.h"

namespace {

using windll::Driver;
using windll::HostValue;
using winrig::Rig;
using winrig::SimState;
using winrig::Simulator;

using XmlRecord = std::map<std::string, std::string>;

// The table XML read by an XML parser: one Record per record, attributes by name.
std::vector<XmlRecord> parseTable(const std::string& xml) {
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    rapidxml::xml_document<> doc;
    doc.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
    std::vector<XmlRecord> records;
    const rapidxml::xml_node<>* root = doc.first_node("Table");
    if (root == nullptr)
        return records;
    for (const rapidxml::xml_node<>* node = root->first_node(); node != nullptr; node = node->next_sibling()) {
        XmlRecord record;
        for (const rapidxml::xml_attribute<>* a = node->first_attribute(); a != nullptr; a = a->next_attribute())
            record[std::string(a->name(), a->name_size())] = std::string(a->value(), a->value_size());
        records.push_back(record);
    }
    return records;
}

// A value of the simulator's state file: a backslash is written twice.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

std::string cp1251(const std::wstring& text) { return StringConvert::UnicodeToAnsi(text); }
std::string utf8(const std::wstring& text) { return StringConvert::UnicodeToUtf8(text); }

// Goods record i: a Cyrillic name, so that the code page shows.
std::wstring goodsName(int i) { return L"Товар «Ёлка» №" + std::to_wstring(i); }
std::string barcode(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "46%011d", i);
    return text;
}

std::wstring goodsXml(int from, int to) {
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n";
    for (int i = from; i < to; ++i) {
        const std::string code = barcode(i);
        xml += L"<Record BarCode=\"" + std::wstring(code.begin(), code.end()) + L"\" Name=\"" + goodsName(i) +
               L"\" Price=\"" + std::to_wstring(i % 1000) + L".50\" Quantity=\"" + std::to_wstring(i % 97) + L"\"/>\n";
    }
    return xml + L"</Table>\n";
}

// The first four fields the terminal holds for record i.
std::string stored(int i) {
    return barcode(i) + ";" + cp1251(goodsName(i)) + ";" + std::to_string(i % 1000) + ".50;" + std::to_string(i % 97);
}

// The first four fields of each record a terminal holds.
std::vector<std::string> firstFourFields(const std::vector<std::string>& records) {
    std::vector<std::string> out;
    for (const std::string& r : records) {
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = r.find(';', at == 0 && field == 0 ? 0 : at + 1);
        out.push_back(at == std::string::npos ? r : r.substr(0, at));
    }
    return out;
}

// What the table XML gives back for record i.
XmlRecord expectedXml(int i) {
    return {{"BarCode", barcode(i)},
            {"Name", utf8(goodsName(i))},
            {"Price", std::to_string(i % 1000) + ".50"},
            {"Quantity", std::to_string(i % 97)}};
}

// A terminal whose database 2 takes the goods records: barcode, name, price,
// quantity at the positions the upload and download maps name.
SimState goodsTerminal() {
    SimState s = SimState::defaults();
    s.databases[2].fieldCount = 8;
    s.databases[2].lengths = {13, 60, 8, 6, 1, 1, 1, 1};
    s.values["freeMemory"] = "67108864";
    return s;
}

void goodsSettings(Driver& driver) {
    driver.setFlag("EnableDebugLog", false);
    driver.setNumber("DBDest", 2);
    driver.setNumber("DBSrc", 2);
    driver.setFlag("ResizeDataOnUpload", false);
    driver.setFlag("ClearBeforeUpload", true);
    driver.setFlag("CustomFields", true);
    const long map[8] = {0, 1, 6, 7, 8, 8, 8, 8};
    for (int i = 0; i < 8; ++i) {
        driver.setNumber("UF_" + std::to_string(i), map[i]);
        driver.setNumber("DF_" + std::to_string(i), map[i]);
    }
}

// Uploads records [0, count) in `portions` calls; false at the first that fails.
bool uploadInPortions(Driver& driver, long id, int count, int portions) {
    for (int p = 0; p < portions; ++p) {
        const int from = count * p / portions, to = count * (p + 1) / portions;
        const char* mark = p + 1 == portions ? "last" : p == 0 ? "first" : "regular";
        if (!driver.upload(id, goodsXml(from, to), mark))
            return false;
    }
    return true;
}

std::vector<std::string> storedRecords(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(stored(i));
    return out;
}

std::vector<XmlRecord> xmlRecords(int count) {
    std::vector<XmlRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back(expectedXml(i));
    return out;
}

constexpr int kRecords = 240;

TEST(Roads, WesternAnsiCodePage) {
    // The suite means to show that terminal text does not follow the ANSI code page.
    EXPECT_NE(GetACP(), 1251u);
}

// ---------------------------------------------------------------- Q4 over a Wine COM port

TEST(Roads, Q4GoodsTableArrivesCompleteAndComesBackAsTheSameTableXml) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4", {"--state", goodsTerminal().file("q4goods.state")});
    Driver driver;
    driver.configureSerial(q4.comPort());
    goodsSettings(driver);
    const long id = driver.open();
    ASSERT_GT(id, 0) << driver.lastError().code;
    ASSERT_TRUE(uploadInPortions(driver, id, kRecords, 3)) << driver.lastError().code;
    EXPECT_EQ(firstFourFields(SimState::parse(q4.dump()).databases[2].records), storedRecords(kRecords));

    const long again = driver.open();
    ASSERT_GT(again, 0);
    std::string xml;
    ASSERT_TRUE(driver.download(again, xml)) << driver.lastError().code;
    EXPECT_EQ(parseTable(xml), xmlRecords(kRecords));
    driver.close(again);
}

TEST(Roads, Q4DocumentDownloadGivesItsRecords) {
    Rig rig;
    SimState state = goodsTerminal();
    state.documents[1] = {"4600000000011;3", cp1251(L"ШК\"Ф&<1>") + ";" + cp1251(L"пять")};
    Simulator q4(rig, "tam_sim_q4", {"--state", state.file("q4doc.state")});
    Driver driver;
    driver.configureSerial(q4.comPort());
    driver.setNumber("DBSrc", 101);
    const long id = driver.open();
    ASSERT_GT(id, 0);
    std::string xml;
    ASSERT_TRUE(driver.download(id, xml)) << driver.lastError().code;
    const std::vector<XmlRecord> expected = {{{"BarCode", "4600000000011"}, {"Quantity", "3"}},
                                             {{"BarCode", utf8(L"ШК\"Ф&<1>")}, {"Quantity", utf8(L"пять")}}};
    EXPECT_EQ(parseTable(xml), expected);
}

// The names in a folder (wide calls), sorted.
std::vector<std::wstring> folderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string readWide(const std::wstring& path) {
    std::string bytes;
    std::FILE* f = _wfopen(path.c_str(), L"rb");
    if (f == nullptr)
        return "<missing>";
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

// A database read record by record into a file of a Cyrillic folder: a
// download that fails half way leaves the file that was there and nothing
// beside it (no temporary file with the records read so far); the next one
// replaces the file.
TEST(Roads, Q4DatabaseToAFileOfACyrillicFolder) {
    Rig rig;
    SimState state = SimState::defaults();
    state.databases[1].records = {"1;" + cp1251(L"один"), "2;" + cp1251(L"два"), "3;" + cp1251(L"три")};
    Simulator q4(rig, "tam_sim_q4", {"--state", state.file("q4base.state"), "--fault", "err:1:NGDB2:5"});
    const std::string base = winrig::windowsPath(winrig::newFolder("basefile"));
    const std::wstring folder = std::wstring(base.begin(), base.end()) + L"\\Выгрузка";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring path = folder + L"\\база.txt";
    {
        std::FILE* f = _wfopen(path.c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old\n", f);
        std::fclose(f);
    }
    Driver driver;
    ASSERT_GT(driver.openCom(q4.comPort()), 0) << driver.lastError().code;
    const std::vector<HostValue> args = {HostValue::i4(1), HostValue::string(windll::host(path))};

    EXPECT_FALSE(driver.ok(u"WQTBaseToFile", args));  // the third record is refused
    EXPECT_EQ(driver.lastError().code, 5);
    EXPECT_EQ(folderNames(folder), std::vector<std::wstring>{L"база.txt"});
    EXPECT_EQ(readWide(path), "old\n");

    ASSERT_TRUE(driver.ok(u"WQTBaseToFile", args)) << driver.lastError().code;
    EXPECT_EQ(folderNames(folder), std::vector<std::wstring>{L"база.txt"});
    EXPECT_EQ(readWide(path), "1;" + cp1251(L"один") + "\n2;" + cp1251(L"два") + "\n3;" + cp1251(L"три") + "\n");
}

TEST(Roads, Q4TerminalThatGoesSilentFailsWithNoAnswer) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4", {"--fault", "silence:1000:SPDB"});
    Driver driver;
    driver.configureSerial(q4.comPort());
    driver.setNumber("Delay", 20);
    driver.setNumber("DBDest", 1);
    const long id = driver.open();
    ASSERT_GT(id, 0);
    EXPECT_FALSE(driver.upload(id, goodsXml(0, 2), "last"));
    EXPECT_EQ(driver.lastError().code, 33);
}

// ---------------------------------------------------------------- LAN and relay

TEST(Roads, LanGoodsTableArrivesCompleteAndComesBackAsTheSameTableXml) {
    Rig rig;
    Simulator lan(rig, "tam_sim_lan", {"--port", "0", "--no-discovery", "--state", goodsTerminal().file("lan.state")});
    Driver driver;
    driver.configureLan(lan.tcpPort());
    goodsSettings(driver);
    const long id = driver.open();
    ASSERT_GT(id, 0) << driver.lastError().code;
    ASSERT_TRUE(uploadInPortions(driver, id, kRecords, 4)) << driver.lastError().code;
    EXPECT_EQ(firstFourFields(SimState::parse(lan.dump()).databases[2].records), storedRecords(kRecords));

    const long again = driver.open();
    ASSERT_GT(again, 0);
    std::string xml;
    ASSERT_TRUE(driver.download(again, xml)) << driver.lastError().code;
    EXPECT_EQ(parseTable(xml), xmlRecords(kRecords));
}

// A goods table nested ten thousand levels deep, uploaded from a host thread
// with a stack of 256 KiB: refused as unreadable XML, nothing sent.
TEST(Roads, DeeplyNestedGoodsXmlIsRefusedOnASmallHostStack) {
    Rig rig;
    Simulator lan(rig, "tam_sim_lan", {"--port", "0", "--no-discovery", "--state", goodsTerminal().file("deep.state")});
    Driver driver;
    driver.configureLan(lan.tcpPort());
    goodsSettings(driver);
    const long id = driver.open();
    ASSERT_GT(id, 0) << driver.lastError().code;
    std::wstring deep = L"<Table>";
    for (int i = 0; i < 10000; ++i)
        deep += L"<a>";
    bool refused = false;
    windll::LastError error;
    ASSERT_TRUE(testhost::runOnThread(256 * 1024, [&] {
        refused = !driver.upload(id, deep, "last");
        error = driver.lastError();
    }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(error.code, 915);
    EXPECT_EQ(error.text, L"Goods table XML error: elements nested deeper than 16 levels (52)");
    EXPECT_TRUE(SimState::parse(lan.dump()).databases[2].records.empty());
}

TEST(Roads, LanTerminalWithoutTaskRefusesTheUpload) {
    Rig rig;
    Simulator lan(rig, "tam_sim_lan", {"--port", "0", "--no-discovery", "--no-task"});
    Driver driver;
    driver.configureLan(lan.tcpPort());
    driver.setNumber("DBDest", 1);
    const long id = driver.open();
    ASSERT_GT(id, 0);
    EXPECT_FALSE(driver.upload(id, goodsXml(0, 3), "last"));
    EXPECT_NE(driver.lastError().code, 0);
}

// A LAN terminal that restarts in the middle of a session (its connection
// closed, the same port listening again) is reached again by the next call:
// the ping tells the dead connection, and a fresh socket connects.
TEST(Roads, LanTerminalRestartedMidSessionIsReachedAgain) {
    Rig rig;
    SimState state = SimState::defaults();
    state.databases[1].records = {"1;one;1;1"};
    auto lan = std::make_unique<Simulator>(rig, "tam_sim_lan",
                                           std::vector<std::string>{"--port", "0", "--no-discovery", "--state",
                                                                    state.file("first.state")});
    const int port = lan->tcpPort();
    Driver driver;
    ASSERT_TRUE(driver.ok(u"WQTLanConnect", {testhost::HostValue::i4(0), testhost::HostValue::string(u"127.0.0.1"),
                                             testhost::HostValue::i4(port), testhost::HostValue::i4(-1)}))
        << driver.lastError().code;
    ASSERT_TRUE(driver.ok(u"WQTClearDB", {testhost::HostValue::i4(1)}));
    EXPECT_TRUE(SimState::parse(lan->dump()).databases[1].records.empty());

    // The terminal goes away: the ping says so.
    lan.reset();
    EXPECT_FALSE(driver.ok(u"WQTPingWQT"));

    // It comes back on the same port with its database filled again.
    state.databases[1].records = {"2;two;2;2"};
    Simulator again(rig, "tam_sim_lan",
                    {"--port", std::to_string(port), "--no-discovery", "--state", state.file("again.state")});
    EXPECT_TRUE(driver.ok(u"WQTClearDB", {testhost::HostValue::i4(1)})) << driver.lastError().code;
    EXPECT_TRUE(SimState::parse(again.dump()).databases[1].records.empty());
    EXPECT_TRUE(driver.ok(u"WQTPingWQT"));
}

// The same for an upload session of the host through a LAN terminal and
// through the relay: the second upload reaches the restarted peer without
// Close and Open.
TEST(Roads, LanTerminalOrRelayRestartedMidSessionTakesTheNextUpload) {
    for (const std::string program : {"tam_sim_lan", "tam_sim_rdp"}) {
        SCOPED_TRACE(program);
        Rig rig;
        const bool lanRoad = program == "tam_sim_lan";
        std::vector<std::string> args = {"--port", "0", "--state", goodsTerminal().file("restart.state")};
        if (lanRoad)
            args.push_back("--no-discovery");
        auto peer = std::make_unique<Simulator>(rig, program, args);
        const int port = peer->tcpPort();
        Driver driver;
        if (lanRoad)
            driver.configureLan(port);
        else
            driver.configureRelay(port);
        goodsSettings(driver);
        driver.setFlag("ClearBeforeUpload", false);
        const long id = driver.open();
        ASSERT_GT(id, 0) << driver.lastError().code;
        ASSERT_TRUE(driver.upload(id, goodsXml(0, 2), "last")) << driver.lastError().code;

        peer.reset();
        args[1] = std::to_string(port);
        Simulator again(rig, program, args);
        EXPECT_TRUE(driver.upload(id, goodsXml(2, 4), "last")) << driver.lastError().code;
        const std::vector<std::string> expected = {stored(2), stored(3)};
        EXPECT_EQ(firstFourFields(SimState::parse(again.dump()).databases[2].records), expected);
        EXPECT_TRUE(driver.close(id));
    }
}

TEST(Roads, LanTerminalThatIsNotThereFailsToOpen) {
    Driver driver;
    driver.configureLan(1);  // nothing listens on port 1 of 127.0.0.1
    EXPECT_EQ(driver.open(), -1);
    EXPECT_NE(driver.lastError().code, 0);
}

TEST(Roads, RelayGoodsTableArrivesComplete) {
    Rig rig;
    Simulator relay(rig, "tam_sim_rdp", {"--state", goodsTerminal().file("relay.state")});
    Driver driver;
    driver.configureRelay(relay.tcpPort());
    goodsSettings(driver);
    const long id = driver.open();
    ASSERT_GT(id, 0) << driver.lastError().code;
    ASSERT_TRUE(uploadInPortions(driver, id, kRecords, 2)) << driver.lastError().code;
    EXPECT_EQ(firstFourFields(SimState::parse(relay.dump()).databases[2].records), storedRecords(kRecords));
}

TEST(Roads, RelayThatRefusesThePutReportsIt) {
    Rig rig;
    Simulator relay(rig, "tam_sim_rdp", {"--put-status", "7"});
    Driver driver;
    driver.configureRelay(relay.tcpPort());
    driver.setNumber("DBDest", 1);
    const long id = driver.open();
    ASSERT_GT(id, 0);
    EXPECT_FALSE(driver.upload(id, goodsXml(0, 3), "last"));
    EXPECT_NE(driver.lastError().code, 0);
}

// ---------------------------------------------------------------- SD card as a removable drive

// The terminal shows its card as a removable drive while it is in disk mode
// (from "OPSD" to its next command); another removable drive with the card's
// folder, there before, is never written.
TEST(Roads, SdCardUploadWritesTheDatabaseToTheRemovableDrive) {
    Rig rig;
    const std::string card = winrig::newFolder("card");
    const std::string cardWin = winrig::windowsPath(card);
    CreateDirectoryA((cardWin + "\\DK").c_str(), nullptr);
    CreateDirectoryA((cardWin + "\\DK\\DBF").c_str(), nullptr);
    const std::string otherWin = winrig::windowsPath(winrig::newFolder("other"));
    CreateDirectoryA((otherWin + "\\DK").c_str(), nullptr);
    CreateDirectoryA((otherWin + "\\DK\\DBF").c_str(), nullptr);
    const std::string drivesUnix = winrig::rigTmp() + "/drives.txt";
    const std::string drives = winrig::windowsPath(drivesUnix);
    winrig::writeFile(drives, "fixed C:\nremovable " + otherWin + "\n");

    SimState state = goodsTerminal();
    state.databases[2].onSD = true;
    state.values["cardMountTable"] = escaped(drivesUnix);
    state.values["cardMountLine"] = escaped("removable " + cardWin);
    Simulator q4(rig, "tam_sim_q4", {"--state", state.file("sd.state")});
    Driver driver(u"en_US", windll::testHooksDllPath());
    driver.hook("mount-table", drives);
    driver.configureSerial(q4.comPort());
    goodsSettings(driver);
    const long id = driver.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(uploadInPortions(driver, id, 50, 2)) << driver.lastError().code;

    const std::string db0 = winrig::readFile(cardWin + "\\DK\\DBF\\DBF02.DB0");
    ASSERT_FALSE(db0.empty());
    dbfcheck::Header header;
    uint64_t count = 0;
    EXPECT_EQ(dbfcheck::checkRecordFile(std::vector<uint8_t>(db0.begin(), db0.end()), &header, &count), "");
    EXPECT_EQ(count, 50u);
    EXPECT_TRUE(winrig::fileExists(cardWin + "\\DK\\DBF\\DBF02.DB1"));
    EXPECT_FALSE(winrig::fileExists(otherWin + "\\DK\\DBF\\DBF02.DB0"));
    EXPECT_GE(std::atoi(SimState::parse(q4.dump()).values["usbDiskSwitches"].c_str()), 1);
}

// The system keeps the card mounted as its removable drive once shown: the
// terminal line (the COM port) that used it takes it again, also on a device
// opened anew after Close, for an upload and a download. Another card in
// its place (the same drive, its own database) is no card of the line: the
// upload and the download are refused by name, and its files stay.
TEST(Roads, SdCardThatStaysMountedIsTheComPortsAsItsLastExchangeLeftIt) {
    Rig rig;
    const std::string cardWin = winrig::windowsPath(winrig::newFolder("card"));
    CreateDirectoryA((cardWin + "\\DK").c_str(), nullptr);
    CreateDirectoryA((cardWin + "\\DK\\DBF").c_str(), nullptr);
    const std::string drivesUnix = winrig::rigTmp() + "/drives.txt";
    const std::string drives = winrig::windowsPath(drivesUnix);
    winrig::writeFile(drives, "fixed C:\n");

    SimState state = goodsTerminal();
    state.databases[2].onSD = true;
    state.values["cardMountTable"] = escaped(drivesUnix);
    state.values["cardMountLine"] = escaped("removable " + cardWin);
    state.values["cardStaysMounted"] = "1";
    Simulator q4(rig, "tam_sim_q4", {"--state", state.file("sdstays.state")});
    Driver driver(u"en_US", windll::testHooksDllPath());
    driver.hook("mount-table", drives);
    driver.hook("card-waits", "0 1");
    driver.configureSerial(q4.comPort());
    goodsSettings(driver);
    const std::string db0 = cardWin + "\\DK\\DBF\\DBF02.DB0", db1 = cardWin + "\\DK\\DBF\\DBF02.DB1";
    const auto recordCount = [&] {
        const std::string bytes = winrig::readFile(db0);
        dbfcheck::Header header;
        uint64_t count = 0;
        EXPECT_EQ(dbfcheck::checkRecordFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), &header, &count), "");
        return count;
    };

    long id = driver.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(driver.upload(id, goodsXml(0, 5), "last")) << driver.lastError().code;
    ASSERT_EQ(recordCount(), 5u);
    const std::string otherDb0 = winrig::readFile(db0), otherDb1 = winrig::readFile(db1);
    ASSERT_TRUE(driver.close(id));

    id = driver.open();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(driver.upload(id, goodsXml(10, 13), "last")) << driver.lastError().code;
    EXPECT_EQ(recordCount(), 3u);
    ASSERT_TRUE(driver.close(id));
    id = driver.open();
    ASSERT_GT(id, 0);
    std::string xml;
    ASSERT_TRUE(driver.download(id, xml)) << driver.lastError().code;
    EXPECT_EQ(parseTable(xml).size(), 3u);

    // Another card on the same drive: the database the first upload left.
    winrig::writeFile(db0, otherDb0);
    winrig::writeFile(db1, otherDb1);
    xml.clear();
    EXPECT_FALSE(driver.download(id, xml));
    EXPECT_EQ(driver.lastError().code, 928);
    EXPECT_FALSE(driver.upload(id, goodsXml(20, 22), "last"));
    const windll::LastError error = driver.lastError();
    EXPECT_EQ(error.code, 928);
    const std::wstring folder(cardWin.begin(), cardWin.end());
    EXPECT_NE(error.text.find(L"(DK/DBF is on: " + folder + L"\\DK\\DBF\\). Take the card out"), std::wstring::npos);
    EXPECT_EQ(winrig::readFile(db0), otherDb0);
    EXPECT_EQ(winrig::readFile(db1), otherDb1);
    ASSERT_TRUE(driver.close(id));
}

// ---------------------------------------------------------------- tasks and firmware

TEST(Roads, TaskGoesUpAndComesBackIntoTheSameFileOverTheComPort) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4");
    const std::string folder = winrig::windowsPath(winrig::newFolder("task"));
    // A Cyrillic file name: the paths reach the driver as UTF-8 and open as such.
    const std::wstring taskPath = std::wstring(folder.begin(), folder.end()) + L"\\задача.DKX";
    const std::wstring backPath = std::wstring(folder.begin(), folder.end()) + L"\\назад.DKX";
    const std::string original = tasktest::expectedHeader("2105") + tasktest::sampleImage(20000);
    {
        std::FILE* f = _wfopen(taskPath.c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(original.data(), 1, original.size(), f);
        std::fclose(f);
    }
    Driver driver;
    ASSERT_GT(driver.openCom(q4.comPort()), 0) << driver.lastError().code;
    ASSERT_TRUE(driver.withPath(u"WQTUploadTask", taskPath)) << driver.lastError().code;
    EXPECT_FALSE(SimState::parse(q4.dump()).values["task"].empty());
    ASSERT_TRUE(driver.withPath(u"WQTDownloadTask", backPath)) << driver.lastError().code;
    std::string back;
    {
        std::FILE* f = _wfopen(backPath.c_str(), L"rb");
        ASSERT_NE(f, nullptr);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            back.append(chunk, n);
        std::fclose(f);
    }
    EXPECT_EQ(back, original);
}

TEST(Roads, FirmwareGoesUpOverTheComPort) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4");
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += ":10" + std::to_string(1000 + i) + "00FFEE\n";
    content += "END";
    const std::string path = winrig::windowsPath(winrig::newFolder("fw")) + "\\fw.SHX";
    winrig::writeFile(path, content);
    Driver driver;
    ASSERT_GT(driver.openCom(q4.comPort()), 0);
    ASSERT_TRUE(driver.withPath(u"WQTUploadFirmware", std::wstring(path.begin(), path.end())))
        << driver.lastError().code;
    ASSERT_TRUE(driver.ok(u"WQTPingWQT"));
    const SimState s = SimState::parse(q4.dump());
    EXPECT_EQ(s.values.at("firmwareUploads"), "1");
    EXPECT_EQ(s.values.at("firmwareSize"), std::to_string(content.size()));
}

}  // namespace
