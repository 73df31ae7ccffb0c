// Which page may send which of the assistant link's events: as one table, and through the Bridge's
// state of the job in flight.
#include "desktop/src/ai_bridge/page_events.hpp"

#include <gtest/gtest.h>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::ai_bridge {
namespace {

TEST(PageEvents, OnlyTheWorkerAndTheStudioTalkAndOnlyToEachOther) {
    struct Case {
        std::string_view event;
        std::string_view from;
        // Empty means the event is sent to every window.
        std::optional<std::string_view> to;
        bool allowed_job;
        bool expected;
    };
    const Case cases[] = {
        {"ai://studio-job", "agent", "studio", true, true},
        {"ai://studio-job", "agent", "studio", false, false},  // no allowed job in flight
        {"ai://studio-job", "agent", std::nullopt, true, false},  // never to every window
        {"ai://studio-job", "agent", "home", true, false},
        {"ai://studio-job", "studio", "studio", true, false},
        {"ai://studio-reply", "studio", "agent", false, true},
        {"ai://studio-reply", "home", "agent", true, false},
        {"ai://studio-reply", "studio", std::nullopt, true, false},
        {"ai://studio-ready", "studio", "agent", false, true},
        {"ai://studio-ready", "agent", "agent", true, false},
        // The native side's own events never come from a page.
        {"ai://job", "agent", "agent", true, false},
        {"ai://job", "settings", std::nullopt, true, false},
        {"ai://state", "settings", std::nullopt, true, false},
        {"ai://studio-jobs", "agent", "studio", true, false},
        // Other areas are not this table's.
        {"region://selection", "home", std::nullopt, false, true},
        {"camera://finish", "recorder", "camera", false, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.event) + " from " + std::string(row.from));
        EXPECT_EQ(page_event_allowed(row.event, row.from, row.to, row.allowed_job), row.expected);
    }
}

TEST(PageEvents, TheStudioGetsWorkOnlyWhileTheAllowedJobIsInFlight) {
    test::TempFolder folder{"vx-ai-events"};
    App app(AppPaths::under(folder.path() / "data", folder.path() / "cache"), 1);
    // Asked before a Bridge is managed by the app: the answer has to be a plain no.
    EXPECT_FALSE(page_may_send(app, "ai://studio-job", "agent", "studio"));
    BridgeOptions options;
    options.install_folder = folder.path() / "install";
    // Reports a successful wake without starting anything, which leaves the job queued for the
    // test to claim itself.
    options.wake = [](const WorkerJob&) { return std::optional<wire::Failure>(); };
    auto bridge = std::make_shared<Bridge>(app, std::move(options), std::vector<Client>{});
    app.states().manage(bridge);
    // Has to come before the enqueue, since a queue that is not running turns jobs away and the
    // ticket would be empty.
    ASSERT_TRUE(bridge->switch_to(true));
    auto ticket = bridge->queue().enqueue("edit_recording", nlohmann::json::object(),
                                          wire::ClientInfo{"Zed", std::string("s1"), {}, {}});
    auto id = bridge->queue().claim_next()->id;
    // Being in flight is not enough. The job has been claimed, but its client has not been
    // authorized yet.
    EXPECT_FALSE(page_may_send(app, "ai://studio-job", "agent", "studio"));
    bridge->mark_authorized(id);
    EXPECT_TRUE(page_may_send(app, "ai://studio-job", "agent", "studio"));
    (void)bridge->queue().finish(id, JobFailed{{wire::FailureCode::failed, ""}});
    // The permission ends with the job: once it is finished, the mark made for its id opens
    // nothing more.
    EXPECT_FALSE(page_may_send(app, "ai://studio-job", "agent", "studio"));
    bridge->shut_down();
}

}  // namespace
}  // namespace vx::ai_bridge
