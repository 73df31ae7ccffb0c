/*
 * Turns a burst of window frames into one write on a separate thread. frame_changed queues frames
 * in a channel, and the thread runs save_frames on it until the channel is closed and drained. The
 * saver's mutex guards the current channel, the thread list and the stopped flag; each channel has
 * its own lock for its queue, and neither is held during a save.
 */
#include "desktop/src/app_windows/frame_saver.hpp"

#include <algorithm>

#include "common/log/log.hpp"

namespace vx::app_windows {

void save_frames(FrameSource& source, std::chrono::milliseconds quiet, const std::function<void(Rect)>& save) {
    while (auto first = source.next()) {
        Rect pending = *first;
        for (;;) {
            // The wait starts afresh after each frame. With a quiet time of 400 ms, frames at 0,
            // 100 and 250 ms give one save of the third at about 650 ms.
            auto wait = source.next_within(quiet);
            if (wait.frame) {
                pending = *wait.frame;
                continue;
            }
            // Saving comes before the closed test, so closing does not lose the pending frame.
            save(pending);
            if (wait.closed) return;
            break;
        }
    }
}

bool FrameChannel::send(Rect frame) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        frames_.push_back(frame);
    }
    arrived_.notify_one();
    return true;
}

void FrameChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    arrived_.notify_all();
}

std::optional<Rect> FrameChannel::next() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return !frames_.empty() || closed_; });
    // The wait also ends on close, but queued frames are handed out first.
    if (frames_.empty()) return std::nullopt;
    Rect frame = frames_.front();
    frames_.pop_front();
    return frame;
}

FrameSource::Wait FrameChannel::next_within(std::chrono::milliseconds quiet) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, quiet, [this] { return !frames_.empty() || closed_; });
    // Still empty means either the quiet time passed or the channel closed; the flag tells which.
    if (frames_.empty()) return {std::nullopt, closed_};
    Rect frame = frames_.front();
    frames_.pop_front();
    return {frame, false};
}

void FrameSaver::frame_changed(Rect frame) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    if (channel_ && channel_->send(frame)) return;
    // Threads whose channel closed and whose write is done are joined here, so the list stays short.
    std::erase_if(threads_, [](const platform::process::OwnedThread& t) { return t.has_ended(); });
    auto channel = std::make_shared<FrameChannel>();
    auto started = platform::process::OwnedThread::start(
        names_.thread, [channel, quiet = quiet_, save = save_](const std::stop_token&) {
            save_frames(*channel, quiet, save);
            // A sender that finds the channel closed starts the next saver.
            channel->close();
        });
    // This frame is dropped, but the next one tries to start a thread again.
    if (!started) {
        log::get(names_.log_target)->warn("{}: could not start the frame saver: {}", names_.subject, started.error());
        return;
    }
    channel->send(frame);
    channel_ = std::move(channel);
    threads_.push_back(std::move(*started));
}

void FrameSaver::window_gone() {
    std::shared_ptr<FrameChannel> channel;
    {
        std::lock_guard lock(mutex_);
        channel = std::exchange(channel_, nullptr);
    }
    if (channel) channel->close();
}

void FrameSaver::stop() {
    std::vector<platform::process::OwnedThread> threads;
    std::shared_ptr<FrameChannel> channel;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        channel = std::exchange(channel_, nullptr);
        // Taken out under the lock and joined outside it, so other callers are not held up by a
        // write. A second stop, as from the destructor, finds nothing left to join.
        threads.swap(threads_);
    }
    if (channel) channel->close();
    for (auto& thread : threads) thread.join();
}

std::size_t FrameSaver::running_threads() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(threads_, [](const platform::process::OwnedThread& t) { return !t.has_ended(); }));
}

}  // namespace vx::app_windows
