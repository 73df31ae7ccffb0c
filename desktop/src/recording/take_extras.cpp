/*
 * Connects a take's sound and pointer telemetry to its shared clocks. Sound gets callbacks that
 * read the tick clock under the clock's lock, while telemetry gets two that read the wall-clock
 * timing under its own lock. The callbacks own a share of the context, so it stays alive as long
 * as they do.
 */
#include "desktop/src/recording/take_extras.hpp"

#include "desktop/src/recording/session.hpp"

namespace vx::recording {

// Follows the same pause arithmetic as accept_frame but never starts the clock, so sound that
// comes before the first picture has no time. With start 100 and a pause from 150 to 180, tick 160
// gives nothing and tick 180 gives 50. The caller must hold the clock's lock.
std::optional<Tick> packet_take_time(const ClockState& clock, Tick tick) {
    if (!clock.start || tick < *clock.start) return std::nullopt;
    Tick paused = 0;
    for (const auto& span : clock.pauses) {
        auto start = std::max(span.start, *clock.start);
        if (tick < start) break;
        if (!span.end || tick < *span.end) return std::nullopt;
        paused += std::max(*span.end, start) - start;
    }
    return tick - *clock.start - paused;
}

Result<std::unique_ptr<sound::TakeSound>> start_take_sound(const TakeRequest& request,
                                                           const std::shared_ptr<TakeContext>& context,
                                                           const std::function<void(bool is_system)>& on_sound_lost,
                                                           const sound::SourceOpener& opener) {
    std::vector<sound::SoundSourceSpec> specs;
    if (request.microphone) specs.push_back({platform::audio::SourceKind::microphone, request.microphone_id, true});
    if (request.system_audio)
        specs.push_back({platform::audio::SourceKind::system_sound, std::nullopt, request.target.include_own_windows});
    // Success with a null pointer, so callers must tell "no sound" from both an error and a
    // running sound.
    if (specs.empty()) return std::unique_ptr<sound::TakeSound>();
    // The sound threads hold the context, never the session: they may outlive a failed start.
    sound::TakeTimeline timeline{[context](Tick tick) {
                                     std::lock_guard hold(context->clock.lock);
                                     return packet_take_time(context->clock.state, tick);
                                 },
                                 [context] {
                                     std::lock_guard hold(context->clock.lock);
                                     return context->clock.state.start.has_value();
                                 },
                                 [context](Tick tick) {
                                     std::lock_guard hold(context->clock.lock);
                                     return context->clock.state.take_time(tick);
                                 },
                                 [context] { return context->time->now(); }};
    // Calling an empty std::function throws, so a callback that does nothing stands in when the
    // caller gave none.
    static const std::function<void(bool is_system)> kUnheard = [](bool) {};
    return sound::TakeSound::start(specs, std::move(timeline), on_sound_lost ? on_sound_lost : kUnheard, opener);
}

telemetry::TelemetryClock telemetry_clock(const std::shared_ptr<TakeContext>& context) {
    // Both telemetry readings share this. During a pause the plain one answers nothing, while the
    // frozen one answers the time at which the pause began.
    auto reading = [context](WallClock::time_point at, bool frozen) -> std::optional<std::uint64_t> {
        std::lock_guard hold(context->timing.lock);
        const auto& timing = context->timing.state;
        if (!timing.started) return std::nullopt;
        if (timing.paused_since && !frozen) return std::nullopt;
        auto end = timing.paused_since.value_or(at);
        auto elapsed = end - *timing.started - timing.paused_total;
        // An instant from before the first picture gives a negative length, which would otherwise
        // be told as a time before the take; it counts as 0.
        return whole_ms(elapsed > WallClock::duration::zero() ? elapsed : WallClock::duration::zero());
    };
    return {[reading](WallClock::time_point at) { return reading(at, false); },
            [reading](WallClock::time_point at) { return reading(at, true); }};
}

}  // namespace vx::recording
