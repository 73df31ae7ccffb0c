// Registering the assistant server: its path beside the program, the desktop-extension bundle as
// `unzip` reads it, and handing the bundle to the desktop's handler for its type.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/connect/install.hpp"
#include "platform/glib/glib.hpp"
#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;

// Within single quotes the shell treats no character as special except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string shell_word(const fs::path& path) {
    std::string text = "'";
    for (char c : path.native()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text still
// fails.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent folders and replaces an existing file. The default mode includes execute
// permission, which the scripts written here need in order to run.
void write_file(const fs::path& path, std::string_view bytes, fs::perms mode = fs::perms::owner_all) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
}

// Runs the real commands against an app whose data, cache and install folder lie in one temporary
// folder. The folder is the first member and so is removed last, after the bridge and the app.
struct InstallFixture : ::testing::Test {
    test::TempFolder folder{"vx-ai-install"};
    // The space and the non-ASCII letters make these tests cover quoting and path text as well.
    // The folder does not exist until a test writes the server into it.
    fs::path install = folder.path() / "opt" / "Vestrolux Ünïcode";
    std::unique_ptr<App> app;
    std::shared_ptr<Bridge> bridge;

    // The app comes first because the bridge takes a reference to it. The bridge is then shared
    // with the app's states, and the fixture keeps its own pointer to shut it down.
    void SetUp() override {
        app = std::make_unique<App>(AppPaths::under(folder.path() / "data", folder.path() / "cache"), 1);
        BridgeOptions options;
        options.install_folder = install;
        // Reports no failure and wakes nothing.
        options.wake = [](const WorkerJob&) { return std::optional<wire::Failure>(); };
        bridge = std::make_shared<Bridge>(*app, std::move(options), std::vector<Client>{});
        app->states().manage(bridge);
        bind_ai_bridge_commands(*app);
    }
    // Runs before the members are destroyed, so the bridge stops while the app it refers to still
    // exists.
    void TearDown() override { bridge->shut_down(); }

    // Turns a command's callback into a plain return value. The promise is captured by reference,
    // which holds because get() blocks until the reply is there; a command that never replied
    // would hang the test. The label says which window asks.
    Reply call(std::string name, std::string label = "settings") {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app->commands().dispatch(CommandCall{std::move(name), Json::object(), {}, std::move(label)},
                                 [&replied](Reply r) { replied.set_value(std::move(r)); });
        return reply.get();
    }
    fs::path server() const { return install / "vestrolux-mcp"; }
    fs::path bundle_folder() const { return app->paths().local / "ai-assistants"; }
    // Temporary folders are recognized by their "mcpb-" prefix. The first check is needed because
    // iterating over a missing folder throws.
    bool leftovers() const {
        if (!fs::exists(bundle_folder())) return false;
        for (const auto& entry : fs::directory_iterator(bundle_folder())) {
            if (entry.path().filename().native().starts_with("mcpb-")) return true;
        }
        return false;
    }
};

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

TEST(McpbManifest, ListsMembersInByteOrderWithThePathUnchanged) {
    // A backslash is an ordinary character in a Linux file name, so it must reach the manifest
    // escaped for JSON and not be turned into a slash.
    auto manifest = mcpb_manifest("/opt/Vest\\rolux \xC3\xBC/vestrolux-mcp", "1.2.3-beta.1+7");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, R"({
  "author": {
    "name": "Vestrolux"
  },
  "compatibility": {
    "platforms": [
      "linux"
    ]
  },
  "description": "Screenshots and styled captures through Vestrolux on this computer.",
  "display_name": "Vestrolux",
  "manifest_version": "0.3",
  "name": "vestrolux",
  "server": {
    "entry_point": "server/README.txt",
    "mcp_config": {
      "args": [],
      "command": "/opt/Vest\\rolux )" "\xC3\xBC" R"(/vestrolux-mcp"
    },
    "type": "binary"
  },
  "version": "1.2.3-beta.1+7"
})");
    // The readme is plain text with CRLF line ends, so the same backslash stands there unescaped.
    EXPECT_EQ(
        mcpb_readme("/opt/Vest\\rolux/vestrolux-mcp"),
        "Vestrolux's assistant server is installed with the app, at\r\n/opt/Vest\\rolux/vestrolux-mcp\r\n" "This extension starts it from there.\r\n");
    // Bytes that are not UTF-8 in a path become U+FFFD, so the manifest can always be written.
    EXPECT_EQ(server_path_text("/opt/a\xFF" "b"), "/opt/a\xEF\xBF\xBD" "b");
}

TEST_F(InstallFixture, OnlySettingsAsksAndTheServerMustBeAFileBesideTheProgram) {
    // No server exists yet, but the answer is about Settings, so the asking window is checked
    // first.
    EXPECT_EQ(std::get<CommandFailure>(call("ai_server_path", "home")),
              invalid("Only Settings can change AI Assistants."));
    EXPECT_EQ(std::get<CommandFailure>(call("ai_install_desktop", "home")),
              invalid("Only Settings can change AI Assistants."));
    auto missing = invalid("The assistant server is missing. Open the installed Vestrolux app, or reinstall it.");
    // The order matters: the first round needs the place empty, and the folder made in the second
    // stays until it is removed below so that a file can take its name.
    for (bool as_folder : {false, true}) {
        SCOPED_TRACE(as_folder ? "a folder of that name" : "nothing there");
        if (as_folder) fs::create_directories(server());
        EXPECT_EQ(std::get<CommandFailure>(call("ai_server_path")), missing);
        EXPECT_EQ(std::get<CommandFailure>(call("ai_install_desktop")), missing);
        // The server is checked before anything is written, so a failed install leaves no bundle
        // folder.
        EXPECT_FALSE(fs::exists(bundle_folder()));
    }
    fs::remove(server());
    write_file(server(), "#!/bin/sh\n");
    EXPECT_EQ(std::get<Json>(call("ai_server_path")), Json(server().native()));
    // A link to the server counts too.
    fs::path linked = folder.path() / "linked";
    fs::create_directories(linked);
    fs::create_symlink(server(), linked / "vestrolux-mcp");
    // The answer is the path of the link, not the file it points to.
    EXPECT_EQ(server_exe_path(linked), linked / "vestrolux-mcp");
    EXPECT_EQ(server_exe_path(""), std::unexpected(invalid("Open the installed Vestrolux app first.")));
}

TEST_F(InstallFixture, TheBundleHoldsTwoStoredEntriesInOrderAndReplacesTheLastOne) {
    write_file(server(), "#!/bin/sh\n");
    // The second round finds the bundle of the first in place and has to replace it.
    for (int round = 0; round < 2; ++round) {
        auto bundle = write_mcpb_bundle(bundle_folder(), server(), "1.0.0");
        ASSERT_TRUE(bundle) << bundle.error().message;
        EXPECT_EQ(*bundle, bundle_folder() / "vestrolux.mcpb");
        EXPECT_FALSE(leftovers());
    }
    auto bundle = bundle_folder() / "vestrolux.mcpb";
    // The verbose listing numbers the entries in the order of the archive's directory. Comparing
    // positions in the text therefore shows which name belongs to which entry.
    auto listing = test::output_of("unzip -Z -v " + shell_word(bundle));
    auto manifest_at = listing.find("Central directory entry #1:");
    auto readme_at = listing.find("Central directory entry #2:");
    ASSERT_NE(manifest_at, std::string::npos) << listing;
    ASSERT_NE(readme_at, std::string::npos) << listing;
    EXPECT_EQ(listing.find("Central directory entry #3:"), std::string::npos) << listing;
    EXPECT_NE(listing.find("manifest.json", manifest_at), std::string::npos);
    // The name must come before the heading of entry 2, otherwise it would belong to a later
    // entry.
    EXPECT_LT(listing.find("manifest.json", manifest_at), readme_at);
    EXPECT_NE(listing.find("server/README.txt", readme_at), std::string::npos);
    std::size_t stored = 0;
    for (auto at = listing.find("compression method:"); at != std::string::npos;
         at = listing.find("compression method:", at + 1)) {
        auto line = listing.substr(at, listing.find('\n', at) - at);
        EXPECT_NE(line.find("none (stored)"), std::string::npos) << line;
        ++stored;
    }
    // Without this count the loop would also pass if the listing had no such line at all.
    EXPECT_EQ(stored, 2u);
    auto path_text = server_path_text(server());
    // With -p unzip writes only the contents of the entry, so they can be compared byte for byte.
    EXPECT_EQ(test::output_of("unzip -p " + shell_word(bundle) + " manifest.json"), *mcpb_manifest(path_text, "1.0.0"));
    EXPECT_EQ(test::output_of("unzip -p " + shell_word(bundle) + " server/README.txt"), mcpb_readme(path_text));
}

TEST_F(InstallFixture, APlantedLinkIsNotFollowedAndNoTemporaryFolderIsLeft) {
    write_file(server(), "#!/bin/sh\n");
    fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(app->paths().local);
    // The bundle folder itself is the link here. Writing has to fail and leave the folder behind
    // it empty.
    fs::create_directory_symlink(elsewhere, bundle_folder());
    auto written = write_mcpb_bundle(bundle_folder(), server(), "1.0.0");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, FailureKind::io);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // A link where the bundle goes is replaced, not written through.
    fs::remove(bundle_folder());
    fs::create_directories(bundle_folder());
    // The target does not exist, so writing through the link would create it and the folder would
    // no longer be empty.
    fs::create_symlink(elsewhere / "target", bundle_folder() / "vestrolux.mcpb");
    ASSERT_TRUE(write_mcpb_bundle(bundle_folder(), server(), "1.0.0"));
    EXPECT_FALSE(fs::is_symlink(bundle_folder() / "vestrolux.mcpb"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(leftovers());
}

// GIO reads the desktop's folders once per process, at its first look-up, and keeps them: changing
// XDG_DATA_HOME in a case would not reach it when an earlier case of this binary already looked. So
// the binary gets one private set of folders before any case runs, with the bundle's type registered,
// and each case puts in the handlers it needs and waits until GIO sees them (it watches the folder).
constexpr const char* kBundleType = "application/x-vx-test-mcpb";

// Runs once around the whole binary, not around each test, so its folders outlive the fixtures.
class DesktopTables final : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<test::TempFolder>("vx-ai-install-xdg");
        const auto& root = root_->path();
        ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "system-config").c_str(), 1);
        fs::create_directories(applications());
        write_file(root / "share/mime/packages/vestrolux-mcpb.xml", std::string(R"(<?xml version="1.0"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type=")") + kBundleType + R"("><glob pattern="*.mcpb"/></mime-type>
</mime-info>
)");
        // GIO reads the compiled database and not the XML package, so without this step the
        // extension would not map to the type.
        ASSERT_EQ(std::system(("update-mime-database " + shell_word(root / "share/mime") + " >/dev/null 2>&1").c_str()),
                  0);
    }
    void TearDown() override { root_.reset(); }

    // Reads the variable that SetUp sets, so it may only be called after that; getenv gives null
    // for an unset name.
    static fs::path applications() { return fs::path(std::getenv("XDG_DATA_HOME")) / "applications"; }

private:
    std::unique_ptr<test::TempFolder> root_;
};

// Runs during static initialization, before the tests start. Googletest takes ownership of the
// object and deletes it.
const auto* const kDesktopTables = ::testing::AddGlobalTestEnvironment(new DesktopTables);

bool gio_has_handler_for_bundles() {
    // Recommended handlers are those that claim exactly this type, not a parent type. A null
    // pointer is GLib's empty list.
    const vx::platform::glib::ObjectList claimed(g_app_info_get_recommended_for_type(kBundleType));
    return claimed != nullptr;
}

// Replaces the desktop's programs with these (file name, entry text) and waits until GIO agrees on
// whether one of them opens the bundle's type.
void install_programs(const std::vector<std::pair<std::string, std::string>>& programs, bool opens_bundles) {
    for (const auto& entry : fs::directory_iterator(DesktopTables::applications())) fs::remove_all(entry.path());
    for (const auto& [name, text] : programs) write_file(DesktopTables::applications() / name, text);
    // GIO finds handlers of a type through the folder's type index.
    ASSERT_EQ(std::system(("update-desktop-database " + shell_word(DesktopTables::applications())).c_str()), 0);
    // GIO notices the changed folder with a delay, so the test polls until the answer is the one
    // it needs.
    ASSERT_TRUE(test::eventually([&] { return gio_has_handler_for_bundles() == opens_bundles; }));
}

TEST_F(InstallFixture, OpeningWithoutAHandlerForTheTypeIsUnsupportedAndKeepsTheBundle) {
    // An archive manager for zip files is not a handler for the bundle.
    install_programs({{"archives.desktop",
                       "[Desktop Entry]\nType=Application\nName=Archives\nExec=true %f\nMimeType=application/zip;\n"}},
                     false);
    write_file(server(), "#!/bin/sh\n");
    // The bundle is written before a handler is looked for, which is why it is still there after
    // this failure.
    EXPECT_EQ(std::get<CommandFailure>(call("ai_install_desktop")),
              failure(FailureKind::unsupported,
                      "No app on this computer installs Vestrolux's desktop extension. Use Copy JSON instead."));
    EXPECT_TRUE(fs::is_regular_file(bundle_folder() / "vestrolux.mcpb"));
    EXPECT_FALSE(leftovers());
}

TEST_F(InstallFixture, AHandlerRegisteredForTheBundleTypeOpensIt) {
    auto received = folder.path() / "received";
    auto handler = folder.path() / "handler.sh";
    // The script writes to a second name and then renames it, so once the awaited file exists it
    // is complete.
    write_file(handler, "#!/bin/sh\nprintf '%s' \"$1\" > " + shell_word(received.native() + ".part") + " && mv " +
                            shell_word(received.native() + ".part") + " " + shell_word(received) + "\n");
    install_programs({{"installer.desktop", "[Desktop Entry]\nType=Application\nName=Installer\nExec=" +
                                                handler.native() + " %f\nMimeType=" + kBundleType + ";\n"}},
                     true);
    write_file(server(), "#!/bin/sh\n");
    // A null reply means that the bundle was handed over. The handler runs as its own process and
    // may finish later, hence the wait that follows.
    EXPECT_EQ(std::get<Json>(call("ai_install_desktop")), Json(nullptr));
    ASSERT_TRUE(test::eventually([&] { return fs::exists(received); }));
    EXPECT_EQ(read_file(received), (bundle_folder() / "vestrolux.mcpb").native());
}

}  // namespace
}  // namespace vx::ai_bridge
