#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "desktop/src/sound/take_sound.hpp"
#include "desktop/tests/support/wait.hpp"
#include "platform/audio/scripted_source.hpp"

namespace vx::sound {
namespace {

using platform::audio::OpenedSource;
using platform::audio::ScriptedPacket;
using platform::audio::ScriptedSource;
using platform::audio::ScriptStep;
using platform::audio::SourceEnd;
using platform::audio::SourceFailure;
using platform::audio::SourceKind;
using platform::audio::SourceRequest;

constexpr std::int64_t k_ms = 10'000;

// Packets of `value` every 10 ms from `from_ms` to `to_ms`, all waiting at the first drain (so a
// source's last drain at the stop always has them).
std::deque<ScriptStep> steady(float value, std::int64_t from_ms, std::int64_t to_ms) {
    ScriptStep step;
    for (auto t = from_ms; t < to_ms; t += 10)
        step.packets.push_back({std::vector<float>(960, value), 480, t * k_ms, false});
    return {step};
}

// A take clock that started at tick 0 and never pauses; `now` moves only when the test says.
struct FakeTimeline {
    std::atomic<std::int64_t> now{0};
    TakeTimeline timeline() {
        return {[](std::int64_t tick) -> std::optional<std::int64_t> {
                    if (tick < 0) return std::nullopt;
                    return tick;
                },
                [](std::int64_t tick) { return std::max<std::int64_t>(tick, 0); }, [this] { return now.load(); }};
    }
};

struct FakeSink {
    std::mutex lock;
    std::vector<std::int16_t> samples;
    bool refuse = false;
    SoundSink sink() {
        return [this](std::span<const std::int16_t> block) -> Result<void> {
            std::lock_guard hold(lock);
            if (refuse) return std::unexpected(failure(FailureKind::capture, "disk full"));
            samples.insert(samples.end(), block.begin(), block.end());
            return {};
        };
    }
};

SourceOpener scripted(const std::function<std::deque<ScriptStep>(SourceKind)>& script) {
    return [script](const SourceRequest& request) -> Result<OpenedSource> {
        auto label =
            request.kind == SourceKind::microphone ? "the microphone mic" : "the system sound of the output device";
        return OpenedSource{std::make_unique<ScriptedSource>(label, script(request.kind)), std::nullopt};
    };
}

const std::vector<SoundSourceSpec> both{{SourceKind::microphone, std::nullopt, true},
                                        {SourceKind::system_sound, std::nullopt, true}};

TEST(TakeSound, MixesBothSourcesOntoTheTimelineUpToTheStop) {
    FakeTimeline clock;
    FakeSink sink;
    std::atomic<int> lost{0};
    auto sound = TakeSound::start(
        both, clock.timeline(), [&](bool) { ++lost; },
        scripted([](SourceKind kind) { return steady(kind == SourceKind::microphone ? 0.25f : 0.5f, 0, 1000); }));
    ASSERT_TRUE(sound) << sound.error().message;
    EXPECT_EQ((*sound)->labels(),
              (std::vector<std::string>{"the microphone mic", "the system sound of the output device"}));
    (*sound)->start_mix(sink.sink(), [](const std::string& text) { FAIL() << text; });
    clock.now = 600 * k_ms;  // the regular passes write up to 400 ms
    ASSERT_TRUE(test::eventually([&] { return (*sound)->frames_written() >= 19'200; }));
    (*sound)->stop_sources();
    (*sound)->finish(1000 * k_ms);
    EXPECT_EQ((*sound)->frames_written(), 48'000u);
    ASSERT_EQ(sink.samples.size(), 96'000u);
    for (auto sample : sink.samples) ASSERT_EQ(sample, to_pcm16(0.75f));
    EXPECT_EQ(lost.load(), 0);
}

TEST(TakeSound, ALostMicrophoneGoesSilentAndIsReportedOnce) {
    FakeTimeline clock;
    FakeSink sink;
    std::atomic<int> lost_microphone{0}, lost_system{0};
    auto sound = TakeSound::start(
        both, clock.timeline(), [&](bool is_system) { ++(is_system ? lost_system : lost_microphone); },
        scripted([](SourceKind kind) {
            if (kind == SourceKind::system_sound) return steady(0.5f, 0, 1000);
            auto steps = steady(0.25f, 0, 500);
            steps.push_back({{}, SourceFailure{SourceEnd::went_away, "unplugged"}});
            return steps;
        }));
    ASSERT_TRUE(sound);
    (*sound)->start_mix(sink.sink(), [](const std::string& text) { FAIL() << text; });
    ASSERT_TRUE(test::eventually([&] { return lost_microphone.load() == 1; }));
    (*sound)->stop_sources();
    (*sound)->finish(1000 * k_ms);
    EXPECT_EQ(lost_microphone.load(), 1);
    EXPECT_EQ(lost_system.load(), 0);
    ASSERT_EQ(sink.samples.size(), 96'000u);
    EXPECT_EQ(sink.samples[2 * 24'000 - 2], to_pcm16(0.75f));
    EXPECT_EQ(sink.samples[std::size_t{2} * 24'000], to_pcm16(0.5f)) << "only the system sound after the loss";
}

TEST(TakeSound, AFailedSourceUndoesTheStartAndAFailedWriteFailsTheTakeOnce) {
    FakeTimeline clock;
    auto refused = TakeSound::start(
        both, clock.timeline(), [](bool) {},
        [](const SourceRequest& request) -> Result<OpenedSource> {
            if (request.kind == SourceKind::system_sound)
                return std::unexpected(failure(FailureKind::capture, "the system sound could not be recorded: x"));
            return OpenedSource{std::make_unique<ScriptedSource>("the microphone mic"), std::nullopt};
        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the system sound could not be recorded: x");

    FakeSink sink;
    sink.refuse = true;
    std::vector<std::string> failures;
    std::mutex lock;
    auto sound = TakeSound::start(
        both, clock.timeline(), [](bool) {}, scripted([](SourceKind) { return steady(0.1f, 0, 500); }));
    ASSERT_TRUE(sound);
    (*sound)->start_mix(sink.sink(), [&](const std::string& text) {
        std::lock_guard hold(lock);
        failures.push_back(text);
    });
    clock.now = 800 * k_ms;
    ASSERT_TRUE(test::eventually([&] {
        std::lock_guard hold(lock);
        return !failures.empty();
    }));
    (*sound)->stop_sources();
    (*sound)->finish(1000 * k_ms);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "The recording could not continue: the recording's sound could not be written: disk full.");
}

}  // namespace
}  // namespace vx::sound
