#include "desktop/src/recording/video_loop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/recording/take_rules.hpp"

namespace vx::recording {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace encode = platform::encode;

auto record_log() { return vx::log::get("vestrolux_lib::capture::windows::record"); }

constexpr Tick k_ticks_per_ms = k_ticks_per_second / 1000;
constexpr Tick k_repeat_ticks = k_ticks_per_second;  // a still screen costs one picture a second
// While paused no picture is taken; the resume wakes the loop, so this nap is only a liveness pace.
constexpr auto k_paused_nap = std::chrono::milliseconds(1000);

std::string ended_reason(TargetKind kind) {
    return kind == TargetKind::window ? "The window being recorded was closed."
                                      : "The display being recorded was disconnected.";
}

std::chrono::milliseconds ticks_to_ms(Tick ticks) {
    return std::chrono::milliseconds(std::max<Tick>(ticks, 0) / k_ticks_per_ms);
}

}  // namespace

struct VideoThread::Channel {
    std::mutex lock;
    std::condition_variable signal;
    std::optional<Result<VideoReady>> ready;
    bool ready_abandoned = false;  // nobody waits for the readiness answer any more
    std::optional<Tick> stop;
    bool owner_gone = false;
    std::optional<VideoFinalReport> report;
    bool finished = false;  // the thread has ended
    std::uint64_t wakes = 0;  // counts the take's resumes

    void answer_ready(Result<VideoReady> answer) {
        std::lock_guard guard(lock);
        ready = std::move(answer);
        signal.notify_all();
    }
    std::optional<Tick> stop_requested(const Timebase& time) {
        std::lock_guard guard(lock);
        if (owner_gone && !stop) return time.now();  // a closed channel counts as Stop now
        return stop;
    }
};

namespace {

class VideoLoop {
public:
    VideoLoop(VideoInputs inputs, std::shared_ptr<VideoThread::Channel> channel)
        : in_(std::move(inputs)),
          channel_(std::move(channel)),
          time_(*in_.context->time),
          interval_(frame_interval_ticks(in_.fps)) {}

    void run() {
        auto opened = open();
        if (!opened) {
            channel_->answer_ready(std::unexpected(opened.error()));
            return;
        }
        channel_->answer_ready(*opened);
        {
            std::unique_lock guard(channel_->lock);
            if (channel_->ready_abandoned) return;  // the start gave up: release everything unreported
        }
        loop();
        send_report();
    }

private:
    Result<VideoReady> open() {
        source_ = VX_TRY(in_.sources->open(in_.target, in_.cursor_embedded, in_.fps));
        auto surface = source_->surface_size();
        auto crop = source_->crop();
        PixelSize area = crop ? PixelSize{static_cast<std::uint32_t>(std::max(crop->width, 1)),
                                          static_cast<std::uint32_t>(std::max(crop->height, 1))}
                              : surface;
        auto captured = captured_size(area, in_.standard, source_->display_scale());
        auto encoded = encoded_size(captured);
        encode::VideoSettings settings{encoded.width, encoded.height, in_.fps, average_bitrate(in_.fps, encoded), 70};
        writer_ = VX_TRY(encode::TakeWriter::open(in_.path, settings, in_.has_audio));
        geometry_.crop = crop;
        geometry_.logical_scale = in_.standard ? std::max(source_->display_scale(), 1.0) : 1.0;
        record_log()->info(
            "capture: recording {}×{} (captured {}×{}, scale {}) at up to {} fps by the {} route, device {}",
            encoded.width, encoded.height, captured.width, captured.height,
            logged_scale(in_.standard, source_->display_scale()), in_.fps, "Cpu", "XShm");
        return VideoReady{encoded, source_->desktop_box(), source_->display_scale(), writer_.get()};
    }

    bool clock_started() {
        std::lock_guard guard(in_.context->clock.lock);
        return in_.context->clock.state.start.has_value();
    }

    void loop() {
        const Tick liveness_period = (in_.target.kind == TargetKind::window ? 250 : 1000) * k_ticks_per_ms;
        Tick last_check = time_.now();
        bool changed = true;  // the first picture is due at once
        for (;;) {
            if (auto stop = channel_->stop_requested(time_)) {
                end_tick_ = ended_ ? end_tick_ : *stop;
                return;
            }
            if (ended_) {
                wait_for_stop(1000ms);
                continue;
            }
            if (time_.now() - last_check >= liveness_period) {
                last_check = time_.now();
                if (!source_->target_exists()) {
                    end_stream(ended_reason(in_.target.kind));
                    continue;
                }
            }
            auto wait = pace(changed);
            if (ended_) continue;
            auto until_check = ticks_to_ms(liveness_period - (time_.now() - last_check));
            wait = std::clamp(std::min(wait, until_check), 0ms, 1000ms);
            if (changed) {
                // A change is already waiting for its slot in the grid; later ones join it.
                wait_for_stop(wait);
                continue;
            }
            // Stop is looked at between short waits, so a stop never waits a whole second.
            changed = source_->wait_for_change(std::min(wait, 20ms));
            if (!changed) quiet_at_ = take_time_now();
        }
    }

    Tick take_time_now() {
        std::lock_guard guard(in_.context->clock.lock);
        return in_.context->clock.state.take_time(time_.now());
    }

    // Writes what is due; answers how long to wait for the next picture. Clears `changed` once a
    // fresh picture is taken.
    std::chrono::milliseconds pace(bool& changed) {
        Tick now_take = 0;
        bool started = false, paused = false;
        {
            std::lock_guard guard(in_.context->clock.lock);
            started = in_.context->clock.state.start.has_value();
            paused = in_.context->clock.state.is_paused();
            now_take = in_.context->clock.state.take_time(time_.now());
        }
        if (paused) return k_paused_nap;  // pictures in a pause are dropped, so none are taken
        // Slots are counted from the take's start, so the small lateness of every grab does not
        // push the grid back picture by picture.
        Tick due = wrote_any_ ? next_grid_slot(last_time_, interval_) : 0;
        if (changed && (!started || !wrote_any_ || now_take >= due)) {
            changed = false;
            take_picture(due);
            return 0ms;
        }
        if (changed) return ticks_to_ms(due - now_take);
        if (!wrote_any_) return 1000ms;
        // A still screen repeats its picture in time for the writer's next key frame, which closes
        // a fragment on disk: a crash loses at most the seconds since.
        Tick key_at = writer_->next_key_time_100ns();
        if (key_at <= last_time_) key_at = last_time_ + interval_;  // the writer had no picture free for it
        Tick repeat_at = std::min(last_time_ + k_repeat_ticks, key_at);
        if (now_take >= repeat_at) {
            write(repeat_at);
            return 0ms;
        }
        return ticks_to_ms(repeat_at - now_take);
    }

    void take_picture(Tick due) {
        auto grabbed = source_->grab();
        if (!grabbed) {
            if (!source_->target_exists()) return end_stream(ended_reason(in_.target.kind));
            return end_stream(fmt::format("The recording could not continue: {}.", grabbed.error().message));
        }
        std::optional<Tick> take_time;
        {
            std::lock_guard clock_guard(in_.context->clock.lock);
            auto accepted = accept_frame(in_.context->clock.state, grabbed->tick);
            take_time = accepted.take_time;
            if (accepted.started_clock) {
                // The take's duration counts from the instant its first picture was taken, not from
                // the end of a grab that may take a while on a large screen.
                {
                    std::lock_guard timing_guard(in_.context->timing.lock);
                    in_.context->timing.state.started = instant_of(grabbed->tick);
                }
                in_.context->timing.changed.notify_all();
            }
        }
        has_picture_ = true;
        last_pixels_ = grabbed->pixels;
        if (!take_time) return;
        if (wrote_any_)
            missed_ += static_cast<std::uint64_t>(missed_slots(std::max(last_time_, quiet_at_), *take_time, interval_));
        write(wrote_any_ ? std::max(due, *take_time) : *take_time);
    }

    void write(Tick take_time) {
        auto written = writer_->encode_frame(last_pixels_, geometry_, take_time);
        if (!written) return end_stream(fmt::format("The recording could not continue: {}.", written.error().message));
        last_time_ = take_time;
        wrote_any_ = true;
    }

    void end_stream(const std::string& reason) {
        in_.context->fail_take(reason);
        end_tick_ = time_.now();
        ended_ = true;
    }

    // Ends early at a stop, and at a resume since the last wait (one that came just before this
    // wait began counts too).
    void wait_for_stop(std::chrono::milliseconds limit) {
        std::unique_lock guard(channel_->lock);
        time_.wait(guard, channel_->signal, limit.count() * k_ticks_per_ms,
                   [&] { return channel_->stop || channel_->owner_gone || channel_->wakes != seen_wakes_; });
        seen_wakes_ = channel_->wakes;
    }

    void send_report() {
        if (clock_started() && has_picture_) {
            Tick end_take;
            {
                std::lock_guard guard(in_.context->clock.lock);
                end_take = in_.context->clock.state.take_time(end_tick_);
            }
            Tick at = wrote_any_ ? std::max(last_time_ + 1, end_take) : end_take;
            auto written = writer_->encode_frame(last_pixels_, geometry_, at);
            if (!written)
                record_log()->warn("capture: the closing picture was not written: {}", written.error().message);
        }
        source_.reset();
        std::lock_guard guard(channel_->lock);
        if (channel_->owner_gone) return;  // the writer is released unfinished with this loop
        channel_->report = VideoFinalReport{std::move(writer_), replaced_, missed_, end_tick_};
        channel_->signal.notify_all();
    }

    VideoInputs in_;
    std::shared_ptr<VideoThread::Channel> channel_;
    const Timebase& time_;  // held by the context in `in_`
    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<encode::TakeWriter> writer_;
    encode::FrameGeometry geometry_;
    encode::BgraFrame last_pixels_;
    bool has_picture_ = false, wrote_any_ = false, ended_ = false;
    Tick interval_, last_time_ = 0, end_tick_ = 0;
    Tick quiet_at_ = 0;  // take time of the last look that found no change
    std::uint64_t replaced_ = 0, missed_ = 0, seen_wakes_ = 0;
};

}  // namespace

namespace {

// The owner is gone: nobody takes the readiness answer or the report any more.
void close_channel(VideoThread::Channel& channel) {
    std::lock_guard guard(channel.lock);
    channel.owner_gone = true;
    channel.ready_abandoned = true;
    channel.signal.notify_all();
}

}  // namespace

Result<VideoThread> VideoThread::start(VideoInputs inputs) {
    VideoThread handle;
    handle.channel_ = std::make_shared<Channel>();
    handle.leftovers_ = inputs.leftovers;
    inputs.leftovers.reset();
    auto started = platform::process::OwnedThread::start(
        "vx-rec-video", [inputs = std::move(inputs), channel = handle.channel_](const std::stop_token& stop) mutable {
            std::stop_callback on_stop(stop, [&channel] { close_channel(*channel); });
            VideoLoop(std::move(inputs), channel).run();
            std::lock_guard guard(channel->lock);
            channel->finished = true;
            channel->signal.notify_all();
        });
    if (!started)
        return std::unexpected(
            failure(FailureKind::capture, fmt::format("the recording could not start: {}", started.error())));
    handle.thread_ = std::move(*started);
    return handle;
}

VideoThread::VideoThread(VideoThread&&) noexcept = default;
VideoThread& VideoThread::operator=(VideoThread&&) noexcept = default;

VideoThread::~VideoThread() {
    if (channel_) close_channel(*channel_);
    if (thread_.has_ended() || !leftovers_) return;  // joined by the thread's owner member
    leftovers_->keep(std::move(thread_));
}

std::optional<Result<VideoReady>> VideoThread::wait_ready(Clock::time_point deadline) {
    std::unique_lock guard(channel_->lock);
    channel_->signal.wait_until(guard, deadline, [&] { return channel_->ready || channel_->finished; });
    if (!channel_->ready) {
        channel_->ready_abandoned = true;
        return std::nullopt;
    }
    return std::move(channel_->ready);
}

std::function<void()> VideoThread::waker() const {
    return [channel = std::weak_ptr<Channel>(channel_)] {
        auto held = channel.lock();
        if (!held) return;
        std::lock_guard guard(held->lock);
        ++held->wakes;
        held->signal.notify_all();
    };
}

void VideoThread::stop(Tick tick) {
    std::lock_guard guard(channel_->lock);
    if (!channel_->stop) channel_->stop = tick;
    channel_->signal.notify_all();
}

std::optional<VideoFinalReport> VideoThread::wait_report(Clock::time_point deadline) {
    std::unique_lock guard(channel_->lock);
    channel_->signal.wait_until(guard, deadline, [&] { return channel_->report || channel_->finished; });
    if (!channel_->report) {
        channel_->owner_gone = true;
        return std::nullopt;
    }
    return std::move(channel_->report);
}

void VideoThread::join() { thread_.join(); }

}  // namespace vx::recording
