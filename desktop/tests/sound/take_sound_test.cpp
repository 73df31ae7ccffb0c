#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/sound/take_sound.hpp"
#include "desktop/tests/sound/stand_in_sources.hpp"
#include "platform/audio/scripted_source.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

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

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t k_ms = 10'000;

// Packets of `value` every 10 ms from `from_ms` to `to_ms`, all waiting at the first drain (so a
// source's last drain at the stop always has them).
std::deque<ScriptStep> steady(float value, std::int64_t from_ms, std::int64_t to_ms) {
    ScriptStep step;
    for (auto t = from_ms; t < to_ms; t += 10)
        step.packets.push_back({std::vector<float>(960, value), 480, t * k_ms, false});
    return {step};
}

// A take clock that starts at tick 0 (at once, unless the test holds it back) and never pauses;
// `now` moves only when the test says.
struct FakeTimeline {
    std::atomic<std::int64_t> now{0};
    std::atomic<bool> started{true};
    // Moves `now` 10 ms on towards `until`, as a clock that runs would (always true, to lead a condition).
    bool advance_to(std::int64_t until) {
        if (now.load() < until) now = std::min(now.load() + 10 * k_ms, until);
        return true;
    }
    TakeTimeline timeline() {
        return {[this](std::int64_t tick) -> std::optional<std::int64_t> {
                    if (!started.load() || tick < 0) return std::nullopt;
                    return tick;
                },
                [this] { return started.load(); },
                [this](std::int64_t tick) { return started.load() ? std::max<std::int64_t>(tick, 0) : 0; },
                [this] { return now.load(); }};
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
    // The clock runs on to 600 ms: the regular passes write up to 400 ms.
    ASSERT_TRUE(test::eventually([&] { return clock.advance_to(600 * k_ms) && (*sound)->frames_written() >= 19'200; }));
    stop_at(**sound, 1000);
    EXPECT_EQ((*sound)->frames_written(), 48'000u);
    ASSERT_EQ(sink.samples.size(), 96'000u);
    for (auto sample : sink.samples) ASSERT_EQ(sample, to_pcm16(0.75f));
    EXPECT_EQ(lost_microphone.load() + lost_system.load(), 0);
    EXPECT_EQ(failures_so_far(), std::vector<std::string>{});
}

// The clock's start is the first picture's tick, set only once that picture has been taken: the
// sound both sources captured in the meantime is placed from the start all the same.
TEST_F(TakeSoundTest, SoundCapturedBeforeTheClocksStartIsKnownIsPlacedOnceItIs) {
    clock.started = false;
    auto sound = start([](SourceKind kind) { return steady(kind == SourceKind::microphone ? 0.25f : 0.5f, 0, 1000); });
    ASSERT_TRUE(sound) << sound.error().message;
    mix(**sound);
    clock.started = true;
    stop_at(**sound, 1000);
    ASSERT_EQ(sink.samples.size(), 96'000u);
    for (std::size_t i = 0; i < sink.samples.size(); i += 4'800)
        ASSERT_EQ(sink.samples[i], to_pcm16(0.75f)) << "sample " << i;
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
        [](const SourceRequest& request, Clock::time_point) -> Result<OpenedSource> {
            if (request.kind == SourceKind::system_sound)
                return std::unexpected(failure(FailureKind::capture, "the system sound could not be recorded: x"));
            return OpenedSource{std::make_unique<ScriptedSource>(testing::k_microphone_label, steady(0.1f, 0, 10)),
                                std::nullopt};
        });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the system sound could not be recorded: x");

    sink.refuse = true;
    auto sound = start([](SourceKind) { return steady(0.1f, 0, 500); });
    ASSERT_TRUE(sound);
    mix(**sound);
    ASSERT_TRUE(test::eventually([&] { return clock.advance_to(800 * k_ms) && !failures_so_far().empty(); }));
    stop_at(**sound, 1000);
    EXPECT_EQ(failures_so_far(),
              std::vector<std::string>{
                  "The recording could not continue: the recording's sound could not be written: disk full."});
}

// How a source's opening goes, for the start's answers: opened at once, or a server that is still
// silent when the deadline comes (the opener gives up then, as the sound server's does), or one
// that does open, but late.
enum class Opening : std::uint8_t { at_once, silent_server, opened_late };

SourceOpener opening(Opening system_sound) {
    return [system_sound](const SourceRequest& request, Clock::time_point deadline) -> Result<OpenedSource> {
        bool mic = request.kind == SourceKind::microphone;
        auto source = std::make_unique<ScriptedSource>(mic ? testing::k_microphone_label : testing::k_system_label,
                                                       steady(0.1f, 0, 100));
        if (mic || system_sound == Opening::at_once) return OpenedSource{std::move(source), std::nullopt};
        std::this_thread::sleep_until(deadline + 10ms);
        if (system_sound == Opening::silent_server)
            return std::unexpected(
                failure(FailureKind::capture,
                        "the system sound could not be recorded: the sound server did not answer in " "time"));
        return OpenedSource{std::move(source), std::nullopt};
    };
}

TEST(TakeSoundStart, ASourceThatDoesNotAnswerInTimeFailsTheStartAndEachStartedSourceIsLogged) {
    struct Case {
        const char* name;
        Opening system_sound;
        std::optional<std::string> failure;  // nothing: the start succeeds
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"both answer",
         Opening::at_once,
         std::nullopt,
         {"capture: recording sound from the microphone mic",
          "capture: recording sound from the system sound of the output device"}},
        {"the server stays silent",
         Opening::silent_server,
         "the recording's sound took too long to start",
         {"capture: recording sound from the microphone mic"}},
        {"an answer after the deadline is none",
         Opening::opened_late,
         "the recording's sound took too long to start",
         {"capture: recording sound from the microphone mic"}},
    };
    for (const auto& c : cases) {
        test::TempFolder folder("vx-take-sound");
        test::LogCapture logs(folder.path());
        FakeTimeline clock;
        auto sound = TakeSound::start(both, clock.timeline(), [](bool) {}, opening(c.system_sound),
                                      {.answer = 300ms, .first_sound = 100ms});
        if (c.failure) {
            ASSERT_FALSE(sound) << c.name;
            EXPECT_EQ(sound.error(), failure(FailureKind::capture, *c.failure)) << c.name;
        } else {
            ASSERT_TRUE(sound) << c.name << ": " << sound.error().message;
        }
        auto text = logs.text();
        for (const auto& line : c.logged) EXPECT_TRUE(text.contains(line)) << c.name << ": " << line << "\n" << text;
        EXPECT_FALSE(text.contains("capture: recording sound from the system sound") && c.failure) << c.name;
    }
}

// A source the server has connected but that sends nothing yet (a null sink's monitor finishing the
// block it rendered ahead): the start answers once its first sound comes, so the take clock, which
// starts after the answer, has sound from its first moment.
TEST(TakeSoundStart, AnswersOnceTheSourcesFirstSoundComes) {
    auto quiet = std::make_shared<std::atomic<ScriptedSource*>>(nullptr);
    SourceOpener opener = [quiet](const SourceRequest&, Clock::time_point) -> Result<OpenedSource> {
        auto source = std::make_unique<ScriptedSource>(testing::k_system_label);
        quiet->store(source.get());
        return OpenedSource{std::move(source), std::nullopt};
    };
    FakeTimeline clock;
    const std::vector<SoundSourceSpec> system{{SourceKind::system_sound, std::nullopt, true}};
    auto started = std::async(std::launch::async, [&] {
        return TakeSound::start(system, clock.timeline(), [](bool) {}, opener, {.answer = 60s, .first_sound = 60s});
    });
    // The source thread owns the source until the TakeSound ends, which is after these reads.
    ASSERT_TRUE(test::eventually([&] { return quiet->load() && quiet->load()->drains() >= 3; }));
    EXPECT_EQ(started.wait_for(0s), std::future_status::timeout) << "answered before any sound came";
    quiet->load()->add(steady(0.5f, 0, 20).front());
    ASSERT_EQ(started.wait_for(20s), std::future_status::ready);
    auto sound = started.get();
    ASSERT_TRUE(sound) << sound.error().message;

    // A source that stays quiet past its limit does not hold the take back.
    test::TempFolder folder("vx-take-sound");
    test::LogCapture logs(folder.path());
    auto silent = TakeSound::start(
        system, clock.timeline(), [](bool) {},
        [](const SourceRequest&, Clock::time_point) -> Result<OpenedSource> {
            return OpenedSource{std::make_unique<ScriptedSource>(testing::k_system_label), std::nullopt};
        },
        {.answer = 60s, .first_sound = 50ms});
    ASSERT_TRUE(silent) << silent.error().message;
    EXPECT_TRUE(logs.text().contains("capture: the system sound of the output device has sent no sound yet"))
        << logs.text();
}

}  // namespace
}  // namespace vx::sound
