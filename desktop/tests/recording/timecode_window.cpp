// vx-timecode-window <x> <y> <width> <height> [still]: a window that shows, 60 times a second, the
// milliseconds since it opened as 16 black-or-white cells across its top half (most significant
// first), and a bar that moves along its bottom half. "still" paints once and never again. Prints
// its window id once it is mapped, and on stderr "origin <ms>", the instant the time code counts
// from in CLOCK_MONOTONIC milliseconds; ends at the end of stdin or when its window is closed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: vx-timecode-window <x> <y> <width> <height> [still]\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[3])),
                   height = static_cast<unsigned>(std::atoi(argv[4]));
    const bool still = argc > 5 && std::strcmp(argv[5], "still") == 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0,
                                        BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "Timecode");
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display, window, &hints);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    std::printf("%lu\n", window);
    std::fflush(stdout);

    GC gc = XCreateGC(display, window, 0, nullptr);
    const auto opened = std::chrono::steady_clock::now();
    std::fprintf(stderr, "origin %lld\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(opened.time_since_epoch()).count()));
    std::fflush(stderr);
    auto paint = [&] {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened).count();
        const unsigned cell = width / 16;
        for (unsigned i = 0; i < 16; ++i) {
            bool bit = (ms >> (15 - i)) & 1;
            XSetForeground(display, gc, bit ? WhitePixel(display, screen) : BlackPixel(display, screen));
            XFillRectangle(display, window, gc, static_cast<int>(i * cell), 0, cell, height / 2);
        }
        XSetForeground(display, gc, BlackPixel(display, screen));
        XFillRectangle(display, window, gc, 0, static_cast<int>(height / 2), width, height - height / 2);
        XSetForeground(display, gc, 0x3070ff);
        XFillRectangle(display, window, gc, static_cast<int>((ms / 4) % width), static_cast<int>(height / 2), 24,
                       height - height / 2);
        XFlush(display);
    };
    paint();
    pollfd watch[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_window) {
                XCloseDisplay(display);
                return 0;
            }
            if (event.type == Expose && still) paint();
        }
        if (::poll(watch, 2, still ? -1 : 16) < 0) break;
        if (watch[1].revents) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
        if (!still) paint();
    }
    XCloseDisplay(display);
    return 0;
}
