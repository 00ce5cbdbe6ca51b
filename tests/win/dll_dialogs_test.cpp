// The windows of tamsel_d_x86_64.dll as the host meets them, under Wine on
// Xvfb: the terminal chooser of WQTLanConnect and of a LAN device set to be
// chosen (LANChooseDevice), and the file dialogs of the three additional
// actions. A script thread of this program works the windows while the
// host's call runs.
//
// The chooser's tests load the test build of the DLL, whose only local
// interface is then 127.0.0.1: every probe stays inside 127.0.0.0/24. The
// additional actions run on the shipped DLL with the user's Documents folder
// pointed at a folder of the test.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LanDevice/win/ChooserDialog.h"
#include "TaskSamples.h"
#include "WinDriver.h"
#include "WinRig.h"
#include "WinUi.h"

namespace {

using testhost::HostValue;
using windll::Driver;
using winrig::Rig;
using winrig::SimState;
using winrig::Simulator;
using Rows = std::vector<std::vector<std::wstring>>;

const std::wstring kCaption = L"Выберите устройство";

// ---------------------------------------------------------------- the chooser

struct ChooserView {
    HWND dialog = nullptr;
    HWND list = nullptr;

    static ChooserView find() {
        ChooserView v;
        const auto found = winui::topWindows(L"#32770", [](HWND w) {
            const HWND list = GetDlgItem(w, IDC_DEVICE_LIST);
            return list != nullptr && winui::className(list) == L"SysListView32";
        });
        if (!found.empty()) {
            v.dialog = found[0];
            v.list = GetDlgItem(v.dialog, IDC_DEVICE_LIST);
        }
        return v;
    }
    bool idle() const {
        return winui::text(dialog) == kCaption && IsWindowEnabled(GetDlgItem(dialog, IDOK)) &&
               IsWindowEnabled(GetDlgItem(dialog, IDC_REFRESH));
    }
    Rows rows() const { return winui::listRows(list, 3); }
    int rowOf(const std::wstring& serial) const {
        const Rows r = rows();
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i][2] == serial)
                return static_cast<int>(i);
        return -1;
    }
};

// Waits for the chooser to list `count` rows, then selects the row of
// `serial` with the keyboard and presses OK. `searched` tells whether the
// title showed a search on the way.
struct ChooserPick {
    Rows shown;
    int preselected = -2;
    bool searched = false;
};

void pick(winui::UiScript::Script& s, std::size_t count, const std::wstring& serial, ChooserPick& seen) {
    ChooserView v;
    if (!s.waitFor([&] {
            v = ChooserView::find();
            return v.dialog;
        }))
        return;
    if (!s.waitUntil([&] {
            seen.searched = seen.searched || winui::text(v.dialog) != kCaption;
            return v.idle() && v.rows().size() == count;
        }))
        return;
    seen.shown = v.rows();
    seen.preselected = winui::selectedRow(v.list);
    const int target = v.rowOf(serial);
    while (winui::selectedRow(v.list) != target) {
        const int now = winui::selectedRow(v.list);
        winui::key(v.list, now < target ? VK_DOWN : VK_UP);
        if (!s.waitUntil([&] { return winui::selectedRow(v.list) != now; }))
            return;
    }
    winui::press(GetDlgItem(v.dialog, IDOK));
}

class DllChooser : public ::testing::Test {
protected:
    // Two terminals on one TCP port, on 127.0.0.2 and 127.0.0.3.
    void SetUp() override {
        std::mt19937 random(GetCurrentProcessId() ^ GetTickCount());
        for (int attempt = 0; attempt < 20 && terminals.size() != 2; ++attempt) {
            terminals.clear();
            tcpPort = static_cast<int>(20000 + random() % 12768) & ~1;  // below 32768, where connections get their ports
            try {
                for (const std::string id : {"2", "3"})
                    terminals.push_back(std::make_unique<Simulator>(
                        rig, "tam_sim_lan",
                        std::vector<std::string>{"--address", "127.0.0." + id, "--port", std::to_string(tcpPort),
                                                 "--name", "Terminal-" + id, "--serial", "SN-" + id}));
            } catch (const winrig::RigError&) {
            }
        }
        ASSERT_EQ(terminals.size(), 2u) << "could not start the simulated terminals";
    }

    Rig rig;
    std::vector<std::unique_ptr<Simulator>> terminals;
    int tcpPort = 0;
};

// WQTLanConnect with the chooser searches, and the terminal picked there is
// the one connected; then a device of the settings with LANChooseDevice is
// opened through the chooser, which shows that search's rows at once, and the
// terminal picked this time takes the upload.
TEST_F(DllChooser, WqtLanConnectAndLanChooseDeviceConnectThePickedTerminal) {
    Driver driver(u"en_US", windll::testHooksDllPath());
    driver.hook("net-interfaces", "127.0.0.1 Loopback");

    ChooserPick first;
    long connected = -1;
    {
        winui::UiScript script([&](winui::UiScript::Script& s) { pick(s, 2, L"SN-3", first); });
        const auto result = driver.call(u"WQTLanConnect", {HostValue::i4(1), HostValue::string(u""),
                                                           HostValue::i4(tcpPort), HostValue::i4(-1)});
        ASSERT_TRUE(script.finished());
        ASSERT_TRUE(result.result.flag) << driver.lastError().code;
        connected = static_cast<long>(result.params[3].integer);
    }
    EXPECT_GT(connected, 0);
    EXPECT_TRUE(first.searched);
    EXPECT_EQ(first.shown.size(), 2u);
    // The requests go to the terminal picked, and only there.
    EXPECT_TRUE(driver.ok(u"WQTClearDB", {HostValue::i4(1)})) << driver.lastError().code;
    EXPECT_NE(terminals[1]->dump().find("request command="), std::string::npos);
    EXPECT_EQ(terminals[0]->dump().find("request command="), std::string::npos);

    driver.setNumber("DeviceModel", 2);
    driver.setFlag("LANChooseDevice", true);
    driver.setNumber("LANTCPPort", tcpPort);
    driver.setNumber("LANLocalInterface", 0);
    driver.setNumber("LANDelimeterDB", ';');
    driver.setNumber("DBDest", 1);
    ChooserPick second;
    long id = -1;
    {
        winui::UiScript script([&](winui::UiScript::Script& s) { pick(s, 2, L"SN-2", second); });
        id = driver.open();
        ASSERT_TRUE(script.finished());
    }
    ASSERT_GT(id, 0) << driver.lastError().code;
    EXPECT_FALSE(second.searched);
    EXPECT_EQ(second.shown, first.shown);
    EXPECT_EQ(second.preselected, 0);
    const std::wstring goods =
        L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Table>\n"
        L"<Record BarCode=\"4600000000011\" Name=\"milk\" Price=\"1.50\" Quantity=\"2\"/>\n</Table>\n";
    ASSERT_TRUE(driver.upload(id, goods, "last")) << driver.lastError().code;
    const auto chosen = SimState::parse(terminals[0]->dump());
    const auto other = SimState::parse(terminals[1]->dump());
    ASSERT_EQ(chosen.databases.at(1).records.size(), 1u);
    EXPECT_EQ(chosen.databases.at(1).records[0].compare(0, 14, "4600000000011;"), 0);
    EXPECT_EQ(other.databases.count(1) ? other.databases.at(1).records.size() : 0u, 0u);
}

// ---------------------------------------------------------------- file dialogs of the additional actions

// The user's Documents folder points at `folder` while this lives. The
// user's own value is kept beside it (under kBackup, or kNone when there was
// none) until it is put back: a run ended before that (a time limit, say)
// leaves it there, and the next run puts it back instead of taking the
// folder of the run that ended for the user's.
class DocumentsFolder {
public:
    explicit DocumentsFolder(const std::string& folder) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        const bool kept = read(kBackup, old_, type_);
        if (kept) {
            had_ = true;
        } else if (RegQueryValueExW(key_, kNone, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            had_ = read(kPersonal, old_, type_);
            if (had_)
                write(kBackup, old_, type_);
            else
                write(kNone, L"", REG_SZ);
        }
        const std::wstring path(folder.begin(), folder.end());
        write(kPersonal, path, REG_EXPAND_SZ);
    }
    ~DocumentsFolder() {
        if (key_ == nullptr)
            return;
        if (had_)
            write(kPersonal, old_, type_);
        else
            RegDeleteValueW(key_, kPersonal);
        RegDeleteValueW(key_, kBackup);
        RegDeleteValueW(key_, kNone);
        RegCloseKey(key_);
    }
    DocumentsFolder(const DocumentsFolder&) = delete;
    DocumentsFolder& operator=(const DocumentsFolder&) = delete;

private:
    bool read(const wchar_t* name, std::wstring& value, DWORD& type) const {
        wchar_t text[MAX_PATH * 2] = {};
        DWORD size = sizeof text - sizeof(wchar_t);
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
            return false;
        value = text;
        return true;
    }
    void write(const wchar_t* name, const std::wstring& value, DWORD type) const {
        RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* kPersonal = L"Personal";
    static constexpr const wchar_t* kBackup = L"Personal before tam_win_rig";
    static constexpr const wchar_t* kNone = L"No Personal before tam_win_rig";
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = REG_EXPAND_SZ;
    std::wstring old_;
};

HWND fileDialog() {
    const auto found = winui::topWindows(L"#32770", [](HWND w) {
        return GetDlgItem(w, 1152) != nullptr && GetDlgItem(w, IDOK) != nullptr;
    });
    return found.empty() ? nullptr : found[0];
}

// What the action's dialog offered; `name` (when not empty) is typed and
// chosen, else the dialog is cancelled.
struct DialogSeen {
    std::vector<std::wstring> types;
    std::vector<std::wstring> items;
};

void answer(winui::UiScript::Script& s, const std::wstring& name, DialogSeen& seen) {
    const HWND dialog = s.waitFor(fileDialog);
    if (dialog == nullptr)
        return;
    seen.types = winui::comboItems(GetDlgItem(dialog, 1136));
    const HWND view = winui::findChild(dialog, L"SysListView32");
    s.waitUntil([&] { return view != nullptr && SendMessageW(view, LVM_GETITEMCOUNT, 0, 0) > 0; });
    for (const auto& row : winui::listRows(view, 1))
        seen.items.push_back(row[0]);
    if (name.empty()) {
        winui::press(GetDlgItem(dialog, IDCANCEL));
        return;
    }
    winui::type(GetDlgItem(dialog, 1152), name);
    winui::press(GetDlgItem(dialog, IDOK));
}

bool contains(const std::vector<std::wstring>& list, const std::wstring& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Each action asks in its dialog, which opens in the Documents folder with
// the action's file types; the file chosen there goes to or comes from the
// terminal on the COM port. Cancel says so.
TEST(DllFileDialogs, AdditionalActionsAskThroughTheRealDialogs) {
    Rig rig;
    Simulator q4(rig, "tam_sim_q4");
    const std::string documents = winrig::windowsPath(winrig::newFolder("documents"));
    const std::string task = tasktest::expectedHeader("2105") + tasktest::sampleImage(3000);
    winrig::writeFile(documents + "\\task.DKX", task);
    std::string firmware;
    for (int i = 0; i < 20; ++i)
        firmware += ":10" + std::to_string(1000 + i) + "00FFEE\n";
    firmware += "END";
    winrig::writeFile(documents + "\\fw.SHX", firmware);
    winrig::writeFile(documents + "\\notes.txt", "notes");
    DocumentsFolder redirect(documents);

    Driver driver;
    driver.configureSerial(q4.comPort());
    auto action = [&](const char16_t* name, const std::wstring& choice, DialogSeen& seen) {
        winui::UiScript script([&](winui::UiScript::Script& s) { answer(s, choice, seen); });
        const bool ok = driver.ok(u"DoAdditionalAction", {HostValue::string(name)});
        EXPECT_TRUE(script.finished());
        return ok;
    };

    DialogSeen upload;
    EXPECT_TRUE(action(u"UploadTask", L"task.DKX", upload)) << driver.lastError().code;
    EXPECT_EQ(upload.types, (std::vector<std::wstring>{L"*.DKX;*.Q85", L"*.*"}));
    EXPECT_TRUE(contains(upload.items, L"task.DKX"));
    EXPECT_FALSE(contains(upload.items, L"notes.txt"));
    EXPECT_FALSE(contains(upload.items, L"fw.SHX"));
    EXPECT_FALSE(SimState::parse(q4.dump()).values["task"].empty());

    DialogSeen download;
    EXPECT_TRUE(action(u"DownloadTask", L"back", download)) << driver.lastError().code;
    EXPECT_EQ(download.types, (std::vector<std::wstring>{L"*.DKX;*.Q85", L"*.*"}));
    EXPECT_TRUE(contains(download.items, L"task.DKX"));
    EXPECT_EQ(winrig::readFile(documents + "\\back.DKX"), task);

    DialogSeen flash;
    EXPECT_TRUE(action(u"UploadFirmware", L"fw.SHX", flash)) << driver.lastError().code;
    EXPECT_EQ(flash.types, (std::vector<std::wstring>{L"*.SHX", L"*.*"}));
    EXPECT_TRUE(contains(flash.items, L"fw.SHX"));
    EXPECT_FALSE(contains(flash.items, L"task.DKX"));
    EXPECT_EQ(SimState::parse(q4.dump()).values["firmwareUploads"], "1");

    DialogSeen cancelled;
    EXPECT_FALSE(action(u"UploadTask", L"", cancelled));
    const auto error = driver.lastError();
    EXPECT_EQ(error.code, 1000);
    EXPECT_EQ(error.text, L"Отменено пользователем.");
}

}  // namespace
