#include "desktop/src/recording/screen_source.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/capture/exclusion.hpp"
#include "platform/screen/screen.hpp"

namespace vx::recording {

namespace {

namespace screen = platform::screen;
using Clock = std::chrono::steady_clock;

std::optional<screen::MonitorInfo> monitor_of(screen::Screen& s, std::uint32_t id) {
    for (auto& m : s.monitors())
        if (m.id == id) return m;
    return std::nullopt;
}

// An area given in logical units from the display's corner, in the display's pixels, kept inside it.
std::optional<PixelBox> area_in(const screen::MonitorInfo& monitor, const Rect& region, double scale) {
    auto left = std::clamp<std::int64_t>(std::llround(region.x * scale), 0, monitor.width);
    auto top = std::clamp<std::int64_t>(std::llround(region.y * scale), 0, monitor.height);
    auto right = std::clamp<std::int64_t>(std::llround((region.x + region.width) * scale), 0, monitor.width);
    auto bottom = std::clamp<std::int64_t>(std::llround((region.y + region.height) * scale), 0, monitor.height);
    if (right - left < 1 || bottom - top < 1) return std::nullopt;
    return PixelBox{static_cast<std::int32_t>(monitor.x + left), static_cast<std::int32_t>(monitor.y + top),
                    static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

// One look per picture interval: sooner would only find the same pixels again. False when the look is
// not due within `timeout`. The looks keep to their own grid: each wakes a little late, and counting
// the next from the wake-up would make a rate a percent or two below the take's.
bool nap_until_look(Clock::time_point& last_look, Clock::duration interval, std::chrono::milliseconds timeout) {
    auto look_at = last_look + interval;
    auto now = Clock::now();
    if (look_at > now) {
        std::this_thread::sleep_for(std::min<Clock::duration>(look_at - now, timeout));
        now = Clock::now();
        if (now < look_at) return false;
    }
    last_look = now - look_at < interval ? look_at : now;  // after a stall, start again from now
    return true;
}

// A display or an area: one grabber keeps the pixels, DAMAGE says when they changed, and the pointer is
// drawn straight into them.
class AreaSource final : public FrameSource {
public:
    AreaSource(screen::Screen s, screen::AreaGrabber grabber, const TakeTarget& target, PixelBox area,
               PixelSize surface, std::optional<platform::encode::CropRect> crop, bool draw_pointer, std::uint32_t fps,
               std::unique_ptr<capture::ExclusionGuard> exclusion)
        : screen_(std::move(s)),
          grabber_(std::move(grabber)),
          target_(target),
          area_(area),
          surface_(surface),
          crop_(crop),
          draw_pointer_(draw_pointer),
          interval_(std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(fps, 1))),
          exclusion_(std::move(exclusion)) {}

    PixelSize surface_size() const override { return surface_; }
    double display_scale() const override { return screen_scale(); }
    std::optional<platform::encode::CropRect> crop() const override { return crop_; }
    PixelBox desktop_box() const override { return area_; }

    bool wait_for_change(std::chrono::milliseconds timeout) override {
        if (!nap_until_look(last_look_, interval_, timeout)) return false;
        bool changed = grabber_.changed();
        if (draw_pointer_ && screen_.cursor() != drawn_cursor_) changed = true;
        return changed;
    }

    Result<GrabbedFrame> grab() override {
        auto tick = current_tick();
        auto pixels = grabber_.grab();
        if (!pixels) return std::unexpected(failure(FailureKind::capture, pixels.error().detail));
        if (draw_pointer_) {
            // The pointer is painted into the grabber's own pixels, so its rows are read again next time.
            drawn_cursor_ = screen_.cursor();
            if (drawn_cursor_) {
                auto [top, rows] = screen::draw_cursor(*pixels, area_.x, area_.y, *drawn_cursor_);
                grabber_.touched(top, rows);
            }
        }
        return GrabbedFrame{{pixels->data, pixels->stride, static_cast<std::int32_t>(pixels->width),
                             static_cast<std::int32_t>(pixels->height)},
                            tick};
    }

    bool target_exists() override { return monitor_of(screen_, target_.id).has_value(); }

private:
    screen::Screen screen_;
    screen::AreaGrabber grabber_;  // uses `screen_`'s connection: declared after it, released before it
    TakeTarget target_;
    PixelBox area_;
    PixelSize surface_;
    std::optional<platform::encode::CropRect> crop_;
    bool draw_pointer_;
    Clock::duration interval_;
    Clock::time_point last_look_{};
    std::optional<screen::CursorImage> drawn_cursor_;
    std::unique_ptr<capture::ExclusionGuard> exclusion_;
};

// One window: its composite pixmap, looked at once per picture interval and compared with the last.
class WindowSource final : public FrameSource {
public:
    WindowSource(screen::Screen s, const TakeTarget& target, PixelBox frame, bool draw_pointer, std::uint32_t fps)
        : screen_(std::move(s)),
          target_(target),
          frame_(frame),
          surface_{frame.width, frame.height},
          draw_pointer_(draw_pointer),
          interval_(std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(fps, 1))) {}

    PixelSize surface_size() const override { return surface_; }
    double display_scale() const override { return screen_scale(); }
    std::optional<platform::encode::CropRect> crop() const override { return std::nullopt; }
    PixelBox desktop_box() const override { return frame_; }

    bool wait_for_change(std::chrono::milliseconds timeout) override {
        if (!nap_until_look(last_look_, interval_, timeout)) return false;
        auto tick = current_tick();
        auto picture = take();
        if (!picture) return false;  // the liveness check says whether the target is gone
        if (picture->pixels == shown_) return false;
        fresh_ = std::move(*picture);
        fresh_tick_ = tick;
        return true;
    }

    Result<GrabbedFrame> grab() override {
        if (!fresh_) {
            auto tick = current_tick();
            auto picture = take();
            if (!picture) {
                if (picture.error().problem == screen::GrabProblem::gone || shown_.empty())
                    return std::unexpected(
                        failure(FailureKind::capture, picture.error().detail.empty()
                                                          ? std::string("the picture could not be read")
                                                          : picture.error().detail));
                // A window minimised or not drawn for a moment: its last picture stands.
                return frame_of(tick);
            }
            fresh_ = std::move(*picture);
            fresh_tick_ = tick;
        }
        shown_ = std::move(fresh_->pixels);
        width_ = fresh_->width;
        height_ = fresh_->height;
        fresh_.reset();
        // Packed RGBA as the screen layer hands it; the encoder reads blue, green, red, unused.
        bgrx_.resize(shown_.size());
        for (std::size_t i = 0; i + 3 < shown_.size(); i += 4) {
            bgrx_[i] = shown_[i + 2];
            bgrx_[i + 1] = shown_[i + 1];
            bgrx_[i + 2] = shown_[i];
            bgrx_[i + 3] = 0xFF;
        }
        return frame_of(fresh_tick_);
    }

    bool target_exists() override { return screen_.window(target_.id).has_value(); }

private:
    std::expected<screen::Picture, screen::GrabFailure> take() {
        auto picture = screen_.grab_window(target_.id);
        if (!picture || !draw_pointer_) return picture;
        // Drawn before the comparison with the last picture, so a moving pointer is a change.
        auto window = screen_.window(target_.id);
        if (auto cursor = screen_.cursor(); cursor && window)
            screen::draw_cursor(*picture, window->x, window->y, *cursor);
        return picture;
    }

    GrabbedFrame frame_of(Tick tick) const {
        return {{bgrx_.data(), static_cast<std::size_t>(width_) * 4, static_cast<std::int32_t>(width_),
                 static_cast<std::int32_t>(height_)},
                tick};
    }

    screen::Screen screen_;
    TakeTarget target_;
    PixelBox frame_;  // where the window was when the take started
    PixelSize surface_;
    bool draw_pointer_;
    Clock::duration interval_;
    Clock::time_point last_look_{};
    std::optional<screen::Picture> fresh_;
    Tick fresh_tick_ = 0;
    std::vector<std::uint8_t> shown_, bgrx_;
    std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace

double screen_scale() {
    if (const char* value = std::getenv("GDK_SCALE")) {
        const int scale = std::atoi(value);
        if (scale >= 1 && scale <= 8) return scale;
    }
    return 1.0;
}

Result<std::unique_ptr<FrameSource>> ScreenSourceFactory::open(const TakeTarget& target, bool draw_pointer,
                                                               std::uint32_t fps) {
    auto opened = screen::Screen::open();
    if (!opened)
        return std::unexpected(failure(FailureKind::capture, "the screen could not be read: " + opened.error()));
    auto& s = *opened;
    if (target.kind == TargetKind::window) {
        auto window = s.window(target.id);
        if (!window || window->width < 1 || window->height < 1)
            return std::unexpected(failure(FailureKind::invalid, "that window is no longer on screen"));
        PixelBox frame{window->x, window->y, static_cast<std::uint32_t>(window->width),
                       static_cast<std::uint32_t>(window->height)};
        return std::make_unique<WindowSource>(std::move(s), target, frame, draw_pointer, fps);
    }
    if (target.kind != TargetKind::display)
        return std::unexpected(failure(FailureKind::invalid, "the camera is recorded by its own window"));
    auto monitor = monitor_of(s, target.id);
    if (!monitor) return std::unexpected(failure(FailureKind::invalid, "that display is no longer connected"));
    PixelSize surface{static_cast<std::uint32_t>(monitor->width), static_cast<std::uint32_t>(monitor->height)};
    PixelBox area{monitor->x, monitor->y, surface.width, surface.height};
    std::optional<platform::encode::CropRect> crop;
    if (target.region) {
        auto inside = area_in(*monitor, *target.region, screen_scale());
        if (!inside) return std::unexpected(failure(FailureKind::invalid, "the area lies outside its display"));
        area = *inside;
        // Only the area is read, so the pictures are the area itself.
        crop = platform::encode::CropRect{0, 0, static_cast<std::int32_t>(area.width),
                                          static_cast<std::int32_t>(area.height)};
    }
    auto grabber = s.area_grabber(area.x, area.y, area.width, area.height);
    if (!grabber)
        return std::unexpected(
            failure(FailureKind::capture, "the recording could not start: " + grabber.error().detail));
    // The program's own windows stay out of a display's pictures for the whole take.
    auto exclusion = app_ ? std::make_unique<capture::ExclusionGuard>(*app_, target.include_own_windows) : nullptr;
    return std::make_unique<AreaSource>(std::move(s), std::move(*grabber), target, area, surface, crop, draw_pointer,
                                        fps, std::move(exclusion));
}

}  // namespace vx::recording
