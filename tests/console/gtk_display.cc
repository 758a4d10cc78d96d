// The toolkit on a private X server for in-process tests.

#include "gtk_display.h"

#include <cstdlib>

#include "xvfb_server.h"

namespace {

constexpr guint kLoopTimeoutMs = 20000;

}  // namespace

const std::string &test_display() {
    static XvfbServer server;
    return server.display();
}

void use_gtk_display() {
    if (gdk_display_get_default() != nullptr) {
        return;
    }
    setenv("DISPLAY", test_display().c_str(), 1);
    gtk_init(nullptr, nullptr);
}

void run_pending_events() {
    // Also lets the server answer, so that windows are mapped and sized.
    gdk_flush();
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

std::vector<GtkWidget *> visible_windows(const std::string &title) {
    std::vector<GtkWidget *> found;
    GList *windows = gtk_window_list_toplevels();
    for (GList *link = windows; link != nullptr; link = link->next) {
        GtkWindow *window = GTK_WINDOW(link->data);
        const gchar *its_title = gtk_window_get_title(window);
        if (its_title != nullptr && title == its_title && GTK_WIDGET_VISIBLE(window)) {
            found.push_back(GTK_WIDGET(window));
        }
    }
    g_list_free(windows);
    // The toolkit lists the newest first.
    return std::vector<GtkWidget *>(found.rbegin(), found.rend());
}

void close_window(GtkWidget *window) {
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(window->window));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

namespace {

struct LoopRun {
    const std::function<void()> *action;
    bool ended_by_action = true;
    guint marker = 0;
};

// Runs after the action's own iteration; the loop ended there if the
// action asked it to, so reaching this means it did not.
gboolean on_marker(gpointer data) {
    auto *run = static_cast<LoopRun *>(data);
    run->ended_by_action = false;
    run->marker = 0;
    gtk_main_quit();
    return FALSE;
}

gboolean on_action(gpointer data) {
    auto *run = static_cast<LoopRun *>(data);
    (*run->action)();
    run->marker = g_idle_add_full(G_PRIORITY_LOW, on_marker, run, nullptr);
    return FALSE;
}

gboolean on_loop_timeout(gpointer) {
    abort();  // a hung main loop would hang the whole test run
}

}  // namespace

bool ends_main_loop(const std::function<void()> &action) {
    LoopRun run{&action};
    g_idle_add(on_action, &run);
    guint watchdog = g_timeout_add(kLoopTimeoutMs, on_loop_timeout, nullptr);
    gtk_main();
    g_source_remove(watchdog);
    if (run.marker != 0) {
        g_source_remove(run.marker);
    }
    return run.ended_by_action;
}

std::string label_text(GtkWidget *widget) {
    if (GTK_IS_BIN(widget)) {
        widget = gtk_bin_get_child(GTK_BIN(widget));
    }
    if (widget == nullptr || !GTK_IS_LABEL(widget)) {
        return "";
    }
    return gtk_label_get_text(GTK_LABEL(widget));
}

std::string tab_text(GtkWidget *notebook, int page) {
    GtkNotebook *pages = GTK_NOTEBOOK(notebook);
    return label_text(gtk_notebook_get_tab_label(pages, gtk_notebook_get_nth_page(pages, page)));
}
