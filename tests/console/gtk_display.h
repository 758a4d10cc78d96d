// In-process console tests: the toolkit on a private X server, and ways to
// drive it as a user would.
#ifndef DORV_TESTS_GTK_DISPLAY_H
#define DORV_TESTS_GTK_DISPLAY_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

// The test program's private X server, started at the first call.
const std::string &test_display();

// Initialises the toolkit on that server, once per test program.
void use_gtk_display();

// Runs the main loop's iterations until nothing is pending.
void run_pending_events();

// Top-level windows with this title that are visible, oldest first.
std::vector<GtkWidget *> visible_windows(const std::string &title);

// Closes a window as the window manager's close button does.
void close_window(GtkWidget *window);

// Runs the main loop around action; true when the action made the loop end.
bool ends_main_loop(const std::function<void()> &action);

// The text of a label, or of the label inside a button or item.
std::string label_text(GtkWidget *widget);

// The text of a notebook page's tab.
std::string tab_text(GtkWidget *notebook, int page);

#endif
