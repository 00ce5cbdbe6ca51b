// The terminal chooser of the Windows tools and the shell's file dialogs,
// under Wine on Xvfb: a script thread finds the windows, reads their texts
// and rows and presses their buttons and keys while the code under test runs
// its modal loop on the main thread.
//
// The chooser's suite (Chooser.*) runs with a Cyrillic ANSI code page, as on
// a Russian Windows: the terminals' names come as Windows-1251. Its only
// local interface is 127.0.0.1, so every probe of a search stays inside
// 127.0.0.0/24; the simulated terminals answer on 127.0.0.2 and 127.0.0.3.
// The file dialogs' suite (FileDialog.*) runs with the prefix's own code page.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LanDevice/server.h"
#include "LanDevice/win/ChooserDialog.h"
#include "LanDevice/win/WinTools.h"
#include "NativeFileDialog/nfd.h"
#include "StringConvert.h"
#include "WinRig.h"
#include "WinUi.h"

namespace {

using winrig::Rig;
using winrig::SimState;
using winrig::Simulator;
using Rows = std::vector<std::vector<std::wstring>>;

// ---------------------------------------------------------------- the chooser as a user sees it

const std::wstring kCaption = L"Выберите устройство";
const std::wstring kSearching = L"Поиск терминалов ";

// Text in Windows-1251, as the terminals send their names.
std::string cp1251(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(1251, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(1251, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0));
    return out;
}

std::string utf8(const std::wstring& text) { return StringConvert::UnicodeToUtf8(text); }

// The open chooser, found by its list of terminals.
struct ChooserView {
    HWND dialog = nullptr;
    HWND list = nullptr;
    HWND combo = nullptr;
    HWND ok = nullptr;
    HWND refresh = nullptr;
    HWND cancel = nullptr;

    static ChooserView find() {
        ChooserView v;
        const auto found = winui::topWindows(L"#32770", [](HWND w) {
            const HWND list = GetDlgItem(w, IDC_DEVICE_LIST);
            return list != nullptr && winui::className(list) == L"SysListView32";
        });
        if (found.empty())
            return v;
        v.dialog = found[0];
        v.list = GetDlgItem(v.dialog, IDC_DEVICE_LIST);
        v.combo = GetDlgItem(v.dialog, IDC_INTERFACE);
        v.ok = GetDlgItem(v.dialog, IDOK);
        v.refresh = GetDlgItem(v.dialog, IDC_REFRESH);
        v.cancel = GetDlgItem(v.dialog, IDCANCEL);
        return v;
    }
    explicit operator bool() const { return dialog != nullptr; }
    std::wstring title() const { return winui::text(dialog); }
    Rows rows() const { return winui::listRows(list, 3); }
    // No search runs: the caption is back and OK and Refresh are enabled.
    bool idle() const { return title() == kCaption && IsWindowEnabled(ok) && IsWindowEnabled(refresh); }
    std::vector<std::wstring> headers() const {
        std::vector<std::wstring> out;
        const HWND header = winui::findChild(list, L"SysHeader32");
        for (int i = 0; i < 3; ++i) {
            wchar_t buffer[256] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = buffer;
            item.cchTextMax = 255;
            SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            out.emplace_back(buffer);
        }
        return out;
    }
    // A mouse click on a row.
    void click(int row) const {
        RECT r{};
        r.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(list, WM_LBUTTONUP, 0, at);
    }
    static int rowOf(const Rows& rows, const std::wstring& serial) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i][2] == serial)
                return static_cast<int>(i);
        return -1;
    }
};

ChooserView waitForChooser(winui::UiScript::Script& s) {
    ChooserView v;
    s.waitFor([&] {
        v = ChooserView::find();
        return v.dialog;
    });
    return v;
}

// A message box of the chooser ("Corvane"), with its text.
HWND messageBox() {
    const auto found = winui::topWindows(L"#32770", [](HWND w) { return winui::text(w) == L"Corvane"; });
    return found.empty() ? nullptr : found[0];
}

server record(const char* ip, int port, const std::string& name, const std::string& serial) {
    server s{};
    s.port = port;
    copyServerText(s.ip, kServerIpSize, ip);
    copyServerText(s.name, kServerNameSize, name.c_str());
    copyServerText(s.serial, kServerSerialSize, serial.c_str());
    return s;
}

class Chooser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loopback only, for the whole program: a search sweeps 127.0.0.0/24 and nothing else.
        WinTools::GetInstance()->setAdapterSource([](std::vector<WinTools::Adapter>& out) {
            out = {{"127.0.0.1", L"Loopback Pseudo-Interface 1", 1}};
            return true;
        });
    }
    void SetUp() override {
        tools = WinTools::GetInstance();
        ASSERT_EQ(tools->GetNetInterfaces(net_iface.data(), sizeof net_iface), 1);
        ASSERT_STREQ(net_iface[0].ip, "127.0.0.1");
        srv_list.fill(server{});
    }

    struct Terminal {
        std::string ip;
        std::wstring name;
        std::string serial;
    };
    // Terminals on the given loopback addresses, all on one TCP port (the
    // chooser probes that port plus one).
    void startTerminals(const std::vector<Terminal>& list) {
        std::mt19937 random(GetCurrentProcessId() ^ GetTickCount());
        for (int attempt = 0; attempt < 20 && simulators.size() != list.size(); ++attempt) {
            simulators.clear();
            tcpPort = static_cast<int>(20000 + random() % 12768) & ~1;  // below 32768, where connections get their ports
            try {
                for (const Terminal& t : list)
                    simulators.push_back(std::make_unique<Simulator>(
                        rig, "tam_sim_lan",
                        std::vector<std::string>{"--address", t.ip, "--port", std::to_string(tcpPort), "--name",
                                                 cp1251(t.name), "--serial", t.serial}));
            } catch (const winrig::RigError&) {
            }
        }
        ASSERT_EQ(simulators.size(), list.size()) << "could not start the simulated terminals";
    }
    int probes(std::size_t i) { return std::atoi(SimState::parse(simulators[i]->dump()).values["probes"].c_str()); }

    Rig rig;
    WinTools* tools = nullptr;
    std::vector<std::unique_ptr<Simulator>> simulators;
    int tcpPort = 0;
};

TEST_F(Chooser, RunsWithACyrillicCodePage) { EXPECT_EQ(GetACP(), 1251u); }

// The first chooser of the process searches at once (the title shows the
// spinner), lists both terminals and returns the clicked row with its address
// and port. A screenshot of the filled chooser goes to artifacts/.
TEST_F(Chooser, SearchListsTheTerminalsAndReturnsTheClickedRow) {
    startTerminals({{"127.0.0.2", L"Склад-1", "SN-0002"}, {"127.0.0.3", L"Торговый-зал", "SN-0003"}});
    std::wstring searchingTitle;
    Rows shown;
    std::vector<std::wstring> headers, interfaces;
    int interfaceShown = -2, preselected = -2, clicked = -1;
    std::string shot;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        if (!v)
            return;
        s.waitUntil([&] {
            const std::wstring title = v.title();
            if (title.compare(0, kSearching.size(), kSearching) == 0 && title.size() == kSearching.size() + 1)
                searchingTitle = title;
            return v.idle() && v.rows().size() == 2;
        });
        shown = v.rows();
        headers = v.headers();
        interfaces = winui::comboItems(v.combo);
        interfaceShown = winui::comboSelection(v.combo);
        preselected = winui::selectedRow(v.list);
        clicked = ChooserView::rowOf(shown, L"SN-0003");
        v.click(clicked);
        s.waitUntil([&] { return winui::selectedRow(v.list) == clicked; });
        const RECT r = winui::screenRect(v.dialog);
        try {
            shot = rig.screenshot(r.left, r.top, r.right - r.left, r.bottom - r.top, "chooser_win.png");
        } catch (const winrig::RigError& e) {
            shot = std::string("failed: ") + e.what();
        }
        winui::press(v.ok);
    });
    std::wstring address;
    int port = tcpPort, iface = 0;
    const int row = tools->chooseDev(address, port, iface);
    ASSERT_TRUE(script.finished());

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(headers, (std::vector<std::wstring>{L"IP адрес", L"Наименование", L"Серийный номер"}));
    EXPECT_EQ(interfaces, (std::vector<std::wstring>{L"Loopback Pseudo-Interface 1 (127.0.0.1)"}));
    EXPECT_EQ(interfaceShown, 0);
    EXPECT_EQ(preselected, 0);
    ASSERT_TRUE(clicked == 0 || clicked == 1);
    EXPECT_EQ(shown[static_cast<std::size_t>(clicked)],
              (std::vector<std::wstring>{L"127.0.0.3", L"Торговый-зал", L"SN-0003"}));
    EXPECT_EQ(shown[static_cast<std::size_t>(1 - clicked)],
              (std::vector<std::wstring>{L"127.0.0.2", L"Склад-1", L"SN-0002"}));
    EXPECT_EQ(searchingTitle.compare(0, kSearching.size(), kSearching), 0) << utf8(searchingTitle);
    if (!searchingTitle.empty()) {
        EXPECT_NE(std::wstring(L"\\|/-").find(searchingTitle.back()), std::wstring::npos);
    }

    EXPECT_EQ(row, clicked);
    EXPECT_EQ(address, L"127.0.0.3");
    EXPECT_EQ(port, tcpPort);
    EXPECT_EQ(iface, 0);
    EXPECT_STREQ(tools->getDeviceSerial(row), "SN-0003");
    EXPECT_EQ(srv_list[2].port, 0);
    EXPECT_EQ(probes(0), 1);
    EXPECT_EQ(probes(1), 1);

    ASSERT_EQ(shot.compare(0, 1, "/"), 0) << shot;
    const std::string png = winrig::readFile(winrig::windowsPath(shot));
    EXPECT_GT(png.size(), 1000u);
    EXPECT_EQ(png.compare(0, 4, "\x89PNG"), 0);
}

LRESULT CALLBACK plainWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcW(window, message, w, l);
}

// A later chooser shows the rows of the last search without searching, with
// the row of the device address preselected, in the middle of the screen;
// OK returns that row, and the host's main window comes to the front again.
TEST_F(Chooser, EarlierRowsAreShownWithTheDeviceAddressPreselected) {
    WNDCLASSW hostClass{};
    hostClass.lpfnWndProc = plainWindow;
    hostClass.hInstance = GetModuleHandleW(nullptr);
    hostClass.lpszClassName = L"V8TopLevelFrameSDI";
    RegisterClassW(&hostClass);
    const HWND host = CreateWindowW(L"V8TopLevelFrameSDI", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                    100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
    srv_list[1] = record("127.0.0.6", 3006, "second", "SN-2");
    Rows shown;
    int preselected = -2;
    bool searched = false;
    RECT placed{};
    HWND chooserWindow = nullptr;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        if (!v)
            return;
        s.waitUntil([&] {
            searched = searched || v.title() != kCaption;
            return v.idle() && v.rows().size() == 2;
        });
        shown = v.rows();
        preselected = winui::selectedRow(v.list);
        placed = winui::screenRect(v.dialog);
        chooserWindow = v.dialog;
        winui::press(v.ok);
    });
    std::wstring address = L"127.0.0.6";
    int port = 1, iface = 0;
    EXPECT_EQ(tools->chooseDev(address, port, iface), 1);
    ASSERT_TRUE(script.finished());
    const HWND front = GetForegroundWindow();
    DestroyWindow(host);
    EXPECT_FALSE(searched);
    EXPECT_EQ(shown, (Rows{{L"127.0.0.5", L"first", L"SN-1"}, {L"127.0.0.6", L"second", L"SN-2"}}));
    EXPECT_EQ(preselected, 1);
    EXPECT_EQ(address, L"127.0.0.6");
    EXPECT_EQ(port, 3006);
    EXPECT_EQ(front, host);
    EXPECT_FALSE(IsWindow(chooserWindow));
    const int width = placed.right - placed.left, height = placed.bottom - placed.top;
    EXPECT_NEAR(placed.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, 1);
    EXPECT_NEAR(placed.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 1);
}

// A row selected with the keyboard is chosen, as one clicked.
TEST_F(Chooser, RowSelectedWithTheKeyboardIsChosen) {
    srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
    srv_list[1] = record("127.0.0.6", 3006, "second", "SN-2");
    srv_list[2] = record("127.0.0.7", 3007, "third", "SN-3");
    int selected = -2;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        if (!v || !s.waitUntil([&] { return v.idle() && winui::selectedRow(v.list) == 0; }))
            return;
        winui::key(v.list, VK_DOWN);
        winui::key(v.list, VK_DOWN);
        s.waitUntil([&] { return winui::selectedRow(v.list) == 2; });
        selected = winui::selectedRow(v.list);
        winui::press(v.ok);
    });
    std::wstring address;
    int port = 1, iface = 0;
    const int row = tools->chooseDev(address, port, iface);
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(address, L"127.0.0.7");
    EXPECT_EQ(port, 3007);
}

// OK on an empty list chooses nothing: the warning comes and the dialog
// stays; closing it then gives -1 and leaves address and port alone.
TEST_F(Chooser, OkOnAnEmptyListChoosesNothing) {
    std::wstring warning;
    bool stayedOpen = false;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        // Interface 5 does not exist: the search has nothing to sweep.
        if (!v || !s.waitUntil([&] { return v.idle(); }))
            return;
        winui::press(v.ok);
        const HWND box = s.waitFor(messageBox);
        if (box == nullptr)
            return;
        warning = winui::text(winui::findChild(box, L"Static", 0xFFFF));
        winui::press(GetDlgItem(box, IDOK));
        s.waitUntil([&] { return messageBox() == nullptr; });
        stayedOpen = IsWindow(v.dialog) && IsWindowVisible(v.dialog);
        winui::press(v.cancel);
    });
    std::wstring address = L"127.0.0.9";
    int port = 4321, iface = 5;
    EXPECT_EQ(tools->chooseDev(address, port, iface), -1);
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(warning, L"ничего не выбрано");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(address, L"127.0.0.9");
    EXPECT_EQ(port, 4321);
    EXPECT_EQ(iface, 5);
}

// Cancel gives -1 and leaves address and port; the interface chosen in the
// box still comes back.
TEST_F(Chooser, CancelKeepsAddressAndPortAndGivesBackTheInterface) {
    WinTools::GetInstance()->setAdapterSource([](std::vector<WinTools::Adapter>& out) {
        out = {{"127.0.0.1", L"Loopback Pseudo-Interface 1", 1}, {"127.0.1.1", L"Second %s%n", 2}};
        return true;
    });
    ASSERT_EQ(tools->GetNetInterfaces(net_iface.data(), sizeof net_iface), 2);
    SetUpTestSuite();  // the next tests search on loopback alone again
    srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
    std::vector<std::wstring> interfaces;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        if (!v || !s.waitUntil([&] { return v.idle(); }))
            return;
        interfaces = winui::comboItems(v.combo);
        SendMessageW(v.combo, CB_SETCURSEL, 1, 0);
        PostMessageW(v.dialog, WM_COMMAND, MAKEWPARAM(IDC_INTERFACE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(v.combo));
        winui::press(v.cancel);
    });
    std::wstring address = L"127.0.0.9";
    int port = 4321, iface = 0;
    EXPECT_EQ(tools->chooseDev(address, port, iface), -1);
    ASSERT_TRUE(script.finished());
    net_iface = {};
    EXPECT_EQ(interfaces, (std::vector<std::wstring>{L"Loopback Pseudo-Interface 1 (127.0.0.1)",
                                                     L"Second %s%n (127.0.1.1)"}));
    EXPECT_EQ(address, L"127.0.0.9");
    EXPECT_EQ(port, 4321);
    EXPECT_EQ(iface, 1);
}

// Threads of this process.
int threadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

// Cancel while a search runs: the search ends at once and the chooser returns
// only after it, with none of the search's threads left; nothing is probed
// any more (a terminal further on in the sweep never is).
TEST_F(Chooser, CancelDuringASearchEndsTheSearchFirst) {
    startTerminals({{"127.0.0.2", L"near", "SN-NEAR"}, {"127.0.0.60", L"further", "SN-FURTHER"}});
    const int threadsBefore = threadCount();
    bool sawSearch = false;
    bool okEnabled = true, refreshEnabled = true, cancelEnabled = false;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        if (!v)
            return;
        sawSearch = s.waitUntil([&] {
            const std::wstring title = v.title();
            return title.compare(0, kSearching.size(), kSearching) == 0 && title.size() == kSearching.size() + 1;
        });
        s.waitUntil([&] { return probes(0) > 0; });
        okEnabled = IsWindowEnabled(v.ok);
        refreshEnabled = IsWindowEnabled(v.refresh);
        cancelEnabled = IsWindowEnabled(v.cancel);
        // OK and a second refresh do nothing while the search runs.
        PostMessageW(v.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(v.ok));
        PostMessageW(v.dialog, WM_COMMAND, MAKEWPARAM(IDC_REFRESH, BN_CLICKED), reinterpret_cast<LPARAM>(v.refresh));
        winui::press(v.cancel);
    });
    std::wstring address;
    int port = tcpPort, iface = 0;
    EXPECT_EQ(tools->chooseDev(address, port, iface), -1);
    ASSERT_TRUE(script.finished());
    const int threadsAfter = threadCount();
    const int nearAtReturn = probes(0), furtherAtReturn = probes(1);
    // Longer than the sweep would take to reach the further terminal.
    Sleep(4000);
    EXPECT_TRUE(sawSearch);
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(refreshEnabled);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_EQ(nearAtReturn, 1);
    EXPECT_EQ(probes(0), nearAtReturn);
    EXPECT_EQ(probes(1), furtherAtReturn);
    EXPECT_EQ(furtherAtReturn, 0);
    EXPECT_EQ(threadsAfter, threadsBefore);
    EXPECT_EQ(address, L"");
    EXPECT_EQ(port, tcpPort);
}

// Names, serials and addresses from the network are shown as the texts they
// are (never read as format strings), each up to the end of its own field.
TEST_F(Chooser, TextsFromTheNetworkAreShownAsTextWithinTheirFields) {
    srv_list[0] = record("127.0.0.5", 3005, "%s%s%n%x", "%n%n");
    server full{};
    full.port = 3006;
    std::memset(full.ip, '7', sizeof full.ip);
    std::memset(full.name, 'N', sizeof full.name);
    std::memset(full.serial, 'S', sizeof full.serial);
    srv_list[1] = full;
    srv_list[2] = record("127.0.0.8", 3008, cp1251(L"Склад «Юг»"), "SN-8");
    Rows shown;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        if (!v || !s.waitUntil([&] { return v.idle() && v.rows().size() == 3; }))
            return;
        shown = v.rows();
        winui::press(v.cancel);
    });
    std::wstring address;
    int port = 1, iface = 0;
    tools->chooseDev(address, port, iface);
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], (std::vector<std::wstring>{L"127.0.0.5", L"%s%s%n%x", L"%n%n"}));
    EXPECT_EQ(shown[1], (std::vector<std::wstring>{std::wstring(sizeof full.ip, L'7'), std::wstring(255, L'N'),
                                                  std::wstring(sizeof full.serial, L'S')}));
    EXPECT_EQ(shown[2], (std::vector<std::wstring>{L"127.0.0.8", L"Склад «Юг»", L"SN-8"}));
}

// Each probe turns the spinner at the end of the title: "\", "|", "/", "-"
// and round again.
TEST_F(Chooser, SpinnerTurnsOncePerProbe) {
    srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
    std::wstring turns;
    int nullResult = -1;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        ChooserView v = waitForChooser(s);
        if (!v || !s.waitUntil([&] { return v.idle(); }))
            return;
        nullResult = WinTools::OnProgressProc(nullptr);
        for (int i = 0; i < 5; ++i) {
            const std::wstring before = v.title();
            WinTools::OnProgressProc(tools);
            if (!s.waitUntil([&] { return v.title() != before; }))
                return;
            const std::wstring now = v.title();
            turns += now.back();
            if (now.substr(0, now.size() - 1) != kCaption.substr(0, kCaption.size() - 1))
                turns += L'!';
        }
        winui::press(v.cancel);
    });
    std::wstring address;
    int port = 1, iface = 0;
    tools->chooseDev(address, port, iface);
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(nullResult, 0);
    ASSERT_EQ(turns.size(), 5u) << utf8(turns);
    const std::wstring cycle = L"\\|/-";
    const std::size_t start = cycle.find(turns[0]);
    ASSERT_NE(start, std::wstring::npos);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(turns[i], cycle[(start + i) % 4]) << i;
}

// ---------------------------------------------------------------- file dialogs

// The shell's file dialog of this process (Wine's titles: "Open", "Save As").
HWND fileDialog() {
    const auto found = winui::topWindows(L"#32770", [](HWND w) {
        return GetDlgItem(w, 1152) != nullptr && GetDlgItem(w, IDOK) != nullptr;
    });
    return found.empty() ? nullptr : found[0];
}

struct FileDialogView {
    HWND dialog = nullptr;
    std::wstring title;
    std::vector<std::wstring> types;
    std::vector<std::wstring> items;  // what the dialog's folder view lists
};

FileDialogView readFileDialog(winui::UiScript::Script& s) {
    FileDialogView v;
    v.dialog = s.waitFor(fileDialog);
    if (v.dialog == nullptr)
        return v;
    v.title = winui::text(v.dialog);
    v.types = winui::comboItems(GetDlgItem(v.dialog, 1136));
    const HWND view = winui::findChild(v.dialog, L"SysListView32");
    s.waitUntil([&] { return view != nullptr && SendMessageW(view, LVM_GETITEMCOUNT, 0, 0) > 0; });
    for (const auto& row : winui::listRows(view, 1))
        v.items.push_back(row[0]);
    return v;
}

// Types a name into the dialog's file name field and presses its OK button.
void choose(HWND dialog, const std::wstring& name) {
    winui::type(GetDlgItem(dialog, 1152), name);
    winui::press(GetDlgItem(dialog, IDOK));
}

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        folder = winrig::windowsPath(winrig::newFolder("dialog"));
        winrig::writeFile(folder + "\\fw.SHX", "firmware");
        winrig::writeFile(folder + "\\task.DKX", "task");
        winrig::writeFile(folder + "\\notes.txt", "notes");
        CreateDirectoryA((folder + "\\sub").c_str(), nullptr);
    }
    std::string folder;
};

bool contains(const std::vector<std::wstring>& list, const std::wstring& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The dialog opens in the default folder, offers the filter's rows, and the
// name typed there comes back as the folder's file.
TEST_F(FileDialog, OpenOffersTheFiltersAndOpensInTheDefaultFolder) {
    FileDialogView seen;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        seen = readFileDialog(s);
        if (seen.dialog != nullptr)
            choose(seen.dialog, L"fw.SHX");
    });
    char* path = nullptr;
    EXPECT_EQ(NFD_OpenDialog("SHX", folder.c_str(), &path), NFD_OKAY) << NFD_GetError();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(seen.types, (std::vector<std::wstring>{L"*.SHX", L"*.*"}));
    EXPECT_TRUE(contains(seen.items, L"fw.SHX"));
    EXPECT_TRUE(contains(seen.items, L"sub"));
    EXPECT_FALSE(contains(seen.items, L"notes.txt"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), folder + "\\fw.SHX");
    NFDi_Free(path);
}

// The rows that filter lists give the dialog.
TEST_F(FileDialog, FilterListsBecomeFileTypeRows) {
    struct Case {
        const char* list;
        std::vector<std::wstring> rows;
    };
    const Case cases[] = {
        {"DKX,Q85", {L"*.DKX;*.Q85", L"*.*"}},
        {"A,B;C", {L"*.A;*.B", L"*.C", L"*.*"}},
        {"DKX,", {L"*.DKX;*.", L"*.*"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list != nullptr ? c.list : "(null)");
        std::vector<std::wstring> rows{L"not read"};
        winui::UiScript script([&](winui::UiScript::Script& s) {
            const HWND dialog = s.waitFor(fileDialog);
            if (dialog == nullptr)
                return;
            rows = winui::comboItems(GetDlgItem(dialog, 1136));
            winui::press(GetDlgItem(dialog, IDCANCEL));
        });
        char* path = nullptr;
        EXPECT_EQ(NFD_OpenDialog(c.list, folder.c_str(), &path), NFD_CANCEL);
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(rows, c.rows);
    }
}

// Cancel gives NFD_CANCEL and leaves the out values as they were, for every dialog.
TEST_F(FileDialog, CancelLeavesTheOutValues) {
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        winui::UiScript script([&](winui::UiScript::Script& s) {
            const HWND dialog = s.waitFor(fileDialog);
            if (dialog != nullptr)
                winui::press(GetDlgItem(dialog, IDCANCEL));
        });
        char sentinel[] = "untouched";
        char* path = sentinel;
        NFD_PathSet set{nullptr, nullptr, 7};
        int result = -1;
        switch (which) {
        case 0: result = NFD_OpenDialog("SHX", folder.c_str(), &path); break;
        case 1: result = NFD_OpenDialogMultiple("SHX", folder.c_str(), &set); break;
        case 2: result = NFD_SaveDialog("DKX,Q85", folder.c_str(), &path); break;
        default: result = NFD_PickFolder(folder.c_str(), &path); break;
        }
        ASSERT_TRUE(script.finished());
        EXPECT_EQ(result, NFD_CANCEL);
        EXPECT_EQ(path, sentinel);
        EXPECT_EQ(set.pathCount, 7u);
        EXPECT_EQ(set.pathText, nullptr);
    }
}

// A default folder that is not there: the dialog opens where it would.
TEST_F(FileDialog, MissingDefaultFolderStillShowsTheDialog) {
    winui::UiScript script([&](winui::UiScript::Script& s) {
        const HWND dialog = s.waitFor(fileDialog);
        if (dialog != nullptr)
            winui::press(GetDlgItem(dialog, IDCANCEL));
    });
    char* path = nullptr;
    EXPECT_EQ(NFD_OpenDialog("SHX", "C:\\no\\such\\folder", &path), NFD_CANCEL) << NFD_GetError();
    EXPECT_TRUE(script.finished());
}

// The save dialog gives the name typed, and a Cyrillic name comes back as UTF-8.
TEST_F(FileDialog, SaveGivesTheTypedNameAsUtf8) {
    std::wstring title;
    winui::UiScript script([&](winui::UiScript::Script& s) {
        const HWND dialog = s.waitFor(fileDialog);
        if (dialog == nullptr)
            return;
        title = winui::text(dialog);
        choose(dialog, L"задача.DKX");
    });
    char* path = nullptr;
    EXPECT_EQ(NFD_SaveDialog("DKX,Q85", folder.c_str(), &path), NFD_OKAY) << NFD_GetError();
    ASSERT_TRUE(script.finished());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), folder + "\\" + utf8(L"задача.DKX"));
    NFDi_Free(path);
}

// Several files chosen at once come back in the path set.
TEST_F(FileDialog, MultipleSelectionGivesEveryPath) {
    winrig::writeFile(folder + "\\second.SHX", "second");
    winui::UiScript script([&](winui::UiScript::Script& s) {
        const HWND dialog = s.waitFor(fileDialog);
        if (dialog != nullptr)
            choose(dialog, L"\"fw.SHX\" \"second.SHX\"");
    });
    NFD_PathSet set{};
    ASSERT_EQ(NFD_OpenDialogMultiple("SHX", folder.c_str(), &set), NFD_OKAY) << NFD_GetError();
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(NFD_PathSet_GetCount(&set), 2u);
    std::vector<std::string> paths = {NFD_PathSet_GetPath(&set, 0), NFD_PathSet_GetPath(&set, 1)};
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "\\fw.SHX", folder + "\\second.SHX"}));
    NFD_PathSet_Free(&set);
}

// A thread that already belongs to the multithreaded apartment still gets its
// dialog, and stays in its apartment afterwards.
TEST_F(FileDialog, ThreadInTheMultithreadedApartmentGetsItsDialog) {
    winui::UiScript script([&](winui::UiScript::Script& s) {
        const HWND dialog = s.waitFor(fileDialog);
        if (dialog != nullptr)
            choose(dialog, L"task.DKX");
    });
    int result = -1;
    std::string chosen, error;
    HRESULT afterwards = E_FAIL;
    std::thread caller([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        char* path = nullptr;
        result = NFD_OpenDialog("DKX,Q85", folder.c_str(), &path);
        error = NFD_GetError();
        if (path != nullptr) {
            chosen = path;
            NFDi_Free(path);
        }
        afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(afterwards))
            CoUninitialize();
        CoUninitialize();
    });
    caller.join();
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(result, NFD_OKAY) << error;
    EXPECT_EQ(chosen, folder + "\\task.DKX");
    EXPECT_EQ(afterwards, S_FALSE);  // still in its apartment: nothing of it was uninitialised
}

}  // namespace
