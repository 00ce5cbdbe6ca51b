// Helpers of the GUI tests: whether an X server can be had, a driver that
// works a modal dialog from GTK timeouts while the code under test runs its
// main loop, and look-ups of the widgets of the open windows.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

// True when an X display can be opened (DISPLAY set and the server answers).
bool displayAvailable();

// Works a dialog from the main loop of the code under test: calls `step`
// every intervalMs until it returns true, at most maxTicks times. When the
// ticks run out, every open dialog gets a cancel response and `timedOut`
// becomes true. Holds the GDK lock around each step unless told otherwise.
class Driver {
public:
    using Step = std::function<bool()>;
    Driver(Step step, int intervalMs = 50, int maxTicks = 400, bool holdGdkLock = true);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool timedOut() const { return timedOut_; }
    bool finished() const { return finished_; }
    int ticks() const { return ticks_; }

private:
    static gboolean onTick(gpointer self);

    Step step_;
    int maxTicks_;
    bool holdGdkLock_;
    int ticks_ = 0;
    bool finished_ = false;
    bool timedOut_ = false;
    guint source_ = 0;
};

// The open top-level window whose title begins with prefix; null when none.
GtkWidget* findWindow(const std::string& titlePrefix);
// Every widget below root (internal children included) of the given type.
std::vector<GtkWidget*> findAll(GtkWidget* root, GType type);
// The button below root whose label text is label; null when none.
GtkWidget* findButton(GtkWidget* root, const std::string& label);
// Text of every row of a tree model, column by column.
std::vector<std::vector<std::string>> rows(GtkTreeModel* model, int columns);

// Cancels every open dialog (used when a test gives up).
void cancelAllDialogs();

// Starts a screenshot of the window into path in the background (ImageMagick's import).
class Screenshot {
public:
    Screenshot(GtkWidget* window, const std::string& path);
    ~Screenshot();
    bool done() const;
    int exitCode() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace guitest
