#pragma once
// Microphone meters, one per window: a "vx-mic-meter" thread reads its microphone on a stream of
// its own and keeps the running level; the page reads the latest reading while it shows it.
//
// MicMeter is a managed state; its lock guards only the map. A meter is stopped (flag, then join)
// outside that lock.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result/result.hpp"
#include "desktop/src/sound/level_meter.hpp"
#include "platform/audio/capture.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::sound {

// Opens the meter's microphone; a test hands in a scripted source instead of the sound server.
using MeterSourceOpener =
    std::function<Result<platform::audio::OpenedSource>(const std::optional<std::string>& device_id)>;
MeterSourceOpener server_meter_source();

struct MeterHandle {
    std::shared_ptr<std::mutex> levels_lock = std::make_shared<std::mutex>();
    std::shared_ptr<LevelState> levels = std::make_shared<LevelState>();
    platform::process::OwnedThread thread;

    // Asks the thread to stop and waits for it.
    void halt();
};

class MicMeter {
public:
    explicit MicMeter(MeterSourceOpener opener = server_meter_source(),
                      std::chrono::milliseconds open_limit = std::chrono::seconds(5))
        : opener_(std::move(opener)), open_limit_(open_limit) {}
    ~MicMeter();

    // Replaces the window's meter: the old one has ended before the new microphone opens.
    Result<void> start(const std::string& label, const std::optional<std::string>& device_id);
    std::optional<MicReading> level(const std::string& label) const;
    // Nothing to do without a meter.
    void stop(const std::string& label);
    std::size_t running() const;

private:
    MeterSourceOpener opener_;
    std::chrono::milliseconds open_limit_;
    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<MeterHandle>> meters_;
};

}  // namespace vx::sound
