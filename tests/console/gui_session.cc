// Driving the console's widgets in process.

#include "gui_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kScenarioLimitSeconds = 60;

void collect_tree(GtkWidget *widget, std::vector<GtkWidget *> &found) {
    found.push_back(widget);
    if (!GTK_IS_CONTAINER(widget)) {
        return;
    }
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *child = children; child != nullptr; child = child->next) {
        collect_tree(GTK_WIDGET(child->data), found);
    }
    g_list_free(children);
}

}  // namespace

void run_in_own_process(const std::function<void()> &scenario) {
    // A child would share the parent's X connection.
    ASSERT_EQ(gdk_display_get_default(), nullptr) << "the toolkit already runs in this process";
    setenv("DISPLAY", test_display().c_str(), 1);
    // Buffered output is flushed before fork so that the child does not print it a second time.
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        // If the scenario hangs, SIGALRM kills the child, and the parent then sees a status other
        // than a clean exit.
        alarm(kScenarioLimitSeconds);
        if (gtk_init_check(nullptr, nullptr)) {
            scenario();
        } else {
            ADD_FAILURE() << "no connection to " << test_display();
        }
        std::fflush(nullptr);
        // _exit: the X server belongs to the parent, whose exit ends it.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the scenario failed in its own process (status " << status << ")";
}

// Pumps events and checks done every 5 ms; done is checked before the deadline, so a timeout of 0
// still gives one pump and one check.
bool run_until(const std::function<bool()> &done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        run_pending_events();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        g_usleep(5000);
    }
}

void run_for(int milliseconds) {
    // The predicate is never true, so events are pumped for the whole duration.
    run_until([] { return false; }, milliseconds);
}

std::vector<std::string> message_texts() {
    std::vector<std::string> texts;
    for (GtkWidget *box : visible_windows("Warning")) {
        // A window is a GtkBin, so label_text reads the label that is the box's direct child.
        texts.push_back(label_text(box));
    }
    return texts;
}

void close_message_boxes() {
    for (GtkWidget *box : visible_windows("Warning")) {
        // Destroys the boxes directly rather than sending a delete event as close_window does.
        gtk_widget_destroy(box);
    }
}

// Walks the tree depth first from widget itself, so the root can be a match and the results come
// in that order.
std::vector<GtkWidget *> find_widgets(GtkWidget *widget, GType type) {
    std::vector<GtkWidget *> tree;
    collect_tree(widget, tree);
    std::vector<GtkWidget *> found;
    for (GtkWidget *candidate : tree) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(candidate, type)) {
            found.push_back(candidate);
        }
    }
    return found;
}

GtkWidget *find_widget(GtkWidget *widget, GType type,
                       const std::function<bool(GtkWidget *)> &match) {
    for (GtkWidget *candidate : find_widgets(widget, type)) {
        // An empty match accepts the first widget of the type.
        if (!match || match(candidate)) {
            return candidate;
        }
    }
    return nullptr;
}

GtkWidget *find_button(GtkWidget *widget, const std::string &label) {
    return find_widget(widget, GTK_TYPE_BUTTON,
                       [&label](GtkWidget *button) { return label_text(button) == label; });
}

TemporaryHome::TemporaryHome() {
    char pattern[] = "/tmp/dorv-home.XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
        // mkdtemp rewrites the XXXXXX in pattern with the unique suffix of the directory it
        // created.
        path_ = pattern;
    }
    setenv("HOME", path_.c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    std::error_code ignored;
    // The error_code overload keeps removal from throwing inside a destructor.
    std::filesystem::remove_all(path_, ignored);
    // HOME is unset rather than restored to any earlier value.
    unsetenv("HOME");
}
