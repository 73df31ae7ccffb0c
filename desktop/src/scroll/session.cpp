/*
 * Runs a scrolling capture on its worker thread and passes the result to whoever ends it. Each
 * pass of the loop reads the stop request, lets the glide control act, takes a frame, stitches it
 * with a hint of how far the page should have moved, and then updates the preview and reports
 * progress. A full picture ends the stitching but not the loop, which waits for save or cancel.
 * The stitcher, or the failure, then travels through a channel that holds one message and is
 * received from once.
 */
#include "desktop/src/scroll/session.hpp"

#include <pthread.h>

#include <array>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "platform/process/process.hpp"

namespace vx::scroll {

namespace {

constexpr std::string_view kLogTarget = "vestrolux_lib::scroll_capture";
constexpr auto kBusyPoll = std::chrono::milliseconds(20);
constexpr auto kIdlePoll = std::chrono::milliseconds(150);
constexpr auto kSameEventGap = std::chrono::milliseconds(100);

std::string_view status_word(StitchKind kind) {
    // The words must keep the order of `StitchKind`, whose value is the index; the counters in
    // `run_frames` rely on the same order.
    static constexpr std::array<std::string_view, 5> kWords = {"started", "added", "unchanged", "lost", "full"};
    return kWords[static_cast<std::size_t>(kind)];
}

// Progress events of an unchanged status are sent at most every 100 ms.
class ProgressPacer {
public:
    // A change of word or of either flag goes out at once. A new height alone does not count as a
    // change: it is dropped within the gap and shows up with a later event.
    bool should_send(std::string_view word, bool auto_on, bool away) {
        const auto now = std::chrono::steady_clock::now();
        const bool same = sent_ && word == word_ && auto_on == auto_ && away == away_;
        if (same && now - *sent_ < kSameEventGap) return false;
        sent_ = now;
        word_ = word;
        auto_ = auto_on;
        away_ = away;
        return true;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> sent_;
    // Only a view is kept, so the words passed in must outlive the pacer.
    std::string_view word_;
    bool auto_ = false, away_ = false;
};

// Counts the stitched rows plus the part of the reference frame below the band, which is not
// stitched yet. With 2000 rows stitched, a frame of 800 and a band ending at 700, the answer is
// 2100.
std::uint32_t picture_rows_now(const Stitcher& s) {
    if (!s.reference) return 0;
    const std::uint32_t under = s.band ? s.frame_height - s.band->bottom : s.frame_height;
    return s.height + under;
}

// Set by the meter's thread when the person turns the wheel; read and cleared once a pass.
struct WheelMeter {
    std::mutex mutex;
    bool hint_spoiled = false;
    bool sample_spoiled = false;
};

void set_tail(const Stitcher& s, ScrollShared& shared) {
    if (!s.reference) return;
    // The same cut as in `picture_rows_now`, so the tail shown and the height reported agree.
    const std::uint32_t first = s.band ? s.band->bottom : 0;
    const std::size_t row_bytes = std::size_t{s.frame_width} * 4;
    const std::span<const std::uint8_t> pixels(s.reference->pixels);
    set_preview_tail(shared.preview, shared.limit, s.frame_width, pixels.subspan(first * row_bytes),
                     s.frame_height - first);
}

Result<std::unique_ptr<Stitcher>> run_frames(WorkerStart& start, std::optional<GlideControl>& glide) {
    // The first frame comes before the strip file, so a source that fails at once leaves no file
    // behind.
    Frame first = VX_TRY(start.frames());
    StripFile strip = VX_TRY(create_strip(start.cache_folder, start.start_ms));
    // The sink holds its own share of the record. The event's two number fields swap roles with
    // its kind: width and row count for appended rows, first column and row number for a patch.
    PreviewSink sink = [shared = start.shared](const PreviewRowsEvent& event) {
        if (event.kind == PreviewRowsEvent::Kind::appended)
            append_preview_rows(shared->preview, shared->limit, event.width_or_first_x, event.bytes, event.rows_or_row);
        else patch_preview_row(shared->preview, event.rows_or_row, event.width_or_first_x, event.bytes);
    };
    auto stitcher = std::make_unique<Stitcher>(strip.path, StripWriter(std::move(strip.file)), std::move(sink),
                                               start.limit == 0 ? 1 : std::min(start.limit, kMaxPictureRows));
    stitcher->keep_notes = start.keep_notes;
    auto log = log::get(kLogTarget);

    // The callback shares ownership of the flags, as it runs on another thread. Without a meter
    // the capture goes on, and the flags simply stay false.
    auto meter = std::make_shared<WheelMeter>();
    std::unique_ptr<Running> meter_thread;
    if (start.meter)
        meter_thread = start.meter([meter] {
            std::lock_guard lock(meter->mutex);
            meter->hint_spoiled = meter->sample_spoiled = true;
        });
    if (!meter_thread)
        log::get("vestrolux_lib::autoscroll::imp")
            ->warn("scroll capture: the scroll meter could not start; frames are lined up by the picture alone");

    std::array<std::uint32_t, 5> counts{};
    bool finishing = false;
    ProgressPacer pacer;
    std::optional<Frame> frame = std::move(first);
    double scale = 1.0;
    bool scale_known = false;
    double hint = 0;
    bool hint_void = false;
    std::optional<Clock::time_point> previous_frame;
    for (;;) {
        // Read once a pass, so the whole pass acts on one answer. A save seen here still stitches
        // one more frame before the loop ends, unless the picture is already full.
        const StopRequest stop = start.stop->load();
        if (stop == StopRequest::cancel) break;
        bool driving = false;
        if (stop == StopRequest::running && !finishing && glide) driving = glide->control(Clock::now(), scale);
        // Called even when the glide is not driving, so that units it sent before it stopped still
        // reach the hint.
        if (glide) glide->feedback(scale, hint, hint_void, Clock::now());
        bool turned_now = false;
        {
            std::lock_guard lock(meter->mutex);
            if (std::exchange(meter->hint_spoiled, false)) {
                // How far the person scrolled is unknown, so the hint cannot be used for this
                // frame, and the glide's calibration is told as well.
                hint_void = true;
                if (glide) glide->person_turned();
            }
            turned_now = std::exchange(meter->sample_spoiled, false);
        }
        // The picture is full: no more frames are taken, and the loop only waits for save or for
        // the cancel check above.
        if (finishing) {
            if (stop == StopRequest::save) break;
            std::this_thread::sleep_for(turned_now ? kBusyPoll : kIdlePoll);
            continue;
        }
        // Empty on every pass but the first, which uses the frame fetched before the loop. A
        // failure here gives up the whole capture, including what was stitched.
        if (!frame) frame = VX_TRY(start.frames());
        const auto frame_time = Clock::now();
        if (driving && previous_frame && glide)
            glide->frame_interval(std::chrono::duration<double>(frame_time - *previous_frame).count());
        previous_frame = frame_time;
        if (!scale_known) {
            scale_known = true;
            // Pixels per logical unit, set once from the first frame: 1600 rows for a region 800
            // high give 2. The glide calls earlier in the first pass still see 1.
            if (start.region_height && *start.region_height > 0) scale = frame->height / *start.region_height;
        }
        std::optional<std::uint32_t> stitch_hint;
        // A hint below one row says nothing useful and is left out. The cap comes before the cast
        // because a double beyond 32 bits has no defined conversion.
        if (!hint_void && hint >= 1.0)
            stitch_hint = static_cast<std::uint32_t>(std::min(std::round(hint), 4294967295.0));
        StitchStatus status{StitchKind::lost};
        // A window resized mid-capture gives frames of another size: they are dropped like frames that
        // found no place, so what was stitched so far is kept.
        if (stitcher->reference && (frame->width != stitcher->frame_width || frame->height != stitcher->frame_height)) {
            status = StitchStatus{StitchKind::lost};
        } else {
            // Handed over: the frame's buffer becomes the reference's instead of being copied.
            status = VX_TRY(append_owned_frame(*stitcher, frame->pixels, frame->width, frame->height, stitch_hint));
        }
        frame.reset();
        const auto estimate = glide ? glide->rows_per_unit(scale) : std::nullopt;
        log->debug("scroll frame: {} hint {} pixels {:.0f} rows/unit {} {}", status_text(status),
                   stitch_hint ? fmt::format("Some({})", *stitch_hint) : std::string("None"), hint,
                   estimate ? fmt::format("Some({})", *estimate) : std::string("None"),
                   stitcher->debug_note.value_or(""));
        switch (status.kind) {
            case StitchKind::started: hint = 0, hint_void = false; break;
            case StitchKind::added:
                // Only the rows found are taken off: a hint of 120 with 80 rows added leaves 40
                // for the next frame.
                hint = std::max(0.0, hint - status.rows);
                hint_void = false;
                break;
            case StitchKind::unchanged:
                // While driving, the hint stays, since wheel units already sent may not show on
                // the page yet. Otherwise an unchanged frame means nothing is pending.
                if (!driving) hint = 0, hint_void = false;
                break;
            case StitchKind::lost:
            // The hint is kept, so movement during lost frames adds up until a frame finds its
            // place again.
            case StitchKind::full: break;
        }
        if (glide) glide->calibrate(status, driving, scale);
        ++counts[static_cast<std::size_t>(status.kind)];
        finishing = status.kind == StitchKind::full;
        set_tail(*stitcher, *start.shared);

        std::string_view word = status_word(status.kind);
        if (driving && glide) {
            word = glide->status_word(status, Clock::now(), scale, hint, hint_void);
        } else if (finishing) {
            if (glide) glide->full_reached();
            // Set here too, because without ports there is no glide control to do it.
            start.shared->auto_on = false;
        }
        // Read only now, because the glide's status word may just have switched Auto-Scroll off
        // and the event must say so.
        const bool auto_on = start.shared->auto_on.load();
        const bool away = auto_on && glide && glide->away();
        if (pacer.should_send(word, auto_on, away))
            start.progress(
                progress_json(picture_rows_now(*stitcher), stitcher->limit, word, std::nullopt, auto_on, away));
        if (stop == StopRequest::save) break;
        // Passes follow quickly while the page is likely to be moving; otherwise the longer pause
        // spares the machine.
        const bool quick = driving || turned_now || (!hint_void && hint >= 1.0);
        std::this_thread::sleep_for(quick ? kBusyPoll : kIdlePoll);
    }
    std::uint32_t frames = 0;
    for (std::uint32_t count : counts) frames += count;
    log->info("scroll capture: {} frames — {} added, {} unchanged, {} lost, {} full; {} rows", frames, counts[1],
              counts[2], counts[3], counts[4], stitcher->height);
    // The meter's thread ends with its handle, so no wheel callback runs once the result is handed
    // on.
    meter_thread.reset();
    return stitcher;
}

}  // namespace

MeterStart desktop_meter() {
    // A watch that cannot start gives a null handle, which `run_frames` logs and then does
    // without. Clicks are ignored; only wheel turns reach the callback, on the watch's thread.
    return [](std::function<void()> on_wheel) -> std::unique_ptr<Running> {
        class Meter final : public Running {
        public:
            explicit Meter(std::unique_ptr<platform::input::MouseWatch> watch) : watch_(std::move(watch)) {}

        private:
            std::unique_ptr<platform::input::MouseWatch> watch_;
        };
        auto watch = platform::input::MouseWatch::start(
            "scroll-meter", [on_wheel = std::move(on_wheel)](platform::input::MouseAct act, std::uint32_t) {
                if (act == platform::input::MouseAct::wheel) on_wheel();
            });
        if (!watch) return nullptr;
        return std::make_unique<Meter>(std::move(*watch));
    };
}

void ResultChannel::send(Message message) {
    std::lock_guard lock(mutex_);
    // The first message wins. One that comes after the receiver gave up is destroyed here, along
    // with the stitcher it may own.
    if (closed_ || message_) return;
    message_ = std::move(message);
    ready_.notify_all();
}

std::optional<ResultChannel::Message> ResultChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return message_.has_value(); });
    // Closed whether or not a message came, so after a timeout a late worker cannot leave a
    // stitcher lying in the channel.
    closed_ = true;
    if (!message_) return std::nullopt;
    std::optional<Message> taken = std::move(message_);
    // A moved-from optional still counts as filled, so it has to be emptied explicitly.
    message_.reset();
    return taken;
}

void ResultChannel::close() {
    // Declared outside the locked block so that a dropped message, which may own a whole stitcher,
    // is destroyed after the lock is released.
    std::optional<Message> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped = std::move(message_);
        message_.reset();
    }
}

Result<std::shared_ptr<ScrollShared>> lock_running_scroll(ScrollCapture& capture) {
    std::lock_guard lock(capture.mutex);
    if (!capture.running) return std::unexpected(failure(FailureKind::invalid, "no scrolling capture is running"));
    // The lock covers only the lookup; the caller's share keeps the record alive even if the
    // capture ends meanwhile.
    return capture.running->shared;
}

std::uint32_t height_limit(std::optional<std::uint64_t> max_height) {
    if (!max_height) return kMaxPictureRows;
    if (*max_height == 0) return 1;
    // The cap is applied in 64 bits, before narrowing: 4294967296 would otherwise wrap to 0
    // instead of giving the largest height.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(*max_height, kMaxPictureRows));
}

nlohmann::ordered_json progress_json(std::uint32_t height, std::uint32_t limit, std::string_view status,
                                     std::optional<std::string_view> error, bool auto_on, bool away) {
    nlohmann::ordered_json progress;
    progress["height"] = height;
    progress["limit"] = limit;
    progress["status"] = status;
    // The key is present even without an error, with null as its value.
    progress["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    progress["auto"] = auto_on;
    progress["away"] = away;
    return progress;
}

void run_scroll_capture(WorkerStart start) {
    platform::process::name_current_thread("scroll-capture");
    std::optional<GlideControl> glide;
    if (start.ports) glide.emplace(*start.ports, *start.shared);
    auto outcome = run_frames(start, glide);
    // The control holds plain references to the ports and the shared record in `start`, and its
    // destructor stops the glide and the guard. Both are therefore over before the result is sent.
    glide.reset();
    // The frame source (its connection, and the exclusion of our own windows) ends with the capture,
    // before anybody hears of the end.
    start.frames = nullptr;
    if (!outcome) {
        // The error event goes out before the channel is filled, so it precedes whatever the
        // receiver does with the failure.
        start.progress(progress_json(0, start.limit, "lost", outcome.error().message, false, false));
        start.results->send(outcome.error());
        return;
    }
    start.results->send(std::move(*outcome));
}

Result<std::optional<PictureSize>> finish_scroll_capture(ResultChannel& results,
                                                         const std::optional<std::filesystem::path>& destination,
                                                         std::chrono::milliseconds wait) {
    // The stop request must already have been made, since the worker sends nothing while it is
    // still capturing, except when it fails.
    auto message = results.receive_until(std::chrono::steady_clock::now() + wait);
    if (!message) return std::unexpected(failure(FailureKind::capture, "the scrolling capture did not stop"));
    if (auto* failed = std::get_if<CommandFailure>(&*message)) return std::unexpected(*failed);
    auto stitcher = std::move(std::get<std::unique_ptr<Stitcher>>(*message));
    // Without a destination the picture is discarded: the answer is an empty size, not an error,
    // and the stitcher goes at the end of the scope.
    if (!destination) return std::optional<PictureSize>{};
    // The stitcher (and its spill file) goes whether the picture was written or not.
    auto written = write_stitched_picture(*stitcher, *destination);
    stitcher.reset();
    if (!written) return std::unexpected(written.error());
    return std::optional<PictureSize>{*written};
}

}  // namespace vx::scroll
