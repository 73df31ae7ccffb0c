/*
 * Runs MicMeter against scripted microphones instead of a sound server. Opener supplies the
 * function that MicMeter calls to open a source, and each test picks the script or the failure
 * that function returns. Meters are keyed by a window's name, and readings arrive some time after
 * start, so the tests poll level until one is there.
 */
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/sound/mic_meter.hpp"
#include "platform/audio/scripted_source.hpp"
#include "tests/support/wait.hpp"

namespace vx::sound {
namespace {

using platform::audio::OpenedSource;
using platform::audio::ScriptedPacket;
using platform::audio::ScriptedSource;
using platform::audio::ScriptStep;
using platform::audio::SourceEnd;
using platform::audio::SourceFailure;

// One step that delivers a single stereo packet of a 1 kHz sine and reports no failure.
ScriptStep sine_step(std::size_t frames, float amplitude) {
    ScriptedPacket packet;
    packet.frames = frames;
    for (std::size_t i = 0; i < frames; ++i) {
        auto value = amplitude * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48'000));
        packet.samples.push_back(value);
        packet.samples.push_back(value);
    }
    return {{packet}, std::nullopt};
}

// Scripted microphones, counting how many were opened and which id each was asked for.
struct Opener {
    std::atomic<int> opened{0};
    std::mutex lock;
    std::vector<std::optional<std::string>> ids;
    // Five packets of 960 frames make 4,800, enough for two readings of 2,400. A test that needs
    // another source replaces this before it calls start.
    std::function<Result<OpenedSource>()> make = [] {
        std::deque<ScriptStep> steps;
        for (int i = 0; i < 5; ++i) steps.push_back(sine_step(960, 0.5f));
        return OpenedSource{std::make_unique<ScriptedSource>("the microphone mic", std::move(steps)), std::nullopt};
    };

    // The returned function points back at this Opener, so the Opener must outlive the MicMeter
    // that holds it; the tests declare it first for that reason.
    MeterSourceOpener function() {
        return [this](const std::optional<std::string>& id) -> Result<OpenedSource> {
            {
                // Held just for the list, so a make that sleeps does not block others on this
                // lock.
                std::lock_guard hold(lock);
                ids.push_back(id);
            }
            ++opened;
            return make();
        };
    }
};

TEST(MicMeter, ReadsTheLevelOfItsWindowsMicrophone) {
    Opener opener;
    MicMeter meters(opener.function());
    EXPECT_FALSE(meters.level("home")) << "no meter, no reading";
    ASSERT_TRUE(meters.start("home", std::string("mic")));
    // An empty reading right after a successful start is normal, as no window may be complete yet.
    ASSERT_TRUE(test::eventually([&] { return meters.level("home").has_value(); }));
    auto reading = *meters.level("home");
    EXPECT_NEAR(reading.level, 0.354, 0.01);
    EXPECT_NEAR(reading.peak, 0.5, 0.001);
    // Another window gets nothing from the meter of "home".
    EXPECT_FALSE(meters.level("recorder"));
    EXPECT_EQ(opener.ids.front(), std::optional<std::string>("mic"));
}

TEST(MicMeter, RestartLeavesOneMeterAndStopIsIdempotent) {
    Opener opener;
    MicMeter meters(opener.function());
    ASSERT_TRUE(meters.start("home", std::nullopt));
    // Starting the same window again opens a new source and replaces its meter: three sources are
    // opened, yet two meters run.
    ASSERT_TRUE(meters.start("home", std::nullopt));
    ASSERT_TRUE(meters.start("recorder", std::nullopt));
    EXPECT_EQ(meters.running(), 2u);
    EXPECT_EQ(opener.opened.load(), 3);
    meters.stop("home");
    // Stopping a stopped window, or one that never had a meter, changes nothing; "recorder" stays
    // the one running.
    meters.stop("home");
    meters.stop("never-started");
    EXPECT_EQ(meters.running(), 1u);
    EXPECT_FALSE(meters.level("home"));
}

TEST(MicMeter, OpeningFailuresAndDelays) {
    struct Case {
        const char* name;
        std::function<Result<OpenedSource>()> make;
        std::string message;
    } cases[] = {
        {"refused",
         []() -> Result<OpenedSource> {
             return std::unexpected(
                 failure(FailureKind::capture, "the microphone could not be opened: Connection refused"));
         },
         "the microphone could not be opened: Connection refused"},
        {"too slow",
         []() -> Result<OpenedSource> {
             // Sleeps well past the 50 ms limit given to the MicMeter below, so the source it
             // finally returns comes too late to count.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             return OpenedSource{std::make_unique<ScriptedSource>("the microphone mic"), std::nullopt};
         },
         "the microphone took too long to open"},
    };
    for (auto& c : cases) {
        Opener opener;
        opener.make = c.make;
        MicMeter meters(opener.function(), std::chrono::milliseconds(50));
        auto started = meters.start("home", std::nullopt);
        ASSERT_FALSE(started) << c.name;
        // A refusal reaches the caller with its message unchanged, while a late opening gets the
        // meter's own message.
        EXPECT_EQ(started.error(), failure(FailureKind::capture, c.message)) << c.name;
        // A failed start leaves no meter behind under the window's name.
        EXPECT_EQ(meters.running(), 0u) << c.name;
    }
}

TEST(MicMeter, AMicrophoneThatGoesAwayKeepsItsLastReading) {
    Opener opener;
    opener.make = [] {
        // The sound and the loss are separate steps, so the readings are made from whole windows
        // before the source reports that it went away.
        std::deque<ScriptStep> steps{sine_step(4800, 0.5f), {{}, SourceFailure{SourceEnd::went_away, "gone"}}};
        return OpenedSource{std::make_unique<ScriptedSource>("the microphone mic", std::move(steps)), std::nullopt};
    };
    MicMeter meters(opener.function());
    ASSERT_TRUE(meters.start("home", std::nullopt));
    ASSERT_TRUE(test::eventually([&] { return meters.level("home").has_value(); }));
    // 4,800 frames make two readings; the last stays once the source is gone.
    EXPECT_NEAR(meters.level("home")->level, 0.354, 0.01);
    // Nothing has called stop, so the window still counts as having a meter.
    EXPECT_EQ(meters.running(), 1u);
}

}  // namespace
}  // namespace vx::sound
