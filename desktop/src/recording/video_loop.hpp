#pragma once
// The take's video thread "vx-rec-video": opens the target's frame source and the take's writer,
// answers once with the encoded size (or the start's failure), then turns changes of the target
// into pictures on the take's frame-rate grid, writes the last picture again once a second (and in
// time for the writer's next key frame) while nothing changes, leaves pauses out, and starts the
// take clock at its first picture. At Stop it writes a closing picture and hands the writer back in
// its final report.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/src/recording/frame_source.hpp"
#include "desktop/src/recording/take_clock.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::recording {

struct VideoInputs {
    TakeTarget target;
    std::filesystem::path path;  // "<name>.mp4"
    std::uint32_t fps = 30;
    bool cursor_embedded = false;
    bool standard = false;
    bool has_audio = false;
    FrameSourceFactory* sources = nullptr;  // outlives the thread
    std::shared_ptr<TakeContext> context;
    // Where the thread goes when its owner is dropped before it has ended; without one the drop
    // waits for it.
    std::shared_ptr<platform::process::ThreadYard> leftovers;
};

struct VideoReady {
    PixelSize frame;
    // Where the recorded pictures lie on the desktop, and the display's scale.
    PixelBox desktop_box;
    double display_scale = 1;
    // The writer, for the take's sound stream; it lives until the final report's writer finishes.
    platform::encode::TakeWriter* writer = nullptr;
};

struct VideoFinalReport {
    std::unique_ptr<platform::encode::TakeWriter> writer;
    std::uint64_t replaced = 0;
    // Slots of the grid that passed without a picture while the target was changing (the loop
    // was still busy with the one before, or late).
    std::uint64_t missed = 0;
    Tick end_tick = 0;
};

// The owner's end of the video thread. Dropping it gives up on the thread (as does a stop request
// through its stop token): a thread that has not answered ends after its start, and a report nobody
// takes releases the writer unfinished. A thread still running then is handed to the inputs' yard.
class VideoThread {
public:
    static Result<VideoThread> start(VideoInputs inputs);
    VideoThread(VideoThread&&) noexcept;
    VideoThread& operator=(VideoThread&&) noexcept;
    ~VideoThread();

    // The readiness answer, or nothing when none came by the deadline (or the thread ended).
    std::optional<Result<VideoReady>> wait_ready(std::chrono::steady_clock::time_point deadline);
    void stop(Tick tick);
    // Wakes the thread from a nap at once (a resume); callable from any thread, also after the
    // thread has ended.
    std::function<void()> waker() const;
    std::optional<VideoFinalReport> wait_report(std::chrono::steady_clock::time_point deadline);
    // Waits for the thread to end.
    void join();

    struct Channel;

private:
    VideoThread() = default;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<platform::process::ThreadYard> leftovers_;
    platform::process::OwnedThread thread_;
};

}  // namespace vx::recording
