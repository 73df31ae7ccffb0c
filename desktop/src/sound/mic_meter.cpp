#include "desktop/src/sound/mic_meter.hpp"

#include <future>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/log/log.hpp"

namespace vx::sound {

namespace {

constexpr auto k_poll = std::chrono::milliseconds(20);

auto meter_log() { return log::get("vestrolux_lib::capture::mic_meter::imp"); }

void run_mic_meter(std::promise<Result<void>> report, const MeterSourceOpener& opener,
                   const std::optional<std::string>& device_id, std::shared_ptr<std::mutex> levels_lock,
                   std::shared_ptr<LevelState> levels, const std::stop_token& stop) {
    auto opened = opener(device_id);
    if (!opened) {
        report.set_value(std::unexpected(opened.error()));
        return;
    }
    report.set_value({});
    auto& source = *opened->source;
    while (!stop.stop_requested()) {
        auto drained = source.drain(k_poll, [&](const platform::audio::SoundPacket& packet) {
            std::lock_guard hold(*levels_lock);
            levels->add(packet.samples, packet.frames, packet.silent);
        });
        if (!drained) {
            meter_log()->info("mic meter: the microphone stopped ({})", drained.error().text);
            return;
        }
    }
}

}  // namespace

MeterSourceOpener server_meter_source() {
    return [](const std::optional<std::string>& device_id) -> Result<platform::audio::OpenedSource> {
        // A 100 ms buffer read every 20 ms; an id that names nothing meters the default microphone.
        return platform::audio::open_sound_source({.kind = platform::audio::SourceKind::microphone,
                                                   .microphone_id = device_id,
                                                   .buffer = std::chrono::milliseconds(100),
                                                   .fragment = k_poll,
                                                   .stream_name = "Vestrolux microphone meter"},
                                                  std::chrono::seconds(5));
    };
}

void MeterHandle::halt() {
    thread.request_stop();
    if (thread.is_running()) thread.join();
}

MicMeter::~MicMeter() {
    std::map<std::string, std::unique_ptr<MeterHandle>> meters;
    {
        std::lock_guard hold(lock_);
        meters.swap(meters_);
    }
    for (auto& [label, meter] : meters) meter->halt();
}

Result<void> MicMeter::start(const std::string& label, const std::optional<std::string>& device_id) {
    std::unique_ptr<MeterHandle> previous;
    {
        std::lock_guard hold(lock_);
        if (auto found = meters_.find(label); found != meters_.end()) {
            previous = std::move(found->second);
            meters_.erase(found);
        }
    }
    if (previous) previous->halt();

    auto meter = std::make_unique<MeterHandle>();
    std::promise<Result<void>> report;
    auto answer = report.get_future();
    auto thread = platform::process::OwnedThread::start(
        "vx-mic-meter", [report = std::move(report), opener = opener_, device_id, levels_lock = meter->levels_lock,
                         levels = meter->levels](const std::stop_token& stop) mutable {
            run_mic_meter(std::move(report), opener, device_id, std::move(levels_lock), std::move(levels), stop);
        });
    if (!thread) {
        return std::unexpected(
            failure(FailureKind::capture, fmt::format("the microphone could not be measured: {}", thread.error())));
    }
    meter->thread = std::move(*thread);
    if (answer.wait_for(open_limit_) != std::future_status::ready) {
        meter->halt();
        return std::unexpected(failure(FailureKind::capture, "the microphone took too long to open"));
    }
    if (auto opened = answer.get(); !opened) {
        meter->halt();
        return std::unexpected(opened.error());
    }
    std::unique_ptr<MeterHandle> replaced;
    {
        std::lock_guard hold(lock_);
        replaced = std::exchange(meters_[label], std::move(meter));
    }
    if (replaced) replaced->halt();
    return {};
}

std::optional<MicReading> MicMeter::level(const std::string& label) const {
    std::lock_guard hold(lock_);
    auto found = meters_.find(label);
    if (found == meters_.end()) return std::nullopt;
    std::lock_guard levels(*found->second->levels_lock);
    return found->second->levels->reading;
}

void MicMeter::stop(const std::string& label) {
    std::unique_ptr<MeterHandle> meter;
    {
        std::lock_guard hold(lock_);
        auto found = meters_.find(label);
        if (found == meters_.end()) return;
        meter = std::move(found->second);
        meters_.erase(found);
    }
    meter->halt();
}

std::size_t MicMeter::running() const {
    std::lock_guard hold(lock_);
    return meters_.size();
}

}  // namespace vx::sound
