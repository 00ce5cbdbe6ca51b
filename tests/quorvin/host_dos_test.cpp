// The library as the host uses it with an older DOS terminal: the simulated
// terminal program tam_sim_older on a pseudo-terminal that the library finds
// in its port scan and opens.
#include <sstream>

#include "HostThread.h"
#include "QuorvinHostRig.h"

using namespace qvhost;

namespace {

struct DosTerminal : ::testing::Test {
    void SetUp() override {
        ASSERT_FALSE(sim.devicePath.empty());
        ASSERT_TRUE(ports.addPort(sim.devicePath));
    }
    void TearDown() override { EXPECT_TRUE(host.memory().clean()) << host.memory().report(); }

    DosSim sim;
    PortTree ports;
    Host host;
};

}  // namespace

TEST_F(DosTerminal, GoodsTableThereAndBack) {
    host.dosSettings();
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    ASSERT_TRUE(host.set(u"Source", i4(1)));
    ASSERT_TRUE(host.set(u"ClearAfterDownload", flag(false)));
    const Text id = host.open();
    ASSERT_EQ(id, Text(u"1")) << testhost::toUtf8(host.lastError().text);

    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(0, 2)), str(u"first")}))
        << host.lastError().code << testhost::toUtf8(host.lastError().text);
    // While the upload is open a download is refused.
    EXPECT_FALSE(host.ok(u"DownloadTable", {str(id), none()}));
    EXPECT_EQ(host.lastError().code, 2);
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(2, 4)), str(u"Regular")}));
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(4, 5)), str(u"LAST")}))
        << testhost::toUtf8(host.lastError().text);

    // The terminal holds the records in the order of the goods table, in Windows-1251.
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 1: 5 records"), std::string::npos) << dump;
    EXPECT_LT(dump.find("4601234567890"), dump.find("4600000000002"));

    const CallResult down = host.call(u"DownloadTable", {str(id), none()});
    ASSERT_TRUE(down.ok);
    ASSERT_EQ(down.result, flag(true)) << testhost::toUtf8(host.lastError().text);
    EXPECT_EQ(down.params[1].text, tableXml(kGoods));

    EXPECT_TRUE(host.ok(u"Close", {str(id)}));
}

TEST_F(DosTerminal, RussianNamesAndClearAfterDownload) {
    ASSERT_TRUE(host.call(u"ПолучитьПараметры", {none()}).ok);
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"Model"), str(u"1")}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"Port"), str(u"QV0")}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"IR"), flag(false)}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"Destination"), i4(2)}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"Source"), i4(2)}));
    const CallResult opened = host.call(u"Подключить", {none()});
    ASSERT_EQ(opened.result, flag(true));
    const Text id = opened.params[0].text;

    ASSERT_TRUE(host.ok(u"ВыгрузитьТаблицу", {str(id), str(portion(0, 3)), str(u"last")}));
    const CallResult down = host.call(u"ЗагрузитьТаблицу", {str(id), none()});
    ASSERT_EQ(down.result, flag(true));
    EXPECT_EQ(down.params[1].text, tableXml(std::vector<Goods>(kGoods.begin(), kGoods.begin() + 3)));
    // ClearAfterDownload is on by default: the database is empty now.
    const CallResult again = host.call(u"ЗагрузитьТаблицу", {str(id), none()});
    ASSERT_EQ(again.result, flag(true));
    EXPECT_EQ(again.params[1].text, tableXml({}));

    EXPECT_TRUE(host.ok(u"ОчиститьТаблицу", {str(id)}));
    EXPECT_TRUE(host.ok(u"Отключить", {str(id)}));
}

TEST_F(DosTerminal, ServiceOperations) {
    host.dosSettings();
    const Text id = host.open();
    ASSERT_FALSE(id.empty());

    const CallResult serial = host.call(u"СерийныйНомер", {str(id), none()});
    EXPECT_EQ(serial.result, flag(true));
    EXPECT_EQ(serial.params[1], str(u"QV7700123"));
    const CallResult clock = host.call(u"GetTime", {str(id), none()});
    EXPECT_EQ(clock.params[1], str(u"20240102030405"));
    const CallResult memory = host.call(u"СвободноПамяти", {str(id), none()});
    EXPECT_EQ(memory.result, flag(true));
    EXPECT_EQ(memory.params[1], i4(524288));
    EXPECT_TRUE(host.ok(u"ОбновитьВремя", {str(id)}));
    EXPECT_TRUE(host.ok(u"CheckVersion", {str(id)}));
    EXPECT_TRUE(host.ok(u"ВыбратьТерминал", {str(id)}));
    EXPECT_FALSE(host.ok(u"ClearDBField", {str(id), str(u"1"), i4(2)}));
    EXPECT_EQ(host.lastError().code, 7);
    EXPECT_TRUE(host.ok(u"ОчиститьПолеБД", {str(id), i4(1), i4(2)}));
    EXPECT_FALSE(host.ok(u"ClearDBField", {str(id), i4(1), i4(9)}));
    const Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 46);
    EXPECT_EQ(e.text, Text(u"Неверный диапазон параметра[1..8]!"));

    const CallResult test = host.call(u"ТестУстройства", {none(), none()});
    EXPECT_EQ(test.result, flag(true));
    EXPECT_EQ(test.params[0], str(u"Устройство протестировано успешно."));
    EXPECT_EQ(test.params[1], str(u""));
    EXPECT_NE(host.call(u"GetParameters", {none()}).params[0].text.find(u"<Item Value=\"QV0\">ttyQV0</Item>"),
              Text::npos);
}

TEST(DosDocuments, DocumentWithItsMapAndClear) {
    qvhost::TempDir dir;
    const std::string state = dir.path() + "/state.txt";
    std::ofstream(state) << "F0 4601234567890\t12\nF0 4600000000001\t3\n";
    DosSim sim({"--state", state});
    PortTree ports;
    ASSERT_TRUE(ports.addPort(sim.devicePath));
    Host host;
    host.dosSettings();
    ASSERT_TRUE(host.set(u"Source", i4(11)));  // document 1 (terminal document 0)
    const Text id = host.open();
    const CallResult down = host.call(u"DownloadTable", {str(id), none()});
    ASSERT_EQ(down.result, flag(true)) << testhost::toUtf8(host.lastError().text);
    EXPECT_EQ(down.params[1].text, tableXml({{u"4601234567890", u"", u"", u"", u"", u"", u"", u"12"},
                                            {u"4600000000001", u"", u"", u"", u"", u"", u"", u"3"}}));
    EXPECT_EQ(sim.dump().find("document 0"), std::string::npos);
    EXPECT_TRUE(host.memory().clean());
}

// A table the terminal answers with OVER at once comes to the host empty,
// whatever the device's fields held from the transfer before.
TEST(DosEmptyTables, NothingTheTerminalDidNotSend) {
    const struct {
        const char* what;
        const char* state;  // the terminal's records first
        bool uploadFirst;   // two goods records to database 1 first
        int downloadsFirst; // downloads of document 0 first
    } cases[] = {
        {"after an upload", "", true, 0},
        {"after a download", "F0 4601234567890\t12\n", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvhost::TempDir dir;
        const std::string state = dir.path() + "/state.txt";
        std::ofstream(state) << c.state;
        DosSim sim({"--state", state});
        PortTree ports;
        ASSERT_TRUE(ports.addPort(sim.devicePath));
        Host host;
        host.dosSettings();
        ASSERT_TRUE(host.set(u"Destination", i4(1)));
        ASSERT_TRUE(host.set(u"Source", i4(11)));  // document 0
        const Text id = host.open();
        ASSERT_FALSE(id.empty());
        if (c.uploadFirst) {
            ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(0, 2)), str(u"last")}));
        }
        for (int i = 0; i < c.downloadsFirst; ++i) {
            const CallResult first = host.call(u"DownloadTable", {str(id), none()});
            ASSERT_EQ(first.result, flag(true));
            EXPECT_NE(first.params[1].text, tableXml({}));
        }
        const CallResult down = host.call(u"DownloadTable", {str(id), none()});
        ASSERT_EQ(down.result, flag(true)) << testhost::toUtf8(host.lastError().text);
        EXPECT_EQ(down.params[1].text, tableXml({}));
        EXPECT_NE(sim.dump().find("exchange [GDF00] -> [OVER"), std::string::npos);
        EXPECT_TRUE(host.memory().clean());
    }
}

// A value holding the terminal's field separator or a line feed would give
// the terminal more fields or records than the host gave: the portion is
// refused before any of its records is sent, and the error names the record,
// the field and the byte. A CR goes to the terminal as a blank, as before.
TEST_F(DosTerminal, AValueThatWouldSplitItsRecordIsRefused) {
    host.dosSettings();
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    const Text id = host.open();
    ASSERT_FALSE(id.empty());
    const struct {
        Text name;  // as the goods XML holds it
        Text byte;
    } values[] = {{u"Milk&#9;1L", u"TAB"}, {u"Salt&#10;fine", u"LF"}};
    for (const auto& v : values) {
        SCOPED_TRACE(testhost::toUtf8(v.byte));
        const Text bad = tableXml({kGoods[3], {u"4600000000009", v.name, u"", u"", u"", u"", u"10", u"2"}});
        EXPECT_FALSE(host.ok(u"UploadTable", {str(id), str(bad), str(u"last")}));
        const Host::Error e = host.lastError();
        EXPECT_EQ(e.code, 63);
        EXPECT_EQ(e.text, u"Запись 2 (\"4600000000009\"): Значение поля 2 содержит разделитель полей или перевод "
                          u"строки: " + v.byte + u"!");
        const std::string dump = sim.dump();
        EXPECT_EQ(dump.find("exchange [PDB"), std::string::npos) << dump;
    }
    const Text withCr = tableXml({{u"4600000000009", u"Sugar&#13;white", u"", u"", u"", u"", u"10", u"2"}});
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(withCr), str(u"last")}))
        << testhost::toUtf8(host.lastError().text);
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 1: 1 records\n  [4600000000009\tSugar white\t10\t2\t]"), std::string::npos)
        << dump;
}

// A terminal holds code page 1251 alone: a character the code page lacks
// reaches it as '?', every other letter of the value as it was, and the
// upload succeeds.
TEST_F(DosTerminal, CharactersTheCodePageLacksGoAsQuestionMarks) {
    host.dosSettings();
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    const Text id = host.open();
    ASSERT_FALSE(id.empty());
    const Text xml = tableXml({{u"4600000000009", u"Nestlé м²", u"", u"", u"", u"", u"10", u"2"}});
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(xml), str(u"last")})) << testhost::toUtf8(host.lastError().text);
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 1: 1 records\n  [4600000000009\tNestl? \xEC?\t10\t2\t]"), std::string::npos) << dump;
}

// A document of five records whose terminal sends more or fewer records
// than it counted, or refuses to count them: the download fails by name,
// nothing reaches the host and the document is not cleared
// (ClearAfterDownload is on). Read again whole, it comes and is cleared.
TEST(DosDocuments, ADownloadNotWholeFailsByNameAndClearsNothing) {
    qvhost::TempDir dir;
    const std::string state = dir.path() + "/state.txt";
    {
        std::ofstream out(state);
        for (int i = 1; i <= 5; ++i) out << "F0 46000000000" << i << "\t" << i << "\n";
    }
    const struct {
        std::string fault;
        long code;
        Text text;
    } cases[] = {
        {"answer:1:GDF02:OVER", 66, u"Терминал назвал число записей 5, а передал 2!"},
        {"answer:1:GDC0:3", 66, u"Терминал назвал число записей 3, а передал 5!"},
        {"answer:1:GDC0:7", 66, u"Терминал назвал число записей 7, а передал 5!"},
        {"answer:1:GDC0:NAK", 67, u"Терминал отказался сообщить число записей!"},
        {"answer:1:GDC0:ERR", 67, u"Терминал отказался сообщить число записей!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        DosSim sim({"--state", state, "--fault", c.fault});
        PortTree ports;
        ASSERT_TRUE(ports.addPort(sim.devicePath));
        Host host;
        host.dosSettings();
        ASSERT_TRUE(host.set(u"Source", i4(11)));
        const Text id = host.open();
        const CallResult down = host.call(u"DownloadTable", {str(id), none()});
        EXPECT_EQ(down.result, flag(false));
        EXPECT_EQ(down.params[1], none());
        const Host::Error e = host.lastError();
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        std::string dump = sim.dump();
        EXPECT_NE(dump.find("document 0: 5 records"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("exchange [CDC"), std::string::npos) << dump;
        const CallResult again = host.call(u"DownloadTable", {str(id), none()});
        ASSERT_EQ(again.result, flag(true)) << testhost::toUtf8(host.lastError().text);
        EXPECT_NE(again.params[1].text.find(u"BarCode=\"460000000005\""), Text::npos);
        dump = sim.dump();
        EXPECT_EQ(dump.find("document 0"), std::string::npos) << dump;
        EXPECT_TRUE(host.memory().clean());
    }
}

// A database whose count the terminal refuses, and one holding a record of
// ten fields (more than a row holds: refused by name, the record and its
// fields): the download fails and nothing is cleared.
TEST(DosDatabases, ARefusedCountAndARecordOfTenFieldsFailByName) {
    qvhost::TempDir dir;
    const std::string state = dir.path() + "/state.txt";
    std::ofstream(state) << "B1 4600000000017\tMilk\t10\t2\n"
                            "B1 4600000000024\tBread\t20\t3\tf5\tf6\tf7\tf8\tNINTH\tTENTH\n"
                            "B1 4600000000031\tSalt\t30\t4\n";
    DosSim sim({"--state", state, "--fault", "answer:1:GRC1:NAK"});
    PortTree ports;
    ASSERT_TRUE(ports.addPort(sim.devicePath));
    Host host;
    host.dosSettings();
    ASSERT_TRUE(host.set(u"Source", i4(1)));
    const Text id = host.open();
    const struct {
        long code;
        Text text;
    } expected[] = {{67, u"Терминал отказался сообщить число записей!"},
                    {68, u"Запись 2 терминала: полей 10, в записи не больше 8!"}};
    for (const auto& x : expected) {
        const CallResult down = host.call(u"DownloadTable", {str(id), none()});
        EXPECT_EQ(down.result, flag(false));
        EXPECT_EQ(down.params[1], none());
        const Host::Error e = host.lastError();
        EXPECT_EQ(e.code, x.code);
        EXPECT_EQ(e.text, x.text);
    }
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("database 1: 3 records"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("exchange [CDB"), std::string::npos) << dump;
    EXPECT_TRUE(host.memory().clean());
}

// A portion that fails before its records (a wrong type, unreadable XML, an
// unknown mark) ends the terminal's upload: the next table is loaded anew,
// not added to the abandoned one.
TEST_F(DosTerminal, AFailedPortionEndsTheUpload) {
    host.dosSettings();
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    const Text id = host.open();
    ASSERT_FALSE(id.empty());
    const struct {
        const char* what;
        HostValue xml;
        Text mark;
        long code;
    } failures[] = {
        {"unreadable XML", str(u"<Table><Record"), u"regular", 8},
        {"a goods table that is no string", i4(5), u"regular", 7},
        {"an unknown mark", str(portion(2, 3)), u"middle", 9},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(0, 2)), str(u"first")}));
        EXPECT_FALSE(host.ok(u"UploadTable", {str(id), f.xml, str(f.mark)}));
        EXPECT_EQ(host.lastError().code, f.code);
        ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(3, 4)), str(u"last")}))
            << testhost::toUtf8(host.lastError().text);
        const std::string dump = sim.dump();
        EXPECT_NE(dump.find("database 1: 1 records\n  [4600000000001\t"), std::string::npos) << dump;
    }
}

// A failed Open tells its own cause: the port that was offered is gone.
TEST_F(DosTerminal, FailedOpenReportsItsCause) {
    host.dosSettings();
    ASSERT_EQ(::unlink(ports.devicePath().c_str()), 0);
    EXPECT_TRUE(host.open().empty());
    const Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.text, Text(u"Невозможно открыть COM порт!"));
}

// A terminal in a silent IR cradle: Open fails with the cradle's own error.
TEST(DosSilentTerminal, SilentCradleOnOpen) {
    DosSim sim({"--cradle-silent"});
    PortTree ports;
    ASSERT_TRUE(ports.addPort(sim.devicePath));
    Host host;
    host.dosSettings();
    ASSERT_TRUE(host.set(u"IR", flag(true)));
    EXPECT_TRUE(host.open().empty());
    const Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 4);
    EXPECT_EQ(e.text, Text(u"Невозможно настроить IR адаптер!"));
}

// A terminal that stops answering one command: the error of that command is
// told, also after another device was opened and closed since.
TEST(DosSilentTerminal, SilentCommandAfterAnotherDeviceClosed) {
    DosSim silent({"--fault", "silence:100:GFM"});
    DosSim other;
    PortTree ports;
    ASSERT_TRUE(ports.addPort(silent.devicePath, 0));
    ASSERT_TRUE(ports.addPort(other.devicePath, 1));
    Host host;
    host.dosSettings(u"QV0");
    const Text first = host.open();
    ASSERT_TRUE(host.set(u"Port", str(u"QV1")));
    const Text second = host.open();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(host.ok(u"Close", {str(second)}));

    EXPECT_FALSE(host.ok(u"GetFreeMemory", {str(first), none()}));
    const Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 8);
    EXPECT_EQ(e.text, Text(u"Тайм - аут! Данные не переданы!"));
    EXPECT_TRUE(host.memory().clean());
}

// Close releases the device also when the terminal no longer answers.
TEST(DosSilentTerminal, CloseReleasesASilentTerminal) {
    DosSim sim({"--fault", "silence:1000"});
    PortTree ports;
    ASSERT_TRUE(ports.addPort(sim.devicePath));
    Host host;
    host.dosSettings();
    const Text id = host.open();
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(host.ok(u"Close", {str(id)}));
    EXPECT_FALSE(host.ok(u"Close", {str(id)}));
    EXPECT_EQ(host.lastError().code, 100);
}

// Records without a mapped value go nowhere; a portion without records only
// ends the upload.
TEST_F(DosTerminal, EmptyRecordsAndEmptyPortions) {
    host.dosSettings();
    const Text id = host.open();
    ASSERT_FALSE(id.empty());
    const Text onlyUnmapped = tableXml({{u"", u"", u"шт", u"", u"", u"", u"", u""}});
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(onlyUnmapped), str(u"first")}));
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(u"<Table/>"), str(u"last")}));
    const std::string dump = sim.dump();
    EXPECT_EQ(dump.find("exchange [PDB"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("exchange [UDB"), std::string::npos) << dump;
    EXPECT_NE(dump.find("exchange [OVER]"), std::string::npos) << dump;
    // Goods XML that is not XML at all.
    EXPECT_FALSE(host.ok(u"UploadTable", {str(id), str(u"<Table><Record"), str(u"last")}));
    EXPECT_EQ(host.lastError().code, 8);
}

// A goods table nested ten thousand levels deep, uploaded from a host thread
// with a stack of 256 KiB: refused as a wrong value, nothing sent.
TEST_F(DosTerminal, DeeplyNestedGoodsXmlIsRefusedOnASmallHostStack) {
    host.dosSettings();
    const Text id = host.open();
    ASSERT_FALSE(id.empty());
    Text deep = u"<Table>";
    for (int i = 0; i < 10000; ++i) deep += u"<a>";
    deep += u"<Record BarCode=\"1\"/>";
    bool refused = false;
    long code = 0;
    ASSERT_TRUE(testhost::runOnThread(256 * 1024, [&] {
        refused = !host.ok(u"UploadTable", {str(id), str(deep), str(u"last")});
        code = host.lastError().code;
    }));
    EXPECT_TRUE(refused);
    EXPECT_EQ(code, 8);
    const std::string dump = sim.dump();
    EXPECT_EQ(dump.find("exchange [PDB"), std::string::npos) << dump;
}

// What the shipped library does is not changed from outside the host's calls:
// it takes no port folders from the environment (the test build takes them
// through its hook) and has no such hook.
TEST(QuorvinShippedLibrary, TakesNoTestSettingsFromTheEnvironment) {
    DosSim sim;
    PortTree ports;
    ASSERT_TRUE(ports.addPort(sim.devicePath));
    ::setenv("QUORVIN_TTY_ROOT", ports.root().c_str(), 1);
    {
        Host shipped(QUORVIN_LIBRARY);
        EXPECT_EQ(shipped.library().symbol("QuorvinTestHook"), nullptr);
        const CallResult page = shipped.call(u"GetParameters", {none()});
        ASSERT_TRUE(page.ok);
        EXPECT_EQ(page.params[0].text.find(u"ttyQV0"), Text::npos);
    }
    ::unsetenv("QUORVIN_TTY_ROOT");

    std::ifstream file(QUORVIN_LIBRARY, std::ios::binary);
    ASSERT_TRUE(file.good());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string image = bytes.str();
    for (const char* name : {"QUORVIN_", "QuorvinTestHook", "tty-root"})
        EXPECT_EQ(image.find(name), std::string::npos) << name;
}
