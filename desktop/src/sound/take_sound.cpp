#include "desktop/src/sound/take_sound.hpp"

#include <deque>
#include <future>

#include <pthread.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/log/log.hpp"

namespace vx::sound {

namespace {

using platform::audio::SourceKind;
using namespace std::chrono_literals;

constexpr auto k_wake = 20ms;
constexpr auto k_finish_limit = 5s;
// A quiet source stops being waited for this long before its answer is due.
constexpr auto k_answer_margin = 100ms;
// The mix runs this far behind the take, so the capture threads can deliver first.
constexpr std::int64_t k_mix_lag_100ns = 2'000'000;

using Clock = std::chrono::steady_clock;

auto audio_log() { return log::get("vestrolux_lib::capture::windows::record::audio"); }

// A source thread's one answer: its label or why it could not open, and when it was given.
struct SourceAnswer {
    Result<std::string> label;
    Clock::time_point at;
};

struct SourceJob {
    SoundSourceSpec spec;
    std::size_t ring = 0;
    std::shared_ptr<SoundMixer> mixer;
    TakeTimeline timeline;
    std::atomic<bool>* stop = nullptr;
    std::function<void(bool)> on_lost;
    SourceOpener opener;
    Clock::time_point answer_by;
    std::chrono::milliseconds first_sound{};
};

// Sound captured before the take clock has its start, kept (at most a ring's second, the oldest
// dropped first) until the start is known and it can be placed.
class HeldSound {
public:
    void hold(const platform::audio::SoundPacket& packet) {
        held_.push_back({std::vector<float>(packet.samples.begin(), packet.samples.end()), packet.frames,
                         packet.time_100ns, packet.silent});
        frames_ += packet.frames;
        while (frames_ > static_cast<std::size_t>(k_ring_frames)) {
            frames_ -= held_.front().frames;
            held_.pop_front();
        }
    }
    void release(const std::function<void(const platform::audio::SoundPacket&)>& place) {
        for (const auto& kept : held_) place({kept.samples, kept.frames, kept.time_100ns, kept.silent});
        held_.clear();
        frames_ = 0;
    }
    bool empty() const { return held_.empty(); }

private:
    struct Kept {
        std::vector<float> samples;
        std::size_t frames = 0;
        std::int64_t time_100ns = 0;
        bool silent = false;
    };
    std::deque<Kept> held_;
    std::size_t frames_ = 0;
};

// A stream the server has connected may still be silent for a while: a null sink, for one, goes
// on rendering the two seconds it filled ahead at its old latency before it starts feeding a new
// low-latency reader of its monitor. The take's clock starts only after the answer, so waiting
// here for the first packet keeps the take's first moments from being lost. A source that stays
// quiet longer than `until` is not a failure; it is heard from whenever it speaks.
void await_first_sound(platform::audio::SoundSource& source, Clock::time_point until, const std::atomic<bool>& stop,
                       const std::function<void(const platform::audio::SoundPacket&)>& take) {
    bool heard = false;
    while (!heard && !stop.load() && Clock::now() < until) {
        auto drained = source.drain(k_wake, [&](const platform::audio::SoundPacket& packet) {
            heard = true;
            take(packet);
        });
        // A stream that failed fails again in the capture loop, which reports the loss.
        if (!drained) return;
    }
    if (!heard) audio_log()->info("capture: {} has sent no sound yet; the take starts without it", source.label());
}

void capture_audio_source(SourceJob job, std::promise<SourceAnswer> answer) {
    platform::audio::SourceRequest request{job.spec.kind, job.spec.microphone_id};
    auto opened = job.opener(request, job.answer_by);
    if (!opened) {
        answer.set_value({std::unexpected(opened.error()), Clock::now()});
        return;
    }
    auto& source = *opened->source;
    if (opened->fallback_reason)
        audio_log()->warn("capture: microphone {} not found ({}); recording the default one",
                          job.spec.microphone_id.value_or(""), *opened->fallback_reason);
    auto place = [&](const platform::audio::SoundPacket& packet) {
        auto take_time = job.timeline.place(packet.time_100ns);
        if (!take_time) return;
        PlacedPacket placed{frame_position(*take_time), packet.frames,
                            packet.silent ? std::span<const float>{} : packet.samples};
        std::lock_guard hold(job.mixer->lock);
        append_packet(job.mixer->state, job.ring, placed);
    };
    HeldSound early;
    auto lay = [&](const platform::audio::SoundPacket& packet) {
        if (!job.timeline.has_started()) return early.hold(packet);
        early.release(place);
        place(packet);
    };
    // Called after every drain: held sound is placed as soon as the start is known, not only when
    // the next packet comes.
    auto place_held = [&] {
        if (!early.empty() && job.timeline.has_started()) early.release(place);
    };
    await_first_sound(source, std::min(Clock::now() + job.first_sound, job.answer_by - k_answer_margin), *job.stop,
                      lay);
    answer.set_value({source.label(), Clock::now()});

    for (;;) {
        bool stopping = job.stop->load();
        auto drained = source.drain(k_wake, lay);
        place_held();
        if (!drained) {
            {
                std::lock_guard hold(job.mixer->lock);
                job.mixer->state.rings[job.ring].lost = true;
            }
            if (drained.error().end == platform::audio::SourceEnd::went_away)
                audio_log()->warn("capture: {} went away mid-take; silent from here", source.label());
            else
                audio_log()->warn("capture: {} stopped mid-take ({}); silent from here", source.label(),
                                  drained.error().text);
            if (!job.stop->load()) job.on_lost(job.spec.kind == SourceKind::system_sound);
            return;
        }
        if (stopping) return;
    }
}

CommandFailure start_failure(std::string_view text) { return failure(FailureKind::capture, std::string(text)); }

// The source's answer as the start takes it: one given after the deadline is no answer.
Result<std::string> answer_in_time(std::future<SourceAnswer>& answer, Clock::time_point deadline) {
    constexpr std::string_view too_long = "the recording's sound took too long to start";
    if (answer.wait_until(deadline) != std::future_status::ready) return std::unexpected(start_failure(too_long));
    try {
        auto given = answer.get();
        if (given.at > deadline) return std::unexpected(start_failure(too_long));
        return std::move(given.label);
    } catch (const std::future_error&) {
        // The thread ended without answering.
        return std::unexpected(start_failure(too_long));
    }
}

}  // namespace

SourceOpener server_sources() {
    return [](const platform::audio::SourceRequest& request, Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return platform::audio::open_sound_source(request, std::max(left, 0ms));
    };
}

Result<std::unique_ptr<TakeSound>> TakeSound::start(const std::vector<SoundSourceSpec>& specs, TakeTimeline timeline,
                                                    const std::function<void(bool is_system)>& on_sound_lost,
                                                    const SourceOpener& opener, SourceLimits limits) {
    std::unique_ptr<TakeSound> sound(new TakeSound());
    sound->timeline_ = std::move(timeline);
    sound->mixer_ = std::make_shared<SoundMixer>(specs.size());
    // Every way out below that is not a success leaves through `sound`, whose end stops and awaits
    // the source threads started so far.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const auto& spec = specs[i];
        if (spec.kind == SourceKind::system_sound && !spec.include_own_sound)
            audio_log()->info(
                "capture: process loopback unavailable ({}); recording the output device, Vestrolux included",
                "PulseAudio records an output device as a whole");
        std::promise<SourceAnswer> ready;
        auto answer = ready.get_future();
        auto deadline = Clock::now() + limits.answer;
        SourceJob job{spec,          i,      sound->mixer_, sound->timeline_,  &sound->stop_sources_,
                      on_sound_lost, opener, deadline,      limits.first_sound};
        auto thread = platform::process::OwnedThread::start(
            spec.kind == SourceKind::microphone ? "vx-rec-mic" : "vx-rec-system",
            [job = std::move(job), ready = std::move(ready)](const std::stop_token&) mutable {
                capture_audio_source(std::move(job), std::move(ready));
            });
        if (!thread)
            return std::unexpected(
                start_failure(fmt::format("the recording's sound could not start: {}", thread.error())));
        sound->sources_.push_back(std::move(*thread));
        auto label = VX_TRY(answer_in_time(answer, deadline));
        audio_log()->info("capture: recording sound from {}", label);
        sound->labels_.push_back(std::move(label));
    }
    return sound;
}

struct TakeSound::MixControl {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<std::int64_t> stop_tick;
    bool closed = false;
    bool done = false;
    std::atomic<std::uint64_t> frames_written{0};
};

TakeSound::TakeSound() : control_(std::make_shared<MixControl>()) {}

std::uint64_t TakeSound::frames_written() const { return control_->frames_written.load(); }

namespace {

void mix_audio(TakeSound::MixControl& control, SoundMixer& mixer, const TakeTimeline& timeline, const SoundSink& sink,
               const std::function<void(const std::string&)>& fail_take) {
    // When the mix first saw the clock's start. The sound captured before the start was known is
    // placed by the capture threads only at their next turn, so the mix keeps its lag from that
    // moment too rather than writing the take's first moments as silence at once.
    std::optional<std::int64_t> start_seen;
    for (;;) {
        std::optional<std::int64_t> stop_tick;
        {
            std::unique_lock hold(control.lock);
            control.wake.wait_for(hold, k_wake, [&] { return control.stop_tick.has_value() || control.closed; });
            if (!control.stop_tick && control.closed) return;
            stop_tick = control.stop_tick;
        }
        if (!stop_tick) {
            if (!timeline.has_started()) continue;
            auto now = timeline.now();
            if (!start_seen) start_seen = now;
            if (now - *start_seen < k_mix_lag_100ns) continue;
        }
        auto target = stop_tick ? frame_position(timeline.take_time(*stop_tick)) + k_block_frames - 1
                                : frame_position(timeline.take_time(timeline.now()) - k_mix_lag_100ns);
        std::vector<StereoFrame> block;
        {
            std::lock_guard hold(mixer.lock);
            block = mix_block(mixer.state, target);
        }
        if (!block.empty()) {
            auto written = sink(to_pcm16(block));
            if (!written) {
                fail_take(
                    fmt::format("The recording could not continue: the recording's sound could not be written: {}.",
                                written.error().message));
                return;
            }
            control.frames_written += block.size();
        }
        if (stop_tick) {
            audio_log()->info("capture: sound track {:.2f} s",
                              static_cast<double>(control.frames_written.load()) / k_rate);
            return;
        }
    }
}

}  // namespace

void TakeSound::start_mix(SoundSink sink, const std::function<void(const std::string&)>& fail_take,
                          std::shared_ptr<platform::process::ThreadYard> leftovers) {
    if (mix_.is_running()) return;
    leftovers_ = std::move(leftovers);
    auto started = platform::process::OwnedThread::start(
        "vx-rec-audio", [control = control_, mixer = mixer_, timeline = timeline_, sink = std::move(sink),
                         fail_take](const std::stop_token&) {
            mix_audio(*control, *mixer, timeline, sink, fail_take);
            std::lock_guard hold(control->lock);
            control->done = true;
            control->wake.notify_all();
        });
    if (!started) {
        // No mix means no sound is written: the take fails as it would on its first write.
        fail_take(fmt::format("The recording could not continue: the recording's sound could not be written: {}.",
                              started.error()));
        return;
    }
    mix_ = std::move(*started);
}

void TakeSound::stop_sources() {
    stop_sources_.store(true);
    for (auto& thread : sources_)
        if (thread.is_running()) thread.join();
}

void TakeSound::finish(std::optional<std::int64_t> stop_tick) {
    {
        std::lock_guard hold(control_->lock);
        if (stop_tick && !control_->closed) control_->stop_tick = stop_tick;
        control_->closed = true;
    }
    control_->wake.notify_all();
    if (!mix_.is_running()) return;
    bool ended = false;
    {
        std::unique_lock hold(control_->lock);
        ended = control_->wake.wait_for(hold, k_finish_limit, [&] { return control_->done; });
    }
    if (ended) {
        mix_.join();
        return;
    }
    if (!leftovers_) {
        mix_.join();
        return;
    }
    audio_log()->warn("capture: the sound track did not finish writing; left to the take's leftovers");
    // It holds its own references to what it uses, and ends by itself.
    leftovers_->keep(std::move(mix_));
}

TakeSound::~TakeSound() {
    stop_sources();
    finish(std::nullopt);
}

}  // namespace vx::sound
