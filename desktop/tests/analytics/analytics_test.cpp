/*
 * Runs the analytics state and its commands against a real App whose file, log and data lie in a
 * temp folder. The fixture binds the commands but loads nothing; a test calls load() to read
 * analytics.json and queue the start-up event. From there events enter through commands, native
 * tracking or record_event, and the tests compare the queue in memory, the bytes on disk and the
 * names sent to the event sink. Times are passed in where day, week or month matter, so expected
 * stamps can be exact.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include <fstream>
#include <iterator>
#include "common/log/log.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::analytics {
namespace {

namespace fs = std::filesystem;
// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison, not as an error.
std::string read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}
// Replaces what was there. The temporary stream closes at the end of the statement, so the bytes
// are written out before the code under test reads them.
void write_all(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Moments are milliseconds: 24 x 60 x 60 x 1000.
constexpr Moment kDay = 86'400'000;
// 2026-12-16T02:23:26Z, a Wednesday of 2026-W51.
constexpr Moment kWednesday = 1'797'387'806'000;

// Keeps only the event names. The lock is there because a command may emit from another thread;
// tests read `names` directly once the call has returned.
class Recorder final : public EventSink {
public:
    void emit(std::string_view event, std::string_view, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex);
        names.emplace_back(event);
    }
    std::mutex mutex;
    std::vector<std::string> names;
};

// Declaration order matters: temp_ comes first so that it is removed last, and events_ comes
// before app_, which holds a pointer to it.
class AnalyticsTest : public ::testing::Test {
protected:
    AnalyticsTest() {
        // Logs into the temp folder so that a test can read back what was logged, in
        // logs/test.log.
        log::init({.folder = root_ / "logs", .file_stem = "test", .to_stdout = false});
        app_ = std::make_unique<App>(AppPaths::under(root_ / "data", root_ / "cache"), 4);
        app_->set_event_sink(&events_);
        // Binds the commands without creating the analytics state, so a test can check what
        // happens before load().
        bind_analytics_commands(*app_);
    }
    // Ends the app while the sink and the log are still there, then takes the temp folder out of
    // the log settings before temp_ removes it.
    ~AnalyticsTest() override {
        app_.reset();
        log::init({.folder = {}, .file_stem = "", .to_stdout = false});
    }
    // The defaults describe a first start: no stored keys, no file unless the test wrote one, and
    // a fixed Wednesday as the current time.
    void load(bool store_has_keys = false, std::string_view version = "0.4.0", Moment now = kWednesday) {
        load_analytics(*app_, root_, store_has_keys, version, now);
    }
    Analytics& analytics() { return app_->state<Analytics>(); }
    std::string file() { return read_all(root_ / "analytics.json"); }
    // Turns the callback into a plain return value. Capturing the promise by reference holds
    // because get() blocks until the reply is set; a command that didn't reply would hang the
    // test.
    Reply call(const std::string& name, Json args) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app_->commands().dispatch({name, std::move(args), {}, "home"},
                                  [&](Reply r) { replied.set_value(std::move(r)); });
        return reply.get();
    }
    // Reads the queue without the lock, so call it only while no command is running.
    std::vector<std::string> queued_names() {
        std::vector<std::string> names;
        for (const auto& e : analytics().saved.queue) names.push_back(e.event);
        return names;
    }
    // Pushes straight into memory: nothing is saved and no limit is applied. Names start at e0 on
    // each call, so two calls in one test repeat them.
    void fill(std::size_t count) {
        std::lock_guard lock(analytics().mutex);
        for (std::size_t i = 0; i < count; ++i)
            analytics().saved.queue.push_back({"e" + std::to_string(i), "t", std::nullopt});
    }

    vx::test::TempFolder temp_{"vx-analytics"};
    fs::path root_ = temp_.path();
    Recorder events_;
    std::unique_ptr<App> app_;
};

TEST(AnalyticsTimes, TimestampsAndPeriods) {
    EXPECT_EQ(event_timestamp(kWednesday), "2026-12-16T02:23:26Z");
    EXPECT_EQ(event_timestamp(0), "1970-01-01T00:00:00Z");
    // An ISO week belongs to the year that holds its Thursday. Friday 2027-01-01 therefore still
    // counts as 2026-W53, and Monday 2024-12-30 already as 2025-W01.
    const struct {
        const char* day;
        Moment ms;
        const char* week;
    } cases[] = {
        {"2026-12-16", kWednesday, "2026-W51"},
        {"2027-01-01", 1'798'761'600'000, "2026-W53"},
        {"2024-12-30", 1'735'516'800'000, "2025-W01"},
        {"1970-01-01", 0, "1970-W01"},
    };
    for (const auto& c : cases) {
        auto periods = install_week(c.ms);
        EXPECT_EQ(periods.day, c.day);
        EXPECT_EQ(periods.week, c.week) << c.day;
        // The month follows the calendar date, "2027-01" for the first of January, even where the
        // week carries the other year.
        EXPECT_EQ(periods.month, std::string(c.day).substr(0, 7));
    }
}

TEST_F(AnalyticsTest, AFreshInstallationQueuesOneInstallEvent) {
    load();
    EXPECT_EQ(
        file(),
        R"({"queue":[{"event":"desktop_installed","at":"2026-12-16T02:23:26Z"}],"activity":{"day":null,"week":null,"month":null,)" R"("installedWeek":"2026-W51","activation":true,"milestones":[],"features":{}},"lastVersion":"0.4.0"})");
    // A save goes through this temporary file, so none may be left over once it has succeeded.
    EXPECT_FALSE(fs::exists(root_ / "analytics.json.tmp"));
}

TEST_F(AnalyticsTest, StartUpEventsByWhatWasStored) {
    // A file that can't be used counts as missing, and then the stored keys decide: with keys it
    // is an update without a previous version, without them a new installation. Broken JSON, a
    // repeated key and a wrong type are all unusable; the array form is read normally.
    const struct {
        const char* name;
        std::optional<std::string> file;
        bool store_has_keys;
        const char* queued;  // nullptr: nothing queued and the file untouched
        bool activation;
    } cases[] = {
        {"same version", R"({"queue":[],"activity":{},"lastVersion":"0.4.0"})", false, nullptr, false},
        {"older version", R"({"queue":[],"lastVersion":"0.3.9"})", false,
         R"({"event":"desktop_updated","at":"2026-12-16T02:23:26Z","properties":{"previous_version":"0.3.9"}})", false},
        {"suffix differs", R"({"lastVersion":"0.4.0-beta"})", false,
         R"({"event":"desktop_updated","at":"2026-12-16T02:23:26Z","properties":{"previous_version":"0.4.0-beta"}})",
         false},
        {"ran before without the file", std::nullopt, true,
         R"({"event":"desktop_updated","at":"2026-12-16T02:23:26Z"})", false},
        {"damaged file, keys stored", "{not json", true, R"({"event":"desktop_updated","at":"2026-12-16T02:23:26Z"})",
         false},
        {"key given twice", R"({"lastVersion":"0.4.0","lastVersion":"0.4.0"})", true,
         R"({"event":"desktop_updated","at":"2026-12-16T02:23:26Z"})", false},
        {"wrong type", R"({"activity":{"activation":"yes"},"lastVersion":"0.4.0"})", false,
         R"({"event":"desktop_installed","at":"2026-12-16T02:23:26Z"})", true},
        {"array form", R"([[["x","t"]],[],"0.4.0"])", false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row wrote. Each row also gets its own App, so no analytics
        // state carries over.
        fs::remove(root_ / "analytics.json");
        if (c.file) write_all(root_ / "analytics.json", *c.file);
        App app(AppPaths::under(root_ / "data", root_ / "cache"), 1);
        load_analytics(app, root_, c.store_has_keys, "0.4.0", kWednesday);
        auto& state = app.state<Analytics>();
        if (!c.queued) {
            // The stored texts leave out most fields, so a save would show up here as added
            // defaults.
            EXPECT_EQ(file(), *c.file);
            continue;
        }
        ASSERT_FALSE(state.saved.queue.empty());
        // Looks at the newest entry, serialised whole, so a previous_version that shouldn't be
        // there fails the row as well.
        EXPECT_EQ(event_json(state.saved.queue.back()).dump(), c.queued);
        EXPECT_EQ(state.saved.activity.activation, c.activation);
        EXPECT_EQ(state.saved.last_version, "0.4.0");
        EXPECT_NE(file().find(R"("lastVersion":"0.4.0")"), std::string::npos);
    }
}

TEST_F(AnalyticsTest, TheQueueKeepsTheNewest200) {
    Saved saved;
    // e0 to e249 plus the update event make 251, so the 51 oldest go and e51 leads. The differing
    // last_version is what brings in the update event.
    for (int i = 0; i < 250; ++i) saved.queue.push_back({"e" + std::to_string(i), "t", std::nullopt});
    saved.last_version = "0.3.0";
    write_all(root_ / "analytics.json", write_saved(saved));
    load();
    EXPECT_EQ(analytics().saved.queue.size(), 200u);
    EXPECT_EQ(analytics().saved.queue.front().event, "e51");
    EXPECT_EQ(analytics().saved.queue.back().event, "desktop_updated");
}

TEST_F(AnalyticsTest, EventRulesWithTheirMessages) {
    load();
    const std::string name64(64, 'a');
    Json twelve = Json::object();
    // Twelve properties is the most an event may carry; the copy below adds one more to cross the
    // limit.
    for (int i = 0; i < 12; ++i) twelve["k" + std::to_string(i)] = i;
    Json thirteen = twelve;
    thirteen["zz"] = true;
    std::string sixty_four_chars;
    // 64 characters but 128 bytes in UTF-8. The row that accepts this text shows that the limit
    // counts characters, not bytes.
    for (int i = 0; i < 64; ++i) sixty_four_chars += "\u00e9";
    const struct {
        Json event;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {{{"event", name64}}, nullptr},
        {{{"event", name64 + "a"}}, nullptr /* see below */},
        {{{"event", ""}}, "not an event name: \"\""},
        {{{"event", "Upper"}}, "not an event name: \"Upper\""},
        {{{"event", "with-hyphen"}}, "not an event name: \"with-hyphen\""},
        {{{"event", "a \"q\"\n\t\x01"}}, "not an event name: \"a \\\"q\\\"\\n\\t\\u{1}\""},
        {{{"event", "feature_used"}}, "feature_used is counted by the app itself"},
        {{{"event", "desktop_installed"}}, "desktop_installed is counted by the app itself"},
        {{{"event", "e"}, {"properties", twelve}}, nullptr},
        {{{"event", "e"}, {"properties", thirteen}}, "too many properties"},
        {{{"event", "e"}, {"properties", {{std::string(40, 'k'), 1}}}}, nullptr},
        {{{"event", "e"}, {"properties", {{std::string(41, 'k'), 1}}}}, nullptr /* see below */},
        {{{"event", "e"}, {"properties", {{"", 1}}}}, "not a property the app counts: "},
        {{{"event", "e"}, {"properties", {{"Key", 1}}}}, "not a property the app counts: Key"},
        {{{"event", "e"}, {"properties", {{"t", sixty_four_chars}}}}, nullptr},
        {{{"event", "e"}, {"properties", {{"t", sixty_four_chars + "x"}}}}, "not a property the app counts: t"},
        {{{"event", "e"}, {"properties", {{"n", -2.5}, {"b", false}}}}, nullptr},
        {{{"event", "e"}, {"properties", {{"n", nullptr}}}}, "not a property the app counts: n"},
        {{{"event", "e"}, {"properties", {{"a", Json::array()}}}}, "not a property the app counts: a"},
        {{{"event", "e"}, {"properties", {{"o", Json::object()}}}}, "not a property the app counts: o"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.dump());
        // Taken before the call so that a refusal can be shown to leave the file as it was.
        auto before = file();
        auto reply = call("analytics_track", {{"events", Json::array({c.event})}});
        // The two rows one past a limit: their messages hold the long text.
        const auto name = c.event["event"].get<std::string>();
        const auto key = c.event.contains("properties") ? c.event["properties"].begin().key() : std::string();
        // In these two rows nullptr does not mean accepted. They must be handled before the
        // nullptr check below, which would expect success.
        if (name.size() == 65 || key.size() == 41) {
            ASSERT_TRUE(std::holds_alternative<CommandFailure>(reply));
            auto expected =
                name.size() == 65 ? "not an event name: \"" + name + "\"" : "not a property the app counts: " + key;
            EXPECT_EQ(std::get<CommandFailure>(reply).message, expected);
            EXPECT_EQ(file(), before);
            continue;
        }
        if (!c.message) {
            EXPECT_EQ(std::get<Json>(reply), Json(nullptr));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CommandFailure>(reply));
        // Compares the whole failure, so the kind has to be invalid as well as the text being
        // right.
        EXPECT_EQ(std::get<CommandFailure>(reply), failure(FailureKind::invalid, c.message));
        EXPECT_EQ(file(), before);
    }
}

TEST_F(AnalyticsTest, ABatchIsQueuedWholeOrNotAtAll) {
    load();
    const auto before = file();
    // The good event comes first, so queueing one by one would leave "ok" behind.
    auto reply = call("analytics_track", {{"events", Json::array({{{"event", "ok"}}, {{"event", "Bad"}}})}});
    EXPECT_EQ(std::get<CommandFailure>(reply).message, "not an event name: \"Bad\"");
    EXPECT_EQ(file(), before);
    EXPECT_EQ(queued_names(), std::vector<std::string>{"desktop_installed"});
    // An empty properties object is stored as no properties at all, as the next line checks.
    call("analytics_track", {{"events", Json::array({{{"event", "ok"}, {"properties", Json::object()}}})}});
    EXPECT_FALSE(analytics().saved.queue.back().properties);
    // One entry for the accepted batch: neither the start-up event nor the refused batch told the
    // sink anything.
    EXPECT_EQ(events_.names, std::vector<std::string>{"analytics://queued"});
}

TEST_F(AnalyticsTest, DerivedEventsComeBeforeTheirBatch) {
    load();
    auto& a = analytics();
    // Calls record_event directly because it takes the moment as an argument, which the day and
    // week steps below depend on.
    ASSERT_TRUE(record_event(a, {{"screenshot_captured", std::nullopt}}, kWednesday));
    // The first activity opens a day, a week and a month, hence three desktop_active events. The
    // milestone and the feature follow, and the event itself comes last.
    EXPECT_EQ(queued_names(),
              (std::vector<std::string>{"desktop_installed", "desktop_active", "desktop_active", "desktop_active",
                                        "first_screenshot", "feature_used", "screenshot_captured"}));
    EXPECT_EQ(
        event_json(a.saved.queue[1]).dump(),
        R"({"event":"desktop_active","at":"2026-12-16T02:23:26Z","properties":{"installed_week":"2026-W51","period":"day"}})");
    // Same week again: only the event. Next day: one desktop_active for the day.
    ASSERT_TRUE(record_event(a, {{"screenshot_captured", std::nullopt}}, kWednesday + 1000));
    // 7 so far plus the event alone, since its day, week, month, milestone and feature have all
    // been counted.
    EXPECT_EQ(queued_names().size(), 8u);
    // Thursday lies in the same week and month, so only the day is new.
    ASSERT_TRUE(record_event(a, {{"screenshot_captured", std::nullopt}}, kWednesday + kDay));
    auto after_day = queued_names();
    EXPECT_EQ(std::vector<std::string>(after_day.end() - 2, after_day.end()),
              (std::vector<std::string>{"desktop_active", "screenshot_captured"}));
    // Next ISO week: feature_used again, no milestone.
    const auto before = queued_names().size();
    // 2026-12-23 is a new day in a new week but still December, hence two desktop_active events
    // instead of three.
    ASSERT_TRUE(record_event(a, {{"screenshot_captured", std::nullopt}}, kWednesday + 7 * kDay));
    auto names = queued_names();
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<long>(before), names.end()),
              (std::vector<std::string>{"desktop_active", "desktop_active", "feature_used", "screenshot_captured"}));
}

TEST_F(AnalyticsTest, FeaturesByEventAndProperty) {
    load(true);  // not a new installation: no milestones
    auto& a = analytics();
    // Uses up the desktop_active events for this day, week and month, so the rows below start from
    // a period already counted.
    ASSERT_TRUE(record_event(a, {{"warm_up", std::nullopt}}, kWednesday));
    // The rows share one week and build on each other: a feature is counted once, so the second
    // "ok" call adds nothing. The failed call stands before the successful one, where its empty
    // list still proves something. Reordering rows changes the expected lists.
    const struct {
        Tracked event;
        std::vector<std::string> features;
    } cases[] = {
        {{"export_completed", std::map<std::string, nlohmann::json>{{"destination", "dropbox"}, {"captions", true}}},
         {"export", "cloud_upload", "captions"}},
        {{"share_link_created", std::nullopt}, {"share_link"}},
        {{"export_completed", std::map<std::string, nlohmann::json>{{"destination", "share_link"}}}, {}},
        {{"ai_tool_called", std::map<std::string, nlohmann::json>{{"outcome", "failed"}}}, {}},
        {{"ai_tool_called", std::map<std::string, nlohmann::json>{{"outcome", "ok"}}}, {"ai_assistant"}},
        {{"ai_tool_called", std::map<std::string, nlohmann::json>{{"outcome", "ok"}}}, {}},
        {{"export_completed", std::map<std::string, nlohmann::json>{{"captions", "true"}}}, {}},
        {{"recording_completed", std::nullopt}, {"recording"}},
    };
    for (const auto& c : cases) {
        // Empties only the queue; which features were counted this week stays remembered.
        a.saved.queue.clear();
        ASSERT_TRUE(record_event(a, {c.event}, kWednesday));
        std::vector<std::string> features;
        for (const auto& e : a.saved.queue)
            if (e.event == "feature_used") features.push_back(e.properties->at("feature").get<std::string>());
        EXPECT_EQ(features, c.features) << c.event.event;
        // The tracked event closes the queue even when features are derived from it.
        EXPECT_EQ(a.saved.queue.back().event, c.event.event);
        for (const auto& e : a.saved.queue) EXPECT_FALSE(e.event.starts_with("first_"));
    }
}

TEST_F(AnalyticsTest, TakeAndRestore) {
    load();
    fill(29);  // 30 with the start-up event
    // The request for 1000 is cut to 25, taken from the front, which leaves 5 of the 30.
    auto first = std::get<Json>(call("analytics_take", {{"max", 1000}}));
    EXPECT_EQ(first.size(), 25u);
    EXPECT_EQ(first[0]["event"], "desktop_installed");
    auto second = std::get<Json>(call("analytics_take", {{"max", 25}}));
    EXPECT_EQ(second.size(), 5u);
    const auto written = file();
    // On an empty queue the result is an empty array and the file isn't written again.
    EXPECT_EQ(std::get<Json>(call("analytics_take", {{"max", 0}})), Json::array());
    EXPECT_EQ(file(), written);

    fill(3);
    // A max of 0 is raised to 1, so one of the three events is handed out and two stay.
    EXPECT_EQ(std::get<Json>(call("analytics_take", {{"max", 0}})).size(), 1u);
    // Only whole, non-negative integers will do; 5.0 is refused because its JSON type is a float,
    // although its value is whole.
    for (Json max : {Json(-1), Json(2.5), Json(5.0), Json("5"), Json(nullptr)}) {
        auto refused = call("analytics_take", {{"max", max}});
        ASSERT_TRUE(std::holds_alternative<ShellRejection>(refused)) << max.dump();
        EXPECT_NE(std::get<ShellRejection>(refused).text.find("invalid args `max` for command `analytics_take`"),
                  std::string::npos);
    }
    EXPECT_TRUE(std::holds_alternative<ShellRejection>(call("analytics_take", Json::object())));
    // Still 3 - 1: none of the refused calls took an event.
    EXPECT_EQ(analytics().saved.queue.size(), 2u);

    // Restore 30: the first 25 lead the queue; unreadable elements refuse the whole call.
    Json thirty = Json::array();
    for (int i = 0; i < 30; ++i)
        thirty.push_back({{"event", "r" + std::to_string(i)}, {"at", "any text"}, {"properties", nullptr}});
    EXPECT_EQ(std::get<Json>(call("analytics_restore", {{"events", thirty}})), Json(nullptr));
    // 25 restored plus the 2 that were waiting. r25 to r29 are dropped, and r0 to r24 keep their
    // order at the front.
    EXPECT_EQ(analytics().saved.queue.size(), 27u);
    EXPECT_EQ(analytics().saved.queue.front().event, "r0");
    EXPECT_EQ(analytics().saved.queue[24].event, "r24");
    const auto before = file();
    // Three unreadable shapes: an object without "at", an array with one element too many, and a
    // number where the event name belongs.
    for (Json bad : {Json::array({{{"event", "x"}}}), Json::array({Json::array({"x", "t", nullptr, 1})}),
                     Json::array({{{"event", 1}, {"at", "t"}}})}) {
        EXPECT_TRUE(std::holds_alternative<ShellRejection>(call("analytics_restore", {{"events", bad}}))) << bad.dump();
    }
    EXPECT_EQ(std::get<Json>(call("analytics_restore", {{"events", Json::array()}})), Json(nullptr));
    // Neither the refused calls nor the empty restore rewrote the file.
    EXPECT_EQ(file(), before);
}

TEST_F(AnalyticsTest, RestoreIntoANearlyFullQueueDropsTheFirstRestored) {
    load();
    // 194 on top of the start-up event. Ten more make 205, five over the limit, and the cut comes
    // off the front, where the restored ones stand: r0 to r4 go and r5 leads.
    fill(194);  // 195
    Json ten = Json::array();
    // Uses the array form of an event, with the properties left out.
    for (int i = 0; i < 10; ++i) ten.push_back(Json::array({"r" + std::to_string(i), "t"}));
    call("analytics_restore", {{"events", ten}});
    EXPECT_EQ(analytics().saved.queue.size(), 200u);
    EXPECT_EQ(analytics().saved.queue.front().event, "r5");
}

TEST_F(AnalyticsTest, ConcurrentTakesHandEachEventOnce) {
    load();
    // With the start-up event this gives 200 distinct names, exactly what eight takes of 25 can
    // empty.
    fill(199);
    std::vector<std::future<Reply>> replies;
    replies.reserve(8);
    for (int i = 0; i < 8; ++i)
        replies.push_back(std::async(std::launch::async, [&] { return call("analytics_take", {{"max", 25}}); }));
    // A multiset keeps repeats. 200 entries show that nothing was lost, and 200 distinct names
    // that nothing was handed out twice.
    std::multiset<std::string> seen;
    for (auto& reply : replies) {
        const auto taken = std::get<Json>(reply.get());
        for (const auto& e : taken) seen.insert(e["event"].get<std::string>());
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 200u);
}

TEST_F(AnalyticsTest, AFailedSaveIsLoggedAndTheCommandStillSucceeds) {
    load();
    fs::remove(root_ / "analytics.json");
    // A folder with something in it stands where the file should go, so the temporary file can't
    // be moved into place. Unlike a permission change, this also stops a test that runs as root.
    fs::create_directories(root_ / "analytics.json" / "inside");
    EXPECT_EQ(std::get<Json>(call("analytics_track", {{"events", Json::array({{{"event", "ok"}}})}})), Json(nullptr));
    EXPECT_NE(read_all(root_ / "logs" / "test.log").find("analytics: not saved: "), std::string::npos);
    // The temporary file was written in full before the failed move and still holds the new event.
    EXPECT_EQ(read_all(root_ / "analytics.json.tmp").find(R"("event":"ok")") != std::string::npos, true);
}

TEST_F(AnalyticsTest, NativeEventsNeedTheState) {
    // The state doesn't exist before load(), so the call has to do nothing: no entry for the sink
    // and no failure.
    track_native_event(*app_, "ai_tool_called", {{"outcome", "ok"}});
    EXPECT_TRUE(events_.names.empty());
    load();
    track_native_event(*app_, "ai_tool_called", {{"outcome", "ok"}, {"tool", "capture"}});
    // A single name, so the call made before load() was dropped and not kept for later.
    EXPECT_EQ(events_.names, std::vector<std::string>{"analytics://queued"});
    EXPECT_EQ(analytics().saved.queue.back().event, "ai_tool_called");
}

}  // namespace
}  // namespace vx::analytics
