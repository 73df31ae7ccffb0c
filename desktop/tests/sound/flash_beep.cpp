// vx-flash-beep <x> <y> <width> <height>: a black window that, for each line on stdin, turns white
// and at once plays a 50 ms 2 kHz beep on the default output, then turns black again. Prints its
// window id once it is mapped; ends at the end of stdin. For tests of sound and picture in sync.
#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int k_rate = 48'000;

void paint(Display* display, Window window, unsigned long colour) {
    XSetWindowBackground(display, window, colour);
    XClearWindow(display, window);
    XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: vx-flash-beep <x> <y> <width> <height>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int screen = DefaultScreen(display);
    Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), std::atoi(argv[1]), std::atoi(argv[2]),
                            static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4])), 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "Flash");
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    paint(display, window, BlackPixel(display, screen));

    // A short buffer, so the beep is heard when it is written rather than a buffer later.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, k_rate, 2};
    pa_buffer_attr buffer{static_cast<std::uint32_t>(-1), 480 * 8, static_cast<std::uint32_t>(-1), 0,
                          static_cast<std::uint32_t>(-1)};
    int error = 0;
    pa_simple* output =
        pa_simple_new(nullptr, "vx-flash-beep", PA_STREAM_PLAYBACK, nullptr, "beep", &spec, nullptr, &buffer, &error);
    if (!output) {
        std::fprintf(stderr, "vx-flash-beep: %s\n", pa_strerror(error));
        return 1;
    }
    std::vector<float> beep(static_cast<std::size_t>(k_rate / 20) * 2);
    for (std::size_t i = 0; i < beep.size() / 2; ++i)
        beep[2 * i] = beep[2 * i + 1] =
            0.5f * static_cast<float>(std::sin(2 * M_PI * 2000 * static_cast<double>(i) / k_rate));
    std::vector<float> quiet(static_cast<std::size_t>(k_rate / 100) * 2, 0.0f);
    // Silence first keeps the stream running, so the beep does not wait for the stream to start.
    pa_simple_write(output, quiet.data(), quiet.size() * sizeof(float), &error);

    std::printf("0x%lx\n", window);
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        paint(display, window, WhitePixel(display, screen));
        pa_simple_write(output, beep.data(), beep.size() * sizeof(float), &error);
        pa_simple_drain(output, &error);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        paint(display, window, BlackPixel(display, screen));
        std::printf("flashed\n");
        std::fflush(stdout);
    }
    pa_simple_free(output);
    XCloseDisplay(display);
    return 0;
}
