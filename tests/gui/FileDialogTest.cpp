// The file dialogs on a real X server (Xvfb): titles, buttons, filters, and
// the results of OK and Cancel, worked from GTK timeouts.
#include "GuiTestSupport.h"
#include "NativeFileDialog/nfd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

using guitest::Driver;

namespace {

// Gives each test its own temporary directory with four small files, so the names a dialog can
// list are known beforehand. The tests share nothing but these two paths.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp at once and the test body does not run. TearDown still does, and
        // finds dir empty.
        if (!guitest::displayAvailable())
            GTEST_SKIP() << "no X server";
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable array and not a literal.
        char pattern[] = "/tmp/tam-nfd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* name : {"a.SHX", "b.DKX", "c.Q85", "d.txt"})
            std::ofstream(dir + "/" + name) << "x";
        // Only the path is set here. The folder itself is made by the test that picks it.
        sub = dir + "/sub";
    }
    void TearDown() override {
        // An empty dir means SetUp stopped before it had a directory. The check keeps the shell
        // command from running without a path.
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }

    std::string dir;
    std::string sub;
};

// Finds the visible file dialog among the top-level windows, or null while none is up yet. The
// steps below answer null with false, which makes the driver call them again on the next tick. The
// list is ours to free, the widgets in it are not.
GtkWidget* fileDialog() {
    GList* list = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = list; l != nullptr; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(list);
    return found;
}

// The toolkit hands over a new string, or null when it has no folder to report. Null becomes an
// empty string, so a step that compares the result with dir just keeps waiting.
std::string currentFolder(GtkWidget* dialog) {
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    std::string out = folder ? folder : "";
    g_free(folder);
    return out;
}

std::string chosenFile(GtkWidget* dialog) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

// Whether an open dialog has listed its folder: the toolkit then selects
// the first file shown, replacing whatever selection was made before.
bool firstFileSelected(GtkWidget* dialog) {
    // Both the list and the strings in it belong to the caller here, unlike the filter lists
    // below, whose elements stay with the chooser.
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    const bool any = names != nullptr;
    g_slist_free_full(names, g_free);
    return any;
}

// Presses the button with exactly this label. The result is meant to be returned from a driver
// step: true ends the driver. A missing button is recorded as a failure but does not stop the
// test, and false lets the driver go on until its ticks run out and it cancels the dialog.
bool click(GtkWidget* dialog, const char* label) {
    GtkWidget* button = guitest::findButton(dialog, label);
    EXPECT_NE(button, nullptr) << label;
    if (button == nullptr)
        return false;
    gtk_button_clicked(GTK_BUTTON(button));
    return true;
}

// A copy of what a dialog shows, taken while it is open. The checks run after the dialog call has
// returned, when the widgets can no longer be asked.
struct Looks {
    std::string title;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool multiple = false;
    bool overwrite = false;
    std::vector<std::string> buttons;
    int filters = 0;
};

Looks looksOf(GtkWidget* dialog) {
    Looks l;
    l.title = gtk_window_get_title(GTK_WINDOW(dialog));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    l.action = gtk_file_chooser_get_action(chooser);
    l.multiple = gtk_file_chooser_get_select_multiple(chooser);
    l.overwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
    // The order of the buttons follows the walk through the action area, so the test sorts both
    // lists before comparing them. A button without a label counts as an empty string.
    for (GtkWidget* b : guitest::findAll(gtk_dialog_get_action_area(GTK_DIALOG(dialog)), GTK_TYPE_BUTTON))
        l.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(b)) ? gtk_button_get_label(GTK_BUTTON(b)) : "");
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    l.filters = static_cast<int>(g_slist_length(filters));
    g_slist_free(filters);
    return l;
}

}  // namespace

// Each dialog's title, buttons and modes; its cancel button gives 2 and
// leaves the out value alone.
TEST_F(FileDialogs, TitlesButtonsAndCancel) {
    struct Case {
        const char* what;
        Looks expected;
        const char* cancel;
    };
    // One row per dialog function. The list "SHX" gives two filters, its own and "*.*", while the
    // folder dialog takes no list and has 0. Labels must match to the letter, underscore included,
    // because click looks the cancel button up by them.
    const Case cases[] = {
        {"open", {"Открыть файл", GTK_FILE_CHOOSER_ACTION_OPEN, false, false, {"Отмена", "Открыть"}, 2}, "Отмена"},
        {"multiple", {"Open Files", GTK_FILE_CHOOSER_ACTION_OPEN, true, false, {"_Cancel", "_Open"}, 2}, "_Cancel"},
        {"save", {"Сохранить файл", GTK_FILE_CHOOSER_ACTION_SAVE, false, true, {"Отмена", "Сохранить"}, 2}, "Отмена"},
        {"folder", {"Select folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, true, {"_Cancel", "_Select"}, 0},
         "_Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Looks seen;
        // The driver has to exist before the dialog function is called: that call blocks in its
        // own main loop, and the driver's timeout fires from there. The step writes into seen,
        // which is declared earlier and so outlives the driver.
        Driver driver([&] {
            GtkWidget* d = fileDialog();
            if (d == nullptr)
                return false;
            seen = looksOf(d);
            return click(d, c.cancel);
        });
        // The later check compares pointers, not text: path must still point at this array after a
        // cancel. In the same way the count of 77 shows whether the path set was written to.
        char sentinel[] = "untouched";
        char* path = sentinel;
        NFD_PathSet set{nullptr, nullptr, 77};
        int result = -1;
        // Held as std::string so that == below compares the text and not two pointers.
        const std::string what = c.what;
        if (what == "open")
            result = NFD_OpenDialog("SHX", dir.c_str(), &path);
        else if (what == "multiple")
            result = NFD_OpenDialogMultiple("SHX", dir.c_str(), &set);
        else if (what == "save")
            result = NFD_SaveDialog("SHX", dir.c_str(), &path);
        else
            result = NFD_PickFolder(dir.c_str(), &path);
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(result, NFD_CANCEL);
        EXPECT_EQ(path, sentinel);
        EXPECT_EQ(set.pathCount, 77u);
        EXPECT_EQ(seen.title, c.expected.title);
        EXPECT_EQ(seen.action, c.expected.action);
        EXPECT_EQ(seen.multiple, c.expected.multiple);
        EXPECT_EQ(seen.overwrite, c.expected.overwrite);
        std::sort(seen.buttons.begin(), seen.buttons.end());
        std::vector<std::string> buttons = c.expected.buttons;
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(seen.buttons, buttons);
        EXPECT_EQ(seen.filters, c.expected.filters);
    }
}

// Filter lists: the names the user sees and which file names each filter lets through.
TEST_F(FileDialogs, FilterLists) {
    struct Filter {
        std::string name;
        std::vector<std::string> shows;
        std::vector<std::string> hides;
    };
    struct Case {
        const char* list;
        std::vector<Filter> filters;
    };
    const Filter all{"*.*", {"a.SHX", "d.txt", "noext"}, {}};
    // A comma joins types into one filter and a semicolon starts another: "DKX,Q85" gives one
    // filter plus "*.*", "DKX;Q85" gives two plus "*.*". A null or empty list gives no filter at
    // all, not even "*.*". Case counts, so "a.shx" is hidden from SHX, and so is a bare "SHX"
    // without a dot. The trailing comma in "SHX," adds an empty type, which lets "x." through.
    const std::vector<Case> cases = {
        {nullptr, {}},
        {"", {}},
        {"SHX", {{"SHX", {"a.SHX", "x.SHX"}, {"a.shx", "d.txt", "SHX"}}, all}},
        {"DKX,Q85", {{"DKX, Q85", {"b.DKX", "c.Q85"}, {"a.SHX", "d.txt"}}, all}},
        {"DKX;Q85", {{"DKX", {"b.DKX"}, {"c.Q85"}}, {"Q85", {"c.Q85"}, {"b.DKX"}}, all}},
        {"SHX,", {{"SHX, ", {"a.SHX", "x."}, {"d.txt"}}, all}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "(null)");
        std::vector<std::string> names;
        std::vector<GtkFileFilter*> filters;
        bool checked = false;
        Driver driver([&] {
            GtkWidget* d = fileDialog();
            if (d == nullptr)
                return false;
            GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
            std::vector<GtkFileFilter*> seen;
            for (GSList* l = list; l != nullptr; l = l->next)
                seen.push_back(GTK_FILE_FILTER(l->data));
            g_slist_free(list);
            EXPECT_EQ(seen.size(), c.filters.size());
            // Stops at the shorter of the two lists, so a wrong number of filters fails the check
            // above without reading past the end of either.
            for (std::size_t i = 0; i < seen.size() && i < c.filters.size(); ++i) {
                const Filter& want = c.filters[i];
                EXPECT_STREQ(gtk_file_filter_get_name(seen[i]), want.name.c_str());
                // Asks the filter itself about a name, so the file need not exist: "x.SHX" and
                // "noext" are not in the directory. The contains flags tell GTK which fields of
                // the structure are filled, here the display name alone.
                auto passes = [&](const std::string& file) {
                    GtkFileFilterInfo info{};
                    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME);
                    info.display_name = file.c_str();
                    return gtk_file_filter_filter(seen[i], &info) != FALSE;
                };
                for (const std::string& f : want.shows)
                    EXPECT_TRUE(passes(f)) << want.name << " should show " << f;
                for (const std::string& f : want.hides)
                    EXPECT_FALSE(passes(f)) << want.name << " should hide " << f;
            }
            // Shows that the checks in the step ran. The result cannot show it, because a driver
            // that runs out of ticks cancels the dialog too and also leads to NFD_CANCEL.
            checked = true;
            return click(d, "Отмена");
        });
        char* path = nullptr;
        EXPECT_EQ(NFD_OpenDialog(c.list, dir.c_str(), &path), NFD_CANCEL);
        EXPECT_TRUE(checked);
        EXPECT_EQ(path, nullptr);
    }
}

TEST_F(FileDialogs, OpenReturnsTheChosenFile) {
    const std::string file = dir + "/a.SHX";
    bool selected = false;
    Driver driver([&] {
        GtkWidget* d = fileDialog();
        if (d == nullptr)
            return false;
        // Selecting and pressing happen on different ticks. The request is repeated until the
        // chooser accepts it, and then later ticks wait until the chooser reports the file as
        // chosen.
        if (!selected) {
            selected = gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(d), file.c_str());
            return false;
        }
        if (chosenFile(d) != file)
            return false;  // the folder is still loading
        return click(d, "Открыть");
    });
    char* path = nullptr;
    ASSERT_EQ(NFD_OpenDialog("SHX", dir.c_str(), &path), NFD_OKAY);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), file);
    // A path returned with NFD_OKAY belongs to the caller and is released with NFDi_Free.
    NFDi_Free(path);
}

// Accepted with no local file chosen, the toolkit gives no file name: an
// error, not a crash.
TEST_F(FileDialogs, AcceptedWithoutALocalFileIsAnError) {
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        Driver driver([&] {
            GtkWidget* d = fileDialog();
            // The open dialog must have made its automatic selection first. Unselecting earlier
            // would be undone when the folder is listed, and the dialog would then return a file.
            // The save dialog only needs its folder.
            if (d == nullptr || currentFolder(d) != dir || (!save && !firstFileSelected(d)))
                return false;
            gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(d));
            // A save dialog takes its file from the name field, so that has to be emptied as well.
            if (save) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "");
            // The chooser itself holds back an OK without a file (its own
            // "response" handler, connected without data); the dialog's
            // loop (connected with data) still takes it.
            g_signal_handlers_block_matched(d, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                            g_signal_lookup("response", GTK_TYPE_DIALOG), 0, nullptr, nullptr,
                                            nullptr);
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
            return true;
        });
        char* path = nullptr;
        const int result = save ? NFD_SaveDialog("SHX", dir.c_str(), &path) : NFD_OpenDialog("SHX", dir.c_str(), &path);
        EXPECT_EQ(result, NFD_ERROR);
        EXPECT_EQ(path, nullptr);
        EXPECT_FALSE(driver.timedOut());
    }
}

// Checks the returned set twice: index by index against the order the toolkit reported, then that
// order, sorted, against the expected names.
TEST_F(FileDialogs, OpenMultipleReturnsEveryChosenFileInTheToolkitsOrder) {
    const std::vector<std::string> files = {dir + "/a.SHX", dir + "/b.DKX", dir + "/c.Q85"};
    std::vector<std::string> toolkitOrder;
    Driver driver([&] {
        GtkWidget* d = fileDialog();
        if (d == nullptr)
            return false;
        // Waits for the automatic selection, which would otherwise replace the selection of all
        // files made below.
        if (currentFolder(d) != dir || !firstFileSelected(d))
            return false;
        gtk_file_chooser_select_all(GTK_FILE_CHOOSER(d));  // the three files the filter shows
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
        // The step may run more than once, so names from an earlier try are dropped.
        toolkitOrder.clear();
        for (GSList* l = names; l != nullptr; l = l->next)
            toolkitOrder.emplace_back(static_cast<const char*>(l->data));
        g_slist_free_full(names, g_free);
        // Presses the button only with exactly three names. A timeout therefore ends in
        // NFD_CANCEL, and the assertion on the result stops the test before toolkitOrder is
        // indexed.
        if (toolkitOrder.size() != files.size())
            return false;
        return click(d, "_Open");
    });
    NFD_PathSet set{};
    ASSERT_EQ(NFD_OpenDialogMultiple("SHX,DKX,Q85", dir.c_str(), &set), NFD_OKAY);
    ASSERT_EQ(NFD_PathSet_GetCount(&set), 3u);
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(NFD_PathSet_GetPath(&set, i)), toolkitOrder[i]) << i;
    std::vector<std::string> got(toolkitOrder);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, files);
    NFD_PathSet_Free(&set);
}

TEST_F(FileDialogs, SaveReturnsTheTypedNameInTheDefaultFolder) {
    Driver driver([&] {
        GtkWidget* d = fileDialog();
        // The name is typed only once the dialog stands in dir, since the returned path is that
        // folder plus the name.
        if (d == nullptr || currentFolder(d) != dir)
            return false;
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "task.DKX");
        return click(d, "Сохранить");
    });
    char* path = nullptr;
    ASSERT_EQ(NFD_SaveDialog("DKX,Q85", dir.c_str(), &path), NFD_OKAY);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), dir + "/task.DKX");
    NFDi_Free(path);
}

// Saving over an existing file asks first; the answer "replace" gives the path.
TEST_F(FileDialogs, SaveAsksBeforeOverwriting) {
    bool asked = false;
    // Stage 0 types the name and presses the save button once. From stage 1 on, each tick only
    // looks for the question.
    int stage = 0;
    Driver driver([&] {
        GtkWidget* d = fileDialog();
        if (stage == 0) {
            if (d == nullptr || currentFolder(d) != dir)
                return false;
            // SetUp created b.DKX, so this name makes the dialog ask.
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "b.DKX");
            click(d, "Сохранить");
            stage = 1;
            return false;
        }
        GList* list = gtk_window_list_toplevels();
        for (GList* l = list; l != nullptr; l = l->next) {
            // The question is a message dialog and not a file chooser, so fileDialog does not find
            // it and the top-level windows are searched here.
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                asked = true;
                gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_ACCEPT);
                break;
            }
        }
        g_list_free(list);
        return asked;
    });
    char* path = nullptr;
    ASSERT_EQ(NFD_SaveDialog("DKX", dir.c_str(), &path), NFD_OKAY);
    EXPECT_TRUE(asked);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), dir + "/b.DKX");
    NFDi_Free(path);
}

TEST_F(FileDialogs, PickFolderOpensInTheDefaultFolderAndReturnsIt) {
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    std::string shownFolder;
    Driver driver([&] {
        GtkWidget* d = fileDialog();
        if (d == nullptr)
            return false;
        // Keeps the folder seen on the latest tick. The button is pressed only when it equals sub.
        shownFolder = currentFolder(d);
        if (shownFolder != sub)
            return false;
        return click(d, "_Select");
    });
    char* path = nullptr;
    ASSERT_EQ(NFD_PickFolder(sub.c_str(), &path), NFD_OKAY);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(shownFolder, sub);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), sub);
    NFDi_Free(path);
}

// An empty default folder is ignored: the dialog opens where it would anyway.
TEST_F(FileDialogs, EmptyDefaultFolderIsIgnored) {
    std::string withNull, withEmpty;
    // Runs the same dialog twice, first with a null default folder and then with an empty one, and
    // compares where each opened.
    for (std::string* seen : {&withNull, &withEmpty}) {
        // The step reads the driver that holds it. This works because a timeout fires only from
        // the dialog's main loop, after the constructor is done. Ten ticks of 50 ms make about
        // half a second.
        Driver driver([&] {
            GtkWidget* d = fileDialog();
            if (d == nullptr)
                return false;
            // Give the dialog a few ticks to settle on its folder.
            if (driver.ticks() < 10)
                return false;
            *seen = currentFolder(d);
            return click(d, "_Cancel");
        });
        EXPECT_FALSE(driver.timedOut());
        char* path = nullptr;
        EXPECT_EQ(NFD_PickFolder(seen == &withNull ? nullptr : "", &path), NFD_CANCEL);
    }
    EXPECT_EQ(withEmpty, withNull);
}
