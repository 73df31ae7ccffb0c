// notify_post through the dispatch to a stand-in notification server on a session bus of its own, and a
// click on the shown notification back to the window it names.
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/notify/center.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "platform/glib/glib.hpp"
#include "tests/support/private_bus.hpp"

// POSIX leaves it to the program to declare this; start_server hands it on so the child gets the
// same environment.
extern char** environ;

namespace vx::notify {
namespace {

using namespace std::chrono_literals;

using vx::test::pump_until;

// Initialised before main runs, so the bus is registered before any test starts. GoogleTest takes
// ownership and deletes the environment.
const auto* const k_private_bus = ::testing::AddGlobalTestEnvironment(new vx::test::PrivateBus);

// Blocks until the answer comes, which works because the server is a process of its own and does
// not need this thread's main loop. No error is collected: a failed call shows as a null result. A
// floating args is consumed by the call.
vx::platform::glib::Variant call_notifications(const char* iface, const char* method, GVariant* args) {
    return vx::platform::glib::Variant(g_dbus_connection_call_sync(
        vx::test::session_bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", iface, method, args,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

// Owning the bus name is the sign that the server is up and can be called.
bool server_up() { return vx::test::name_has_owner("org.freedesktop.Notifications"); }

struct Opened {
    WindowKind kind;
    std::optional<std::string> query;
    friend bool operator==(const Opened&, const Opened&) = default;
};

// Runs the real commands and center against a notification server in a child process that writes
// each notice as a JSON line to record_. Only the open_window hook is set, so the clicks tested
// here are those that end in a window.
class NotifyPost : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must own its name before the identity is registered; in the other order
        // identity_ready would be false, which is the case NotifyPostServerLater covers.
        start_server();
        register_identity();
        ASSERT_EQ(center_->identity_ready(), true);
    }
    void TearDown() override {
        // server_ is still 0 if nothing was started, and kill with pid 0 would signal the test's
        // own process group.
        if (server_ == 0) return;
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
    void start_server() {
        record_ = folder_.path() / "notify.jsonl";
        // Named strings, because argv needs writable char pointers that stay valid until
        // posix_spawn returns.
        std::string python = "/usr/bin/python3", script = FAKE_NOTIFICATIONS, record = record_.string();
        char* argv[] = {python.data(), script.data(), record.data(), nullptr};
        ASSERT_EQ(::posix_spawn(&server_, python.c_str(), nullptr, nullptr, argv, environ), 0);
        ASSERT_TRUE(pump_until(server_up));
    }
    void register_identity() {
        NoticeHooks hooks;
        hooks.open_window = [this](WindowKind kind, const std::optional<std::string>& query) -> Result<void> {
            opened_.push_back({kind, query});
            return {};
        };
        center_ = std::make_shared<NoticeCenter>(std::move(hooks));
        app_.states().manage(center_);
        bind_notify_commands(app_);
        register_notification_identity(app_, *center_, "PNG");
    }
    // Sends a command as the home window and waits for its reply. replied is captured by
    // reference, so this function must not return before the reply is in; get() sees to that.
    Reply call(std::string name, Json args = Json::object()) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app_.commands().dispatch(CommandCall{std::move(name), std::move(args), {}, "home"},
                                 [&](Reply r) { replied.set_value(std::move(r)); });
        // Polls with a zero wait so the main loop keeps running; blocking on the future here would
        // stall work that needs the loop. EXPECT and not ASSERT, because ASSERT cannot be used in
        // a function that returns a value.
        EXPECT_TRUE(pump_until([&] { return reply.wait_for(0s) == std::future_status::ready; }));
        return reply.get();
    }
    // Dispatched from a worker, as pages' calls arrive, while this thread runs the main loop.
    Reply post(Json args) { return call("notify_post", Json{{"args", std::move(args)}}); }
    // Reads the file anew on each call. A file that does not exist yet gives an empty list.
    std::vector<Json> records() {
        std::vector<Json> out;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }
    void invoke(std::uint32_t id, const char* action) {
        const auto reply =
            call_notifications("org.vestrolux.FakeNotifications", "Invoke", g_variant_new("(us)", id, action));
        ASSERT_NE(reply, nullptr);
    }

    vx::testing::TempFolder folder_;
    App app_{AppPaths::under(folder_.path() / "roaming", folder_.path() / "local"), 2};
    std::filesystem::path record_;
    pid_t server_ = 0;
    std::shared_ptr<NoticeCenter> center_;
    std::vector<Opened> opened_;
};

TEST_F(NotifyPost, ShowsTheNoticeAndItsClickOpensTheStudioWithItsQuery) {
    auto reply =
        post(Json::parse(R"({"tone":"info","title":" Exported ","body":"a & b","target":"studio","query":"id=42"})"));
    ASSERT_TRUE(std::holds_alternative<Json>(reply));
    // Success is a JSON null. A refusal would be another alternative of Reply.
    EXPECT_EQ(std::get<Json>(reply), Json(nullptr));
    auto shown = records();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["app_name"], "Vestrolux");
    EXPECT_EQ(shown[0]["summary"], "Exported");
    EXPECT_EQ(shown[0]["body"], "a &amp; b");
    // The info tone makes no sound, even though the notice is not quiet.
    EXPECT_EQ(shown[0]["hints"]["suppress-sound"], true);
    EXPECT_EQ(shown[0]["hints"]["desktop-entry"], "com.vestrolux.desktop");
    EXPECT_TRUE(shown[0]["app_icon"].get<std::string>().ends_with("notification-icon.png"));
    // Keys and labels alternate in one flat list. A studio target has no button, so there is only
    // the default pair.
    EXPECT_EQ(shown[0]["actions"], Json::parse(R"(["default","Open"])"));

    // An id that was never shown must be ignored. It goes first, so had it opened a window,
    // opened_ would hold that entry too.
    invoke(999, "default");
    invoke(shown[0]["id"].get<std::uint32_t>(), "default");
    // The click comes back as a bus signal, which is delivered only while the main loop runs.
    ASSERT_TRUE(pump_until([&] { return !opened_.empty(); }));
    EXPECT_EQ(opened_, (std::vector<Opened>{{WindowKind::studio, "id=42"}}));
}

// A login start often comes up before the desktop's notification server.
class NotifyPostServerLater : public NotifyPost {
protected:
    // Replaces the base SetUp and does not call it: the identity is registered while no server
    // owns the name. The test starts the server itself, and the inherited TearDown stops it.
    void SetUp() override {
        record_ = folder_.path() / "notify.jsonl";
        register_identity();
        ASSERT_EQ(center_->identity_ready(), false);
    }
};

TEST_F(NotifyPostServerLater, NoticesAreShownOnceTheServerAnswers) {
    EXPECT_EQ(std::get<Json>(call("notify_permission")), Json("denied")) << "nothing can be shown yet";
    post(Json::parse(R"({"tone":"info","title":"Before","body":"","target":"none"})"));
    start_server();
    // No notice was posted since the server came up, so asking for the permission is enough to
    // find it.
    EXPECT_EQ(std::get<Json>(call("notify_permission")), Json("granted"));
    post(Json::parse(R"({"tone":"info","title":"After","body":"","target":"none"})"));
    auto shown = records();
    // The earlier notice is not kept and shown late; only the one posted after the server came up
    // is recorded.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], "After");
}

TEST_F(NotifyPost, RefusesBadArgumentsBeforeShowingAnything) {
    // Arguments may also come as an array in the order tone, title, body, target. The title is
    // trimmed before it is measured, so three spaces count as empty.
    auto title = post(Json::parse(R"(["done","   ","b","none"])"));
    EXPECT_EQ(std::get<CommandFailure>(title),
              failure(FailureKind::invalid, "a notification title is 1–80 characters"));
    auto word = post(Json::parse(R"({"tone":"done","title":"t","body":"b","target":"nowhere"})"));
    // An unknown target already fails while the arguments are read, so it comes back as a
    // ShellRejection with the reader's text. The blank title reads well and fails a later check,
    // hence a CommandFailure.
    EXPECT_EQ(
        std::get<ShellRejection>(word).text,
        "invalid args `args` for command `notify_post`: unknown variant `nowhere`, expected one of `studio`, " "`settings:cloud`, `settings:account` or `none`");
    EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace vx::notify
