#include "desktop/src/sound/take_sound.hpp"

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
constexpr auto k_ready_limit = 5s;
constexpr auto k_finish_limit = 5s;
// The mix runs this far behind the take, so the capture threads can deliver first.
constexpr std::int64_t k_mix_lag_100ns = 2'000'000;

auto audio_log() { return log::get("vestrolux_lib::capture::windows::record::audio"); }

struct SourceJob {
    SoundSourceSpec spec;
    std::size_t ring = 0;
    std::shared_ptr<SoundMixer> mixer;
    TakeTimeline timeline;
    std::atomic<bool>* stop = nullptr;
    std::function<void(bool)> on_lost;
    SourceOpener opener;
};

void capture_audio_source(SourceJob job, std::promise<Result<std::string>> ready) {
    platform::audio::SourceRequest request{job.spec.kind, job.spec.microphone_id};
    auto opened = job.opener(request);
    if (!opened) {
        ready.set_value(std::unexpected(opened.error()));
        return;
    }
    auto& source = *opened->source;
    if (opened->fallback_reason)
        audio_log()->warn("capture: microphone {} not found ({}); recording the default one",
                          job.spec.microphone_id.value_or(""), *opened->fallback_reason);
    ready.set_value(source.label());

    for (;;) {
        bool stopping = job.stop->load();
        auto drained = source.drain(k_wake, [&](const platform::audio::SoundPacket& packet) {
            auto take_time = job.timeline.place(packet.time_100ns);
            if (!take_time) return;
            PlacedPacket placed{frame_position(*take_time), packet.frames,
                                packet.silent ? std::span<const float>{} : packet.samples};
            std::lock_guard hold(job.mixer->lock);
            append_packet(job.mixer->state, job.ring, placed);
        });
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

}  // namespace

SourceOpener server_sources() {
    return [](const platform::audio::SourceRequest& request) {
        return platform::audio::open_sound_source(request, k_ready_limit);
    };
}

Result<std::unique_ptr<TakeSound>> TakeSound::start(const std::vector<SoundSourceSpec>& specs, TakeTimeline timeline,
                                                    const std::function<void(bool is_system)>& on_sound_lost,
                                                    const SourceOpener& opener) {
    std::unique_ptr<TakeSound> sound(new TakeSound());
    sound->timeline_ = std::move(timeline);
    sound->mixer_ = std::make_shared<SoundMixer>(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const auto& spec = specs[i];
        if (spec.kind == SourceKind::system_sound && !spec.include_own_sound)
            audio_log()->info(
                "capture: process loopback unavailable ({}); recording the output device, Vestrolux included",
                "PulseAudio records an output device as a whole");
        std::promise<Result<std::string>> ready;
        auto answer = ready.get_future();
        SourceJob job{spec, i, sound->mixer_, sound->timeline_, &sound->stop_sources_, on_sound_lost, opener};
        sound->sources_.emplace_back(capture_audio_source, std::move(job), std::move(ready));
        pthread_setname_np(sound->sources_.back().native_handle(),
                           spec.kind == SourceKind::microphone ? "vx-rec-mic" : "vx-rec-system");
        // The opener has its own deadline; this one only guards against an opener that hangs.
        if (answer.wait_for(k_ready_limit + 1s) != std::future_status::ready)
            return std::unexpected(
                failure(FailureKind::capture, spec.kind == SourceKind::microphone
                                                  ? "the microphone could not be opened: it did not answer"
                                                  : "the system sound could not be recorded: it did not answer"));
        auto label = answer.get();
        if (!label) return std::unexpected(label.error());
        audio_log()->info("capture: recording {}", *label);
        sound->labels_.push_back(*label);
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
    for (;;) {
        std::optional<std::int64_t> stop_tick;
        {
            std::unique_lock hold(control.lock);
            control.wake.wait_for(hold, k_wake, [&] { return control.stop_tick.has_value() || control.closed; });
            if (!control.stop_tick && control.closed) return;
            stop_tick = control.stop_tick;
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

void TakeSound::start_mix(SoundSink sink, std::function<void(const std::string&)> fail_take) {
    if (mix_.joinable()) return;
    mix_ = std::thread([control = control_, mixer = mixer_, timeline = timeline_, sink = std::move(sink),
                        fail_take = std::move(fail_take)] {
        mix_audio(*control, *mixer, timeline, sink, fail_take);
        std::lock_guard hold(control->lock);
        control->done = true;
        control->wake.notify_all();
    });
    pthread_setname_np(mix_.native_handle(), "vx-rec-audio");
}

void TakeSound::stop_sources() {
    stop_sources_.store(true);
    for (auto& thread : sources_)
        if (thread.joinable()) thread.join();
}

void TakeSound::finish(std::optional<std::int64_t> stop_tick) {
    {
        std::lock_guard hold(control_->lock);
        if (stop_tick && !control_->closed) control_->stop_tick = stop_tick;
        control_->closed = true;
    }
    control_->wake.notify_all();
    if (!mix_.joinable()) return;
    bool ended = false;
    {
        std::unique_lock hold(control_->lock);
        ended = control_->wake.wait_for(hold, k_finish_limit, [&] { return control_->done; });
    }
    if (ended) {
        mix_.join();
        return;
    }
    audio_log()->warn("capture: the sound track did not finish writing; left behind");
    // It holds its own references to what it uses, and ends by itself.
    mix_.detach();
}

TakeSound::~TakeSound() {
    stop_sources();
    finish(std::nullopt);
}

}  // namespace vx::sound
