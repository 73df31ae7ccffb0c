#pragma once
// One scrolling capture at a time: the state that says whether one runs, what the session shares with
// its worker thread, and the worker itself. The commands (commands.hpp) are thin over these.
//
// Threads: the worker runs on its own thread "scroll-capture" and owns the `Stitcher` until it hands
// it over the one-message result channel; `ScrollCapture`'s lock is held only to read, take or store
// the running capture, never while another lock of the capture is taken.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/geometry/geometry.hpp"
#include "common/result/result.hpp"
#include "desktop/src/scroll/finish.hpp"
#include "desktop/src/scroll/glide.hpp"
#include "desktop/src/scroll/preview.hpp"
#include "desktop/src/scroll/stitcher.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::scroll {

enum class StopRequest : std::uint8_t { running = 0, save = 1, cancel = 2 };

struct ScrollShared {
    explicit ScrollShared(std::uint32_t limit_in) : limit(limit_in) {}
    const std::uint32_t limit;
    std::mutex area_mutex;
    std::optional<Rect> area;  // under area_mutex
    std::atomic<bool> auto_on{false};
    std::atomic<bool> pointer_moved{false};
    PreviewSlot preview;
};

// Holds at most one message: the stitch to finish, or the failure that ended the worker. A send after
// the receiver gave up is dropped (the stitcher with it, which deletes its spill file).
class ResultChannel {
public:
    using Message = std::variant<std::unique_ptr<Stitcher>, CommandFailure>;
    void send(Message message);
    // Nothing when the deadline passed first; the channel then counts as closed.
    std::optional<Message> receive_until(std::chrono::steady_clock::time_point deadline);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Message> message_;
    bool closed_ = false;
};

struct RunningScroll {
    std::shared_ptr<ResultChannel> results;
    std::shared_ptr<std::atomic<StopRequest>> stop;
    std::shared_ptr<ScrollShared> shared;
    // The stitching worker "scroll-capture": its stop token cancels a capture that is still running.
    platform::process::OwnedThread worker;
};

// The managed state: a capture runs exactly while it holds one.
class ScrollCapture {
public:
    std::mutex mutex;
    std::optional<RunningScroll> running;  // under mutex
    // Workers of stopped captures: the stop hears the result on the channel, not the worker's end; the
    // exit step joins them (the worker grabs frames and tells the pages its progress through the program).
    platform::process::ThreadYard workers{"vestrolux_lib::scroll_capture", std::chrono::seconds(5)};
};

// The running capture's shared record, or "no scrolling capture is running".
Result<std::shared_ptr<ScrollShared>> lock_running_scroll(ScrollCapture& capture);

// One frame of the window or area, as it is now.
struct Frame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
};
using FrameSource = std::function<Result<Frame>()>;
// `scroll://progress` payloads go out through this.
using ProgressSink = std::function<void(const nlohmann::ordered_json& progress)>;

// Starts the wheel meter: `on_wheel` runs (on the meter's thread) whenever the person turns the
// wheel; nothing when it could not start.
using MeterStart = std::function<std::unique_ptr<Running>(std::function<void()> on_wheel)>;
MeterStart desktop_meter();

struct WorkerStart {
    FrameSource frames;
    ProgressSink progress;
    std::shared_ptr<AutoScrollPorts> ports;  // none: Auto-Scroll never drives
    MeterStart meter;                        // none: frames are lined up by the picture alone
    std::optional<double> region_height;     // an area's height in logical points: frame rows per point
    std::filesystem::path cache_folder;  // where the spill file goes
    std::uint64_t start_ms = 0;          // names the spill file
    std::shared_ptr<ResultChannel> results;
    std::shared_ptr<std::atomic<StopRequest>> stop;
    std::shared_ptr<ScrollShared> shared;
    std::uint32_t limit = 0;
    bool keep_notes = false;
};

// The capture's limit from `maxHeight`: none → the most, 0 → 1, otherwise at most the most.
std::uint32_t height_limit(std::optional<std::uint64_t> max_height);

// The thread body: frames in, progress out, the stitch (or the failure) on the result channel.
void run_scroll_capture(WorkerStart start);

// What `scroll_stop` does once the worker was told how to stop: wait (at most `wait`) for its result,
// then write the picture to `destination` (absent: cancel, no picture).
Result<std::optional<PictureSize>> finish_scroll_capture(ResultChannel& results,
                                                         const std::optional<std::filesystem::path>& destination,
                                                         std::chrono::milliseconds wait = std::chrono::seconds(10));

// `scroll://progress` in its member order.
nlohmann::ordered_json progress_json(std::uint32_t height, std::uint32_t limit, std::string_view status,
                                     std::optional<std::string_view> error, bool auto_on, bool away);

}  // namespace vx::scroll
