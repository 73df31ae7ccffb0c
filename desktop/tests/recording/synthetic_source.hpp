#pragma once
// A frame source for tests: a picture that shows a time code (the milliseconds since it opened, as
// 16 black-or-white cells) and changes 60 times a second, or stands still.
#include <atomic>
#include <thread>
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
    // While set, an open waits (a display that does not answer); `opening` says one is waiting.
    std::atomic<bool> hold_open{false};
    std::atomic<int> opening{0};
};

class SyntheticSource : public FrameSource {
public:
    SyntheticSource(SyntheticControls& controls, PixelSize size)
        : controls_(controls),
          size_(size),
          pixels_(static_cast<std::size_t>(size.width) * size.height * 4, 0x40),
          opened_(current_tick()) {
        controls_.opened = opened_;
    }

    PixelSize surface_size() const override { return size_; }
    double display_scale() const override { return 1; }
    std::optional<platform::encode::CropRect> crop() const override { return std::nullopt; }
    PixelBox desktop_box() const override { return {0, 0, size_.width, size_.height}; }

    bool wait_for_change(std::chrono::milliseconds timeout) override {
        if (!controls_.moving) {
            std::this_thread::sleep_for(timeout);
            return false;
        }
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(16)));
        return true;
    }

    Result<GrabbedFrame> grab() override {
        if (!controls_.exists) return std::unexpected(failure(FailureKind::capture, "the window is gone"));
        if (int stall = controls_.stall_next_grab_ms.exchange(0); stall > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        ++controls_.grabs;
        Tick tick = current_tick();
        paint((tick - opened_) / 10'000);
        if (int hold = controls_.hold_after_next_grab_ms.exchange(0); hold > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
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
    Tick opened_;
};

class SyntheticFactory : public FrameSourceFactory {
public:
    explicit SyntheticFactory(PixelSize size = {320, 180}) : size_(size) {}
    Result<std::unique_ptr<FrameSource>> open(const TakeTarget&, bool draw_pointer, std::uint32_t) override {
        controls.draws_pointer = draw_pointer;
        ++controls.opening;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (controls.hold_open && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --controls.opening;
        if (controls.fail_open)
            return std::unexpected(failure(FailureKind::capture, "that window is no longer on screen"));
        return std::make_unique<SyntheticSource>(controls, size_);
    }
    SyntheticControls controls;

private:
    PixelSize size_;
};

}  // namespace vx::recording::testing
