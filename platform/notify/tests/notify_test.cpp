// Runs on a session bus of its own; each case starts the stand-in notification
// server (under Debian's Python, which has python3-dbus) with the capabilities it needs.
#include "platform/notify/notify.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/glib/glib.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_folder.hpp"

// POSIX leaves it to the program to declare this variable; the fake server's environment is copied
// from it.
extern char** environ;

namespace vx::platform::notify {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using vx::test::name_has_owner;
using vx::test::pump_until;

// The real-daemon run (daemon_smoke.sh) is given the bus its daemon is on.
const auto* const k_private_bus =
    std::getenv("NOTIFY_REAL_DAEMON") ? nullptr : ::testing::AddGlobalTestEnvironment(new vx::test::PrivateBus);

GDBusConnection* bus() { return vx::test::session_bus(); }

class FakeServer {
public:
    // Returns only once the bus name has an owner, because a connection attempt made earlier would
    // find no server. The settings reach the script as environment variables, its record path as
    // the argument.
    explicit FakeServer(const std::string& caps, bool silent = false) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("FAKE_NOTIFY_CAPS=" + caps);
        if (silent) env.push_back("FAKE_NOTIFY_SILENT=1");
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        // Pointers are taken only after the last string was added, since a growing vector may move
        // its strings and leave earlier pointers dangling.
        for (auto& e : env) envp.push_back(e.data());
        // posix_spawn finds the end of the environment and of the arguments by a null pointer.
        envp.push_back(nullptr);
        std::string python = "/usr/bin/python3", script = FAKE_NOTIFICATIONS, record = record_.string();
        char* argv[] = {python.data(), script.data(), record.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv, envp.data()), 0);
        EXPECT_TRUE(pump_until([] { return name_has_owner("org.freedesktop.Notifications"); }));
    }
    // Reaps the child and then waits for the name to be released. Otherwise the next test's
    // constructor could take the old owner for its own server and go on too early.
    ~FakeServer() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pump_until([] { return !name_has_owner("org.freedesktop.Notifications"); });
    }
    // Reads the whole file anew on each call, one JSON value per line in the order written. A file
    // that does not exist yet gives an empty list.
    std::vector<Json> records() const {
        std::vector<Json> out;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }
    void invoke(std::uint32_t id, const char* action) {
        const glib::Variant reply(g_dbus_connection_call_sync(
            bus(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.vestrolux.FakeNotifications",
            "Invoke", g_variant_new("(us)", id, action), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        ASSERT_NE(reply, nullptr);
    }

private:
    pid_t pid_ = 0;
    // Declared before `record_`, whose initialiser uses the folder's path; members are initialised
    // in declaration order.
    vx::test::TempFolder folder_{"vx-notify"};
    fs::path record_ = folder_.path() / "record.jsonl";
};

// Shows from a worker thread while this (main) thread runs the loop, as the program does.
std::expected<void, std::string> show_from_worker(Notifier& notifier, const Request& request) {
    // The explicit async policy matters: a deferred task would start only in `get`, and the
    // zero-second poll below would never report it ready.
    auto shown = std::async(std::launch::async, [&] { return notifier.show(request); });
    // `show` waits for the default main context, so this thread has to run it; calling `get`
    // straight away would leave both threads waiting until the time limit in `show`.
    pump_until([&] { return shown.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return shown.get();
}

// Sends two requests that differ in sound, urgency and payload, compares what the server recorded,
// then clicks one of them to see that the payload returned is that of the clicked notification.
TEST(Notifier, HandsTheServerEveryFieldAndRoutesItsOwnClicks) {
    FakeServer server("actions,body,body-markup");
    std::vector<std::pair<std::string, std::string>> clicks;
    auto notifier = Notifier::connect(
        "Vestrolux",
        [&](const std::string& payload, const std::string& action) { clicks.emplace_back(payload, action); },
        std::chrono::seconds(2));
    ASSERT_TRUE(notifier) << notifier.error();
    EXPECT_TRUE((*notifier)->has_capability("actions"));

    Request request{"Saved",
                    "a &lt; b",
                    "/tmp/icon.png",
                    "com.vestrolux.desktop",
                    true,
                    true,
                    "message-new-instant",
                    {{"default", "Open"}, {"button", "Show in Folder"}},
                    R"({"target":{"to":"none"}})"};
    ASSERT_TRUE(show_from_worker(**notifier, request));
    // The first request set both `silent` and a sound name; clearing `silent` lets the same sound
    // name through, so the two records show both branches.
    request.silent = false;
    request.urgency_low = false;
    request.payload = "second";
    ASSERT_TRUE(show_from_worker(**notifier, request));

    auto records = server.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["app_name"], "Vestrolux");
    EXPECT_EQ(records[0]["app_icon"], "/tmp/icon.png");
    EXPECT_EQ(records[0]["summary"], "Saved");
    EXPECT_EQ(records[0]["body"], "a &lt; b");
    // On the bus the (key, label) pairs become one flat list: two pairs give four strings, key
    // before label.
    EXPECT_EQ(records[0]["actions"], Json::parse(R"(["default","Open","button","Show in Folder"])"));
    EXPECT_EQ(records[0]["hints"]["desktop-entry"], "com.vestrolux.desktop");
    EXPECT_EQ(records[0]["hints"]["suppress-sound"], true);
    EXPECT_EQ(records[0]["hints"]["urgency"], 0);
    EXPECT_FALSE(records[0]["hints"].contains("sound-name"));
    EXPECT_EQ(records[1]["hints"]["sound-name"], "message-new-instant");
    EXPECT_EQ(records[1]["hints"]["urgency"], 1);
    EXPECT_EQ((*notifier)->open_count(), 2u);

    server.invoke(999, "default");  // a notification this process never posted
    // The id comes from the server's record of the second request, so the expected click carries
    // "second" and not the first payload.
    server.invoke(records[1]["id"].get<std::uint32_t>(), "button");
    // The count falls from 2 to 1 when the close signal arrives. The click has to be handled
    // before that, as the entry holding its payload is erased on close.
    ASSERT_TRUE(pump_until([&] { return (*notifier)->open_count() == 1; }));
    EXPECT_EQ(clicks, (std::vector<std::pair<std::string, std::string>>{{"second", "button"}}));
}

// The request still names an action, so the empty list on the server shows that the notifier left
// it out. The null callback is accepted because it is tested before use.
TEST(Notifier, LeavesActionsOutWhenTheServerHasNone) {
    FakeServer server("body");
    auto notifier = Notifier::connect("Vestrolux", nullptr, std::chrono::seconds(2));
    ASSERT_TRUE(notifier);
    ASSERT_TRUE(show_from_worker(**notifier, Request{"t", "b", "", "", false, false, "", {{"default", "Open"}}, ""}));
    auto records = server.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["actions"], Json::array());
}

TEST(Notifier, ASilentServerFailsTheConnectionWithinTheTimeOut) {
    // The constructor has already seen the name owned, so the failure below is not due to a
    // missing server but to the capability call getting no answer within 300 ms.
    FakeServer server("actions", true);
    auto notifier = Notifier::connect("Vestrolux", nullptr, std::chrono::milliseconds(300));
    ASSERT_FALSE(notifier);
    EXPECT_FALSE(notifier.error().empty());
}

// Only under daemon_smoke.sh, which starts Debian's notification-daemon instead of the stand-in.
TEST(RealDaemon, AcceptsANoticeWithAButton) {
    if (!std::getenv("NOTIFY_REAL_DAEMON")) GTEST_SKIP() << "run by daemon_smoke.sh";
    // This test does not start the daemon, so it waits for the name before connecting.
    ASSERT_TRUE(pump_until([] { return name_has_owner("org.freedesktop.Notifications"); }));
    auto notifier = Notifier::connect("Vestrolux", nullptr, std::chrono::seconds(2));
    ASSERT_TRUE(notifier) << notifier.error();
    EXPECT_TRUE((*notifier)->has_capability("actions"));
    Request request{"Saved",
                    "clip.mp4",
                    "",
                    "com.vestrolux.desktop",
                    false,
                    false,
                    "message-new-instant",
                    {{"default", "Open"}, {"button", "Show in Folder"}},
                    "payload"};
    auto shown = show_from_worker(**notifier, request);
    EXPECT_TRUE(shown) << shown.error();
}

}  // namespace
}  // namespace vx::platform::notify
