// Test helper: opens X windows with given titles, colours, places, states and icons, prints each
// window's id once it is on screen, and keeps them until its standard input closes.
//
//   vx-x-windows 'Title|rrggbb|x|y|width|height|flags' ...
// flags, comma-separated: above, skip (skip the task bar), utility, transient (for the previous
// window), minimised, unmapped, icon (32 and 128 pixel icons), badicon (a size the data lacks),
// noclass (no WM_CLASS), nopid (no _NET_WM_PID, as many X programs), border=N (an X border N pixels wide).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, by);) parts.push_back(part);
    return parts;
}

bool has(const std::string& flags, const char* flag) {
    for (const auto& f : split(flags, ',')) {
        if (f == flag) return true;
    }
    return false;
}

// The number of a `name=N` flag, 0 without one.
unsigned number_flag(const std::string& flags, const std::string& name) {
    for (const auto& f : split(flags, ',')) {
        if (f.starts_with(name + "=")) return static_cast<unsigned>(std::atoi(f.c_str() + name.size() + 1));
    }
    return 0;
}

void set_atoms(Display* d, Window w, const char* property, const std::vector<const char*>& values) {
    std::vector<Atom> atoms;
    atoms.reserve(values.size());
    for (const char* v : values) atoms.push_back(XInternAtom(d, v, False));
    XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void add_icon(std::vector<long>& data, long size, unsigned long argb) {
    data.push_back(size);
    data.push_back(size);
    for (long i = 0; i < size * size; ++i) data.push_back(static_cast<long>(argb));
}

}  // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    const long pid = getpid();
    std::vector<Window> windows;
    std::vector<std::string> flags_of;
    for (int i = 1; i < argc; ++i) {
        const auto parts = split(argv[i], '|');
        if (parts.size() < 6) return 2;
        const std::string flags = parts.size() > 6 ? parts[6] : "";
        const unsigned long colour = std::strtoul(parts[1].c_str(), nullptr, 16);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = colour;
        attributes.border_pixel = 0;
        const Window w =
            XCreateWindow(d, root, std::atoi(parts[2].c_str()), std::atoi(parts[3].c_str()),
                          static_cast<unsigned>(std::atoi(parts[4].c_str())),
                          static_cast<unsigned>(std::atoi(parts[5].c_str())), number_flag(flags, "border"),
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWBorderPixel, &attributes);
        XStoreName(d, w, parts[0].c_str());
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(parts[0].data()),
                        static_cast<int>(parts[0].size()));
        if (!has(flags, "nopid"))
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        XClassHint hint{const_cast<char*>("vx-x-windows"), const_cast<char*>("VxXWindows")};
        if (!has(flags, "noclass")) XSetClassHint(d, w, &hint);
        // Keep the requested place: the window manager honours a position the program asked for.
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = std::atoi(parts[2].c_str());
        size.y = std::atoi(parts[3].c_str());
        XSetWMNormalHints(d, w, &size);
        std::vector<const char*> states;
        if (has(flags, "above")) states.push_back("_NET_WM_STATE_ABOVE");
        if (has(flags, "skip")) states.push_back("_NET_WM_STATE_SKIP_TASKBAR");
        if (!states.empty()) set_atoms(d, w, "_NET_WM_STATE", states);
        if (has(flags, "utility")) set_atoms(d, w, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});
        if (has(flags, "transient") && !windows.empty()) XSetTransientForHint(d, w, windows.back());
        if (has(flags, "icon") || has(flags, "badicon")) {
            std::vector<long> icon;
            if (has(flags, "badicon")) {
                icon = {1000, 1000, 1, 2, 3};
            } else {
                add_icon(icon, 32, 0xffff0000);
                add_icon(icon, 128, 0x8000ff00);
            }
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
        }
        if (has(flags, "minimised")) {
            XWMHints hints{};
            hints.flags = StateHint;
            hints.initial_state = IconicState;
            XSetWMHints(d, w, &hints);
        }
        if (!has(flags, "unmapped")) XMapWindow(d, w);
        windows.push_back(w);
        flags_of.push_back(flags);
    }
    XSync(d, False);
    for (std::size_t i = 0; i < windows.size(); ++i)
        std::printf("%s %lu\n", split(argv[i + 1], '|')[0].c_str(), windows[i]);
    std::fflush(stdout);
    // Stay until the test closes our input; the server paints the backgrounds itself.
    pollfd input{0, POLLIN, 0};
    char buffer[64];
    while (true) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
        }
        if (poll(&input, 1, 100) > 0 && read(0, buffer, sizeof buffer) <= 0) break;
    }
    XCloseDisplay(d);
}
