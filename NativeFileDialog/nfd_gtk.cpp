// The file dialogs over GTK+ 2.
//
// The dialogs may run in a process in which the terminal chooser has switched
// on GDK's thread support. GTK then expects the GDK lock to be held by the
// caller of every toolkit function; the toolkit's own waits (the dialog's
// loop, the handling of pending events) release it while they wait. So each
// dialog holds the lock from start to end. Without thread support the lock
// calls do nothing.
#include "NativeFileDialog/nfd_common.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace {

// Holds the GDK lock for its lifetime.
class GdkLock {
public:
    GdkLock() { gdk_threads_enter(); }
    ~GdkLock() { gdk_threads_leave(); }
    GdkLock(const GdkLock&) = delete;
    GdkLock& operator=(const GdkLock&) = delete;
};

void handlePendingEvents() {
    while (gtk_events_pending())
        gtk_main_iteration();
}

bool initGtk() {
    if (!gtk_init_check(nullptr, nullptr)) {
        NFDi_SetError(INIT_FAIL_MSG);
        return false;
    }
    return true;
}

// Appends text to a bounded buffer of NFD_MAX_STRLEN bytes (NUL included).
void appendBounded(std::string& buffer, const std::string& text) {
    const std::size_t room = NFD_MAX_STRLEN - 1 - std::min<std::size_t>(buffer.size(), NFD_MAX_STRLEN - 1);
    buffer.append(text, 0, std::min(room, text.size()));
}

// Releases the dialog: pending events, destroy, pending events again.
// The caller holds the GDK lock (the toolkit releases it while it waits).
void finishDialog(GtkWidget* dialog) {
    handlePendingEvents();
    gtk_widget_destroy(dialog);
    handlePendingEvents();
}

void setDefaultPath(GtkWidget* dialog, const char* defaultPath) {
    if (defaultPath != nullptr && defaultPath[0] != '\0')
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), defaultPath);
}

// Copies the toolkit's file name into a block of NFDi_Malloc and frees the
// toolkit's copy; null when the toolkit gave none (nothing chosen, or a file
// that is not local) or the allocation failed (the error text says which).
char* takeFilename(gchar* filename) {
    if (filename == nullptr) {
        NFDi_SetError("No local file was chosen.");
        return nullptr;
    }
    const std::size_t len = std::strlen(filename);
    char* block = static_cast<char*>(NFDi_Malloc(len + 1));
    if (block != nullptr)
        std::memcpy(block, filename, len + 1);
    g_free(filename);
    return block;
}

struct DialogSpec {
    GtkFileChooserAction action;
    const char* title;
    const char* cancelText;
    const char* acceptText;
    bool multiple;
    bool confirmOverwrite;
    bool filters;
};

GtkWidget* makeDialog(const DialogSpec& spec, const char* filterList, const char* defaultPath);

int runSinglePathDialog(const DialogSpec& spec, const char* filterList, const char* defaultPath, char** outPath) {
    if (!initGtk())
        return NFD_ERROR;
    GdkLock lock;
    GtkWidget* dialog = makeDialog(spec, filterList, defaultPath);
    int result = NFD_CANCEL;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        char* path = takeFilename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (path == nullptr) {
            gtk_widget_destroy(dialog);
            return NFD_ERROR;
        }
        *outPath = path;
        result = NFD_OKAY;
    }
    finishDialog(dialog);
    return result;
}

}  // namespace

// Adds the filters of a list ("DKX,Q85;SHX") to a file chooser, then the
// catch-all "*.*"; a null or empty list adds nothing at all.
static void NFDi_AddFilters(GtkWidget* dialog, const char* filterList) {
    if (filterList == nullptr || filterList[0] == '\0')
        return;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string extension;  // bounded to NFD_MAX_STRLEN - 1 bytes
    std::string name;       // bounded likewise
    for (const char* p = filterList;; ++p) {
        if (NFDi_IsFilterSegmentChar(*p)) {
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
            if (!name.empty())
                appendBounded(name, ", ");
            appendBounded(name, extension);
            extension.clear();
        }
        if (*p == ';' || *p == '\0') {
            gtk_file_filter_set_name(filter, name.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
            name.clear();
            if (*p == '\0')
                break;
            filter = gtk_file_filter_new();
        } else if (*p != ',') {
            // An extension longer than the buffer keeps its first 255 bytes.
            if (extension.size() < NFD_MAX_STRLEN - 1)
                extension.push_back(*p);
        }
    }
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "*.*");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
}

namespace {

GtkWidget* makeDialog(const DialogSpec& spec, const char* filterList, const char* defaultPath) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(spec.title, nullptr, spec.action, spec.cancelText,
                                                    GTK_RESPONSE_CANCEL, spec.acceptText, GTK_RESPONSE_ACCEPT,
                                                    static_cast<const char*>(nullptr));
    if (spec.multiple)
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    if (spec.confirmOverwrite)
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    if (spec.filters)
        NFDi_AddFilters(dialog, filterList);
    setDefaultPath(dialog, defaultPath);
    return dialog;
}

const DialogSpec kOpen{GTK_FILE_CHOOSER_ACTION_OPEN, "Открыть файл", "Отмена", "Открыть", false, false, true};
const DialogSpec kOpenMultiple{GTK_FILE_CHOOSER_ACTION_OPEN, "Open Files", "_Cancel", "_Open", true, false, true};
const DialogSpec kSave{GTK_FILE_CHOOSER_ACTION_SAVE, "Сохранить файл", "Отмена", "Сохранить", false, true, true};
const DialogSpec kPickFolder{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Select folder", "_Cancel", "_Select", false, true,
                             false};

}  // namespace

extern "C" {

int NFD_OpenDialog(const char* filterList, const char* defaultPath, char** outPath) {
    return runSinglePathDialog(kOpen, filterList, defaultPath, outPath);
}

int NFD_SaveDialog(const char* filterList, const char* defaultPath, char** outPath) {
    return runSinglePathDialog(kSave, filterList, defaultPath, outPath);
}

int NFD_PickFolder(const char* defaultPath, char** outPath) {
    return runSinglePathDialog(kPickFolder, nullptr, defaultPath, outPath);
}

int NFD_OpenDialogMultiple(const char* filterList, const char* defaultPath, NFD_PathSet* outPaths) {
    if (!initGtk())
        return NFD_ERROR;
    GdkLock lock;
    GtkWidget* dialog = makeDialog(kOpenMultiple, filterList, defaultPath);
    int result = NFD_CANCEL;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        const uint64_t count = g_slist_length(names);
        std::size_t textSize = 0;
        for (GSList* n = names; n != nullptr; n = n->next)
            textSize += std::strlen(static_cast<const char*>(n->data)) + 1;
        auto* offsets = static_cast<uint64_t*>(NFDi_Malloc(sizeof(uint64_t) * count));
        char* text = offsets ? static_cast<char*>(NFDi_Malloc(textSize)) : nullptr;
        if (text == nullptr) {
            NFDi_Free(offsets);
            g_slist_free_full(names, g_free);
            gtk_widget_destroy(dialog);
            return NFD_ERROR;
        }
        std::size_t at = 0;
        uint64_t i = 0;
        for (GSList* n = names; n != nullptr; n = n->next, ++i) {
            const std::size_t len = std::strlen(static_cast<const char*>(n->data)) + 1;
            std::memcpy(text + at, n->data, len);
            offsets[i] = at;
            at += len;
        }
        g_slist_free_full(names, g_free);
        outPaths->pathCount = count;
        outPaths->pathOffsets = offsets;
        outPaths->pathText = text;
        result = NFD_OKAY;
    }
    finishDialog(dialog);
    return result;
}

}  // extern "C"
