// The settings file Daskor.ini: its lines as the writer puts them, the two
// readers on written and hand-made files, the recent-files list and the
// terminal keys of the main window.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "DaskorTestSupport.h"
#ifndef _WIN32
#include "FileSizeLimit.h"
#endif
#include "Settings.h"
#include "TerminalKeys.h"

using namespace daskor;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

// Every path opens, or only those of a set.
bool anyOpens(const std::string&) { return true; }

// Runs both readers over one text, in an order that matters: ParseSettings takes the port after
// "[UPLOAD]", then ParseTransferSections may replace it with the one after "[DOWNLOAD]". An empty
// text is passed on as a file that was not read. The default check accepts any path, so the
// results do not depend on the disk.
DaskorSettings parsed(const std::string& text, const FileOpensCheck& opens = anyOpens) {
    DaskorSettings settings;
    ParseSettings(settings, text, text.empty(), opens);
    ParseTransferSections(settings, text, text.empty());
    return settings;
}

// The two flags differ, so swapped flag lines would show, and the port, wait time and folders
// differ from the defaults, so a value lost on the way cannot pass for one read back.
DaskorSettings sample() {
    DaskorSettings s;
    s.record.lastTaskPath = "C:\\tasks\\shop.Q95";
    s.record.autoPreload = true;
    s.record.alwaysOnTop = false;
    s.record.languageName = "Russian";
    s.recent = {"C:\\tasks\\shop.Q95", "C:\\tasks\\old.Q95"};
    s.tcpPort = "4001";
    s.interfaceAddress = "192.168.1.20";
    s.waitTime = 12;
    s.downloadFolder = "C:\\in";
    s.uploadFilePath = "C:\\out\\goods.txt";
    return s;
}

}  // namespace

// The layout is positional: last task, auto-preload, always-on-top and language take the first
// four lines, then recent paths follow in any number up to "[UPLOAD]". Port, interface address and
// wait time have no labels, so an empty value still needs its line. The single port is written
// twice, after "[UPLOAD]" and after the download folder.
TEST(SettingsFile, LinesInTheirOrderEndedByCarriageReturns) {
    EXPECT_EQ(FormatSettings(sample()),
              "C:\\tasks\\shop.Q95\r1\r0\rRussian\rC:\\tasks\\shop.Q95\rC:\\tasks\\old.Q95\r"
              "[UPLOAD]\r4001\r192.168.1.20\r12\r"
              "[DOWNLOAD]\rC:\\in\r4001\r[UPLOADFILE]\rC:\\out\\goods.txt\r");
    // No recent paths: the marker follows the language line; empty entries are left out.
    DaskorSettings none;
    none.recent = {"", ""};
    // A default-constructed port is written as an empty line; 3000 appears when a reader finds no
    // usable port, not when the writer runs.
    EXPECT_EQ(FormatSettings(none),
              "Unknow\r0\r0\r0\r[UPLOAD]\r\r\r5\r[DOWNLOAD]\rUnknow\r\r[UPLOADFILE]\rUnknow\r");
}

// The round trip needs both readers: the first fills the record, recent list, port, address and
// wait time, the second the download folder and upload path. The sample paths need not exist,
// since parsed() accepts them unchecked.
TEST(SettingsFile, WrittenAndReadBack) {
    const DaskorSettings written = sample();
    const DaskorSettings read = parsed(FormatSettings(written));
    EXPECT_EQ(read.record, written.record);
    EXPECT_EQ(read.recent, written.recent);
    EXPECT_EQ(read.tcpPort, "4001");
    EXPECT_EQ(read.interfaceAddress, "192.168.1.20");
    EXPECT_EQ(read.waitTime, 12);
    EXPECT_EQ(read.downloadFolder, "C:\\in");
    EXPECT_EQ(read.uploadFilePath, "C:\\out\\goods.txt");
}

TEST(SettingsFile, OlderReaderIgnoresTheAddedSections) {
    // The reader of the older layout stops after the wait time: the sections
    // after it change none of its values.
    DaskorSettings withSections = sample();
    const std::string text = FormatSettings(withSections);
    // Cutting at the marker leaves a text that ends with the wait time line "12" and its carriage
    // return, which is the older layout.
    const std::string older = text.substr(0, text.find("[DOWNLOAD]"));
    DaskorSettings a, b;
    ParseSettings(a, text, false, anyOpens);
    ParseSettings(b, older, false, anyOpens);
    EXPECT_EQ(a.record, b.record);
    EXPECT_EQ(a.recent, b.recent);
    EXPECT_EQ(a.tcpPort, b.tcpPort);
    EXPECT_EQ(a.interfaceAddress, b.interfaceAddress);
    EXPECT_EQ(a.waitTime, b.waitTime);
    // A file of the older layout: no folders, the port from after "[UPLOAD]".
    const DaskorSettings fromOlder = parsed(older);
    EXPECT_EQ(fromOlder.tcpPort, "4001");
    // A file that was read but lacks the sections gives empty strings, unlike a file that was not
    // read, which gives "Unknow".
    EXPECT_EQ(fromOlder.downloadFolder, "");
    EXPECT_EQ(fromOlder.uploadFilePath, "");
}

// Starts from filled settings, so the defaults must actually be written over old values; a reader
// that simply returned early would leave the sample's port and folders.
TEST(SettingsFile, NotReadGivesTheDefaults) {
    DaskorSettings settings = sample();
    settings.interfaceAddress = "10.0.0.1";
    settings.waitTime = 9;
    ParseSettings(settings, "", true, anyOpens);
    ParseTransferSections(settings, "", true);
    EXPECT_EQ(settings.record, SettingsRecord{});
    EXPECT_EQ(settings.record.lastTaskPath, "Unknow");
    EXPECT_EQ(settings.record.languageName, "0");
    EXPECT_TRUE(settings.recent.empty());
    EXPECT_EQ(settings.tcpPort, "3000");
    EXPECT_EQ(settings.downloadFolder, "Unknow");
    EXPECT_EQ(settings.uploadFilePath, "Unknow");
    // These two keep what they held.
    EXPECT_EQ(settings.interfaceAddress, "10.0.0.1");
    EXPECT_EQ(settings.waitTime, 9);
}

// Each case varies the lines from the language onwards. Overlong texts are cut: the port to 5
// characters, the address to 19, the language to 49. A missing wait line leaves 5, but one that is
// present and not a number gives 0. Without a marker, the lines after the fourth count as recent
// paths. The last line is read even without its carriage return.
TEST(SettingsFile, HandWrittenFiles) {
    const struct {
        const char* what;
        std::string text;
        std::size_t recent;
        std::string port, address;
        int wait;
        std::string language;
    } cases[] = {
        {"empty interface address", "a\r1\r0\r0\r[UPLOAD]\r3001\r\r", 0, "3001", "", 5, "0"},
        {"empty language line", "a\r1\r0\r\rp1\rp2\r[UPLOAD]\r3002\r1.2.3.4\r7\r", 2, "3002", "1.2.3.4", 7, ""},
        {"six-digit port", "a\r1\r0\r0\r[UPLOAD]\r123456\r\r5\r", 0, "12345", "", 5, "0"},
        {"no port line", "a\r1\r0\r0\r[UPLOAD]\r", 0, "3000", "", 5, "0"},
        {"no marker", "a\r1\r0\r0\rp1\rp2\rp3\r", 3, "3000", "", 5, "0"},
        {"long address", "a\r1\r0\r0\r[UPLOAD]\r3003\r123.123.123.123.123.99\r", 0, "3003", "123.123.123.123.123", 5,
         "0"},
        {"long language", "a\r1\r0\r" + std::string(60, 'L') + "\r[UPLOAD]\r3004\r", 0, "3004", "", 5,
         std::string(49, 'L')},
        {"wait not a number", "a\r1\r0\r0\r[UPLOAD]\r3005\r\rlong\r", 0, "3005", "", 0, "0"},
        {"negative wait", "a\r1\r0\r0\r[UPLOAD]\r3006\r\r-3\r", 0, "3006", "", -3, "0"},
        {"no final carriage return", "a\r1\r0\r0\r[UPLOAD]\r3007\r\r8", 0, "3007", "", 8, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DaskorSettings s;
        ParseSettings(s, c.text, false, anyOpens);
        EXPECT_EQ(s.recent.size(), c.recent);
        EXPECT_EQ(s.tcpPort, c.port);
        EXPECT_EQ(s.interfaceAddress, c.address);
        EXPECT_EQ(s.waitTime, c.wait);
        EXPECT_EQ(s.record.languageName, c.language);
        // The first three lines are the same in each case, so whatever is odd further down must
        // not disturb the values read before it.
        EXPECT_EQ(s.record.lastTaskPath, "a");
        EXPECT_TRUE(s.record.autoPreload);
        EXPECT_FALSE(s.record.alwaysOnTop);
    }
}

TEST(SettingsFile, FlagLines) {
    // Set unless the line starts with "0"; an empty line sets the flag.
    for (const auto& [line, set] : std::initializer_list<std::pair<const char*, bool>>{
             {"0", false}, {"1", true}, {"", true}, {"00", false}, {"2", true}, {" 0", true}}) {
        DaskorSettings s;
        // One text fills both flag lines, so the two flags are held to the same rule. The first
        // character decides: " 0" begins with a space and sets them, "00" clears them.
        ParseSettings(s, std::string("x\r") + line + "\r" + line + "\r0\r", false, anyOpens);
        EXPECT_EQ(s.record.autoPreload, set) << '"' << line << '"';
        EXPECT_EQ(s.record.alwaysOnTop, set) << '"' << line << '"';
    }
}

TEST(SettingsFile, TwelveRecentLinesBeforeTheMarker) {
    std::string text = "t\r0\r0\r0\r";
    for (int i = 1; i <= 12; ++i)
        text += "path" + std::to_string(i) + "\r";
    // The two surplus paths must still be read past. A reader that stopped at ten would meet
    // "path11" where it expects the marker and lose the port, address and wait time.
    text += "[UPLOAD]\r3010\r10.1.1.1\r6\r";
    const DaskorSettings s = parsed(text);
    ASSERT_EQ(s.recent.size(), 10u);
    EXPECT_EQ(s.recent.front(), "path1");
    EXPECT_EQ(s.recent.back(), "path10");
    EXPECT_EQ(s.tcpPort, "3010");
    EXPECT_EQ(s.interfaceAddress, "10.1.1.1");
    EXPECT_EQ(s.waitTime, 6);
}

TEST(SettingsFile, RecentPathsThatNoLongerOpenAreDropped) {
    TempDir dir;
    const std::string kept = dir.file("kept.Q95");
    writeFile(kept, "V500R4.005");
    // Three recent lines go in: a missing file, an empty line and an existing file. Just the last
    // may remain.
    const std::string text = "t\r0\r0\r0\r" + dir.file("gone.Q95") + "\r\r" + kept + "\r[UPLOAD]\r3000\r";
    DaskorSettings s;
    ParseSettings(s, text, false);  // the real check: the file opens for reading
    ASSERT_EQ(s.recent.size(), 1u);
    EXPECT_EQ(s.recent[0], kept);
    // The next write leaves the dropped ones out.
    EXPECT_EQ(FormatSettings(s).find("gone"), std::string::npos);
}

// Faults mended: a value from the file is taken only when it fits the
// program's buffer for it, and a port only when the program can use it.
TEST(SettingsFile, OverlongPathsAndFoldersAreNotTaken) {
    // A path of 307 characters, dropped whole. Addresses and languages are cut to fit, but a cut
    // path would name a different file.
    const std::string longPath = "C:\\" + std::string(300, 'p') + ".Q95";
    // The longest path still taken: 3 characters of drive, 253 of name and 4 of extension make
    // 260, so the limit itself is allowed.
    const std::string fits = "C:\\" + std::string(253, 'q') + ".Q95";  // 260 characters
    ASSERT_EQ(fits.size(), kSettingsPathMax);
    std::set<std::string> asked;
    const DaskorSettings s = parsed(longPath + "\r1\r0\r0\r" + longPath + "\r" + fits + "\r[UPLOAD]\r3000\r\r5\r" +
                                        "[DOWNLOAD]\r" + std::string(256, 'd') + "\r3000\r[UPLOADFILE]\r" +
                                        std::string(400, 'u') + "\r",
                                    [&asked](const std::string& path) {
                                        // Records each path the reader tries and accepts it, so a
                                        // path missing from the result was refused for its length
                                        // and not by this check.
                                        asked.insert(path);
                                        return true;
                                    });
    // Refusals differ by field: the last task falls back to "Unknow", a recent path loses its
    // entry, and the folder and upload path become empty.
    EXPECT_EQ(s.record.lastTaskPath, "Unknow");
    ASSERT_EQ(s.recent.size(), 1u);
    EXPECT_EQ(s.recent[0], fits);
    EXPECT_EQ(asked.count(longPath), 0u) << "an overlong path is not even tried";
    EXPECT_EQ(s.downloadFolder, "");
    EXPECT_EQ(s.uploadFilePath, "");
    // The accepted side of the folder limit: 255 characters are taken, where 256 were refused
    // above.
    const DaskorSettings ok =
        parsed("a\r0\r0\r0\r[UPLOAD]\r3000\r\r5\r[DOWNLOAD]\r" + std::string(255, 'd') + "\r3000\r");
    EXPECT_EQ(ok.downloadFolder, std::string(255, 'd'));
}

// A usable port is made of digits alone and lies between 1 and 65534. Five digits are not enough
// to pass: "99999" and "65535" are refused, and so is a leading space or minus sign.
TEST(SettingsFile, PortsOutsideTheRangeAreRefused) {
    const struct {
        const char* text;
        bool usable;
    } ports[] = {{"0", false},    {"99999", false}, {"65535", false}, {"65534", true}, {"1", true},
                 {"00080", true}, {"", false},      {"30a0", false},  {" 300", false}, {"-1", false}};
    for (const auto& p : ports) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(IsPortText(p.text), p.usable);
        // After "[UPLOAD]": a refused port gives the default.
        const DaskorSettings s = parsed(std::string("a\r0\r0\r0\r[UPLOAD]\r") + p.text + "\r\r5\r");
        // A usable port is kept as the text in the file, not as a number: "00080" stays "00080",
        // leading zeros included.
        EXPECT_EQ(s.tcpPort, p.usable ? p.text : "3000");
        // After "[DOWNLOAD]": a refused port leaves the one from "[UPLOAD]".
        const DaskorSettings d =
            parsed(std::string("a\r0\r0\r0\r[UPLOAD]\r4444\r\r5\r[DOWNLOAD]\rC:\\in\r") + p.text + "\r");
        // When both ports are usable, the one after "[DOWNLOAD]" wins: "1" replaces 4444, while
        // "30a0" leaves it.
        EXPECT_EQ(d.tcpPort, p.usable ? p.text : "4444");
    }
}

// The steps build on each other through the same path, s and current, so their order matters: no
// file yet, written, loaded, preload switched off, emptied, and at last writes that fail.
TEST(SettingsFile, FilesOnDisk) {
    TempDir dir;
    const std::string path = SettingsPathIn(dir.path());
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("Velmora"), std::string::npos);
    EXPECT_EQ(path.substr(path.size() - 10), "Daskor.ini");
    EXPECT_EQ(SettingsPathIn(dir.path()), path) << "an existing folder is used";
    EXPECT_EQ(SettingsPathIn(dir.file("missing/deeper")), "") << "a folder that cannot be made";
    EXPECT_EQ(SettingsPathIn(""), "");

    DaskorSettings s;
    std::string current = "untouched";
    // A return of 0 still leaves usable settings: the defaults are filled in, and just the current
    // path is left alone.
    EXPECT_EQ(LoadSettings(path, s, &current), 0) << "no file yet";
    EXPECT_EQ(s.tcpPort, "3000");
    EXPECT_EQ(current, "untouched");

    DaskorSettings written = sample();
    written.recent.clear();
    // The write relies on SettingsPathIn having made the folder. WriteSettings does not make
    // missing folders itself, as the "no/such/folder" check below shows.
    ASSERT_EQ(WriteSettings(path, written), 1);
    EXPECT_EQ(readFile(path), FormatSettings(written));
    EXPECT_EQ(LoadSettings(path, s, &current), 1);
    EXPECT_EQ(current, "C:\\tasks\\shop.Q95") << "auto-preload makes the last task the current one";
    EXPECT_EQ(s.tcpPort, "4001");
    EXPECT_EQ(s.downloadFolder, "C:\\in");

    // Without the current path (the Preferences dialog) it is left alone.
    current = "open.Q95";
    // Null is allowed for the current path: the settings are loaded and the preload step is
    // skipped. The next call, on the same file with the pointer given, does replace "open.Q95".
    EXPECT_EQ(LoadSettings(path, s, nullptr), 1);
    EXPECT_EQ(LoadSettings(path, s, &current), 1);
    EXPECT_EQ(current, "C:\\tasks\\shop.Q95");

    // Without auto-preload, or with no task recorded, the current path stays.
    written.record.autoPreload = false;
    // The file still names shop.Q95 as the last task, so it is the cleared flag alone that keeps
    // "open.Q95" in place.
    WriteSettings(path, written);
    current = "open.Q95";
    LoadSettings(path, s, &current);
    EXPECT_EQ(current, "open.Q95");
    writeFile(path, "");
    EXPECT_EQ(LoadSettings(path, s, &current), 0) << "an empty file counts as not read";
    EXPECT_EQ(ReadTransferSettings(path, s), 0);
    EXPECT_EQ(s.downloadFolder, "Unknow");
    EXPECT_EQ(WriteSettings(dir.file("no/such/folder/Daskor.ini"), written), 0);
    // SettingsPathIn answers an unusable folder with an empty string, and passing that straight on
    // must give a failed write, not a file somewhere else.
    EXPECT_EQ(WriteSettings("", written), 0);
#ifndef _WIN32
    // Fault mended: a write that the disk cut short counted as written.
    {
        const qvtest::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.set());
        // The text comes to 112 bytes, a little over the limit of 100, so most of it fits and just
        // the end is lost. The result must still be 0.
        EXPECT_EQ(WriteSettings(path, written), 0);
    }
#endif
}

// AddRecentPath puts the path first, removes an equal older entry and then limits the length. The
// limit is four, or the length the list already had if that was greater.
TEST(RecentFiles, OpeningTasksOneAfterTheOther) {
    std::vector<std::string> recent;
    for (const char* path : {"a", "b", "c", "d", "e"})
        AddRecentPath(recent, path);
    // The fifth path pushes out "a", the oldest.
    EXPECT_EQ(recent, (std::vector<std::string>{"e", "d", "c", "b"})) << "four at most, newest first";
    AddRecentPath(recent, "c");
    EXPECT_EQ(recent, (std::vector<std::string>{"c", "e", "d", "b"})) << "moved to the top, not added";
    AddRecentPath(recent, "c");
    EXPECT_EQ(recent, (std::vector<std::string>{"c", "e", "d", "b"}));
    // "C" and "c" count as different paths, so this is an addition and "b" falls off the end.
    AddRecentPath(recent, "C");
    EXPECT_EQ(recent, (std::vector<std::string>{"C", "c", "e", "d"})) << "compared with case";

    // A longer list read from the file keeps its length.
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("p" + std::to_string(i));
    // The list stays at ten, not four: "new" goes in front and "p9" drops out, leaving "p8" last.
    AddRecentPath(ten, "new");
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.front(), "new");
    EXPECT_EQ(ten.back(), "p8");
    // Moving an entry already listed loses nothing: "p5" leaves its place in the middle and "p8"
    // is still last.
    AddRecentPath(ten, "p5");
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten[0], "p5");
    EXPECT_EQ(ten[1], "new");
    EXPECT_EQ(ten[9], "p8");
}

// The index counts from 0 and the shown number from 1, with "&" before it as the menu's access key
// mark. A path of 40 characters is shown whole; a longer one keeps its beginning and its end.
TEST(RecentFiles, MenuTexts) {
    EXPECT_EQ(RecentItemText(0, "C:\\a.Q95"), "&1:  C:\\a.Q95");
    const std::string forty(40, 'x');
    EXPECT_EQ(RecentItemText(3, forty), "&4:  " + forty);
    const std::string sixty = "C:\\Tasks\\Shop\\" + std::string(30, 'm') + "\\last_task_1.Q95";
    ASSERT_EQ(sixty.size(), 60u);
    // From 60 characters the first 15 and the last 22 remain, since 60 - 38 = 22. With the three
    // dots that makes 40 again, the length that still fits unshortened.
    EXPECT_EQ(RecentItemText(9, sixty), "&10:  " + sixty.substr(0, 15) + "..." + sixty.substr(38));
    EXPECT_EQ(RecentItemText(9, sixty).size(), 6u + 15 + 3 + 22);
}

// What follows the first dot decides, within eleven bytes and up to a zero byte; the text before
// the dot is free, as "R.02" shows. "DaskorR4.020" passes because its last 0 is the twelfth byte,
// while the shorter "Dask4.020" is seen whole and refused. In "a.b.02" the first dot is followed
// by "b".
TEST(LanguageVersion, FirstElevenBytes) {
    const struct {
        std::string head;
        bool ok;
    } cases[] = {
        {"DaskorR4.02", true},  {"DaskorR4.02 Russian\r\n", true}, {"DaskorR4.01", false},
        {"DaskorR4.020", true}, {"Dask4.020", false}, {"Daskor402", false},             {"R.02", true},
        {"a.b.02", false},      {"", false},                        {std::string("R4.02\0zz", 8), true},
        {"DaskorR4.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageFileVersionOk(c.head), c.ok) << c.head;
}

// HitTestKey returns a key number from 1, or 0 for no key, and hands back an origin through x and
// y. That origin is not the corner of the clickable area: key 1 reports x 58, yet a click at x 59
// misses it.
TEST(TerminalKeys, ClicksOnThePicture) {
    int x = -1, y = -1;
    EXPECT_EQ(HitTestKey(60, 329, x, y), 1);
    EXPECT_EQ(x, 58);
    EXPECT_EQ(y, 327);
    EXPECT_EQ(HitTestKey(182, 594, x, y), 26);
    EXPECT_EQ(x, 158);
    EXPECT_EQ(y, 571);
    EXPECT_EQ(PressedPictureIndex(26) + kFirstPictureResource, 551);
    // Values no key could give, so a miss that wrote to x would be seen.
    x = y = -7;
    EXPECT_EQ(HitTestKey(59, 329, x, y), 0);
    EXPECT_EQ(x, -7) << "no key: the origin is left alone";
    EXPECT_EQ(HitTestKey(126, 430, x, y), 0) << "between the arrow keys";

    // Every key is hit at its corners, and no point of the picture lies in two keys.
    for (int k = 1; k <= kTerminalKeyCount; ++k) {
        // Key numbers start at 1 and the table at 0, hence k - 1. The right and bottom edges
        // belong to the key, so both corners must hit.
        const TerminalKey& key = kTerminalKeys[static_cast<std::size_t>(k - 1)];
        for (auto [px, py] : {std::pair{key.left, key.top}, {key.right, key.bottom}})
            EXPECT_EQ(HitTestKey(px, py, x, y), k) << px << "," << py;
    }
    // Scans the picture point by point, because with overlapping keys the answer would depend on
    // their order in the table. Edges are inclusive, so neighbouring keys may not share even one
    // row or column of points.
    for (int py = 0; py < kTerminalHeight; ++py)
        for (int px = 0; px < kTerminalWidth; ++px) {
            int hits = 0;
            for (const TerminalKey& key : kTerminalKeys)
                hits += px >= key.left && px <= key.right && py >= key.top && py <= key.bottom;
            // An assertion that ends the test at the first overlap; otherwise two overlapping keys
            // would report each shared point.
            ASSERT_LE(hits, 1) << px << "," << py;
        }
}
