/*
 * Composes a screen rectangle with chosen windows missing: it copies the screen as it shows, then
 * paints over the places where those windows show with the root's picture and the other windows,
 * bottom to top. Marked ids are resolved to root children and then to visible rectangles, which
 * become the clip for that second pass. A window's covered parts can be read back once it is
 * redirected and its client has repainted them, so redirection is started first, the repaint
 * awaited next, and the composing done last. The marks and the redirection state are shared by the
 * whole process, each behind its own mutex.
 */
#include "platform/screen/x11_compose.hpp"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

#include "platform/screen/screen.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::screen {
namespace {

// Held for operations on the set alone, not across X requests or while the redirection's mutex is
// taken.
std::mutex g_marked_mutex;
// Ids as the callers gave them, which may name a window nested inside a frame. An id stays here
// until it is unmarked, even if its window is unmapped or gone; marked_frames sorts that out at
// each call.
std::set<std::uint32_t> g_marked;

}  // namespace

// Returns whether the mark changed: marking an id twice gives true, then false, and so does
// unmarking it twice.
bool set_excluded_from_capture(std::uint32_t id, bool excluded) {
    bool changed = false;
    {
        std::lock_guard lock(g_marked_mutex);
        changed = excluded ? g_marked.insert(id).second : g_marked.erase(id) > 0;
    }
    // Starting here rather than at the first grab gives covered windows time to repaint in
    // between. After the first call this returns at once.
    if (excluded) x11::keep_top_levels_redirected();
    return changed;
}

bool is_excluded_from_capture(std::uint32_t id) {
    std::lock_guard lock(g_marked_mutex);
    return g_marked.contains(id);
}

namespace x11 {
namespace {

namespace xlib = ::vx::platform::x11;

// The children of `w`, bottom to top; none when it is gone.
std::vector<Window> children_of(Display* d, Window w) {
    auto tree = xlib::query_tree(d, w);
    return tree ? std::move(tree->children) : std::vector<Window>{};
}

// Climbs the parents until the next one up is the root. For a client window inside a frame, the
// first query yields the frame and the second finds the root above it, so the frame is returned.
// None means the window vanished on the way or lies more than 64 levels deep.
Window root_child_of(Display* d, Window root, Window w) {
    for (int depth = 0; depth < 64; ++depth) {
        const auto tree = xlib::query_tree(d, w);
        if (!tree) return None;
        if (tree->parent == root || tree->parent == None) return w;
        w = tree->parent;
    }
    return None;
}

// X gives the position of the border's outer corner but a size without the border: a width of 100
// with a border of 2 takes up 104 columns.
Box outer_box(const XWindowAttributes& a) {
    return {a.x, a.y, static_cast<unsigned>(a.width + 2 * a.border_width),
            static_cast<unsigned>(a.height + 2 * a.border_width)};
}

// An InputOnly window can be mapped and viewable yet has no pixels to copy or to cover others
// with.
bool is_drawn(const XWindowAttributes& a) { return a.map_state == IsViewable && a.c_class == InputOutput; }

// Where a window shows, in root coordinates: its bounding shape's rectangles (an outline's frame is a
// screen-sized window that shows only its edges), or its whole box when it has no shape.
std::vector<Box> shown_parts(Display* d, Window frame, const XWindowAttributes& a) {
    const Box box = outer_box(a);
    int count = 0, ordering = 0;
    const xlib::XMemory<XRectangle> rectangles(XShapeGetRectangles(d, frame, ShapeBounding, &count, &ordering));
    if (!rectangles) return {box};
    std::vector<Box> parts;
    // The shape's rectangles are relative to the window's origin inside its border.
    for (int i = 0; i < count; ++i) {
        // A shape may reach into the border with negative offsets: -2 in a window at x 10 with a
        // border of 2 gives 10, its outer edge.
        const auto& r = rectangles.get()[i];
        parts.push_back({a.x + a.border_width + r.x, a.y + a.border_width + r.y, r.width, r.height});
    }
    return parts;
}

// Edges are summed as long because int plus unsigned would turn a negative position into a huge
// one. Right and bottom are exclusive, so boxes that merely touch, one ending at 100 and the other
// starting there, do not meet.
std::optional<Box> intersection(const Box& a, const Box& b) {
    const long left = std::max<long>(a.x, b.x), top = std::max<long>(a.y, b.y);
    const long right = std::min<long>(long{a.x} + a.width, long{b.x} + b.width);
    const long bottom = std::min<long>(long{a.y} + a.height, long{b.y} + b.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return Box{static_cast<int>(left), static_cast<int>(top), static_cast<unsigned>(right - left),
               static_cast<unsigned>(bottom - top)};
}

// `from` without `cut`: up to four boxes.
void subtract(const Box& from, const Box& cut, std::vector<Box>& out) {
    // Appends to `out` without clearing it, and appends nothing when `cut` covers all of `from`.
    // The strips above and below take the full width, those at the sides just the overlap's
    // height, so the pieces never overlap. A 20x20 hole at (40, 40) in a 100x100 box leaves two
    // strips of 100x40 and two of 40x20.
    const auto overlap = intersection(from, cut);
    if (!overlap) {
        out.push_back(from);
        return;
    }
    const int right = from.x + static_cast<int>(from.width), bottom = from.y + static_cast<int>(from.height);
    const int o_right = overlap->x + static_cast<int>(overlap->width);
    const int o_bottom = overlap->y + static_cast<int>(overlap->height);
    if (overlap->y > from.y) out.push_back({from.x, from.y, from.width, static_cast<unsigned>(overlap->y - from.y)});
    if (o_bottom < bottom) out.push_back({from.x, o_bottom, from.width, static_cast<unsigned>(bottom - o_bottom)});
    if (overlap->x > from.x)
        out.push_back({from.x, overlap->y, static_cast<unsigned>(overlap->x - from.x), overlap->height});
    if (o_right < right) out.push_back({o_right, overlap->y, static_cast<unsigned>(right - o_right), overlap->height});
}

// -1 stands for a server without DAMAGE; RepaintWatch then watches nothing and its wait ends at
// once.
int damage_event_base(Display* d) {
    int event_base = 0, error_base = 0;
    return XDamageQueryExtension(d, &event_base, &error_base) ? event_base : -1;
}

// Parts of windows that still wait for their client's repaint, crossed off as damage arrives.
class RepaintWatch {
public:
    explicit RepaintWatch(Display* d) : display_(d), event_base_(damage_event_base(d)) {}
    RepaintWatch(const RepaintWatch&) = delete;
    RepaintWatch& operator=(const RepaintWatch&) = delete;
    ~RepaintWatch() {
        // The display must still be open here. The sync sends the destroy requests and brings in
        // any errors they raise before the destructor returns.
        for (auto& w : windows_) XDamageDestroy(display_, w.damage);
        XSync(display_, False);
    }

    // `parts` relative to the window's origin.
    void watch(Window window, std::vector<Box> parts) {
        if (event_base_ < 0 || parts.empty()) return;
        // Has to be called before the window is redirected, or a quick repaint could go unseen and
        // the wait would run to its deadline. Raw rectangles report each drawing operation by
        // itself, so nothing has to be subtracted on the server to keep the events coming.
        windows_.push_back({window, XDamageCreate(display_, window, XDamageReportRawRectangles), std::move(parts)});
    }

    bool empty() const { return windows_.empty(); }

    void wait_until(std::chrono::steady_clock::time_point deadline) {
        // Sends the buffered requests, a redirection among them, and picks up events that have
        // already arrived.
        XSync(display_, False);
        while (!all_repainted()) {
            while (XPending(display_)) take(next_event());
            if (all_repainted()) return;
            // Cut down to whole milliseconds, so less than one left ends the wait. It is worked
            // out anew each round because an event may bring only part of the repaint.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            // Polling comes after the queue is drained: events Xlib has already read no longer
            // make the socket readable, so poll would sleep past them.
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
            if (fd.revents & POLLIN) XEventsQueued(display_, QueuedAfterReading);
        }
    }

private:
    struct Watched {
        Window window;
        Damage damage;
        std::vector<Box> parts;
    };

    XEvent next_event() {
        XEvent event{};
        XNextEvent(display_, &event);
        return event;
    }

    void take(const XEvent& event) {
        if (event.type != event_base_ + XDamageNotify) return;
        // Xlib delivers extension events inside the XEvent union, with the extension's own layout.
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        const Box area{damage.area.x, damage.area.y, damage.area.width, damage.area.height};
        for (auto& w : windows_) {
            if (w.damage != damage.damage) continue;
            std::vector<Box> rest;
            // Parts outside the damaged area are carried over whole, and a partly drawn one
            // shrinks to what is left: damage on the upper 60 of 100 rows leaves a part of 40.
            for (const auto& part : w.parts) subtract(part, area, rest);
            w.parts = std::move(rest);
        }
    }

    bool all_repainted() const {
        // True as well when nothing is watched, which makes waiting on an empty watch cost one
        // round trip.
        return std::ranges::all_of(windows_, [](const Watched& w) { return w.parts.empty(); });
    }

    Display* display_;
    int event_base_;
    std::vector<Watched> windows_;
};

// The connection that keeps every top-level redirected, for the life of the process.
struct Redirection {
    // Held through the start and through the whole repaint wait, so a second thread cannot compose
    // from pixmaps the first is still waiting for.
    std::mutex mutex;
    // Set before the attempt, so a failed one is not repeated at each grab.
    bool started = false;
    Display* display = nullptr;
    // When the redirection began; the repaint limit counts from here.
    std::chrono::steady_clock::time_point since;
    // Null when there is nothing to wait for, and again after the first wait.
    std::unique_ptr<RepaintWatch> pending;
};

Redirection& redirection() {
    static auto* kept = new Redirection;  // never destroyed: its connection holds the redirection
    return *kept;
}

}  // namespace

bool compositing_manager_runs(Display* d) {
    // A compositing manager announces itself by owning this selection, numbered by screen:
    // _NET_WM_CM_S0 for screen 0.
    const auto name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const Atom selection = XInternAtom(d, name.c_str(), False);
    return XGetSelectionOwner(d, selection) != None;
}

namespace {

// The root's own picture over `area`, as the screen shows it where no window lies.
//
// Without a compositing manager that is the root's background, which a wallpaper tool sets as a
// pixmap (xsetroot, `display -window root`) without always naming it in a property, and which no
// request reads back. A window of ours with the root's background (ParentRelative), redirected by
// hand so it is never drawn, has that background painted into its own pixmap when it is cleared. It
// lives for this grab only: while a window is redirected by hand, a compositing manager cannot start.
// With a compositing manager the screen shows the wallpaper the manager draws: the one the root's
// property names.
void paint_root_itself(Display* d, Window root, ::Picture target, XRenderPictFormat* format, const Box& area) {
    // `target` arrives with its clip set to where the left-out windows show, so the painting
    // below, although sized for all of `area`, lands there alone.
    if (!compositing_manager_runs(d)) {
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = ParentRelative;
        // Keeps a window manager from framing or placing this window.
        attributes.override_redirect = True;
        const Window stand_in =
            XCreateWindow(d, root, area.x, area.y, area.width, area.height, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixmap | CWOverrideRedirect, &attributes);
        // An empty input shape lets clicks through to what lies below.
        XShapeCombineRectangles(d, stand_in, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        // Must come before the mapping, or the window would appear on the screen for a moment.
        XCompositeRedirectWindow(d, stand_in, CompositeRedirectManual);
        XLowerWindow(d, stand_in);
        XMapWindow(d, stand_in);
        XClearWindow(d, stand_in);
        const ::Picture own = XRenderCreatePicture(d, stand_in, format, 0, nullptr);
        // The window sits at the area's corner and a ParentRelative background stays aligned with
        // the root's, so the pixels match from (0, 0) without an offset.
        XRenderComposite(d, PictOpSrc, own, None, target, 0, 0, 0, 0, 0, 0, area.width, area.height);
        XRenderFreePicture(d, own);
        XDestroyWindow(d, stand_in);
        return;
    }
    const Atom background_atom = XInternAtom(d, "_XROOTPMAP_ID", False);
    Pixmap background = None;
    // Xlib hands out 32-bit property items as longs, hence the cast to unsigned long.
    if (const auto read = xlib::get_property(d, root, background_atom, 0, 1, XA_PIXMAP);
        read && read->data && read->format == 32 && read->count == 1)
        background = static_cast<Pixmap>(*reinterpret_cast<const unsigned long*>(read->data.get()));
    if (background == None) {
        const XRenderColor black{0, 0, 0, 0xffff};
        XRenderFillRectangle(d, PictOpSrc, target, &black, 0, 0, area.width, area.height);
        return;
    }
    XRenderPictureAttributes repeat{};
    // A pixmap smaller than the screen is tiled from the root's corner: with one 1920 wide, an
    // area starting at x 2000 begins at its column 80.
    repeat.repeat = RepeatNormal;
    const ::Picture wallpaper = XRenderCreatePicture(d, background, format, CPRepeat, &repeat);
    XRenderComposite(d, PictOpSrc, wallpaper, None, target, area.x, area.y, 0, 0, 0, 0, area.width, area.height);
    XRenderFreePicture(d, wallpaper);
}

}  // namespace

std::vector<Box> hidden_parts(Display* d, Window root, Window frame) {
    XWindowAttributes own{};
    if (!XGetWindowAttributes(d, frame, &own)) return {};
    const Box box = outer_box(own);
    const Box screen{0, 0, static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d))),
                     static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d)))};
    std::vector<Box> hidden;
    // What lies off the screen counts as hidden: a window at x -30 gets a part 30 wide, which
    // starts at 0 once made relative below.
    subtract(box, screen, hidden);
    // Siblings come bottom to top, so those after `frame` in the list are the ones that can cover
    // it.
    bool above = false;
    for (Window sibling : children_of(d, root)) {
        if (sibling == frame) {
            above = true;
            continue;
        }
        XWindowAttributes a{};
        if (!above || !XGetWindowAttributes(d, sibling, &a) || !is_drawn(a)) continue;
        // Parts under several siblings are listed more than once; a single repaint crosses all of
        // them off.
        if (auto covered = intersection(box, outer_box(a))) hidden.push_back(*covered);
    }
    for (auto& part : hidden) part.x -= box.x, part.y -= box.y;
    return hidden;
}

void keep_top_levels_redirected() {
    auto& r = redirection();
    std::lock_guard lock(r.mutex);
    if (r.started) return;
    r.started = true;
    r.display = XOpenDisplay(nullptr);
    if (!r.display) return;
    // Comes before the other requests because a window listed below may close before it is asked
    // about, and that error must not end the process.
    adopt_connection(r.display);
    int event_base = 0, error_base = 0;
    if (!XCompositeQueryExtension(r.display, &event_base, &error_base)) return;
    const Window root = DefaultRootWindow(r.display);
    r.since = std::chrono::steady_clock::now();
    // With a compositing manager every pixmap is whole already; otherwise what was covered when the
    // redirection starts is repainted by the clients, which the first composed grab waits for.
    if (!compositing_manager_runs(r.display)) {
        // The watches are set up before the redirection further down, while the covered parts can
        // still be told and before any repaint can arrive.
        r.pending = std::make_unique<RepaintWatch>(r.display);
        for (Window child : children_of(r.display, root)) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(r.display, child, &a) && is_drawn(a))
                r.pending->watch(child, hidden_parts(r.display, root, child));
        }
        if (r.pending->empty()) r.pending.reset();
    }
    // Automatic leaves the drawing to the server, so the screen looks as before. It takes in
    // top-levels created later too.
    XCompositeRedirectSubwindows(r.display, root, CompositeRedirectAutomatic);
    XSync(r.display, False);
}

void wait_for_repaint(std::chrono::milliseconds limit) {
    auto& r = redirection();
    std::lock_guard lock(r.mutex);
    if (!r.pending) return;
    // Counted from the start of the redirection: with a limit of 500 ms, a grab 300 ms after it
    // waits at most 200 more, and a later one just takes in what has arrived.
    r.pending->wait_until(r.since + limit);
    // Dropped even if some parts were not repainted in time, so later grabs do not wait again.
    r.pending.reset();
}

bool top_levels_redirected() {
    auto& r = redirection();
    std::lock_guard lock(r.mutex);
    return r.started && r.display;
}

void redirect_and_wait(Display* d, Window root, Window frame, std::chrono::milliseconds limit) {
    // Asked before redirecting: a window redirected already has its covered parts in its pixmap,
    // and waiting for a repaint that is not due would use up the whole limit.
    const bool whole_already = top_levels_redirected() || compositing_manager_runs(d);
    RepaintWatch watch(d);
    if (!whole_already) watch.watch(frame, hidden_parts(d, root, frame));
    XCompositeRedirectWindow(d, frame, CompositeRedirectAutomatic);
    watch.wait_until(std::chrono::steady_clock::now() + limit);
}

std::vector<Window> marked_frames(Display* d, Window root) {
    // Copied so that the lock is not held during the round trips below.
    std::vector<std::uint32_t> marked;
    {
        std::lock_guard lock(g_marked_mutex);
        marked.assign(g_marked.begin(), g_marked.end());
    }
    std::vector<Window> frames;
    for (auto id : marked) {
        const Window frame = root_child_of(d, root, static_cast<Window>(id));
        XWindowAttributes a{};
        if (frame == None || !XGetWindowAttributes(d, frame, &a) || !is_drawn(a)) continue;
        // Two marked windows inside one frame yield that frame once.
        if (std::ranges::find(frames, frame) == frames.end()) frames.push_back(frame);
    }
    return frames;
}

// Parts of different frames may overlap and are not merged. A frame that has gone adds nothing.
std::vector<Box> parts_meeting(Display* d, const std::vector<Window>& frames, const Box& area) {
    std::vector<Box> meeting;
    for (Window frame : frames) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, frame, &a)) continue;
        for (const auto& part : shown_parts(d, frame, a))
            if (auto inside = intersection(part, area)) meeting.push_back(*inside);
    }
    return meeting;
}

// Keeps the order of `frames`, which from marked_frames follows the marked ids, not the stacking.
std::vector<Window> frames_meeting(Display* d, const std::vector<Window>& frames, const Box& area) {
    std::vector<Window> meeting;
    for (Window frame : frames) {
        if (!parts_meeting(d, {frame}, area).empty()) meeting.push_back(frame);
    }
    return meeting;
}

xlib::OwnedPixmap compose_without(Display* d, Window root, int x, int y, unsigned width, unsigned height,
                                  const std::vector<Window>& left_out) {
    int event_base = 0, error_base = 0;
    if (!XCompositeQueryExtension(d, &event_base, &error_base) || !XRenderQueryExtension(d, &event_base, &error_base))
        return {};
    const int screen = DefaultScreen(d);
    XRenderPictFormat* root_format = XRenderFindVisualFormat(d, DefaultVisual(d, screen));
    if (!root_format) return {};
    xlib::OwnedPixmap canvas(d, XCreatePixmap(d, root, width, height, static_cast<unsigned>(DefaultDepth(d, screen))));
    const ::Picture target = XRenderCreatePicture(d, canvas.get(), root_format, 0, nullptr);
    XRenderPictureAttributes through{};
    // Without this, reading the root would leave out the areas its child windows cover, and
    // reading a frame would leave out the client window inside it.
    through.subwindow_mode = IncludeInferiors;

    // What shows now, then, only where a left-out window lies, what lies below it.
    const ::Picture screen_now = XRenderCreatePicture(d, root, root_format, CPSubwindowMode, &through);
    XRenderComposite(d, PictOpSrc, screen_now, None, target, x, y, 0, 0, 0, 0, width, height);
    XRenderFreePicture(d, screen_now);

    const Box area{x, y, width, height};
    std::vector<XRectangle> clip;
    for (const auto& part : parts_meeting(d, left_out, area)) {
        clip.push_back({static_cast<short>(part.x - x), static_cast<short>(part.y - y),
                        static_cast<unsigned short>(part.width), static_cast<unsigned short>(part.height)});
    }
    // No left-out window shows in the rectangle, so the plain copy is already the result.
    if (clip.empty()) {
        XRenderFreePicture(d, target);
        return canvas;
    }
    // Stays in force for everything painted from here on, which keeps the first copy elsewhere.
    // For a 200x100 panel in an 800x600 grab, 20,000 of 480,000 pixels are painted again.
    XRenderSetPictureClipRectangles(d, target, 0, 0, clip.data(), static_cast<int>(clip.size()));
    paint_root_itself(d, root, target, root_format, area);

    // Bottom to top, so that upper windows cover lower ones as on the screen.
    for (Window child : children_of(d, root)) {
        if (std::ranges::find(left_out, child) != left_out.end()) continue;
        XWindowAttributes a{};
        // A window may have closed since the list was read; it is then passed over.
        if (!XGetWindowAttributes(d, child, &a) || !is_drawn(a) || !intersection(outer_box(a), area)) continue;
        XRenderPictFormat* window_format = XRenderFindVisualFormat(d, a.visual);
        if (!window_format) continue;
        const bool has_alpha = window_format->type == PictTypeDirect && window_format->direct.alphaMask != 0;
        // A redirected window read as a source gives its own pixmap, parts covered by others included.
        const ::Picture own = XRenderCreatePicture(d, child, window_format, CPSubwindowMode, &through);
        // Translucent windows are blended over what is painted so far, opaque ones replace it. The
        // source starts inside the border: a window at x 300 with a border of 1 goes to column 101
        // of a grab starting at 200.
        XRenderComposite(d, has_alpha ? PictOpOver : PictOpSrc, own, None, target, 0, 0, 0, 0, a.x + a.border_width - x,
                         a.y + a.border_width - y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
        XRenderFreePicture(d, own);
    }
    XRenderFreePicture(d, target);
    return canvas;
}

}  // namespace x11
}  // namespace vx::platform::screen
