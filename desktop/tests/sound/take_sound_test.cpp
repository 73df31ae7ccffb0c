#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "desktop/src/sound/take_sound.hpp"
#include "desktop/tests/sound/stand_in_sources.hpp"
#include "tests/support/wait.hpp"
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
    return testing::stand_in_sources([script](SourceKind kind, std::string label) {
        return std::make_unique<ScriptedSource>(std::move(label), script(kind));
    });
}

const std::vector<SoundSourceSpec> both{{SourceKind::microphone, std::nullopt, true},
                                        {SourceKind::system_sound, std::nullopt, true}};

// A take's sound from both scripted sources, mixed into the sink on the test's clock; the losses and
// the failures the take reports are counted and kept.
class TakeSoundTest : public ::testing::Test {
protected:
    Result<std::unique_ptr<TakeSound>> start(const std::function<std::deque<ScriptStep>(SourceKind)>& script) {
        return TakeSound::start(
            both, clock.timeline(), [this](bool is_system) { ++(is_system ? lost_system : lost_microphone); },
            scripted(script));
    }
    void mix(TakeSound& sound) {
        sound.start_mix(sink.sink(), [this](const std::string& text) {
            std::lock_guard hold(lock);
            failures.push_back(text);
        });
    }
    // The sources stop and the take is written out up to `ms`.
    static void stop_at(TakeSound& sound, std::int64_t ms) {
        sound.stop_sources();
        sound.finish(ms * k_ms);
    }
    std::vector<std::string> failures_so_far() {
        std::lock_guard hold(lock);
        return failures;
    }

    FakeTimeline clock;
    FakeSink sink;
    std::atomic<int> lost_microphone{0}, lost_system{0};

private:
    std::mutex lock;
    std::vector<std::string> failures;
};

TEST_F(TakeSoundTest, MixesBothSourcesOntoTheTimelineUpToTheStop) {
    auto sound = start([](SourceKind kind) { return steady(kind == SourceKind::microphone ? 0.25f : 0.5f, 0, 1000); });
    ASSERT_TRUE(sound) << sound.error().message;
    EXPECT_EQ((*sound)->labels(), (std::vector<std::string>{testing::k_microphone_label, testing::k_system_label}));
    mix(**sound);
    clock.now = 600 * k_ms;  // the regular passes write up to 400 ms
    ASSERT_TRUE(test::eventually([&] { return (*sound)->frames_written() >= 19'200; }));
    stop_at(**sound, 1000);
    EXPECT_EQ((*sound)->frames_written(), 48'000u);
    ASSERT_EQ(sink.samples.size(), 96'000u);
    for (auto sample : sink.samples) ASSERT_EQ(sample, to_pcm16(0.75f));
    EXPECT_EQ(lost_microphone.load() + lost_system.load(), 0);
    EXPECT_EQ(failures_so_far(), std::vector<std::string>{});
}

TEST_F(TakeSoundTest, ALostMicrophoneGoesSilentAndIsReportedOnce) {
    auto sound = start([](SourceKind kind) {
        if (kind == SourceKind::system_sound) return steady(0.5f, 0, 1000);
        auto steps = steady(0.25f, 0, 500);
        steps.push_back({{}, SourceFailure{SourceEnd::went_away, "unplugged"}});
        return steps;
    });
    ASSERT_TRUE(sound);
    mix(**sound);
    ASSERT_TRUE(test::eventually([&] { return lost_microphone.load() == 1; }));
    stop_at(**sound, 1000);
    EXPECT_EQ(lost_microphone.load(), 1);
    EXPECT_EQ(lost_system.load(), 0);
    EXPECT_EQ(failures_so_far(), std::vector<std::string>{});
    ASSERT_EQ(sink.samples.size(), 96'000u);
    EXPECT_EQ(sink.samples[2 * 24'000 - 2], to_pcm16(0.75f));
    EXPECT_EQ(sink.samples[std::size_t{2} * 24'000], to_pcm16(0.5f)) << "only the system sound after the loss";
}

TEST_F(TakeSoundTest, AFailedSourceUndoesTheStartAndAFailedWriteFailsTheTakeOnce) {
    auto refused = TakeSound::start(
        both, clock.timeline(), [](bool) {},
        [](const SourceRequest& request) -> Result<OpenedSource> {
            if (request.kind == SourceKind::system_sound)
                return std::unexpected(failure(FailureKind::capture, "the system sound could not be recorded: x"));
            return OpenedSource{std::make_unique<ScriptedSource>(testing::k_microphone_label), std::nullopt};
        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the system sound could not be recorded: x");

    sink.refuse = true;
    auto sound = start([](SourceKind) { return steady(0.1f, 0, 500); });
    ASSERT_TRUE(sound);
    mix(**sound);
    clock.now = 800 * k_ms;
    ASSERT_TRUE(test::eventually([&] { return !failures_so_far().empty(); }));
    stop_at(**sound, 1000);
    EXPECT_EQ(failures_so_far(),
              std::vector<std::string>{
                  "The recording could not continue: the recording's sound could not be written: disk full."});
}

}  // namespace
}  // namespace vx::sound
