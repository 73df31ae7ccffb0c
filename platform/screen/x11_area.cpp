// Repeated grabs of one rectangle for a recording: one shared-memory image, refreshed row band by row
// band where DAMAGE says something was drawn.
#include <algorithm>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include "platform/screen/screen.hpp"
#include "platform/screen/x11_compose.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::screen {
namespace {

namespace xlib = ::vx::platform::x11;

// Drawn rows closer than this are read in one request: a request costs more than a few rows.
constexpr std::uint32_t kJoinGapRows = 16;
// How long a composed grab waits for windows redirected for it to repaint.
constexpr std::chrono::milliseconds kRepaintLimit{500};

struct Span {
    std::uint32_t top = 0, end = 0;  // rows [top, end) of the rectangle
};

std::vector<Span> joined(std::vector<Span> spans) {
    std::ranges::sort(spans, {}, &Span::top);
    std::vector<Span> out;
    for (const auto& span : spans) {
        if (!out.empty() && span.top <= out.back().end + kJoinGapRows)
            out.back().end = std::max(out.back().end, span.end);
        else out.push_back(span);
    }
    return out;
}

}  // namespace

struct AreaGrabber::Impl {
    Display* display = nullptr;
    Window root = None;
    Visual* visual = nullptr;
    x11::Box area;
    std::unique_ptr<xlib::SharedImage> shared;
    XImage* image = nullptr;  // the shared one's
    // The server's pixels are blue, green, red, pad in memory: read as they come.
    bool bgra_order = true;
    Damage damage = None;
    XserverRegion drawn = None;
    std::vector<Span> dirty;    // drawn since the last grab
    std::vector<Span> refetch;  // to be read again without having changed: where our pointer was drawn
    std::vector<Span> beneath;  // rows our own windows cover, read again at every grab
    bool whole = true;  // everything is read at the next grab
    std::vector<Window> left_out;

    ~Impl() {
        if (damage != None) XDamageDestroy(display, damage);
        if (drawn != None) XFixesDestroyRegion(display, drawn);
        shared.reset();
        XSync(display, False);
    }

    void mark(std::vector<Span>& spans, std::int64_t top, std::int64_t rows) const {
        const auto first = std::clamp<std::int64_t>(top, 0, area.height);
        const auto end = std::clamp<std::int64_t>(top + rows, 0, area.height);
        if (end > first) spans.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)});
    }

    // Takes what DAMAGE gathered since the last look into `dirty`.
    void collect() {
        if (damage == None) {
            whole = true;
            return;
        }
        // Only damage events are selected on this connection for us; they carry nothing the region lacks.
        while (XPending(display)) {
            XEvent ignored;
            XNextEvent(display, &ignored);
        }
        XDamageSubtract(display, damage, None, drawn);
        int count = 0;
        const xlib::XMemory<XRectangle> parts(XFixesFetchRegion(display, drawn, &count));
        for (int i = 0; parts && i < count; ++i) {
            const auto& part = parts.get()[i];
            if (part.x >= area.x + static_cast<int>(area.width) || part.x + part.width <= area.x) continue;
            mark(dirty, std::int64_t{part.y} - area.y, part.height);
        }
        // Looks that find drawing but lead to no grab must not pile spans up.
        if (dirty.size() > 1024) {
            dirty.clear();
            whole = true;
        }
    }

    // Our own windows over the rectangle: a change of which ones means every row is read again. What
    // lies below them is drawn out of sight of DAMAGE on the root, so a grab reads those rows again
    // (without counting them as a change: our panel over a still screen must not cost a picture each time).
    void check_left_out() {
        auto meeting = x11::frames_meeting(display, x11::marked_frames(display, root), area);
        std::ranges::sort(meeting);
        if (meeting != left_out) whole = true;
        left_out = std::move(meeting);
        beneath.clear();
        for (const auto& part : x11::parts_meeting(display, left_out, area))
            mark(beneath, std::int64_t{part.y} - area.y, part.height);
    }

    bool fetch(Span span) {
        XImage band = *image;
        band.height = static_cast<int>(span.end - span.top);
        band.data = image->data + static_cast<std::ptrdiff_t>(span.top) * image->bytes_per_line;
        const int y = area.y + static_cast<int>(span.top);
        Bool got = False;
        bool refused = false;
        if (left_out.empty()) {
            refused = x11::refused(display, [&] { got = XShmGetImage(display, root, &band, area.x, y, AllPlanes); });
        } else {
            x11::keep_top_levels_redirected();
            x11::wait_for_repaint(kRepaintLimit);
            const auto composed = x11::compose_without(display, root, area.x, y, area.width,
                                                       static_cast<unsigned>(band.height), left_out);
            const Drawable from = composed ? composed.get() : root;
            const int fx = composed ? 0 : area.x, fy = composed ? 0 : y;
            refused = x11::refused(display, [&] { got = XShmGetImage(display, from, &band, fx, fy, AllPlanes); });
        }
        if (refused || !got) return false;
        if (!bgra_order) reorder(band);
        return true;
    }

    // Rewrites pixels of another layout as blue, green, red, pad, in place.
    void reorder(XImage& band) const {
        const auto shift = [](unsigned long mask) { return mask ? __builtin_ctzl(mask) : 0; };
        const int rs = shift(visual->red_mask), gs = shift(visual->green_mask), bs = shift(visual->blue_mask);
        for (int y = 0; y < band.height; ++y) {
            auto* row =
                reinterpret_cast<std::uint8_t*>(band.data + static_cast<std::ptrdiff_t>(y) * band.bytes_per_line);
            for (unsigned x = 0; x < area.width; ++x) {
                std::uint8_t* px = row + std::size_t{x} * 4;
                std::uint32_t p = 0;
                std::memcpy(&p, px, 4);
                if (band.byte_order == MSBFirst) p = __builtin_bswap32(p);
                px[0] = static_cast<std::uint8_t>(p >> bs);
                px[1] = static_cast<std::uint8_t>(p >> gs);
                px[2] = static_cast<std::uint8_t>(p >> rs);
                px[3] = 255;
            }
        }
    }
};

AreaGrabber::AreaGrabber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AreaGrabber::AreaGrabber(AreaGrabber&&) noexcept = default;
AreaGrabber& AreaGrabber::operator=(AreaGrabber&&) noexcept = default;
AreaGrabber::~AreaGrabber() = default;

std::uint32_t AreaGrabber::width() const { return impl_->area.width; }
std::uint32_t AreaGrabber::height() const { return impl_->area.height; }

bool AreaGrabber::changed() {
    auto& s = *impl_;
    s.collect();
    s.check_left_out();
    return s.whole || !s.dirty.empty();
}

std::expected<BgraPixels, GrabFailure> AreaGrabber::grab() {
    auto& s = *impl_;
    s.collect();
    s.check_left_out();
    s.dirty.insert(s.dirty.end(), s.refetch.begin(), s.refetch.end());
    s.dirty.insert(s.dirty.end(), s.beneath.begin(), s.beneath.end());
    auto spans = s.whole ? std::vector<Span>{{0, s.area.height}} : joined(std::move(s.dirty));
    s.dirty.clear();
    s.refetch.clear();
    for (const auto& span : spans) {
        if (!s.fetch(span)) {
            s.whole = true;  // what is in the image now is partly stale
            return std::unexpected(GrabFailure{GrabProblem::gone, "the server refused the grab"});
        }
    }
    s.whole = false;
    return BgraPixels{reinterpret_cast<std::uint8_t*>(s.image->data), static_cast<std::size_t>(s.image->bytes_per_line),
                      s.area.width, s.area.height};
}

void AreaGrabber::touched(std::uint32_t top, std::uint32_t rows) { impl_->mark(impl_->refetch, top, rows); }

std::expected<AreaGrabber, GrabFailure> x11::open_area_grabber(Display* d, Window root, const Box& area) {
    auto impl = std::make_unique<AreaGrabber::Impl>();
    impl->display = d;
    impl->root = root;
    impl->area = area;
    const int screen = DefaultScreen(d);
    impl->visual = DefaultVisual(d, screen);
    auto shared = xlib::SharedImage::create(d, impl->visual, DefaultDepth(d, screen), area.width, area.height);
    if (!shared) return std::unexpected(GrabFailure{GrabProblem::failed, std::move(shared.error())});
    impl->shared = std::move(*shared);
    impl->image = impl->shared->image();
    impl->bgra_order = impl->image->byte_order == LSBFirst && impl->visual->red_mask == 0xff0000 &&
                       impl->visual->green_mask == 0xff00 && impl->visual->blue_mask == 0xff;
    int event_base = 0, error_base = 0;
    if (XDamageQueryExtension(d, &event_base, &error_base) && XFixesQueryExtension(d, &event_base, &error_base)) {
        // The root's damage takes in whatever is drawn in any window on the screen.
        impl->damage = XDamageCreate(d, root, XDamageReportNonEmpty);
        impl->drawn = XFixesCreateRegion(d, nullptr, 0);
    }
    return AreaGrabber(std::move(impl));
}

}  // namespace vx::platform::screen
