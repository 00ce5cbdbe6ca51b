// Daskor.exe's LAN transfers under Wine against the simulated LAN terminal
// that the test rig runs natively beside Wine: the terminal dialog finds the
// terminal, a task and a database go to it and come back byte-equal, and the
// faults of the line fail with their messages without losing anything.
//
// The rig runs the test program in a network of its own with only the
// loopback up, and the program is given one interface (127.0.0.1), so the
// search never probes another network.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DaskorResources.h"
#include "DaskorTestSupport.h"
#include "DaskorUiHarness.h"
#include "LanClient.h"
#include "LanLink.h"
#include "ProgressDialog.h"
#include "WinRig.h"

using namespace daskor;
using namespace daskor_ui;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

constexpr char kTerminalAddress[] = "127.0.0.23";

std::string fromHex(const std::string& hex) {
    std::string bytes;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>((nibble(hex[i]) << 4) | nibble(hex[i + 1]));
    return bytes;
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

struct DaskorLan : ::testing::Test {
    TempDir dir;
    std::string folder = dir.path();
    std::unique_ptr<winrig::Rig> rig;
    std::unique_ptr<winrig::Simulator> terminal;
    std::unique_ptr<DaskorUnderTest> d;
    int port = 0;

    void SetUp() override {
        if (!std::getenv("TAM_RIG_PORT"))
            GTEST_SKIP() << "needs the test rig (simulated terminals beside Wine)";
        rig = std::make_unique<winrig::Rig>();
    }

    // The simulated terminal with `extra` options; in a network of the rig's
    // own port 3000 is free, else the first free one of a few.
    void startTerminal(std::vector<std::string> extra = {}) {
        terminal.reset();
        const bool own = std::getenv("TAM_PRIVATE_NETWORK") != nullptr;
        for (int attempt = 0; attempt < (own ? 1 : 20) && !terminal; ++attempt) {
            const int candidate = (own ? 3000 : 23000 + 2 * (static_cast<int>(GetCurrentProcessId() % 400) + attempt * 37));
            std::vector<std::string> args = {"--address", kTerminalAddress, "--port", std::to_string(candidate),
                                             "--serial", "LANSIM-7", "--name", "DaskorSim"};
            args.insert(args.end(), extra.begin(), extra.end());
            try {
                terminal = std::make_unique<winrig::Simulator>(*rig, "tam_sim_lan", args);
                port = candidate;
            } catch (const winrig::RigError&) {
            }
        }
        ASSERT_TRUE(terminal) << "no simulated terminal";
    }

    void startDaskor(TransferTimeouts timeouts = {5, 5, 5}) {
        d = std::make_unique<DaskorUnderTest>(folder);
        LanLinkOptions options;
        options.interfaces = [] { return std::vector<NetInterface>{{"127.0.0.1", "Loopback", 1, "lo"}}; };
        options.timing = SearchTiming{1, 2, 700, 50};
        options.timeouts = timeouts;
        // The terminal as an earlier search found it: the dialog lists it at
        // once. (The search's six threads are tested natively: threads that
        // come and go crash the emulated 32-bit Wine of the test machine.)
        server known{};
        known.port = port;
        copyServerText(known.ip, sizeof known.ip, kTerminalAddress);
        copyServerText(known.name, sizeof known.name, "DaskorSim");
        copyServerText(known.serial, sizeof known.serial, "LANSIM-7");
        options.knownTerminals = {known};
        d->program.link = MakeLanLink(d->program, options);
        d->link = nullptr;
        ASSERT_TRUE(d->start());
        d->onUi([this](Program& p) { p.settings.tcpPort = std::to_string(port); });
    }

    std::vector<ScriptedUi::Shown> shown() const { return d->scripted.shown(); }
    int rows(HWND dialog) { return static_cast<int>(SendDlgItemMessageW(dialog, IDC_LAN_LIST, LVM_GETITEMCOUNT, 0, 0)); }

    // The terminal dialog of a transfer: waits for the terminal in its list,
    // chooses database `database` (when the dialog lets it) and presses OK.
    HWND chooseTerminal(int database = -1, bool clean = false) {
        HWND dialog = d->ui.waitDialog();
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(eventually([&] { return rows(dialog) == 1 && IsWindowEnabled(GetDlgItem(dialog, IDOK)); }))
            << "the terminal was not found";
        if (database >= 0)
            selectItem(dialog, IDC_LAN_DATABASE, database);
        if (clean && !checked(dialog, IDC_LAN_CLEAN))
            click(dialog, IDC_LAN_CLEAN);
        click(dialog, IDOK);
        EXPECT_TRUE(waitClosed(dialog));
        return dialog;
    }
};

// A probe and its answer over Winsock, as the search's threads exchange them.
TEST_F(DaskorLan, DiscoveryProbeAndAnswerOverWinsock) {
    startTerminal();
    SocketLayer layer;
    DatagramSocket socket;
    ASSERT_TRUE(socket.open("127.0.0.1"));
    const auto probe = discoveryProbe();
    EXPECT_EQ(socket.sendTo(probe.data(), static_cast<int>(probe.size()), kTerminalAddress, port + 1), 8);
    std::uint8_t answer[kServerRecordSize] = {};
    std::string from;
    const int n = socket.receive(answer, sizeof answer, 10000, from);
    ASSERT_EQ(n, static_cast<int>(kServerRecordSize));
    std::vector<server> found;
    EXPECT_TRUE(TakeDiscoveryAnswer(found, answer, static_cast<std::size_t>(n), from));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].ip, kTerminalAddress);
    EXPECT_STREQ(found[0].serial, "LANSIM-7");
    EXPECT_EQ(found[0].port, port);
}

TEST_F(DaskorLan, TaskAndDatabaseGoToTheTerminalAndComeBackByteEqual) {
    startTerminal();
    const std::string task = dir.file("shop.Q95");
    writeTaskFile(task);
    startDaskor();
    d->scripted.openAnswers({task});
    d->command(IDM_OPEN);

    // Copy task to TSD: the database choice is locked.
    d->scripted.clear();
    d->commandLater(IDM_COPY_TASK);
    HWND dialog = d->ui.waitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_LAN_DATABASE)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_LAN_CLEAN)));
    ASSERT_TRUE(eventually([&] { return rows(dialog) == 1 && IsWindowEnabled(GetDlgItem(dialog, IDOK)); }));
    EXPECT_EQ(text(dialog), L"Available terminals");
    EXPECT_EQ(itemText(dialog, IDC_LAN_INTERFACES), L"Loopback (127.0.0.1)");
    wchar_t cell[64] = {};
    ListView_GetItemText(GetDlgItem(dialog, IDC_LAN_LIST), 0, 0, cell, 64);
    EXPECT_STREQ(cell, L"127.0.0.23");
    ListView_GetItemText(GetDlgItem(dialog, IDC_LAN_LIST), 0, 2, cell, 64);
    EXPECT_STREQ(cell, L"LANSIM-7");
    screenshot(dialog, "daskor_lan_terminals");
    click(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));
    ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
    EXPECT_EQ(trimmed(shown()[0].text), "Success");
    const winrig::SimState state = winrig::SimState::parse(terminal->dump());
    EXPECT_EQ(state.values.at("lanTaskName"), "shop.Q95");
    EXPECT_TRUE(fromHex(state.values.at("lanTask")) == readFile(task)) << "the task as it came";

    // Import to PDT into database 2, then Export from PDT of database 2 with
    // cleaning: the same bytes come back, and the terminal's database is empty.
    std::string goods;
    for (int i = 0; i < 700; ++i)
        goods += "46000000" + std::to_string(10000 + i) + ";Товар " + std::to_string(i) + ";1;шт\r\n";
    const std::string goodsPath = dir.file("goods.txt");
    writeFile(goodsPath, goods);
    d->scripted.clear();
    d->scripted.openAnswers({goodsPath});
    d->commandLater(IDM_IMPORT_TO_PDT);
    chooseTerminal(1);  // the terminals found stay: no new search
    ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
    EXPECT_EQ(trimmed(shown()[0].text), "Database import OK !!");

    // Into a file named in the ANSI code page, as the program names files.
    const std::string back = dir.file("\xE2\xFB\xE3\xF0\xF3\xE7\xEA\xE0.txt");  // "выгрузка.txt" in Windows-1251
    writeFile(back, "an older export\r\n");
    d->scripted.clear();
    d->scripted.openAnswers({back});
    d->commandLater(IDM_EXPORT_FROM_PDT);
    dialog = d->ui.waitDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(eventually([&] { return rows(dialog) == 1; }));
    selectItem(dialog, IDC_LAN_DATABASE, 1);
    click(dialog, IDC_LAN_CLEAN);
    click(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));
    ASSERT_TRUE(eventually([&] { return !shown().empty(); }));
    EXPECT_EQ(trimmed(shown()[0].text), "Database export OK !!");
    EXPECT_TRUE(readFile(back) == goods) << "the database as it went";
    EXPECT_TRUE(winrig::SimState::parse(terminal->dump()).databases[2].records.empty()) << "cleaned after export";

    // The progress dialog as a task copy shows it.
    ProgressWindow window;
    window.taskMode = true;
    HWND progress = d->onUi([&window](Program& p) {
        window.program = &p;
        window.owner = p.mainWindow;
        return CreateProgress(window);
    });
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(itemText(progress, IDC_PROGRESS_TEXT), L"Import task...");
    d->onUi([progress](Program&) { SendDlgItemMessageW(progress, IDC_PROGRESS_BAR, PBM_DELTAPOS, 40, 0); });
    screenshot(progress, "daskor_lan_progress");
    d->onUi([progress](Program&) { DestroyWindow(progress); });
    EXPECT_TRUE(d->close());
}

// Each fault of the line: the transfer fails with its message, the chosen
// file keeps what it held and the terminal's database is not cleared.
// Disabled: on the test machine (32-bit Wine emulated by qemu-user) the
// program has crashed in the middle of this sequence; the same matrix runs
// natively in daskor_lan_tests. Run it with --gtest_also_run_disabled_tests.
TEST_F(DaskorLan, DISABLED_FaultsFailWithTheirMessagesAndLoseNothing) {
    const std::string noConnection = "Connection could not be created.please check if the ActiveSync/Wi-Fi is set up.";
    const struct {
        std::vector<std::string> options;
        int command;
        std::vector<std::string> texts;
    } cases[] = {
        {{"--status", "12"}, IDM_IMPORT_TO_PDT, {"Cannot open database !!"}},
        {{"--status", "10"}, IDM_EXPORT_FROM_PDT, {"Task not opened"}},
        {{"--fault", "short-answer"}, IDM_IMPORT_TO_PDT, {noConnection}},
        {{"--fault", "bad-closing-header"},
         IDM_EXPORT_FROM_PDT,
         {"The terminal's data did not end where it announced: the database was not exported."}},
        {{"--fault", "other-index"},
         IDM_EXPORT_FROM_PDT,
         {"The terminal answered another request: the database was not exported."}},
        {{"--fault", "drop-mid-get"}, IDM_EXPORT_FROM_PDT, {noConnection}},
        {{"--silent"}, IDM_EXPORT_FROM_PDT, {"Timeout wait answer.\nRepeat?", noConnection}},
    };
    // Database 1 holds two records.
    winrig::SimState held = winrig::SimState::defaults();
    held.databases[1].records = {"1;first", "2;second"};
    const std::string stateFile = held.file("faults.state");
    startTerminal({"--state", stateFile});
    startDaskor({2, 2, 2});
    const std::string file = dir.file("file.txt");
    const std::string original = "1;what was there\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        // The same address and port: the dialog shows the terminal of the first search.
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--state", stateFile});
        startTerminal(options);
        writeFile(file, original);
        d->scripted.clear();
        d->scripted.answer({IDNO});  // "Repeat?": no
        d->scripted.openAnswers({file});
        d->commandLater(c.command);
        chooseTerminal(0, c.command == IDM_EXPORT_FROM_PDT);
        ASSERT_TRUE(eventually([&] { return shown().size() >= c.texts.size(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<std::string> texts;
        for (const auto& s : shown())
            texts.push_back(trimmed(s.text));
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(readFile(file), original);
        EXPECT_EQ(GetFileAttributesA((file + ".part").c_str()), INVALID_FILE_ATTRIBUTES);
        if (c.command == IDM_EXPORT_FROM_PDT) {
            EXPECT_EQ(winrig::SimState::parse(terminal->dump()).databases[1].records.size(), 2u) << "not cleared";
        }
    }
    EXPECT_TRUE(d->close());
}

}  // namespace

