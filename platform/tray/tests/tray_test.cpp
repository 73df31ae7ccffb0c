// Runs on a session bus of its own. The stand-in watcher (Debian's Python with
// python3-dbus) plays the desktop's tray: it reads the item and its menu over the bus and clicks.
#include "platform/tray/tray.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/glib/glib.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_folder.hpp"

// Passed to `posix_spawn` so that the watcher process inherits this one's environment.
extern char** environ;

namespace vx::platform::tray {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using vx::test::name_has_owner;
using vx::test::pump_until;

// Registered during static initialisation, so googletest knows of it before the first test runs;
// googletest owns the object and deletes it.
const auto* const k_private_bus = ::testing::AddGlobalTestEnvironment(new vx::test::PrivateBus);

GDBusConnection* bus() { return vx::test::session_bus(); }

// A call whose answer may need this thread's loop (the watcher calls back into the icon meanwhile).
glib::Variant call_pumping(const char* name, const char* path, const char* interface, const char* method,
                           GVariant* parameters) {
    struct Pending {
        bool done = false;
        glib::Variant reply;
    } pending;
    // A synchronous call would block this thread, and an icon served by its loop could not answer
    // the watcher before the 10000 ms limit. The call takes over a floating `parameters`, so
    // callers pass `g_variant_new` results directly.
    g_dbus_connection_call(
        bus(), name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            glib::Error error;
            // On failure this yields null, so `reply` stays empty and callers test for that.
            // `done` is set either way, which ends the pumping without waiting for its limit.
            p->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
            if (error) ADD_FAILURE() << error->message;
            p->done = true;
        },
        &pending);
    EXPECT_TRUE(pump_until([&] { return pending.done; }));
    // The move is spelled out because a member of a local is not moved implicitly on return.
    return std::move(pending.reply);
}

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// Runs the watcher script as a child process for the object's lifetime. The constructor waits
// until the bus name is owned and the destructor until it is free again, so that one test's
// watcher does not linger into the next.
class FakeWatcher {
public:
    FakeWatcher() {
        // `argv` needs writable `char*` pointers, hence the strings rather than literals.
        std::string python = "/usr/bin/python3", script = FAKE_STATUS_WATCHER;
        char* argv[] = {python.data(), script.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv, environ), 0);
        EXPECT_TRUE(pump_until([] { return name_has_owner(kWatcher); }));
    }
    ~FakeWatcher() {
        ::kill(pid_, SIGTERM);
        // Collecting the exit status keeps the ended child from staying behind as a zombie; the
        // value itself is not looked at.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pump_until([] { return !name_has_owner(kWatcher); });
    }
    std::vector<std::string> items() {
        auto reply = call_pumping(kWatcher, "/StatusNotifierWatcher", "org.vestrolux.FakeWatcher", "Items", nullptr);
        std::vector<std::string> out;
        if (!reply) return out;
        GVariantIter* raw_iter = nullptr;
        // "as" hands out a newly allocated iterator, which the wrapper below takes over and frees.
        g_variant_get(reply.get(), "(as)", &raw_iter);
        const glib::VariantIter iter(raw_iter);
        // "&s" lends a pointer into the reply instead of copying, so `emplace_back` makes the copy
        // while `reply` is still alive.
        const char* item = nullptr;
        while (g_variant_iter_next(iter.get(), "&s", &item)) out.emplace_back(item);
        return out;
    }
    Json show(const std::string& service) {
        auto reply = call_pumping(kWatcher, "/StatusNotifierWatcher", "org.vestrolux.FakeWatcher", "Show",
                                  g_variant_new("(s)", service.c_str()));
        if (!reply) return {};
        const char* text = nullptr;
        // The text is borrowed from `reply` and must be parsed before it goes out of scope.
        g_variant_get(reply.get(), "(&s)", &text);
        return Json::parse(text);
    }
    bool click(const std::string& service, const char* label) {
        auto reply = call_pumping(kWatcher, "/StatusNotifierWatcher", "org.vestrolux.FakeWatcher", "Click",
                                  g_variant_new("(ss)", service.c_str(), label));
        if (!reply) return false;
        // "b" writes a `gboolean`, which is an int and wider than `bool`. False comes back both
        // for a failed call and for a watcher that reports no click.
        gboolean clicked = FALSE;
        g_variant_get(reply.get(), "(b)", &clicked);
        return clicked;
    }

private:
    pid_t pid_ = 0;
};

// Builds a menu of three shown items and one, "draw_pen", that is made but left out so a test can
// insert it later. The callbacks made here capture `this`, so a fixture must be declared before
// its tray and outlive it.
struct Fixture {
    Fixture() {
        EXPECT_TRUE(menu->create({"screen", "Capture Screen"}));
        EXPECT_TRUE(menu->create({"sep", "", ItemKind::separator}));
        EXPECT_TRUE(menu->create({"draw_pen", "Draw_with Pen", ItemKind::check}));
        EXPECT_TRUE(menu->create({"settings", "Settings…"}));
        for (auto id : {"screen", "sep", "settings"}) EXPECT_TRUE(menu->append(id));
        EXPECT_TRUE(menu->set_accelerator("settings", "CmdOrCtrl+,"));
    }

    std::unique_ptr<TrayIcon> make() {
        TrayOptions options;
        options.id = "vestrolux";
        options.title = "Vestrolux";
        options.icon_width = 2;
        options.icon_height = 1;
        // Two pixels by one at four bytes each make the 8 bytes given.
        options.icon_rgba = std::string_view("\x10\x20\x30\xff\x40\x50\x60\x80", 8);
        options.icon_folder = folder / "icons";
        options.icon_name = "vestrolux-tray";
        options.menu = menu;
        options.clicked = [this](const std::string& id) { clicks.push_back(id); };
        options.no_host = [this](const std::string& reason) { reasons.push_back(reason); };
        auto tray = TrayIcon::create(std::move(options));
        EXPECT_TRUE(tray) << (tray ? "" : tray.error());
        // Null after a failed creation; the tests assert on it before going on.
        return tray ? std::move(*tray) : nullptr;
    }

    // Must stay above `folder`, which is initialised from it.
    vx::test::TempFolder folder_owner{"vx-tray"};
    fs::path folder = folder_owner.path();
    std::shared_ptr<Menu> menu = std::make_shared<Menu>();
    std::vector<std::string> clicks;
    std::vector<std::string> reasons;
};

// The type is read first, with a default for entries that carry none, so a separator's label is
// never touched.
std::vector<std::string> labels(const Json& shown) {
    std::vector<std::string> out;
    for (const auto& entry : shown["layout"]["entries"])
        out.push_back(entry.value("type", "") == "separator" ? "---" : entry["label"].get<std::string>());
    return out;
}

TEST(TrayIcon, AWatcherSeesTheItemAndItsMenuAndClicksReachTheProgram) {
    FakeWatcher watcher;
    Fixture f;
    auto tray = f.make();
    ASSERT_TRUE(tray);
    std::vector<std::string> items;
    // Registration happens while the loop runs, so the list is asked for repeatedly; the lambda
    // keeps the last answer in `items`.
    ASSERT_TRUE(pump_until([&] { return !(items = watcher.items()).empty(); }));
    ASSERT_EQ(items.size(), 1u);

    auto shown = watcher.show(items[0]);
    const auto& properties = shown["properties"];
    EXPECT_EQ(properties["Title"], "Vestrolux");
    EXPECT_EQ(properties["Id"], "vestrolux");
    EXPECT_EQ(properties["ItemIsMenu"], true);
    EXPECT_EQ(properties["IconName"], "vestrolux-tray");
    auto icon = fs::path(properties["IconThemePath"].get<std::string>()) / "vestrolux-tray.png";
    std::ifstream png(icon, std::ios::binary);
    // Starts as eight zero bytes, so a missing or short file fails the comparison with the PNG
    // signature.
    std::string magic(8, '\0');
    png.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
    // Width, height and byte count: 2 × 1 × 4 = 8.
    EXPECT_EQ(properties["IconPixmap"], Json::parse("[[2,1,8]]"));
    EXPECT_EQ(labels(shown), (std::vector<std::string>{"Capture Screen", "---", "Settings…"}));
    // Nested because the menu protocol takes a list of key combinations, each a list of key names;
    // here there is one.
    EXPECT_EQ(shown["layout"]["entries"][2]["shortcut"], Json::parse(R"([["Control","comma"]])"));
    EXPECT_EQ(shown["layout"]["entries"][0]["enabled"], true);
    EXPECT_TRUE(f.reasons.empty());

    // Changes from another thread show at the host's next read.
    std::thread([&] {
        // Position 1 puts it between "screen" and the separator. The thread is joined before the
        // next read, so all four changes are in by then.
        EXPECT_TRUE(f.menu->insert("draw_pen", 1));
        EXPECT_TRUE(f.menu->set_checked("draw_pen", true));
        EXPECT_TRUE(f.menu->set_enabled("screen", false));
        tray->set_title("Vestrolux — recording");
    }).join();
    shown = watcher.show(items[0]);
    // The protocol reads a single underscore as an access-key mark, so a literal one is sent
    // doubled.
    EXPECT_EQ(labels(shown), (std::vector<std::string>{"Capture Screen", "Draw__with Pen", "---", "Settings…"}));
    EXPECT_EQ(shown["layout"]["entries"][1]["toggle-type"], "checkmark");
    EXPECT_EQ(shown["layout"]["entries"][1]["toggle-state"], 1);
    EXPECT_EQ(shown["layout"]["entries"][0]["enabled"], false);
    EXPECT_EQ(shown["properties"]["Title"], "Vestrolux — recording");

    ASSERT_TRUE(watcher.click(items[0], "Settings…"));
    // Clicked by the plain label, with one underscore, although the layout carries two.
    ASSERT_TRUE(watcher.click(items[0], "Draw_with Pen"));
    EXPECT_FALSE(watcher.click(items[0], "Quit"));
    // The callback may run after the click call has been answered, so the test pumps until both
    // have arrived. They carry item ids, not labels.
    ASSERT_TRUE(pump_until([&] { return f.clicks.size() == 2; }));
    EXPECT_EQ(f.clicks, (std::vector<std::string>{"settings", "draw_pen"}));
}

TEST(TrayIcon, WithoutAWatcherItSaysSoAndRegistersWhenOneComes) {
    Fixture f;
    auto tray = f.make();
    ASSERT_TRUE(tray);
    // No watcher is running yet, so `no_host` has to report a reason before one is started below.
    ASSERT_TRUE(pump_until([&] { return !f.reasons.empty(); }));
    EXPECT_EQ(f.reasons[0], "no StatusNotifierWatcher on the session bus");

    FakeWatcher watcher;
    std::vector<std::string> items;
    ASSERT_TRUE(pump_until([&] { return !(items = watcher.items()).empty(); }));
    EXPECT_EQ(watcher.show(items[0])["properties"]["Title"], "Vestrolux");
}

TEST(TrayIcon, RefusesAPictureOfTheWrongSize) {
    Fixture f;
    TrayOptions options;
    options.icon_width = 32;
    options.icon_height = 32;
    // A 32 × 32 picture at four bytes a pixel takes 4096 bytes; this gives five.
    options.icon_rgba = "short";
    options.menu = f.menu;
    EXPECT_FALSE(TrayIcon::create(std::move(options)));
}

}  // namespace
}  // namespace vx::platform::tray
