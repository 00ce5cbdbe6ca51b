// Exchange files of the Windows CE/Android device: lines written for the
// upload, lines split into eight fields for the download, the terminal-side
// names, and where the local files live (a private folder of the device).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "FileSizeLimit.h"
#include "common/Common.h"
#include "device/TerminalDeviceWinCe.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A text written here (UTF-8) in the terminal's code page 1251.
std::string cp1251(const char* utf8) { return Common::Convert::UTF8_TO_CP1251(utf8, std::strlen(utf8)); }

// The device with a transport the test plays: a sent file is kept, a fetched
// file has the content the test gives.
class ScriptedTransport : public TerminalDeviceWinCe {
public:
    int sendFile(const std::string& localPath, const std::wstring& terminalName) override {
        sentPath = localPath;
        sentName = terminalName;
        sent = readFile(localPath);
        ++sends;
        return sendResult;
    }
    int getFile(const std::wstring& terminalName, const std::string& localPath) override {
        fetchedName = terminalName;
        fetchPath = localPath;
        ++fetches;
        if (fetchResult == 0) {
            setError(DeviceError::kServerTimeout);
            return 0;
        }
        std::ofstream(localPath, std::ios::binary) << content;
        return fetchResult;
    }

    int sendResult = 100;
    int fetchResult = 1;
    std::string content;
    std::string sent, sentPath, fetchPath;
    std::wstring sentName, fetchedName;
    int sends = 0, fetches = 0;
};

// A temporary directory of the test's own, taken as the device's.
class WinCeExchange : public ::testing::Test {
protected:
    WinCeExchange() {
        char name[] = "/tmp/quorvin_wince_XXXXXX";
        tmp = ::mkdtemp(name);
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~WinCeExchange() override {
        ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(tmp, ignored);
    }
    std::vector<std::string> fields(std::initializer_list<const char*> list) {
        std::vector<std::string> f(list.begin(), list.end());
        f.resize(8);
        return f;
    }
    std::string tmp;
};

}  // namespace

TEST_F(WinCeExchange, UploadLines) {
    const struct {
        std::vector<std::string> fields;
        const char* line;
    } rows[] = {
        {fields({"A", "", "C"}), "A;;C\r\n"},
        {fields({}), "\r\n"},
        {fields({"1", "2", "3", "4", "5", "6", "7", "8"}), "1;2;3;4;5;6;7;8\r\n"},
        {fields({"", "", "", "", "", "", "", "x"}), ";;;;;;;x\r\n"},
        {fields({"\xCC\xEE\xEB\xEE\xEA\xEE", " a "}), "\xCC\xEE\xEB\xEE\xEA\xEE; a \r\n"},
    };
    for (const auto& row : rows) {
        ScriptedTransport d;
        d.setDatabaseSeparator(';');
        d.setDestination(2);
        ASSERT_EQ(d.dataToFields(row.fields), 0);
        ASSERT_EQ(d.putRecord(2, false, false), 0);
        EXPECT_EQ(readFile(d.localPath()), row.line);
        EXPECT_EQ(fs::path(d.localPath()).filename(), "Base2.txt");
    }
}

TEST_F(WinCeExchange, PortionsMakeOneFileAndFinishSendsIt) {
    ScriptedTransport d;
    d.setImportPath(L"/sdcard/in");
    d.setDestination(1);
    d.dataToFields(fields({"1", "a"}));
    ASSERT_EQ(d.putRecord(1, true, false), 0);
    d.dataToFields(fields({"2", "b"}));
    ASSERT_EQ(d.putRecord(1, false, false), 0);
    EXPECT_TRUE(d.exchangeStarted());
    const std::string local = d.localPath();
    ASSERT_EQ(d.finish(), 0);
    EXPECT_EQ(d.sent, "1\ta\r\n2\tb\r\n");
    EXPECT_EQ(d.sentName, L"/sdcard/in/Base1.txt");
    EXPECT_EQ(d.sentPath, local);
    EXPECT_FALSE(fs::exists(local));  // removed once sent

    // The first record after finish starts a new file.
    d.dataToFields(fields({"3"}));
    ASSERT_EQ(d.putRecord(1, false, false), 0);
    EXPECT_EQ(readFile(d.localPath()), "3\r\n");
    d.sendResult = 0;
    EXPECT_EQ(d.finish(), -1);
    EXPECT_EQ(d.getLastError(), 9);
}

TEST_F(WinCeExchange, TerminalSideNames) {
    const struct {
        const wchar_t* import;
        const wchar_t* exportPath;
        const wchar_t* sent;
        const wchar_t* fetched;
    } rows[] = {
        {L"", L"", L"Base1.txt", L"Form11.txt"},
        {L"\\", L"/", L"\\Base1.txt", L"//Form11.txt"},
        {L"in", L"out", L"in/Base1.txt", L"out/Form11.txt"},
    };
    for (const auto& row : rows) {
        ScriptedTransport d;
        d.setImportPath(row.import);
        d.setExportPath(row.exportPath);
        d.dataToFields(fields({"x"}));
        ASSERT_EQ(d.putRecord(1, false, false), 0);
        ASSERT_EQ(d.finish(), 0);
        EXPECT_EQ(d.sentName, row.sent);
        d.content = "1\n";
        ASSERT_EQ(d.getRecord(11), 0);
        EXPECT_EQ(d.fetchedName, row.fetched);
    }
}

TEST_F(WinCeExchange, RefusedRecords) {
    ScriptedTransport d;
    d.dataToFields(fields({"x"}));
    EXPECT_EQ(d.putRecord(4, false, false), -1);
    EXPECT_EQ(d.getLastError(), 22);
    EXPECT_FALSE(d.exchangeStarted());
    EXPECT_TRUE(d.localPath().empty());
    EXPECT_EQ(d.dataToFields(std::vector<std::string>(7)), -1);
    EXPECT_EQ(d.getLastError(), 46);
    // The raw form writes the line buffer as it is, for any table.
    d.recordLine() = "raw;line\r\n";
    ASSERT_EQ(d.putRecord(7, false, true), 0);
    EXPECT_EQ(fs::path(d.localPath()).filename(), "Form7.txt");
    EXPECT_EQ(readFile(d.localPath()), "raw;line\r\n");
}

// A line that does not reach the local file whole (the disk full) fails its
// record with 45, every later record with it, and finish sends nothing of
// the exchange; the next upload starts a file of its own.
TEST_F(WinCeExchange, ALostLineSendsNothing) {
    ScriptedTransport d;
    d.setDestination(1);
    const std::string line(18, 'x');  // 20 bytes a line with CR LF
    std::vector<int> results;
    {
        const qvtest::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.set());
        for (int i = 0; i < 6; ++i) {
            d.dataToFields(fields({line.c_str()}));
            results.push_back(d.putRecord(1, false, false));
            if (results.back() != 0) {
                EXPECT_EQ(d.getLastError(), 45) << i;
            }
        }
        EXPECT_FALSE(fs::exists(d.localPath()));
        EXPECT_EQ(d.finish(), -1);
        EXPECT_EQ(d.getLastError(), 45);
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, -1, -1}));
    EXPECT_EQ(d.sends, 0);
    EXPECT_FALSE(d.exchangeStarted());

    d.dataToFields(fields({"next"}));
    ASSERT_EQ(d.putRecord(1, false, false), 0);
    ASSERT_EQ(d.finish(), 0);
    EXPECT_EQ(d.sent, "next\r\n");
}

TEST_F(WinCeExchange, DownloadLinesAndTheirEnd) {
    ScriptedTransport d;
    d.content = "1\ta\n2\tb\n3\tc\n";
    std::vector<std::string> out(8);
    for (const char* expected : {"1", "2"}) {
        EXPECT_EQ(d.getRecord(1), 1);
        ASSERT_EQ(d.dataFromFields(out), 0);
        EXPECT_EQ(out[0], expected);
    }
    EXPECT_EQ(d.getRecord(1), 0);  // the last record comes with the end
    d.dataFromFields(out);
    EXPECT_EQ(out[0], "3");
    EXPECT_EQ(out[1], "c");
    EXPECT_EQ(d.fetches, 1);
    EXPECT_FALSE(fs::exists(d.fetchPath));  // read and removed
    EXPECT_EQ(d.getRecord(1), 1);           // a new download fetches again
    EXPECT_EQ(d.fetches, 2);
}

TEST_F(WinCeExchange, LinesSplitIntoEightFields) {
    const std::string longField(300, 'z');
    const struct {
        int table;
        std::string line;
        std::vector<std::string> fields;
    } rows[] = {
        {1, "a;b;c;d;e;f;g;h", {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {1, "a;b;c;d;e;f;g;h;;;", {"a", "b", "c", "d", "e", "f", "g", "h"}},  // empty fields at its end
        {1, "ab  ;  cd  ;last  ", {"ab", "  cd", "last  ", "", "", "", "", ""}},
        {1, "say \"hi\";\"q\"", {"say \"hi\"", "\"q\"", "", "", "", "", "", ""}},
        // The CR of a CR LF line end is no byte of the last field; any other
        // CR is kept as the terminal gave it.
        {1, "x;y\r", {"x", "y", "", "", "", "", "", ""}},
        {1, "x;y\r\r", {"x", "y\r", "", "", "", "", "", ""}},
        {1, "x\r;y", {"x\r", "y", "", "", "", "", "", ""}},
        // A line and its fields are kept whole, however long.
        {1, longField + ";tail", {longField, "tail", "", "", "", "", "", ""}},
        {1, longField.substr(0, 256) + ";b;" + longField, {longField.substr(0, 256), "b", longField, "", "", "", "", ""}},
        {1, "a;" + std::string(64000, 'y'), {"a", std::string(64000, 'y'), "", "", "", "", "", ""}},
        {1, std::string("ab\0cd;e", 7), {"ab", "", "", "", "", "", "", ""}},
        {11, "a;b|c", {"a;b", "c", "", "", "", "", "", ""}},
        {3, "a;b|c", {"a", "b|c", "", "", "", "", "", ""}},
    };
    for (const auto& row : rows) {
        ScriptedTransport d;
        d.setDatabaseSeparator(';');
        d.setDocumentSeparator('|');
        d.content = row.line + "\n";
        EXPECT_EQ(d.getRecord(row.table), 0);
        std::vector<std::string> out(8);
        d.dataFromFields(out);
        EXPECT_TRUE(out == row.fields) << row.line.substr(0, 40);
    }
    // A line of more fields than a row holds is refused by name (the record
    // and its fields), whatever follows it; the download ends.
    ScriptedTransport d;
    d.setDatabaseSeparator(';');
    d.content = "x\na;b;c;d;e;f;g;h;NINTH;TENTH\ny\n";
    EXPECT_EQ(d.getRecord(1), 1);
    EXPECT_EQ(d.getRecord(1), -1);
    EXPECT_EQ(d.getLastError(), 68);
    EXPECT_EQ(std::string(d.getErrorString(68)),
              cp1251("Запись 2 терминала: полей 10, в записи не больше 8!"));
    std::vector<std::string> out(8);
    d.dataFromFields(out);
    EXPECT_EQ(out, std::vector<std::string>(8));
    EXPECT_FALSE(d.exchangeStarted());
}

TEST_F(WinCeExchange, EmptyFilesAndEmptyLines) {
    ScriptedTransport empty;
    empty.content = "";
    EXPECT_EQ(empty.getRecord(1), 0);
    EXPECT_EQ(empty.fields(), (std::array<std::string, 8>{}));

    ScriptedTransport gap;
    gap.setDatabaseSeparator(';');
    gap.content = "a;b\n\nc;d";
    EXPECT_EQ(gap.getRecord(2), 1);
    EXPECT_EQ(gap.getRecord(2), 1);
    EXPECT_EQ(gap.fields(), (std::array<std::string, 8>{}));
    EXPECT_EQ(gap.getRecord(2), 0);
    EXPECT_EQ(gap.fields()[1], "d");

    ScriptedTransport failed;
    failed.fetchResult = 0;
    EXPECT_EQ(failed.getRecord(1), -1);
    EXPECT_EQ(failed.getLastError(), DeviceError::kServerTimeout);
    EXPECT_FALSE(failed.exchangeStarted());
}

// The local files are never at fixed names in the shared temporary folder:
// each device has a folder of its own there (owner only), every file is made
// anew and removed after use, and a link planted under the old fixed name
// reaches nothing.
TEST_F(WinCeExchange, PrivateFolderForTheExchangeFiles) {
    const std::string victim = tmp + "/victim";
    std::ofstream(victim) << "keep me";
    ASSERT_EQ(::symlink(victim.c_str(), (tmp + "/Base1.txt").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (tmp + "/Form11.txt").c_str()), 0);
    {
        ScriptedTransport a;
        ScriptedTransport b;
        a.dataToFields(fields({"1"}));
        b.dataToFields(fields({"2"}));
        ASSERT_EQ(a.putRecord(1, false, false), 0);
        ASSERT_EQ(b.putRecord(1, false, false), 0);
        const fs::path folder = fs::path(a.localPath()).parent_path();
        EXPECT_EQ(folder.parent_path(), fs::path(tmp));
        EXPECT_NE(folder, fs::path(b.localPath()).parent_path());
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        ASSERT_EQ(a.finish(), 0);
        EXPECT_EQ(a.sent, "1\r\n");
        a.content = "doc\n";
        ASSERT_EQ(a.getRecord(11), 0);
        EXPECT_TRUE(fs::is_empty(folder));
    }
    EXPECT_EQ(readFile(victim), "keep me");
    // Only what the test made is left: the devices took their folders with them.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Base1.txt", "Form11.txt", "victim"}));
}

TEST_F(WinCeExchange, TableToFile) {
    ScriptedTransport d;
    const std::string path = tmp + "/table.txt";
    std::ofstream(path) << "old content";
    EXPECT_EQ(d.tableToFile(1, path, "GDB"), 0);
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(d.tableToFile(1, tmp, "GDB"), -1);
    EXPECT_EQ(d.getLastError(), 44);
}

TEST_F(WinCeExchange, DefaultTransportNeverSucceeds) {
    TerminalDeviceWinCe d;
    EXPECT_EQ(d.initComm(), -1);
    EXPECT_EQ(d.getLastError(), 62);
    EXPECT_FALSE(d.isEnabled());
    d.dataToFields(fields({"1"}));
    ASSERT_EQ(d.putRecord(1, false, false), 0);
    EXPECT_EQ(d.sendFile(d.localPath(), L"x"), 0);
    EXPECT_EQ(d.getLastError(), 1);
    EXPECT_EQ(d.finish(), -1);
    EXPECT_EQ(d.getLastError(), 9);
    EXPECT_EQ(d.getRecord(1), -1);
    EXPECT_EQ(d.getLastError(), 1);
    // The DOS terminal's operations answer without doing anything.
    std::string text = "x";
    EXPECT_EQ(d.getSN(text), 0);
    EXPECT_EQ(d.pingDevice(), 0);
    std::wstring address;
    int port = 0;
    EXPECT_EQ(d.chooseDevice(address, port), 1);
}

// A text file uploaded to the terminal: its lines go out as they stand, in
// one exchange file; a file that cannot be read whole sends nothing.
TEST_F(WinCeExchange, FileToBaseSendsTheFilesLines) {
    const std::string file = tmp + "/upload.txt";
    std::ofstream(file, std::ios::binary) << "a\tb\r\n\r\nc\td\ne";
    ScriptedTransport d;
    EXPECT_EQ(d.fileToBase(2, file, false), 0);
    EXPECT_EQ(d.sends, 1);
    EXPECT_EQ(d.sent, "a\tb\r\nc\td\r\ne\r\n");

    EXPECT_EQ(d.fileToBase(4, file, false), -1);
    EXPECT_EQ(d.getLastError(), DeviceError::kBadDatabase);
    EXPECT_EQ(d.fileToBase(1, tmp + "/missing.txt", false), -1);
    EXPECT_EQ(d.getLastError(), DeviceError::kUnclassified);
    EXPECT_EQ(d.fileToBase(1, tmp, false), -1);  // a folder does not read
    EXPECT_EQ(d.sends, 1);
    EXPECT_FALSE(d.exchangeStarted());
}

// A table to a text file: the terminal's file is fetched first and its lines
// (without the CR of their ends) replace the file only when all came; a fetch
// that fails leaves the file as it was.
TEST_F(WinCeExchange, TableToFileFetchesFirstAndKeepsTheFileOnFailure) {
    const std::string file = tmp + "/table.txt";
    std::ofstream(file, std::ios::binary) << "old\r\n";
    ScriptedTransport failed;
    failed.fetchResult = 0;
    EXPECT_EQ(failed.tableToFile(1, file, "GDB"), -1);
    EXPECT_EQ(failed.getLastError(), DeviceError::kServerTimeout);
    EXPECT_EQ(readFile(file), "old\r\n");

    ScriptedTransport d;
    d.content = "1\ta\r\n2\t" + std::string(300, 'b') + "\r\n3\r\n1\t2\t3\t4\t5\t6\t7\t8\tNINTH\tTENTH\r\n4";
    EXPECT_EQ(d.tableToFile(1, file, "GDB"), 0);  // a record of ten fields too, whole
    EXPECT_EQ(readFile(file),
              "1\ta\r\n2\t" + std::string(300, 'b') + "\r\n3\r\n1\t2\t3\t4\t5\t6\t7\t8\tNINTH\tTENTH\r\n4\r\n");
    EXPECT_EQ(d.fetchedName, L"Base1.txt");
    // A document: the exchange file of table 11 + n.
    d.content = "x\r\n";
    EXPECT_EQ(d.tableToFile(3, file, "GDF"), 0);
    EXPECT_EQ(d.fetchedName, L"Form14.txt");
    EXPECT_EQ(readFile(file), "x\r\n");
    EXPECT_EQ(d.tableToFile(10, file, "GDF"), -1);
    EXPECT_EQ(d.getLastError(), DeviceError::kBadDocument);
    // An empty table empties the file.
    d.content = "";
    EXPECT_EQ(d.tableToFile(1, file, "GDB"), 0);
    EXPECT_EQ(readFile(file), "");
    // A single read left open does not shift the table: it is fetched anew.
    d.content = "r1\nr2\nr3\n";
    ASSERT_EQ(d.getRecord(1), 1);
    ASSERT_EQ(d.getRecord(1), 1);
    EXPECT_EQ(d.tableToFile(1, file, "GDB"), 0);
    EXPECT_EQ(readFile(file), "r1\r\nr2\r\nr3\r\n");
    for (const auto& e : fs::directory_iterator(tmp))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// The record reads of the C interface: one record a call as a DOS terminal
// gives them, the last line too, then the end; every field whole.
TEST_F(WinCeExchange, RecordReadsOfTheCInterface) {
    ScriptedTransport d;
    const std::string longField(300, 'b');
    d.content = "1\ta\n2\t" + longField + "\n";
    std::vector<std::string> out(8);
    ASSERT_EQ(d.getRecord(1, "GDB"), 1);
    d.dataFromFields(out);
    EXPECT_EQ(out[1], "a");
    ASSERT_EQ(d.getRecord(1, "GDB"), 1);
    d.dataFromFields(out);
    EXPECT_EQ(out[1], longField);
    EXPECT_EQ(d.getRecord(1, "GDB"), 0);
    EXPECT_EQ(d.fields(), (std::array<std::string, 8>{}));
    EXPECT_EQ(d.fetches, 1);
    EXPECT_EQ(d.fetchedName, L"Base1.txt");

    d.content = "";
    EXPECT_EQ(d.getRecord(3, "GDF"), 0);  // an empty document: the end at once
    EXPECT_EQ(d.fetchedName, L"Form14.txt");
    EXPECT_EQ(d.getRecord(4, "GDB"), -1);
    EXPECT_EQ(d.getLastError(), DeviceError::kBadDatabase);
    EXPECT_EQ(d.getRecord(10, "GDF"), -1);
    EXPECT_EQ(d.getLastError(), DeviceError::kBadDocument);

    ScriptedTransport failed;
    failed.fetchResult = 0;
    EXPECT_EQ(failed.getRecord(1, "GDB"), -1);  // not the end: a failure
    EXPECT_EQ(failed.getLastError(), DeviceError::kServerTimeout);
}
