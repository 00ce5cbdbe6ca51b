// The upload action of libtamsel with the real file dialog on an X server
// (Xvfb in the test command): GTK timeouts of this program pick the task file
// in the dialog that the library opens, and the task reaches the terminal.
// Skips without a display.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "HostLoader.h"
#include "PtyTerminal.h"
#include "SimTerminal.h"
#include "TaskTestSupport.h"

namespace {

using testhost::HostValue;
using testhost::Text;

// What the dialog looked like when it was worked.
struct Seen {
    std::string title;
    std::vector<std::string> filters;
    bool accepted = false;
};

// One step of working the open dialog: select the file, wait until the
// dialog reports it selected, accept. True when done.
bool pickFile(const std::string& path, Seen& seen) {
    GtkWidget* dialog = guitest::findWindow("");
    if (dialog == nullptr || !GTK_IS_FILE_CHOOSER_DIALOG(dialog)) return false;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (seen.title.empty()) {
        seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
        GSList* list = gtk_file_chooser_list_filters(chooser);
        for (GSList* l = list; l != nullptr; l = l->next)
            seen.filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data)));
        g_slist_free(list);
    }
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    const bool selected = chosen != nullptr && path == chosen;
    g_free(chosen);
    if (!selected) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
        return false;
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    seen.accepted = true;
    return true;
}

TEST(ActionsDialog, UploadTaskPickedInTheFileDialog) {
    if (!guitest::displayAvailable()) GTEST_SKIP() << "no X server";
    // The library takes no answer from the environment: the operator chooses.
    ::setenv("TAMSEL_FILE_DIALOG_ANSWER", "/nonexistent/answer.DKX", 1);

    sim::Terminal terminal(sim::defaultState());
    sim::PtyTerminal pty(terminal, sim::PtyTerminal::Options{});
    ASSERT_TRUE(pty.start()) << pty.error();
    tasktest::ScratchDir dir;
    const std::string image = tasktest::sampleImage(3000);
    tasktest::writeFile(dir.file("task.DKX"), tasktest::expectedHeader("2105") + image);

    testhost::AddInLibrary library(TAMSEL_PATH);
    testhost::MemoryLedger memory;
    testhost::RecordingConnection connection;
    {
        testhost::Component component(library, u"Tamsel", memory, connection);
        const std::string port = pty.slavePath();
        ASSERT_TRUE(component.call(u"SetParameter", {HostValue::string(u"COMPort"),
                                                     HostValue::string(Text(port.begin(), port.end()))})
                        .ok);

        Seen seen;
        const std::string path = dir.file("task.DKX");
        guitest::Driver driver([&] { return pickFile(path, seen); });
        const auto call = component.call(u"DoAdditionalAction", {HostValue::string(u"UploadTask")});

        ASSERT_TRUE(call.ok);
        EXPECT_FALSE(driver.timedOut());
        EXPECT_TRUE(seen.accepted);
        EXPECT_EQ(seen.title, "Открыть файл");
        EXPECT_EQ(seen.filters, (std::vector<std::string>{"DKX, Q85", "*.*"}));
        EXPECT_TRUE(call.result.flag);
        EXPECT_EQ(terminal.snapshot().taskImage, sim::taskFromFileForm(image));
    }
    EXPECT_TRUE(memory.clean()) << memory.report();
    ::unsetenv("TAMSEL_FILE_DIALOG_ANSWER");
}

}  // namespace
