/*
 * Feeds publish signals to handle_publish_signal and checks where they end up: as events for the
 * pages, as labels and title in the tray, and as entries in the analytics queue. The tray fixture
 * supplies the app, a sink that records events as text, and the captured log. What is registered
 * in the app's states decides part of the outcome, so the order of manage() and the signals
 * matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/src/analytics/analytics.hpp"
#include "desktop/src/publish/signals.hpp"
#include "desktop/src/tray/tray.hpp"
#include "desktop/tests/tray/fixture.hpp"

namespace vx::publish {
namespace {

using Json = nlohmann::ordered_json;

// The title doubles as the id, so two jobs in one list need different titles.
Json summary(const char* title, const char* state, std::uint64_t done, std::uint64_t total) {
    // Members in the order the pages read them; the event must keep it.
    return Json{{"id", title},
                {"title", title},
                {"state", state},
                {"bytesDone", done},
                {"bytesTotal", total},
                {"target", "youtube"},
                {"accountId", "youtube:UC1"},
                {"media", "video"},
                {"videoId", nullptr},
                {"publishAt", nullptr},
                {"note", nullptr},
                {"updatedAt", 5}};
}

// Picks recorded events by the start of their text, which begins with the event's name. It returns
// copies made under the sink's lock, so the caller can compare them without holding it.
std::vector<std::string> named(tray::testing::RecordingSink& sink, std::string_view prefix) {
    std::lock_guard lock(sink.mutex);
    std::vector<std::string> out;
    for (const auto& e : sink.events)
        if (e.starts_with(prefix)) out.push_back(e);
    return out;
}

TEST(HandlePublishSignal, JobsGoToThePagesAsTheyCameAndIntoTheTray) {
    tray::testing::Fixture f;
    f.build();
    const Json list = Json::array({summary("Clip", "uploading", 3, 10), summary("Other", "queued", 0, 5)});
    handle_publish_signal(f.app, signal::Jobs{list});
    EXPECT_EQ(named(f.sink, "publish://jobs"), std::vector<std::string>{"publish://jobs " + list.dump() + " to all"});
    const auto labels = f.labels();
    // 3 of 10 bytes gives 30%.
    EXPECT_EQ(std::ranges::count(labels, "Uploading “Clip” — 30%"), 1);
    EXPECT_EQ(std::ranges::count(labels, "Queued: “Other”"), 1);
    // The icon also says 30%, so the queued job's 5 bytes are not added in; 3 of 15 would have
    // been 20%.
    EXPECT_EQ(f.icon->title(), "Vestrolux — ↑ 30%");

    // A signal without jobs has to clear the labels and progress left by the one before.
    handle_publish_signal(f.app, signal::Jobs{});
    EXPECT_EQ(std::ranges::count(f.labels(), "Queued: “Other”"), 0);
    EXPECT_EQ(f.icon->title(), "Vestrolux");
}

TEST(HandlePublishSignal, HistoryAndUsageEvents) {
    tray::testing::Fixture f;
    handle_publish_signal(f.app, signal::History{});
    EXPECT_EQ(named(f.sink, "publish://history"), std::vector<std::string>{"publish://history null to all"});

    // Without the analytics queue the usage signal leaves no trace.
    handle_publish_signal(f.app, signal::Usage{"publish_started", "youtube", std::nullopt});
    EXPECT_TRUE(named(f.sink, "analytics://queued").empty());

    auto analytics = std::make_shared<analytics::Analytics>();
    // Keeps the queue's file inside the test's own temporary folder.
    analytics->path = f.folder.path() / "analytics.json";
    // Usage signals find the queue through the app's states, so it has to be registered before the
    // next ones are sent.
    f.app.states().manage(analytics);
    handle_publish_signal(f.app, signal::Usage{"publish_started", "youtube", std::nullopt});
    handle_publish_signal(f.app, signal::Usage{"publish_failed", "facebook", "quota_api"});
    handle_publish_signal(f.app, signal::Usage{"Not A Name", "youtube", std::nullopt});
    EXPECT_EQ(named(f.sink, "analytics://queued").size(), 3U);  // a refused event is announced too
    std::vector<analytics::QueuedEvent> publishing;
    {
        // Only copying happens under the lock; the checks come after it is released.
        std::lock_guard lock(analytics->mutex);
        for (const auto& event : analytics->saved.queue)
            if (event.event.starts_with("publish_")) publishing.push_back(event);
    }
    ASSERT_EQ(publishing.size(), 2U);
    using Properties = std::map<std::string, nlohmann::json>;
    // Without a reason the property is left out altogether, not stored as null.
    EXPECT_EQ(publishing[0].properties, (Properties{{"target", "youtube"}}));
    EXPECT_EQ(publishing[1].properties, (Properties{{"target", "facebook"}, {"reason", "quota_api"}}));
    // The badly named event leaves a warning in the log.
    EXPECT_THAT(f.logs.lines(), ::testing::HasSubstr("[WARN] publish: usage not queued: "));
}

}  // namespace
}  // namespace vx::publish
