// The terminal chooser's window as the GUI suites see it: its widgets, found
// by title and type, its rows, and the choice of a row.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "GuiTestSupport.h"

namespace guitest {

// The chooser's titles: while it lists the terminals, and while it searches
// (followed by a turning spinner character).
constexpr const char* kChooserTitle = "Доступные терминалы";
constexpr const char* kChooserSearchTitle = "Поиск терминалов ";

// The open chooser's widgets, found by title and type.
struct ChooserView {
    GtkWidget* dialog = nullptr;
    GtkTreeView* list = nullptr;
    GtkComboBox* combo = nullptr;
    GtkWidget* ok = nullptr;
    GtkWidget* refresh = nullptr;
    GtkWidget* cancel = nullptr;

    static ChooserView find() {
        ChooserView v;
        v.dialog = guitest::findWindow(kChooserTitle);
        if (v.dialog == nullptr)
            v.dialog = guitest::findWindow(kChooserSearchTitle);
        if (v.dialog == nullptr)
            return v;
        auto views = guitest::findAll(v.dialog, GTK_TYPE_TREE_VIEW);
        auto combos = guitest::findAll(v.dialog, GTK_TYPE_COMBO_BOX);
        v.list = views.empty() ? nullptr : GTK_TREE_VIEW(views[0]);
        v.combo = combos.empty() ? nullptr : GTK_COMBO_BOX(combos[0]);
        v.ok = guitest::findButton(v.dialog, "Ок");
        v.refresh = guitest::findButton(v.dialog, "Обновить");
        v.cancel = guitest::findButton(v.dialog, "Отмена");
        return v;
    }
    bool complete() const { return dialog && list && combo && ok && refresh && cancel; }
    std::string title() const { return gtk_window_get_title(GTK_WINDOW(dialog)); }
    std::vector<std::vector<std::string>> rows() const { return guitest::rows(gtk_tree_view_get_model(list), 3); }
    // No search runs and the list shows its rows.
    bool idle() const { return title() == kChooserTitle && gtk_widget_get_sensitive(refresh) && gtk_widget_get_sensitive(ok); }
    int rowOf(const std::string& serial) const {
        const auto r = rows();
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i][2] == serial)
                return static_cast<int>(i);
        return -1;
    }
    void select(int row) const {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), path);
        gtk_tree_path_free(path);
    }
    int selectedRow() const {
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(list), &model, &iter))
            return -1;
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        const int row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        return row;
    }
};

}  // namespace guitest
