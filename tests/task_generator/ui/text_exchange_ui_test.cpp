// The text-command exchange of Daskor.exe under Wine: the dialogs driven
// through the UI harness, the servers on 127.0.0.1 and the simulated terminal
// of tests/sim on the other side, in every file mode, with hostile names,
// extra connections, resets, a cancel in the middle, and both upload modes.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <shlobj.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "DaskorResources.h"
#include "DaskorTestSupport.h"
#include "DaskorUiHarness.h"
#include "server_ports.h"
#include "Settings.h"
#include "TextExchange.h"
#include "TextExchangeDialogs.h"
#include "TextExchangeServer.h"
#include "TextTerminal.h"

using namespace daskor;
using namespace daskor_ui;
using namespace sim::textcmd;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

// How long an answer of the program may take: generous, since the program runs
// in Wine, emulated on some machines and slow on a loaded one.
constexpr int kAnswerMs = 60000;

// A port nobody listens on now, below the ports outgoing connections get
// (server_ports.h): no connection of another program takes it before the
// program's server binds it.
std::uint16_t freePort() {
    startSockets();
    static int attempt = 0;
    for (int tries = 0; tries < 100; ++tries) {
        const int port = net_pick_port(attempt++);
        if (port != 0 && !net_port_in_use(port))
            return static_cast<std::uint16_t>(port);
    }
    return 0;
}

// Connects once the server listens (it starts on a thread of its own).
std::unique_ptr<Link> connectWhenListening(std::uint16_t port, const std::string& address = "127.0.0.1") {
    for (int i = 0; i < 200; ++i) {
        if (std::unique_ptr<Link> link = Link::open(address, port, 2000))
            return link;
        Sleep(50);
    }
    return nullptr;
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names = daskor_test::filesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

struct TextExchangeUi : ::testing::Test {
    TempDir dir;
    std::string in = dir.file("in");
    std::uint16_t port = freePort();
    std::unique_ptr<DaskorUnderTest> d;

    void SetUp() override {
        CreateDirectoryA(in.c_str(), nullptr);
        DaskorSettings s;
        s.tcpPort = std::to_string(port);
        s.interfaceAddress = "127.0.0.1";
        s.downloadFolder = in;
        writeFile(dir.file("Daskor.ini"), FormatSettings(s));
        d = std::make_unique<DaskorUnderTest>(dir.path());
        ASSERT_TRUE(d->start());
    }
    void TearDown() override {
        if (d) {
            EXPECT_TRUE(d->close());
        }
    }

    void open(const wchar_t* dialog) {
        d->ui.start([this, dialog] { ShowTextExchange(d->program, d->mainWindow(), dialog); });
    }
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const ScriptedUi::Shown& s : d->scripted.shown())
            t.push_back(s.text);
        return t;
    }
    // The download choice with these boxes ticked, then its OK: the status
    // dialog that OK opened.
    HWND startDownload(const std::vector<int>& ticks, int modeRadio) {
        open(L"EXPORTBASEDLG1");
        HWND choice = d->ui.waitDialog();
        if (!choice) {
            ADD_FAILURE() << "the download choice did not open";
            return nullptr;
        }
        for (int id : ticks)
            if (!checked(choice, id))
                click(choice, id);
        click(choice, modeRadio);
        clickLater(choice, IDOK);
        HWND status = d->ui.waitDialog();
        if (!status) {
            std::string seen;
            for (HWND w : d->ui.dialogs()) {
                std::string t;
                NarrowAnsi(text(w), t);
                seen += t + (IsWindow(w) ? (IsWindowVisible(w) ? " (shown)" : " (hidden)") : " (gone)") + "; ";
            }
            const std::string folder = d->onUi([](Program& p) { return p.settings.downloadFolder; });
            ADD_FAILURE() << "the status dialog did not open; shown: " << ::testing::PrintToString(texts())
                          << " dialogs: " << seen << " folder: " << folder;
        }
        return status;
    }
    // The upload choice on the file the open dialog answers with, then its
    // OK: the status dialog that OK opened.
    HWND startUpload(const std::string& file) {
        d->scripted.openAnswers({file});
        open(L"IMPORTDLG");
        HWND choice = d->ui.waitDialog();
        if (!choice) {
            ADD_FAILURE() << "the upload choice did not open";
            return nullptr;
        }
        clickLater(choice, IDOK);
        HWND status = d->ui.waitDialog();
        if (!status)
            ADD_FAILURE() << "the status dialog did not open; shown: " << ::testing::PrintToString(texts());
        return status;
    }
};

const std::vector<int> kTaskLookup2Form7 = {IDC_TX_TASK, IDC_TX_LOOKUP_FIRST + 1, IDC_TX_FORM_FIRST + 6};

}  // namespace

TEST_F(TextExchangeUi, DownloadInEveryFileMode) {
    struct Mode {
        int radio;
        const char* goods;  // goods.txt afterwards
        const char* task;   // shop.Q95 afterwards
    };
    const Mode modes[] = {
        {IDC_TX_OVERWRITE, "4600000000001;1\r\n", "TASK"},
        {IDC_TX_SKIP, "old goods\r\n", "old task"},
        {IDC_TX_APPEND, "old goods\r\n4600000000001;1\r\n", "old task"},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.radio);
        writeFile(in + "\\goods.txt", "old goods\r\n");
        writeFile(in + "\\shop.Q95", "old task");
        DeleteFileA((in + "\\prices.txt").c_str());
        d->scripted.clear();

        HWND status = startDownload(kTaskLookup2Form7, mode.radio);
        ASSERT_TRUE(status);
        EXPECT_EQ(text(status), L"Download from terminal");
        EXPECT_EQ(itemText(status, IDC_TX_STATUS), L"Wating to connect...");
        if (mode.radio == IDC_TX_OVERWRITE)
            screenshot(status, "daskor_download_status");

        const std::vector<ItemToSend> items = {
            {"shop.Q95", {"TA", "SK"}},
            {"prices", {std::string("1;bread\0;20\r\n", 13)}},
            {"goods", {"4600000000001;1\r\n"}},
        };
        std::vector<ItemResult> results;
        for (const ItemToSend& item : items) {
            std::unique_ptr<Link> link = connectWhenListening(port);
            ASSERT_TRUE(link);
            results.push_back(SendItem(*link, item));
            ASSERT_TRUE(results.back().ok) << results.back().failure;
        }
        ASSERT_TRUE(waitClosed(status));
        ASSERT_TRUE(d->ui.wait());

        // The words of the three connections.
        EXPECT_EQ(AskedFor(results),
                  (std::vector<ItemAsked>{{"GETTASK", 0, 0}, {"GETDATA", 1, 2}, {"GETDATA", 2, 7}}));
        // An existing file the mode keeps is dropped by closing the connection.
        EXPECT_EQ(results[0].nameRefused, mode.radio != IDC_TX_OVERWRITE);
        EXPECT_EQ(results[2].nameRefused, mode.radio == IDC_TX_SKIP);

        EXPECT_EQ(readFile(in + "\\goods.txt"), mode.goods);
        EXPECT_EQ(readFile(in + "\\shop.Q95"), mode.task);
        EXPECT_EQ(readFile(in + "\\prices.txt"), std::string("1;bread\0;20\r\n", 13));
        EXPECT_EQ(namesIn(in), (std::vector<std::string>{"goods.txt", "prices.txt", "shop.Q95"}));
        const std::vector<ScriptedUi::Shown> shown = d->scripted.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Import ok");
        EXPECT_EQ(shown[0].caption, "Ok");
        EXPECT_EQ(shown[0].type, kMessageOk | kMessageIconInformation);
        // The choices are kept for the next time.
        const DownloadChoices choices = d->onUi([](Program& p) { return p.downloadChoices; });
        EXPECT_EQ(choices.downloadTask, 1);
        EXPECT_EQ(choices.lookupFlags[1], 1);
        EXPECT_EQ(choices.dataFlags[6], 1);
        // The dialog opens the next time with these choices.
        open(L"EXPORTBASEDLG1");
        HWND again = d->ui.waitDialog();
        ASSERT_TRUE(again);
        for (int id : kTaskLookup2Form7)
            EXPECT_TRUE(checked(again, id));
        EXPECT_FALSE(checked(again, IDC_TX_ALL));
        EXPECT_TRUE(checked(again, mode.radio));
        click(again, IDCANCEL);
        ASSERT_TRUE(d->ui.wait());
    }
}

TEST_F(TextExchangeUi, HostileNamesLandNowhere) {
    // Lookup files 1..5: every name but the last is refused.
    HWND status = startDownload({IDC_TX_LOOKUP_FIRST, IDC_TX_LOOKUP_FIRST + 1, IDC_TX_LOOKUP_FIRST + 2,
                                 IDC_TX_LOOKUP_FIRST + 3, IDC_TX_LOOKUP_FIRST + 4},
                                IDC_TX_OVERWRITE);
    ASSERT_TRUE(status);
    const char* hostile[] = {"..\\evil", "C:\\evil", "CON", "goods.txt:stream"};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        std::unique_ptr<Link> link = connectWhenListening(port);
        ASSERT_TRUE(link);
        const ItemResult r = SendItem(*link, {name, {"x"}});
        ASSERT_TRUE(r.ok) << r.failure;
        EXPECT_TRUE(r.nameRefused);
    }
    std::unique_ptr<Link> link = connectWhenListening(port);
    ASSERT_TRUE(link);
    const ItemResult r = SendItem(*link, {"plain", {"ok"}});
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(waitClosed(status));
    ASSERT_TRUE(d->ui.wait());

    EXPECT_EQ(namesIn(in), std::vector<std::string>{"plain.txt"});
    EXPECT_FALSE(fileExists(dir.file("evil.txt")));
    EXPECT_FALSE(fileExists("C:\\evil.txt"));
    const std::vector<std::string> shown = texts();
    // The built-in text carries blanks to the width of its terminal table.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const std::string& t) { return t.rfind("Cannot create this file !!", 0) == 0; }),
              4);
    // The items refused did not arrive: no "Import ok".
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Import ok"), 0);
    EXPECT_EQ(shown.size(), 4u);
}

TEST_F(TextExchangeUi, ExtraConnectionsResetsAndGarbage) {
    HWND status = startDownload({IDC_TX_FORM_FIRST, IDC_TX_FORM_FIRST + 1, IDC_TX_FORM_FIRST + 2}, IDC_TX_OVERWRITE);
    ASSERT_TRUE(status);
    // The server listens on the interface of the settings only.
    std::unique_ptr<Link> first = connectWhenListening(port);
    ASSERT_TRUE(first);
    EXPECT_FALSE(Link::open("127.0.0.2", port, 2000));

    // Form 1: while it is served, every other terminal is turned away.
    std::string answer;
    ASSERT_TRUE(first->send("CONNECT"));
    ASSERT_EQ(first->receive(answer, kAnswerMs), Link::Got::message);
    EXPECT_EQ(answer, "GETDATA");
    std::vector<std::unique_ptr<Link>> others;
    for (int i = 0; i < 30; ++i)
        if (std::unique_ptr<Link> other = Link::open("127.0.0.1", port, 2000))
            others.push_back(std::move(other));
    for (std::unique_ptr<Link>& other : others) {
        other->send("CONNECT");
        EXPECT_TRUE(other->waitClosed(kAnswerMs));
    }
    others.clear();
    // The first one goes on, then drops with a reset after part of its file.
    ASSERT_TRUE(first->send("GETSOURCE"));
    ASSERT_EQ(first->receive(answer, kAnswerMs), Link::Got::message);
    EXPECT_EQ(answer, "SETSOURCE2");
    for (const char* word : {"READYTOSEND", "SETFILE", "SET"})
        ASSERT_TRUE(first->send(word) && first->receive(answer, kAnswerMs) == Link::Got::message) << word;
    ASSERT_TRUE(first->send("part"));
    ASSERT_EQ(first->receive(answer, kAnswerMs), Link::Got::message);
    ASSERT_TRUE(first->send("ial"));
    ASSERT_EQ(first->receive(answer, kAnswerMs), Link::Got::message);
    EXPECT_EQ(answer, "SENDME");
    first->reset();

    // Form 2: garbage for a name is refused.
    std::unique_ptr<Link> second = connectWhenListening(port);
    ASSERT_TRUE(second);
    const ItemResult garbage = SendItem(*second, {std::string("\x01\xFF\x00/..", 6), {"x"}});
    ASSERT_TRUE(garbage.ok) << garbage.failure;
    EXPECT_TRUE(garbage.nameRefused);
    EXPECT_EQ(garbage.number, 2);

    // Form 3: a slow terminal is served in full.
    std::unique_ptr<Link> third = connectWhenListening(port);
    ASSERT_TRUE(third);
    ItemToSend slow{"form3", {"a", "b"}};
    slow.pauseMs = 150;
    const ItemResult r = SendItem(*third, slow);
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.number, 3);
    ASSERT_TRUE(waitClosed(status));
    ASSERT_TRUE(d->ui.wait());

    // The item broken off by the reset is given up: nothing of it is stored.
    EXPECT_FALSE(fileExists(in + "\\part.txt"));
    EXPECT_EQ(readFile(in + "\\form3.txt"), "ab");
    EXPECT_EQ(namesIn(in), std::vector<std::string>{"form3.txt"});
    const std::vector<std::string> shown = texts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "File transfer failed");
    EXPECT_EQ(shown[1].rfind("Cannot create this file !!", 0), 0u);
}

// Fault mended: "Overwrite" emptied the user's file as soon as the item's name
// arrived, and "Write to end file" added every piece at once, so an item the
// terminal broke off (a reset, "ERRORBASE", a closed connection) left only its
// fragment in the file, without a message, and "Import ok" came when another
// item went well. An item now takes its file's place only when it arrived
// whole; a broken one is reported, and "Import ok" needs every item whole.
TEST_F(TextExchangeUi, BrokenItemsLeaveTheFilesAsTheyWere) {
    const std::string task = "the user's task", goods = "old goods\r\n";
    writeFile(in + "\\shop.Q95", task);
    writeFile(in + "\\goods.txt", goods);
    struct Round {
        int radio;
        std::vector<ItemToSend> items;
        std::vector<std::string> messages;
    };
    ItemToSend resetTask{"shop.Q95", {"TA"}};
    resetTask.ending = ItemEnding::reset;
    ItemToSend goodsGivenUp{"goods", {"46000"}};
    goodsGivenUp.ending = ItemEnding::errorBase;
    ItemToSend goodsClosed{"goods", {"4600000000001;1\r\n", "46000"}};
    goodsClosed.ending = ItemEnding::close;
    const Round rounds[] = {
        {IDC_TX_OVERWRITE,
         {resetTask, {"prices", {"1;bread;20\r\n"}}, goodsGivenUp},
         {"File transfer failed", "File transfer failed"}},
        {IDC_TX_APPEND, {{"shop.Q95", {"new"}}, {"prices", {"2;milk;30\r\n"}}, goodsClosed}, {"File transfer failed"}},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.radio);
        d->scripted.clear();
        HWND status = startDownload(kTaskLookup2Form7, round.radio);
        ASSERT_TRUE(status);
        for (const ItemToSend& item : round.items) {
            std::unique_ptr<Link> link = connectWhenListening(port);
            ASSERT_TRUE(link);
            const ItemResult r = SendItem(*link, item);
            ASSERT_TRUE(r.ok) << r.failure;
            // The server has taken the end of the item when the next one connects.
        }
        ASSERT_TRUE(waitClosed(status));
        ASSERT_TRUE(d->ui.wait());
        EXPECT_EQ(readFile(in + "\\shop.Q95"), task);
        EXPECT_EQ(readFile(in + "\\goods.txt"), goods);
        EXPECT_EQ(namesIn(in), (std::vector<std::string>{"goods.txt", "prices.txt", "shop.Q95"}));
        EXPECT_EQ(texts(), round.messages);
    }
    // The whole item of the second round was added to the end of its file.
    EXPECT_EQ(readFile(in + "\\prices.txt"), "1;bread;20\r\n2;milk;30\r\n");
}

// Fault mended: a terminal that ended an item with "STOPDATA" before it sent a
// file name got "Import ok", though nothing was written. It is told that no
// file came.
TEST_F(TextExchangeUi, AnItemEndedWithoutAFileIsNoSuccess) {
    HWND status = startDownload({IDC_TX_TASK}, IDC_TX_OVERWRITE);
    ASSERT_TRUE(status);
    std::unique_ptr<Link> link = connectWhenListening(port);
    ASSERT_TRUE(link);
    std::string answer;
    for (const char* word : {"CONNECT", "GETSOURCE", "GETNUM", "READYTOSEND", "SETFILE", "SET"})
        ASSERT_TRUE(link->send(word) && link->receive(answer, kAnswerMs) == Link::Got::message) << word;
    ASSERT_TRUE(link->send("STOPDATA"));
    EXPECT_TRUE(link->waitClosed(kAnswerMs));
    ASSERT_TRUE(waitClosed(status));
    ASSERT_TRUE(d->ui.wait());
    EXPECT_TRUE(namesIn(in).empty());
    EXPECT_EQ(texts(), std::vector<std::string>{
                           "The terminal ended the transfer without sending a file: nothing was written."});
}

TEST_F(TextExchangeUi, CancelStopsTheServerUnderTraffic) {
    writeFile(in + "\\kept.Q95", "the user's task");
    HWND status = startDownload({IDC_TX_TASK}, IDC_TX_OVERWRITE);
    ASSERT_TRUE(status);
    // The stop event has no name another program could signal.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"StopProgrammEvent"), nullptr);
    std::unique_ptr<Link> link = connectWhenListening(port);
    ASSERT_TRUE(link);
    std::string answer;
    for (const char* word : {"CONNECT", "GETSOURCE", "GETNUM", "READYTOSEND", "SETFILE", "SET", "kept.Q95", "first"})
        ASSERT_TRUE(link->send(word) && link->receive(answer, kAnswerMs) == Link::Got::message) << word;
    click(status, IDCANCEL);
    ASSERT_TRUE(waitClosed(status));
    ASSERT_TRUE(d->ui.wait());
    EXPECT_TRUE(link->waitClosed(kAnswerMs));
    // The item cancelled in the middle is given up: the file stays as it was.
    EXPECT_EQ(readFile(in + "\\kept.Q95"), "the user's task");
    EXPECT_EQ(namesIn(in), std::vector<std::string>{"kept.Q95"});
    EXPECT_TRUE(texts().empty());  // nothing arrived whole: no "Import ok"

    // A new server starts at once on another port and serves.
    port = freePort();
    d->onUi([this](Program& p) { p.settings.tcpPort = std::to_string(port); });
    DaskorSettings s;
    s.tcpPort = std::to_string(port);
    s.interfaceAddress = "127.0.0.1";
    s.downloadFolder = in;
    writeFile(dir.file("Daskor.ini"), FormatSettings(s));
    HWND again = startDownload({}, IDC_TX_OVERWRITE);  // the task stays ticked
    ASSERT_TRUE(again);
    std::unique_ptr<Link> next = connectWhenListening(port);
    ASSERT_TRUE(next);
    const ItemResult r = SendItem(*next, {"kept.Q95", {"whole"}});
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(waitClosed(again));
    ASSERT_TRUE(d->ui.wait());
    EXPECT_EQ(readFile(in + "\\kept.Q95"), "whole");
}

TEST_F(TextExchangeUi, ChoiceDialogAndFolderBrowser) {
    open(L"EXPORTBASEDLG1");
    HWND choice = d->ui.waitDialog();
    ASSERT_TRUE(choice);
    EXPECT_EQ(text(choice), L"Download from trminal");
    EXPECT_EQ(itemText(choice, IDC_TX_FOLDER), WidenAnsi(in));
    EXPECT_EQ(itemText(choice, IDC_TX_TASK), WidenAnsi(d->program.language.GetLangText(3045)));
    EXPECT_EQ(itemText(choice, IDC_TX_LOOKUP_FIRST + 1), L"2nd lookup file");
    EXPECT_EQ(itemText(choice, IDC_TX_FORM_FIRST + 19), L"form  20");
    EXPECT_TRUE(checked(choice, IDC_TX_OVERWRITE));
    screenshot(choice, "daskor_download_choice");

    const std::string other = dir.file("other");
    CreateDirectoryA(other.c_str(), nullptr);
    const std::wstring outside = WidenAnsi(dir.path()) + L"\\b\u0101d";  // "bād": not in code page 1251
    ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
    clickLater(choice, IDC_TX_BROWSE);
    HWND browser = d->ui.waitDialog();
    ASSERT_TRUE(browser);
    EXPECT_EQ(text(browser), WidenUtf8(u8"Обзор папок"));
    HWND own = GetDlgItem(browser, IDC_TX_BROWSER_OK);
    ASSERT_TRUE(own);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(browser, IDOK)));
    screenshot(browser, "daskor_folder_browser");
    // A folder typed into the edit box, or chosen in the tree where the
    // browser has no edit box: the browser then reports the folder to its
    // callback (the report is made here, as the tree's own selection follows
    // a request slowly under Wine, and on a busy machine not within minutes).
    const auto choose = [&](const std::wstring& folder) {
        if (HWND edit = FindWindowExW(browser, nullptr, L"Edit", nullptr)) {
            SetWindowTextW(edit, folder.c_str());
            return;
        }
        d->ui.call([&] {
            PIDLIST_ABSOLUTE chosen = ILCreateFromPathW(folder.c_str());
            ASSERT_TRUE(chosen);
            FolderBrowserProc(browser, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(chosen),
                              reinterpret_cast<LPARAM>(GetPropW(browser, L"DaskorBrowser")));
            ILFree(chosen);
        });
    };
    // Fault mended: a folder whose name holds a character the code page lacks
    // was dropped in silence, and the previous folder kept. It is refused by
    // name, and the browser stays open for another.
    choose(outside);
    click(browser, IDC_TX_BROWSER_OK);
    EXPECT_EQ(texts(), std::vector<std::string>{"Invalid character!!! U+0101"});
    EXPECT_TRUE(IsWindowVisible(browser));
    d->scripted.clear();
    choose(WidenAnsi(other));
    EXPECT_TRUE(IsWindowEnabled(own));
    click(browser, IDC_TX_BROWSER_OK);
    ASSERT_TRUE(waitClosed(browser));
    EXPECT_EQ(itemText(choice, IDC_TX_FOLDER), WidenAnsi(other));
    click(choice, IDCANCEL);
    ASSERT_TRUE(d->ui.wait());
    DaskorSettings s;
    const std::string ini = readFile(dir.file("Daskor.ini"));
    ParseTransferSections(s, ini, ini.empty());
    EXPECT_EQ(s.downloadFolder, other);
}

// ---------------------------------------------------------------- upload

TEST_F(TextExchangeUi, UploadOfALookupFile) {
    std::string file(8000, '\0');
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 13);
    const std::string path = dir.file("goods.TXT");
    writeFile(path, file);
    d->scripted.openAnswers({path});

    open(L"IMPORTDLG");
    HWND choice = d->ui.waitDialog();
    ASSERT_TRUE(choice);
    EXPECT_EQ(text(choice), L"Upload base");
    screenshot(choice, "daskor_upload_choice");
    selectItem(choice, IDC_TX_BASE_LIST, 2);
    clickLater(choice, IDOK);
    HWND status = d->ui.waitDialog();
    ASSERT_TRUE(status);
    EXPECT_EQ(text(status), L"Upload to terminal");
    screenshot(status, "daskor_upload_status");

    std::unique_ptr<Link> link = connectWhenListening(port);
    ASSERT_TRUE(link);
    const FileResult r = ReceiveFile(*link);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(waitClosed(status));
    ASSERT_TRUE(d->ui.wait());
    EXPECT_EQ(r.sourceWord, "SENDDATA");
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.number, 3);
    EXPECT_EQ(r.fileName, "goods.TXT");
    EXPECT_EQ(r.pieceSizes, (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 1024, 1024, 832}));
    EXPECT_EQ(r.data, file);
    const std::vector<ScriptedUi::Shown> shown = d->scripted.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Export ok");
    EXPECT_EQ(shown[0].caption, "Ok");
    const std::vector<FileDialogRequest> requests = d->scripted.openRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].description, "Fiels base {*.TXT}");
    EXPECT_EQ(requests[0].filters[0].pattern, "*.TXT");
    EXPECT_EQ(d->onUi([](Program& p) { return p.settings.uploadFilePath; }), path);
}

TEST_F(TextExchangeUi, UploadOfTheTaskKeepsItModified) {
    const std::string task = dir.file("shop.Q95");
    writeTaskFile(task);
    d->onUi([&](Program& p) {
        p.session->currentTaskPath = task;
        p.session->LoadTask(task);
        p.session->taskOpen = true;
        p.session->task.blocks.g_Menu[0] ^= 1;  // an edit not saved yet
    });
    ASSERT_EQ(d->onUi([](Program& p) { return p.session->IsTaskModified(); }), 1);
    d->onUi([](Program& p) { p.uploadTask = true; });
    open(L"UPLOADDLG");
    HWND status = d->ui.waitDialog();
    ASSERT_TRUE(status);
    EXPECT_TRUE(fileExists(task + "tmp"));
    std::unique_ptr<Link> link = connectWhenListening(port);
    ASSERT_TRUE(link);
    const FileResult r = ReceiveFile(*link);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(waitClosed(status));
    ASSERT_TRUE(d->ui.wait());
    EXPECT_EQ(r.sourceWord, "SENDTASK");
    EXPECT_EQ(r.fileName, "shop.Q95");
    EXPECT_EQ(r.data.size(), static_cast<std::size_t>(kTaskFileSize));
    EXPECT_FALSE(fileExists(task + "tmp"));
    EXPECT_EQ(d->onUi([](Program& p) { return p.session->IsTaskModified(); }), 1);
    EXPECT_FALSE(d->onUi([](Program& p) { return p.uploadTask; }));
    EXPECT_EQ(texts(), std::vector<std::string>{"Export ok"});
}

// Fault mended: the upload of the task wrote its "...tmp" copy before the
// path was refused for want of a drive letter, a colon and a backslash, and
// without a server nothing deleted the copy again. It is no longer written.
TEST_F(TextExchangeUi, TaskUploadFromAPathWithoutADriveLeavesNoCopy) {
    std::string task = dir.file("shop.Q95");
    writeTaskFile(task);
    task[2] = '/';  // "C:/...": the same file, not of the form the upload takes
    d->onUi([&](Program& p) {
        p.session->currentTaskPath = task;
        p.session->taskOpen = p.session->LoadTask(task) == 1;
        p.uploadTask = true;
    });
    ASSERT_TRUE(d->onUi([](Program& p) { return p.session->taskOpen; }));
    open(L"UPLOADDLG");
    HWND status = d->ui.waitDialog();
    ASSERT_TRUE(status);
    EXPECT_EQ(texts(), std::vector<std::string>{"Please choose file to upload"});
    EXPECT_FALSE(fileExists(task + "tmp"));
    EXPECT_FALSE(Link::open("127.0.0.1", port, 1000));
    click(status, IDCANCEL);
    ASSERT_TRUE(d->ui.wait());
    EXPECT_FALSE(fileExists(task + "tmp"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Daskor.ini", "in", "shop.Q95"}));
}

// Fault mended: the upload of the task wrote its "...tmp" copy and went on
// when its server could not be started, so nothing deleted the copy; the
// download's dialog waited for ever without a server. Both say so and close.
TEST_F(TextExchangeUi, StatusDialogsWithoutAServerClose) {
    const std::string task = dir.file("shop.Q95");
    writeTaskFile(task);
    d->onUi([&](Program& p) {
        p.startExchangeServer = [](LPTHREAD_START_ROUTINE, ExchangeServerContext&) -> HANDLE { return nullptr; };
        p.session->currentTaskPath = task;
        p.session->taskOpen = p.session->LoadTask(task) == 1;
        p.uploadTask = true;
    });
    open(L"UPLOADDLG");
    ASSERT_TRUE(d->ui.wait());
    EXPECT_EQ(texts(), std::vector<std::string>{"WSACreateEvent fail "});
    EXPECT_FALSE(fileExists(task + "tmp"));
    EXPECT_FALSE(d->onUi([](Program& p) { return p.uploadTask; }));

    d->scripted.clear();
    open(L"EXPORTBASEDLG1");
    HWND choice = d->ui.waitDialog();
    ASSERT_TRUE(choice);
    clickLater(choice, IDOK);
    ASSERT_TRUE(d->ui.wait());
    EXPECT_EQ(texts(), std::vector<std::string>{"WSACreateEvent fail "});
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Daskor.ini", "in", "shop.Q95"}));
}

TEST_F(TextExchangeUi, UploadFailures) {
    const std::string path = dir.file("goods.TXT");
    writeFile(path, std::string(5000, 'g'));
    {
        // A terminal that drops the connection in the middle: no "Export ok".
        HWND status = startUpload(path);
        ASSERT_TRUE(status);
        std::unique_ptr<Link> link = connectWhenListening(port);
        ASSERT_TRUE(link);
        ReceiveOptions options;
        options.stopAfterPieces = 2;
        EXPECT_TRUE(ReceiveFile(*link, options).ok);
        ASSERT_TRUE(waitClosed(status));
        ASSERT_TRUE(d->ui.wait());
        EXPECT_TRUE(texts().empty());
    }
    {
        // The terminal cannot store the base.
        d->scripted.clear();
        HWND status = startUpload(path);
        ASSERT_TRUE(status);
        std::unique_ptr<Link> link = connectWhenListening(port);
        ASSERT_TRUE(link);
        ReceiveOptions options;
        options.errorBase = true;
        EXPECT_TRUE(ReceiveFile(*link, options).ok);
        ASSERT_TRUE(waitClosed(status));
        ASSERT_TRUE(d->ui.wait());
        const std::vector<ScriptedUi::Shown> shown = d->scripted.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Base not create");
        EXPECT_EQ(shown[0].caption, "Error");
    }
    {
        // A path without a drive is refused; the dialog stays without a server.
        d->scripted.clear();
        HWND status = startUpload("goods.TXT");
        ASSERT_TRUE(status);
        const std::vector<ScriptedUi::Shown> shown = d->scripted.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Please choose file to upload");
        EXPECT_EQ(shown[0].caption, "Erorr");
        EXPECT_FALSE(Link::open("127.0.0.1", port, 1000));
        click(status, IDCANCEL);
        ASSERT_TRUE(d->ui.wait());
    }
}
