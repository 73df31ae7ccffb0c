// vx-moving-screen root|root-named|window [fps [log]]: a photo-like picture over the whole screen that scrolls a few
// pixels to the left at every frame, with the frame's number burnt into its top-left corner as 16
// cells of 32 x 32 pixels (the first always white, the last always black, the 14 between them the
// number, most significant first; white = 1). So any picture of the screen tells which frame it shows.
//
// "root" paints the picture as the root window's own background (as xsetroot or `display -window root`
// set a wallpaper: a background pixmap, no wallpaper property), "root-named" names it in the wallpaper
// property too (as feh does, and as compositing managers read it), "window" paints it in a window of
// its own at the bottom of the stack. Prints "ready" once the first frame shows; ends at the end of
// stdin. The log, when named, gets "number microseconds" for each frame once the server shows it, on
// the monotonic clock: when each frame was on the screen, for a check that needs no grab of it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/x11/x11.hpp"

namespace {

constexpr unsigned kPeriod = 2048;  // the texture repeats across this many columns
constexpr unsigned kStep = 9;       // columns scrolled per frame
constexpr unsigned kCell = 32;

// Smooth colour fields at several scales plus a fine grain, as a photograph has: all of it periodic in
// x, so the scroll wraps without a seam.
std::uint32_t texel(unsigned x, unsigned y) {
    const double u = 2.0 * M_PI * x / kPeriod, v = y / 1080.0;
    auto wave = [&](double a, double fx, double fy, double phase) { return a * std::sin(fx * u + fy * v + phase); };
    const std::uint32_t grain_seed = (x % kPeriod / 4) * 2654435761u ^ (y / 4) * 40503u;
    const double grain = static_cast<double>((grain_seed >> 13) % 25) - 12.0;
    const double r = 120 + wave(70, 3, 4.0, 0.3) + wave(30, 11, 9.0, 1.1) + wave(14, 37, 23.0, 2.0) + grain;
    const double g = 110 + wave(60, 2, 7.0, 2.1) + wave(35, 13, 5.0, 0.4) + wave(12, 41, 31.0, 1.5) + grain;
    const double b = 100 + wave(65, 5, 3.0, 4.2) + wave(25, 7, 13.0, 2.7) + wave(15, 29, 19.0, 0.9) + grain;
    auto clamp = [](double c) { return static_cast<std::uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode != "root" && mode != "root-named" && mode != "window") {
        std::fprintf(stderr, "usage: vx-moving-screen root|root-named|window [fps [log]]\n");
        return 2;
    }
    const bool on_root = mode != "window";
    const bool named = mode == "root-named";
    const int fps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    FILE* shown_log = argc > 3 ? std::fopen(argv[3], "w") : nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const auto width = static_cast<unsigned>(DisplayWidth(display, screen));
    const auto height = static_cast<unsigned>(DisplayHeight(display, screen));
    const auto depth = static_cast<unsigned>(DefaultDepth(display, screen));
    Visual* visual = DefaultVisual(display, screen);

    // The texture once on the server, wide enough that every frame is one copy out of it.
    const unsigned texture_width = kPeriod + width;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(texture_width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < texture_width; ++x) pixels[std::size_t{y} * texture_width + x] = texel(x, y);
    const Pixmap texture = XCreatePixmap(display, root, texture_width, height, depth);
    GC gc = XCreateGC(display, texture, 0, nullptr);
    {
        vx::platform::x11::Image image(XCreateImage(
            display, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), texture_width, height, 32, 0));
        for (unsigned top = 0; top < height; top += 64)
            XPutImage(display, texture, gc, image.get(), 0, static_cast<int>(top), 0, static_cast<int>(top),
                      texture_width, std::min(64u, height - top));
        image->data = nullptr;  // the vector owns the pixels
    }

    Window window = None;
    if (!on_root) {
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = None;
        window = XCreateWindow(display, root, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixmap, &attributes);
        XStoreName(display, window, "vx-moving-screen");
        const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        for (XEvent event;;) {
            XNextEvent(display, &event);
            if (event.type == MapNotify) break;
        }
    }
    // Two frames in turn: the one shown is never the one being drawn.
    const Pixmap frames[2] = {XCreatePixmap(display, root, width, height, depth),
                              XCreatePixmap(display, root, width, height, depth)};

    unsigned long number = 0;
    auto paint = [&] {
        // Each frame is drawn out of sight and then shown by one request, so no picture of the screen
        // ever holds half of one.
        const Pixmap frame = frames[number % 2];
        const int offset = static_cast<int>((number * kStep) % kPeriod);
        XCopyArea(display, texture, frame, gc, offset, 0, width, height, 0, 0);
        for (unsigned cell = 0; cell < 16; ++cell) {
            const bool white = cell == 0 || (cell < 15 && ((number >> (14 - cell)) & 1));
            XSetForeground(display, gc, white ? WhitePixel(display, screen) : BlackPixel(display, screen));
            XFillRectangle(display, frame, gc, static_cast<int>(kCell + cell * kCell), static_cast<int>(kCell), kCell,
                           kCell);
        }
        if (named) {
            for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
                XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&frame), 1);
        }
        if (on_root) {
            XSetWindowBackgroundPixmap(display, root, frame);
            XClearWindow(display, root);
        } else {
            XCopyArea(display, frame, window, gc, 0, 0, width, height, 0, 0);
        }
        XSync(display, False);
        if (shown_log) {
            const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            std::fprintf(shown_log, "%lu %lld\n", number, static_cast<long long>(at.count()));
            std::fflush(shown_log);
        }
        ++number;
    };
    paint();
    std::printf("ready\n");
    std::fflush(stdout);

    const auto interval = std::chrono::microseconds(1'000'000 / fps);
    auto next = std::chrono::steady_clock::now() + interval;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        if (::poll(&input, 1, static_cast<int>(std::max<long long>(0, left.count()))) < 0) break;
        if (input.revents) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
        if (std::chrono::steady_clock::now() < next) continue;
        paint();
        next += interval;
        while (XPending(display)) {
            XEvent ignored;
            XNextEvent(display, &ignored);
        }
    }
    XCloseDisplay(display);
    return 0;
}
