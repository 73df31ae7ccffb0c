#pragma once
// A take's sound: one capture thread per source ("vx-rec-mic", "vx-rec-system") laying packets on
// the take timeline in the shared SoundMixer, and the mix thread "vx-rec-audio" writing whole 10 ms
// blocks 200 ms behind the take into the recording's sound stream. A source that goes away only
// goes silent; the take goes on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/sound/mixer.hpp"
#include "platform/audio/capture.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::sound {

struct SoundSourceSpec {
    platform::audio::SourceKind kind = platform::audio::SourceKind::microphone;
    std::optional<std::string> microphone_id;
    // The system sound keeps the program's own sound too (the target's own windows included).
    bool include_own_sound = true;
};

// What the take hands the sound threads; all may be called from any of them.
struct TakeTimeline {
    // The take time of a packet captured at `tick` (100-ns units): nothing before the clock's
    // start, before the first picture, or inside a pause.
    std::function<std::optional<std::int64_t>(std::int64_t tick)> place;
    // Whether the clock has its start. The start is the first picture's tick but is known only
    // once that picture has been taken, so sound captured meanwhile waits to be placed.
    std::function<bool()> has_started;
    // The take time at `tick`: 0 before the clock starts, pauses left out.
    std::function<std::int64_t(std::int64_t tick)> take_time;
    std::function<std::int64_t()> now;
};

// Opens a source, giving up at the deadline.
using SourceOpener = std::function<Result<platform::audio::OpenedSource>(const platform::audio::SourceRequest&,
                                                                         std::chrono::steady_clock::time_point)>;
SourceOpener server_sources();

// How long the start waits on each source.
struct SourceLimits {
    // From the source thread's start to its answer: opened, and its sound flowing or given up on.
    std::chrono::milliseconds answer{5000};
    // How long an opened source may stay quiet before the take starts without its first sound.
    std::chrono::milliseconds first_sound{2500};
};

// Continues the recording's sound stream with interleaved 16-bit stereo.
using SoundSink = std::function<Result<void>(std::span<const std::int16_t>)>;

class TakeSound {
public:
    // Opens each source in order, waiting for each to report; the first failure undoes the rest.
    // A source reports once its sound flows, so the take's first moments are heard.
    static Result<std::unique_ptr<TakeSound>> start(const std::vector<SoundSourceSpec>& specs, TakeTimeline timeline,
                                                    const std::function<void(bool is_system)>& on_sound_lost,
                                                    const SourceOpener& opener = server_sources(),
                                                    SourceLimits limits = {});
    // Stops the sources, and the mix without writing more.
    ~TakeSound();
    TakeSound(const TakeSound&) = delete;
    TakeSound& operator=(const TakeSound&) = delete;

    // Starts the mix once the writer is there; a write failure goes to `fail_take` once. A mix that
    // outlasts `finish`'s wait is handed to `leftovers` (without one, the end waits for it).
    void start_mix(SoundSink sink, const std::function<void(const std::string&)>& fail_take,
                   std::shared_ptr<platform::process::ThreadYard> leftovers = nullptr);
    // Ends the capture threads after one last drain each.
    void stop_sources();
    // The final pass up to `stop_tick`, then the mix thread ends (waited for at most 5 s).
    void finish(std::optional<std::int64_t> stop_tick);

    const std::vector<std::string>& labels() const { return labels_; }

    std::uint64_t frames_written() const;

    // What the mix thread shares with its owner; it outlives the owner when the mix is left behind.
    struct MixControl;

private:
    TakeSound();

    TakeTimeline timeline_;
    std::shared_ptr<SoundMixer> mixer_;
    std::atomic<bool> stop_sources_{false};
    std::vector<platform::process::OwnedThread> sources_;
    std::vector<std::string> labels_;
    std::shared_ptr<MixControl> control_;
    std::shared_ptr<platform::process::ThreadYard> leftovers_;
    platform::process::OwnedThread mix_;
};

}  // namespace vx::sound
