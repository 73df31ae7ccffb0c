#pragma once
// A frame source for tests: a picture that shows a time code (the milliseconds since it opened, as
// 16 black-or-white cells) and changes 60 times a second, or stands still. It keeps the time of
// the take it is opened for: the monotonic clock's, or a test's that steps it by hand.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/src/recording/frame_source.hpp"

namespace vx::recording::testing {

struct SyntheticControls {
    std::atomic<bool> moving{true};
    std::atomic<bool> exists{true};
    std::atomic<int> grabs{0};
    std::atomic<bool> fail_open{false};
    std::atomic<bool> draws_pointer{false};  // as the last open was asked
    std::atomic<Tick> opened{0};             // the tick the time code counts from
    // The next grab takes this long before it reads the picture (a stalled X server), then is 0.
    std::atomic<int> stall_next_grab_ms{0};
    // The next grab reads its picture, then takes this long to return (a start slowed after its
    // first picture), then is 0.
    std::atomic<int> hold_after_next_grab_ms{0};
    // While held, an open waits (a display that does not answer); `opening` says one is waiting.
    void hold_opens(bool held) {
        {
            std::lock_guard guard(open_lock);
            opens_held = held;
        }
        opens_released.notify_all();
    }
    std::atomic<int> opening{0};

    std::mutex open_lock;
    std::condition_variable opens_released;
    bool opens_held = false;
};

// Waits `limit` ticks of `time` with nothing to end the wait early.
inline void pass(const Timebase& time, Tick limit) {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock guard(lock);
    time.wait(guard, never, limit, [] { return false; });
}

inline Tick ms_ticks(std::int64_t ms) { return ms * (k_ticks_per_second / 1000); }

class SyntheticSource : public FrameSource {
public:
    SyntheticSource(SyntheticControls& controls, PixelSize size, std::shared_ptr<const Timebase> time)
        : controls_(controls),
          size_(size),
          pixels_(static_cast<std::size_t>(size.width) * size.height * 4, 0x40),
          time_(std::move(time)),
          opened_(time_->now()) {
        controls_.opened = opened_;
    }

    PixelSize surface_size() const override { return size_; }
    double display_scale() const override { return 1; }
    std::optional<platform::encode::CropRect> crop() const override { return std::nullopt; }
    PixelBox desktop_box() const override { return {0, 0, size_.width, size_.height}; }

    bool wait_for_change(std::chrono::milliseconds timeout) override {
        if (!controls_.moving) {
            pass(*time_, ms_ticks(timeout.count()));
            return false;
        }
        pass(*time_, ms_ticks(std::min<std::int64_t>(timeout.count(), 16)));
        return true;
    }

    Result<GrabbedFrame> grab() override {
        if (!controls_.exists) return std::unexpected(failure(FailureKind::capture, "the window is gone"));
        if (int stall = controls_.stall_next_grab_ms.exchange(0); stall > 0) pass(*time_, ms_ticks(stall));
        ++controls_.grabs;
        Tick tick = time_->now();
        paint((tick - opened_) / 10'000);
        if (int hold = controls_.hold_after_next_grab_ms.exchange(0); hold > 0) pass(*time_, ms_ticks(hold));
        return GrabbedFrame{{pixels_.data(), std::size_t{size_.width} * 4u, static_cast<std::int32_t>(size_.width),
                             static_cast<std::int32_t>(size_.height)},
                            tick};
    }

    bool target_exists() override { return controls_.exists; }

private:
    void paint(std::int64_t ms) {
        const std::uint32_t cell = size_.width / 16;
        for (std::uint32_t y = 0; y < size_.height; ++y)
            for (std::uint32_t x = 0; x < size_.width; ++x) {
                bool bit = x / cell < 16 && ((ms >> (15 - x / cell)) & 1);
                std::uint8_t value = bit ? 0xFF : 0x00;
                auto* p = &pixels_[(static_cast<std::size_t>(y) * size_.width + x) * 4];
                p[0] = p[1] = p[2] = value;
            }
    }

    SyntheticControls& controls_;
    PixelSize size_;
    std::vector<std::uint8_t> pixels_;
    std::shared_ptr<const Timebase> time_;
    Tick opened_;
};

class SyntheticFactory : public FrameSourceFactory {
public:
    explicit SyntheticFactory(PixelSize size = {320, 180}, std::shared_ptr<const Timebase> time = steady_timebase())
        : size_(size), time_(std::move(time)) {}
    Result<std::unique_ptr<FrameSource>> open(const TakeTarget&, bool draw_pointer, std::uint32_t) override {
        controls.draws_pointer = draw_pointer;
        ++controls.opening;
        {
            std::unique_lock guard(controls.open_lock);
            controls.opens_released.wait_for(guard, std::chrono::seconds(20), [&] { return !controls.opens_held; });
        }
        --controls.opening;
        if (controls.fail_open)
            return std::unexpected(failure(FailureKind::capture, "that window is no longer on screen"));
        return std::make_unique<SyntheticSource>(controls, size_, time_);
    }
    SyntheticControls controls;

private:
    PixelSize size_;
    std::shared_ptr<const Timebase> time_;
};

}  // namespace vx::recording::testing
