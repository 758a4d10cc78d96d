// Xlib queries and messages for the end-to-end tests.

#include "x_client.h"

#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Windows of the program under test come and go between two requests; a
// request about a window already gone is no failure of the test.
int ignore_error(Display *, XErrorEvent *) {
    // Xlib ignores the handler's return value. Returning at all, instead of exiting as the default
    // handler does, keeps the test running after errors such as BadWindow.
    return 0;
}

}  // namespace

// XOpenDisplay gives null when the display cannot be reached; connected() reports that and the
// destructor skips the close.
XClient::XClient(const std::string &display) : display_(XOpenDisplay(display.c_str())) {
    // The error handler is process-wide in Xlib, so it covers every display this process opens,
    // not only this one.
    XSetErrorHandler(ignore_error);
}

XClient::~XClient() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

namespace {

// Time between two checks of a condition in wait_until.
constexpr int kPollMs = 50;

// The children of the root window, freed with the object.
class TopLevels {
   public:
    explicit TopLevels(Display *display) {
        Window root, parent;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &windows_, &count_)) {
            windows_ = nullptr;
            count_ = 0;
        }
    }
    ~TopLevels() {
        if (windows_ != nullptr) {
            XFree(windows_);
        }
    }
    // Copies are deleted so the array is passed to XFree exactly once.
    TopLevels(const TopLevels &) = delete;
    TopLevels &operator=(const TopLevels &) = delete;

    // begin and end let a range-for walk the windows straight from the Xlib array.
    const Window *begin() const { return windows_; }
    const Window *end() const { return windows_ + count_; }

   private:
    Window *windows_ = nullptr;
    unsigned int count_ = 0;
};

// The condition is checked before any deadline test, so it runs at least once even with a timeout
// of 0. After the last sleep it is checked once more, so a wait can run up to kPollMs past
// timeout_ms.
bool wait_until(int timeout_ms, const std::function<bool()> &condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return true;
}

}  // namespace

WindowState XClient::find(const std::string &title) {
    WindowState found;
    for (Window window : TopLevels(display_)) {
        char *name = nullptr;
        // Windows without a WM_NAME give zero or a null name and are passed over.
        if (!XFetchName(display_, window, &name) || name == nullptr) {
            continue;
        }
        bool same = title == name;
        XFree(name);
        XWindowAttributes attributes;
        if (!same || !XGetWindowAttributes(display_, window, &attributes)) {
            continue;
        }
        bool viewable = attributes.map_state == IsViewable;
        // A match is replaced only by a viewable one while the kept match is not viewable. For
        // example, with an unmapped A, then viewable B and C of the same title, B is returned.
        if (found.id != 0 && (found.viewable || !viewable)) {
            continue;
        }
        // x and y are relative to the parent, here the root, since only root children are walked.
        found = {window, viewable, attributes.x, attributes.y, attributes.width, attributes.height};
    }
    return found;
}

// On timeout this returns the last find: id 0 if no window had the title, or a matching window
// that is not viewable.
WindowState XClient::wait_for_viewable(const std::string &title, int timeout_ms) {
    WindowState state;
    wait_until(timeout_ms, [&] {
        state = find(title);
        return state.viewable;
    });
    return state;
}

// Also true when the window still exists but is unmapped.
bool XClient::wait_until_gone(const std::string &title, int timeout_ms) {
    return wait_until(timeout_ms, [&] { return !find(title).viewable; });
}

// Every viewable child of the root counts, whatever its title.
int XClient::viewable_count() {
    int count = 0;
    for (Window window : TopLevels(display_)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) &&
            attributes.map_state == IsViewable) {
            ++count;
        }
    }
    return count;
}

bool XClient::wait_for_viewable_count(int count, int timeout_ms) {
    return wait_until(timeout_ms, [&] { return viewable_count() >= count; });
}

void XClient::send_delete(Window window) {
    // Zeroed first so the fields not set here, data.l[2] onward among them, go out as 0.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created the window, not to the
    // window's listeners.
    XSendEvent(display_, window, False, NoEventMask, &event);
    // Flushed now, because the caller may only poll afterwards and the message must not wait in
    // the output buffer.
    XFlush(display_);
}
