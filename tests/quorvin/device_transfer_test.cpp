// Record transfers of the older DOS terminal device: frames on the line, the
// answers of the terminal, the file transfers and a large table up and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeviceRig.h"
#include "common/Common.h"
#include "device/OlderFrame.h"

using qvtest::bytes;
using qvtest::DeviceRig;
using qvtest::cp1251;
using qvtest::fault;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

Strings eight(Strings f) {
    f.resize(8);
    return f;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/quorvin_files_XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name, const std::string& content) const {
        const std::string p = (path_ / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string path(const std::string& name) const { return (path_ / name).string(); }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    fs::path path_;
};

}  // namespace

// The byte examples of the protocol, on the codec and on the line.
TEST(QuorvinFrames, ByteExamples) {
    EXPECT_EQ(OlderFrame::uploadFrame(false, 1, 0, "A\t"), bytes({'P', 'D', 'B', '1', '0', 'A', 0x09, 0x00, 0xAB, 0x0D}));
    EXPECT_EQ(OlderFrame::uploadFrame(true, 1, 0, "A\t").substr(0, 3), "UDB");
    // 0x61 + 'Q' + 'R' + TAB = 0x10D: the low byte 0x0D goes as 0x0E.
    EXPECT_EQ(OlderFrame::uploadFrame(false, 1, 0, "QR\t"), bytes({'P', 'D', 'B', '1', '0', 'Q', 'R', 0x09, 0x01, 0x0E, 0x0D}));
    EXPECT_EQ(OlderFrame::downloadAnswer(0, "A\t"), bytes({'I', 'S', 'D', '0', 'A', 0x09, 0x7A, 0x00, 0x0D}));
    EXPECT_EQ(OlderFrame::downloadRequest("GDB", 1, 0), "GDB10\r");
    EXPECT_EQ(OlderFrame::downloadRequest("GDF", 9, 13), "GDF93\r");
    EXPECT_EQ(OlderFrame::joinRecord({"A", "", "B", "", "", "", "", ""}, '\t'), "A\t\tB\t");
    EXPECT_EQ(OlderFrame::joinRecord({"", "", "", "", "", "", "", ""}, '\t'), "\t");
    EXPECT_EQ(OlderFrame::joinRecord({"a\rb", "", "", "", "", "", "", ""}, ';'), "a b;");

    const OlderFrame::Upload u = OlderFrame::decodeUpload(bytes({'U', 'D', 'B', '2', '7', 'x', ';', 0x01, 0x1C}));
    EXPECT_TRUE(u.ok);
    EXPECT_TRUE(u.update);
    EXPECT_EQ(u.table, 2);
    EXPECT_EQ(u.sequenceDigit, 7);
    EXPECT_EQ(u.record, "x;");
    EXPECT_FALSE(OlderFrame::decodeUpload(bytes({'U', 'D', 'B', '2', '7', 'x', ';', 0x01, 0x1D})).ok);

    // The same bytes on the line, both ways.
    DeviceRig rig;
    rig.device.setWaitTime(qvtest::kAnswerWaitMs);
    ASSERT_TRUE(rig.open());
    rig.commands();
    rig.device.dataToFields(eight({"A"}));
    ASSERT_EQ(rig.device.putRecord(1, false, false), 0);
    EXPECT_EQ(rig.device.sequenceNumber(), 1u);
    rig.device.dataToFields(eight({"Q", "R"}));  // joined: Q TAB R TAB
    ASSERT_EQ(rig.device.putRecord(1, true, false), 0);
    EXPECT_EQ(rig.commands(), (Strings{bytes({'P', 'D', 'B', '1', '0', 'A', 0x09, 0x00, 0xAB}),
                                       bytes({'U', 'D', 'B', '1', '1', 'Q', 0x09, 'R', 0x09, 0x01, 0x17})}));
    EXPECT_EQ(rig.device.finish(), 0);

    EXPECT_EQ(rig.device.getRecord(1, "GDB"), 1);
    EXPECT_EQ(rig.device.fields()[0], "A");
    EXPECT_EQ(rig.device.reply(), "A\t");
    EXPECT_EQ(rig.device.sequenceNumber(), 1u);
    // The first read of a table takes the terminal's count first.
    const std::vector<older::Exchange> log = rig.terminal.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command, "OVER");
    EXPECT_EQ(log[1].command, "GRC1");
    EXPECT_EQ(log[2].command, "GDB10");
    EXPECT_EQ(log[2].reply, bytes({'I', 'S', 'D', '0', 'A', 0x09, 0x7A, 0x00, 0x0D}));
}

TEST(QuorvinUpload, RecordsAndTheTerminalsAnswers) {
    DeviceRig rig;
    rig.device.setWaitTime(qvtest::kAnswerWaitMs);
    ASSERT_TRUE(rig.open());
    TerminalDevice& d = rig.device;

    d.dataToFields(eight({"A", "", "B"}));
    ASSERT_EQ(d.putRecord(2, false, false), 0);
    d.dataToFields(eight({}));
    ASSERT_EQ(d.putRecord(2, false, false), 0);  // eight empty fields: one separator, sent
    EXPECT_EQ(rig.terminal.state().databases[1], (Strings{"A\t\tB\t", "\t"}));

    // An ACK with another digit is no acceptance: the frame goes again.
    rig.commands();
    rig.terminal.addFault(fault(older::Fault::Answer, 1, "PDB", "ACK3"));
    d.dataToFields(eight({"C"}));
    ASSERT_EQ(d.putRecord(2, false, false), 0);
    Strings sent = rig.commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(sent[0].substr(0, 5), "PDB22");

    // Too long: nothing sent.
    d.dataToFields(eight({std::string(200, 'x'), std::string(61, 'y')}));
    EXPECT_EQ(d.putRecord(2, false, false), -1);
    EXPECT_EQ(d.getLastError(), 7);
    d.dataToFields(eight({std::string(200, 'x'), std::string(60, 'y')}));  // 260 + separators: frame too long
    EXPECT_EQ(d.putRecord(2, false, false), -1);
    EXPECT_EQ(d.getLastError(), 7);
    EXPECT_EQ(d.sequenceNumber(), 0u);
    EXPECT_EQ(d.putRecord(4, false, false), -1);
    EXPECT_EQ(d.getLastError(), 22);
    EXPECT_TRUE(rig.commands().empty());

    const struct {
        const char* word;
        int error;
    } refusals[] = {{"FULL", 19}, {"NTD", 26}, {"ERR", 34}, {"ERF0", 36}, {"ERF1", 37}, {"ERF2", 38}};
    for (const auto& r : refusals) {
        rig.terminal.addFault(fault(older::Fault::Answer, 1, "PDB", r.word));
        d.dataToFields(eight({"D"}));
        EXPECT_EQ(d.putRecord(2, false, false), -1) << r.word;
        EXPECT_EQ(d.getLastError(), r.error) << r.word;
        EXPECT_EQ(d.sequenceNumber(), 0u);
    }
    // A terminal that never accepts: sixteen sends, then error 9.
    rig.commands();
    rig.terminal.addFault(fault(older::Fault::Nak, 100, "PDB"));
    EXPECT_EQ(d.putRecord(2, false, false), -1);
    EXPECT_EQ(d.getLastError(), 9);
    EXPECT_EQ(rig.commands().size(), 16u);
}

TEST(QuorvinDownload, RecordsAndTheTerminalsAnswers) {
    older::TerminalState state;
    state.databases[0] = {"A\t", "B  \tb2\t", "1\t2\t3\t4\t5\t6\t7\t8\t", "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t"};
    state.documents[9] = {"doc;x;"};
    DeviceRig rig(state);
    rig.device.setWaitTime(qvtest::kAnswerWaitMs);
    ASSERT_TRUE(rig.open());
    TerminalDevice& d = rig.device;
    d.setDocumentSeparator(';');

    ASSERT_EQ(d.getRecord(1), 1);
    EXPECT_EQ(d.fields()[0], "A");
    ASSERT_EQ(d.getRecord(1), 1);
    EXPECT_EQ(d.fields()[0], "B");  // trailing blanks of a field go
    EXPECT_EQ(d.fields()[1], "b2");
    EXPECT_FALSE(d.isDataOverrun());
    ASSERT_EQ(d.getRecord(1), 1);  // eight fields, ended by the eighth separator
    EXPECT_EQ(d.fields()[7], "8");
    EXPECT_FALSE(d.isDataOverrun());
    // More than eight fields: the checksum covers the whole record, so it
    // came whole; a row cannot hold it, so it is refused by name and the
    // read ends (a file takes it whole).
    EXPECT_EQ(d.getRecord(1), -1);
    EXPECT_EQ(d.getLastError(), 68);
    EXPECT_EQ(std::string(d.getErrorString(68)), cp1251("Запись 4 терминала: полей 10, в записи не больше 8!"));
    EXPECT_TRUE(d.isDataOverrun());
    EXPECT_EQ(d.fields()[0], "");
    EXPECT_EQ(d.sequenceNumber(), 0u);

    ASSERT_EQ(d.getRecord(20), 1);  // document 9
    EXPECT_EQ(d.fields()[0], "doc");
    EXPECT_EQ(d.fields()[1], "x");
    EXPECT_EQ(d.getRecord(20), 0);

    char buffer[300];
    EXPECT_EQ(d.getAllFields(buffer), 0);
    EXPECT_EQ(d.getAllFields(nullptr), -1);
    EXPECT_EQ(d.getLastError(), 48);

    // Wrong checksums are asked for again with NAK; seventeen give error 9.
    rig.commands();
    // (The count that a new read takes first passes the first fault by.)
    rig.terminal.addFault(fault(older::Fault::BadChecksum, 3, ""));
    ASSERT_EQ(d.getRecord(1), 1);
    EXPECT_EQ(d.fields()[0], "A");
    EXPECT_EQ(rig.commands(), (Strings{"GRC1", "GDB10", "NAK", "NAK"}));
    rig.terminal.addFault(fault(older::Fault::BadChecksum, 17, ""));
    EXPECT_EQ(d.getRecord(1), -1);
    EXPECT_EQ(d.getLastError(), 9);
    Strings sent = rig.commands();
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent[0], "GDB11");
    EXPECT_EQ(sent[16], "NAK");
    EXPECT_EQ(d.sequenceNumber(), 0u);

    const struct {
        const char* prefix;
        const char* word;
        int error;
    } refusals[] = {{"GDB", "NTD", 27}, {"GDF", "NTD", 23}, {"GDB", "ERR", 34}};
    for (const auto& r : refusals) {
        rig.terminal.addFault(fault(older::Fault::Answer, 1, r.prefix, r.word));
        EXPECT_EQ(d.getRecord(r.prefix[2] == 'B' ? 2 : 15), -1);
        EXPECT_EQ(d.getLastError(), r.error) << r.prefix << r.word;
    }

    // The eight fields handed out.
    ASSERT_EQ(d.finish(), 0);
    ASSERT_EQ(d.getRecord(1, "GDB"), 1);
    char f[8][256];
    for (auto& b : f) std::strcpy(b, "old");
    char* buffers[8];
    for (int i = 0; i < 8; ++i) buffers[i] = f[i];
    EXPECT_EQ(d.dataFromFields(buffers), 0);
    EXPECT_STREQ(f[0], "A");
    EXPECT_STREQ(f[1], "old");  // an empty field leaves its buffer
    Strings out(8);
    EXPECT_EQ(d.dataFromFields(out), 0);
    EXPECT_EQ(out[0], "A");
    EXPECT_TRUE(d.fields()[0].empty());
    Strings seven(7);
    EXPECT_EQ(d.dataFromFields(seven), -1);
    EXPECT_EQ(d.getLastError(), 46);
    EXPECT_EQ(d.dataToFields(seven), -1);
}

// Only a read that brings a record fills the fields: the end of data, a
// refusal or a record that never passes its checksum leaves them empty,
// whatever an upload or an earlier read put there.
TEST(QuorvinDownload, AReadWithoutARecordLeavesNoFields) {
    older::TerminalState state;
    state.databases[1] = {"r1\tr2\t"};
    DeviceRig rig(state);
    ASSERT_TRUE(rig.open());
    TerminalDevice& d = rig.device;
    d.setDatabaseSeparator('\t');
    d.setDocumentSeparator('\t');
    const Strings before = eight({"up1", "up2"});

    const struct {
        const char* what;
        bool upload;   // the fields hold an uploaded record first
        int readsFirst;  // reads of database 2 that give its record first
        older::Fault::Kind fault;
        int faults;
        int table;
        int result;
    } cases[] = {
        {"an empty document after an upload", true, 0, older::Fault::Silence, 0, 11, 0},
        {"the end of a database after its record", false, 1, older::Fault::Silence, 0, 2, 0},
        {"a document the terminal refuses after an upload", true, 0, older::Fault::Answer, 1, 12, -1},
        // Eighteen: the count that the read takes first passes the first by.
        {"a record whose checksum never passes", false, 0, older::Fault::BadChecksum, 18, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(d.finish(), 0);
        if (c.upload) {
            ASSERT_EQ(d.dataToFields(before), 0);
            ASSERT_EQ(d.putRecord(3, false, false), 0);
            ASSERT_EQ(d.finish(), 0);
        }
        for (int i = 0; i < c.readsFirst; ++i)
            ASSERT_EQ(d.getRecord(2), 1);
        if (c.faults > 0)  // a refusal answers the read itself, not the count before it
            rig.terminal.addFault(fault(c.fault, c.faults, c.fault == older::Fault::Answer ? "GDF" : "", "NTD"));
        EXPECT_EQ(d.getRecord(c.table), c.result);
        EXPECT_EQ(Strings(d.fields().begin(), d.fields().end()), Strings(8));
        char f[8][256];
        char* buffers[8];
        for (int i = 0; i < 8; ++i) {
            std::strcpy(f[i], "old");
            buffers[i] = f[i];
        }
        EXPECT_EQ(d.dataFromFields(buffers), 0);
        EXPECT_STREQ(f[0], "old");
        EXPECT_STREQ(f[1], "old");
    }
}

TEST(QuorvinFiles, FileToBase) {
    TempDir dir;
    // "Строка <n> файла: символ CR не в конце строки!" in code page 1251.
    const auto strayCr = [](int line) {
        return "\xD1\xF2\xF0\xEE\xEA\xE0 " + std::to_string(line) +
               " \xF4\xE0\xE9\xEB\xE0: \xF1\xE8\xEC\xE2\xEE\xEB CR \xED\xE5 \xE2 \xEA\xEE\xED\xF6\xE5 "
               "\xF1\xF2\xF0\xEE\xEA\xE8!";
    };
    const struct {
        const char* what;
        std::string content;
        Strings records;
        int error;          // of a file refused before anything is sent
        std::string text;   // its error text
    } cases[] = {
        {"CR LF lines, the last without a line end", "a\tb\r\nc\td", {"a\tb", "c\td"}, 0, ""},
        {"a blank line does not end the upload", "a\tb\r\n\r\nc\td\r\n", {"a\tb", "c\td"}, 0, ""},
        {"LF lines", "a\tb\nc\td\n", {"a\tb", "c\td"}, 0, ""},
        {"a CR inside a field ends no line", "24\tMilk\t10\t2\n24\tBr\read\t20\t3\n", {}, 63, strayCr(2)},
        {"CR line ends without LF end no line", "a\tb\rc\td\r", {}, 63, strayCr(1)},
        {"a CR that ends the file", "a\tb\r\nc\td\r", {}, 63, strayCr(2)},
        {"empty file", "", {}, 0, ""},
        {"long file", std::string(3000, 'z').replace(100, 1, "\n").replace(2000, 1, "\n"), {}, 7, ""},
    };
    for (const auto& c : cases) {
        DeviceRig rig;
        ASSERT_TRUE(rig.open());
        const std::string file = dir.file("up.txt", c.content);
        const int r = rig.device.fileToBase(3, file, false);
        if (c.error != 0) {
            EXPECT_EQ(r, -1) << c.what;  // a line of 1899 bytes cannot travel (7)
            EXPECT_EQ(rig.device.getLastError(), c.error) << c.what;
            if (!c.text.empty()) {
                EXPECT_EQ(std::string(rig.device.getErrorString(c.error)), c.text) << c.what;
                // Nothing of the file reached the terminal.
                EXPECT_TRUE(rig.terminal.state().databases[2].empty()) << c.what;
            }
            continue;
        }
        EXPECT_EQ(r, 0) << c.what << " " << rig.device.getLastError();
        EXPECT_EQ(rig.terminal.state().databases[2], c.records) << c.what;
        EXPECT_EQ(rig.terminal.commands().back(), "OVER") << c.what;
    }
    DeviceRig rig;
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.device.fileToBase(4, dir.path("up.txt"), false), -1);
    EXPECT_EQ(rig.device.getLastError(), 22);
    EXPECT_EQ(rig.device.fileToBase(1, dir.path("missing.txt"), false), -1);
    EXPECT_EQ(rig.device.getLastError(), 99);
}

TEST(QuorvinFiles, TableToFile) {
    TempDir dir;
    older::TerminalState state;
    state.databases[1] = {"a\tb\t", "c\t\td\t", "\t"};
    DeviceRig rig(state);
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.device.tableToFile(2, dir.path("db.txt"), "GDB"), 0);
    EXPECT_EQ(TempDir::read(dir.path("db.txt")), "a\tb\r\nc\t\td\r\n\r\n");
    EXPECT_EQ(rig.device.tableToFile(3, dir.path("empty.txt"), "GDB"), 0);
    EXPECT_TRUE(fs::exists(dir.path("empty.txt")));
    EXPECT_EQ(TempDir::read(dir.path("empty.txt")), "");
    EXPECT_EQ(rig.device.tableToFile(2, dir.path(""), "GDB"), -1);  // a folder
    EXPECT_EQ(rig.device.getLastError(), 44);
    // A name as long as a name may be.
    const std::string longName = std::string(251, 'n') + ".txt";
    EXPECT_EQ(rig.device.tableToFile(2, dir.path(longName), "GDB"), 0) << rig.device.getLastError();
    EXPECT_EQ(TempDir::read(dir.path(longName)), "a\tb\r\nc\t\td\r\n\r\n");
}

// A record whose field holds a line feed (a code with its line break, say)
// would be two lines of the file: the download to a file refuses it naming
// the record and its field, and the user's file stays as it was; a read by
// fields takes it whole.
TEST(QuorvinFiles, ARecordThatHoldsALineFeedIsNoLineOfTheFile) {
    TempDir dir;
    older::TerminalState state;
    state.databases[1] = {"a\tb\t", "c\td\ne\t", "f\tg\t"};
    DeviceRig rig(state);
    ASSERT_TRUE(rig.open());
    const std::string file = dir.file("db.txt", "the user's file\r\n");
    EXPECT_EQ(rig.device.tableToFile(2, file, "GDB"), -1);
    EXPECT_EQ(rig.device.getLastError(), 63);
    EXPECT_EQ(std::string(rig.device.getErrorString(63)),
              Common::Convert::WideToCP1251(
                  L"Запись 2 терминала: поле 2 содержит перевод строки (LF), строка файла не вместит запись!"));
    EXPECT_EQ(TempDir::read(file), "the user's file\r\n");
    Strings got(8);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(rig.device.getRecord(2), 1) << rig.device.getLastError();
    ASSERT_EQ(rig.device.dataFromFields(got), 0);
    EXPECT_EQ(got[1], "d\ne");
}

// Ten thousand records with Cyrillic go up and come back unchanged.
TEST(QuorvinTransfer, TenThousandRecordsUpAndBack) {
    DeviceRig rig;
    ASSERT_TRUE(rig.open());
    TerminalDevice& d = rig.device;
    const std::wstring names[] = {L"Молоко «Весёлое» 3,2%", L"Хлеб ржаной №1", L"Сыр Ёлка", L"Кефир 1 л"};
    std::vector<Strings> sent;
    for (int i = 0; i < 10000; ++i) {
        Strings f(8);
        f[0] = "46" + std::to_string(1000000000 + i);
        f[1] = Common::Convert::WideToCP1251(names[i % 4] + L" " + std::to_wstring(i));
        f[2] = std::to_string(i % 97) + "." + std::to_string(i % 10) + "0";
        f[3] = std::to_string(1 + i % 50);
        if (i % 3 == 0) f[5] = Common::Convert::WideToCP1251(L"шт");
        ASSERT_EQ(d.dataToFields(f), 0);
        ASSERT_EQ(d.putRecord(1, false, false), 0) << i << " " << d.getLastError();
        sent.push_back(f);
    }
    ASSERT_EQ(d.finish(), 0);
    ASSERT_EQ(rig.terminal.state().databases[0].size(), 10000u);

    std::size_t i = 0;
    for (;;) {
        const int r = d.getRecord(1);
        ASSERT_GE(r, 0) << d.getLastError();
        if (r == 0) break;
        ASSERT_LT(i, sent.size());
        Strings got(8);
        ASSERT_EQ(d.dataFromFields(got), 0);
        EXPECT_EQ(got, sent[i]) << i;
        ++i;
    }
    EXPECT_EQ(i, 10000u);
    EXPECT_EQ(Common::Convert::CP1251ToWide(sent[1][1]), L"Хлеб ржаной №1 1");
}

// A slow terminal answers every send of a record frame or request that went
// again after a silence. The owed replies carry the record's sequence digit:
// the next record tells them from its own as they come, and a command whose
// reply shows nothing (the end of the upload, the serial number) reads them
// off first. Every record goes up once and comes back once, in order.
TEST(QuorvinTransfer, LateRepliesToARecordSentAgainAreNotTakenForTheNext) {
    DeviceRig rig;
    ASSERT_TRUE(rig.open());
    TerminalDevice& d = rig.device;
    // Reads of 100 ms, after each silent one the frame goes again: the
    // terminal takes 250 ms over the first send of the first record and
    // 400 ms over the second, longer than the wait time (300 ms) after the
    // reply taken.
    d.setCommTimeOut(100);
    rig.terminal.addFault(fault(older::Fault::Late, 1, "PDB10", "250"));
    rig.terminal.addFault(fault(older::Fault::Late, 1, "PDB10", "400"));
    for (const char* key : {"a", "b", "c"}) {
        ASSERT_EQ(d.dataToFields(eight({key, "1"})), 0);
        ASSERT_EQ(d.putRecord(1, false, false), 0) << key << " " << d.getLastError();
    }
    ASSERT_EQ(d.finish(), 0) << d.getLastError();
    EXPECT_EQ(rig.terminal.state().databases[0], (Strings{"a\t1\t", "b\t1\t", "c\t1\t"}));

    rig.terminal.addFault(fault(older::Fault::Late, 1, "GDB10", "250"));
    rig.terminal.addFault(fault(older::Fault::Late, 1, "GDB10", "400"));
    Strings keys;
    for (int i = 0; i < 5; ++i) {
        const int r = d.getRecord(1);
        ASSERT_GE(r, 0) << d.getLastError();
        if (r == 0) break;
        keys.push_back(d.fields()[0]);
    }
    EXPECT_EQ(keys, (Strings{"a", "b", "c"}));
    std::string serial;
    EXPECT_EQ(d.getSN(serial), 0) << d.getLastError();
    EXPECT_EQ(serial, "QV7700123");

    // A record answered late, then the line closed and opened again: the
    // owed reply does not wait there for the next command.
    ASSERT_EQ(d.finish(), 0);
    rig.terminal.addFault(fault(older::Fault::Late, 1, "GDB10", "250"));
    rig.terminal.addFault(fault(older::Fault::Late, 1, "GDB10", "100"));
    ASSERT_EQ(d.getRecord(1), 1) << d.getLastError();
    EXPECT_EQ(d.fields()[0], "a");
    ASSERT_EQ(d.closeComm(), 0);
    ASSERT_TRUE(rig.open());
    serial.clear();
    EXPECT_EQ(d.getSN(serial), 0) << d.getLastError();
    EXPECT_EQ(serial, "QV7700123");
}
