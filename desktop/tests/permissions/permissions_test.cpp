/*
 * Checks the permission commands on a desktop where access is answered with fixed values and no
 * privacy pane can be opened. Each test builds an app in a temporary folder, dispatches commands
 * as the settings window and compares the replies. Replies come in three forms: a JSON answer, a
 * command failure for a valid request that cannot be met, and a shell rejection for arguments that
 * do not parse.
 */
#include "desktop/src/permissions/permissions.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/tests/store/fixture.hpp"

namespace vx::permissions {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    Fixture() { bind_permission_commands(app); }
    // Dispatches and waits for the reply; one that takes longer than 10 seconds is recorded as a
    // test failure.
    Reply call(std::string name, Json args = Json::object()) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{std::move(name), std::move(args), {}, "settings"},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
        return reply.get();
    }
    // Declared before the app, which takes its paths from it: members are built in this order and
    // destroyed in reverse, so the folder outlasts the app.
    vx::testing::TempFolder folder;
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
};

TEST(PermissionCommands, AnswerTheDesktopsFixedValues) {
    Fixture f;
    // Answers are compared as JSON text, so a string keeps its quotes while the booleans are bare.
    const std::pair<std::string, std::string_view> answers[] = {
        {"permissions_status",
         R"({"screen":"granted","camera":"granted","microphone":"granted","accessibility":"granted"})"},
        {"permissions_request_screen", R"("granted")"},
        {"permissions_input_monitoring", "true"},
        {"permissions_request_input_monitoring", "true"},
        {"permissions_accessibility", "true"},
        {"permissions_request_accessibility", "true"},
    };
    for (const auto& [command, answer] : answers) EXPECT_EQ(std::get<Json>(f.call(command)).dump(), answer) << command;
    for (const char* device : {"camera", "microphone"})
        EXPECT_EQ(std::get<Json>(f.call("permissions_request", Json{{"kind", device}})), Json("granted"));
    EXPECT_FALSE(privacy_device_off("microphone"));
}

TEST(PermissionCommands, NoPrivacyPaneOpensAndOtherWordsAreRefused) {
    Fixture f;
    for (const char* pane :
         {"screen", "camera", "microphone", "accessibility", "inputMonitoring", "speechRecognition"}) {
        auto reply = f.call("permissions_open_settings", Json{{"pane", pane}});
        ASSERT_TRUE(std::holds_alternative<CommandFailure>(reply)) << pane;
        // The six names parse, so the refusal comes from the command as an unsupported failure,
        // not as a rejection.
        EXPECT_EQ(std::get<CommandFailure>(reply),
                  failure(FailureKind::unsupported, "opening this privacy setting is not available on Linux yet"));
    }
    // Names are case-sensitive: "Camera" is rejected although "camera" is accepted above.
    auto pane = f.call("permissions_open_settings", Json{{"pane", "Camera"}});
    EXPECT_EQ(
        std::get<ShellRejection>(pane).text,
        "invalid args `pane` for command `permissions_open_settings`: unknown variant `Camera`, expected one of " "`screen`, `camera`, `microphone`, `accessibility`, `inputMonitoring` or `speechRecognition`");
    // "screen" is a valid pane but not a valid kind here; asking for the screen has a command of
    // its own. With two choices the message says "expected" without "one of".
    auto kind = f.call("permissions_request", Json{{"kind", "screen"}});
    EXPECT_EQ(
        std::get<ShellRejection>(kind).text,
        "invalid args `kind` for command `permissions_request`: unknown variant `screen`, expected `camera` or `microphone`");
}

}  // namespace
}  // namespace vx::permissions
