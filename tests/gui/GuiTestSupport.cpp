/*
 * Works a modal dialog while the test that opened it is blocked inside the call. A Driver
 * registers a GLib timeout, which the main loop of that call fires; each tick runs the test's
 * step, and the step finds and presses widgets with the look-up functions here. When the ticks run
 * out, the open dialogs are cancelled so that the blocked call can return. Screenshots run on a
 * thread of their own and leave the main loop free.
 */
#include "GuiTestSupport.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

// GTK, GLib, fontconfig and friends keep caches for the life of the process
// that the leak checker would report; the GUI suites leave them alone.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // The leak checker's runtime finds this function by its exact name. Each line names a library
    // whose leaks are dropped.
    return "leak:libgtk-x11-2.0\n"
           "leak:libgdk-x11-2.0\n"
           "leak:libgobject-2.0\n"
           "leak:libglib-2.0\n"
           "leak:libgio-2.0\n"
           "leak:libfontconfig\n"
           "leak:libpango\n"
           "leak:libcairo\n"
           "leak:libX11\n"
           "leak:libgdk_pixbuf\n";
}

namespace guitest {

bool displayAvailable() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        return false;
    // A set DISPLAY does not prove that a server answers, so a connection is tried and closed
    // again.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

Driver::Driver(Step step, int intervalMs, int maxTicks, bool holdGdkLock)
    : step_(std::move(step)), maxTicks_(maxTicks), holdGdkLock_(holdGdkLock) {
    // GLib keeps the plain pointer to this object, so it must stay in place until the source is
    // gone.
    source_ = g_timeout_add(static_cast<guint>(intervalMs), &Driver::onTick, this);
}

Driver::~Driver() {
    // After success or a timeout, onTick returned FALSE and GLib has already dropped the source.
    // Removing it again would be an error.
    if (!finished_ && !timedOut_)
        g_source_remove(source_);
}

gboolean Driver::onTick(gpointer self) {
    auto* d = static_cast<Driver*>(self);
    ++d->ticks_;
    if (d->holdGdkLock_)
        gdk_threads_enter();
    bool done = d->step_();
    // A step that succeeds on the very last tick still counts as finished. With the defaults, 400
    // ticks of 50 ms, the limit is about 20 seconds.
    if (!done && d->ticks_ >= d->maxTicks_) {
        d->timedOut_ = true;
        cancelAllDialogs();
    }
    if (d->holdGdkLock_)
        gdk_threads_leave();
    if (done)
        d->finished_ = true;
    return done || d->timedOut_ ? FALSE : TRUE;
}

GtkWidget* findWindow(const std::string& titlePrefix) {
    GList* list = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = list; l != nullptr; l = l->next) {
        GtkWindow* window = GTK_WINDOW(l->data);
        const char* title = gtk_window_get_title(window);
        if (title != nullptr && std::string(title).rfind(titlePrefix, 0) == 0 &&
            gtk_widget_get_visible(GTK_WIDGET(window))) {
            found = GTK_WIDGET(window);
            break;
        }
    }
    g_list_free(list);
    return found;
}

namespace {
// The container walk passes a single pointer, so the wanted type and the output list travel
// together.
struct Collect {
    GType type;
    std::vector<GtkWidget*>* out;
};
void collect(GtkWidget* widget, gpointer data) {
    auto* c = static_cast<Collect*>(data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, c->type))
        c->out->push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collect, data);
}
}  // namespace

std::vector<GtkWidget*> findAll(GtkWidget* root, GType type) {
    std::vector<GtkWidget*> out;
    Collect c{type, &out};
    // A null root gives an empty list, and so findButton gives null.
    if (root != nullptr)
        collect(root, &c);
    return out;
}

GtkWidget* findButton(GtkWidget* root, const std::string& label) {
    for (GtkWidget* b : findAll(root, GTK_TYPE_BUTTON)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(b));
        if (text != nullptr && label == text)
            return b;
    }
    return nullptr;
}

std::vector<std::vector<std::string>> rows(GtkTreeModel* model, int columns) {
    std::vector<std::vector<std::string>> out;
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c) {
            gchar* text = nullptr;
            // Reads each value as a string, so the first `columns` columns must be text. The copy
            // is freed below.
            gtk_tree_model_get(model, &iter, c, &text, -1);
            row.emplace_back(text ? text : "");
            g_free(text);
        }
        out.push_back(std::move(row));
    }
    return out;
}

void cancelAllDialogs() {
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
    g_list_free(list);
}

struct Screenshot::State {
    std::atomic<bool> done{false};
    std::atomic<int> code{-1};
    std::thread thread;
};

Screenshot::Screenshot(GtkWidget* window, const std::string& path) : state_(std::make_unique<State>()) {
    const unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
    const std::string command = "import -window " + std::to_string(xid) + " '" + path + "' 2>/dev/null";
    State* s = state_.get();
    // The thread uses the state through a plain pointer, which stays valid because the destructor
    // joins before the state is freed.
    s->thread = std::thread([s, command] {
        s->code = std::system(command.c_str());
        // Set after the code, so whoever sees done as true also reads the final code and not the
        // initial -1.
        s->done = true;
    });
}

Screenshot::~Screenshot() {
    if (state_->thread.joinable())
        state_->thread.join();
}

bool Screenshot::done() const { return state_->done; }
int Screenshot::exitCode() const { return state_->code; }

}  // namespace guitest
