// More ways for in-process console tests to drive the toolkit (beside
// gtk_display.h): the main loop run until something happens, scenarios in a
// process of their own, the message boxes and widgets a window holds, and a
// private home directory.
#ifndef DORV_TESTS_GUI_SESSION_H
#define DORV_TESTS_GUI_SESSION_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "gtk_display.h"
#include "test_files.h"

// Runs scenario in a child process of its own, on the test program's X
// server with its own gtk_init, and expects it to pass: for code whose
// globals and timers live as long as the program does.
void run_in_own_process(const std::function<void()> &scenario);

// Runs the main loop's iterations until done() holds or timeout_ms have
// passed; returns done()'s last value.
bool run_until(const std::function<bool()> &done, int timeout_ms);
void run_for(int milliseconds);

// The texts of the visible "Warning" boxes, oldest first.
std::vector<std::string> message_texts();

// Destroys the "Warning" boxes without closing them, so that closing cannot
// end a main loop; the next test starts with none.
void close_message_boxes();

// The widget and its descendants of the given type, in the order of the
// widget tree; the first of them for which match holds.
std::vector<GtkWidget *> find_widgets(GtkWidget *widget, GType type);
GtkWidget *find_widget(GtkWidget *widget, GType type,
                       const std::function<bool(GtkWidget *)> &match = nullptr);
GtkWidget *find_button(GtkWidget *widget, const std::string &label);

// A fresh directory that HOME names while the object lives.
class TemporaryHome {
   public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    const std::string &path() const { return path_; }
    std::string rc_path() const { return path_ + "/.dorvadminrc"; }

   private:
    std::string path_;
};

#endif
