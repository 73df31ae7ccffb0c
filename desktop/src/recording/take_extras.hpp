#pragma once
// What a take records beside its pictures: its sound (the microphone and the system sound, mixed
// into the file's sound stream) and its pointer telemetry (the side file). The session starts them
// around the video thread and stops them in the take's stop order.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/result/result.hpp"
#include "desktop/src/recording/take_clock.hpp"
#include "desktop/src/sound/take_sound.hpp"
#include "desktop/src/telemetry/pointer_telemetry.hpp"

namespace vx::recording {

struct TakeRequest;

// The take time of sound captured at `tick`: nothing before the clock's start or inside a pause
// (an open pause counts from its start on); otherwise the tick less the start and the pauses
// before it.
std::optional<Tick> packet_take_time(const ClockState& clock, Tick tick);

// Nothing when the take asked for no sound. Sources open microphone first; a failure undoes all.
Result<std::unique_ptr<sound::TakeSound>> start_take_sound(const TakeRequest& request,
                                                           const std::shared_ptr<TakeContext>& context,
                                                           const std::function<void(bool is_system)>& on_sound_lost,
                                                           const sound::SourceOpener& opener = sound::server_sources());

// The telemetry clock of a take: its wall-clock timing with the pauses left out.
telemetry::TelemetryClock telemetry_clock(const std::shared_ptr<TakeContext>& context);

}  // namespace vx::recording
