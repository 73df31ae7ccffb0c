/*
 * Ties a fixed catalogue of wallpapers to a folder on disk. `setup_wallpapers` makes the folder
 * and registers two states over the same catalogue: one for the commands, one for the media
 * server. A fetch looks the name up, returns at once when the file on disk matches its entry, and
 * otherwise waits on a flight whose thread runs `download_wallpaper`. The commands and
 * `stop_wallpaper_downloads` look for the registered state, so set-up comes first.
 */
#include "desktop/src/wallpapers/wallpapers.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/media/server.hpp"

namespace vx::wallpapers {
namespace {

using verified::DownloadError;
using verified::DownloadResult;

auto logger() { return log::get("vestrolux_lib::wallpapers"); }

// Spaces out the progress events between the first and the last, which are sent whatever the time.
constexpr auto kReportEvery = std::chrono::milliseconds(250);

// Two 32-bit draws fill the upper and lower halves. The cast comes before the shift because
// shifting a 32-bit value by 32 is undefined.
std::size_t random_seed() {
    std::random_device source;
    return (static_cast<std::size_t>(source()) << 32U) ^ source();
}

// A wallpaper's page failure: a file that is not the expected one is a bad request here.
CommandFailure wallpaper_failure(const DownloadError& error) {
    if (const auto* mismatch = std::get_if<verified::MismatchError>(&error))
        return failure(FailureKind::invalid, mismatch->text);
    return verified::command_failure(error);
}

void emit_progress(App& app, const std::string& file, std::uint64_t received, std::uint64_t total) {
    app.emit("wallpaper://progress", {{"file", file}, {"received", received}, {"total", total}});
}

// Runs on the flight's thread. A failed download sends no closing event; the waiting fetch reports
// the failure instead.
DownloadResult download_wallpaper(App& app, const Wallpapers& state, const Entry& entry, const std::stop_token& token) {
    std::atomic<bool> stop{false};
    // Declared after `stop`, so it is destroyed first: its destructor waits for a callback that is
    // still running, which writes to `stop`. A token that is already stopped raises the flag right
    // here.
    std::stop_callback on_stop(token, [&stop] { stop = true; });
    auto now = [&state] { return state.monotonic ? state.monotonic() : std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point last;
    verified::DownloadProgress progress{
        .answered =
            [&] {
                emit_progress(app, entry.download, 0, entry.bytes);
                last = now();
            },
        .received =
            [&](std::uint64_t received) {
                // The full count is held back until the result is known. Below it, with `last` at
                // 0 ms, counts at 100 and 240 ms are dropped, one at 260 ms is sent, and the next
                // goes out no earlier than 510 ms.
                if (received >= entry.bytes || now() - last < kReportEvery) return;
                emit_progress(app, entry.download, received, entry.bytes);
                last = now();
            },
    };
    auto result = verified::download_verified(state.folder, entry, state.remote, progress, &stop);
    if (result) {
        emit_progress(app, entry.download, entry.bytes, entry.bytes);
        logger()->info("wallpapers: kept {}", entry.download);
    } else {
        logger()->warn("wallpapers: {}: {}", entry.download, verified::debug_form(result.error()));
    }
    return result;
}

// What the media server needs to serve the folder's files by catalogue name.
class ServedWallpapers : public media::WallpaperFiles {
public:
    ServedWallpapers(std::filesystem::path folder, std::shared_ptr<const Catalogue> catalogue)
        : folder_(std::move(folder)), catalogue_(std::move(catalogue)) {}
    std::filesystem::path folder() const override { return folder_; }
    std::optional<std::string> find_wallpaper(std::string_view name) const override {
        // The lookup's failure is dropped: to the media server an unknown name is simply no file.
        auto entry = catalogue_->find(name);
        if (!entry) return std::nullopt;
        return (*entry)->download;
    }

private:
    std::filesystem::path folder_;
    std::shared_ptr<const Catalogue> catalogue_;
};

}  // namespace

// The seed is drawn once and then stays, since a lookup must hash as the insertion did.
Catalogue::Catalogue(const std::vector<std::string_view>& texts) : entries_(0, SeededHash{random_seed()}) {
    for (auto text : texts) {
        auto entries = verified::read_entries(text);
        if (!entries) continue;
        // For a name in several texts the last one wins, so the built-in own catalogue overrides
        // the stock one.
        for (auto& entry : *entries) entries_.insert_or_assign(entry.download, std::move(entry));
    }
}

Result<const Entry*> Catalogue::find(std::string_view name) const {
    auto found = entries_.find(std::string(name));
    if (found == entries_.end())
        return std::unexpected(failure(FailureKind::invalid, fmt::format("not a Vestrolux wallpaper: {}", name)));
    // Points into the map, which no method changes after construction: valid for as long as the
    // catalogue lives.
    return &found->second;
}

std::shared_ptr<const Catalogue> builtin_catalogue() {
    static const auto catalogue =
        std::make_shared<const Catalogue>(std::vector{stock_catalogue_text(), own_catalogue_text()});
    return catalogue;
}

Result<void> fetch_wallpaper(App& app, Wallpapers& state, const std::string& file) {
    // A name outside the catalogue ends here, before disk or network is touched.
    const Entry* entry = VX_TRY(state.catalogue->find(file));
    if (verified::file_matches_entry(state.folder, *entry)) return {};
    auto flight = state.downloads.join_or_start(file, [&] {
        // The thread keeps references to `app` and `state` and a pointer into the state's
        // catalogue, so these must outlive the flight and the catalogue must not be swapped
        // meanwhile. `entry` is copied because it is a local.
        return verified::Flight::start("wallpaper", [&app, &state, entry](const std::stop_token& token) {
            return download_wallpaper(app, state, *entry, token);
        });
    });
    auto result = flight->wait();
    // Done before the result is read, so a failed download does not stay behind for the next try
    // to join.
    state.downloads.remove_own(file, flight);
    // Two layers: the outer one is empty when the flight was stopped without an answer, the inner
    // one holds the download's own failure.
    if (!result) return std::unexpected(failure(FailureKind::cancelled, "the download was stopped"));
    if (!*result) return std::unexpected(wallpaper_failure(result->error()));
    return {};
}

Json list_wallpapers(const Wallpapers& state) {
    Json names = Json::array();
    state.catalogue->each([&](const Entry& entry) {
        if (verified::file_matches_entry(state.folder, entry)) names.push_back(entry.download);
    });
    return names;
}

Result<void> setup_wallpapers(App& app) {
    const auto folder = app.paths().roaming / "wallpapers";
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return std::unexpected(os_failure(error.value()));
    // Made separately from its parents to give it owner-only access from the start. A folder that
    // exists already is accepted and keeps its mode.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_failure(errno));
    // Sweeps before the state is registered, when no command can have a download under way in the
    // folder.
    verified::sweep_partial_downloads(folder);
    const auto* test = app.states().find<verified::TestSources>().get();
    // A test's text replaces both built-in catalogues; it is not added to them.
    auto catalogue = test && test->wallpapers_catalogue
                         ? std::make_shared<const Catalogue>(std::vector<std::string_view>{*test->wallpapers_catalogue})
                         : builtin_catalogue();
    auto state = std::make_shared<Wallpapers>();
    state->folder = folder;
    state->remote = verified::remote_for(config::product_server(), test, "/api/desktop/wallpapers", "wallpapers");
    state->catalogue = catalogue;
    app.states().manage_if_absent<Wallpapers>(state);
    app.states().manage_if_absent<media::WallpaperFiles>(std::make_shared<ServedWallpapers>(folder, catalogue));
    return {};
}

void stop_wallpaper_downloads(App& app) {
    // Without a registered state there is nothing to stop.
    if (auto state = app.states().find<Wallpapers>()) verified::stop_and_wait(state->downloads.alive());
}

void bind_wallpaper_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("wallpaper_fetch", with_state<Wallpapers>("state", [](Invocation& in, Wallpapers& state) -> Outcome {
                      auto done = fetch_wallpaper(in.app(), state, in.text("file"));
                      if (!done) return std::unexpected(Refusal(std::move(done).error()));
                      // The command answers only when the file is in place, so null is enough; the
                      // byte counts travel as events.
                      return Answer(Json(nullptr));
                  }));
    commands.bind("wallpaper_list", with_state<Wallpapers>("state", [](Invocation&, Wallpapers& state) -> Outcome {
                      return Answer(list_wallpapers(state));
                  }));
}

}  // namespace vx::wallpapers
