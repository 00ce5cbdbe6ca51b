// The library as the host uses it with a Windows CE/Android terminal: the
// simulated LAN terminal program tam_sim_lan with the terminal software of
// the older driver (exchange files over LANRequest) on 127.0.0.1.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "FileSizeLimit.h"
#include "QuorvinHostRig.h"

using namespace qvhost;

namespace {

// A loopback port on which nothing listens.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Everything in a folder and its subfolders (names relative to it).
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(e.path().lexically_relative(dir).string());
    return out;
}

// The library's temporary directory is a folder of the test's own.
class LanTerminal : public ::testing::Test {
protected:
    LanTerminal() { ::setenv("TMPDIR", tmp.path().c_str(), 1); }
    ~LanTerminal() override { ::unsetenv("TMPDIR"); }
    void SetUp() override { ASSERT_NE(sim.port, 0); }
    void TearDown() override { EXPECT_TRUE(host.memory().clean()) << host.memory().report(); }

    Text openOn(int port) {
        host.lanSettings(port);
        return host.open();
    }

    TempDir tmp;
    PortTree ports;  // no serial port: a LAN terminal needs none
    LanSim sim;
    Host host;
};

}  // namespace

TEST_F(LanTerminal, GoodsTableThereAndBack) {
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    ASSERT_TRUE(host.set(u"Source", i4(1)));
    ASSERT_TRUE(host.set(u"ClearAfterDownload", flag(false)));
    const Text id = openOn(sim.port);
    ASSERT_EQ(id, Text(u"1")) << testhost::toUtf8(host.lastError().text);

    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(0, 2)), str(u"first")}));
    EXPECT_FALSE(host.ok(u"DownloadTable", {str(id), none()}));
    EXPECT_EQ(host.lastError().code, 2);
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(2, 4)), str(u"regular")}));
    // Nothing has gone to the terminal yet: the portions make one exchange file.
    EXPECT_EQ(sim.dump().find("request command=1"), std::string::npos);
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(4, 5)), str(u"last")}))
        << testhost::toUtf8(host.lastError().text);

    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("request command=1 index=0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("rec 1 4601234567890\t\xCC\xEE\xEB\xEE\xEA\xEE"), std::string::npos) << dump;  // Windows-1251

    const CallResult down = host.call(u"DownloadTable", {str(id), none()});
    ASSERT_EQ(down.result, flag(true)) << testhost::toUtf8(host.lastError().text);
    EXPECT_EQ(down.params[1].text, tableXml(kGoods));
    EXPECT_NE(sim.dump().find("request command=2 index=0 length=0"), std::string::npos);

    // No exchange file stays behind; the device's own folder goes with it.
    for (const std::string& e : entries(tmp.path()))
        EXPECT_EQ(e.find(".txt"), std::string::npos) << e;
    EXPECT_TRUE(host.ok(u"Close", {str(id)}));
    EXPECT_TRUE(entries(tmp.path()).empty());
}

// A character code page 1251 lacks reaches the terminal as '?', every other
// letter of the value as it was, and the upload succeeds.
TEST_F(LanTerminal, CharactersTheCodePageLacksGoAsQuestionMarks) {
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    const Text id = openOn(sim.port);
    ASSERT_FALSE(id.empty());
    const Text xml = tableXml({{u"4600000000009", u"Nestlé м²", u"", u"", u"", u"", u"10", u"2"}});
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(xml), str(u"last")})) << testhost::toUtf8(host.lastError().text);
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("rec 1 4600000000009\tNestl? \xEC?\t10\t2"), std::string::npos) << dump;
    EXPECT_TRUE(host.ok(u"Close", {str(id)}));
}

TEST_F(LanTerminal, RussianNamesClearAfterDownloadAndAnEmptyTable) {
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"Model"), str(u"3")}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"IpAddress"), str(u"127.0.0.1")}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"IpPort"), i4(sim.port)}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"Destination"), i4(2)}));
    ASSERT_TRUE(host.ok(u"УстановитьПараметр", {str(u"Source"), i4(2)}));
    const CallResult opened = host.call(u"Подключить", {none()});
    ASSERT_EQ(opened.result, flag(true));
    const Text id = opened.params[0].text;

    ASSERT_TRUE(host.ok(u"ВыгрузитьТаблицу", {str(id), str(portion(1, 4)), str(u"Last")}));
    const CallResult down = host.call(u"ЗагрузитьТаблицу", {str(id), none()});
    ASSERT_EQ(down.result, flag(true));
    EXPECT_EQ(down.params[1].text, tableXml(std::vector<Goods>(kGoods.begin() + 1, kGoods.begin() + 4)));
    EXPECT_NE(sim.dump().find("request command=4 index=1"), std::string::npos);

    // Cleared after the download: the terminal has no data for the next one.
    const CallResult again = host.call(u"ЗагрузитьТаблицу", {str(id), none()});
    EXPECT_EQ(again.result, flag(false));
    EXPECT_EQ(again.params[1], none());
    const Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 61);
    EXPECT_EQ(e.text, Text(u"Нет данных для обмена. Возможно пустая БД"));
    EXPECT_TRUE(host.ok(u"Отключить", {str(id)}));
}

TEST(LanDocuments, DocumentDownloadedAndCleared) {
    TempDir dir;
    const std::string state = dir.path() + "/state.txt";
    std::ofstream(state) << "doc 1\ndocrec 1 4601234567890\t12\ndocrec 1 4600000000001\t3\ndoc 2\n";
    LanSim sim({"--state", state});
    ASSERT_NE(sim.port, 0);
    PortTree ports;
    Host host;
    host.lanSettings(sim.port);
    ASSERT_TRUE(host.set(u"Source", i4(11)));
    const Text id = host.open();
    const CallResult down = host.call(u"DownloadTable", {str(id), none()});
    ASSERT_EQ(down.result, flag(true)) << testhost::toUtf8(host.lastError().text);
    EXPECT_EQ(down.params[1].text, tableXml({{u"4601234567890", u"", u"", u"", u"", u"", u"", u"12"},
                                            {u"4600000000001", u"", u"", u"", u"", u"", u"", u"3"}}));
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("request command=7 index=0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request command=8 index=0"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("docrec 1"), std::string::npos) << dump;
    EXPECT_TRUE(host.memory().clean());
}

TEST_F(LanTerminal, ServiceOperationsTestAndClear) {
    const Text id = openOn(sim.port);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(0, 2)), str(u"last")}));
    EXPECT_TRUE(host.ok(u"ClearTable", {str(id)}));
    const std::string dump = sim.dump();
    EXPECT_NE(dump.find("request command=4 index=0"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("rec 1 "), std::string::npos) << dump;

    // The DOS terminal's operations answer without doing anything here.
    const CallResult memory = host.call(u"GetFreeMemory", {str(id), none()});
    EXPECT_EQ(memory.result, flag(true));
    EXPECT_EQ(memory.params[1], i4(0));
    EXPECT_EQ(host.call(u"GetSerialNumber", {str(id), none()}).params[1], str(u""));
    EXPECT_TRUE(host.ok(u"UpdateTime", {str(id)}));
    EXPECT_TRUE(host.ok(u"ClearDBField", {str(id), i4(1), i4(1)}));

    const CallResult test = host.call(u"DeviceTest", {none(), none()});
    EXPECT_EQ(test.result, flag(true));
    EXPECT_EQ(test.params[0], str(u"Устройство протестировано успешно."));

    // A failed call, then ChooseWQT and Close succeed without its error.
    EXPECT_FALSE(host.ok(u"ClearTable", {str(u"77")}));
    EXPECT_TRUE(host.ok(u"ChooseWQT", {str(id)}));
    EXPECT_EQ(host.lastError().code, 0);
    EXPECT_FALSE(host.ok(u"ClearTable", {str(u"77")}));
    EXPECT_TRUE(host.ok(u"Close", {str(id)}));
    EXPECT_EQ(host.lastError().code, 0);
}

TEST_F(LanTerminal, DeviceIdsAreTheLowestFree) {
    const Text a = openOn(sim.port);
    const Text b = host.open();
    const Text c = host.open();
    EXPECT_EQ(a, Text(u"1"));
    EXPECT_EQ(b, Text(u"2"));
    EXPECT_EQ(c, Text(u"3"));
    EXPECT_TRUE(host.ok(u"Close", {str(b)}));
    EXPECT_EQ(host.open(), Text(u"2"));
    // Done releases every device.
    host.component().object()->Done();
    EXPECT_FALSE(host.ok(u"ClearTable", {str(a)}));
    EXPECT_EQ(host.lastError().code, 1);
    EXPECT_EQ(host.open(), Text(u"1"));
}

namespace {

// The lengths of the put requests the terminal received, in order.
std::vector<long> putLengths(const std::string& dump) {
    std::vector<long> lengths;
    const std::string mark = "request command=1 ";
    for (std::size_t at = dump.find(mark); at != std::string::npos; at = dump.find(mark, at + 1)) {
        const std::size_t length = dump.find("length=", at);
        lengths.push_back(std::atol(dump.c_str() + length + 7));
    }
    return lengths;
}

// The exchange file line of kGoods[3] (Windows-1251).
const std::string kWaterLine = "4600000000001\t\xC2\xEE\xE4\xE0\t20\t100\r\n";

}  // namespace

// A goods table whose exchange file cannot be written whole (the disk full)
// fails with the disk's error, and nothing of it reaches the terminal; the
// next upload sends only its own records.
TEST_F(LanTerminal, AnExchangeFileThatCannotBeWrittenSendsNothing) {
    const Text id = openOn(sim.port);
    ASSERT_FALSE(id.empty());
    {
        const qvtest::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(host.ok(u"UploadTable", {str(id), str(portion(0, 5)), str(u"last")}));
    }
    const Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 45);
    EXPECT_EQ(e.text, Text(u"На накопителе закончилось место!"));
    std::string dump = sim.dump();
    EXPECT_TRUE(putLengths(dump).empty()) << dump;
    EXPECT_EQ(dump.find("rec 1 "), std::string::npos) << dump;

    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(3, 4)), str(u"last")}));
    dump = sim.dump();
    EXPECT_EQ(putLengths(dump), (std::vector<long>{static_cast<long>(kWaterLine.size())})) << dump;
    EXPECT_TRUE(host.ok(u"Close", {str(id)}));
    for (const std::string& entry : entries(tmp.path()))
        EXPECT_EQ(entry.find(".txt"), std::string::npos) << entry;
}

// A portion that fails before its records (a wrong type, unreadable XML, an
// unknown mark) ends the terminal's exchange: the portions before it go out
// as the upload they made, and the next upload is a file of its own.
TEST_F(LanTerminal, AFailedPortionEndsTheExchange) {
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    const Text id = openOn(sim.port);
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
    std::size_t puts = 0;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(0, 2)), str(u"first")}));
        EXPECT_FALSE(host.ok(u"UploadTable", {str(id), f.xml, str(f.mark)}));
        EXPECT_EQ(host.lastError().code, f.code);
        ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(3, 4)), str(u"last")}))
            << testhost::toUtf8(host.lastError().text);
        const std::vector<long> lengths = putLengths(sim.dump());
        ASSERT_EQ(lengths.size(), puts + 2);
        EXPECT_GT(lengths[puts], static_cast<long>(kWaterLine.size()));  // the two records of the first portion
        EXPECT_EQ(lengths[puts + 1], static_cast<long>(kWaterLine.size()));
        puts = lengths.size();
    }
}

// Open and the device test against an address where no terminal listens:
// the device's own error is told.
TEST_F(LanTerminal, NoTerminalAtTheAddress) {
    EXPECT_TRUE(openOn(closedPort()).empty());
    Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 62);
    EXPECT_EQ(e.text, Text(u"Не удалось подключиться к устройству"));

    const CallResult test = host.call(u"ТестУстройства", {none(), none()});
    EXPECT_EQ(test.result, flag(false));
    EXPECT_EQ(test.params[0], str(u"Не удалось подключиться к устройству"));
    EXPECT_EQ(host.lastError().code, 62);

    ASSERT_TRUE(host.set(u"IpPort", i4(0)));
    EXPECT_TRUE(host.open().empty());
    e = host.lastError();
    EXPECT_EQ(e.code, 54);
    EXPECT_EQ(e.text, Text(u"Не назначены IP адрес и\\или IP порт"));
}

TEST(LanStatus, TerminalWithoutTask) {
    LanSim sim({"--no-task"});
    PortTree ports;
    Host host;
    host.lanSettings(sim.port);
    const Text id = host.open();
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(host.ok(u"DownloadTable", {str(id), none()}));
    EXPECT_EQ(host.lastError().code, 57);
    EXPECT_EQ(host.lastError().text, Text(u"На ТСД не загружена задача"));
    // A put the terminal refuses: the transfer failed.
    EXPECT_FALSE(host.ok(u"UploadTable", {str(id), str(portion(0, 1)), str(u"last")}));
    EXPECT_EQ(host.lastError().code, 9);
    EXPECT_EQ(host.lastError().text, Text(u"Ошибка передачи данных! Данные не переданы!"));
    EXPECT_FALSE(host.ok(u"ClearTable", {str(id)}));
    EXPECT_EQ(host.lastError().code, 57);
    EXPECT_TRUE(host.memory().clean());
}

// A value holding the field separator or a line break would shift the fields
// of its line or split it into two: the upload is refused before anything
// goes to the terminal (also the portions before it), and the error names the
// record, the field and the byte.
TEST_F(LanTerminal, AValueThatWouldSplitItsLineIsRefused) {
    ASSERT_TRUE(host.set(u"Destination", i4(1)));
    const Text id = openOn(sim.port);
    ASSERT_FALSE(id.empty());
    const struct {
        Text name;  // as the goods XML holds it
        Text byte;
    } values[] = {{u"Milk&#9;1L", u"TAB"}, {u"Salt&#10;fine", u"LF"}, {u"Sugar&#13;white", u"CR"}};
    for (const auto& v : values) {
        SCOPED_TRACE(testhost::toUtf8(v.byte));
        ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(0, 2)), str(u"first")}));
        const Text bad = tableXml({kGoods[3], {u"4600000000009", v.name, u"", u"", u"", u"", u"10", u"2"}});
        EXPECT_FALSE(host.ok(u"UploadTable", {str(id), str(bad), str(u"last")}));
        const Host::Error e = host.lastError();
        EXPECT_EQ(e.code, 63);
        EXPECT_EQ(e.text, u"Запись 2 (\"4600000000009\"): Значение поля 2 содержит разделитель полей или перевод "
                          u"строки: " + v.byte + u"!");
        EXPECT_TRUE(putLengths(sim.dump()).empty());
    }
    // A clean upload afterwards is a file of its own.
    ASSERT_TRUE(host.ok(u"UploadTable", {str(id), str(portion(3, 4)), str(u"last")}));
    EXPECT_EQ(putLengths(sim.dump()), (std::vector<long>{static_cast<long>(kWaterLine.size())}));
}

// A line longer than the old cut (259 bytes, a field of 255) reaches the host
// whole: code, a name of 115 bytes, a marking code of 149 characters and the
// quantity.
TEST(LanLongLines, ALongLineReachesTheHostWhole) {
    TempDir dir;
    const std::string name(115, 'N');
    const std::string marking = "01046012345678902" + std::string(132, 'M');
    const std::string state = dir.path() + "/state.txt";
    std::ofstream(state) << "rec 1 4600000000001\t" << name << "\t" << marking << "\t5\n";
    LanSim sim({"--state", state});
    ASSERT_NE(sim.port, 0);
    PortTree ports;
    Host host;
    host.lanSettings(sim.port);
    ASSERT_TRUE(host.set(u"Source", i4(1)));
    ASSERT_TRUE(host.set(u"ClearAfterDownload", flag(false)));
    const Text id = host.open();
    const CallResult down = host.call(u"DownloadTable", {str(id), none()});
    ASSERT_EQ(down.result, flag(true)) << testhost::toUtf8(host.lastError().text);
    const Text wideName(name.begin(), name.end());
    const Text wideMarking(marking.begin(), marking.end());
    EXPECT_EQ(down.params[1].text, tableXml({{u"4600000000001", wideName, u"", u"", u"", u"", wideMarking, u"5"}}));
    EXPECT_TRUE(host.memory().clean());
}

// A terminal's answer is believed only when it is the whole answer to the
// request: status 0, the index asked for, and the data closed by a header
// where their length said. Anything else fails the download with an error
// naming it, nothing reaches the host and the table is not cleared
// (ClearAfterDownload is on); an upload or a clear answered for another
// index fails by name too.
TEST(LanBrokenAnswers, NeverTakenNorCleared) {
    TempDir dir;
    const std::string state = dir.path() + "/state.txt";
    std::ofstream(state) << "rec 1 BC1\t10\nrec 1 BC2\t20\n";  // 16 bytes of data (CR LF lines)
    const struct {
        std::string fault;
        long code;
        Text text;
        bool everyAnswer;  // uploads and clears are answered by the fault too
    } cases[] = {
        // Status 11 with the terminal's words "Ошибка терминала: база занята" as its data.
        {"error-with-text", 29, u"Ошибка чтения файла!", false},
        {"other-index", 64, u"Ответ терминала на запрос с индексом 5, а запрошен индекс 0!", true},
        {"short-length", 65, u"Терминал объявил 8 байт данных, но после них нет заключительного заголовка!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        LanSim sim({"--state", state, "--fault", c.fault});
        ASSERT_NE(sim.port, 0);
        PortTree ports;
        Host host;
        host.lanSettings(sim.port);
        ASSERT_TRUE(host.set(u"Source", i4(1)));
        ASSERT_TRUE(host.set(u"Destination", i4(1)));
        const Text id = host.open();
        ASSERT_FALSE(id.empty());
        const CallResult down = host.call(u"DownloadTable", {str(id), none()});
        EXPECT_EQ(down.result, flag(false));
        EXPECT_EQ(down.params[1], none());
        Host::Error e = host.lastError();
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.text, c.text);
        std::string dump = sim.dump();
        EXPECT_EQ(dump.find("request command=4"), std::string::npos) << dump;
        EXPECT_NE(dump.find("rec 1 BC2\t20"), std::string::npos) << dump;
        if (c.everyAnswer) {
            EXPECT_FALSE(host.ok(u"UploadTable", {str(id), str(portion(0, 1)), str(u"last")}));
            e = host.lastError();
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.text, c.text);
            EXPECT_FALSE(host.ok(u"ClearTable", {str(id)}));
            e = host.lastError();
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.text, c.text);
        }
        EXPECT_TRUE(host.ok(u"Close", {str(id)}));
        EXPECT_TRUE(host.memory().clean());
    }
}

// A record of more fields than the eight a row holds is refused by name
// (the record and its fields): the download fails and nothing is cleared.
TEST(LanWideRecords, ARecordOfTenFieldsIsRefused) {
    TempDir dir;
    const std::string state = dir.path() + "/state.txt";
    std::ofstream(state) << "rec 1 4600000000017\tMilk\t10\t2\nrec 1 4600000000024\tBread\t20\t3\tf5\tf6\tf7\tf8\tNINTH\tTENTH\n"
                            "rec 1 4600000000031\tSalt\t\t\t\t\t\t\t\t\t\n";
    LanSim sim({"--state", state});
    ASSERT_NE(sim.port, 0);
    PortTree ports;
    Host host;
    host.lanSettings(sim.port);
    ASSERT_TRUE(host.set(u"Source", i4(1)));
    const Text id = host.open();
    const CallResult down = host.call(u"DownloadTable", {str(id), none()});
    EXPECT_EQ(down.result, flag(false));
    EXPECT_EQ(down.params[1], none());
    const Host::Error e = host.lastError();
    EXPECT_EQ(e.code, 68);
    EXPECT_EQ(e.text, Text(u"Запись 2 терминала: полей 10, в записи не больше 8!"));
    const std::string dump = sim.dump();
    EXPECT_EQ(dump.find("request command=4"), std::string::npos) << dump;
    EXPECT_NE(dump.find("NINTH\tTENTH"), std::string::npos) << dump;
    EXPECT_TRUE(host.memory().clean());
}
