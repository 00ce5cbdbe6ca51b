// Daskor.exe's main window, menus, recent files, Preferences, About box and
// notice dialog, driven through the UI harness under Wine. The test program
// runs with a Russian locale (ANSI code page 1251); Daskor.exe itself runs
// once under an English one in the end-to-end test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "DaskorResources.h"
#include "DaskorTestSupport.h"
#include "DaskorUiHarness.h"
#include "FormRecord.h"
#include "OldTaskFile.h"
#include "Settings.h"
#include "SettingsBlocks.h"
#include "TextTables.h"

using namespace daskor;
using namespace daskor_ui;
using daskor_test::readFile;
using daskor_test::TempDir;
using daskor_test::writeFile;

namespace {

// A program folder and settings file of the test's own.
struct DaskorWindow : ::testing::Test {
    TempDir dir;
    std::string folder = dir.path();
    std::unique_ptr<DaskorUnderTest> d;

    void SetUp() override { ASSERT_EQ(GetACP(), 1251u) << "the test program runs under a Russian locale"; }

    void startDaskor() {
        d = std::make_unique<DaskorUnderTest>(folder);
        ASSERT_TRUE(d->start()) << "the main window did not come up";
    }
    std::string settingsPath() const { return dir.file("Daskor.ini"); }
    void writeSettings(const DaskorSettings& settings) { writeFile(settingsPath(), FormatSettings(settings)); }
    DaskorSettings readSettings() const {
        DaskorSettings s;
        const std::string text = readFile(settingsPath());
        ParseSettings(s, text, text.empty(), [](const std::string&) { return true; });
        ParseTransferSections(s, text, text.empty());
        return s;
    }
    std::string task(const std::string& name) {
        const std::string path = dir.file(name);
        writeTaskFile(path);
        return path;
    }
    std::vector<ScriptedUi::Shown> shown() const { return d->scripted.shown(); }

    // The main menu: texts and ids by position.
    std::vector<std::wstring> menuTexts() {
        return d->onUi([](Program& p) {
            std::vector<std::wstring> texts;
            const int n = GetMenuItemCount(p.mainMenu);
            for (int i = 0; i < n; ++i) {
                wchar_t buffer[256] = {};
                GetMenuStringW(p.mainMenu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
                texts.emplace_back(buffer);
            }
            return texts;
        });
    }
    std::vector<UINT> menuIds() {
        return d->onUi([](Program& p) {
            std::vector<UINT> ids;
            const int n = GetMenuItemCount(p.mainMenu);
            for (int i = 0; i < n; ++i)
                ids.push_back(GetMenuItemID(p.mainMenu, i));
            return ids;
        });
    }
    bool grayed(UINT id) {
        return d->onUi([id](Program& p) { return (GetMenuState(p.mainMenu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; });
    }
    bool taskOpen() {
        return d->onUi([](Program& p) { return p.session->taskOpen; });
    }
    std::string currentPath() {
        return d->onUi([](Program& p) { return p.session->currentTaskPath; });
    }
    std::vector<std::string> recent() {
        return d->onUi([](Program& p) { return p.settings.recent; });
    }
    int editorOpened() {
        return d->onUi([this](Program&) { return d->editorOpened; });
    }
    // The task as the program holds it.
    std::string taskBytes() {
        return d->onUi([](Program& p) {
            return std::string(reinterpret_cast<const char*>(p.session->task.image()), kTaskFileSize);
        });
    }
};

const std::wstring kSeparator;  // a separator has no text
const UINT kSeparatorId = 0;

// A language file: its display name line, then "id=text" records (bytes in
// the ANSI code page of the texts).
std::string languageFile(const std::string& head, const std::vector<std::pair<int, std::string>>& records) {
    std::string bytes = head + "\r\n";
    for (const auto& [id, text] : records)
        bytes += std::to_string(id) + "=" + text + "\r\n";
    return bytes;
}

// "Новая", "Открыть", ... in Windows-1251.
const std::string kNew1251 = "&\xCD\xEE\xE2\xE0\xFF\tCtrl+N";      // &Новая<tab>Ctrl+N
const std::string kOpen1251 = "&\xCE\xF2\xEA\xF0\xFB\xF2\xFC";       // &Открыть
const std::string kVariable1251 = "\xCF\xE5\xF0\xE5\xEC\xE5\xED\xED\xE0\xFF";  // Переменная

}  // namespace

// ---------------------------------------------------------------- the window and its picture

TEST_F(DaskorWindow, StartsShapedWithItsPicture) {
    startDaskor();
    HWND main = d->mainWindow();
    RECT rect;
    GetWindowRect(main, &rect);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right - rect.left, 260);
    EXPECT_EQ(rect.bottom - rect.top, 638);
    EXPECT_EQ(text(main), L"Daskor");
    const LONG style = GetWindowLongW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_CAPTION);
    wchar_t cls[32] = {};
    GetClassNameW(main, cls, 32);
    EXPECT_STREQ(cls, L"Daskor");

    // The shape: the corners of the picture are cut away, the body is in.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(main, region), ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_FALSE(PtInRegion(region, 259, 637));
    EXPECT_FALSE(PtInRegion(region, 0, 600));
    EXPECT_TRUE(PtInRegion(region, 130, 320));
    EXPECT_TRUE(PtInRegion(region, 60, 329));
    DeleteObject(region);

    HWND client = GetDlgItem(main, IDC_CLIENT);
    ASSERT_TRUE(client);
    GetClassNameW(client, cls, 32);
    EXPECT_STREQ(cls, L"Client");
    EXPECT_TRUE(d->onUi([](Program& p) {
        return std::all_of(p.pictures.begin(), p.pictures.end(), [](const BitmapPtr& b) { return b != nullptr; });
    }));
    screenshot(main, "daskor_main_window");

    EXPECT_FALSE(taskOpen());
    EXPECT_EQ(editorOpened(), 0);
    EXPECT_TRUE(d->close());
    // The settings file is written at exit, with the defaults of a first start.
    EXPECT_EQ(readFile(settingsPath()), FormatSettings([] {
                  DaskorSettings s;
                  s.tcpPort = "3000";
                  return s;
              }()));
}

TEST(RegionFromBitmap, SameShapeAtEveryDepth) {
    // A 40 x 30 picture: background everywhere but a bar and a dot, and a
    // second colour inside the bar that is not background either.
    const int width = 40, height = 30;
    std::vector<std::uint32_t> pixels(width * height, 0x00FF00FF);
    for (int y = 5; y < 20; ++y)
        for (int x = 3; x < 40; ++x)
            pixels[y * width + x] = x < 20 ? 0x00404040 : 0x00FFFFFF;
    pixels[25 * width + 7] = 0x000000FF;
    HRGN expected = CreateRectRgn(3, 5, 40, 20);
    HRGN dot = CreateRectRgn(7, 25, 8, 26);
    CombineRgn(expected, expected, dot, RGN_OR);

    for (WORD bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = bits;
        info.bmiHeader.biCompression = BI_RGB;
        void* storage = nullptr;
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &storage, nullptr, 0);
        ASSERT_TRUE(bitmap);
        BITMAPINFO source = info;
        source.bmiHeader.biBitCount = 32;
        SetDIBits(screen, bitmap, 0, height, pixels.data(), &source, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);

        HRGN region = RegionFromBitmap(bitmap);
        ASSERT_TRUE(region);
        EXPECT_TRUE(EqualRgn(region, expected));
        DeleteObject(region);
        // The background taken at a given point: there the bar's white.
        POINT white{30, 10};
        region = RegionFromBitmap(bitmap, &white);
        EXPECT_FALSE(PtInRegion(region, 30, 10));
        EXPECT_TRUE(PtInRegion(region, 0, 0));
        EXPECT_TRUE(PtInRegion(region, 10, 10));
        DeleteObject(region);
        // A point outside the picture: the top-left pixel.
        POINT outside{100, 100};
        region = RegionFromBitmap(bitmap, &outside);
        EXPECT_TRUE(EqualRgn(region, expected));
        DeleteObject(region);
        DeleteObject(bitmap);
    }
    // A bitmap of the display's own depth.
    HDC screen = GetDC(nullptr);
    HBITMAP device = CreateCompatibleBitmap(screen, width, height);
    BITMAPINFO source{};
    source.bmiHeader = {sizeof source.bmiHeader, width, -height, 1, 32, BI_RGB};
    SetDIBits(screen, device, 0, height, pixels.data(), &source, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    HRGN region = RegionFromBitmap(device);
    EXPECT_TRUE(EqualRgn(region, expected));
    DeleteObject(region);
    DeleteObject(device);
    EXPECT_EQ(RegionFromBitmap(nullptr), nullptr);
    DeleteObject(expected);
    DeleteObject(dot);
}

TEST(DaskorResources, PicturesIconCursorAndVersion) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HBITMAP terminal = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDB_TERMINAL), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_TRUE(terminal);
    DIBSECTION section{};
    ASSERT_EQ(GetObjectW(terminal, sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBm.bmWidth, 260);
    EXPECT_EQ(section.dsBm.bmHeight, 638);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
    DeleteObject(terminal);

    // Every pressed picture covers its key's click area up to its right and
    // bottom edges from the key's origin (some origins lie a little inside
    // the area) and stays on the terminal picture.
    for (int k = 1; k <= kTerminalKeyCount; ++k) {
        SCOPED_TRACE(k);
        const TerminalKey& key = kTerminalKeys[static_cast<std::size_t>(k - 1)];
        HBITMAP pressed = static_cast<HBITMAP>(LoadImageW(
            instance, MAKEINTRESOURCEW(kFirstPictureResource + PressedPictureIndex(k)), IMAGE_BITMAP, 0, 0, 0));
        ASSERT_TRUE(pressed);
        BITMAP info{};
        GetObjectW(pressed, sizeof info, &info);
        EXPECT_GE(key.originX + info.bmWidth, key.right + 1);
        EXPECT_GE(key.originY + info.bmHeight, key.bottom + 1);
        EXPECT_LE(key.originX + info.bmWidth, 260);
        EXPECT_LE(key.originY + info.bmHeight, 638);
        DeleteObject(pressed);
        if (k <= 25) {
            HBITMAP plain = static_cast<HBITMAP>(
                LoadImageW(instance, MAKEINTRESOURCEW(kFirstPictureResource + k), IMAGE_BITMAP, 0, 0, 0));
            EXPECT_TRUE(plain);
            DeleteObject(plain);
        }
    }
    EXPECT_TRUE(LoadImageW(instance, MAKEINTRESOURCEW(IDB_ABOUT), IMAGE_BITMAP, 0, 0, 0));
    EXPECT_TRUE(LoadIconW(instance, MAKEINTRESOURCEW(IDI_DASKOR)));
    EXPECT_TRUE(LoadCursorW(instance, MAKEINTRESOURCEW(IDC_HAND_CURSOR)));

    // The shortcuts.
    HACCEL table = LoadAcceleratorsW(instance, L"Daskor");
    ASSERT_TRUE(table);
    ACCEL keys[16];
    const int n = CopyAcceleratorTableW(table, keys, 16);
    ASSERT_EQ(n, 6);
    const struct {
        WORD key, command;
        BYTE flags;
    } expected[] = {{VK_F1, IDM_ABOUT, FVIRTKEY},          {'D', IDM_DOWNLOAD, FVIRTKEY | FCONTROL},
                    {'E', IDM_EDIT, FVIRTKEY | FCONTROL},  {'N', IDM_NEW, FVIRTKEY | FCONTROL},
                    {'O', IDM_OPEN, FVIRTKEY | FCONTROL},  {'S', IDM_SAVE, FVIRTKEY | FCONTROL}};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(keys[i].key, expected[i].key) << i;
        EXPECT_EQ(keys[i].cmd, expected[i].command) << i;
        EXPECT_EQ(keys[i].fVirt & (FVIRTKEY | FCONTROL | FALT | FSHIFT), expected[i].flags) << i;
    }
}

// ---------------------------------------------------------------- clicks on the terminal

namespace {

// The caption clicks that the client window hands to the main window, kept
// from starting a drag (the UI thread's queue, seen by a WH_GETMESSAGE hook).
std::vector<POINT> gCaptionClicks;
HWND gDraggedWindow = nullptr;

LRESULT CALLBACK keepCaptionClicks(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_NCLBUTTONDOWN &&
        msg->hwnd == gDraggedWindow && msg->wParam == HTCAPTION) {
        gCaptionClicks.push_back({static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))});
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

TEST_F(DaskorWindow, KeysAndDragsOnThePicture) {
    startDaskor();
    HWND client = GetDlgItem(d->mainWindow(), IDC_CLIENT);
    HHOOK hook = d->onUi([this](Program&) {
        gCaptionClicks.clear();
        gDraggedWindow = d->mainWindow();
        return SetWindowsHookExW(WH_GETMESSAGE, keepCaptionClicks, nullptr, GetCurrentThreadId());
    });
    ASSERT_TRUE(hook);

    const struct {
        int x, y, key, originX, originY;
    } clicks[] = {{60, 329, 1, 58, 327},   {182, 594, 26, 158, 571}, {59, 329, 0, 158, 571},
                  {126, 435, 0, 158, 571}, {111, 444, 6, 109, 442},  {130, 100, 0, 109, 442}};
    std::size_t captionClicks = 0;
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        SendMessageW(client, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(d->onUi([](Program& p) { return p.recordedKey; }), c.key);
        EXPECT_EQ(d->onUi([](Program& p) { return p.keyOrigin.x; }), c.originX);
        EXPECT_EQ(d->onUi([](Program& p) { return p.keyOrigin.y; }), c.originY);
        if (c.key == 0)
            ++captionClicks;
        if (c.key == 26) {
            // The pressed picture is drawn from the next repaint on.
            RedrawWindow(client, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            screenshot(d->mainWindow(), "daskor_key_26_pressed");
        }
    }
    // The posted caption clicks go through the queue after the sent clicks.
    std::vector<POINT> seen;
    eventually([&] {
        seen = d->onUi([](Program&) { return gCaptionClicks; });
        return seen.size() >= captionClicks;
    });
    ASSERT_EQ(seen.size(), captionClicks);
    EXPECT_EQ(seen[0].x, 300 + 59) << "the point in screen coordinates";
    EXPECT_EQ(seen[0].y, 50 + 329);
    d->onUi([hook](Program&) { UnhookWindowsHookEx(hook); });
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, RightClickOpensTheMenu) {
    startDaskor();
    HWND client = GetDlgItem(d->mainWindow(), IDC_CLIENT);
    PostMessageW(client, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(120, 200));
    HWND menu = d->ui.waitMenu();
    ASSERT_TRUE(menu) << "no popup menu";
    RECT rect;
    GetWindowRect(menu, &rect);
    EXPECT_EQ(rect.left, 300 + 120);
    EXPECT_EQ(rect.top, 50 + 200);
    screenshot(menu, "daskor_popup_menu");
    // The menu's commands go to the main window: Preferences by its letter.
    PostMessageW(menu, WM_CHAR, 'p', 0);
    HWND preferences = d->ui.waitDialog();
    ASSERT_TRUE(preferences) << "the menu's command did not arrive";
    EXPECT_EQ(text(preferences), L"DASKOR Preferences");
    click(preferences, IDCANCEL);
    EXPECT_TRUE(waitClosed(preferences));
    EXPECT_TRUE(d->close());
}

// ---------------------------------------------------------------- menus

TEST_F(DaskorWindow, MenuItemsAndTheirStates) {
    startDaskor();
    const std::vector<std::wstring> texts = {L"&New\tCtrl+N",  L"&Open...\tCtrl+O", L"Import task Tx0",
                                             L"&Save\tCtrl+S", L"Save &As...",      kSeparator,
                                             L"Import to PDT", L"Export from PDT",  kSeparator,
                                             L"Copy task to TSD", L"&Edit\tCtrl+E", L"&Preferences...",
                                             kSeparator,       L"A&bout...",        L"E&xit\tAlt+F4"};
    const std::vector<UINT> ids = {31, 32, 40021, 33, 34, kSeparatorId, 40023, 40025, kSeparatorId, 40029, 35, 36,
                                   kSeparatorId, 37, 38};
    EXPECT_EQ(menuTexts(), texts);
    EXPECT_EQ(menuIds(), ids);
    for (UINT id : {40029u, 35u, 33u, 34u})
        EXPECT_TRUE(grayed(id)) << id;
    for (UINT id : {31u, 32u, 40021u, 36u, 37u, 38u})
        EXPECT_FALSE(grayed(id)) << id;

    // The variable menu of the editor's code boxes.
    d->onUi([](Program& p) {
        ASSERT_TRUE(p.varMenu);
        wchar_t caption[64] = {};
        GetMenuStringW(p.varMenuResource.get(), 0, caption, 64, MF_BYPOSITION);
        EXPECT_STREQ(caption, L"Variable");
        ASSERT_EQ(GetMenuItemCount(p.varMenu), 11);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(GetMenuItemID(p.varMenu, i), static_cast<UINT>(40008 + i));
            wchar_t item[64] = {};
            GetMenuStringW(p.varMenu, static_cast<UINT>(i), item, 64, MF_BYPOSITION);
            EXPECT_EQ(std::wstring(item), L"Variable" + std::to_wstring(i + 1));
        }
        EXPECT_EQ(GetMenuItemID(p.varMenu, 10), 40018u);
    });

    // New opens a task: the task items come alive and the editor opens.
    d->command(IDM_NEW);
    EXPECT_TRUE(taskOpen());
    EXPECT_EQ(editorOpened(), 1);
    for (UINT id : {40029u, 35u, 33u, 34u})
        EXPECT_FALSE(grayed(id)) << id;
    // Every form starts with a prompt line; the task counts as changed.
    d->onUi([](Program& p) {
        for (std::size_t k = 0; k < kFormCount; ++k)
            EXPECT_EQ(formAt(p.session->task, k).get(FormRec::Type, 0), kTypePrompt) << k;
        EXPECT_EQ(p.session->IsTaskModified(), 1);
    });
    d->command(IDM_EDIT);
    EXPECT_EQ(editorOpened(), 2);
    d->scripted.answer({IDNO});
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, MenusFromARussianLanguageFile) {
    const std::string head = "DaskorR4.02 \xD0\xF3\xF1\xF1\xEA\xE8\xE9";  // "... Русский"
    writeFile(dir.file("russian.lng"),
              languageFile(head, {{31, kNew1251}, {32, kOpen1251}, {33, ""}, {1200, kVariable1251},
                                  {1201, "\xD1\xE5\xF2\xEA\xE0"}, {1202, "X1"}}));
    DaskorSettings settings;
    settings.record.languageName = head;
    writeSettings(settings);
    startDaskor();
    ASSERT_TRUE(d->onUi([](Program& p) { return p.language.languageLoaded(); }));
    const std::vector<std::wstring> texts = menuTexts();
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_EQ(texts[0], L"&Новая\tCtrl+N");
    EXPECT_EQ(texts[1], L"&Открыть") << "no shortcut where the language text has none";
    EXPECT_EQ(texts[3], L"") << "an empty text blanks the item";
    EXPECT_EQ(menuIds(), (std::vector<UINT>{31, 32, 40021, 33, 34, 0, 40023, 40025, 0, 40029, 35, 36, 0, 37, 38}));
    d->onUi([](Program& p) {
        wchar_t item[64] = {};
        GetMenuStringW(p.varMenuResource.get(), 0, item, 64, MF_BYPOSITION);
        EXPECT_STREQ(item, L"Переменная");
        EXPECT_EQ(GetMenuItemCount(p.varMenu), 11) << "the popup keeps its items";
        GetMenuStringW(p.varMenu, 40018, item, 64, MF_BYCOMMAND);
        EXPECT_STREQ(item, L"Сетка");
        GetMenuStringW(p.varMenu, 40008, item, 64, MF_BYCOMMAND);
        EXPECT_STREQ(item, L"X1");
    });
    EXPECT_TRUE(d->close());
}

// ---------------------------------------------------------------- tasks and recent files

TEST_F(DaskorWindow, SaveWithoutATaskDoesNothing) {
    startDaskor();
    d->command(IDM_SAVE);
    d->command(IDM_SAVE_AS);
    d->command(IDM_EDIT);
    EXPECT_TRUE(d->scripted.saveRequests().empty());
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(d->ui.dialogs().empty());
    EXPECT_EQ(editorOpened(), 0);
    EXPECT_TRUE(d->close());
}

// Fault mended: a Save As whose file could not be written (read-only here)
// said nothing, made that file the task's file and let the task pass for
// saved, so closing asked nothing. The failure is now named, the task keeps
// its file and stays modified.
TEST_F(DaskorWindow, SaveAsIntoAFileThatCannotBeWrittenSaysSo) {
    startDaskor();
    d->command(IDM_NEW);
    const std::string shop = dir.file("shop.Q95");
    d->scripted.saveAnswers({shop});
    d->command(IDM_SAVE);
    ASSERT_EQ(currentPath(), shop);
    d->onUi([](Program& p) { formAt(p.session->task, 0).setText(FormRec::zPrompt, 1, "not yet saved"); });
    const std::string backup = dir.file("backup.Q95");
    writeFile(backup, "the user's backup");
    ASSERT_TRUE(SetFileAttributesA(backup.c_str(), FILE_ATTRIBUTE_READONLY));
    d->scripted.clear();
    d->scripted.saveAnswers({backup});
    d->command(IDM_SAVE_AS);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "The task was not saved: this file could not be written:\n" + backup);
    EXPECT_EQ(shown()[0].caption, "Error");
    EXPECT_EQ(currentPath(), shop);
    EXPECT_EQ(readFile(backup), "the user's backup");
    d->onUi([](Program& p) { EXPECT_EQ(p.session->IsTaskModified(), 1); });
    // Closing offers the save: No closes without it.
    d->scripted.clear();
    d->scripted.answer({IDNO});
    EXPECT_TRUE(d->close());
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Save current program ?");
    SetFileAttributesA(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DaskorWindow, NewTaskSavedAndOpenedAgain) {
    startDaskor();
    d->command(IDM_NEW);
    const std::string path = dir.file("shop.Q95");
    d->scripted.saveAnswers({path});
    d->command(IDM_SAVE);
    ASSERT_EQ(d->scripted.saveRequests().size(), 1u) << "a new task is saved under a new name";
    const std::string saved = readFile(path);
    ASSERT_EQ(saved.size(), kTaskFileSize);
    EXPECT_EQ(saved, taskBytes()) << "the file holds the task's bytes";
    EXPECT_EQ(saved.substr(0, 10), "V500R4.005");
    EXPECT_EQ(currentPath(), path);
    EXPECT_EQ(recent(), std::vector<std::string>{path});
    DaskorSettings file = readSettings();
    EXPECT_EQ(file.record.lastTaskPath, path);
    EXPECT_EQ(file.recent, std::vector<std::string>{path});
    EXPECT_EQ(menuTexts()[13], WidenAnsi(RecentItemText(0, path)));
    EXPECT_EQ(menuTexts()[14], kSeparator);

    // Changed on disk, then opened again: the program holds the file's bytes.
    std::string changed = saved;
    changed[offsetof(TaskBlocks, g_Settings) + 433] = 'D';
    writeFile(path, changed);
    d->scripted.openAnswers({path});
    d->command(IDM_OPEN);
    EXPECT_TRUE(taskOpen());
    EXPECT_EQ(taskBytes(), changed);
    EXPECT_EQ(editorOpened(), 2);
    EXPECT_EQ(recent(), std::vector<std::string>{path}) << "the same file is not listed twice";
    d->onUi([](Program& p) { EXPECT_EQ(p.session->IsTaskModified(), 0); });
    // Saved under its name: the same bytes again.
    d->command(IDM_SAVE);
    EXPECT_EQ(readFile(path), changed);
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, OpeningFiveTasksKeepsFourRecentItems) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 5; ++i)
        paths.push_back(task("t" + std::to_string(i) + ".Q95"));
    startDaskor();
    for (const std::string& path : paths) {
        d->scripted.openAnswers({path});
        d->command(IDM_OPEN);
        ASSERT_TRUE(taskOpen()) << path;
    }
    EXPECT_EQ(recent(), (std::vector<std::string>{paths[4], paths[3], paths[2], paths[1]}));
    std::vector<std::wstring> texts = menuTexts();
    ASSERT_EQ(texts.size(), 15u + 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(texts[13 + i], WidenAnsi(RecentItemText(static_cast<std::size_t>(i), paths[4 - i])));
    EXPECT_EQ(texts[17], kSeparator);
    EXPECT_EQ(texts[18], L"A&bout...");
    EXPECT_EQ(texts[19], L"E&xit\tAlt+F4");
    EXPECT_EQ(menuIds()[13], 90u);
    EXPECT_EQ(menuIds()[16], 93u);
    EXPECT_EQ(readSettings().recent, recent());

    // Opening one that is listed moves it to the top.
    d->scripted.openAnswers({paths[2]});
    d->command(IDM_OPEN);
    EXPECT_EQ(recent(), (std::vector<std::string>{paths[2], paths[4], paths[3], paths[1]}));
    EXPECT_EQ(menuTexts().size(), 20u);

    // A recent item opens its task without changing the list.
    d->command(IDM_RECENT_FIRST + 3);
    EXPECT_EQ(currentPath(), paths[1]);
    EXPECT_TRUE(taskOpen());
    EXPECT_EQ(editorOpened(), 7);
    EXPECT_EQ(recent(), (std::vector<std::string>{paths[2], paths[4], paths[3], paths[1]}));

    // With unsaved changes it asks first; Cancel leaves everything.
    d->onUi([](Program& p) { p.session->task.blocks.g_Settings[433] ^= 1; });
    d->scripted.answer({IDCANCEL});
    d->command(IDM_RECENT_FIRST);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Save current program ?");
    EXPECT_EQ(currentPath(), paths[1]);
    d->scripted.answer({IDNO});
    EXPECT_TRUE(d->close());
}

// Fault mended: the recent items are taken out of the menu by the number that
// was put in, also when the list was read again from the file since.
TEST_F(DaskorWindow, RecentItemsWhenTheFileChangedTheList) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 4; ++i)
        paths.push_back(task("r" + std::to_string(i) + ".Q95"));
    DaskorSettings settings;
    settings.recent = {paths[0]};
    writeSettings(settings);
    startDaskor();
    ASSERT_EQ(menuTexts().size(), 17u);
    // Another run of the program wrote three paths meanwhile; the Open command
    // reads the file before its dialog.
    settings.recent = {paths[0], paths[1], paths[2]};
    writeSettings(settings);
    d->scripted.openAnswers({paths[3]});
    d->command(IDM_OPEN);
    const std::vector<std::wstring> texts = menuTexts();
    ASSERT_EQ(texts.size(), 15u + 5) << "four recent items and their separator";
    EXPECT_EQ(texts[13], WidenAnsi(RecentItemText(0, paths[3])));
    EXPECT_EQ(texts[16], WidenAnsi(RecentItemText(3, paths[2])));
    EXPECT_EQ(texts[17], kSeparator);
    EXPECT_EQ(texts[18], L"A&bout...");
    EXPECT_EQ(texts[19], L"E&xit\tAlt+F4");
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, ImportedOldTaskIsNotRecordedAndSavesAsNew) {
    std::string old(kTx0FileSize, '\0');
    old.replace(0, 2, "T5");
    const std::string oldPath = dir.file("old.DKX");
    writeFile(oldPath, old);
    startDaskor();
    d->scripted.openAnswers({oldPath});
    d->command(IDM_IMPORT_TX0);
    ASSERT_TRUE(taskOpen());
    EXPECT_TRUE(d->onUi([](Program& p) { return p.session->tx0Import; }));
    EXPECT_TRUE(recent().empty());
    EXPECT_EQ(d->scripted.openRequests()[0].defaultExtension, "DKX");
    // Save becomes Save As.
    const std::string saved = dir.file("new.Q95");
    d->scripted.saveAnswers({saved});
    d->command(IDM_SAVE);
    EXPECT_EQ(d->scripted.saveRequests().size(), 1u);
    EXPECT_EQ(readFile(saved).size(), kTaskFileSize);
    EXPECT_EQ(readFile(oldPath), old) << "the old file is never written";
    EXPECT_TRUE(recent().empty());
    EXPECT_TRUE(d->close());
}

// Fault mended: "Copy task to TSD" and the save question at closing saved an
// imported old task over its old file; they take it through Save As now.
TEST_F(DaskorWindow, ImportedOldTaskIsSavedAsNewOnEveryRoad) {
    std::string old(kTx0FileSize, '\x5A');
    old.replace(0, 2, "T5");
    const std::string oldPath = dir.file("old.DKX");
    writeFile(oldPath, old);
    startDaskor();
    d->scripted.openAnswers({oldPath});
    d->command(IDM_IMPORT_TX0);
    ASSERT_TRUE(taskOpen());
    d->onUi([](Program& p) { p.session->task.blocks.g_Settings[433] ^= 1; });

    // Copy task to TSD: Yes saves the task under a new name, and that file goes.
    const std::string copied = dir.file("copied.Q95");
    d->link->result = 1;
    d->scripted.saveAnswers({copied});
    d->scripted.answer({IDYES, IDOK});
    d->command(IDM_COPY_TASK);
    EXPECT_EQ(d->scripted.saveRequests().size(), 1u);
    EXPECT_EQ(readFile(oldPath), old);
    EXPECT_EQ(readFile(copied).size(), kTaskFileSize);
    EXPECT_EQ(d->onUi([this](Program&) { return d->link->copied; }), std::vector<std::string>{copied});

    // Closing with unsaved edits: Yes saves under another new name.
    d->onUi([](Program& p) { p.session->task.blocks.g_Settings[433] ^= 1; });
    const std::string closed = dir.file("closed.Q95");
    d->scripted.saveAnswers({closed});
    d->scripted.answer({IDYES});
    EXPECT_TRUE(d->close());
    EXPECT_EQ(d->scripted.saveRequests().size(), 2u);
    EXPECT_EQ(readFile(oldPath), old);
    EXPECT_EQ(readFile(closed).size(), kTaskFileSize);
}

TEST_F(DaskorWindow, CyrillicPathsInTheAnsiCodePage) {
    // "Задачи\магазин.Q95" as the program holds it: in Windows-1251.
    const std::wstring wideFolder = WidenAnsi(folder) + L"\\Задачи";
    ASSERT_TRUE(CreateDirectoryW(wideFolder.c_str(), nullptr));
    std::string path;
    ASSERT_TRUE(NarrowAnsi(wideFolder + L"\\магазин.Q95", path));
    ASSERT_EQ(path.substr(path.size() - 11), "\xEC\xE0\xE3\xE0\xE7\xE8\xED.Q95");
    startDaskor();
    d->command(IDM_NEW);
    d->scripted.saveAnswers({path});
    d->command(IDM_SAVE);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((wideFolder + L"\\магазин.Q95").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "the file has its Cyrillic name on disk";
    FindClose(search);
    // The menu shows the name as it is, shortened in the middle.
    const std::wstring full = wideFolder + L"\\магазин.Q95";
    ASSERT_GT(full.size(), 40u);
    EXPECT_EQ(menuTexts()[13], L"&1:  " + full.substr(0, 15) + L"..." + full.substr(full.size() - 22));
    EXPECT_TRUE(d->close());
    // The next start finds it in the recent list and opens it from there.
    const std::string ini = readFile(settingsPath());
    EXPECT_NE(ini.find(path), std::string::npos) << "stored in the ANSI code page";
    startDaskor();
    EXPECT_EQ(recent(), std::vector<std::string>{path});
    d->command(IDM_RECENT_FIRST);
    EXPECT_TRUE(taskOpen());
    EXPECT_EQ(currentPath(), path);
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, AutoPreloadOfTheLastTask) {
    const std::string path = task("last.Q95");
    DaskorSettings settings;
    settings.record.autoPreload = true;
    settings.record.lastTaskPath = path;
    writeSettings(settings);
    startDaskor();
    EXPECT_TRUE(taskOpen());
    EXPECT_EQ(currentPath(), path);
    EXPECT_EQ(editorOpened(), 1);
    EXPECT_EQ(recent(), std::vector<std::string>{path});
    EXPECT_FALSE(grayed(IDM_SAVE));
    EXPECT_TRUE(d->close());

    // A last task that is gone: no task, the items stay grayed.
    DeleteFileA(path.c_str());
    startDaskor();
    EXPECT_FALSE(taskOpen());
    EXPECT_EQ(editorOpened(), 0);
    EXPECT_TRUE(grayed(IDM_SAVE));
    EXPECT_TRUE(d->close());
}

// Fault mended: a load that failed left the reset task under the chosen
// file's path, counted as modified, so that closing, New, Open or a recent
// file offered to save it, and Yes wrote an empty task over that file: at
// start-up with a last task that is no longer a task, by Open with a file that
// is not a task, from the recent list with a file that changed since. The
// recent list also loaded over the task in memory without the reset of Open.
// Every road now loads as Open does, and a failed load leaves the task as it was.
TEST_F(DaskorWindow, LoadsThatFailLeaveNothingToSaveOverTheFile) {
    const std::string notes = dir.file("notes.txt");
    writeFile(notes, "my notes\r\n");
    const std::string changed = task("changed.Q95");
    // A task file that ends before the exchange settings.
    const std::string shortTask = dir.file("short.Q95");
    writeFile(shortTask, readFile(task("full.Q95")).substr(0, offsetof(TaskBlocks, g_FTPSettings)));
    // The user's task, with an FTP server of its own.
    const std::string shop = dir.file("shop.Q95");
    {
        Language language;
        ScriptedUi quiet;
        TaskSession session(language, quiet, "");
        session.ResetNewTask();
        ftpSettingsOf(session.task).setText(FtpRec::Host, "ftp.shop");
        ASSERT_EQ(session.WriteTask(shop), 1);
    }
    const std::string shopFile = readFile(shop);
    DaskorSettings settings;
    settings.record.autoPreload = true;
    settings.record.lastTaskPath = notes;
    settings.recent = {changed, shortTask};
    writeSettings(settings);

    // Start-up: the last task is not a task.
    startDaskor();
    EXPECT_FALSE(taskOpen());
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "Cannot open this file !! not found");
    d->onUi([](Program& p) { EXPECT_EQ(p.session->IsTaskModified(), 0); });

    const auto recentIndex = [this](const std::string& path) {
        const std::vector<std::string> list = recent();
        return static_cast<int>(std::find(list.begin(), list.end(), path) - list.begin());
    };
    // The user's task, then a short task file from the list: the rest of the
    // task is a new task's, not the user's task before it.
    d->scripted.openAnswers({shop});
    d->command(IDM_OPEN);
    ASSERT_TRUE(taskOpen());
    d->onUi([](Program& p) { EXPECT_EQ(ftpSettingsOf(p.session->task).text(FtpRec::Host), "ftp.shop"); });
    d->scripted.clear();
    d->command(IDM_RECENT_FIRST + recentIndex(shortTask));
    // It opens, but first says so, naming the part that holds a new task's values.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "The task file ended early: these parts were not in it and hold the values of a new "
                               "task:\nProtocol Settings");
    EXPECT_EQ(currentPath(), shortTask);
    d->onUi([](Program& p) { EXPECT_EQ(ftpSettingsOf(p.session->task).text(FtpRec::Host), ""); });

    // The user's task again; then Open with a file that is not a task.
    d->scripted.openAnswers({shop});
    d->command(IDM_OPEN);
    ASSERT_TRUE(taskOpen());
    const std::string shopTask = taskBytes();
    d->scripted.clear();
    d->scripted.openAnswers({notes});
    d->command(IDM_OPEN);
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_TRUE(taskOpen());
    EXPECT_EQ(currentPath(), shop);
    EXPECT_EQ(taskBytes(), shopTask);
    d->onUi([](Program& p) { EXPECT_EQ(p.session->IsTaskModified(), 0); });

    // A recent file that is no longer a task.
    writeFile(changed, "not a task any more");
    d->scripted.clear();
    d->command(IDM_RECENT_FIRST + recentIndex(changed));
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(currentPath(), shop);
    EXPECT_EQ(taskBytes(), shopTask);

    // Closing asks nothing, and no file was written.
    d->scripted.clear();
    d->scripted.answer({IDYES});
    EXPECT_TRUE(d->close());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(readFile(notes), "my notes\r\n");
    EXPECT_EQ(readFile(changed), "not a task any more");
    EXPECT_EQ(readFile(shop), shopFile);
    EXPECT_EQ(readFile(shortTask).size(), offsetof(TaskBlocks, g_FTPSettings));
}

// Fault mended: a settings file that could not be written (here a folder in
// its place) lost the preferences, the recent list and the last task without
// a word. The program names the file.
TEST_F(DaskorWindow, SettingsThatCannotBeWrittenAreNamed) {
    const std::string settings = dir.file("Daskor.ini");
    ASSERT_TRUE(CreateDirectoryA(settings.c_str(), nullptr));
    startDaskor();
    ASSERT_EQ(d->settingsPath(), settings);
    d->scripted.clear();
    EXPECT_TRUE(d->close());
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, "The settings could not be written to this file:\n" + settings);
    EXPECT_EQ(shown().back().caption, "Error");
    RemoveDirectoryA(settings.c_str());
}

TEST_F(DaskorWindow, ClosingWithUnsavedChanges) {
    startDaskor();
    d->command(IDM_NEW);
    d->scripted.answer({IDCANCEL});
    EXPECT_FALSE(d->close()) << "Cancel keeps the program open";
    EXPECT_TRUE(IsWindow(d->mainWindow()));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].caption, "Corvane's V50 Daskor");
    d->scripted.answer({IDNO});
    d->command(IDM_EXIT);
    EXPECT_TRUE(d->ui.wait());
    EXPECT_FALSE(IsWindow(d->mainWindow()));
}

// ---------------------------------------------------------------- transfers

TEST_F(DaskorWindow, CopyTaskToTheTerminal) {
    const std::string path = task("copy.Q95");
    startDaskor();
    // No task open: nothing goes to a terminal.
    d->command(IDM_COPY_TASK);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, std::string("DK file not opened") + std::string(80 - 18, ' '));
    EXPECT_EQ(shown()[0].caption, "Daskor");
    EXPECT_EQ(shown()[0].type, static_cast<unsigned>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(d->onUi([this](Program&) { return d->link->copied.empty(); }));

    d->scripted.openAnswers({path});
    d->command(IDM_OPEN);
    const struct {
        int result, error;
        std::string text;  // "" when nothing is shown
    } cases[] = {
        {1, 0, "Success"},
        {0, 3, "Connection could not be created.please check if the ActiveSync/Wi-Fi is set up. "},
        {0, 2, "Connection could not be created.please check if the ActiveSync/Wi-Fi is set up. "},
        {0, 5, "Connection could not be created.please check if the ActiveSync/Wi-Fi is set up. "},
        {0, 7, "Uknown error code"},
        {0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        d->scripted.clear();
        d->link->result = c.result;
        d->link->error = c.error;
        d->command(IDM_COPY_TASK);
        if (c.text.empty()) {
            EXPECT_TRUE(shown().empty());
            continue;
        }
        ASSERT_EQ(shown().size(), 1u);
        std::string text = shown()[0].text;
        text.erase(text.find_last_not_of(' ') + 1);
        std::string want = c.text;
        want.erase(want.find_last_not_of(' ') + 1);
        EXPECT_EQ(text, want);
        EXPECT_EQ(shown()[0].type & MB_ICONMASK, c.result ? 0u : static_cast<unsigned>(MB_ICONERROR));
    }
    EXPECT_EQ(d->onUi([this](Program&) { return d->link->copied; }), std::vector<std::string>(6, path));

    // A changed task: Cancel stops, No asks whether to send the file as it
    // was, Yes saves first.
    d->onUi([](Program& p) { p.session->task.blocks.g_Settings[433] ^= 1; });
    d->link->result = 1;
    const struct {
        std::vector<int> answers;
        std::size_t boxes;
        bool sent;
    } roads[] = {{{IDCANCEL}, 1, false}, {{IDNO, IDNO}, 2, false}, {{IDNO, IDYES, IDOK}, 3, true}};
    for (const auto& road : roads) {
        d->scripted.clear();
        const std::size_t before = d->onUi([this](Program&) { return d->link->copied.size(); });
        for (int answer : road.answers)
            d->scripted.answer({answer});
        d->command(IDM_COPY_TASK);
        ASSERT_EQ(shown().size(), road.boxes);
        EXPECT_EQ(shown()[0].text, "Save current program ?");
        if (road.boxes > 1) {
            EXPECT_EQ(shown()[1].text, "Send previous file version without changes?");
        }
        EXPECT_EQ(d->onUi([this](Program&) { return d->link->copied.size(); }), before + (road.sent ? 1 : 0));
    }
    const std::string before = readFile(path);
    d->scripted.clear();
    d->scripted.answer({IDYES, IDOK});
    d->command(IDM_COPY_TASK);
    EXPECT_NE(readFile(path), before) << "saved before it was sent";
    EXPECT_EQ(readFile(path), taskBytes());
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, CopyOfANewTaskThatHasNoFile) {
    startDaskor();
    d->command(IDM_NEW);
    d->scripted.answer({IDNO});
    d->command(IDM_COPY_TASK);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].text, "Cannot open this file !! not found");
    EXPECT_TRUE(d->onUi([this](Program&) { return d->link->copied.empty(); }));
    d->scripted.answer({IDNO});
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, DatabaseFilesToAndFromTheTerminal) {
    startDaskor();
    // Import to PDT: a text file chosen, never loaded as a task.
    d->command(IDM_IMPORT_TO_PDT);
    ASSERT_EQ(d->scripted.openRequests().size(), 1u);
    const FileDialogRequest chooser = d->scripted.openRequests()[0];
    ASSERT_EQ(chooser.filters.size(), 1u);
    EXPECT_TRUE(chooser.filters[0].utf8);
    EXPECT_EQ(WidenUtf8(chooser.filters[0].description), L"Текстовый файл с разделителями полей *.txt");
    EXPECT_EQ(BuildFilterText(chooser.filters).substr(0, 20), L"Текстовый файл с раз");
    EXPECT_EQ(chooser.filters[0].pattern, "*.txt");
    EXPECT_TRUE(d->onUi([this](Program&) { return d->link->sent.empty(); })) << "cancelled: nothing sent";

    const std::string goods = dir.file("goods.txt");
    writeFile(goods, "1;milk\r\n");
    d->link->result = 1;
    d->scripted.openAnswers({goods});
    d->command(IDM_IMPORT_TO_PDT);
    EXPECT_EQ(d->onUi([this](Program&) { return d->link->sent; }), std::vector<std::string>{goods});
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text.substr(0, 21), "Database import OK !!");
    EXPECT_EQ(currentPath(), "") << "the task path stays";
    EXPECT_FALSE(taskOpen());

    // Export from PDT: a new file may be named; into the program folder.
    d->scripted.clear();
    d->link->result = 0;
    d->link->error = 5;
    const std::string target = dir.file("out.txt");
    d->scripted.openAnswers({target});
    d->command(IDM_EXPORT_FROM_PDT);
    ASSERT_EQ(d->scripted.openRequests().size(), 1u);
    const FileDialogRequest save = d->scripted.openRequests()[0];
    EXPECT_TRUE(save.createPrompt);
    EXPECT_EQ(save.defaultExtension, "txt");
    EXPECT_EQ(save.folder, folder + "\\");
    ASSERT_EQ(save.filters.size(), 1u);
    EXPECT_EQ(save.filters[0].description, "test");
    EXPECT_EQ(d->onUi([this](Program&) { return d->link->received; }), std::vector<std::string>{target});
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text.substr(0, 31), "Connection could not be created");
    d->scripted.clear();
    d->link->result = 1;
    d->scripted.openAnswers({target});
    d->command(IDM_EXPORT_FROM_PDT);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text.substr(0, 21), "Database export OK !!");
    EXPECT_TRUE(d->close());
}

TEST_F(DaskorWindow, TextCommandDialogs) {
    startDaskor();
    d->command(IDM_DOWNLOAD);
    d->command(IDM_UPLOAD);
    EXPECT_TRUE(d->onUi([](Program& p) { return p.uploadTask; }));
    d->command(IDM_IMPORT);
    EXPECT_FALSE(d->onUi([](Program& p) { return p.uploadTask; }));
    EXPECT_EQ(d->onUi([this](Program&) { return d->exchangeDialogs; }),
              (std::vector<std::wstring>{L"EXPORTBASEDLG1", L"UPLOADDLG", L"IMPORTDLG"}));
    EXPECT_TRUE(d->close());
}

// ---------------------------------------------------------------- Preferences

struct Preferences : DaskorWindow {
    DaskorSettings stored() {
        DaskorSettings s;
        s.record.lastTaskPath = "C:\\tasks\\x.Q95";
        s.record.autoPreload = true;
        s.tcpPort = "4001";
        s.interfaceAddress = "";
        s.waitTime = 12;
        s.downloadFolder = "C:\\in";
        s.uploadFilePath = "Unknow";
        return s;
    }
    HWND open() {
        d->commandLater(IDM_PREFERENCES);
        HWND dialog = d->ui.waitDialog();
        EXPECT_TRUE(dialog) << "no Preferences dialog";
        return dialog;
    }
    std::vector<std::wstring> languages(HWND dialog) {
        HWND list = GetDlgItem(dialog, IDC_PREF_LANGUAGE);
        std::vector<std::wstring> items;
        const LRESULT n = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            wchar_t item[128] = {};
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
            items.emplace_back(item);
        }
        return items;
    }
};

TEST_F(Preferences, ShowsTheStoredValuesAndOkKeepsTheFile) {
    writeSettings(stored());
    const std::string before = readFile(settingsPath());
    startDaskor();
    HWND dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog), L"DASKOR Preferences");
    EXPECT_EQ(itemText(dialog, IDC_PREF_PORT), L"4001");
    EXPECT_EQ(itemText(dialog, IDC_PREF_WAIT), L"12");
    EXPECT_TRUE(checked(dialog, IDC_PREF_AUTOPRELOAD));
    EXPECT_FALSE(checked(dialog, IDC_PREF_TOPMOST));
    EXPECT_EQ(itemText(dialog, IDC_PREF_AUTOPRELOAD), L"&Auto-preload the last editing file.");
    EXPECT_EQ(itemText(dialog, IDC_PREF_PORT_LABEL), L"TCP/IP port:");
    EXPECT_EQ(languages(dialog), std::vector<std::wstring>{L"Default <English>"});
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_PREF_LANGUAGE))) << "no language files: the list stays";
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_PREF_LANGUAGE, CB_GETCURSEL, 0, 0), 0);
    screenshot(dialog, "daskor_preferences");
    // A changed wait time is not stored.
    setText(dialog, IDC_PREF_WAIT, L"77");
    click(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(readFile(settingsPath()), before) << "OK without changes writes the same lines";
    EXPECT_EQ(d->onUi([](Program& p) { return p.settings.record.languageName; }), "0");
    RECT rect;
    GetWindowRect(d->mainWindow(), &rect);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.top, 50);
    EXPECT_TRUE(d->close());
}

TEST_F(Preferences, ChangedValuesAreStoredAndReadAtTheNextStart) {
    writeSettings(stored());
    startDaskor();
    HWND dialog = open();
    ASSERT_TRUE(dialog);
    click(dialog, IDC_PREF_AUTOPRELOAD);
    click(dialog, IDC_PREF_TOPMOST);
    EXPECT_FALSE(checked(dialog, IDC_PREF_AUTOPRELOAD));
    EXPECT_TRUE(checked(dialog, IDC_PREF_TOPMOST));
    click(dialog, IDC_PREF_TOPMOST);
    click(dialog, IDC_PREF_TOPMOST);
    EXPECT_TRUE(checked(dialog, IDC_PREF_TOPMOST)) << "each click flips the box once";
    setText(dialog, IDC_PREF_PORT, L"4100");
    click(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));
    DaskorSettings file = readSettings();
    EXPECT_FALSE(file.record.autoPreload);
    EXPECT_TRUE(file.record.alwaysOnTop);
    EXPECT_EQ(file.tcpPort, "4100");
    EXPECT_EQ(file.waitTime, 12);
    const std::string text = readFile(settingsPath());
    EXPECT_NE(text.find("[UPLOAD]\r4100\r"), std::string::npos);
    EXPECT_NE(text.find("[DOWNLOAD]\rC:\\in\r4100\r"), std::string::npos);
    EXPECT_TRUE(GetWindowLongW(d->mainWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(d->close());

    startDaskor();
    dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(itemText(dialog, IDC_PREF_PORT), L"4100");
    EXPECT_TRUE(checked(dialog, IDC_PREF_TOPMOST));
    EXPECT_TRUE(GetWindowLongW(d->mainWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Cancel changes nothing.
    click(dialog, IDC_PREF_TOPMOST);
    setText(dialog, IDC_PREF_PORT, L"5000");
    const std::string before = readFile(settingsPath());
    click(dialog, IDCANCEL);
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(readFile(settingsPath()), before);
    EXPECT_EQ(d->onUi([](Program& p) { return p.settings.tcpPort; }), "4100");
    EXPECT_TRUE(GetWindowLongW(d->mainWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(d->close());
}

// Fault mended: a port the program cannot use is refused in the dialog.
TEST_F(Preferences, PortsOutsideTheRangeAreRefused) {
    writeSettings(stored());
    const std::string before = readFile(settingsPath());
    startDaskor();
    HWND dialog = open();
    ASSERT_TRUE(dialog);
    for (const wchar_t* port : {L"0", L"99999", L"65535", L""}) {
        SCOPED_TRACE(port);
        d->scripted.clear();
        setText(dialog, IDC_PREF_PORT, port);
        click(dialog, IDOK);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, "TCP/IP port: 1 - 65534");
        EXPECT_EQ(shown()[0].owner, static_cast<WindowHandle>(dialog)) << "owned by the dialog";
        EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open";
        EXPECT_EQ(readFile(settingsPath()), before);
        EXPECT_EQ(d->onUi([](Program& p) { return p.settings.tcpPort; }), "4001");
    }
    // Fault mended: a port pasted past the box's five digits was cut into
    // another port ("12345" of "123456") and taken. It is refused by name.
    d->scripted.clear();
    ASSERT_TRUE(pasteText(dialog, IDC_PREF_PORT, L"123456"));
    click(dialog, IDOK);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "The text is too long: at most this many characters are stored: 5");
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open";
    EXPECT_EQ(readFile(settingsPath()), before);
    setText(dialog, IDC_PREF_PORT, L"65534");
    click(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_EQ(readSettings().tcpPort, "65534");
    EXPECT_TRUE(d->close());
}

TEST_F(Preferences, ChoosingALanguage) {
    const std::string russian = "DaskorR4.02 \xD0\xF3\xF1\xF1\xEA\xE8\xE9";  // ... Русский
    writeFile(dir.file("a_russian.lng"),
              languageFile(russian, {{31, kNew1251},
                                     {61, "\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8"},  // Настройки
                                     {62, "&A"},
                                     {4031, "\xCF\xEE\xF0\xF2"}}));  // Порт
    writeFile(dir.file("b_old.lng"), languageFile("DaskorR4.01 Old", {{31, "old"}}));
    writeSettings(stored());
    startDaskor();
    HWND dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(languages(dialog), (std::vector<std::wstring>{L"Default <English>", L"DaskorR4.02 Русский",
                                                            L"DaskorR4.01 Old"}));
    selectItem(dialog, IDC_PREF_LANGUAGE, 1);
    click(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_TRUE(d->onUi([](Program& p) { return p.language.languageLoaded(); }));
    EXPECT_EQ(readSettings().record.languageName, russian);
    EXPECT_EQ(menuTexts()[0], L"&Новая\tCtrl+N") << "the menus are built again";

    // Opened again: its texts from the language file, the language selected.
    dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog), L"Настройки");
    EXPECT_EQ(itemText(dialog, IDC_PREF_AUTOPRELOAD), L"&A");
    EXPECT_EQ(itemText(dialog, IDC_PREF_PORT_LABEL), L"Порт");
    EXPECT_EQ(itemText(dialog, IDC_PREF_TOPMOST), L"") << "no text in the file: the control is blanked";
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_PREF_LANGUAGE, CB_GETCURSEL, 0, 0), 1);
    screenshot(dialog, "daskor_preferences_russian");

    // A file of an older version: refused with the task's texts, the dialog stays.
    const std::string before = readFile(settingsPath());
    setText(dialog, IDC_PREF_PORT, L"4200");
    selectItem(dialog, IDC_PREF_LANGUAGE, 2);
    d->scripted.clear();
    click(dialog, IDOK);
    ASSERT_EQ(shown().size(), 1u);
    const std::string message = d->onUi([](Program& p) {
        return std::string(p.session->texts.find("g_ErrorMessages")->itemText(12));
    });
    const std::string caption = d->onUi([](Program& p) {
        return std::string(p.session->texts.find("g_SimpleWordsUtils")->itemText(0));
    });
    EXPECT_EQ(shown()[0].text, message);
    EXPECT_EQ(shown()[0].caption, caption);
    EXPECT_EQ(shown()[0].type, static_cast<unsigned>(MB_OK));
    EXPECT_EQ(shown()[0].owner, static_cast<WindowHandle>(dialog));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(readFile(settingsPath()), before) << "nothing written";
    EXPECT_EQ(d->onUi([](Program& p) { return p.settings.tcpPort; }), "4200") << "the port is already taken";

    // Back to the built-in English texts.
    selectItem(dialog, IDC_PREF_LANGUAGE, 0);
    click(dialog, IDOK);
    ASSERT_TRUE(waitClosed(dialog));
    EXPECT_FALSE(d->onUi([](Program& p) { return p.language.languageLoaded(); }));
    EXPECT_EQ(readSettings().record.languageName, "0");
    EXPECT_EQ(menuTexts()[0], L"&New\tCtrl+N");
    EXPECT_TRUE(d->close());
}

// ---------------------------------------------------------------- About box and notice

TEST_F(DaskorWindow, AboutBoxWithVersionAndLinks) {
    startDaskor();
    d->commandLater(IDM_ABOUT);
    HWND about = d->ui.waitDialog();
    ASSERT_TRUE(about);
    EXPECT_EQ(text(about), L"The Vx0 Daskor");
    EXPECT_EQ(itemText(about, IDC_ABOUT_TEXT), L"Даскор для ТСД\r\n на Android и Windows CE (Вер 5.0.4.5)");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, IDC_ABOUT_ICON)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(about, IDC_ABOUT_PICTURE)));
    EXPECT_EQ(itemText(about, IDC_ABOUT_WEB), kMakerWebAddress);
    EXPECT_EQ(itemText(about, IDC_ABOUT_MAIL), kMakerMailAddress);
    screenshot(about, "daskor_about_box");

    auto centre = [about](int id) {
        RECT rect;
        GetWindowRect(GetDlgItem(about, id), &rect);
        POINT point{rect.left + 4, (rect.top + rect.bottom) / 2};
        ScreenToClient(about, &point);
        return MAKELPARAM(point.x, point.y);
    };
    HWND web = GetDlgItem(about, IDC_ABOUT_WEB);
    const WPARAM underlined = SendMessageW(web, WM_GETFONT, 0, 0);
    // The pointer over a link: plain font; away from it: underlined again.
    SendMessageW(about, WM_MOUSEMOVE, 0, centre(IDC_ABOUT_WEB));
    EXPECT_NE(SendMessageW(web, WM_GETFONT, 0, 0), underlined);
    EXPECT_EQ(SendMessageW(web, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT)));
    SendMessageW(about, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(SendMessageW(web, WM_GETFONT, 0, 0), static_cast<LRESULT>(underlined));
    SendMessageW(about, WM_LBUTTONDOWN, MK_LBUTTON, centre(IDC_ABOUT_WEB));
    SendMessageW(about, WM_LBUTTONDOWN, MK_LBUTTON, centre(IDC_ABOUT_MAIL));
    SendMessageW(about, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_EQ(d->onUi([this](Program&) { return d->linksOpened; }),
              (std::vector<std::wstring>{L"https://example.com/daskor", L"mailto:support@example.com"}));
    click(about, IDOK);
    EXPECT_TRUE(waitClosed(about));
    EXPECT_TRUE(d->close());
}

TEST(DaskorNotice, SetsItsSuppressionFlag) {
    // The dialog alone, as the task editor opens it.
    Program program(GetModuleHandleW(nullptr));
    ScriptedUi scripted;
    program.ui = &scripted;
    program.session = std::make_unique<TaskSession>(program.language, scripted, "");
    UiThread ui;
    INT_PTR result = 0;
    const std::string notice = "Form 3 reads a barcode into a lookup field.";
    ui.start([&] { result = ShowNotice(program, nullptr, notice.c_str()); });
    HWND dialog = ui.waitDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog), L"Warning");
    EXPECT_EQ(itemText(dialog, IDC_NOTICE_HIDE), L"Do not show this again");
    EXPECT_EQ(itemText(dialog, IDC_NOTICE_TEXT), WidenAnsi(notice));
    screenshot(dialog, "daskor_notice");
    auto suppressed = [&] {
        bool value = false;
        ui.call([&] { value = program.session->noticeSuppressed; });
        return value;
    };
    EXPECT_FALSE(suppressed());
    click(dialog, IDC_NOTICE_HIDE);
    EXPECT_TRUE(suppressed());
    click(dialog, IDC_NOTICE_HIDE);
    EXPECT_FALSE(suppressed());
    click(dialog, IDC_NOTICE_HIDE);
    click(dialog, IDOK);
    ASSERT_TRUE(ui.wait());
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(suppressed());
}
