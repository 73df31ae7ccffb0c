#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/input/wheel.hpp"

namespace vx::platform::input {

namespace {

// X errors on our connections (a window gone before the event reached it) are noted; errors on
// anybody else's connection go to the handler that was there before.
std::mutex g_errors_mutex;
std::set<Display*> g_ours;
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_errors_mutex);
        if (g_ours.contains(display)) return 0;
    }
    return g_previous ? g_previous(display, event) : 0;
}

struct Connection {
    Display* display = nullptr;
    explicit Connection(Display* d) : display(d) {
        if (!display) return;
        static std::once_flag installed;
        std::call_once(installed, [] {
            std::lock_guard lock(g_errors_mutex);
            g_previous = XSetErrorHandler(on_x_error);
        });
        std::lock_guard lock(g_errors_mutex);
        g_ours.insert(display);
    }
    ~Connection() {
        if (!display) return;
        {
            std::lock_guard lock(g_errors_mutex);
            g_ours.erase(display);
        }
        XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

std::atomic<std::uint64_t> g_refused{0};

void name_thread(const std::string& name) {
    // Linux keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

std::uint64_t refused_wheels() { return g_refused.load(); }
void reset_refused_wheels() { g_refused = 0; }

struct Wheel::State {
    explicit State(Display* d) : connection(d) {}
    Connection connection;
    bool xtest = false;
};

Wheel::Wheel(std::unique_ptr<State> state) : state_(std::move(state)) {}
Wheel::~Wheel() = default;

Result<std::unique_ptr<Wheel>> Wheel::open() {
    auto state = std::make_unique<State>(XOpenDisplay(nullptr));
    if (!state->connection.display)
        return std::unexpected(failure(FailureKind::capture, "no X display could be opened"));
    int event = 0, error = 0, major = 0, minor = 0;
    state->xtest = XTestQueryExtension(state->connection.display, &event, &error, &major, &minor) != 0;
    return std::unique_ptr<Wheel>(new Wheel(std::move(state)));
}

std::uint32_t Wheel::send_wheel(std::int32_t units) {
    const WheelClicks clicks = wheel_clicks(units);
    if (clicks.clicks == 0) return 0;
    if (!state_->xtest) {
        g_refused += clicks.clicks;
        return 0;
    }
    auto* display = state_->connection.display;
    std::uint32_t sent = 0;
    for (std::uint32_t i = 0; i < clicks.clicks; ++i) {
        click_notes().note(clicks.button, InjectedClicks::Clock::now());
        if (XTestFakeButtonEvent(display, clicks.button, True, CurrentTime) &&
            XTestFakeButtonEvent(display, clicks.button, False, CurrentTime))
            ++sent;
        else ++g_refused;
    }
    XFlush(display);
    return sent;
}

bool Wheel::post_wheel(std::uint32_t window, std::int32_t units, PhysicalPoint at) {
    const WheelClicks clicks = wheel_clicks(units);
    if (clicks.clicks == 0) return true;
    auto* display = state_->connection.display;
    const Window root = DefaultRootWindow(display);
    int wx = 0, wy = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, root, window, at.x, at.y, &wx, &wy, &child)) return false;
    XEvent event{};
    auto& button = event.xbutton;
    button.display = display;
    button.window = window;
    button.root = root;
    button.subwindow = None;
    button.time = CurrentTime;
    button.x = wx;
    button.y = wy;
    button.x_root = at.x;
    button.y_root = at.y;
    button.same_screen = True;
    button.button = clicks.button;
    bool delivered = true;
    for (std::uint32_t i = 0; i < clicks.clicks; ++i) {
        event.type = ButtonPress;
        button.state = 0;
        delivered = XSendEvent(display, window, True, ButtonPressMask, &event) != 0 && delivered;
        event.type = ButtonRelease;
        button.state = clicks.button == 4 ? Button4Mask : Button5Mask;
        delivered = XSendEvent(display, window, True, ButtonReleaseMask, &event) != 0 && delivered;
    }
    XSync(display, False);
    return delivered;
}

std::optional<PhysicalPoint> Wheel::pointer() {
    auto* display = state_->connection.display;
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask))
        return std::nullopt;
    return PhysicalPoint{x, y};
}

bool Wheel::move_pointer(PhysicalPoint to) {
    auto* display = state_->connection.display;
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, to.x, to.y);
    XSync(display, False);
    auto now = pointer();
    return now && *now == to;
}

bool Wheel::modifiers_down() {
    auto* display = state_->connection.display;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym sym :
         {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Super_L, XK_Super_R}) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) return true;
    }
    return false;
}

std::vector<DisplayRect> Wheel::displays(double scale) {
    auto* display = state_->connection.display;
    const Window root = DefaultRootWindow(display);
    std::vector<DisplayRect> list;
    int event = 0, error = 0;
    if (XRRQueryExtension(display, &event, &error)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; i < count; ++i) {
            const auto& m = monitors[i];
            DisplayRect rect{scale, static_cast<std::uint32_t>(i + 1), m.x, m.y, m.width, m.height};
            if (m.primary) list.insert(list.begin(), rect);
            else list.push_back(rect);
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (list.empty()) {
        const int screen = DefaultScreen(display);
        list.push_back({scale, 1, 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
    }
    return list;
}

namespace {

// The slave devices of XTEST: their presses are injected, by us or by some other client.
std::set<int> xtest_devices(Display* display) {
    std::set<int> ids;
    const Atom xtest_property = XInternAtom(display, "XTEST Device", True);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const auto& d = devices[i];
        if (d.use != XISlavePointer && d.use != XISlaveKeyboard && d.use != XIFloatingSlave) continue;
        bool is_xtest = d.name && std::strstr(d.name, "XTEST") != nullptr;
        if (!is_xtest && xtest_property != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XIGetProperty(display, d.deviceid, xtest_property, 0, 1, False, AnyPropertyType, &type, &format, &items,
                              &after, &data) == Success) {
                is_xtest = type != None;
                if (data) XFree(data);
            }
        }
        if (is_xtest) ids.insert(d.deviceid);
    }
    if (devices) XIFreeDeviceInfo(devices);
    return ids;
}

struct WatchStart {
    std::promise<std::optional<std::string>> started;  // nothing: watching
};

void watch(Display* raw_display, int stop_fd, const MouseWatch::Callback& callback, WatchStart& start) {
    Connection connection(raw_display);
    auto* display = connection.display;
    if (!display) {
        start.started.set_value("no X display could be opened");
        return;
    }
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        start.started.set_value("the X server has no XInput 2");
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    const std::set<int> injected = xtest_devices(display);
    const auto notes = click_notes().subscribe();
    struct Unsubscribe {
        std::shared_ptr<InjectedClicks> notes;
        ~Unsubscribe() { click_notes().unsubscribe(notes); }
    } unsubscribe{notes};
    start.started.set_value(std::nullopt);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            auto& cookie = ev.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != opcode) continue;
            if (!XGetEventData(display, &cookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            const auto button = static_cast<std::uint32_t>(raw->detail);
            const bool from_xtest = injected.contains(raw->sourceid);
            const bool press = cookie.evtype == XI_RawButtonPress;
            XFreeEventData(display, &cookie);
            if (!press) continue;
            const MouseAct act = classify_button(button);
            if (act == MouseAct::other) continue;
            if (from_xtest && notes->claim(button, InjectedClicks::Clock::now())) continue;
            callback(act, button);
        }
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
    }
}

}  // namespace

Result<std::unique_ptr<MouseWatch>> MouseWatch::start(std::string thread_name, Callback callback) {
    std::unique_ptr<MouseWatch> watcher(new MouseWatch());
    watcher->stop_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!watcher->stop_) return std::unexpected(failure(FailureKind::io, std::strerror(errno)));
    auto start = std::make_shared<WatchStart>();
    auto started = start->started.get_future();
    try {
        watcher->thread_ = std::thread(
            [name = std::move(thread_name), fd = watcher->stop_.get(), callback = std::move(callback), start] {
                name_thread(name);
                watch(XOpenDisplay(nullptr), fd, callback, *start);
            });
    } catch (const std::system_error& e) {
        return std::unexpected(failure(FailureKind::io, e.what()));
    }
    if (auto problem = started.get()) {
        watcher->thread_.join();
        return std::unexpected(failure(FailureKind::capture, *problem));
    }
    return watcher;
}

MouseWatch::~MouseWatch() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    (void)!write(stop_.get(), &one, sizeof one);
    thread_.join();
}

void run_glide(const GlideParams& params) {
    name_thread("scroll-glide");
    auto wheel = Wheel::open();
    if (!wheel) return;
    auto& cells = *params.cells;
    const auto displays = (*wheel)->displays(params.scale);
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    auto previous = start;
    double carried = 0;
    const auto centre = params.area.centre();
    const auto target = to_physical_point(displays, centre.x, centre.y);
    for (;;) {
        if (cells.stop_requested) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(16'667'000));
        const auto now = Clock::now();
        if (params.at_pointer) {
            const auto at = (*wheel)->pointer();
            const auto logical = at ? to_logical_point(displays, at->x, at->y) : std::nullopt;
            if (!logical || !params.area.contains(*logical)) {
                cells.away = true;
                cells.steady = false;
                start = previous = now;
                carried = 0;
                continue;
            }
        }
        cells.away = false;
        const double since = std::chrono::duration<double>(now - start).count();
        cells.steady = since >= 0.8;
        const double seconds = std::chrono::duration<double>(now - previous).count();
        const GlideStep step = glide_step(carried, cells.rate.load(), glide_ramp(since), params.speed, seconds);
        carried = step.carried;
        if (step.send != 0) {
            const auto units = static_cast<std::int32_t>(step.send);
            if (params.at_pointer) (*wheel)->send_wheel(units);
            else if (target) (*wheel)->post_wheel(params.window, units, *target);
            cells.sent += step.send;
        }
        previous = now;
    }
}

}  // namespace vx::platform::input
