#include "desktop/src/scroll/session.hpp"

#include <pthread.h>

#include <array>
#include <thread>

#include "common/log/log.hpp"

namespace vx::scroll {

namespace {

constexpr std::string_view kLogTarget = "vestrolux_lib::scroll_capture";
constexpr auto kBusyPoll = std::chrono::milliseconds(20);
constexpr auto kIdlePoll = std::chrono::milliseconds(150);
constexpr auto kSameEventGap = std::chrono::milliseconds(100);

std::string_view status_word(StitchKind kind) {
    static constexpr std::array<std::string_view, 5> kWords = {"started", "added", "unchanged", "lost", "full"};
    return kWords[static_cast<std::size_t>(kind)];
}

// Progress events of an unchanged status are sent at most every 100 ms.
class ProgressPacer {
public:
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
    std::string_view word_;
    bool auto_ = false, away_ = false;
};

std::uint32_t picture_rows_now(const Stitcher& s) {
    if (!s.reference) return 0;
    const std::uint32_t under = s.band ? s.frame_height - s.band->bottom : s.frame_height;
    return s.height + under;
}

Result<std::unique_ptr<Stitcher>> run_frames(WorkerStart& start) {
    Frame first = VX_TRY(start.frames());
    StripFile strip = VX_TRY(create_strip(start.cache_folder, start.start_ms));
    auto stitcher = std::make_unique<Stitcher>(strip.path, StripWriter(std::move(strip.file)), PreviewSink{},
                                               start.limit == 0 ? 1 : std::min(start.limit, kMaxPictureRows));
    stitcher->keep_notes = start.keep_notes;
    auto log = log::get(kLogTarget);
    std::array<std::uint32_t, 5> counts{};
    bool finishing = false;
    ProgressPacer pacer;
    std::optional<Frame> frame = std::move(first);
    for (;;) {
        const StopRequest stop = start.stop->load();
        if (stop == StopRequest::cancel) break;
        if (finishing) {
            if (stop == StopRequest::save) break;
            std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        if (!frame) frame = VX_TRY(start.frames());
        StitchStatus status{StitchKind::lost};
        // A window resized mid-capture gives frames of another size: they are dropped like frames that
        // found no place, so what was stitched so far is kept.
        if (stitcher->reference && (frame->width != stitcher->frame_width || frame->height != stitcher->frame_height)) {
            status = StitchStatus{StitchKind::lost};
        } else {
            status = VX_TRY(append_frame(*stitcher, frame->pixels, frame->width, frame->height, std::nullopt));
        }
        frame.reset();
        log->debug("scroll frame: {} hint None pixels 0 rows/unit None {}", status_text(status),
                   stitcher->debug_note.value_or(""));
        ++counts[static_cast<std::size_t>(status.kind)];
        finishing = status.kind == StitchKind::full;
        if (finishing) start.shared->auto_on = false;
        const bool auto_on = start.shared->auto_on.load();
        const std::string_view word = status_word(status.kind);
        if (pacer.should_send(word, auto_on, false))
            start.progress(
                progress_json(picture_rows_now(*stitcher), stitcher->limit, word, std::nullopt, auto_on, false));
        if (stop == StopRequest::save) break;
        // Without the wheel meter, a page that just moved is polled fast until it rests.
        const bool moving = status.kind == StitchKind::added || status.kind == StitchKind::lost;
        std::this_thread::sleep_for(moving ? kBusyPoll : kIdlePoll);
    }
    std::uint32_t frames = 0;
    for (std::uint32_t count : counts) frames += count;
    log->info("scroll capture: {} frames — {} added, {} unchanged, {} lost, {} full; {} rows", frames, counts[1],
              counts[2], counts[3], counts[4], stitcher->height);
    return stitcher;
}

}  // namespace

void ResultChannel::send(Message message) {
    std::lock_guard lock(mutex_);
    if (closed_ || message_) return;
    message_ = std::move(message);
    ready_.notify_all();
}

std::optional<ResultChannel::Message> ResultChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return message_.has_value(); });
    closed_ = true;
    if (!message_) return std::nullopt;
    std::optional<Message> taken = std::move(message_);
    message_.reset();
    return taken;
}

void ResultChannel::close() {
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
    return capture.running->shared;
}

std::uint32_t height_limit(std::optional<std::uint64_t> max_height) {
    if (!max_height) return kMaxPictureRows;
    if (*max_height == 0) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(*max_height, kMaxPictureRows));
}

nlohmann::ordered_json progress_json(std::uint32_t height, std::uint32_t limit, std::string_view status,
                                     std::optional<std::string_view> error, bool auto_on, bool away) {
    nlohmann::ordered_json progress;
    progress["height"] = height;
    progress["limit"] = limit;
    progress["status"] = status;
    progress["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    progress["auto"] = auto_on;
    progress["away"] = away;
    return progress;
}

void run_scroll_capture(WorkerStart start) {
    pthread_setname_np(pthread_self(), "scroll-capture");
    auto outcome = run_frames(start);
    if (!outcome) {
        start.progress(progress_json(0, start.limit, "lost", outcome.error().message, false, false));
        start.results->send(outcome.error());
        return;
    }
    start.results->send(std::move(*outcome));
}

Result<std::optional<PictureSize>> finish_scroll_capture(ResultChannel& results,
                                                         const std::optional<std::filesystem::path>& destination,
                                                         std::chrono::milliseconds wait) {
    auto message = results.receive_until(std::chrono::steady_clock::now() + wait);
    if (!message) return std::unexpected(failure(FailureKind::capture, "the scrolling capture did not stop"));
    if (auto* failed = std::get_if<CommandFailure>(&*message)) return std::unexpected(*failed);
    auto stitcher = std::move(std::get<std::unique_ptr<Stitcher>>(*message));
    if (!destination) return std::optional<PictureSize>{};
    // The stitcher (and its spill file) goes whether the picture was written or not.
    auto written = write_stitched_picture(*stitcher, *destination);
    stitcher.reset();
    if (!written) return std::unexpected(written.error());
    return std::optional<PictureSize>{*written};
}

}  // namespace vx::scroll
