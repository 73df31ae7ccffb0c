#pragma once
// A SoundSource that plays back a script instead of a device: each drain hands over the next
// step's packets, or ends the way the step says. For tests of the code that reads sources.
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/capture.hpp"

namespace vx::platform::audio {

struct ScriptedPacket {
    std::vector<float> samples;  // interleaved stereo; empty with `silent`
    std::size_t frames = 0;
    std::int64_t time_100ns = 0;
    bool silent = false;
};

struct ScriptStep {
    std::vector<ScriptedPacket> packets;
    std::optional<SourceFailure> end;  // the source fails at this step, after its packets
};

class ScriptedSource final : public SoundSource {
public:
    explicit ScriptedSource(std::string label, std::deque<ScriptStep> steps = {})
        : label_(std::move(label)), steps_(std::move(steps)) {}

    // May be called from another thread while the reader drains.
    void add(ScriptStep step) {
        std::lock_guard hold(lock_);
        steps_.push_back(std::move(step));
    }
    std::size_t drains() const {
        std::lock_guard hold(lock_);
        return drains_;
    }

    const std::string& label() const override { return label_; }

    // With nothing scripted it waits `wait`, as a quiet device would.
    std::expected<void, SourceFailure> drain(std::chrono::milliseconds wait,
                                             const std::function<void(const SoundPacket&)>& take) override {
        ScriptStep step;
        {
            std::unique_lock hold(lock_);
            ++drains_;
            if (steps_.empty()) {
                hold.unlock();
                std::this_thread::sleep_for(wait);
                return {};
            }
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        for (const auto& scripted : step.packets) {
            SoundPacket packet{scripted.samples, scripted.frames, scripted.time_100ns, scripted.silent};
            take(packet);
        }
        if (step.end) return std::unexpected(*step.end);
        return {};
    }

private:
    std::string label_;
    mutable std::mutex lock_;
    std::deque<ScriptStep> steps_;
    std::size_t drains_ = 0;
};

}  // namespace vx::platform::audio
