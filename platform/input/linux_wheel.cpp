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

#include <bit>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "platform/input/wheel.hpp"
#include "platform/process/process.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::input {

namespace {

// A connection of ours: X errors on it (a window gone before the event reached it) are kept by the
// one trap instead of ending the process; errors on other connections go to the toolkit's handler.
struct Connection {
    explicit Connection(Display* d) : owned(x11::adopt(d)), display(owned.get()) {}
    x11::Connection owned;
    Display* display;
};

std::atomic<std::uint64_t> g_refused{0};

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

// What the watcher needs to know of the input devices: which are XTEST's (their presses are injected,
// by us or by some other client) and which valuators of each scroll.
struct Devices {
    std::set<int> xtest;
    std::map<int, std::vector<ScrollAxis>> scroll_axes;
};

bool is_xtest_device(Display* display, const XIDeviceInfo& device, Atom xtest_property) {
    if (device.name && std::strstr(device.name, "XTEST") != nullptr) return true;
    if (xtest_property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(display, device.deviceid, xtest_property, 0, 1, False, AnyPropertyType, &type, &format, &items,
                      &after, &data) != Success)
        return false;
    x11::XMemory<unsigned char> owned(data);
    return type != None;
}

Devices read_devices(Display* display) {
    Devices devices;
    const Atom xtest_property = XInternAtom(display, "XTEST Device", True);
    int count = 0;
    XIDeviceInfo* list = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const auto& d = list[i];
        if (d.use != XISlavePointer && d.use != XISlaveKeyboard && d.use != XIFloatingSlave) continue;
        if (is_xtest_device(display, d, xtest_property)) devices.xtest.insert(d.deviceid);
        for (int c = 0; c < d.num_classes; ++c) {
            if (d.classes[c]->type != XIScrollClass) continue;
            const auto* scroll = reinterpret_cast<const XIScrollClassInfo*>(d.classes[c]);
            devices.scroll_axes[d.deviceid].push_back(
                {scroll->number, scroll->scroll_type == XIScrollTypeHorizontal, scroll->increment});
        }
    }
    if (list) XIFreeDeviceInfo(list);
    return devices;
}

// The person's act a raw event shows, with its button (a scroll valuator's motion as the wheel button
// it amounts to); nothing for everything else.
std::optional<std::pair<MouseAct, std::uint32_t>> raw_act(int evtype, const XIRawEvent& raw, const Devices& devices) {
    if (evtype == XI_RawButtonPress) {
        const auto button = static_cast<std::uint32_t>(raw.detail);
        const MouseAct act = classify_button(button);
        if (act == MouseAct::other) return std::nullopt;
        return std::pair{act, button};
    }
    if (evtype != XI_RawMotion) return std::nullopt;
    auto axes = devices.scroll_axes.find(raw.sourceid);
    if (axes == devices.scroll_axes.end()) axes = devices.scroll_axes.find(raw.deviceid);
    if (axes == devices.scroll_axes.end() || raw.valuators.mask_len <= 0) return std::nullopt;
    std::size_t set = 0;
    const std::span<const unsigned char> mask(raw.valuators.mask, static_cast<std::size_t>(raw.valuators.mask_len));
    for (unsigned char byte : mask) set += static_cast<std::size_t>(std::popcount(byte));
    const auto button = scroll_turn(axes->second, mask, std::span<const double>(raw.valuators.values, set));
    if (!button) return std::nullopt;
    return std::pair{MouseAct::wheel, *button};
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
    // 2.2 so that the server describes scroll valuators; an older server still gives button presses.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        start.started.set_value("the X server has no XInput 2");
        return;
    }
    unsigned char raw_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(raw_bits, XI_RawButtonPress);
    XISetMask(raw_bits, XI_RawMotion);
    // A device plugged in or switched (a touchpad's scroll method) changes which valuators scroll.
    unsigned char device_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(device_bits, XI_HierarchyChanged);
    XISetMask(device_bits, XI_DeviceChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, sizeof raw_bits, raw_bits},
                            {XIAllDevices, sizeof device_bits, device_bits}};
    XISelectEvents(display, DefaultRootWindow(display), masks, 2);
    XSync(display, False);
    Devices devices = read_devices(display);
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
            if (cookie.evtype == XI_HierarchyChanged || cookie.evtype == XI_DeviceChanged) {
                devices = read_devices(display);
                continue;
            }
            if (!XGetEventData(display, &cookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            const bool from_xtest = devices.xtest.contains(raw->sourceid);
            const auto act = raw_act(cookie.evtype, *raw, devices);
            XFreeEventData(display, &cookie);
            if (!act) continue;
            if (from_xtest && notes->claim(act->second, InjectedClicks::Clock::now())) continue;
            callback(act->first, act->second);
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
    auto thread = platform::process::OwnedThread::start(
        std::move(thread_name), [fd = watcher->stop_.get(), callback = std::move(callback), start](
                                    const std::stop_token&) { watch(XOpenDisplay(nullptr), fd, callback, *start); });
    if (!thread) return std::unexpected(failure(FailureKind::io, thread.error()));
    watcher->thread_ = std::move(*thread);
    if (auto problem = started.get()) {
        watcher->thread_.join();
        return std::unexpected(failure(FailureKind::capture, *problem));
    }
    return watcher;
}

MouseWatch::~MouseWatch() {
    if (!thread_.is_running()) return;
    const std::uint64_t one = 1;
    (void)!write(stop_.get(), &one, sizeof one);
    thread_.join();
}

void run_glide(const GlideParams& params) {
    platform::process::name_current_thread("scroll-glide");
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
