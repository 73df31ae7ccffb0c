/*
 * Lists monitors and windows of an X display and copies their pixels, icons, pointer and cursor
 * out through one connection. A Screen owns an Impl that holds the display, the atoms and one
 * reusable shared-memory image. Window queries all go through describe, run under an error scope
 * so that a window closed midway is dropped. Rectangle grabs clamp to the root, leave out marked
 * windows by composing the rest, and land in the shared image, which the next grab overwrites. A
 * single window is instead read from its own Composite pixmap and cropped to the rectangle that
 * describe reports.
 */
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include "common/log/log.hpp"
#include "platform/screen/screen.hpp"
#include "platform/screen/x11_compose.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::screen {

namespace xlib = ::vx::platform::x11;

// The process's one X error trap keeps our connections' errors; the screen closes its own displays.
void x11::adopt_connection(Display* display) { (void)xlib::adopt(display).release(); }

bool x11::refused(Display* display, const std::function<void()>& requests) { return xlib::refused(display, requests); }

namespace {

void release(Display* display) { xlib::DisplayCloser{}(display); }

// A property of 32-bit items (Xlib hands them as longs).
std::vector<unsigned long> cardinals(Display* d, Window w, Atom property, Atom type, long max_items = 1 << 20) {
    // Xlib stores format 32 items in an array of long, eight bytes apart on 64-bit Linux, so the
    // data must be walked as unsigned long and not as 32-bit integers. A property that is absent
    // or has another format gives an empty list, which the callers take as "not stated".
    const auto read = xlib::get_property(d, w, property, 0, max_items, type);
    if (!read || !read->data || read->format != 32) return {};
    const auto* items = reinterpret_cast<const unsigned long*>(read->data.get());
    return {items, items + read->count};
}

// The length comes from the reply's count, so the text need not end in a zero byte. An absent
// property and an empty one both come back as an empty string, which is what lets describe fall
// back to the older title.
std::string text_property(Display* d, Window w, Atom property, Atom type) {
    const auto read = xlib::get_property(d, w, property, 0, 4096, type);
    if (!read || !read->data || read->format != 8) return {};
    return std::string(reinterpret_cast<const char*>(read->data.get()), read->count);
}

}  // namespace

namespace {

// How long a grab waits for clients to repaint what their windows had covered when they were first
// redirected; a client that does not answer in that time is taken as it is.
constexpr std::chrono::milliseconds kRepaintLimit{500};

// The flag is static, so the warning is logged once per process, however many screens are opened
// or grabs fall back.
void warn_no_composite() {
    static std::once_flag warned;
    std::call_once(warned, [] {
        log::get("vestrolux_lib::screen")
            ->warn("screen: the X server lacks Composite or Render; our own windows stay in pictures");
    });
}

}  // namespace

// The state behind one Screen. The grabs replace and overwrite kept, and has_xres fills xres,
// without a lock, so calls on the same Screen must not overlap.
struct Screen::Impl {
    Display* display = nullptr;
    Window root = None;
    // These stay None until Screen::open fills them. All but edid come from its table, so a new
    // atom needs both a field here and a row there.
    Atom utf8 = None, net_wm_name = None, client_list = None, client_list_stacking = None, frame_extents = None,
         gtk_frame_extents = None, wm_state_net = None, above = None, skip_taskbar = None, hidden = None,
         window_type = None, type_normal = None, type_dialog = None, type_desktop = None, type_dock = None,
         wm_pid = None, wm_desktop = None, current_desktop = None, wm_state = None, wm_icon = None, edid = None;

    // Whether the server has the X-Resource extension at 1.2 or later, which answers client process ids;
    // asked once, when a window first lacks a stated process id (screenshots never ask).
    std::optional<bool> xres;

    // The version is asked only when the extension is present, and either answer is remembered.
    // Version 1.1 gives false, 1.2 and 2.0 give true.
    bool has_xres() {
        if (!xres) {
            int event = 0, error = 0, major = 0, minor = 0;
            xres = XResQueryExtension(display, &event, &error) && XResQueryVersion(display, &major, &minor) &&
                   (major > 1 || (major == 1 && minor >= 2));
        }
        return *xres;
    }

    ~Impl() {
        kept.reset();  // detached while the connection is still open
        if (display) release(display);
    }

    // The root's size now: a connection kept for many grabs reads no events, so Xlib's own idea of the
    // screen's size goes stale when the screen is resized.
    std::pair<std::int64_t, std::int64_t> root_size() {
        Window root_return = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // The geometry request asks the server itself and so sees a resize. If it fails, the size
        // Xlib remembers is the best left. The result is 64-bit so that the callers can compare it
        // with x + width without overflow.
        if (!XGetGeometry(display, root, &root_return, &x, &y, &width, &height, &border, &depth))
            return {DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
        return {width, height};
    }

    // Runs a request and tells whether the server refused it.
    template <class F>
    bool trapped(F&& request) {
        return xlib::refused(display, request);
    }

    // Climbs parent by parent until the next step would be the root. A managed client ends at its
    // window manager frame, while an override-redirect window is usually its own top level.
    Window top_level_of(Window w) {
        // The root child that holds the window: the window manager's frame, or the window itself.
        for (int depth = 0; depth < 64; ++depth) {
            // Each step is a round trip, and the window can vanish between two of them; None then
            // means there is no frame to speak of. The bound of 64 steps ends the climb even if
            // the tree is being rearranged meanwhile.
            const auto tree = xlib::query_tree(display, w);
            if (!tree) return None;
            if (tree->parent == root || tree->parent == None) return w;
            w = tree->parent;
        }
        return None;
    }

    // Searches depth first for the window that carries WM_STATE, the mark a window manager puts on
    // the clients it manages. A depth of 3 looks at the window itself and three levels below it.
    std::optional<Window> client_of(Window w, int depth) {
        // A read of length zero moves no data but still reports the property's type, and a type
        // other than None is enough to show that the property exists.
        if (const auto state = xlib::get_property(display, w, wm_state, 0, 0, AnyPropertyType);
            state && state->type != None)
            return w;
        if (depth == 0) return std::nullopt;
        const auto tree = xlib::query_tree(display, w);
        if (!tree) return std::nullopt;
        for (Window child : tree->children) {
            if (auto found = client_of(child, depth - 1)) return found;
        }
        return std::nullopt;
    }

    // The process behind a window: the id it states itself, else the one the server knows for the client
    // that made the window (many X programs never state theirs). A remote client has none.
    std::optional<std::int32_t> pid_of(Window w) {
        // An id of zero counts as not stated and goes on to the server's own answer.
        if (auto pid = cardinals(display, w, wm_pid, XA_CARDINAL, 1); !pid.empty() && pid[0] > 0)
            return static_cast<std::int32_t>(pid[0]);
        if (!has_xres()) return std::nullopt;
        // The spec accepts any resource of a client, so the window's id stands for the client that
        // made it. The mask limits the answer to process ids.
        XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) return std::nullopt;
        std::optional<std::int32_t> found;
        for (long i = 0; i < count && !found; ++i) {
            // A value that holds no process id gives a result that is not positive and is passed
            // over; the first usable one ends the loop.
            if (const pid_t pid = XResGetClientPid(&values[i]); pid > 0) found = static_cast<std::int32_t>(pid);
        }
        // The list was allocated by the library and has to be given back on this path whether or
        // not an id was found, so the loop must not return from inside.
        XResClientIdsDestroy(count, values);
        return found;
    }

    std::string edid_name(RROutput output) {
        Atom actual_type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The atom is None when no client or driver has ever named the property on this server,
        // and then there is nothing to ask. The length counts 32-bit units, so 256 allows 1024
        // bytes, room for the base block and extensions.
        if (!edid || XRRGetOutputProperty(display, output, edid, 0, 256, False, False, AnyPropertyType, &actual_type,
                                          &format, &count, &after, &data) != Success)
            return {};
        const xlib::XMemory<unsigned char> owned(data);
        // The base block is 128 bytes. The last descriptor starts at 54 + 3 * 18 = 108 and ends
        // before 126, so this check covers every read below.
        if (!data || count < 128) return {};
        // Four 18-byte descriptors from byte 54; the one tagged 0xFC holds the monitor's name.
        for (int d = 0; d < 4; ++d) {
            const unsigned char* block = data + 54 + (std::ptrdiff_t{d} * 18);
            // A display descriptor starts with two zero bytes, where a timing descriptor has a
            // non-zero pixel clock; without that test a timing could be mistaken for a name.
            if (block[0] || block[1] || block[3] != 0xfc) continue;
            std::string name(reinterpret_cast<const char*>(block + 5), 13);
            // The name field is 13 bytes, and a shorter name ends in a newline followed by
            // padding. A name that fills the field has no newline and is kept whole.
            if (auto end = name.find('\n'); end != std::string::npos) name.resize(end);
            return name;
        }
        return {};
    }

    // Gathers what the listing tells about one window through many separate requests. The window
    // may go away between any two of them, leaving a half-filled result, so callers wrap this in
    // an ErrorScope and drop the result when an error was seen.
    std::optional<WindowInfo> describe(Window w) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, w, &attributes)) return std::nullopt;
        WindowInfo info;
        info.id = static_cast<std::uint32_t>(w);
        info.title = text_property(display, w, net_wm_name, utf8);
        // The UTF-8 title is preferred; older programs set just WM_NAME.
        if (info.title.empty()) info.title = text_property(display, w, XA_WM_NAME, XA_STRING);
        int x = 0, y = 0;
        Window child = None;
        // The attributes give a position relative to the parent, which for a managed window is its
        // frame. Translating the window's own origin gives root coordinates whatever the nesting.
        XTranslateCoordinates(display, w, root, 0, 0, &x, &y, &child);
        int left = 0, right = 0, top = 0, bottom = 0;
        // The four values come in the order left, right, top, bottom. A client at 100,130 of
        // 800x600 with extents 2, 2, 30, 2 is reported as 98,100 with a size of 804x632.
        if (auto e = cardinals(display, w, frame_extents, XA_CARDINAL, 4); e.size() == 4) {
            left = static_cast<int>(e[0]), right = static_cast<int>(e[1]), top = static_cast<int>(e[2]),
            bottom = static_cast<int>(e[3]);
        }
        // Client-side decorations draw shadows inside the window; they are not part of what a person sees.
        if (auto e = cardinals(display, w, gtk_frame_extents, XA_CARDINAL, 4); e.size() == 4) {
            // Here the extents shrink the rectangle. A window at 74,77 of 852x652 with shadows 26,
            // 26, 23, 29 gives left = -26 and top = -23, so it is reported at 100,100 with a size
            // of 800x600.
            left -= static_cast<int>(e[0]), right -= static_cast<int>(e[1]), top -= static_cast<int>(e[2]),
                bottom -= static_cast<int>(e[3]);
        }
        info.x = x - left;
        info.y = y - top;
        info.width = attributes.width + left + right;
        info.height = attributes.height + top + bottom;
        XClassHint hint{};
        if (XGetClassHint(display, w, &hint)) {
            // Xlib allocates both strings, so both are owned here although the class name alone is
            // used.
            const xlib::XMemory<char> name(hint.res_name), class_name(hint.res_class);
            if (class_name) info.wm_class = class_name.get();
        }
        info.pid = pid_of(w);
        for (auto state : cardinals(display, w, wm_state_net, XA_ATOM)) {
            if (state == above) info.above = true;
            if (state == skip_taskbar) info.skip_taskbar = true;
            if (state == hidden) info.minimised = true;
        }
        // An override-redirect window, such as a menu or tooltip, is placed by its client and not
        // by the window manager, so it carries no such state and is counted as above.
        info.above = info.above || attributes.override_redirect;
        if (auto types = cardinals(display, w, window_type, XA_ATOM); !types.empty()) {
            // The types are listed in order of preference and the first alone decides. With no
            // type stated, both flags keep their defaults.
            info.ordinary_type = types[0] == type_normal || types[0] == type_dialog;
            info.shell_type = types[0] == type_desktop || types[0] == type_dock;
        }
        Window owner = None;
        // Some clients set the hint to None, which names no owner and so does not make the window
        // transient.
        info.transient = XGetTransientForHint(display, w, &owner) && owner != None;
        // WM_STATE is typed by its own atom, hence the name twice. This also catches an iconified
        // window whose manager does not set the hidden state.
        if (auto state = cardinals(display, w, wm_state, wm_state, 2); !state.empty() && state[0] == IconicState)
            info.minimised = true;
        // If either property is missing the question cannot be answered, and the window is not
        // reported as being on another desktop.
        const auto current = cardinals(display, root, current_desktop, XA_CARDINAL, 1);
        const auto desktop = cardinals(display, w, wm_desktop, XA_CARDINAL, 1);
        info.other_desktop =
            !current.empty() && !desktop.empty() && desktop[0] != 0xffffffffUL && desktop[0] != current[0];
        // The frame is what grab_window captures, so its map state is what counts. A window that
        // left the tree in the meantime has no frame and is not viewable.
        const Window frame = top_level_of(w);
        XWindowAttributes frame_attributes{};
        info.viewable = frame != None && XGetWindowAttributes(display, frame, &frame_attributes) &&
                        frame_attributes.map_state == IsViewable;
        return info;
    }

    // The last grab's shared-memory image, kept for the next grab of the same size: a new segment
    // costs more than the copy itself (both sides fault its pages in).
    std::unique_ptr<xlib::SharedImage> kept;

    // Hands back the kept image if size, depth and visual all match, else makes a new one. The
    // pointer belongs to kept, so a grab of another size invalidates it.
    std::expected<XImage*, GrabFailure> image_for(std::uint32_t width, std::uint32_t height, Visual* visual,
                                                  int depth) {
        if (kept && kept->image()->width == static_cast<int>(width) &&
            kept->image()->height == static_cast<int>(height) && kept->image()->depth == depth &&
            kept->visual() == visual)
            return kept->image();
        // The old segment goes before the new one is made, so two large images are never held at
        // once. If creation fails kept stays empty, and the next grab tries again.
        kept.reset();
        auto shared = xlib::SharedImage::create(display, visual, depth, width, height);
        if (!shared) return std::unexpected(GrabFailure{GrabProblem::failed, std::move(shared.error())});
        kept = std::move(*shared);
        return kept->image();
    }

    // The rectangle of `drawable` in the kept image, valid until the next grab.
    std::expected<const XImage*, GrabFailure> shm_grab(Drawable drawable, int x, int y, std::uint32_t width,
                                                       std::uint32_t height, Visual* visual, int depth) {
        auto image = image_for(width, height, visual, depth);
        if (!image) return std::unexpected(image.error());
        Bool got = False;
        // The trap has to run first, since the request inside it sets got. The server refuses a
        // rectangle that reaches outside the drawable, which can happen when the screen shrinks
        // after its size was read.
        if (trapped([&] { got = XShmGetImage(display, drawable, *image, x, y, AllPlanes); }) || !got)
            return std::unexpected(GrabFailure{GrabProblem::gone, "the server refused the grab"});
        return *image;
    }

    // A rectangle of the screen, clamped to it, with the marked windows left out: see `Screen::grab`.
    std::expected<const XImage*, GrabFailure> screen_grab(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                          std::uint32_t height);
};

Screen::Screen(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from Screen has no Impl, and the methods use it without a test, so such an object may
// just be destroyed or assigned to.
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;
Screen::~Screen() = default;

std::expected<Screen, std::string> Screen::open(const char* display_name) {
    // A null name makes Xlib use the DISPLAY variable.
    Display* display = XOpenDisplay(display_name);
    if (!display) return std::unexpected("no X display");
    x11::adopt_connection(display);
    auto impl = std::make_unique<Impl>();
    // From here on the Impl owns the connection, so the early return for a missing XShm closes it
    // through the destructor.
    impl->display = display;
    if (!XShmQueryExtension(display)) return std::unexpected("the X server has no XShm");
    impl->root = DefaultRootWindow(display);
    // One request for every name: a screenshot opens a screen of its own, and each round trip counts.
    struct Named {
        // A pointer to member ties each name to the field it fills, so the order of the table does
        // not matter.
        Atom Screen::Impl::* field;
        const char* name;
    };
    static constexpr Named kAtoms[] = {
        {&Impl::utf8, "UTF8_STRING"},
        {&Impl::net_wm_name, "_NET_WM_NAME"},
        {&Impl::client_list, "_NET_CLIENT_LIST"},
        {&Impl::client_list_stacking, "_NET_CLIENT_LIST_STACKING"},
        {&Impl::frame_extents, "_NET_FRAME_EXTENTS"},
        {&Impl::gtk_frame_extents, "_GTK_FRAME_EXTENTS"},
        {&Impl::wm_state_net, "_NET_WM_STATE"},
        {&Impl::above, "_NET_WM_STATE_ABOVE"},
        {&Impl::skip_taskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
        {&Impl::hidden, "_NET_WM_STATE_HIDDEN"},
        {&Impl::window_type, "_NET_WM_WINDOW_TYPE"},
        {&Impl::type_normal, "_NET_WM_WINDOW_TYPE_NORMAL"},
        {&Impl::type_dialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
        {&Impl::type_desktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&Impl::type_dock, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&Impl::wm_pid, "_NET_WM_PID"},
        {&Impl::wm_desktop, "_NET_WM_DESKTOP"},
        {&Impl::current_desktop, "_NET_CURRENT_DESKTOP"},
        {&Impl::wm_state, "WM_STATE"},
        {&Impl::wm_icon, "_NET_WM_ICON"},
    };
    constexpr int kCount = static_cast<int>(std::size(kAtoms));
    char* names[kCount];
    for (int i = 0; i < kCount; ++i) names[i] = const_cast<char*>(kAtoms[i].name);  // Xlib's signature; never written
    Atom atoms[kCount] = {};
    // With only_if_exists False the server creates names it does not know, so these atoms are real
    // values and a comparison with them cannot match None by accident.
    XInternAtoms(display, names, kCount, False, atoms);
    for (int i = 0; i < kCount; ++i) (*impl).*(kAtoms[i].field) = atoms[i];
    // This name is looked up without creating it: None then tells edid_name that no output can
    // have the property, and it skips the request.
    impl->edid = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);

    return Screen(std::move(impl));
}

std::vector<MonitorInfo> Screen::monitors() {
    Display* d = impl_->display;
    std::vector<MonitorInfo> found;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Monitor objects came with RandR 1.5. An older server goes straight to the single-monitor
    // answer below.
    const bool randr15 = XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
                         (major > 1 || (major == 1 && minor >= 5));
    if (randr15) {
        // The "Current" call returns what the server already knows and does not probe the
        // connectors, which can be slow. The result may be null, in which case outputs is taken as
        // 0.
        std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
            XRRGetScreenResourcesCurrent(d, impl_->root), XRRFreeScreenResources);
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(d, impl_->root, True, &count);
        const int outputs = resources ? resources->noutput : 0;
        int outputless = 0;
        for (int i = 0; i < count; ++i) {
            const auto& m = list[i];
            MonitorInfo info{0, m.x, m.y, m.width, m.height, m.primary != 0, {}};
            if (m.noutput > 0) {
                for (int k = 0; k < outputs; ++k) {
                    // The id is the place of the monitor's first output in the server's output
                    // list, counted from 1, and so does not depend on the order of the monitors.
                    // Zero stays free as "not found".
                    if (resources->outputs[k] == m.outputs[0]) info.id = static_cast<std::uint32_t>(k + 1);
                }
                info.name = impl_->edid_name(m.outputs[0]);
            }
            // A monitor without a listed output is numbered after all the outputs so that the ids
            // cannot clash. With four outputs, one on the third gets id 3 and the first two
            // without any get 5 and 6.
            if (info.id == 0) info.id = static_cast<std::uint32_t>(outputs + ++outputless);
            found.push_back(std::move(info));
        }
        if (list) XRRFreeMonitors(list);
    }
    if (found.empty()) {
        // Callers always get at least one monitor: here the whole default screen, marked primary.
        found.push_back({1, 0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)), true, {}});
    }
    // The primary monitor moves to the front, and the stable sort leaves the others in the
    // server's order.
    std::stable_sort(found.begin(), found.end(),
                     [](const MonitorInfo& a, const MonitorInfo& b) { return a.primary && !b.primary; });
    return found;
}

std::vector<WindowInfo> Screen::windows() {
    Display* d = impl_->display;
    std::vector<Window> bottom_to_top;
    // The window manager's stacking list runs from the bottom window to the top one, like the
    // root's children used below, so both sources can be reversed by the same loop.
    for (auto w : cardinals(d, impl_->root, impl_->client_list_stacking, XA_WINDOW))
        bottom_to_top.push_back(static_cast<Window>(w));
    if (bottom_to_top.empty()) {
        // No window manager: the mapped children of the root, in their stacking order.
        if (const auto tree = xlib::query_tree(d, impl_->root)) {
            for (Window child : tree->children) {
                XWindowAttributes attributes{};
                // The root can have many children that were never mapped, so the ones that are not
                // viewable are left out here.
                if (XGetWindowAttributes(d, child, &attributes) && attributes.map_state == IsViewable)
                    bottom_to_top.push_back(child);
            }
        }
    }
    std::vector<WindowInfo> listed;
    // Walking backwards lists the topmost window first. The error scope lives for one pass, so a
    // window that vanished does not spoil the verdict on the next.
    for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend(); ++it) {
        // Reading a window waits for its replies, so a window that went away while it was read is
        // known by the end of `describe` and left out.
        xlib::ErrorScope gone(impl_->display, xlib::ErrorScope::Start::settled);
        auto info = impl_->describe(*it);
        if (info && !gone.failed_so_far()) listed.push_back(std::move(*info));
    }
    return listed;
}

// Looks through the root's children instead of the window manager's list, so unmanaged windows
// such as menus are found too. The result follows the tree's order and is not reversed as in
// windows().
std::vector<WindowInfo> Screen::windows_of_process(std::int32_t pid) {
    Display* d = impl_->display;
    std::vector<WindowInfo> found;
    const auto tree = xlib::query_tree(d, impl_->root);
    if (!tree) return found;
    for (Window child : tree->children) {
        // A managed window lies inside its frame and carries WM_STATE; an unmanaged one is the child itself.
        const Window client = impl_->client_of(child, 3).value_or(child);
        // An unknown process id is an empty optional, which differs from any pid and so skips the
        // window.
        if (impl_->pid_of(client) != pid) continue;
        xlib::ErrorScope gone(d, xlib::ErrorScope::Start::settled);
        auto info = impl_->describe(client);
        if (info && !gone.failed_so_far()) found.push_back(std::move(*info));
    }
    return found;
}

std::optional<WindowInfo> Screen::window(std::uint32_t id) {
    xlib::ErrorScope gone(impl_->display, xlib::ErrorScope::Start::settled);
    auto info = impl_->describe(static_cast<Window>(id));
    // An error anywhere during the read discards the result, even if describe returned one, since
    // some of its fields may come from a window already gone.
    if (gone.failed()) return std::nullopt;
    return info;
}

std::expected<const XImage*, GrabFailure> Screen::Impl::screen_grab(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                                    std::uint32_t height) {
    Display* d = display;
    const int screen = DefaultScreen(d);
    const auto [screen_width, screen_height] = root_size();
    // The sums are made in 64 bits because x + width can pass the 32-bit range. On a 1920-pixel
    // screen x = -100 and width = 500 give right = 400 and left = 0, so 400 columns are grabbed
    // and the picture is smaller than asked.
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, screen_width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, screen_height);
    const std::int32_t left = std::max(0, x), top = std::max(0, y);
    if (right <= left || bottom <= top)
        return std::unexpected(GrabFailure{GrabProblem::failed, "the rectangle is off the screen"});
    const auto width_px = static_cast<std::uint32_t>(right - left),
               height_px = static_cast<std::uint32_t>(bottom - top);
    // Marked frames that do not touch the rectangle do not matter. If none is left, a plain copy
    // of the root does, without the cost of redirecting and composing.
    const auto left_out = x11::frames_meeting(d, x11::marked_frames(d, root), {left, top, width_px, height_px});
    if (left_out.empty())
        return shm_grab(root, left, top, width_px, height_px, DefaultVisual(d, screen), DefaultDepth(d, screen));
    // Composing needs what lies beneath the marked windows, which exists just after the top levels
    // are redirected and their clients have repainted. Both steps therefore come before
    // compose_without.
    x11::keep_top_levels_redirected();
    x11::wait_for_repaint(kRepaintLimit);
    const auto composed = x11::compose_without(d, root, left, top, width_px, height_px, left_out);
    if (!composed) {
        // A picture that still shows our own windows is preferred to none, so the plain copy is
        // taken and the loss is logged.
        warn_no_composite();
        return shm_grab(root, left, top, width_px, height_px, DefaultVisual(d, screen), DefaultDepth(d, screen));
    }
    // The shared image keeps its copy once the pixmap is gone.
    return shm_grab(composed.get(), 0, 0, width_px, height_px, DefaultVisual(d, screen), DefaultDepth(d, screen));
}

std::expected<Picture, GrabFailure> Screen::grab(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                 std::uint32_t height) {
    auto image = impl_->screen_grab(x, y, width, height);
    if (!image) return std::unexpected(image.error());
    // The conversion copies into memory of its own, so the picture outlives the shared image. Its
    // size is read from the image because clamping may have made it smaller than the request.
    return x11::to_rgba(*image, DefaultVisual(impl_->display, DefaultScreen(impl_->display)),
                        static_cast<std::uint32_t>((*image)->width), static_cast<std::uint32_t>((*image)->height));
}

// With these masks in little-endian order a pixel 0x00112233 lies in memory as 33 22 11 00, that
// is blue, green, red and an unused byte, and can be handed on without conversion.
bool Screen::keeps_bgrx() {
    Display* d = impl_->display;
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    const int depth = DefaultDepth(d, DefaultScreen(d));
    return std::endian::native == std::endian::little && ImageByteOrder(d) == LSBFirst &&
           (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
           visual->blue_mask == 0xff;
}

std::expected<BgraPixels, GrabFailure> Screen::grab_bgrx(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                         std::uint32_t height) {
    if (!keeps_bgrx())
        return std::unexpected(GrabFailure{GrabProblem::failed, "the screen keeps its pixels in another order"});
    auto image = impl_->screen_grab(x, y, width, height);
    if (!image) return std::unexpected(image.error());
    // The result points into the kept image and copies nothing. It holds until the next rectangle
    // grab on this Screen or until the Screen goes away, and rows must be stepped by the given
    // stride, not by width * 4.
    return BgraPixels{reinterpret_cast<std::uint8_t*>((*image)->data),
                      static_cast<std::size_t>((*image)->bytes_per_line), static_cast<std::uint32_t>((*image)->width),
                      static_cast<std::uint32_t>((*image)->height)};
}

std::expected<AreaGrabber, GrabFailure> Screen::area_grabber(std::int32_t x, std::int32_t y, std::uint32_t width,
                                                             std::uint32_t height) {
    Display* d = impl_->display;
    // The rectangle is clamped once, against the root's size at this moment, with the same 64-bit
    // sums as in screen_grab.
    const auto [screen_width, screen_height] = impl_->root_size();
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, screen_width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, screen_height);
    const std::int32_t left = std::max(0, x), top = std::max(0, y);
    if (right <= left || bottom <= top)
        return std::unexpected(GrabFailure{GrabProblem::failed, "the rectangle is off the screen"});
    return x11::open_area_grabber(
        d, impl_->root, {left, top, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top)});
}

std::expected<Picture, GrabFailure> Screen::grab_window(std::uint32_t id) {
    Display* d = impl_->display;
    auto info = window(id);
    if (!info) return std::unexpected(GrabFailure{GrabProblem::gone, {}});
    if (info->minimised) return std::unexpected(GrabFailure{GrabProblem::minimised, {}});
    // The steady clock keeps a change of the system time from stretching or cutting the two-second
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // An unmapped window (being mapped, or hidden) gets a moment to appear.
    while (!info->viewable) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected(GrabFailure{GrabProblem::nothing_drawn, {}});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The window is read again on each pass, so the position and size used for cropping below
        // are those of the window once it is visible.
        info = window(id);
        if (!info) return std::unexpected(GrabFailure{GrabProblem::gone, {}});
    }
    const Window frame = impl_->top_level_of(static_cast<Window>(id));
    XWindowAttributes attributes{};
    if (frame == None || !XGetWindowAttributes(d, frame, &attributes))
        return std::unexpected(GrabFailure{GrabProblem::gone, {}});
    // The frame's place is its border's outer corner, and its pixmap holds the border too; its size
    // leaves the border out.
    const int outer_width = attributes.width + (2 * attributes.border_width);
    const int outer_height = attributes.height + (2 * attributes.border_width);
    int event_base = 0, error_base = 0;
    // Starts as a failure, so a refused request or an image of an unsuitable format ends as "gone"
    // without a branch of its own.
    std::expected<Picture, GrabFailure> picture = std::unexpected(GrabFailure{GrabProblem::gone, {}});
    if (!XCompositeQueryExtension(d, &event_base, &error_base)) {
        // Without Composite only what shows on the screen can be had.
        if (attributes.x < 0 || attributes.y < 0)
            return std::unexpected(GrabFailure{GrabProblem::failed, "the window lies partly off the screen"});
        picture = grab(attributes.x, attributes.y, static_cast<std::uint32_t>(outer_width),
                       static_cast<std::uint32_t>(outer_height));
    } else {
        // The frame's own pixmap holds it whole, covered parts included. The server fills a newly
        // redirected window's pixmap from the screen and the client repaints what was covered, which
        // the redirection waits for. One window is small enough for a plain XGetImage.
        x11::redirect_and_wait(d, impl_->root, frame, kRepaintLimit);
        {
            // The pixmap is declared before the image, so the image is destroyed first. Both are
            // filled inside the trap but must outlive it for the conversion.
            xlib::OwnedPixmap pixmap;
            xlib::Image image;
            const bool refused = impl_->trapped([&] {
                pixmap = xlib::OwnedPixmap(d, XCompositeNameWindowPixmap(d, frame));
                // Naming the pixmap has no reply. The sync makes the server handle it before the
                // image is asked for.
                XSync(d, False);
                image.reset(XGetImage(d, pixmap.get(), 0, 0, static_cast<unsigned>(outer_width),
                                      static_cast<unsigned>(outer_height), AllPlanes, ZPixmap));
            });
            // to_rgba reads a pixel as one 32-bit word, so an image with fewer bits per pixel must
            // not reach it.
            if (!refused && image && image->bits_per_pixel == 32) {
                picture = x11::to_rgba(image.get(), attributes.visual, static_cast<std::uint32_t>(outer_width),
                                       static_cast<std::uint32_t>(outer_height));
            }
        }  // the image and the pixmap go before the window is unredirected
        // Pairs with redirect_and_wait above. Nothing between the two returns early, and a new
        // return there would leave the frame redirected. The sync makes the server handle the
        // request before we go on.
        XCompositeUnredirectWindow(d, frame, CompositeRedirectAutomatic);
        XSync(d, False);
    }
    if (!picture) return picture;
    // Crop the frame's pixmap to the frame rectangle the listing reports (shadows and borders left out).
    const std::int32_t dx = info->x - attributes.x, dy = info->y - attributes.y;
    if (dx == 0 && dy == 0 && info->width == outer_width && info->height == outer_height) return picture;
    // For a frame pixmap of 852x652 at 74,77 and a reported rectangle of 800x600 at 100,100, dx is
    // 26 and dy is 23, and the crop starts there and keeps 800x600.
    const std::int32_t cx = std::clamp(dx, 0, outer_width), cy = std::clamp(dy, 0, outer_height);
    const auto cw = static_cast<std::uint32_t>(std::clamp(info->width, 0, outer_width - cx));
    const auto ch = static_cast<std::uint32_t>(std::clamp(info->height, 0, outer_height - cy));
    if (cw == 0 || ch == 0) return std::unexpected(GrabFailure{GrabProblem::nothing_drawn, {}});
    Picture cropped{std::vector<std::uint8_t>(std::size_t{cw} * ch * 4), cw, ch};
    for (std::uint32_t row = 0; row < ch; ++row) {
        // Both pictures have rows without padding, so the source row is found by the full
        // picture's width and the target row by the cropped one.
        std::memcpy(cropped.pixels.data() + std::size_t{row} * cw * 4,
                    picture->pixels.data() + ((std::size_t{row} + cy) * picture->width + cx) * 4, std::size_t{cw} * 4);
    }
    return cropped;
}

std::vector<Icon> Screen::icons(std::uint32_t id) {
    std::vector<std::uint32_t> values;
    // The limit is raised to 1 << 22 items because icons are large: a single one of 1024x1024
    // takes 1048578 items with its header, two more than the default allows.
    for (auto v : cardinals(impl_->display, static_cast<Window>(id), impl_->wm_icon, XA_CARDINAL, 1 << 22))
        values.push_back(static_cast<std::uint32_t>(v));
    return parse_icons(values);
}

std::optional<std::pair<std::int32_t, std::int32_t>> Screen::pointer() {
    Window root_return = None, child = None;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // The call returns False when the pointer is on another X screen than this root, and the
    // coordinates are then of no use.
    if (!XQueryPointer(impl_->display, impl_->root, &root_return, &child, &x, &y, &wx, &wy, &mask)) return std::nullopt;
    return std::pair{x, y};
}

std::optional<CursorImage> Screen::cursor() {
    Display* d = impl_->display;
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(d, &event_base, &error_base)) return std::nullopt;
    xlib::XMemory<XFixesCursorImage> image(XFixesGetCursorImage(d));
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    // The position is that of the hotspot, so the image's top left corner lies at x - xhot, y -
    // yhot.
    CursorImage cursor{image->x, image->y, image->xhot, image->yhot, image->width, image->height, {}};
    // Xlib hands the 32-bit pixels as longs.
    const std::size_t count = std::size_t{image->width} * image->height;
    cursor.argb.reserve(count);
    for (std::size_t i = 0; i < count; ++i) cursor.argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
    return cursor;
}

// The data is a run of icons, each a width, a height and then width * height pixels. Parsing ends
// at the first header that does not fit, since the next icon could not be found from it; the icons
// read before are kept.
std::vector<Icon> parse_icons(const std::vector<std::uint32_t>& cardinals) {
    std::vector<Icon> icons;
    std::size_t at = 0;
    // This condition also keeps size - at - 2 below from wrapping around. With sizes held to 4096
    // the product is at most 16777216, far inside 64 bits.
    while (at + 2 <= cardinals.size()) {
        const std::uint64_t width = cardinals[at], height = cardinals[at + 1];
        // Sizes come from another client: nothing outside what the data holds, nothing absurd.
        if (width == 0 || height == 0 || width > 4096 || height > 4096 || width * height > cardinals.size() - at - 2)
            break;
        Icon icon{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
        icon.argb.assign(cardinals.begin() + static_cast<std::ptrdiff_t>(at + 2),
                         cardinals.begin() + static_cast<std::ptrdiff_t>(at + 2 + width * height));
        icons.push_back(std::move(icon));
        // Skips header and pixels. In 300 items a 16x16 icon takes 258, and if the next header
        // then says 32x32, its 1024 pixels exceed the 40 items left and the loop stops.
        at += 2 + width * height;
    }
    return icons;
}

}  // namespace vx::platform::screen
