// Pointer telemetry on a real X server: input sent with xdotool reaches the side file as raw
// events, at the take times it was sent, with the rules for clicks outside, held keys and pauses.
// Runs under with_display.sh (640x480).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/src/telemetry/pointer_telemetry.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::telemetry {
namespace {

using namespace std::chrono_literals;
using platform::input::RawInput;
using platform::input::RawKind;

struct TestClock {
    WallClock::time_point start = WallClock::now();
    std::atomic<bool> paused{false};
    std::atomic<std::int64_t> paused_ms{0};
    WallClock::time_point pause_started;

    std::uint64_t ms(WallClock::time_point at) const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count() -
                                          paused_ms.load());
    }
    TelemetryClock clock() {
        return {[this](WallClock::time_point at) -> std::optional<std::uint64_t> {
                    if (paused.load()) return std::nullopt;
                    return ms(at);
                },
                [this](WallClock::time_point at) -> std::optional<std::uint64_t> { return ms(at); }};
    }
    void pause() {
        pause_started = WallClock::now();
        paused = true;
    }
    void resume() {
        paused_ms += std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - pause_started).count();
        paused = false;
    }
};

void send(const std::string& arguments) { ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments; }

nlohmann::json read_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// What the telemetry thread has handled so far, as it reports it: the test goes on once the thread has
// seen the input it sent, however long the trip through xdotool and the X server took.
class Seen {
public:
    std::function<void(const TelemetryProgress&)> observer() {
        return [this](const TelemetryProgress& progress) {
            std::lock_guard hold(lock_);
            if (progress.input) inputs_.push_back(*progress.input);
            recorded_.assign(progress.recorded.begin(), progress.recorded.end());
        };
    }
    // Raw inputs of `kind` handled (kept or not), of `detail` when one is given.
    std::size_t inputs(RawKind kind, std::optional<std::uint32_t> detail = std::nullopt) const {
        std::lock_guard hold(lock_);
        return static_cast<std::size_t>(std::ranges::count_if(inputs_, [&](const RawInput& input) {
            return input.kind == kind && (!detail || input.detail == *detail);
        }));
    }
    std::size_t recorded(EventKind kind) const {
        std::lock_guard hold(lock_);
        return static_cast<std::size_t>(
            std::ranges::count_if(recorded_, [&](const TelemetryEvent& event) { return event.kind == kind; }));
    }
    bool recorded_move_to(float x, float y) const {
        std::lock_guard hold(lock_);
        return std::ranges::any_of(recorded_, [&](const TelemetryEvent& event) {
            return event.kind == EventKind::move && event.x == x && event.y == y;
        });
    }
    bool sampled() const {
        std::lock_guard hold(lock_);
        return !recorded_.empty();
    }

private:
    mutable std::mutex lock_;
    std::vector<RawInput> inputs_;
    std::vector<TelemetryEvent> recorded_;
};

TEST(PointerTelemetryLive, ScriptedInputReachesTheSideFile) {
    test::TempFolder folder;
    auto path = folder.path() / "take.telemetry.json";
    TestClock clock;
    Seen seen;
    send("mousemove 0 0");
    TelemetryRequest request{path, clock.clock(), {100, 50, 400, 300}, 1, true, {{0, 0, 640, 480, 1}}, seen.observer()};
    auto telemetry = PointerTelemetry::start(request);
    ASSERT_TRUE(telemetry) << telemetry.error().message;
    EXPECT_TRUE((*telemetry)->keyboard_captured());
    EXPECT_FALSE(std::filesystem::exists(path));

    // The pointer rests where the take starts until the sampler has found it.
    ASSERT_TRUE(test::eventually([&] { return seen.sampled(); }));
    auto move_at = clock.ms(WallClock::now());
    send("mousemove 150 100");
    ASSERT_TRUE(test::eventually([&] { return seen.recorded_move_to(50, 50); }));
    auto click_at = clock.ms(WallClock::now());
    send("click 1");
    ASSERT_TRUE(test::eventually([&] { return seen.recorded(EventKind::click) == 1; }));
    auto wheel_at = clock.ms(WallClock::now());
    send("click 5");
    ASSERT_TRUE(test::eventually([&] { return seen.recorded(EventKind::scroll) == 1; }));
    send("mousemove 10 10");  // outside the area: the move counts
    ASSERT_TRUE(test::eventually([&] { return seen.recorded_move_to(-90, -40); }));
    send("click 3");  // and a click there does not
    ASSERT_TRUE(test::eventually([&] { return seen.inputs(RawKind::button_press, 3) == 1; }));
    auto key_at = clock.ms(WallClock::now());
    send("keydown a");
    ASSERT_TRUE(test::eventually([&] { return seen.inputs(RawKind::key_press) == 1; }));
    // A held key pressed again without a release, as a keyboard that repeats it sends: still one key.
    send("keydown a");
    ASSERT_TRUE(test::eventually([&] { return seen.inputs(RawKind::key_press) == 2; }));
    send("keyup a");
    auto second_key_at = clock.ms(WallClock::now());
    send("key b");
    ASSERT_TRUE(test::eventually([&] { return seen.inputs(RawKind::key_release) == 2; }));

    clock.pause();
    send("mousemove 200 200 click 1 key c");
    ASSERT_TRUE(test::eventually([&] { return seen.inputs(RawKind::key_release) == 3; }));
    clock.resume();
    // The pointer moved during the pause: its new place is sampled once the take runs again.
    ASSERT_TRUE(test::eventually([&] { return seen.recorded_move_to(100, 150); }));

    (*telemetry)->note_injected_input(1);
    send("click 2");  // the program's own input: one raw button event, noted beforehand
    ASSERT_TRUE(test::eventually([&] { return seen.inputs(RawKind::button_press, 2) == 1; }));
    ASSERT_TRUE((*telemetry)->stop());

    auto file = read_json(path);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "take.telemetry.json.partial"));
    EXPECT_EQ(file["keyboardCaptured"], true);
    std::vector<nlohmann::json> moves, clicks, scrolls, keys;
    for (const auto& event : file["events"]) {
        auto kind = event["kind"].get<std::string>();
        (kind == "move" ? moves : kind == "click" ? clicks : kind == "scroll" ? scrolls : keys).push_back(event);
    }
    // Events are stamped when they arrive, and on a loaded machine (or under the sanitizers) the trip
    // through xdotool and the X server can take longer than the pause between two sends. So each stamp
    // must lie on the take's clock no earlier than its send and in the order the input was sent: a
    // stamp from another clock, or one that ignored the pause, breaks one of the two.
    auto sent_after = [](const nlohmann::json& event, std::uint64_t sent) {
        return event["t"].get<std::int64_t>() >= static_cast<std::int64_t>(sent);
    };
    auto t = [](const nlohmann::json& event) { return event["t"].get<std::int64_t>(); };
    ASSERT_FALSE(moves.empty());
    auto first_inside = std::ranges::find_if(moves, [](const auto& e) { return e["x"] == 50.0 && e["y"] == 50.0; });
    ASSERT_NE(first_inside, moves.end()) << file.dump();
    EXPECT_TRUE(sent_after(*first_inside, move_at)) << first_inside->dump() << " sent at " << move_at;
    EXPECT_TRUE(std::ranges::any_of(moves, [](const auto& e) { return e["x"] == -90.0 && e["y"] == -40.0; }))
        << "moves outside the area are kept: " << file.dump();

    ASSERT_EQ(clicks.size(), 1u) << file.dump();
    EXPECT_EQ(clicks[0]["x"], 50.0);
    EXPECT_TRUE(sent_after(clicks[0], click_at)) << clicks[0].dump() << " sent at " << click_at;
    ASSERT_EQ(scrolls.size(), 1u) << file.dump();
    EXPECT_TRUE(sent_after(scrolls[0], wheel_at)) << scrolls[0].dump();
    ASSERT_EQ(keys.size(), 2u) << "a held key is one event, and nothing in the pause: " << file.dump();
    EXPECT_TRUE(sent_after(keys[0], key_at)) << keys[0].dump();
    EXPECT_LT(t(*first_inside), t(clicks[0]));
    EXPECT_LT(t(clicks[0]), t(scrolls[0]));
    EXPECT_LT(t(scrolls[0]), t(keys[0]));
    EXPECT_TRUE(sent_after(keys[1], second_key_at)) << keys[1].dump() << " sent at " << second_key_at;
    // Nothing sent in the pause is kept: the pointer's new place is there only as a sample taken after it.
    auto after_pause = std::ranges::find_if(moves, [](const auto& e) { return e["x"] == 100.0 && e["y"] == 150.0; });
    ASSERT_NE(after_pause, moves.end()) << file.dump();
    EXPECT_GE(t(*after_pause), t(keys[1]));
}

TEST(PointerTelemetryLive, NoKeyboardTimingNoKeys) {
    test::TempFolder folder;
    auto path = folder.path() / "take.telemetry.json";
    TestClock clock;
    auto telemetry = PointerTelemetry::start({path, clock.clock(), {0, 0, 640, 480}, 2, false, {{0, 0, 640, 480, 1}}});
    ASSERT_TRUE(telemetry);
    EXPECT_FALSE((*telemetry)->keyboard_captured());
    send("key a");
    (*telemetry)->append_pointer_hint({5000, 10, 10, true});
    ASSERT_TRUE((*telemetry)->stop());
    auto file = read_json(path);
    EXPECT_EQ(file["keyboardCaptured"], false);
    EXPECT_EQ(file["viewports"][0]["devicePixelRatio"], 2);
    for (const auto& event : file["events"]) EXPECT_NE(event["kind"], "key");
    EXPECT_TRUE(std::ranges::any_of(file["events"], [](const auto& e) { return e.contains("hint"); }));
    // The log is gone with the take: nothing is recording any more.
    EXPECT_FALSE((*telemetry)->take_time());
    EXPECT_EQ((*telemetry)->record_pointer_hint(1, 1, true), HintVerdict::not_recording);
}

}  // namespace
}  // namespace vx::telemetry
