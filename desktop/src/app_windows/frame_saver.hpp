#pragma once
// Saving a window's frame once the person has stopped moving it. Moves and resizes arrive as a stream
// on the main thread, which only hands each frame over; a thread of the saver's own waits for a quiet
// time and writes the newest frame once. Closing the channel (the window went away, or the program
// exits) writes a frame still waiting at once, so a quit right after a move keeps it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry/geometry.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::app_windows {

// Where the debounce takes its frames from: the channel in the program, a script in tests.
class FrameSource {
public:
    struct Wait {
        std::optional<Rect> frame;
        bool closed = false;  // no frame came because the channel was closed and drained
    };
    virtual ~FrameSource() = default;
    // The next frame, waiting without a limit; none once the channel is closed and drained.
    virtual std::optional<Rect> next() = 0;
    // The next frame if one comes within `quiet` from now.
    virtual Wait next_within(std::chrono::milliseconds quiet) = 0;
};

// The saver thread's loop: after a frame, every further frame that comes within `quiet` replaces it;
// when the quiet time passes or the channel closes, the newest is saved. Returns when the channel is
// closed and drained.
void save_frames(FrameSource& source, std::chrono::milliseconds quiet, const std::function<void(Rect)>& save);

// An unbounded first-in-first-out channel of frames between one sender side and the saver thread.
class FrameChannel final : public FrameSource {
public:
    // False once the channel is closed (by the sender, or by the saver thread when it ended).
    bool send(Rect frame);
    void close();
    std::optional<Rect> next() override;
    Wait next_within(std::chrono::milliseconds quiet) override;

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Rect> frames_;
    bool closed_ = false;
};

// The sender's side, as a managed state: at most one channel open at a time, the saver threads it
// started (a closed channel's thread may still be writing when the next window is moved), and the
// stop at exit that writes what is waiting and joins them all.
class FrameSaver {
public:
    using Save = std::function<void(Rect)>;
    // Which window's frames these are, for the thread's name and the log.
    struct Names {
        std::string thread;      // the saver threads' name
        std::string log_target;  // the window's own log target
        std::string subject;     // how the log line names the window
    };
    // `quiet` is how long the window must rest before its frame is written.
    FrameSaver(Names names, std::chrono::milliseconds quiet, Save save)
        : names_(std::move(names)), quiet_(quiet), save_(std::move(save)) {}
    ~FrameSaver() { stop(); }
    FrameSaver(const FrameSaver&) = delete;
    FrameSaver& operator=(const FrameSaver&) = delete;

    // Hands the frame to the running saver, or starts one (named `Names::thread`) when there is none
    // or it has ended. Never waits for a write. Does nothing after `stop`.
    void frame_changed(Rect frame);
    // The window is gone: its channel closes, so a waiting frame is written now and the thread ends.
    void window_gone();
    // At exit, before the store closes: closes the channel, waits for every saver thread, and refuses
    // later frames.
    void stop();

    // How many saver threads are alive (started and not yet joined after their end).
    std::size_t running_threads();

private:
    Names names_;
    std::chrono::milliseconds quiet_;
    Save save_;
    std::mutex mutex_;
    std::shared_ptr<FrameChannel> channel_;
    std::vector<platform::process::OwnedThread> threads_;
    bool stopped_ = false;
};

}  // namespace vx::app_windows
