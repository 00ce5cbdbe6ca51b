// The text-command exchange's portable half: the items a download asks for,
// the received file names, and every transition of the download and upload
// sessions, on files in memory and on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "DaskorTestSupport.h"
#include "TextExchange.h"
#include "TextExchangeMemory.h"

#ifndef _WIN32
#include "FileSizeLimit.h"
#endif

using namespace daskor;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

// Files in memory that can refuse to be created, written or put in place;
// every file created is recorded, and only an existing file opens at its end.
struct MemoryFiles : daskor_test::MemoryFiles {
    // The switches are read at each call, so a test can open a file first and make only a later
    // append or commit fail within the same session.
    bool failCreate = false, failAppend = false, failCommit = false;
    // Filled only by creates that are let through: neither a create refused by failCreate nor an
    // openAtEnd adds a path.
    std::vector<std::string> created;

    bool create(const std::string& path) override {
        if (failCreate)
            return false;
        created.push_back(path);
        return daskor_test::MemoryFiles::create(path);
    }
    bool openAtEnd(const std::string& path) override {
        // Only what is already in the map can be extended. A session in append mode therefore has
        // to end up in create() for a missing file, which the "append creates" cases of FileModes
        // rely on.
        if (!files.count(path))
            return false;
        return daskor_test::MemoryFiles::openAtEnd(path);
    }
    bool append(std::string_view bytes) override {
        // A piece that comes while no file is open fails in the same way as a write that fails, so
        // the session sees one kind of refusal.
        if (open.empty() || failAppend)
            return false;
        return daskor_test::MemoryFiles::append(bytes);
    }
    bool commit() override {
        if (failCommit) {
            // A commit that fails still gives the file up. The tests expect isOpen() to be false
            // afterwards and the earlier content to stand, as with a failed commit on disk.
            close();
            return false;
        }
        return daskor_test::MemoryFiles::commit();
    }
};

// Upload files in memory, by path; a missing one does not open.
struct MemorySource : daskor_test::MemorySource {
    // Keyed by the exact path text, so a test must store its content under the same string that it
    // hands to the session, and before the file is opened.
    std::map<std::string, std::string> files;

    bool open(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        // The content is copied into the base's buffer before the base opens it. For a missing
        // path the buffer is left as it was.
        data = it->second;
        return daskor_test::MemorySource::open(path);
    }
};

}  // namespace

// ---------------------------------------------------------------- items

TEST(TextExchangeItems, WantedItemsFollowTheChoices) {
    // Each expected row holds position, kind and number. The item code has no column of its own,
    // because it is compared with the position as well.
    struct Case {
        const char* name;
        DownloadChoices choices;
        std::vector<std::vector<int>> expected;  // position, kind, number
    };
    // Flags count from 0 and file numbers from 1: lookupFlags[1] asks for lookup 2 at position 2,
    // and dataFlags[6] for form 7 at position 12. The task has position 0, the five lookup files 1
    // to 5 and the twenty forms 6 to 25.
    DownloadChoices taskLookup2Form7;
    taskLookup2Form7.downloadTask = 1;
    taskLookup2Form7.lookupFlags[1] = 1;
    taskLookup2Form7.dataFlags[6] = 1;
    DownloadChoices flagsNotOne;
    flagsNotOne.lookupFlags[0] = 2;  // only 1 asks for a file
    flagsNotOne.dataFlags[19] = 1;
    DownloadChoices all;
    all.downloadAll = 1;
    all.lookupFlags = {};  // the flags do not matter then
    DownloadChoices none;

    const Case cases[] = {
        {"task, lookup 2, form 7", taskLookup2Form7, {{0, 0, 0}, {2, 1, 2}, {12, 2, 7}}},
        {"only a flag of 1 counts", flagsNotOne, {{25, 2, 20}}},
        {"nothing ticked", none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DownloadItem> items = WantedDownloadItems(c.choices);
        // The sizes must agree before the loop, since it indexes the expected rows by the position
        // in the returned list; the assertion leaves the test otherwise.
        ASSERT_EQ(items.size(), c.expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].position, c.expected[i][0]);
            EXPECT_EQ(items[i].kind, c.expected[i][1]);
            EXPECT_EQ(items[i].number, c.expected[i][2]);
            EXPECT_EQ(items[i].itemCode, c.expected[i][0]);
        }
    }
    // 5 lookup files and 20 forms make the 25 items, so the list runs from position 1 to position
    // 25, which is form 20.
    const std::vector<DownloadItem> every = WantedDownloadItems(all);
    ASSERT_EQ(every.size(), 25u);  // all lookup files and forms, not the task
    EXPECT_EQ(every.front().position, 1);
    EXPECT_EQ(every.back().position, 25);
    EXPECT_EQ(every.back().number, 20);
}

// ---------------------------------------------------------------- names

TEST(TextExchangeNames, HostileNamesAreRefused) {
    // One character above the longest name accepted: 255 pass at the end of this test.
    const std::string tooLong(256, 'a');
    // The groups are: empty and parent or current folder names, separators, colons (a drive or a
    // stream), device names in either letter case with or without an extension, names that end in
    // a dot or a space, control characters, and the characters Windows keeps for wildcards, pipes
    // and quotes.
    const char* refused[] = {
        "", "..", ".", "..\\evil", "../evil", "sub\\goods", "sub/goods", "C:goods", "C:\\evil",
        "\\\\server\\share\\x", "goods.txt:stream", "goods:$DATA", "CON", "con", "Con.txt", "NUL", "nul.goods",
        "PRN", "AUX", "COM1", "com9.txt", "LPT1", "lpt9", "CONIN$", "CONOUT$", "CON .txt", "goods.", "goods ",
        "go\x01ods", "a|b", "a*b", "a?b", "a<b", "a>b", "a\"b", "COM\xB9",
    };
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsSafeReceivedFileName(name));
        // The path builder has to refuse the same names by itself. It answers with an empty path,
        // so a caller that skips the name check still gets nothing to create.
        EXPECT_EQ(DownloadFilePath("C:\\in", name, 7), "");
    }
    EXPECT_FALSE(IsSafeReceivedFileName(tooLong));
    // The length is given because a plain literal would end at the zero byte, and the test would
    // then check the harmless name "go" instead of all six characters.
    EXPECT_FALSE(IsSafeReceivedFileName(std::string("go\0ods", 6)));

    // Near misses of the refused names: a device name needs exactly one digit from 1 to 9 after
    // COM or LPT, so "COM", "COM10" and "LPT0" pass, and "..goods" only begins like the parent
    // folder. Tightening the check must not catch these.
    const char* accepted[] = {"goods", "shop.Q95", "COM", "COM10", "CONSOLE", "LPT0", "nul1", "..goods", "a b",
                              "\xF2\xEE\xE2\xE0\xF0\xFB" /* товары in 1251 */, "a.b.c"};
    for (const char* name : accepted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsSafeReceivedFileName(name));
    }
    EXPECT_TRUE(IsSafeReceivedFileName(std::string(255, 'a')));
}

// The position decides the ending: lookup files and forms get ".txt" added, while position 0, the
// task, is stored under the name received. An empty result means that no path could be built.
TEST(TextExchangeNames, PathsStayInTheFolder) {
    EXPECT_EQ(DownloadFilePath("C:\\in", "goods", 12), "C:\\in\\goods.txt");
    EXPECT_EQ(DownloadFilePath("C:\\in", "goods", 1), "C:\\in\\goods.txt");
    EXPECT_EQ(DownloadFilePath("C:\\in", "shop.Q95", 0), "C:\\in\\shop.Q95");  // a task keeps its name
    EXPECT_EQ(DownloadFilePath("", "goods", 1), "");
    // The whole path fits the program's path buffer.
    const std::string folder = "C:\\" + std::string(250, 'f');
    // The folder has 3 + 250 = 253 characters; the separator and four letters bring the path to
    // 258, which still fits.
    EXPECT_EQ(DownloadFilePath(folder, "abcd", 0), folder + "\\abcd");  // 258 characters
    EXPECT_EQ(DownloadFilePath(folder, "abcd", 1), "");                 // 262 with ".txt"
    // The folder has 3 + 253 = 256 characters. The whole path would be only 258 long, a length
    // accepted above, so it is the separate limit on the folder that refuses it.
    EXPECT_EQ(DownloadFilePath("C:\\" + std::string(253, 'f'), "a", 0), "");  // folder above 255
}

// ---------------------------------------------------------------- download

TEST(TextExchangeDownload, EveryWordOfTheDialogue) {
    // fileOpen is the state before the message and openAfter the state after it. Both matter,
    // because a message that is not a word of the dialogue is a file name while no file is open
    // and a piece of content once one is.
    struct Case {
        const char* message;
        bool fileOpen;
        DownloadItem item;
        const char* reply;
        ItemEnd end;
        bool openAfter;
    };
    // The three items give the numbers in the replies: "SETSOURCE" is followed by the kind (0, 1
    // or 2) and "SETSOURCENUM" by the item's number, so form 7 at position 12 answers 2 and 7.
    const DownloadItem task = DownloadItemAt(0), lookup2 = DownloadItemAt(2), form7 = DownloadItemAt(12);
    const Case cases[] = {
        {"CONNECT", false, task, "GETTASK", ItemEnd::running, false},
        {"CONNECT", false, lookup2, "GETDATA", ItemEnd::running, false},
        {"GETSOURCE", false, task, "SETSOURCE0", ItemEnd::running, false},
        {"GETSOURCE", false, lookup2, "SETSOURCE1", ItemEnd::running, false},
        {"GETSOURCE", false, form7, "SETSOURCE2", ItemEnd::running, false},
        {"GETNUM", false, task, "SETSOURCENUM0", ItemEnd::running, false},
        {"GETNUM", false, lookup2, "SETSOURCENUM2", ItemEnd::running, false},
        {"GETNUM", false, form7, "SETSOURCENUM7", ItemEnd::running, false},
        {"READYTOSEND", false, form7, "SENDMEFILENAME", ItemEnd::running, false},
        {"SETFILE", false, form7, "READY", ItemEnd::running, false},
        {"SET", false, form7, "FILEGET", ItemEnd::running, false},
        {"SET", true, form7, "", ItemEnd::running, true},  // the word, not a piece
        {"STOPDATA", true, form7, "", ItemEnd::complete, false},
        {"STOPDATA", false, form7, "", ItemEnd::noFile, false},  // no name came: nothing written
        {"ERRORBASE", true, form7, "", ItemEnd::terminalError, false},
        {"ERRORBASE", false, task, "", ItemEnd::terminalError, false},
        {"CONNECT", true, form7, "GETDATA", ItemEnd::running, true},  // a word even while a file is open
        {"connect", true, form7, "SENDME", ItemEnd::running, true},   // case counts: a piece
        {"CONNECT ", true, form7, "SENDME", ItemEnd::running, true},  // the whole message counts
        {"goods", false, form7, "SENDME", ItemEnd::running, true},    // the file name
        {"..\\goods", false, form7, "", ItemEnd::cannotCreate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + (c.fileOpen ? " (file open)" : ""));
        MemoryFiles files;
        // The file is opened behind the session's back, before the session exists. The session
        // must therefore learn from the files object whether one is open, not from having seen a
        // name itself.
        if (c.fileOpen)
            files.create("C:\\in\\open.txt");
        // Every row gets a session of its own, so each word is answered without the words that
        // normally come before it. The session does not enforce the order of the dialogue.
        DownloadSession session(files, "C:\\in", FileMode::overwrite, c.item);
        const DownloadStep step = session.onMessage(c.message);
        EXPECT_EQ(step.reply, c.reply);
        EXPECT_EQ(step.end, c.end);
        EXPECT_EQ(files.isOpen(), c.openAfter);
    }
}

// Follows one item from its name to "STOPDATA": the name opens the file, each later message that
// is not a word is added as it stands, and the closing word puts the result in place.
TEST(TextExchangeDownload, PiecesAreAppendedByteForByte) {
    MemoryFiles files;
    DownloadSession session(files, "C:\\in", FileMode::overwrite, DownloadItemAt(12));
    const DownloadStep named = session.onMessage("goods");
    EXPECT_EQ(named.reply, "SENDME");
    EXPECT_EQ(named.statusText, 2864);
    EXPECT_EQ(session.path(), "C:\\in\\goods.txt");
    // A piece with zero bytes inside is kept whole: the count received, not a string length.
    const std::string piece1("ab\0cd", 5), piece2(3000, '\xFF');
    EXPECT_EQ(session.onMessage(piece1).reply, "SENDME");
    // 3000 bytes arrive as one message and are stored whole, although the upload side cuts its own
    // pieces at 1024 bytes. The bytes 0xFF also show that values above 127 pass unchanged.
    EXPECT_EQ(session.onMessage(piece2).reply, "SENDME");
    EXPECT_EQ(session.onMessage("STOPDATA").end, ItemEnd::complete);
    EXPECT_EQ(files.files["C:\\in\\goods.txt"], piece1 + piece2);
    EXPECT_FALSE(files.isOpen());
}

TEST(TextExchangeDownload, FileModes) {
    // exists says whether a file with the content "old" is there before the name arrives. The
    // content afterwards then tells replacing ("new"), adding ("oldnew") and leaving alone ("old")
    // apart.
    struct Case {
        const char* name;
        FileMode mode;
        int position;
        const char* received;
        bool exists;
        ItemEnd end;
        const char* content;  // afterwards, with "new" appended when opened
    };
    // In append mode a task (position 0) whose name ends in 5 is dropped if it already exists:
    // "shop.Q95" stays "old", while "shop.Q9" is extended to "oldnew". Other positions are
    // extended whatever their name.
    const Case cases[] = {
        {"overwrite replaces", FileMode::overwrite, 12, "goods", true, ItemEnd::running, "new"},
        {"overwrite creates", FileMode::overwrite, 12, "goods", false, ItemEnd::running, "new"},
        {"skip keeps an existing file", FileMode::skip, 12, "goods", true, ItemEnd::skipped, "old"},
        {"skip creates a new one", FileMode::skip, 12, "goods", false, ItemEnd::running, "new"},
        {"append to goods.txt", FileMode::append, 12, "goods", true, ItemEnd::running, "oldnew"},
        {"append creates", FileMode::append, 12, "goods", false, ItemEnd::running, "new"},
        {"append drops an existing task", FileMode::append, 0, "shop.Q95", true, ItemEnd::skipped, "old"},
        {"append creates a task", FileMode::append, 0, "shop.Q95", false, ItemEnd::running, "new"},
        {"append to a task not ending in 5", FileMode::append, 0, "shop.Q9", true, ItemEnd::running, "oldnew"},
        {"overwrite of a task", FileMode::overwrite, 0, "shop.Q95", true, ItemEnd::running, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFiles files;
        // Built with the function that the session's own paths are expected to match, so that the
        // old file lies exactly where the session will look for it.
        const std::string path = DownloadFilePath("C:\\in", c.received, c.position);
        if (c.exists)
            files.files[path] = "old";
        DownloadSession session(files, "C:\\in", c.mode, DownloadItemAt(c.position));
        const DownloadStep step = session.onMessage(c.received);
        EXPECT_EQ(step.end, c.end);
        // Only an item still running is given content and closed with "STOPDATA". A skipped item
        // must already be over, with an empty reply and no file left open.
        if (step.end == ItemEnd::running) {
            EXPECT_EQ(step.reply, "SENDME");
            // The name has opened the file by now, so this text is taken as a piece and not as a
            // second file name.
            session.onMessage("new");
            session.onMessage("STOPDATA");
        } else {
            EXPECT_EQ(step.reply, "");
            EXPECT_FALSE(files.isOpen());
        }
        EXPECT_EQ(files.files[path], c.content);
    }
}

TEST(TextExchangeDownload, FailuresEndTheItem) {
    {
        MemoryFiles files;
        // Set before the name arrives, because the name is the message that makes the session
        // create its file.
        files.failCreate = true;
        DownloadSession session(files, "C:\\in", FileMode::overwrite, DownloadItemAt(3));
        const DownloadStep step = session.onMessage("goods");
        EXPECT_EQ(step.end, ItemEnd::cannotCreate);
        EXPECT_EQ(step.reply, "");
    }
    {
        // A write that fails is not answered as if it had succeeded.
        MemoryFiles files;
        DownloadSession session(files, "C:\\in", FileMode::overwrite, DownloadItemAt(3));
        session.onMessage("goods");
        // Switched on only after the name was accepted, so the failure meets an open file and the
        // session has to close it.
        files.failAppend = true;
        const DownloadStep step = session.onMessage("piece");
        EXPECT_EQ(step.end, ItemEnd::cannotCreate);
        // "SENDME" would ask for the next piece and leave a hole where this one is missing, so the
        // reply stays empty and the end tells the caller.
        EXPECT_EQ(step.reply, "");
        EXPECT_FALSE(files.isOpen());
    }
    {
        // A hostile name creates nothing at all.
        MemoryFiles files;
        DownloadSession session(files, "C:\\in", FileMode::overwrite, DownloadItemAt(3));
        EXPECT_EQ(session.onMessage("..\\..\\Windows\\win").end, ItemEnd::cannotCreate);
        // No create is made to fail here, so any attempt would have been recorded. An empty list
        // shows that the name was refused before the files were touched.
        EXPECT_TRUE(files.created.empty());
    }
}

// Fault mended: the download server did not look at its sends, so an answer
// that did not go out left the terminal waiting for it and the item waiting
// for the terminal, until Cancel. The answer now goes out through the
// session, and one that cannot be sent ends the item and closes its file.
TEST(TextExchangeDownload, AnAnswerThatCannotBeSentEndsTheItem) {
    // Ten messages but nine answers, since "STOPDATA" gets none. Failing answers 1 to 9 in turn
    // therefore covers every send of the dialogue.
    const std::vector<std::string> dialogue = {"CONNECT", "GETSOURCE", "GETNUM",  "READYTOSEND", "SETFILE",
                                               "SET",     "goods",     "piece 1", "piece 2",     "STOPDATA"};
    // The number of the answer that fails (0: none).
    for (std::size_t failing = 0; failing <= 9; ++failing) {
        SCOPED_TRACE(failing);
        MemoryFiles files;
        files.files["C:\\in\\goods.txt"] = "the user's goods";
        DownloadSession session(files, "C:\\in", FileMode::overwrite, DownloadItemAt(12));
        std::vector<std::string> sent;
        const auto send = [&](std::string_view reply) {
            // Recorded before the comparison, so the size is the number of this answer counted
            // from 1. With failing at 3, "SETSOURCENUM7" is stored and then reported as not sent;
            // with 0 no answer fails.
            sent.emplace_back(reply);
            return sent.size() != failing;
        };
        ItemEnd end = ItemEnd::running;
        std::size_t taken = 0;
        // The loop stops as soon as the item ends, and taken then counts the messages handed over.
        // Every message before "STOPDATA" has one answer, so a failure at answer 3 leaves taken at
        // 3.
        while (end == ItemEnd::running && taken < dialogue.size())
            end = session.answer(dialogue[taken++], send).end;
        if (failing == 0) {
            EXPECT_EQ(end, ItemEnd::complete);
            EXPECT_EQ(sent, (std::vector<std::string>{"GETDATA", "SETSOURCE2", "SETSOURCENUM7", "SENDMEFILENAME",
                                                      "READY", "FILEGET", "SENDME", "SENDME", "SENDME"}));
            EXPECT_EQ(files.files["C:\\in\\goods.txt"], "piece 1piece 2");
            continue;
        }
        // The item ends at the answer that failed; nothing after it is taken.
        EXPECT_EQ(end, ItemEnd::connectionLost);
        // The answer that failed is counted too, as send stores it first. One more entry would
        // mean that the session went on after the failure.
        EXPECT_EQ(sent.size(), failing);
        EXPECT_EQ(taken, failing);
        EXPECT_FALSE(files.isOpen());
        // Answers 7 to 9 fail when the file is already open and may hold pieces. The old content
        // must survive even then, so pieces cannot go straight into the target.
        EXPECT_EQ(files.files["C:\\in\\goods.txt"], "the user's goods") << "nothing of the item takes its place";
    }
}

// Fault mended: the download emptied the existing file as soon as the item's
// name arrived ("Overwrite") or added every piece to its end ("Write to end
// file"), so an item that the terminal broke off (a reset, "ERRORBASE", a
// failed send, a closed connection) left only its fragment in place of the
// user's file. An item now takes the file's place only at "STOPDATA".
TEST(TextExchangeDownload, AnItemTakesItsFilesPlaceOnlyWhenWhole) {
    // Where the item breaks off. stopData and commitFails send the same last message, and only the
    // files object makes the difference between them.
    enum class Ending { stopData, errorBase, sendFails, writeFails, commitFails };
    const struct {
        const char* what;
        Ending ending;
        ItemEnd end;
    } endings[] = {
        {"STOPDATA", Ending::stopData, ItemEnd::complete},
        {"ERRORBASE after a piece", Ending::errorBase, ItemEnd::terminalError},
        {"an answer that cannot be sent", Ending::sendFails, ItemEnd::connectionLost},
        {"a piece that cannot be written", Ending::writeFails, ItemEnd::cannotCreate},
        {"a file that cannot be put in place", Ending::commitFails, ItemEnd::cannotCreate},
    };
    // Covers replacing, adding and creating. The content after a broken item is always the one
    // before it, so only the result of a whole item needs a column of its own.
    const struct {
        const char* what;
        FileMode mode;
        int position;
        const char* name;
        const char* before;  // nullptr: no such file
        const char* whole;   // the file after a whole item
    } targets[] = {
        {"overwrite goods.txt", FileMode::overwrite, 12, "goods", "old goods\r\n", "piece 1piece 2"},
        {"overwrite a task", FileMode::overwrite, 0, "shop.Q95", "the user's task", "piece 1piece 2"},
        {"append to goods.txt", FileMode::append, 12, "goods", "old goods\r\n", "old goods\r\npiece 1piece 2"},
        {"a new file", FileMode::overwrite, 12, "goods", nullptr, "piece 1piece 2"},
    };
    for (const auto& t : targets) {
        for (const auto& e : endings) {
            SCOPED_TRACE(std::string(t.what) + ", " + e.what);
            MemoryFiles files;
            const std::string path = DownloadFilePath("C:\\in", t.name, t.position);
            if (t.before)
                files.files[path] = t.before;
            DownloadSession session(files, "C:\\in", t.mode, DownloadItemAt(t.position));
            bool sendFails = false;
            const auto send = [&sendFails](std::string_view) { return !sendFails; };
            // These words come before the name and none of them opens a file. The assertions stop
            // the test here if the item ends early, since the endings below need a file with one
            // piece in it.
            for (const char* word : {"CONNECT", "GETSOURCE", "GETNUM", "READYTOSEND", "SETFILE", "SET"})
                ASSERT_EQ(session.answer(word, send).end, ItemEnd::running) << word;
            ASSERT_EQ(session.answer(t.name, send).end, ItemEnd::running);
            ASSERT_EQ(session.answer("piece 1", send).end, ItemEnd::running);
            // The failures are switched on after "piece 1" was accepted, so that a fragment exists
            // which could wrongly take the target's place.
            sendFails = e.ending == Ending::sendFails;
            files.failAppend = e.ending == Ending::writeFails;
            files.failCommit = e.ending == Ending::commitFails;
            ItemEnd end = session.answer("piece 2", send).end;
            // A failed write or send has already ended the item at "piece 2". The other endings
            // are still running there and are decided by one last message.
            if (end == ItemEnd::running)
                end = session.answer(e.ending == Ending::errorBase ? "ERRORBASE" : "STOPDATA", send).end;
            EXPECT_EQ(end, e.end);
            EXPECT_FALSE(files.isOpen());
            if (e.end == ItemEnd::complete) {
                EXPECT_EQ(files.files[path], t.whole);
            } else if (t.before) {
                EXPECT_EQ(files.files[path], t.before);
            } else {
                // Counted and not read with [], because [] would add an empty entry for the
                // missing path.
                EXPECT_EQ(files.files.count(path), 0u);
            }
        }
    }
}

// The same on disk: the item goes to a file beside its target, which takes
// the target's place when committed and is removed when given up.
TEST(TextExchangeDownload, DiskFilesReplaceOrExtendOnlyWhenCommitted) {
    TempDir dir;
    // On this platform the folder separator of the program is "\": the files
    // are checked through DiskDownloadFiles directly.
    DiskDownloadFiles files;
    // The length 5 keeps the zero byte inside the item. Cut after three bytes below, the first
    // piece carries that zero and the second is "cd", so both writing and joining are checked.
    const std::string old = "old goods", item("a\0bcd", 5);
    // What the target must hold at the end of a case: no file, the old content, the item alone, or
    // the old content followed by the item.
    enum class After { nothing, before, received, both };
    // atEnd appears only together with exists, because openAtEnd refuses a target that is not
    // there, as checked after the loops.
    const struct {
        const char* what;
        bool exists, atEnd, commit;
        After after;
    } cases[] = {
        {"a new file given up", false, false, false, After::nothing},
        {"a new file committed", false, false, true, After::received},
        {"a replacement given up", true, false, false, After::before},
        {"a replacement committed", true, false, true, After::received},
        {"an addition given up", true, true, false, After::before},
        {"an addition committed", true, true, true, After::both},
    };
    // The program names its files in the ANSI code page (Windows-1251 here).
    for (const char* name : {"goods.txt", "\xF2\xEE\xE2\xE0\xF0\xFB.txt" /* "товары.txt" */}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Brings each case back to an empty folder. The result is ignored, since the case
            // before may have left no file.
            std::remove(path.c_str());
            if (c.exists)
                writeFile(path, old);
            EXPECT_EQ(files.exists(path), c.exists);
            // One DiskDownloadFiles object serves all the cases, so both commit() and close() must
            // leave it ready to open the next item.
            ASSERT_TRUE(c.atEnd ? files.openAtEnd(path) : files.create(path));
            EXPECT_TRUE(files.isOpen());
            EXPECT_TRUE(files.append(item.substr(0, 3)));
            EXPECT_TRUE(files.append(item.substr(3)));
            // Nothing reaches the target while the item is received.
            EXPECT_EQ(files.exists(path), c.exists);
            if (c.exists) {
                EXPECT_EQ(readFile(path), old);
            }
            if (c.commit) {
                EXPECT_TRUE(files.commit());
            } else {
                files.close();
            }
            EXPECT_FALSE(files.isOpen());
            switch (c.after) {
            case After::nothing:
                EXPECT_FALSE(files.exists(path));
                break;
            case After::before:
                EXPECT_EQ(readFile(path), old);
                break;
            case After::received:
                EXPECT_EQ(readFile(path), item);
                break;
            case After::both:
                EXPECT_EQ(readFile(path), old + item);
                break;
            }
            // No file of the item is left beside it.
            EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), c.after == After::nothing ? 0u : 1u);
        }
        // Otherwise the cases of the second name would also count this file and find two in the
        // folder instead of one.
        std::remove(path.c_str());
    }
    // A target that cannot be made, or added to, gives no item.
    EXPECT_FALSE(files.create(dir.file("missing/x.txt")));
    EXPECT_FALSE(files.openAtEnd(dir.file("absent.txt")));
    // With no item open, both append and commit must report failure, so a failed open that goes
    // unnoticed cannot pass for a stored file.
    EXPECT_FALSE(files.append("x"));
    EXPECT_FALSE(files.commit());
#ifndef _WIN32
    // An item whose bytes cannot all be written (the disk full, for the
    // process: no file grows beyond 1000 bytes) is not put in place.
    {
        const std::string path = dir.file("goods.txt");
        writeFile(path, old);
        ASSERT_TRUE(files.create(path));
        // Starts as true so that the check below can pass only if commit() itself reported the
        // failure.
        bool committed = true;
        {
            // The commit lies inside this scope as well: an append may only have buffered its
            // bytes, in which case the failed write shows up no earlier than at the commit.
            const qvtest::FileSizeLimit limit(1000);
            ASSERT_TRUE(limit.set());
            // Offers up to 100000 bytes against the limit of 1000, so the limit is passed even if
            // the first appends are buffered and report success. The loop ends at the first one
            // refused.
            for (int i = 0; i < 20 && files.append(std::string(5000, 'g')); ++i) {
            }
            committed = files.commit();
        }
        EXPECT_FALSE(committed);
        EXPECT_FALSE(files.isOpen());
        EXPECT_EQ(readFile(path), old);
        // Only the old target may remain: the partly written file beside it has to be removed
        // after a failed commit too.
        EXPECT_EQ(daskor_test::filesIn(dir.path()).size(), 1u);
    }
#endif
}

// Two rules for the end of a download: which message each item's end calls for, with 0 for none,
// and when the ends of all the items together count as success.
TEST(TextExchangeDownload, MessagesAndTheSuccessOfADownload) {
    const struct {
        ItemEnd end;
        int message;
    } messages[] = {
        {ItemEnd::complete, 0},         {ItemEnd::skipped, 0},         {ItemEnd::stopped, 0},
        {ItemEnd::cannotCreate, 3782},  {ItemEnd::terminalError, 4421}, {ItemEnd::connectionLost, 4421},
        {ItemEnd::noFile, 6005},
    };
    for (const auto& m : messages)
        EXPECT_EQ(ItemEndMessage(m.end), m.message) << static_cast<int>(m.end);

    using E = ItemEnd;
    // Success needs as many ends as items wanted, each of them complete or skipped, and at least
    // one complete. One complete item out of two wanted fails by the count, and two skipped ones
    // fail because nothing was received.
    const struct {
        const char* what;
        std::vector<ItemEnd> ends;
        std::size_t wanted;
        bool succeeded;
    } downloads[] = {
        {"every item whole", {E::complete, E::complete}, 2, true},
        {"one skipped by the mode", {E::complete, E::skipped}, 2, true},
        {"all skipped", {E::skipped, E::skipped}, 2, false},
        {"one broken off", {E::complete, E::connectionLost}, 2, false},
        {"one given up by the terminal", {E::terminalError, E::complete}, 2, false},
        {"one not created", {E::complete, E::cannotCreate}, 2, false},
        {"one ended without a file", {E::complete, E::noFile}, 2, false},
        {"the only one ended without a file", {E::noFile}, 1, false},
        {"cancelled before the last", {E::complete}, 2, false},
        {"nothing wanted", {}, 0, false},
    };
    for (const auto& d : downloads)
        EXPECT_EQ(DownloadSucceeded(d.ends, d.wanted), d.succeeded) << d.what;
}

// ---------------------------------------------------------------- upload

TEST(TextExchangeUpload, EveryWordOfTheDialogue) {
    struct Case {
        const char* message;
        bool taskMode;
        bool fileOpen;
        const char* reply;
        UploadEnd end;
    };
    // A message that is not one of the fixed words asks for a piece if it sorts at or after
    // "READY" byte by byte: "SENDME", "ZZZ" and "ready" do, "READ" and "ABC" do not. "SET" and
    // "SETFILE" sort after it too, so they must be recognised as words before this comparison.
    const Case cases[] = {
        {"CONNECT", false, false, "SENDDATA", UploadEnd::running},
        {"CONNECT", true, false, "SENDTASK", UploadEnd::running},
        {"GETSOURCE", false, false, "SETSOURCE1", UploadEnd::running},
        {"GETSOURCE", true, false, "SETSOURCE1", UploadEnd::running},
        {"GETNUM", false, false, "SETSOURCENUM3", UploadEnd::running},  // lookup index 2
        {"GETFILENAME", false, false, "goods.TXT", UploadEnd::running},
        {"GETFILENAME", true, false, "goods.", UploadEnd::running},     // the last three characters go
        {"SETFILE", false, false, "READY", UploadEnd::running},
        {"SET", false, false, "FILEGET", UploadEnd::running},
        {"ERRORBASE", false, true, "", UploadEnd::terminalError},
        {"READY", false, false, "", UploadEnd::running},       // no file open yet
        {"READY", false, true, "0123", UploadEnd::running},
        {"SENDME", false, true, "0123", UploadEnd::running},   // orders after "READY"
        {"ZZZ", false, true, "0123", UploadEnd::running},
        {"READ", false, true, "", UploadEnd::running},         // orders before it
        {"ABC", false, true, "", UploadEnd::running},
        {"ready", false, true, "0123", UploadEnd::running},    // lower case orders after
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MemorySource source;
        source.files["C:\\up\\goods.TXT"] = "0123";
        UploadSession session(source, "C:\\up\\goods.TXT", c.taskMode, 2);
        // The file is opened through the session's own "SET", since that word opens the source.
        // The message under test is then the second one the session receives.
        if (c.fileOpen) {
            ASSERT_EQ(session.onMessage("SET").reply, "FILEGET");
        }
        const UploadStep step = session.onMessage(c.message);
        EXPECT_EQ(step.reply, c.reply);
        EXPECT_EQ(step.end, c.end);
    }
}

TEST(TextExchangeUpload, PiecesAndProgress) {
    MemorySource source;
    std::string file(8000, '\0');
    // Multiplying by 7 runs through all 256 byte values, zero included, so a piece that was cut at
    // a zero byte would show up in the sizes and in the joined content.
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 7);
    source.files["C:\\up\\goods.TXT"] = file;
    UploadSession session(source, "C:\\up\\goods.TXT", false, 0);
    // The file is opened by "SET" and not by the constructor, so total() is checked only after it.
    const UploadStep opened = session.onMessage("SET");
    EXPECT_TRUE(opened.fileOpened);
    EXPECT_EQ(opened.reply, "FILEGET");
    EXPECT_EQ(session.total(), 8000u);

    std::string received;
    std::vector<std::size_t> sizes;
    std::vector<int> progress;
    // Seven pieces of 1024 bytes make 7168, and the eighth carries the remaining 832 of the 8000.
    for (int i = 0; i < 8; ++i) {
        const UploadStep step = session.onMessage("READY");
        ASSERT_EQ(step.end, UploadEnd::running);
        sizes.push_back(step.reply.size());
        received += step.reply;
        progress.push_back(step.progress);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 1024, 1024, 832}));
    EXPECT_EQ(received, file);
    // 80 bytes make a step: the first piece starts the count, every later one moves the bar.
    EXPECT_EQ(progress, (std::vector<int>{-1, 1, 2, 3, 4, 5, 6, 7}));
    // The end is noticed only by the request after the last piece. That ninth "READY" gets the
    // closing word in place of content, moves the bar to 100 and closes the source.
    const UploadStep last = session.onMessage("READY");
    EXPECT_EQ(last.reply, "STOPDATA");
    EXPECT_EQ(last.progress, 100);
    EXPECT_EQ(last.end, UploadEnd::sent);
    EXPECT_FALSE(source.isOpen());
}

TEST(TextExchangeUpload, BigFileMovesTheBarEveryHundredth) {
    MemorySource source;
    source.files["C:\\a"] = std::string(1024 * 1000, 'x');  // a hundredth is 10240 bytes
    UploadSession session(source, "C:\\a", false, 0);
    session.onMessage("SET");
    int steps = 0, last = 0;
    for (int i = 0; i < 1000; ++i) {
        const UploadStep step = session.onMessage("READY");
        // A negative progress means that the bar stays where it is, so those pieces are not
        // counted as steps.
        if (step.progress >= 0) {
            ++steps;
            EXPECT_EQ(step.progress, last + 1);
            last = step.progress;
        }
    }
    // Ten pieces are exactly 10240 bytes, which does not yet pass the hundredth; the eleventh
    // brings the count to 11264 and does. 1000 pieces hold 90 whole groups of eleven, so the bar
    // stops at 90 before the closing request.
    EXPECT_EQ(steps, 90);  // after eleven pieces each
    EXPECT_EQ(session.onMessage("READY").end, UploadEnd::sent);
}

// The temporary copy of a task has "tmp" added to its path, and the name sent in task mode drops
// the last three characters again. The two functions must change together.
TEST(TextExchangeUpload, MissingFileAndNames) {
    MemorySource source;
    UploadSession session(source, "C:\\up\\gone.TXT", false, 0);
    // The source holds no files, so the open fails and the session ends at "SET", before any piece
    // is asked for.
    EXPECT_EQ(session.onMessage("SET").end, UploadEnd::cannotOpen);

    EXPECT_EQ(UploadFileName("C:\\tasks\\shop.Q95tmp", true), "shop.Q95");
    EXPECT_EQ(UploadFileName("C:\\tasks\\shop.Q95", false), "shop.Q95");
    EXPECT_EQ(UploadFileName("goods.txt", false), "goods.txt");
    EXPECT_EQ(TemporaryTaskPath("C:\\tasks\\shop.Q95"), "C:\\tasks\\shop.Q95tmp");
    EXPECT_EQ(TemporaryTaskPath(""), "");
    EXPECT_EQ(TemporaryTaskPath(std::string(252, 'a')), std::string(252, 'a') + "tmp");  // 255 fit
    // 253 characters and the three of "tmp" would make 256, one more than fits, so the result is
    // empty and not a shortened path.
    EXPECT_EQ(TemporaryTaskPath(std::string(253, 'a')), "");
    EXPECT_TRUE(IsFullUploadPath("C:\\a.txt"));
    EXPECT_FALSE(IsFullUploadPath("a.txt"));
    // A drive letter and colon alone do not count as a full path; the accepted one goes on with a
    // separator and a name.
    EXPECT_FALSE(IsFullUploadPath("C:"));
    EXPECT_FALSE(IsFullUploadPath("Unknow"));
}

TEST(TextExchangeUpload, DiskSource) {
    TempDir dir;
    const std::string path = dir.file("goods.txt");
    writeFile(path, std::string(2500, 'q'));
    DiskUploadSource source;
    // A failed open must leave the source usable, because the same object opens the real file
    // next.
    EXPECT_FALSE(source.open(dir.file("none.txt")));
    ASSERT_TRUE(source.open(path));
    EXPECT_EQ(source.size(), 2500u);
    char buffer[1024];
    EXPECT_EQ(source.read(buffer, sizeof buffer), 1024u);
    EXPECT_EQ(source.read(buffer, sizeof buffer), 1024u);
    // 2500 bytes less two full buffers of 1024 leave 452. A short count is a normal last piece;
    // the end of the file is the 0 that the next read returns.
    EXPECT_EQ(source.read(buffer, sizeof buffer), 452u);
    EXPECT_EQ(source.read(buffer, sizeof buffer), 0u);
    source.close();
    EXPECT_FALSE(source.isOpen());
}
