// The terminal chooser on a real X server (Xvfb) with simulated LAN terminals
// on 127.0.0.2 and 127.0.0.3. The interface table holds loopback only, so
// every probe of the chooser's search stays inside 127.0.0.0/24.
#include "ChooserView.h"
#include "GuiTestSupport.h"
#include "LanDevice/LinuxTools.h"
#include "LanTerminal.h"
#if !defined(TAM_CHOOSER_ONLY)
#include "NativeFileDialog/nfd.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>

using guitest::Driver;

namespace {

using guitest::ChooserView;
const char* const kTitle = guitest::kChooserTitle;
const char* const kSearchTitle = guitest::kChooserSearchTitle;

// The LAN side is built on *terminal. Both live on the heap, so moving a SimTerminal into the
// vector leaves that object where it was, and reverse member destruction ends lan before terminal.
struct SimTerminal {
    std::unique_ptr<sim::Terminal> terminal;
    std::unique_ptr<sim::LanTerminal> lan;
};

// Builds one table row as an earlier search would have left it. Value initialisation zeroes
// whatever is not set here, and each text is copied with the size of its own field.
server record(const char* ip, int port, const char* name, const char* serial) {
    server s{};
    s.port = port;
    copyServerText(s.ip, kServerIpSize, ip);
    copyServerText(s.name, kServerNameSize, name);
    copyServerText(s.serial, kServerSerialSize, serial);
    return s;
}

// The tests share the LinuxTools singleton and the global srv_list and net_iface, so what one test
// leaves there would reach the next. SetUp therefore puts the table, the selection and the address
// back to a known state.
class Chooser : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test gets as far as using
        // the null tools pointer.
        if (!guitest::displayAvailable())
            GTEST_SKIP() << "no X server";
        tools = LinuxTools::GetInstance();
        // Loopback only: the search sweeps 127.0.0.0/24 and nothing else.
        tools->setInterfaceSource([](std::vector<LinuxTools::NetAddress>& out) {
            out = {{"127.0.0.1", "lo"}};
            return true;
        });
        // The size is passed in bytes, while the result counts interfaces. A fatal failure here
        // keeps the test body from running, so no search starts with an interface other than
        // loopback.
        ASSERT_EQ(tools->GetNetInterfaces(net_iface.data(), static_cast<int>(sizeof net_iface)), 1);
        ASSERT_STREQ(net_iface[0].ip, "127.0.0.1");
        // An empty table makes the chooser search as soon as it opens. Tests that want no search
        // at opening fill srv_list first.
        srv_list.fill(server{});
        tools->selectedIndex = -1;
        tools->deviceAddress.clear();
    }

    // Starts terminals on the given loopback addresses, all on one TCP port
    // (the chooser probes that port plus one).
    void startTerminals(const std::vector<std::array<std::string, 3>>& list) {
        // Process id and clock are mixed into the seed so that test processes running side by side
        // are unlikely to try the same ports in the same order.
        std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        // All terminals must share one port number, so an attempt in which one fails to bind is
        // dropped whole and the next starts from an empty vector with a new port.
        for (int attempt = 0; attempt < 30 && terminals.size() != list.size(); ++attempt) {
            terminals.clear();
            // The sum lies in 20000..32767, and clearing the lowest bit makes it even: 25001
            // becomes 25000. The highest result is 32766, so the port plus one stays below 32768
            // too.
            tcpPort = static_cast<int>(20000 + random() % 12768) & ~1;  // below 32768, where connections get their ports
            for (const auto& t : list) {
                sim::TerminalState state;
                state.serial = t[2];
                SimTerminal s;
                s.terminal = std::make_unique<sim::Terminal>(state);
                sim::LanTerminal::Options options;
                options.address = t[0];
                options.port = static_cast<std::uint16_t>(tcpPort);
                options.name = t[1];
                s.lan = std::make_unique<sim::LanTerminal>(*s.terminal, options);
                // Leaving the inner loop here keeps the vector shorter than the list, which is
                // what sends the outer loop into another attempt.
                if (!s.lan->start())
                    break;
                terminals.push_back(std::move(s));
            }
        }
        ASSERT_EQ(terminals.size(), list.size()) << "could not bind the simulated terminals";
    }

    // The index follows the order of the list given to startTerminals, not the rows of the
    // chooser, whose order may differ.
    int probes(std::size_t i) const { return terminals[i].lan->probes(); }

    LinuxTools* tools = nullptr;
    std::vector<SimTerminal> terminals;
    int tcpPort = 0;
};

}  // namespace

// A search lists both terminals; the row chosen comes back with its address
// and port. A screenshot of the list goes to artifacts/chooser.png.
TEST_F(Chooser, ListsTheLoopbackTerminalsAndReturnsTheChosenRow) {
    startTerminals({{"127.0.0.2", "Склад №1", "SN-0002"}, {"127.0.0.3", "Торговый зал", "SN-0003"}});
    ChooserView seen;
    std::vector<std::vector<std::string>> shown;
    std::string comboText, titleDuringSearch;
    std::vector<std::string> headers;
    std::unique_ptr<guitest::Screenshot> shot;
    const std::string shotPath = std::string(TAM_ARTIFACTS_DIR) + "/chooser.png";
    int chosenRow = -1;
    // chooseDev does not return until the dialog is closed, so the driver has to exist before the
    // call. Its callback is run again after each false and is finished once it returns true.
    Driver driver([&] {
        ChooserView v = ChooserView::find();
        if (!v.complete())
            return false;
        if (v.title().rfind(kSearchTitle, 0) == 0)
            titleDuringSearch = v.title();
        // Second phase: the dialog has to stay open until the screenshot is done, so OK is pressed
        // on a later tick than the one that started it.
        if (shot) {
            if (!shot->done())
                return false;
            gtk_button_clicked(GTK_BUTTON(v.ok));
            return true;
        }
        // An idle title alone does not prove that a search took place. Two rows and a counted
        // probe show that the list came from one that has finished.
        if (!v.idle() || v.rows().size() < 2 || probes(0) == 0)
            return false;
        shown = v.rows();
        // GTK returns a newly allocated string, or NULL when no entry is active, hence the
        // fallback to empty text and the g_free.
        gchar* text = gtk_combo_box_get_active_text(v.combo);
        comboText = text ? text : "";
        g_free(text);
        for (int c = 0; c < 3; ++c)
            headers.emplace_back(gtk_tree_view_column_get_title(gtk_tree_view_get_column(v.list, c)));
        // The two terminals may be listed in either order, so the row is looked up by serial
        // number instead of being assumed.
        chosenRow = v.rowOf("SN-0003");
        v.select(chosenRow);
        g_mkdir_with_parents(TAM_ARTIFACTS_DIR, 0755);
        shot = std::make_unique<guitest::Screenshot>(v.dialog, shotPath);
        return false;
    });

    std::wstring address;
    // The port goes both ways: it enters as the port the search is based on and returns as the
    // port of the chosen terminal.
    int port = tcpPort, iface = 0;
    const int row = tools->chooseDev(address, port, iface);
    ASSERT_FALSE(driver.timedOut());

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(comboText, "lo (127.0.0.1)");
    EXPECT_EQ(headers, (std::vector<std::string>{"IP адрес", "Наименование", "Серийный номер"}));
    // With two rows the other index is 1 - 0 = 1 or 1 - 1 = 0. A failed lookup (-1) would give 2,
    // so the next line stops the test before either index is used.
    const int other = 1 - chosenRow;
    ASSERT_TRUE(chosenRow == 0 || chosenRow == 1);
    EXPECT_EQ(shown[chosenRow], (std::vector<std::string>{"127.0.0.3", "Торговый зал", "SN-0003"}));
    EXPECT_EQ(shown[other], (std::vector<std::string>{"127.0.0.2", "Склад №1", "SN-0002"}));

    EXPECT_EQ(row, chosenRow);
    EXPECT_EQ(address, L"127.0.0.3");
    EXPECT_EQ(port, tcpPort);
    EXPECT_STREQ(tools->getDeviceSerial(row), "SN-0003");
    // The third entry is still zeroed, so the search stored two terminals and no duplicate.
    EXPECT_EQ(srv_list[2].port, 0);
    EXPECT_EQ(probes(0), 1);
    EXPECT_EQ(probes(1), 1);
    // The driver looks at the title at intervals and may miss the search altogether, so the
    // spinner is checked just when a title was caught.
    if (!titleDuringSearch.empty()) {
        const char last = titleDuringSearch.back();
        EXPECT_TRUE(std::strchr("\\|/-", last) != nullptr) << titleDuringSearch;
    }

    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->exitCode(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(shotPath.c_str(), &st), 0) << shotPath;
    EXPECT_GT(st.st_size, 1000);
}

// A table from an earlier search is shown at once, no search starts, and OK
// without a new choice returns the row chosen before (which is shown selected).
TEST_F(Chooser, EarlierTableIsShownWithoutSearching) {
    // This terminal is not in the table prepared below. It listens on the port handed to
    // chooseDev, so a search would show up in its probe count.
    startTerminals({{"127.0.0.2", "A", "SN-A"}});
    srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
    srv_list[1] = record("127.0.0.6", 3006, "second", "SN-2");
    tools->selectedIndex = 1;
    std::vector<std::vector<std::string>> shown;
    // selectedRow() gives -1 for no selection, so -2 marks a value the driver did not fill in.
    int selectedShown = -2;
    bool stayedIdle = true;
    Driver driver([&] {
        ChooserView v = ChooserView::find();
        if (!v.complete())
            return false;
        // The result accumulates over the ticks: one tick with a search running or a different row
        // count leaves it false for good.
        stayedIdle = stayedIdle && v.idle() && v.rows().size() == 2;
        if (shown.empty()) {
            shown = v.rows();
            selectedShown = v.selectedRow();
        }
        // Longer than the pause before a search would start probing.
        if (driver.ticks() < 30)
            return false;
        gtk_button_clicked(GTK_BUTTON(v.ok));
        return true;
    }, 50);
    std::wstring address;
    int port = tcpPort, iface = 0;
    EXPECT_EQ(tools->chooseDev(address, port, iface), 1);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_TRUE(stayedIdle);
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"127.0.0.5", "first", "SN-1"}, {"127.0.0.6", "second", "SN-2"}}));
    EXPECT_EQ(selectedShown, 1);
    EXPECT_EQ(address, L"127.0.0.6");
    EXPECT_EQ(port, 3006);
    EXPECT_EQ(probes(0), 0);
}

// Cancel, closing the window, and OK with nothing chosen all give -1; the
// port comes back unchanged and the address is the last one chosen.
TEST_F(Chooser, CancelCloseAndOkWithoutChoiceGiveMinusOne) {
    enum class End { cancel, close, okNothingChosen };
    for (End end : {End::cancel, End::close, End::okNothingChosen}) {
        SCOPED_TRACE(static_cast<int>(end));
        srv_list.fill(server{});
        srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
        // Cancel and close start with row 0 selected, so their -1 comes from the way the dialog
        // ended and not from a missing selection.
        tools->selectedIndex = end == End::okNothingChosen ? -1 : 0;
        tools->deviceAddress = L"127.0.0.9";
        Driver driver([&] {
            ChooserView v = ChooserView::find();
            if (!v.complete())
                return false;
            if (end == End::cancel) {
                gtk_button_clicked(GTK_BUTTON(v.cancel));
            } else if (end == End::okNothingChosen) {
                gtk_button_clicked(GTK_BUTTON(v.ok));
            } else {
                // Stands in for the window manager's close request: a delete event sent through
                // GTK's own dispatch reaches the dialog's handlers as a real one would.
                GdkEvent* event = gdk_event_new(GDK_DELETE);
                // gdk_event_free drops a reference to the event's window, so the event needs one
                // of its own. Without the extra reference the dialog would lose one it still
                // relies on.
                event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(v.dialog)));
                event->any.send_event = TRUE;
                gtk_main_do_event(event);
                gdk_event_free(event);
            }
            return true;
        });
        std::wstring address;
        // A port that differs from the 3005 of the table row, so a port copied from the row by
        // mistake would be noticed.
        int port = 4321, iface = 0;
        EXPECT_EQ(tools->chooseDev(address, port, iface), -1);
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(port, 4321);
        EXPECT_EQ(address, L"127.0.0.9");
        EXPECT_EQ(tools->selectedIndex, -1);
    }
}

// Refresh pressed again while a search runs starts no second search: each
// terminal is probed once.
TEST_F(Chooser, SecondRefreshStartsNoParallelSearch) {
    startTerminals({{"127.0.0.2", "A", "SN-A"}, {"127.0.0.3", "B", "SN-B"}});
    // A filled table keeps the chooser from searching when it opens, so the probes counted below
    // come from the refresh clicks alone.
    srv_list[0] = record("127.0.0.5", 3005, "old", "SN-OLD");
    // Stage 0 clicks refresh three times, 1 waits for that search to end and clicks once more, 2
    // waits for the new search to probe, and 3 lets things settle before cancelling.
    int stage = 0;
    // Counts idle ticks: while the window is not idle the condition in the last stage stops before
    // the increment.
    int settleTicks = 0;
    std::size_t rowsAfter = 0;
    Driver driver([&] {
        ChooserView v = ChooserView::find();
        if (!v.complete())
            return false;
        if (stage == 0) {
            // The three clicks come within one callback: the first starts the search and the other
            // two arrive while it is pending.
            for (int i = 0; i < 3; ++i)
                gtk_button_clicked(GTK_BUTTON(v.refresh));
            stage = 1;
            return false;
        }
        if (stage == 1) {
            if (!v.idle() || probes(0) == 0 || probes(1) == 0)
                return false;
            gtk_button_clicked(GTK_BUTTON(v.refresh));  // the search has ended: this one runs
            stage = 2;
            return false;
        }
        if (stage == 2) {
            if (probes(0) < 2)
                return false;
            stage = 3;
            return false;
        }
        // Long enough for a second search, had one started, to probe too.
        if (!v.idle() || ++settleTicks < 40)
            return false;
        rowsAfter = v.rows().size();
        gtk_button_clicked(GTK_BUTTON(v.cancel));
        return true;
    }, 50, 600);
    std::wstring address;
    int port = tcpPort, iface = 0;
    tools->chooseDev(address, port, iface);
    EXPECT_FALSE(driver.timedOut());
    // One probe for the three quick clicks and one for the later click. A parallel search would
    // have raised the count above two.
    EXPECT_EQ(probes(0), 2);
    EXPECT_EQ(probes(1), 2);
    // Two rows also mean that the old entry was replaced, not kept beside the terminals found.
    EXPECT_EQ(rowsAfter, 2u);
}

// Cancel while a search runs: the chooser returns only after the search has
// ended, and the search leaves the destroyed dialog alone.
TEST_F(Chooser, CancelDuringASearchEndsTheSearchFirst) {
    startTerminals({{"127.0.0.2", "A", "SN-A"}});
    enum class When { beforeProbing, whileProbing };
    // The first round cancels as soon as the widgets exist, the second waits until the title shows
    // a running search.
    for (When when : {When::beforeProbing, When::whileProbing}) {
        SCOPED_TRACE(static_cast<int>(when));
        srv_list.fill(server{});
        // The same terminal serves both rounds and its counter goes on rising, so each round
        // compares with its own starting value.
        const int probesBefore = probes(0);
        Driver driver([&] {
            ChooserView v = ChooserView::find();
            if (!v.complete())
                return false;
            if (when == When::whileProbing && v.title().rfind(kSearchTitle, 0) != 0)
                return false;
            gtk_button_clicked(GTK_BUTTON(v.cancel));
            return true;
        }, 20, 1000);
        std::wstring address;
        int port = tcpPort, iface = 0;
        EXPECT_EQ(tools->chooseDev(address, port, iface), -1);
        EXPECT_FALSE(driver.timedOut());
        // Read right after the return and compared again after the pause below: a search still
        // alive in the background would raise the count in between.
        const int probesAtReturn = probes(0);
        if (when == When::beforeProbing) {
            EXPECT_EQ(probesAtReturn, probesBefore);
        }
        // Nothing probes any more once the chooser has returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(probes(0), probesAtReturn);
    }
}

// After a refresh, OK returns the row of the terminal the user chose (now at
// another row), or -1 when that terminal is gone: never a row of the old table.
TEST_F(Chooser, OkAfterRefreshReturnsTheChosenTerminalsNewRow) {
    startTerminals({{"127.0.0.2", "A", "SN-A"}, {"127.0.0.3", "B", "SN-B"}});
    // A null expectedSerial means that the chosen terminal does not answer the refresh, so the
    // chooser must return -1.
    struct Case {
        const char* chosenSerial;  // chosen before the refresh
        const char* expectedSerial;
    };
    // SN-B moves from row 2 to row 0 or 1, so its old index would lie past the new list. SN-GONE
    // sat at row 0, which another terminal takes over, so returning the old index would name the
    // wrong device.
    const Case cases[] = {{"SN-B", "SN-B"}, {"SN-GONE", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosenSerial);
        srv_list.fill(server{});
        srv_list[0] = record("127.0.0.7", tcpPort, "gone", "SN-GONE");
        srv_list[1] = record("127.0.0.8", tcpPort, "gone too", "SN-GONE-2");
        srv_list[2] = record("127.0.0.3", tcpPort, "B", "SN-B");
        tools->selectedIndex = -1;
        tools->deviceAddress = L"before";
        int stage = 0;
        int selectedAfter = -2;
        Driver driver([&] {
            ChooserView v = ChooserView::find();
            if (!v.complete())
                return false;
            if (stage == 0) {
                v.select(v.rowOf(c.chosenSerial));
                gtk_button_clicked(GTK_BUTTON(v.refresh));
                stage = 1;
                return false;
            }
            // The old table has three rows and the refreshed one two, so the count tells them
            // apart even if the window looks idle before the search begins.
            if (!v.idle() || v.rows().size() != 2)
                return false;
            selectedAfter = v.selectedRow();
            gtk_button_clicked(GTK_BUTTON(v.ok));
            return true;
        }, 50, 600);
        std::wstring address;
        int port = tcpPort, iface = 0;
        const int row = tools->chooseDev(address, port, iface);
        EXPECT_FALSE(driver.timedOut());
        if (c.expectedSerial != nullptr) {
            // Must be fatal: -1 cast to std::size_t in the next line would become a huge index.
            ASSERT_GE(row, 0);
            EXPECT_STREQ(srv_list[static_cast<std::size_t>(row)].serial, c.expectedSerial);
            EXPECT_EQ(selectedAfter, row);  // shown selected as well
            EXPECT_EQ(address, L"127.0.0.3");
            EXPECT_EQ(port, tcpPort);
        } else {
            EXPECT_EQ(row, -1);
            EXPECT_EQ(selectedAfter, -1);
            EXPECT_EQ(address, L"before");
            EXPECT_EQ(port, tcpPort);
        }
    }
}

// Names and serials that are not UTF-8 reach the list with U+FFFD in place of
// the bad bytes.
TEST_F(Chooser, NamesAndSerialsFromTheNetworkAreShownAsValidUtf8) {
    // The bytes FF and FE do not occur in UTF-8 at all, and C3 opens a two-byte sequence whose
    // second byte is absent.
    startTerminals({{"127.0.0.2", "Bad\xFF\xFE name", "SN\xC3"}, {"127.0.0.3", "Склад", "SN-OK"}});
    std::vector<std::vector<std::string>> shown;
    Driver driver([&] {
        ChooserView v = ChooserView::find();
        if (!v.complete() || !v.idle() || v.rows().size() < 2 || probes(0) == 0)
            return false;
        shown = v.rows();
        gtk_button_clicked(GTK_BUTTON(v.cancel));
        return true;
    }, 50, 600);
    std::wstring address;
    int port = tcpPort, iface = 0;
    tools->chooseDev(address, port, iface);
    ASSERT_FALSE(driver.timedOut());
    ASSERT_EQ(shown.size(), 2u);
    // U+FFFD encoded in UTF-8. Each bad byte gets its own replacement, so the name carries two in
    // a row and the serial one.
    const std::string r = "\xEF\xBF\xBD";
    std::vector<std::vector<std::string>> expected = {{"127.0.0.2", "Bad" + r + r + " name", "SN" + r},
                                                      {"127.0.0.3", "Склад", "SN-OK"}};
    // The rows may come in either order, so the expectation is turned to match the first address
    // shown.
    if (shown[0][0] != "127.0.0.2")
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(shown, expected);
    // The table keeps the bytes as the terminal sent them.
    EXPECT_TRUE(std::strcmp(srv_list[0].serial, "SN\xC3") == 0 || std::strcmp(srv_list[1].serial, "SN\xC3") == 0);
}

// The progress procedure turns the spinner at the end of the title: "\", "|",
// "/", "-" and round again, from wherever the last search left it.
TEST_F(Chooser, SpinnerTurnsOncePerProbe) {
    // With a filled table no search runs, so nothing but the calls below turns the spinner.
    srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
    std::vector<std::string> titles;
    int startIndex = -1;
    // The callback takes the GDK lock itself around its GTK calls and releases it before each
    // OnProgressProc call. That lock is not recursive by default, so a procedure that takes it
    // would hang if the caller still held it.
    Driver driver(
        [&] {
            {
                gdk_threads_enter();
                ChooserView v = ChooserView::find();
                const bool ready = v.complete();
                if (ready)
                    gtk_window_set_title(GTK_WINDOW(v.dialog), tools->searchTitle.c_str());
                gdk_threads_leave();
                if (!ready)
                    return false;
            }
            // Read before the null call, so the first expected title also proves that a null
            // argument does not turn the spinner.
            startIndex = tools->spinnerIndex;
            EXPECT_EQ(LinuxTools::OnProgressProc(nullptr), 0);
            // Four calls show each character once, and the fifth shows the return to the first.
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(LinuxTools::OnProgressProc(tools), 1);
                gdk_threads_enter();
                titles.push_back(ChooserView::find().title());
                gdk_threads_leave();
            }
            gdk_threads_enter();
            gtk_button_clicked(GTK_BUTTON(ChooserView::find().cancel));
            gdk_threads_leave();
            return true;
        },
        50, 400, false);
    std::wstring address;
    int port = 1, iface = 0;
    tools->chooseDev(address, port, iface);
    ASSERT_FALSE(driver.timedOut());
    ASSERT_EQ(titles.size(), 5u);
    // The escaped literal holds four characters, at indexes 0 to 3. From startIndex 2 the five
    // titles end in "/", "-", "\", "|" and "/": the character at the starting index is shown
    // first, then the index moves on.
    const std::string spinner = "\\|/-";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(titles[static_cast<std::size_t>(i)], kSearchTitle + std::string(1, spinner[static_cast<std::size_t>((startIndex + i) % 4)]));
}

#if !defined(TAM_CHOOSER_ONLY)
// A file dialog after the chooser (which switched on GDK's thread support)
// runs and ends normally.
TEST_F(Chooser, FileDialogAfterTheChooserWorks) {
    srv_list[0] = record("127.0.0.5", 3005, "first", "SN-1");
    {
        // The inner block ends this driver before the second one is created, so the two do not
        // watch for windows at the same time.
        Driver driver([&] {
            ChooserView v = ChooserView::find();
            if (!v.complete())
                return false;
            gtk_button_clicked(GTK_BUTTON(v.cancel));
            return true;
        });
        std::wstring address;
        int port = 1, iface = 0;
        EXPECT_EQ(tools->chooseDev(address, port, iface), -1);
    }
    Driver driver([&] {
        // The file dialog opens after this driver is set up, so the first ticks may find no window
        // and have to try again.
        GtkWidget* d = guitest::findWindow("Открыть файл");
        if (d == nullptr)
            return false;
        gtk_button_clicked(GTK_BUTTON(guitest::findButton(d, "Отмена")));
        return true;
    });
    char* path = nullptr;
    // NFD_CANCEL is distinct from NFD_ERROR, so this also shows that the dialog could be opened.
    // The path stays null and there is nothing to free.
    EXPECT_EQ(NFD_OpenDialog("SHX", "/tmp", &path), NFD_CANCEL);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(path, nullptr);
}
#endif
