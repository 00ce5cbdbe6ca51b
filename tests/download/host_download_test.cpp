// The driver library loaded as the host loads it: DownloadTable gives back,
// as table XML that an XML parser reads, exactly the records put into the
// simulated terminals (LAN terminal, Q4 terminal on a pty, RDP relay, SD card), under a
// UTF-8 and under the C process locale; text files go through
// WQTFileToBase and come back unchanged through WQTBaseToFile.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DBFCreator.h"
#include "DownloadTestSupport.h"
#include "LanDevice/LanRequest.h"
#include "HostLoader.h"
#include "LanTerminal.h"
#include "PtyTerminal.h"
#include "RdpRelay.h"
#include "SimTerminal.h"

namespace {

using testhost::CallResult;
using testhost::HostValue;
using testhost::Text;

// The serial time-out (Delay): the simulator's thread must answer within it,
// also on a busy machine; a read it misses counts towards the resends.
constexpr int kDelayMs = 100;

Text u16(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }
// Host text of a wide text whose characters all lie in the BMP.
Text host(const std::wstring& text) { return Text(text.begin(), text.end()); }

sim::TerminalState sampleState() {
    sim::TerminalState s = sim::defaultState();
    s.databases[1].records = dltest::sampleDatabase();
    s.documents[1].records = dltest::sampleDocument();
    return s;
}

// The command road's terminal in the other form its answers may take: a
// count shows the whole command, with its number ("ACK5GREC01"). The roads
// of the tests below: 0 LAN, 1 the command road, 2 the relay, 3 the command
// road with this terminal.
sim::TerminalState wholeCommandShown(sim::TerminalState s) {
    s.echo = sim::Echo::Whole;
    return s;
}
constexpr int kRoads = 4;

std::vector<dltest::XmlRecord> fixedMap(const std::vector<std::string>& records, bool document) {
    std::vector<dltest::XmlRecord> out;
    for (const auto& r : records) {
        auto f = dltest::splitAt(r, ';');
        f.resize(8);
        out.push_back({{"BarCode", dltest::expectedValue(f[0])},
                       {"Quantity", dltest::expectedValue(f[document ? 1 : 3])}});
    }
    return out;
}

// The process locale for one test; the one before comes back afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : before_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, before_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string before_;
    bool ok_ = false;
};

class Driver {
public:
    Driver() : library(TAMSEL_PATH), component(library, u"Tamsel", memory, connection) {}
    ~Driver() { EXPECT_TRUE(memory.clean()) << memory.report(); }

    CallResult call(const Text& method, const std::vector<HostValue>& params) {
        CallResult result = component.call(method, params);
        EXPECT_TRUE(result.ok) << testhost::toUtf8(method);
        return result;
    }
    void set(const std::string& key, const HostValue& value) {
        EXPECT_TRUE(call(u"SetParameter", {HostValue::string(u16(key)), value}).result.flag) << key;
    }
    void setNumber(const std::string& key, long value) { set(key, HostValue::i4(static_cast<int32_t>(value))); }
    void setText(const std::string& key, const std::string& value) { set(key, HostValue::string(u16(value))); }
    long open() {
        const CallResult r = call(u"Open", {HostValue::i4(-1)});
        EXPECT_TRUE(r.result.flag) << lastCode();
        return r.result.flag ? static_cast<long>(r.params[0].integer) : -1;
    }
    // DownloadTable: true and the XML, or false.
    bool download(long id, std::string& xml) {
        const CallResult r = call(u"DownloadTable", {HostValue::i4(static_cast<int32_t>(id)), HostValue::empty()});
        if (!r.result.flag) return false;
        EXPECT_EQ(r.params[1].type, BaseNativeAPI::VTYPE_PSTR);
        xml = r.params[1].bytes;
        return true;
    }
    bool wqt(const Text& method, long number, const std::string& path) {
        return call(method, {HostValue::i4(static_cast<int32_t>(number)), HostValue::string(u16(path))}).result.flag;
    }
    long lastCode() {
        return static_cast<long>(call(u"GetLastError", {HostValue::empty()}).result.integer);
    }
    // The last error's text (UTF-8); English after english().
    std::string lastText() {
        const CallResult r = call(u"GetLastError", {HostValue::empty()});
        return r.params.empty() ? std::string() : testhost::toUtf8(r.params[0].text);
    }
    void english() { component.setLocale(u"en_US"); }
    bool choose(long id) { return call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag; }

    void configureLan(uint16_t port) {
        setNumber("DeviceModel", 2);
        setText("LANIPAddr", "127.0.0.1");
        setNumber("LANTCPPort", port);
        setNumber("LANDelimeterDB", ';');
        setNumber("LANDelimeterDF", ';');
    }
    // The relay: its port name selects it, and it reports the delimiters.
    void configureRelay(uint16_t port) {
        setNumber("DeviceModel", 1);
        setText("COMPort", "ZRC");
        setText("RDPServerAddr", "127.0.0.1");
        setNumber("RDPServerPort", port);
    }
    void configureSerial(const std::string& port) {
        setNumber("DeviceModel", 1);
        setText("COMPort", port);
        setNumber("Delay", kDelayMs);
    }

    testhost::AddInLibrary library;
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    testhost::Component component;
};

struct LanSim {
    explicit LanSim(sim::TerminalState state = sampleState()) : terminal(std::move(state)), lan(terminal, options()) {
        EXPECT_TRUE(lan.start()) << lan.error();
    }
    static sim::LanTerminal::Options options() { return sim::LanTerminal::Options::freePortNoDiscovery(); }
    sim::Terminal terminal;
    sim::LanTerminal lan;
};

struct RelaySim {
    explicit RelaySim(sim::TerminalState state = sampleState())
        : terminal(std::move(state)), relay(terminal, sim::RdpRelay::Options{}) {
        EXPECT_TRUE(relay.start()) << relay.error();
    }
    sim::Terminal terminal;
    sim::RdpRelay relay;
};

struct PtySim {
    explicit PtySim(sim::TerminalState state = sampleState()) : terminal(std::move(state)), pty(terminal, {}) {
        EXPECT_TRUE(pty.start()) << pty.error();
    }
    sim::Terminal terminal;
    sim::PtyTerminal pty;
};

// The terminal's SD card in <dir>/card (with its folder DK/DBF), mounted in
// the mount table <dir>/mounts while the terminal is in disk mode.
struct Card {
    Card() {
        ::mkdir(root().c_str(), 0700);
        ::mkdir((root() + "/DK").c_str(), 0700);
        ::mkdir((root() + "/DK/DBF").c_str(), 0700);
        dltest::writeFile(mounts(), "");
    }
    void showOn(sim::TerminalState& state) const {
        state.cardMountTable = mounts();
        state.cardMountLine = "/dev/sdz1 " + root() + " vfat rw 0 0";
    }
    // The terminal keeps `database` on this card and shows it after OPSD.
    void holds(sim::TerminalState& state, int database) const {
        state.databases[database].onSD = true;
        showOn(state);
    }
    // The driver reads this card's mount table and talks to the Q4 terminal.
    void attach(Driver& driver, const PtySim& q4) const {
        driver.library.testHook("mount-table", mounts());
        driver.configureSerial(q4.pty.slavePath());
    }
    std::string root() const { return dir.file("card"); }
    std::string mounts() const { return dir.file("mounts"); }
    std::string file(const std::string& name) const { return root() + "/DK/DBF/" + name; }
    dltest::TempDir dir;
};

// ---------------------------------------------------------------- every road, two locales

class DownloadTableLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(DownloadTableLocale, LanRelayAndCommandRoadsGiveBackTheRecordsPutIn) {
    Driver driver;
    const LocaleScope locale(GetParam());
    ASSERT_TRUE(locale.ok()) << GetParam();
    for (int road = 0; road < kRoads; ++road) {
        LanSim lan;
        PtySim q4(road == 3 ? wholeCommandShown(sampleState()) : sampleState());
        RelaySim relay;
        if (road == 0) driver.configureLan(lan.lan.tcpPort());
        else if (road == 2) driver.configureRelay(relay.relay.port());
        else driver.configureSerial(q4.pty.slavePath());
        for (long dbSrc : {1L, 101L}) {
            driver.setNumber("DBSrc", dbSrc);
            const long id = driver.open();
            ASSERT_GT(id, 0);
            std::string xml;
            ASSERT_TRUE(driver.download(id, xml)) << "road " << road << " source " << dbSrc << " error "
                                                  << driver.lastCode();
            const bool document = dbSrc > 100;
            EXPECT_EQ(dltest::parseTable(xml),
                      fixedMap(document ? dltest::sampleDocument() : dltest::sampleDatabase(), document))
                << "road " << road;
            EXPECT_TRUE(driver.call(u"Close", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
        }
    }
}

// A goods record uploaded by the host and downloaded again comes back with
// the same texts: the driver sends Windows-1251 and reads Windows-1251,
// whatever the process locale.
TEST_P(DownloadTableLocale, UploadedRecordsComeBackUnchanged) {
    Driver driver;
    const LocaleScope locale(GetParam());
    ASSERT_TRUE(locale.ok()) << GetParam();
    const std::wstring goods =
        L"<Table>"
        L"<Record BarCode=\"4600000000011\" Name=\"Молоко &quot;Весёлый молочник&quot; &amp; &lt;сливки&gt;\" "
        L"Price=\"12.50\" Quantity=\"3\"/>"
        L"<Record BarCode=\"2000000000022\" Name=\"Ёжик №5 'в тумане'\" Price=\"7\" Quantity=\"10\"/>"
        L"</Table>";
    const std::vector<dltest::XmlRecord> expected = {
        {{"BarCode", "4600000000011"}, {"Name", "Молоко \"Весёлый молочник\" & <сливки>"}, {"Price", "12.50"},
         {"Quantity", "3"}},
        {{"BarCode", "2000000000022"}, {"Name", "Ёжик №5 'в тумане'"}, {"Price", "7"}, {"Quantity", "10"}},
    };
    // A database of eight fields: the upload map names a field at every position.
    sim::TerminalState state = sim::defaultState();
    state.databases[2].fieldCount = 8;
    state.databases[2].fieldLength = {13, 60, 8, 6, 1, 1, 1, 1};
    for (int road = 0; road < 2; ++road) {
        LanSim lan(state);
        PtySim q4(state);
        if (road == 0) driver.configureLan(lan.lan.tcpPort());
        else driver.configureSerial(q4.pty.slavePath());
        driver.setNumber("DBDest", 2);
        driver.setNumber("DBSrc", 2);
        driver.set("CustomFields", HostValue::boolean(true));
        const long map[8] = {0, 1, 6, 7, 8, 8, 8, 8};
        for (int i = 0; i < 8; ++i) {
            driver.setNumber("UF_" + std::to_string(i), map[i]);
            driver.setNumber("DF_" + std::to_string(i), map[i]);
        }
        const long id = driver.open();
        ASSERT_GT(id, 0);
        const CallResult up = driver.call(u"UploadTable", {HostValue::i4(static_cast<int32_t>(id)),
                                                          HostValue::string(host(goods)), HostValue::string(u"last")});
        ASSERT_TRUE(up.result.flag) << "road " << road << " error " << driver.lastCode();
        std::string xml;
        ASSERT_TRUE(driver.download(id, xml)) << "road " << road << " error " << driver.lastCode();
        EXPECT_EQ(dltest::parseTable(xml), expected) << "road " << road << "\n" << xml;
        driver.call(u"Close", {HostValue::i4(static_cast<int32_t>(id))});
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, DownloadTableLocale, ::testing::Values("C.UTF-8", "C"));

TEST(DownloadTable, SdCardRoadThroughTheHost) {
    Card card;
    {
        const std::vector<int> lengths = {13, 40, 8, 6};
        DBFCreator creator("DBF01");
        ASSERT_EQ(creator.createDBF(13 + 40 + 8 + 6 + 3), 0);
        for (const auto& r : dltest::sampleDatabase()) {
            auto f = dltest::splitAt(r, ';');
            std::string padded;
            for (std::size_t i = 0; i < lengths.size(); ++i) {
                std::string field = f[i];
                field.resize(static_cast<std::size_t>(lengths[i]), ' ');
                padded += (i ? ";" : "") + field;
            }
            ASSERT_EQ(creator.addMember(padded.data(), padded.size()), 1);
        }
        const DBFImage& image = creator.recordImage();
        dltest::writeFile(card.file("DBF01.DB0"), std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    }

    sim::TerminalState state = sampleState();
    card.holds(state, 1);
    PtySim q4(state);
    Driver driver;
    card.attach(driver, q4);
    driver.setNumber("DBDest", 1);
    driver.setNumber("DBSrc", 1);
    const long id = driver.open();
    std::string xml;
    ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
    EXPECT_EQ(dltest::parseTable(xml), fixedMap(dltest::sampleDatabase(), false));
}

// A LAN terminal that ends its lines with CR LF: the CR is part of the line
// end, not of the last field (the host reads the quantity as a number).
TEST(DownloadTable, CrLfLineEndsOnTheLan) {
    sim::TerminalState state = sampleState();
    state.databases[1].records = {"4600000000011;milk;1.50;42\r", "2000000000022;tea;2;7\r"};
    LanSim lan(state);
    Driver driver;
    driver.configureLan(lan.lan.tcpPort());
    driver.setNumber("DBSrc", 1);
    const long id = driver.open();
    std::string xml;
    ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
    EXPECT_EQ(xml.find("&#13;"), std::string::npos) << xml;
    const std::vector<dltest::XmlRecord> expected = {
        {{"BarCode", "4600000000011"}, {"Quantity", "42"}},
        {{"BarCode", "2000000000022"}, {"Quantity", "7"}},
    };
    EXPECT_EQ(dltest::parseTable(xml), expected);
}

TEST(DownloadTable, ClearOnUploadClearsADocumentThatArrivedAndNeverADatabase) {
    Driver driver;
    LanSim lan;
    driver.configureLan(lan.lan.tcpPort());
    driver.set("ClearOnUploadFD", HostValue::boolean(true));
    for (long dbSrc : {1L, 101L}) {
        driver.setNumber("DBSrc", dbSrc);
        const long id = driver.open();
        std::string xml;
        ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
        driver.call(u"Close", {HostValue::i4(static_cast<int32_t>(id))});
    }
    const sim::TerminalState after = lan.terminal.snapshot();
    EXPECT_EQ(after.databases.at(1).records, dltest::sampleDatabase());
    EXPECT_TRUE(after.documents.at(1).records.empty());
}

TEST(DownloadTable, FailuresKeepTheOutParameterAndReportTheError) {
    Driver driver;
    const CallResult missing = driver.call(u"DownloadTable", {HostValue::i4(4711), HostValue::string(u"keep")});
    EXPECT_FALSE(missing.result.flag);
    EXPECT_FALSE(missing.written[1]);
    EXPECT_EQ(driver.lastCode(), 909);

    PtySim q4;
    driver.configureSerial(q4.pty.slavePath());
    driver.setNumber("DBSrc", 109);  // no such document on the terminal
    const long id = driver.open();
    const CallResult r =
        driver.call(u"DownloadTable", {HostValue::i4(static_cast<int32_t>(id)), HostValue::string(u"keep")});
    EXPECT_FALSE(r.result.flag);
    EXPECT_FALSE(r.written[1]);
    EXPECT_EQ(driver.lastCode(), 3);  // the terminal's "ERR03"
}

// ---------------------------------------------------------------- text files

TEST(TextFiles, FileToBaseAndBaseToFileRoundTripOnTheLanRelayAndCommandRoads) {
    // Windows-1251 text with Cyrillic, quotes, ampersands and angle brackets,
    // and an empty field, which keeps its place both ways.
    const std::vector<std::string> lines = {
        "4600000000011;" + dltest::cp1251(L"Сыр \"Российский\" <весовой>") + ";1",
        "AB&CD;" + dltest::cp1251(L"ёЁ №") + ";2",
        "29;;3",
    };
    dltest::TempDir dir;
    dltest::writeFile(dir.file("in.txt"), dltest::joinLines(lines));
    for (int road = 0; road < kRoads; ++road) {
        sim::TerminalState state = sim::defaultState();
        LanSim lan(state);
        PtySim q4(road == 3 ? wholeCommandShown(state) : state);
        RelaySim relay(state);
        Driver driver;
        if (road == 0) driver.configureLan(lan.lan.tcpPort());
        else if (road == 2) driver.configureRelay(relay.relay.port());
        else driver.configureSerial(q4.pty.slavePath());
        const long id = driver.open();
        ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
        ASSERT_TRUE(driver.wqt(u"WQTFileToBase", 2, dir.file("in.txt"))) << "road " << road << " " << driver.lastCode();
        const std::string out = dir.file("out" + std::to_string(road) + ".txt");
        ASSERT_TRUE(driver.wqt(u"WQTBaseToFile", 2, out)) << "road " << road << " " << driver.lastCode();
        EXPECT_EQ(dltest::readFile(out), dltest::joinLines(lines)) << "road " << road;
    }
}

// A database download to a file that fails, before the terminal sends
// anything or midway, reports the terminal's error and leaves the file that
// was there as it was; a download that ends replaces it.
TEST(TextFiles, FailedBaseToFileLeavesTheOldFile) {
    Card card;  // without the database file
    const dltest::TempDir& dir = card.dir;
    const std::string out = dir.file("db.txt");
    const std::string old = "the user's earlier download\n";
    const struct {
        const char* what;
        sim::Fault fault;
        int database;
        long code;
    } cases[] = {
        {"SGDB refused", sim::fault(sim::Fault::Err, 1, "SGDB", 7), 1, 7},
        {"ERR midway", sim::fault(sim::Fault::Err, 1, "NGDB2", 12), 1, 12},
        {"silence midway", sim::fault(sim::Fault::Silence, 200, "NGDB1"), 1, 33},
        {"no database file on the card", sim::Fault{}, 2, 924},
    };
    for (const auto& c : cases) {
        sim::TerminalState state = sampleState();
        card.holds(state, 2);
        PtySim q4(state);
        if (c.fault.count > 0 && !c.fault.prefix.empty()) q4.pty.line().addFault(c.fault);
        Driver driver;
        card.attach(driver, q4);
        const long id = driver.open();
        ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
        dltest::writeFile(out, old);
        EXPECT_FALSE(driver.wqt(u"WQTBaseToFile", c.database, out)) << c.what;
        EXPECT_EQ(driver.lastCode(), c.code) << c.what;
        EXPECT_EQ(dltest::readFile(out), old) << c.what;

        q4.pty.line().clearFaults();
        ASSERT_TRUE(driver.wqt(u"WQTBaseToFile", 1, out)) << c.what << " " << driver.lastCode();
        EXPECT_EQ(dltest::readFile(out), dltest::joinLines(dltest::sampleDatabase())) << c.what;
    }
    // No temporary file is left beside the target.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "card", "db.txt", "mounts"}));
}

// Each file upload splits its lines at the delimiter of the database it
// writes, and an SD-card database file gets that database's field lengths,
// whatever database the device wrote before.
TEST(TextFiles, FileToBaseUsesTheParametersOfTheDatabaseWritten) {
    Card card;
    const dltest::TempDir& dir = card.dir;
    dltest::writeFile(dir.file("semicolon.txt"), "a;b\n");
    dltest::writeFile(dir.file("comma.txt"), "x,y;z\n");
    sim::TerminalState state = sim::defaultState();
    state.databases[2].delimiter = ",";
    state.databases[3].delimiter = ",";
    state.databases[3].fieldCount = 3;
    state.databases[3].fieldLength = {{10, 5, 7, 0, 0, 0, 0, 0}};
    card.holds(state, 3);
    PtySim q4(state);
    Driver driver;
    card.attach(driver, q4);
    const long id = driver.open();
    ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);

    ASSERT_TRUE(driver.wqt(u"WQTFileToBase", 1, dir.file("semicolon.txt"))) << driver.lastCode();
    ASSERT_TRUE(driver.wqt(u"WQTFileToBase", 2, dir.file("comma.txt"))) << driver.lastCode();
    EXPECT_EQ(q4.terminal.snapshot().databases.at(2).records, (std::vector<std::string>{"x,y;z"}));

    ASSERT_TRUE(driver.wqt(u"WQTFileToBase", 1, dir.file("semicolon.txt"))) << driver.lastCode();
    ASSERT_TRUE(driver.wqt(u"WQTFileToBase", 3, dir.file("comma.txt"))) << driver.lastCode();
    const std::string db0 = dltest::readFile(card.file("DBF03.DB0"));
    ASSERT_EQ(db0.size(), 1024u + 24u);  // one record of 10 + 5 + 7 and two delimiters
    EXPECT_EQ(db0.substr(1024), "x         ,y;z  ,       ");
}

TEST(TextFiles, DocumentToFileOnTheLanRelayAndCommandRoads) {
    dltest::TempDir dir;
    for (int road = 0; road < kRoads; ++road) {
        LanSim lan;
        PtySim q4(road == 3 ? wholeCommandShown(sampleState()) : sampleState());
        RelaySim relay;
        Driver driver;
        if (road == 0) driver.configureLan(lan.lan.tcpPort());
        else if (road == 2) driver.configureRelay(relay.relay.port());
        else driver.configureSerial(q4.pty.slavePath());
        const long id = driver.open();
        ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
        const std::string out = dir.file("doc" + std::to_string(road) + ".txt");
        ASSERT_TRUE(driver.wqt(u"WQTDocToFile", 1, out)) << "road " << road << " " << driver.lastCode();
        EXPECT_EQ(dltest::readFile(out), dltest::joinLines(dltest::sampleDocument())) << "road " << road;
        EXPECT_FALSE(driver.wqt(u"WQTDocToFile", 1, "/nonexistent-folder-of-the-test/doc.txt"));
        EXPECT_EQ(driver.lastCode(), 919);
    }
}

// ---------------------------------------------------------------- empty fields

// An empty field keeps its place on every road: the record with no name
// gives its price and quantity in their own attributes, and a record that
// begins with its delimiter keeps its empty barcode; the text file keeps
// the empty column.
TEST(DownloadTable, EmptyFieldsKeepTheirPlaceOnEveryRoad) {
    const std::vector<std::string> records = {"4600000000003;;12.50;3", ";name only;1;2"};
    const std::vector<dltest::XmlRecord> expected = {
        {{"BarCode", "4600000000003"}, {"Name", ""}, {"Price", "12.50"}, {"Quantity", "3"}},
        {{"BarCode", ""}, {"Name", "name only"}, {"Price", "1"}, {"Quantity", "2"}},
    };
    for (int road = 0; road < 4; ++road) {  // LAN, Q4, relay, SD card
        SCOPED_TRACE(road);
        Card card;
        sim::TerminalState state = sim::defaultState();
        state.databases[1].records = records;
        if (road == 3) {
            card.holds(state, 1);
            dltest::writeFile(card.file("DBF01.DB0"), dltest::cardRecordFile(records, 30));
        }
        LanSim lan(state);
        PtySim q4(state);
        RelaySim relay(state);
        Driver driver;
        driver.library.testHook("mount-table", card.mounts());
        if (road == 0) driver.configureLan(lan.lan.tcpPort());
        else if (road == 2) driver.configureRelay(relay.relay.port());
        else driver.configureSerial(q4.pty.slavePath());
        driver.set("CustomFields", HostValue::boolean(true));
        const long map[8] = {0, 1, 6, 7, 8, 8, 8, 8};
        for (int i = 0; i < 8; ++i) driver.setNumber("DF_" + std::to_string(i), map[i]);
        driver.setNumber("DBDest", 1);
        driver.setNumber("DBSrc", 1);
        const long id = driver.open();
        std::string xml;
        ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
        EXPECT_EQ(dltest::parseTable(xml), expected) << xml;
        if (road == 1 || road == 3) {
            ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
            const std::string out = card.dir.file("db.txt");
            ASSERT_TRUE(driver.wqt(u"WQTBaseToFile", 1, out)) << driver.lastCode();
            const std::string padding = road == 3 ? std::string(30 - 22, ' ') : std::string();
            EXPECT_EQ(dltest::readFile(out), "4600000000003;;12.50;3" + padding + "\n;name only;1;2" +
                                                 std::string(road == 3 ? 30 - 14 : 0, ' ') + "\n");
        }
    }
}

// ---------------------------------------------------------------- broken or refused downloads

sim::TerminalState fiveRecords() {
    sim::TerminalState s = sim::defaultState();
    s.databases[1].records = {"1;a;1;1", "2;b;2;2", "3;c;3;3", "4;d;4;4", "5;e;5;5"};
    s.documents[1].records = {"1;1", "2;2", "3;3", "4;4", "5;5"};
    return s;
}

// "OVR" at the third of five records: the transfer was broken off.
sim::Fault ovrAtTheThird(bool document) {
    sim::Fault f = sim::fault(sim::Fault::Ovr, 1, document ? "NGDF" : "NGDB");
    f.after = 2;
    return f;
}

// A terminal that ends the reading before the records it counted has broken
// the transfer off: the download fails with 910, ClearOnUploadFD clears
// nothing, and every record stays on the terminal.
TEST(BrokenDownloads, AnEarlyOvrOnTheCommandRoadIsNoTable) {
    for (long dbSrc : {1L, 101L}) {
        SCOPED_TRACE(dbSrc);
        PtySim q4(fiveRecords());
        q4.pty.line().addFault(ovrAtTheThird(dbSrc > 100));
        Driver driver;
        driver.configureSerial(q4.pty.slavePath());
        driver.set("ClearOnUploadFD", HostValue::boolean(true));
        driver.setNumber("DBSrc", dbSrc);
        const long id = driver.open();
        std::string xml;
        EXPECT_FALSE(driver.download(id, xml));
        EXPECT_EQ(driver.lastCode(), 910);
        for (const std::string& c : q4.pty.line().commands()) EXPECT_NE(c.compare(0, 2, "CL"), 0) << c;
        EXPECT_EQ(q4.terminal.snapshot().documents.at(1).records.size(), 5u);
        EXPECT_EQ(q4.terminal.snapshot().databases.at(1).records.size(), 5u);
    }
}

// A download to a text file that does not come whole keeps the user's file
// as it was, and every failure says why: the same early "OVR" (910), a
// document the terminal reports empty (404).
TEST(BrokenDownloads, TextFilesKeepTheFileThatWasThere) {
    dltest::TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string old = "the user's file\n";
    for (bool document : {false, true}) {
        SCOPED_TRACE(document);
        PtySim q4(fiveRecords());
        q4.pty.line().addFault(ovrAtTheThird(document));
        Driver driver;
        driver.configureSerial(q4.pty.slavePath());
        const long id = driver.open();
        ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
        dltest::writeFile(out, old);
        EXPECT_FALSE(driver.wqt(document ? u"WQTDocToFile" : u"WQTBaseToFile", 1, out));
        EXPECT_EQ(driver.lastCode(), 910);
        EXPECT_EQ(dltest::readFile(out), old);
    }
    PtySim q4(sim::defaultState());  // document 1 holds no record
    Driver driver;
    driver.configureSerial(q4.pty.slavePath());
    const long id = driver.open();
    ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
    EXPECT_FALSE(driver.wqt(u"WQTDocToFile", 1, out));
    EXPECT_EQ(driver.lastCode(), 404);
    EXPECT_EQ(dltest::readFile(out), old);
    // No temporary file is left beside the target.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "out.txt"}));
}

// LAN answers that are no table: an error status with data after it (the
// terminal's text about the error), the answer to another request (another
// index), a header that announces fewer bytes than the terminal sends or more
// than a table holds. Each
// is a failure with its error, nothing is cleared afterwards, and a text
// file stays as it was.
TEST(BrokenDownloads, LanAnswersThatAreNoTable) {
    const struct {
        const char* what;
        sim::LanTerminal::Fault fault;
        long code;
    } cases[] = {
        {"status 11 with a text", sim::LanTerminal::Fault::ErrorWithText, 402},
        {"another request's index", sim::LanTerminal::Fault::OtherIndex, 407},
        {"fewer bytes announced than sent", sim::LanTerminal::Fault::ShortLength, 407},
        {"more bytes announced than a table holds", sim::LanTerminal::Fault::HugeLength, 407},
    };
    dltest::TempDir dir;
    const std::string out = dir.file("out.txt");
    const std::string old = "the user's file\n";
    for (const auto& c : cases) {
        for (long dbSrc : {1L, 101L}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(dbSrc));
            LanSim lan;
            lan.lan.setFault(c.fault);
            Driver driver;
            driver.configureLan(lan.lan.tcpPort());
            driver.set("ClearOnUploadFD", HostValue::boolean(true));
            driver.setNumber("DBSrc", dbSrc);
            const long id = driver.open();
            std::string xml;
            EXPECT_FALSE(driver.download(id, xml)) << xml;
            EXPECT_EQ(driver.lastCode(), c.code);
            for (const LANRequest& r : lan.lan.requests()) {
                EXPECT_NE(r.command, LANRequest::ClearDocument);
                EXPECT_NE(r.command, LANRequest::ClearDatabase);
            }
            EXPECT_EQ(lan.terminal.snapshot().documents.at(1).records, dltest::sampleDocument());

            ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
            dltest::writeFile(out, old);
            EXPECT_FALSE(driver.wqt(dbSrc > 100 ? u"WQTDocToFile" : u"WQTBaseToFile", 1, out));
            EXPECT_EQ(driver.lastCode(), c.code);
            EXPECT_EQ(dltest::readFile(out), old);
        }
    }
}

// An SD database file that ends within its last record is reported, not
// read as a database one record shorter.
TEST(BrokenDownloads, ACardFileCutWithinARecordIsAnError) {
    Card card;
    std::string file = dltest::cardRecordFile({"1;a;1;1", "2;b;2;2", "3;c;3;3"}, 20);
    file.resize(file.size() - 7);
    dltest::writeFile(card.file("DBF01.DB0"), file);
    sim::TerminalState state = sim::defaultState();
    card.holds(state, 1);
    PtySim q4(state);
    Driver driver;
    card.attach(driver, q4);
    driver.setNumber("DBDest", 1);
    driver.setNumber("DBSrc", 1);
    const long id = driver.open();
    std::string xml;
    EXPECT_FALSE(driver.download(id, xml));
    EXPECT_EQ(driver.lastCode(), 929);
    ASSERT_TRUE(driver.call(u"WQTChooseWQT", {HostValue::i4(static_cast<int32_t>(id))}).result.flag);
    const std::string out = card.dir.file("db.txt");
    dltest::writeFile(out, "kept\n");
    EXPECT_FALSE(driver.wqt(u"WQTBaseToFile", 1, out));
    EXPECT_EQ(driver.lastCode(), 929);
    EXPECT_EQ(dltest::readFile(out), "kept\n");
}

// The card read is the one the terminal showed after "OPSD": another disk
// with a database folder mounted before (another terminal's card, listed
// first) is never read.
TEST(DownloadTable, OnlyTheCardThatAppearedIsRead) {
    Card card;
    dltest::writeFile(card.file("DBF01.DB0"), dltest::cardRecordFile({"ours;1;1;7"}, 20));
    const std::string other = card.dir.file("other");
    ::mkdir(other.c_str(), 0700);
    ::mkdir((other + "/DK").c_str(), 0700);
    ::mkdir((other + "/DK/DBF").c_str(), 0700);
    dltest::writeFile(other + "/DK/DBF/DBF01.DB0", dltest::cardRecordFile({"theirs;2;2;9"}, 20));
    dltest::writeFile(card.mounts(), "/dev/sdy1 " + other + " vfat rw 0 0\n");
    sim::TerminalState state = sim::defaultState();
    card.holds(state, 1);
    PtySim q4(state);
    Driver driver;
    card.attach(driver, q4);
    driver.setNumber("DBDest", 1);
    driver.setNumber("DBSrc", 1);
    const long id = driver.open();
    std::string xml;
    ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
    EXPECT_EQ(dltest::parseTable(xml), (std::vector<dltest::XmlRecord>{{{"BarCode", "ours"}, {"Quantity", "7"}}}));
}

// ---------------------------------------------------------------- the terminal's count

// A download by commands reads to the terminal's end of data and compares
// what came with what the terminal counted ("GREC"/"GDFC"): records beyond
// the count, or fewer than it, fail every download with 910 naming both
// numbers; no table is given, no document cleared, no file replaced.
TEST(BrokenDownloads, RecordsAndTheCountDisagreeEitherWay) {
    const std::string old = "the user's file\n";
    for (long counted : {3L, 7L}) {
        SCOPED_TRACE("counted " + std::to_string(counted));
        const std::string text = "The terminal counted " + std::to_string(counted) + " records and sent 5";
        dltest::TempDir dir;
        sim::TerminalState state = fiveRecords();
        state.databases[1].countAnswer = counted;
        state.documents[1].countAnswer = counted;
        PtySim q4(state);
        Driver driver;
        driver.english();
        driver.configureSerial(q4.pty.slavePath());
        driver.set("ClearOnUploadFD", HostValue::boolean(true));
        driver.setNumber("DBDest", 1);
        for (long dbSrc : {1L, 101L}) {
            driver.setNumber("DBSrc", dbSrc);
            const long id = driver.open();
            std::string xml;
            EXPECT_FALSE(driver.download(id, xml)) << dbSrc << "\n" << xml;
            EXPECT_EQ(driver.lastCode(), 910) << dbSrc;
            EXPECT_EQ(driver.lastText(), text) << dbSrc;
            driver.call(u"Close", {HostValue::i4(static_cast<int32_t>(id))});
        }
        const long id = driver.open();
        ASSERT_TRUE(driver.choose(id));
        const std::string out = dir.file("out.txt");
        dltest::writeFile(out, old);
        for (const char16_t* method : {u"WQTBaseToFile", u"WQTDocToFile"}) {
            EXPECT_FALSE(driver.wqt(method, 1, out)) << testhost::toUtf8(method);
            EXPECT_EQ(driver.lastCode(), 910) << testhost::toUtf8(method);
            EXPECT_EQ(driver.lastText(), text);
        }
        EXPECT_EQ(dltest::readFile(out), old);
        for (const std::string& c : q4.pty.line().commands()) EXPECT_NE(c.compare(0, 2, "CL"), 0) << c;
        EXPECT_EQ(q4.terminal.snapshot().documents.at(1).records.size(), 5u);
    }
}

// "NAK" to every try of the count: the terminal answered, it did not give the
// count. Every download by commands fails with 931 saying so (not with 33,
// "No answer"), and no reading is opened.
TEST(BrokenDownloads, ARefusedCountIsNamed) {
    const std::string text = "The terminal refused to give its record count";
    dltest::TempDir dir;
    PtySim q4(fiveRecords());
    q4.pty.line().addFault(sim::fault(sim::Fault::Nak, 100000, "GREC"));
    q4.pty.line().addFault(sim::fault(sim::Fault::Nak, 100000, "GDFC"));
    Driver driver;
    driver.english();
    driver.configureSerial(q4.pty.slavePath());
    driver.setNumber("DBDest", 1);
    for (long dbSrc : {1L, 101L}) {
        driver.setNumber("DBSrc", dbSrc);
        const long id = driver.open();
        std::string xml;
        EXPECT_FALSE(driver.download(id, xml)) << dbSrc;
        EXPECT_EQ(driver.lastCode(), 931) << dbSrc;
        EXPECT_EQ(driver.lastText(), text) << dbSrc;
        driver.call(u"Close", {HostValue::i4(static_cast<int32_t>(id))});
    }
    const long id = driver.open();
    ASSERT_TRUE(driver.choose(id));
    const std::string out = dir.file("out.txt");
    for (const char16_t* method : {u"WQTBaseToFile", u"WQTDocToFile"}) {
        EXPECT_FALSE(driver.wqt(method, 1, out)) << testhost::toUtf8(method);
        EXPECT_EQ(driver.lastCode(), 931) << testhost::toUtf8(method);
        EXPECT_EQ(driver.lastText(), text);
    }
    EXPECT_FALSE(dltest::fileExists(out));
    for (const std::string& c : q4.pty.line().commands()) {
        EXPECT_NE(c.compare(0, 4, "SGDB"), 0) << c;
        EXPECT_NE(c.compare(0, 4, "SGDF"), 0) << c;
    }
}

// No count is asked for a database on the SD card: what the terminal would
// answer to "GREC" for it (0, counting its memory, another number, or "NAK")
// is its own affair. DownloadTable and WQTBaseToFile read the card's file
// whole, checked against itself (a file cut within a record is 929),
// whatever the terminal counts.
TEST(DownloadTable, ACardDatabaseIsReadWholeWhateverTheTerminalCounts) {
    std::vector<std::string> records;
    std::string lines;
    for (int i = 1; i <= 300; ++i) {
        const std::string n = std::to_string(i);
        records.push_back("46" + n + ";item " + n + ";" + n + ".50;" + std::to_string(i % 7));
        std::string padded = records.back();
        padded.resize(30, ' ');  // the record's length on the card
        lines += padded + "\n";
    }
    const struct {
        const char* what;
        long counted;  // "GREC" answers this; -1: the records of the card's file
        bool refused;  // "GREC" answered "NAK"
    } cases[] = {{"0, from the terminal's memory", 0, false},
                 {"a count of its own", 7, false},
                 {"the card's records", -1, false},
                 {"refused", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Card card;
        dltest::writeFile(card.file("DBF01.DB0"), dltest::cardRecordFile(records, 30));
        sim::TerminalState state = sim::defaultState();
        state.databases[1].countAnswer = c.counted;
        card.holds(state, 1);
        PtySim q4(state);
        if (c.refused) q4.pty.line().addFault(sim::fault(sim::Fault::Nak, 100000, "GREC"));
        Driver driver;
        driver.english();
        card.attach(driver, q4);
        driver.library.testHook("card-waits", "0 1");
        driver.setNumber("DBDest", 1);
        driver.setNumber("DBSrc", 1);
        const long id = driver.open();
        std::string xml;
        ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode() << " " << driver.lastText();
        EXPECT_EQ(dltest::parseTable(xml), fixedMap(records, false));
        ASSERT_TRUE(driver.choose(id));
        const std::string out = card.dir.file("out.txt");
        ASSERT_TRUE(driver.wqt(u"WQTBaseToFile", 1, out)) << driver.lastCode() << " " << driver.lastText();
        EXPECT_EQ(dltest::readFile(out), lines);
        EXPECT_EQ(q4.terminal.snapshot().usbDiskSwitches, 2);
        for (const std::string& command : q4.pty.line().commands()) EXPECT_NE(command.compare(0, 4, "GREC"), 0);
    }
}

// ---------------------------------------------------------------- a reading left open

std::vector<HostValue> eightOut() { return std::vector<HostValue>(8, HostValue::empty()); }

// Single reads (WQTStartReadRecord, WQTReadRecord; WQTStartReadData,
// WQTReadData) took the first records: a whole download after them still
// starts from the first record, ending the open reading, and a read after
// that fails with its error. An upload left open refuses the download (927).
TEST(DownloadTable, AWholeDownloadStartsFromTheFirstRecord) {
    sim::TerminalState state = fiveRecords();
    state.databases[2].records = state.databases[1].records;
    PtySim q4(state);
    Driver driver;
    driver.configureSerial(q4.pty.slavePath());
    driver.setNumber("DBSrc", 2);
    const long id = driver.open();
    ASSERT_TRUE(driver.choose(id));
    dltest::TempDir dir;
    const std::string out = dir.file("out.txt");

    const auto readTwo = [&](const char16_t* start, const char16_t* read, long number) {
        ASSERT_TRUE(driver.call(start, {HostValue::i4(static_cast<int32_t>(number))}).result.flag) << driver.lastCode();
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(driver.call(read, eightOut()).result.flag) << driver.lastCode();
    };
    readTwo(u"WQTStartReadRecord", u"WQTReadRecord", 2);
    ASSERT_TRUE(driver.wqt(u"WQTBaseToFile", 2, out)) << driver.lastCode();
    EXPECT_EQ(dltest::readFile(out), dltest::joinLines(state.databases[2].records));
    EXPECT_FALSE(driver.call(u"WQTReadRecord", eightOut()).result.flag);
    EXPECT_NE(driver.lastCode(), 0);

    readTwo(u"WQTStartReadRecord", u"WQTReadRecord", 2);
    std::string xml;
    ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
    EXPECT_EQ(dltest::parseTable(xml), fixedMap(state.databases[2].records, false));

    readTwo(u"WQTStartReadData", u"WQTReadData", 1);
    ASSERT_TRUE(driver.wqt(u"WQTDocToFile", 1, out)) << driver.lastCode();
    EXPECT_EQ(dltest::readFile(out), dltest::joinLines(state.documents[1].records));

    // An upload left open (a portion that is not the last): no download
    // goes through it.
    const CallResult up = driver.call(
        u"UploadTable", {HostValue::i4(static_cast<int32_t>(id)),
                         HostValue::string(u"<Table><Record BarCode=\"9\" Quantity=\"1\"/></Table>"),
                         HostValue::string(u"first")});
    ASSERT_TRUE(up.result.flag) << driver.lastCode();
    EXPECT_FALSE(driver.download(id, xml));
    EXPECT_EQ(driver.lastCode(), 927);
    EXPECT_FALSE(driver.wqt(u"WQTBaseToFile", 2, out));
    EXPECT_EQ(driver.lastCode(), 927);
    EXPECT_EQ(dltest::readFile(out), dltest::joinLines(state.documents[1].records));
}

// ---------------------------------------------------------------- records of more than eight fields

// A table row holds eight fields: a record of ten is refused by name (its
// number, its first field and its number of fields) on every road, and
// nothing is cleared after it; a download into a file keeps every field.
// With the delimiter ";", and with the terminal's ";;" (on the command road
// and its card: a LAN terminal's delimiter is the settings' one character,
// the relay's is the one character it gives for the database, and their
// documents' lines are cut at it too).
TEST(DownloadTable, ARecordOfMoreThanEightFieldsIsRefusedByName) {
    const std::vector<std::string> wideFields = {"4600000000017", "Milk", "10", "2", "f5",
                                                 "f6", "f7", "f8", "NINTH", "TENTH"};
    const std::string text =
        "Record 2 of the terminal (field 1 \"4600000000017\") holds 10 fields; a table record holds at most 8";
    const struct {
        std::string delimiter;
        std::vector<int> roads;  // 0 LAN, 1 Q4, 2 relay, 3 SD card
    } forms[] = {{";", {0, 1, 2, 3}}, {";;", {1, 3}}};
    for (const auto& form : forms) {
        for (const int road : form.roads) {
            SCOPED_TRACE("delimiter " + form.delimiter + ", road " + std::to_string(road));
            const std::string wide = sim::joinFields(wideFields, form.delimiter);
            const std::vector<std::string> records = {sim::joinFields({"1", "a", "1", "1"}, form.delimiter), wide};
            Card card;
            sim::TerminalState state = sim::defaultState();
            state.databases[1].delimiter = form.delimiter;
            state.databases[1].records = records;
            state.docDelimiter = form.delimiter;
            state.documents[1].records = {sim::joinFields({"1", "1"}, form.delimiter), wide};
            const unsigned recordLength = 60;
            if (road == 3) {
                card.holds(state, 1);
                dltest::writeFile(card.file("DBF01.DB0"), dltest::cardRecordFile(records, recordLength));
            }
            LanSim lan(state);
            PtySim q4(state);
            RelaySim relay(state);
            Driver driver;
            driver.english();
            driver.library.testHook("mount-table", card.mounts());
            if (road == 0) driver.configureLan(lan.lan.tcpPort());
            else if (road == 2) driver.configureRelay(relay.relay.port());
            else driver.configureSerial(q4.pty.slavePath());
            driver.set("ClearOnUploadFD", HostValue::boolean(true));
            driver.setNumber("DBDest", 1);
            for (long dbSrc : {1L, 101L}) {
                if (road == 3 && dbSrc > 100) continue;
                driver.setNumber("DBSrc", dbSrc);
                const long id = driver.open();
                std::string xml;
                EXPECT_FALSE(driver.download(id, xml)) << dbSrc << "\n" << xml;
                EXPECT_EQ(driver.lastCode(), 926) << dbSrc;
                EXPECT_EQ(driver.lastText(), text) << dbSrc;
                driver.call(u"Close", {HostValue::i4(static_cast<int32_t>(id))});
            }
            for (const sim::Terminal* t : {&lan.terminal, &q4.terminal, &relay.terminal})
                EXPECT_EQ(t->snapshot().documents.at(1).records.size(), 2u);

            const long id = driver.open();
            ASSERT_TRUE(driver.choose(id));
            const std::string out = card.dir.file("db.txt");
            ASSERT_TRUE(driver.wqt(u"WQTBaseToFile", 1, out)) << driver.lastCode();
            std::vector<std::string> lines = records;
            if (road == 3)
                for (std::string& line : lines) line.resize(recordLength, ' ');
            EXPECT_EQ(dltest::readFile(out), dltest::joinLines(lines));
            if (road != 3) {
                ASSERT_TRUE(driver.wqt(u"WQTDocToFile", 1, out)) << driver.lastCode();
                EXPECT_EQ(dltest::readFile(out), dltest::joinLines(state.documents[1].records));
            }
            if (road == 1) {
                // Read by fields into eight parameters: refused by name, not cut;
                // the line read gives it whole.
                const std::string byFields = "The terminal's record (field 1 \"4600000000017\") holds 10 fields; "
                                             "a read by fields gives at most 8";
                for (bool document : {false, true}) {
                    const char16_t* start = document ? u"WQTStartReadData" : u"WQTStartReadRecord";
                    const char16_t* read = document ? u"WQTReadData" : u"WQTReadRecord";
                    ASSERT_TRUE(driver.call(start, {HostValue::i4(1)}).result.flag) << driver.lastCode();
                    EXPECT_TRUE(driver.call(read, eightOut()).result.flag) << driver.lastCode();
                    const CallResult r = driver.call(read, eightOut());
                    EXPECT_FALSE(r.result.flag);
                    EXPECT_EQ(driver.lastCode(), 926);
                    EXPECT_EQ(driver.lastText(), byFields);
                    EXPECT_TRUE(driver.call(u"WQTFinish", {}).result.flag) << driver.lastCode();
                    ASSERT_TRUE(driver.call(start, {HostValue::i4(1)}).result.flag) << driver.lastCode();
                    const std::vector<HostValue> one = {HostValue::empty()};
                    EXPECT_TRUE(driver.call(document ? u"WQTReadDataEx" : u"WQTReadRecordEx", one).result.flag);
                    const CallResult line = driver.call(document ? u"WQTReadDataEx" : u"WQTReadRecordEx", one);
                    ASSERT_TRUE(line.result.flag) << driver.lastCode();
                    EXPECT_EQ(testhost::toUtf8(line.params[0].text), wide);
                    EXPECT_TRUE(driver.call(u"WQTFinish", {}).result.flag) << driver.lastCode();
                }
            }
        }
    }
}

// ---------------------------------------------------------------- the terminal's delimiter

// A terminal that reports a delimiter of one character or more for its
// database and its documents ("GDDB", "GDDF"): on the command road and on
// its SD card, DownloadTable gives every field in its place, a record of
// eight fields is no wider than a table row, the reads by fields and by lines
// give the records as the terminal holds them, and the text files carry the
// delimiter once between two fields. (A lone ';' of a ";;" record is a byte
// of its field.)
TEST(DownloadTable, RecordsCutAtTheTerminalsDelimiterOnTheLineAndTheCard) {
    const struct {
        const char* what;
        std::string delimiter;
        std::string name;  // a value that holds no delimiter of the row
    } rows[] = {
        {"one character", ";", "Tea, green"},
        {"TAB", "\t", "Tea; green"},
        {"two characters", ";;", "Tea; green"},
    };
    for (const auto& row : rows) {
        const std::vector<std::vector<std::string>> database = {
            {"4600001", "", "12.50", "3"}, {"", row.name, "1", "2"}, {"1", "2", "3", "4", "5", "6", "7", "8"}};
        const std::vector<std::vector<std::string>> document = {{"4600001", "", "3"}, {"D2", "5"}};
        std::vector<std::string> records, documentRecords;
        std::vector<dltest::XmlRecord> table, documentTable;
        for (const auto& f : database) {
            records.push_back(sim::joinFields(f, row.delimiter));
            table.push_back({{"BarCode", f[0]}, {"Quantity", f[3]}});
        }
        for (const auto& f : document) {
            documentRecords.push_back(sim::joinFields(f, row.delimiter));
            documentTable.push_back({{"BarCode", f[0]}, {"Quantity", f[1]}});
        }
        for (bool onCard : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (onCard ? ", card" : ", command road"));
            constexpr unsigned kRecordLength = 40;
            Card card;
            sim::TerminalState state = sim::defaultState();
            state.databases[1].delimiter = row.delimiter;
            state.databases[1].records = records;
            state.docDelimiter = row.delimiter;
            state.documents[1].records = documentRecords;
            if (onCard) {
                card.holds(state, 1);
                dltest::writeFile(card.file("DBF01.DB0"), dltest::cardRecordFile(records, kRecordLength));
            }
            PtySim q4(state);
            Driver driver;
            card.attach(driver, q4);
            driver.library.testHook("card-waits", "0 1");
            driver.setNumber("DBDest", 1);
            for (long dbSrc : {1L, 101L}) {
                if (onCard && dbSrc > 100) continue;
                driver.setNumber("DBSrc", dbSrc);
                const long id = driver.open();
                std::string xml;
                ASSERT_TRUE(driver.download(id, xml)) << dbSrc << " " << driver.lastCode();
                EXPECT_EQ(dltest::parseTable(xml), dbSrc > 100 ? documentTable : table) << dbSrc;
                driver.call(u"Close", {HostValue::i4(static_cast<int32_t>(id))});
            }
            const long id = driver.open();
            ASSERT_TRUE(driver.choose(id));
            const std::string out = card.dir.file("db.txt");
            ASSERT_TRUE(driver.wqt(u"WQTBaseToFile", 1, out)) << driver.lastCode();
            std::vector<std::string> lines = records;
            if (onCard)
                for (std::string& line : lines) line.resize(kRecordLength, ' ');
            EXPECT_EQ(dltest::readFile(out), dltest::joinLines(lines));
            if (onCard) continue;
            ASSERT_TRUE(driver.wqt(u"WQTDocToFile", 1, out)) << driver.lastCode();
            EXPECT_EQ(dltest::readFile(out), dltest::joinLines(documentRecords));
            for (bool doc : {false, true}) {
                const auto& expected = doc ? document : database;
                const auto& expectedLines = doc ? documentRecords : records;
                const char16_t* start = doc ? u"WQTStartReadData" : u"WQTStartReadRecord";
                ASSERT_TRUE(driver.call(start, {HostValue::i4(1)}).result.flag) << driver.lastCode();
                for (const auto& fields : expected) {
                    const CallResult r = driver.call(doc ? u"WQTReadData" : u"WQTReadRecord", eightOut());
                    ASSERT_TRUE(r.result.flag) << driver.lastCode();
                    std::vector<std::string> got;
                    for (std::size_t i = 0; i < fields.size(); ++i) got.push_back(testhost::toUtf8(r.params[i].text));
                    EXPECT_EQ(got, fields);
                }
                EXPECT_TRUE(driver.call(u"WQTFinish", {}).result.flag) << driver.lastCode();
                ASSERT_TRUE(driver.call(start, {HostValue::i4(1)}).result.flag) << driver.lastCode();
                for (const std::string& line : expectedLines) {
                    const CallResult r = driver.call(doc ? u"WQTReadDataEx" : u"WQTReadRecordEx", {HostValue::empty()});
                    ASSERT_TRUE(r.result.flag) << driver.lastCode();
                    EXPECT_EQ(testhost::toUtf8(r.params[0].text), line);
                }
                EXPECT_TRUE(driver.call(u"WQTFinish", {}).result.flag) << driver.lastCode();
            }
        }
    }
}

// ---------------------------------------------------------------- a record that holds a line feed

// A record whose field holds a line feed (after a TAB, or in a CR LF: a
// two-dimensional code with its line break, say) cannot be one line of a
// text file: WQTBaseToFile and WQTDocToFile refuse it with 926 naming it, and
// the user's file stays as it was; DownloadTable gives the record whole. On
// the card and on the command road alike (where a CR would end the answer,
// so a record there holds none).
TEST(TextFiles, ARecordThatHoldsALineFeedIsNoLineOfTheFile) {
    const struct {
        const char* what;
        std::string record;
        bool commandRoad;  // also a record of the command road
        std::string text;
    } rows[] = {
        {"TAB LF in field 1", "46\t\n01;Milk;1;10", true,
         "Record 2 of the terminal (field 1 \"46\t\n01\"): field 1 holds a line feed (LF); a line of the text file "
         "cannot hold the record"},
        {"LF in field 4", "4600002;Bread;2;2\n0", true,
         "Record 2 of the terminal (field 1 \"4600002\"): field 4 holds a line feed (LF); a line of the text file "
         "cannot hold the record"},
        {"CR LF in field 4", "4600002;Bread;2;2\r\n0", false,
         "Record 2 of the terminal (field 1 \"4600002\"): field 4 holds a line feed (LF); a line of the text file "
         "cannot hold the record"},
    };
    const std::string old = "the user's file\n";
    for (const auto& row : rows) {
        const std::vector<std::string> records = {"4600000;Tea;1;1", row.record, "4600003;Salt;3;3"};
        for (bool onCard : {false, true}) {
            if (!onCard && !row.commandRoad) continue;
            SCOPED_TRACE(std::string(row.what) + (onCard ? ", card" : ", command road"));
            Card card;
            sim::TerminalState state = sim::defaultState();
            state.databases[1].records = records;
            state.documents[1].records = records;
            if (onCard) {
                card.holds(state, 1);
                dltest::writeFile(card.file("DBF01.DB0"), dltest::cardRecordFile(records, 30));
            }
            PtySim q4(state);
            Driver driver;
            driver.english();
            card.attach(driver, q4);
            driver.library.testHook("card-waits", "0 1");
            driver.setNumber("DBDest", 1);
            driver.setNumber("DBSrc", 1);
            const long id = driver.open();
            std::string xml;
            ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
            EXPECT_EQ(dltest::parseTable(xml), fixedMap(records, false));
            ASSERT_TRUE(driver.choose(id));
            const std::string out = card.dir.file("db.txt");
            dltest::writeFile(out, old);
            for (bool document : {false, true}) {
                if (onCard && document) continue;  // the card holds the database only
                SCOPED_TRACE(document ? "WQTDocToFile" : "WQTBaseToFile");
                EXPECT_FALSE(driver.wqt(document ? u"WQTDocToFile" : u"WQTBaseToFile", 1, out));
                EXPECT_EQ(driver.lastCode(), 926);
                EXPECT_EQ(driver.lastText(), row.text);
                EXPECT_EQ(dltest::readFile(out), old);
            }
            if (onCard) continue;
            // The reading went to the terminal's end: nothing of it is left
            // open, and the next download starts from the first record.
            xml.clear();
            ASSERT_TRUE(driver.download(id, xml)) << driver.lastCode();
            EXPECT_EQ(dltest::parseTable(xml), fixedMap(records, false));
        }
    }
}

}  // namespace
