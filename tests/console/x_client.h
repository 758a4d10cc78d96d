// Looks at a display from outside, as a window manager would.
#ifndef DORV_TESTS_X_CLIENT_H
#define DORV_TESTS_X_CLIENT_H

#include <X11/Xlib.h>

#include <string>

struct WindowState {
    Window id = 0;  // 0: no such window
    bool viewable = false;
    int x = 0, y = 0, width = 0, height = 0;
};

class XClient {
   public:
    explicit XClient(const std::string &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool connected() const { return display_ != nullptr; }
    // The top-level window with exactly this title; a viewable one first.
    WindowState find(const std::string &title);
    // Polls up to timeout_ms for a viewable window with this title.
    WindowState wait_for_viewable(const std::string &title, int timeout_ms);
    // Polls up to timeout_ms until no viewable window has this title.
    bool wait_until_gone(const std::string &title, int timeout_ms);
    // How many top-level windows are viewable, menus included.
    int viewable_count();
    // Polls up to timeout_ms until at least count windows are viewable.
    bool wait_for_viewable_count(int count, int timeout_ms);
    // The window manager's close: a WM_DELETE_WINDOW message.
    void send_delete(Window window);

    Display *display() const { return display_; }

   private:
    Display *display_;
};

#endif
