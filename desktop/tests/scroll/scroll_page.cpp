// vx-scroll-page: a window over a tall generated page that scrolls a fixed number of rows per wheel
// click, for the live scrolling-capture tests. It writes the whole page as its ground-truth PNG, then
// shows the window and prints "ready" once it is drawn.
//
//   vx-scroll-page --truth <png> [--x 100 --y 100 --width 400 --height 300 --page 2400 --step 40]
//                  [--deaf]  (ignores clicks other clients send to it; only real or XTest clicks scroll it)
// Each click it takes is counted on stdout ("scrolled <offset>").
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/tests/scroll/synthetic_page.hpp"

namespace {

using vx::scroll::testing::make_page;
using vx::scroll::testing::Page;

bool write_png(const char* path, const Page& page) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = page.width;
    image.height = page.height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path, 0, page.pixels.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* truth = nullptr;
    int x = 100, y = 100;
    unsigned width = 400, height = 300, page_rows = 2400, step = 40;
    bool deaf = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto next = [&]() { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--truth") truth = next();
        else if (arg == "--x") x = std::atoi(next());
        else if (arg == "--y") y = std::atoi(next());
        else if (arg == "--width") width = static_cast<unsigned>(std::atoi(next()));
        else if (arg == "--height") height = static_cast<unsigned>(std::atoi(next()));
        else if (arg == "--page") page_rows = static_cast<unsigned>(std::atoi(next()));
        else if (arg == "--step") step = static_cast<unsigned>(std::atoi(next()));
        else if (arg == "--deaf") deaf = true;
    }
    if (!truth || height > page_rows) {
        std::fprintf(stderr, "usage: vx-scroll-page --truth <png> [...]\n");
        return 2;
    }
    const Page page = make_page(width, page_rows, 7);
    if (!write_png(truth, page)) return 1;

    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0, 0, 0);
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = static_cast<int>(width);
    hints.min_height = hints.max_height = static_cast<int>(height);
    XSetWMNormalHints(display, window, &hints);
    XStoreName(display, window, "Scroll fixture");
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, ExposureMask | ButtonPressMask);
    XMapWindow(display, window);

    // The window's pixels as the server wants them (BGRX on a 24-bit TrueColor screen).
    std::vector<char> data(std::size_t{width} * height * 4);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 data.data(), width, height, 32, 0);
    GC gc = DefaultGC(display, screen);
    // Drawn off screen first: Xlib splits an image of more than 256 KB into several requests, and a
    // grab that came between them would see a window half at the old offset and half at the new one.
    // One copy from the pixmap reaches the window in a single request, as a double-buffered toolkit's.
    const Pixmap back =
        XCreatePixmap(display, window, width, height, static_cast<unsigned>(DefaultDepth(display, screen)));
    unsigned offset = 0;
    bool ready = false;
    auto draw = [&] {
        for (unsigned r = 0; r < height; ++r) {
            const std::uint8_t* source = page.row(offset + r);
            char* target = data.data() + std::size_t{r} * width * 4;
            for (unsigned c = 0; c < width; ++c) {
                target[c * 4 + 0] = static_cast<char>(source[c * 4 + 2]);
                target[c * 4 + 1] = static_cast<char>(source[c * 4 + 1]);
                target[c * 4 + 2] = static_cast<char>(source[c * 4 + 0]);
                target[c * 4 + 3] = 0;
            }
        }
        XPutImage(display, back, gc, image, 0, 0, 0, 0, width, height);
        XCopyArea(display, back, window, gc, 0, 0, width, height, 0, 0);
        XSync(display, False);
    };
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            draw();
            if (!ready) {
                ready = true;
                std::printf("ready\n");
                std::fflush(stdout);
            }
        } else if (event.type == ButtonPress) {
            if (deaf && event.xbutton.send_event) continue;
            const unsigned most = page_rows - height;
            if (event.xbutton.button == 5) offset = std::min(most, offset + step);
            else if (event.xbutton.button == 4) offset = offset > step ? offset - step : 0;
            else continue;
            draw();
            std::printf("scrolled %u\n", offset);
            std::fflush(stdout);
        }
    }
}
