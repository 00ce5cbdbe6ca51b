// The terminal chooser of the Linux tools: a modal GTK+ 2 dialog listing the
// LAN terminals that a search on the chosen local interface finds, and the
// GUI message pump.
//
// Threads: the caller's thread builds the dialog and runs the GUI main loop;
// each search runs on a thread of its own (one at a time) with the searcher's
// sender and receiver threads beside it. Every widget change off the caller's
// thread happens under GDK's lock, and every such change first checks that
// the dialog is still open. Before the dialog is destroyed the caller's thread
// tells a running search to stop and waits for its thread.
#include "LanDevice/ChooserText.h"
#include "LanDevice/LinuxTools.h"

#include "addin/StringConvert.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Widgets of the one chooser of the process.
struct ChooserWidgets {
    GtkWidget* dialog = nullptr;
    GtkWidget* content_area = nullptr;
    GtkWidget* action_area = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* cmbBox = nullptr;
    GtkListStore* listStore = nullptr;
    GtkWidget* listBox = nullptr;
    GtkWidget* btn_ok = nullptr;
    GtkWidget* btn_refresh = nullptr;
    GtkWidget* btn_cancel = nullptr;
};
ChooserWidgets chooser;

// The chooser's search. `running`, `thread` and `closing` change under the
// GDK lock; `closing` is also read by the search thread's first pause.
struct SearchControl {
    bool running = false;
    PltTools::ThreadHandle thread = 0;
    bool closing = false;
    std::mutex pauseMutex;
    std::condition_variable pauseEnd;
};
SearchControl search;

enum Column { colIp, colName, colSerial, colCount };

constexpr std::size_t kSavedTitleMax = 49;
constexpr std::size_t kTitleMax = 254;
constexpr int kSenderThreads = 5;
constexpr auto kSearchStartPause = std::chrono::seconds(1);

class GdkLock {
public:
    GdkLock() { gdk_threads_enter(); }
    ~GdkLock() { gdk_threads_leave(); }
    GdkLock(const GdkLock&) = delete;
    GdkLock& operator=(const GdkLock&) = delete;
};

// At most max bytes of text, not ending inside a UTF-8 sequence.
std::string cutText(const char* text, std::size_t max) {
    std::string out = text ? std::string(text, strnlen(text, max)) : std::string();
    const char* end = nullptr;
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), &end))
        out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

bool searchStopping() {
    return search.closing || chooser.dialog == nullptr;
}

// Starts one search unless one runs. Called on the caller's thread under the GDK lock.
void startSearch() {
    if (search.running)
        return;  // a second press while a search runs starts nothing
    if (search.thread != 0)
        nixTools->closeThread(&search.thread);  // the last search has ended; release its thread
    search.running = true;
    if (nixTools->createThread(&LinuxTools::FindServersProc_nix, nullptr, &search.thread) != 0) {
        search.thread = 0;
        search.running = false;
    }
}

// Waits for the search thread to end. Called on the caller's thread without the GDK lock.
void endSearch() {
    {
        std::lock_guard<std::mutex> lock(search.pauseMutex);
        search.closing = true;
    }
    search.pauseEnd.notify_all();
    if (search.thread != 0)
        nixTools->closeThread(&search.thread);
    search.running = false;
}

void selectRow(int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(chooser.listBox)), path);
    gtk_tree_path_free(path);
}

// Serial of the row chosen now, when it is shown in the list.
std::string chosenSerial(const LinuxTools& tools) {
    const int row = tools.selectedIndex;
    if (row < 0 || static_cast<std::size_t>(row) >= srv_list.size())
        return std::string();
    for (int i = 0; i <= row; ++i)
        if (srv_list[static_cast<std::size_t>(i)].port <= 0)
            return std::string();  // beyond the rows shown
    return std::string(srv_list[static_cast<std::size_t>(row)].serial,
                       strnlen(srv_list[static_cast<std::size_t>(row)].serial, kServerSerialSize));
}

gboolean quit_proc(GtkWidget*, GdkEvent*, gpointer) {
    gtk_main_quit();
    return TRUE;  // the chooser destroys the dialog itself
}

void choose_dev_callback(GtkTreeSelection* selection, gpointer) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (nixTools == nullptr || !gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    const gint* indices = gtk_tree_path_get_indices(path);
    if (indices != nullptr)
        nixTools->selectedIndex = indices[0];
    gtk_tree_path_free(path);
}

void btn_refresh_clicked(GtkWidget*, gpointer) { startSearch(); }

void on_interface_changed(GtkComboBox* box, gpointer) {
    if (nixTools != nullptr)
        nixTools->interfaceIndex = gtk_combo_box_get_active(box);
}

void onDialogResp(GtkDialog*, gint response, gpointer data) {
    auto* tools = static_cast<LinuxTools*>(data);
    if (tools == nullptr)
        return;
    switch (response) {
    case GTK_RESPONSE_OK:
        if (tools->selectedIndex >= 0 && static_cast<std::size_t>(tools->selectedIndex) < srv_list.size()) {
            const server& record = srv_list[static_cast<std::size_t>(tools->selectedIndex)];
            tools->chooserPort = record.port;
            tools->deviceAddress = StringConvert::AnsiToUnicode(std::string(record.ip, strnlen(record.ip, kServerIpSize)));
        }
        break;
    case GTK_RESPONSE_CANCEL:
    case GTK_RESPONSE_DELETE_EVENT:
    case GTK_RESPONSE_NONE:
        tools->selectedIndex = -1;
        break;
    default:
        break;
    }
    gtk_main_quit();
}

GtkWidget* makeButton(const char* text, GtkWidget* box, gboolean expand, guint padding) {
    GtkWidget* button = gtk_button_new_with_label(text);
    gtk_box_pack_start(GTK_BOX(box), button, expand, FALSE, padding);
    return button;
}

void respondOk(GtkWidget*, gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK); }
void respondCancel(GtkWidget*, gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }

void addColumn(GtkTreeView* view, const char* title, int column) {
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* col = gtk_tree_view_column_new_with_attributes(title, renderer, "text", column, nullptr);
    gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
    gtk_tree_view_append_column(view, col);
}

bool buildDialog(LinuxTools& tools) {
    chooser.dialog = gtk_dialog_new();
    if (chooser.dialog == nullptr)
        return false;
    GtkWindow* window = GTK_WINDOW(chooser.dialog);
    gtk_window_set_modal(window, TRUE);
    gtk_widget_set_size_request(chooser.dialog, 400, 400);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_title(window, "Доступные терминалы");
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, FALSE);
    gtk_dialog_set_has_separator(GTK_DIALOG(chooser.dialog), TRUE);

    chooser.content_area = gtk_dialog_get_content_area(GTK_DIALOG(chooser.dialog));
    chooser.action_area = gtk_dialog_get_action_area(GTK_DIALOG(chooser.dialog));

    chooser.label = gtk_label_new("Локальные сетевые интерфейсы:");
    gtk_label_set_justify(GTK_LABEL(chooser.label), GTK_JUSTIFY_LEFT);
    gtk_misc_set_alignment(GTK_MISC(chooser.label), 0.0f, 1.0f);
    gtk_box_pack_start(GTK_BOX(chooser.content_area), chooser.label, FALSE, FALSE, 3);

    chooser.cmbBox = gtk_combo_box_new_text();
    for (const _net_interface& entry : net_iface) {
        if (entry.ip[0] == '\0')
            break;
        const std::string text = chooserText(entry.name, sizeof entry.name) + " (" +
                                 chooserText(entry.ip, sizeof entry.ip) + ")";
        gtk_combo_box_append_text(GTK_COMBO_BOX(chooser.cmbBox), text.c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(chooser.cmbBox), tools.interfaceIndex);
    gtk_box_pack_start(GTK_BOX(chooser.content_area), chooser.cmbBox, FALSE, FALSE, 3);

    chooser.listStore = gtk_list_store_new(colCount, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    chooser.listBox = gtk_tree_view_new_with_model(GTK_TREE_MODEL(chooser.listStore));
    g_object_unref(chooser.listStore);  // the view keeps the model
    GtkTreeView* view = GTK_TREE_VIEW(chooser.listBox);
    gtk_tree_view_set_headers_visible(view, TRUE);
    addColumn(view, "IP адрес", colIp);
    addColumn(view, "Наименование", colName);
    addColumn(view, "Серийный номер", colSerial);
    gtk_tree_view_columns_autosize(view);
    gtk_tree_view_set_grid_lines(view, GTK_TREE_VIEW_GRID_LINES_BOTH);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(view), GTK_SELECTION_SINGLE);
    gtk_box_pack_start(GTK_BOX(chooser.content_area), chooser.listBox, TRUE, TRUE, 3);

    gtk_button_box_set_layout(GTK_BUTTON_BOX(chooser.action_area), GTK_BUTTONBOX_EDGE);
    chooser.btn_ok = makeButton("Ок", chooser.action_area, FALSE, 0);
    chooser.btn_refresh = makeButton("Обновить", chooser.action_area, TRUE, 3);
    chooser.btn_cancel = makeButton("Отмена", chooser.action_area, FALSE, 0);

    g_signal_connect(chooser.dialog, "delete-event", G_CALLBACK(quit_proc), nullptr);
    g_signal_connect(gtk_tree_view_get_selection(view), "changed", G_CALLBACK(choose_dev_callback), nullptr);
    g_signal_connect(chooser.btn_refresh, "clicked", G_CALLBACK(btn_refresh_clicked), nullptr);
    g_signal_connect(chooser.btn_ok, "clicked", G_CALLBACK(respondOk), chooser.dialog);
    g_signal_connect(chooser.btn_cancel, "clicked", G_CALLBACK(respondCancel), chooser.dialog);
    g_signal_connect(chooser.cmbBox, "changed", G_CALLBACK(on_interface_changed), nullptr);
    g_signal_connect(chooser.dialog, "response", G_CALLBACK(onDialogResp), &tools);
    gtk_widget_show_all(chooser.dialog);
    return true;
}

}  // namespace

std::string chooserText(const char* field, std::size_t fieldSize) {
    const std::size_t len = strnlen(field, fieldSize);
    std::string out;
    out.reserve(len);
    const char* p = field;
    const char* const end = field + len;
    while (p < end) {
        const char* validEnd = nullptr;
        if (g_utf8_validate(p, end - p, &validEnd)) {
            out.append(p, end);
            break;
        }
        out.append(p, validEnd);
        out += "\xEF\xBF\xBD";  // U+FFFD for the byte that does not fit
        p = validEnd + 1;
    }
    return out;
}

int LinuxTools::chooseDev(std::wstring& address, int& port, int& iface) {
    chooserPort = port;
    interfaceIndex = iface;

    static std::once_flag threadsInit;
    std::call_once(threadsInit, [] { gdk_threads_init(); });
    if (!gtk_init_check(nullptr, nullptr)) {
        std::perror("gtk_init_check");
        return -1;
    }
    nixTools = this;

    gdk_threads_enter();
    search.closing = false;
    if (!buildDialog(*this)) {
        gdk_threads_leave();
        return selectedIndex;
    }
    if (srv_list[0].port != 0) {
        UpdateListView();  // the table of an earlier search
        if (!chosenSerial(*this).empty())
            selectRow(selectedIndex);
    } else {
        startSearch();
    }
    gtk_main();
    gdk_threads_leave();

    endSearch();  // no search outlives the dialog

    gdk_threads_enter();
    gtk_widget_destroy(chooser.dialog);
    chooser = ChooserWidgets{};
    gdk_threads_leave();

    port = chooserPort;
    address = deviceAddress;
    return selectedIndex;
}

int LinuxTools::UpdateListView() {
    if (chooser.listStore == nullptr)
        return 0;
    for (const server& record : srv_list) {
        if (record.port <= 0)
            break;
        GtkTreeIter iter;
        gtk_list_store_append(chooser.listStore, &iter);
        gtk_list_store_set(chooser.listStore, &iter, colIp, chooserText(record.ip, sizeof record.ip).c_str(), colName,
                           chooserText(record.name, sizeof record.name).c_str(), colSerial,
                           chooserText(record.serial, sizeof record.serial).c_str(), -1);
    }
    return 0;
}

void* LinuxTools::FindServersProc_nix(void*) {
    LinuxTools* tools = nixTools;
    {
        std::unique_lock<std::mutex> lock(search.pauseMutex);
        search.pauseEnd.wait_for(lock, kSearchStartPause, [] { return search.closing; });
    }

    std::string selectedSerial;
    {
        GdkLock lock;
        if (searchStopping()) {
            search.running = false;
            return nullptr;
        }
        selectedSerial = chosenSerial(*tools);
        tools->savedTitle = cutText(gtk_window_get_title(GTK_WINDOW(chooser.dialog)), kSavedTitleMax);
        gtk_list_store_clear(chooser.listStore);
        gtk_widget_set_sensitive(chooser.btn_ok, FALSE);
        gtk_widget_set_sensitive(chooser.btn_refresh, FALSE);
        gtk_window_set_title(GTK_WINDOW(chooser.dialog), tools->searchTitle.c_str());
    }

    {
        SrvSearcher searcher(tools);
        searcher.setThreadsCount(kSenderThreads);
        searcher.setStartHost(1);
        searcher.setPort(tools->chooserPort + 1);
        searcher.setDbLocationSink(tools->dbLocationSink());
        srv_list.fill(server{});
        searcher.find(GetIfaceIpAddrByIndex(tools->interfaceIndex), srv_list.data(), &LinuxTools::OnProgressProc);
    }

    GdkLock lock;
    if (!searchStopping()) {
        gtk_window_set_title(GTK_WINDOW(chooser.dialog), tools->savedTitle.c_str());
        gtk_widget_set_sensitive(chooser.btn_ok, TRUE);
        gtk_widget_set_sensitive(chooser.btn_refresh, TRUE);
        tools->UpdateListView();
        // The chosen row follows its terminal into the new table; a terminal
        // that is gone leaves nothing chosen.
        tools->selectedIndex = -1;
        for (std::size_t i = 0; !selectedSerial.empty() && i < srv_list.size() && srv_list[i].port > 0; ++i) {
            if (selectedSerial == std::string(srv_list[i].serial, strnlen(srv_list[i].serial, kServerSerialSize))) {
                tools->selectedIndex = static_cast<int>(i);
                selectRow(static_cast<int>(i));
                break;
            }
        }
    }
    search.running = false;
    return nullptr;
}

int LinuxTools::OnProgressProc(void* arg) {
    if (arg == nullptr)
        return 0;
    auto* tools = static_cast<LinuxTools*>(arg);
    {
        GdkLock lock;
        if (searchStopping())
            return 1;
        std::string title = cutText(gtk_window_get_title(GTK_WINDOW(chooser.dialog)), kTitleMax);
        if (!title.empty())
            title.back() = tools->spinnerChars[tools->spinnerIndex];
        tools->spinnerIndex = (tools->spinnerIndex + 1) % 4;
        gtk_window_set_title(GTK_WINDOW(chooser.dialog), title.c_str());
    }
    std::this_thread::yield();
    return 1;
}

void LinuxTools::doEvents() {
    // The toolkit's calls expect the GDK lock held (they release it while they wait).
    GdkLock lock;
    if (gtk_events_pending())
        gtk_main_iteration();
}
