// The menu bar of the main window, built by an item factory from its table.

#include "main_menu.h"

#include <iterator>

#include "about_window.h"
#include "main_window.h"
#include "options_dialog.h"
#include "server_control.h"

namespace {

// The toolkit's entry fields predate const; it only reads them.
gchar *text(const char *literal) {
    return const_cast<gchar *>(literal);
}

// Rows without accelerator, with callback action 0.
GtkItemFactoryEntry row(const char *path, const char *type, GtkItemFactoryCallback callback) {
    return GtkItemFactoryEntry{text(path), nullptr, callback, 0, text(type), nullptr};
}

GtkItemFactoryEntry branch(const char *path) {
    return row(path, "<Branch>", nullptr);
}

GtkItemFactoryEntry separator(const char *path) {
    return row(path, "<Separator>", nullptr);
}

// A plain item; item factories take every callback as a plain function
// pointer and call it with (data, action, item).
template <typename Function>
GtkItemFactoryEntry item(const char *path, Function callback) {
    return row(path, nullptr, reinterpret_cast<GtkItemFactoryCallback>(callback));
}

}  // namespace

// The three separators share one path; each still makes its own line.
const GtkItemFactoryEntry main_menu_items[] = {
    branch("/Action"),
    item("/Action/Options", create_options_dialog),
    separator("/Action/sep1"),
    item("/Action/Enable Veldgard", on_enable_clicked),
    item("/Action/Disable Veldgard", on_disable_clicked),
    separator("/Action/sep1"),
    item("/Action/Veldgard Configuration 'Tab'", on_menu_config_tab),
    item("/Action/Veldgard Logs 'Tab'", on_menu_logs_tab),
    separator("/Action/sep1"),
    item("/Action/Exit", on_menu_exit),
    branch("/Help"),
    item("/Help/About Veldgard", create_about_window),
};

const guint main_menu_item_count = std::size(main_menu_items);

void create_main_menu(GtkWidget *window, GtkWidget **menubar) {
    GtkAccelGroup *accel_group = gtk_accel_group_new();
    GtkItemFactory *factory = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<main>", accel_group);
    gtk_item_factory_create_items(factory, main_menu_item_count,
                                  const_cast<GtkItemFactoryEntry *>(main_menu_items), nullptr);
    gtk_window_add_accel_group(GTK_WINDOW(window), accel_group);
    if (menubar != nullptr) {
        *menubar = gtk_item_factory_get_widget(factory, "<main>");
    }
}

void on_menu_config_tab(gpointer, guint, GtkWidget *) {
    gtk_notebook_set_page(GTK_NOTEBOOK(main_notebook), 0);
}

void on_menu_logs_tab(gpointer, guint, GtkWidget *) {
    gtk_notebook_set_page(GTK_NOTEBOOK(main_notebook), 1);
}

void on_menu_exit(gpointer, guint, GtkWidget *) {
    quit_main_loop(nullptr, nullptr);
}
