// A stand-in for the window manager in black-box runs under Xvfb (which has none):
//   x_window id TITLE      prints the id of the top-level window titled TITLE
//   x_window close TITLE   asks it to close the way a window manager does (WM_DELETE_WINDOW)
// Exit status 0 when the window was found on screen, 1 when not, 2 on a usage or display error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

bool viewable(Display* dpy, Window w) {
    XWindowAttributes attrs;
    return XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable;
}

// Only windows on screen count: Qt names hidden windows (the closed splash) after the program.
std::optional<Window> find_window(Display* dpy, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        const bool hit = title == name;
        XFree(name);
        if (hit && viewable(dpy, w))
            return w;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i)
        found = find_window(dpy, children[i], title);
    if (children)
        XFree(children);
    return found;
}

void send_close(Display* dpy, Window w) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "id") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: x_window id|close TITLE\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_window: cannot open the display\n");
        return 2;
    }
    const std::optional<Window> w = find_window(dpy, DefaultRootWindow(dpy), argv[2]);
    if (w) {
        if (std::strcmp(argv[1], "id") == 0)
            std::printf("0x%lx\n", static_cast<unsigned long>(*w));
        else
            send_close(dpy, *w);
    }
    XCloseDisplay(dpy);
    return w ? 0 : 1;
}
