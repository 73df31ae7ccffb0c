/*
 * Drives the notice center with an in-memory notifier and with hooks that append to vectors, so
 * what would reach the desktop can be compared with literal lists. Fixture wires the hooks, puts
 * the center into the App's states, where the free functions that take only an App can reach it,
 * and chooses the identity state. From there a notice goes to the notifier if there is one and to
 * the fallback hook if not, while a click payload comes back as windows, links, revealed files or
 * a stored value. Visibility and focus are plain fields that the hooks read when called, so tests
 * set them before posting.
 */
#include "desktop/src/notify/center.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/tests/store/fixture.hpp"

namespace vx::notify {
namespace {

using ::testing::HasSubstr;
using vx::testing::LogCapture;
using vx::testing::TempFolder;

// Appends accepted requests to a vector it only refers to, so the fixture can read them although
// the center owns the notifier. It claims body-markup in every case, which is why bodies arrive
// escaped, and actions only when told to.
class RecordingNotifier final : public platform::notify::Notifier {
public:
    explicit RecordingNotifier(std::vector<platform::notify::Request>& shown, bool actions)
        : shown_(shown), actions_(actions) {}
    bool has_capability(std::string_view capability) const override {
        return capability == "body-markup" || (actions_ && capability == "actions");
    }
    std::expected<void, std::string> show(const platform::notify::Request& request) override {
        // This one summary makes the server refuse; the request is not recorded.
        if (request.summary == "refuse me") return std::unexpected(std::string("server said no"));
        shown_.push_back(request);
        return {};
    }
    // Nothing here closes a notification, so this is the number shown so far.
    std::size_t open_count() const override { return shown_.size(); }

private:
    std::vector<platform::notify::Request>& shown_;
    bool actions_;
};

// The defaulted comparison lets a test check a whole list of opened windows at once, order
// included.
struct Opened {
    WindowKind kind;
    std::optional<std::string> query;
    friend bool operator==(const Opened&, const Opened&) = default;
};

// The hooks capture this, so a Fixture has to stay where it was built; a copy's center would still
// write into the first one's vectors. identity has three states: true gives a working notifier,
// false settles that there is none, and nullopt leaves set_identity uncalled.
struct Fixture {
    explicit Fixture(std::optional<bool> identity = true, bool actions = true) {
        NoticeHooks hooks;
        hooks.open_window = [this](WindowKind kind, const std::optional<std::string>& query) -> Result<void> {
            opened.push_back({kind, query});
            return {};
        };
        hooks.open_url = [this](const std::string& url) -> Result<void> {
            links.push_back(url);
            return {};
        };
        hooks.reveal_file = [this](const std::string& path) -> Result<void> {
            // Paths ending in stuck.png fail with io and do not appear in revealed.
            if (path.ends_with("stuck.png")) return std::unexpected(failure(FailureKind::io, "no file manager"));
            revealed.push_back(path);
            return {};
        };
        hooks.is_visible = [this](const std::string& label) { return visible.contains(label); };
        hooks.has_focus = [this](const std::string& label) { return focused == label; };
        // An empty focused means that no window has the focus.
        hooks.any_window_has_focus = [this] { return !focused.empty(); };
        hooks.write_store_value = [this](std::string_view key, std::string_view value) -> Result<void> {
            written.emplace_back(key, value);
            return {};
        };
        hooks.fallback = [this](const std::string& title, const std::string& body) -> Result<void> {
            fallbacks.emplace_back(title, body);
            return {};
        };
        center = std::make_shared<NoticeCenter>(std::move(hooks));
        app.states().manage(center);
        // An empty optional equals neither true nor false, so with nullopt both lines are skipped.
        if (identity == true) center->set_identity(std::make_unique<RecordingNotifier>(shown, actions), "/icons/n.png");
        if (identity == false) center->set_identity(nullptr, "");
    }

    // First, because logs and app are built from its path, and so also the last to be destroyed.
    TempFolder folder;
    LogCapture logs{folder.path()};
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    std::shared_ptr<NoticeCenter> center;
    std::vector<platform::notify::Request> shown;
    std::vector<Opened> opened;
    std::vector<std::string> links, revealed;
    std::vector<std::pair<std::string, std::string>> written, fallbacks;
    std::set<std::string> visible;
    std::string focused;
};

TEST(PostNotice, HandsTheServerTheNoticeWithItsPayload) {
    Fixture f;
    post_notice(f.app, {"Saved", "x < y", "studio", target::File{"/tmp/a.png"}, Tone::done});
    ASSERT_EQ(f.shown.size(), 1u);
    const auto& r = f.shown[0];
    EXPECT_EQ(r.summary, "Saved");
    // Only the body is escaped, since the notifier claims body-markup.
    EXPECT_EQ(r.body, "x &lt; y");
    EXPECT_EQ(r.icon_path, "/icons/n.png");
    EXPECT_EQ(r.desktop_entry, "com.vestrolux.desktop");
    EXPECT_EQ(r.sound_name, "message-new-instant");
    EXPECT_FALSE(r.silent);
    // The default action stands for a click on the notification itself; the button is there
    // because the target is a file.
    EXPECT_EQ(r.actions,
              (std::vector<std::pair<std::string, std::string>>{{"default", "Open"}, {"button", "Show in Folder"}}));
    // The payload carries target and origin as text for the later click. A false quiet is left
    // out, not written.
    EXPECT_EQ(r.payload, R"({"target":{"to":"file","at":"/tmp/a.png"},"origin":"studio"})");
}

// A notice is quiet when its origin window is both visible and focused. The tray needs only to be
// visible: shown without focus it is quiet, focused but not shown it is not. A notice without an
// origin is never quiet, and never_quiet overrides the rest.
TEST(PostNotice, IsQuietWhenThePersonLooksAtTheOriginWindow) {
    struct Case {
        std::optional<std::string> origin;
        std::set<std::string> visible;
        std::string focused;
        bool quiet;
        bool never_quiet = false;
    };
    const Case cases[] = {
        {std::nullopt, {"home"}, "home", false},
        {"home", {"home"}, "home", true},
        {"home", {"home"}, "studio", false},
        {"home", {"home"}, "", false},
        {"tray", {"tray"}, "", true},
        {"tray", {}, "tray", false},
        {"home", {"home"}, "home", false, true},
        {"tray", {"tray"}, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(none)") + " focus " + c.focused);
        // A new fixture for each row, so shown[0] is that row's notice.
        Fixture f;
        f.visible = c.visible;
        f.focused = c.focused;
        post_notice(f.app, {"t", "", c.origin, target::None{}, Tone::done, c.never_quiet});
        // Quiet does not drop the notice. It is still shown, but without sound, at low urgency and
        // with the mark in its payload.
        ASSERT_EQ(f.shown.size(), 1u);
        EXPECT_EQ(f.shown[0].silent, c.quiet);
        EXPECT_EQ(f.shown[0].urgency_low, c.quiet);
        EXPECT_EQ(f.shown[0].payload.find("\"quiet\":true") != std::string::npos, c.quiet);
    }
}

// Both states without a notifier end alike, whether set_identity was never called or was given
// none. Target, origin and tone do not reach the fallback hook.
TEST(PostNotice, WithoutIdentityGoesThroughTheFallbackWithTitleAndBodyOnly) {
    for (auto identity : {std::optional<bool>{}, std::optional<bool>{false}}) {
        Fixture f(identity);
        post_notice(f.app, {"t", "b", "home", target::Studio{}, Tone::info});
        EXPECT_TRUE(f.shown.empty());
        EXPECT_EQ(f.fallbacks, (std::vector<std::pair<std::string, std::string>>{{"t", "b"}}));
    }
}

TEST(PostNotice, AServerThatAnswersLaterIsAskedAgainWhenANoticeComes) {
    Fixture f(std::nullopt);
    int asked = 0;
    bool server_up = false;
    // There is no notifier yet, but a function that can fetch one. The icon path given now is kept
    // for the notifier that arrives later.
    f.center->set_identity(nullptr, "/icons/n.png",
                           [&]() -> std::expected<std::unique_ptr<platform::notify::Notifier>, std::string> {
                               ++asked;
                               if (!server_up) return std::unexpected(std::string("no server"));
                               return std::make_unique<RecordingNotifier>(f.shown, true);
                           });
    // Traced: the first notice asks once, gets nothing and goes to the fallback. The second asks
    // again and is shown. The third uses the notifier already held, so asked stays at 2.
    EXPECT_TRUE(show_notice(f.app, {"first", "", std::nullopt, target::None{}, Tone::info}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.fallbacks, (std::vector<std::pair<std::string, std::string>>{{"first", ""}}));
    server_up = true;
    EXPECT_TRUE(show_notice(f.app, {"second", "", std::nullopt, target::None{}, Tone::info}));
    post_notice(f.app, {"third", "", std::nullopt, target::None{}, Tone::info});
    EXPECT_EQ(asked, 2) << "once it answered, it is not asked again";
    ASSERT_EQ(f.shown.size(), 2u);
    EXPECT_EQ(f.shown[0].summary, "second");
    EXPECT_EQ(f.shown[0].icon_path, "/icons/n.png");
    EXPECT_EQ(f.center->identity_ready(), true);
}

// post_notice gives its caller nothing to check, so the log line is where a refusal can be seen;
// the title tells which notice it was.
TEST(PostNotice, AFailureIsLoggedWithTheTitle) {
    Fixture f;
    post_notice(f.app, {"refuse me", "", std::nullopt, target::None{}, Tone::failed});
    EXPECT_THAT(f.logs.lines(),
                HasSubstr("[vestrolux_lib::notify::linux][WARN] notify: \"refuse me\" not shown: server said no"));
}

TEST(NoticeClick, OpensWhatTheTargetNamesOrFallsBack) {
    TempFolder files;
    auto existing = (files.path() / "a.png").string();
    // The file has to exist, because a click on a missing one opens the origin window instead of
    // revealing it.
    vx::testing::spit(existing, "png");
    Fixture f;
    on_notice_click(f.app, R"({"target":{"to":"studio","at":"id=abc"}})");
    on_notice_click(f.app, R"({"target":{"to":"none"},"origin":"settings"})");
    on_notice_click(f.app, "");
    on_notice_click(f.app, R"({"target":{"to":"file","at":")" + existing + R"("},"origin":"studio"})");
    on_notice_click(f.app, R"({"target":{"to":"file","at":"/nowhere/stuck.png"},"origin":"studio"})");
    on_notice_click(f.app, R"({"target":{"to":"video","at":"https://www.youtube.com/watch?v=1"}})");
    on_notice_click(f.app, R"({"target":{"to":"settings","at":"cloud"}})");
    // Seven clicks give five windows. The existing file is revealed and the video opens as a link,
    // so neither adds one. The unreadable payload opens home, the missing file opens its origin
    // without a query, and the settings click opens its window in addition to writing the section.
    EXPECT_EQ(f.opened, (std::vector<Opened>{{WindowKind::studio, "id=abc"},
                                             {WindowKind::settings, std::nullopt},
                                             {WindowKind::home, std::nullopt},
                                             {WindowKind::studio, std::nullopt},
                                             {WindowKind::settings, std::nullopt}}));
    EXPECT_EQ(f.revealed, std::vector<std::string>{existing});
    EXPECT_EQ(f.links, std::vector<std::string>{"https://www.youtube.com/watch?v=1"});
    // The store takes JSON text, so the section name is written with its quotes.
    EXPECT_EQ(f.written,
              (std::vector<std::pair<std::string, std::string>>{{"vestrolux_settings_section", "\"cloud\""}}));
    EXPECT_THAT(f.logs.lines(), HasSubstr("notify: a clicked notification carried nothing readable"));
}

// The first call also creates the folder, which does not exist yet. An unchanged modification time
// shows that equal bytes cause no second write.
TEST(NotificationIcon, IsWrittenOnlyWhenItsBytesDiffer) {
    TempFolder folder;
    auto path = ensure_notification_icon(folder.path() / "local", "PNG1");
    ASSERT_TRUE(path);
    EXPECT_EQ(vx::testing::slurp(*path), "PNG1");
    auto before = std::filesystem::last_write_time(*path);
    ASSERT_TRUE(ensure_notification_icon(folder.path() / "local", "PNG1"));
    EXPECT_EQ(std::filesystem::last_write_time(*path), before);
    ASSERT_TRUE(ensure_notification_icon(folder.path() / "local", "PNG2"));
    EXPECT_EQ(vx::testing::slurp(*path), "PNG2");
}

}  // namespace
}  // namespace vx::notify
