// Bundle downloads: one per bundle however many pages ask, one per file however many bundles need it,
// each on its own thread; progress over the whole bundle at most every 250 ms from the data flow.
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/models/downloads.hpp"

namespace vx::models {
namespace {

using verified::DownloadError;
using verified::DownloadResult;

auto logger() { return log::get("vestrolux_lib::models"); }

constexpr auto kReportEvery = std::chrono::milliseconds(250);

// Reads the configured clock when one is set and the steady clock otherwise; the progress throttle
// subtracts two of these readings, so both have to come from the same clock.
std::chrono::steady_clock::time_point now(const Models& models) {
    return models.config().monotonic ? models.config().monotonic() : std::chrono::steady_clock::now();
}

// The folder and its missing parents; the folder itself is the user's alone.
std::expected<void, DownloadError> make_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // Only the parents are made here, with default permissions, so that the mkdir below creates
    // the last folder itself and can give it mode 0700.
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return std::unexpected(DownloadError{verified::IoError{os_failure(error.value()).message}});
    // EEXIST counts as success, and a folder that was already there keeps the mode it has.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(DownloadError{verified::IoError{os_failure(errno).message}});
    return {};
}

// Forgets a file's received count whenever its download ends, however it ends.
class ReceivedCount {
public:
    ReceivedCount(Downloads& downloads, std::string name) : downloads_(downloads), name_(std::move(name)) {}
    ReceivedCount(const ReceivedCount&) = delete;
    ReceivedCount& operator=(const ReceivedCount&) = delete;
    // Erasing a name that was never set does nothing, so a download that ends before its first
    // count needs no special case.
    ~ReceivedCount() {
        std::lock_guard lock(downloads_.received_lock);
        downloads_.received.erase(name_);
    }
    void set(std::uint64_t total) {
        std::lock_guard lock(downloads_.received_lock);
        downloads_.received[name_] = total;
    }

private:
    Downloads& downloads_;
    std::string name_;
};

// Turns the stop token into the atomic flag that `download_verified` takes, and its running byte
// count into progress for the bundles in flight that list this file.
DownloadResult fetch_model_file(Models& models, const std::string& name, const std::stop_token& token) {
    const auto* entry = find_entry(models.manifest(), name);
    if (!entry) return std::unexpected(DownloadError{verified::MismatchError{fmt::format("not listed: {}", name)}});
    // A file already present with its recorded size ends here as a success, before the remote is
    // asked.
    if (verified::file_matches_entry(models.folder(), *entry)) return {};
    auto& downloads = models.downloads();
    ReceivedCount count(downloads, name);
    std::atomic<bool> stop{false};
    // Declared after `stop`, so destroyed before it: the callback cannot write to a dead flag. If
    // the token was stopped already, the callback runs inside this constructor and the download
    // begins with the flag set.
    std::stop_callback on_stop(token, [&stop] { stop = true; });
    verified::DownloadProgress progress{
        .answered = {},
        .received =
            [&](std::uint64_t total) {
                count.set(total);
                std::vector<Bundle> in_flight;
                {
                    // The bundles are copied out so that the reports below run without
                    // `cancel_lock`; a progress hook that called `cancel_models` under it would
                    // lock the same mutex twice.
                    std::lock_guard lock(downloads.cancel_lock);
                    for (const auto& [bundle, flag] : downloads.cancel_flags) in_flight.push_back(bundle);
                }
                for (auto bundle : in_flight) {
                    // `at` finds its key: a bundle gets a cancel flag only after `bundle_on_disk`
                    // said no, which it never does for a bundle without a list.
                    const auto& list = models.manifest().bundles.at(bundle);
                    if (std::find(list.begin(), list.end(), name) != list.end())
                        report_bundle_progress(models, bundle, false);
                }
            },
    };
    return verified::download_verified(models.folder(), *entry, models.remote(), progress, &stop);
}

// Takes the files one after another in list order, joining a file download that another bundle has
// already started, and ends at the first failure or stop.
DownloadResult fetch_bundle(Models& models, Bundle bundle, const std::stop_token& token) {
    const auto cancelled = std::unexpected(DownloadError{verified::CancelledError{}});
    if (token.stop_requested()) return cancelled;
    if (auto made = make_folder(models.folder()); !made) return made;
    report_bundle_progress(models, bundle, true);
    auto list = models.manifest().bundles.find(bundle);
    if (list != models.manifest().bundles.end()) {
        for (const auto& name : list->second) {
            if (token.stop_requested()) return cancelled;
            auto& files = models.downloads().files;
            auto file = files.join_or_start(name, [&models, &name] {
                return verified::Flight::start("model-file", [&models, name](const std::stop_token& file_token) {
                    return fetch_model_file(models, name, file_token);
                });
            });
            auto result = file->wait(token);
            // Letting go of the file download stops it unless another bundle still waits for it.
            if (!result) return cancelled;
            // Taken out of the map before the result is looked at, so a failed file does not stay
            // there as a finished flight.
            files.remove_own(name, file);
            if (!*result) return std::unexpected(result->error());
        }
    }
    // An early file can vanish while later ones download, so the whole bundle is checked once more
    // before success is reported.
    if (!bundle_on_disk(models, bundle))
        return std::unexpected(DownloadError{
            verified::IoError{fmt::format("the {} model was removed while it downloaded", bundle_word(bundle))}});
    report_bundle_progress(models, bundle, true);
    return {};
}

}  // namespace

void report_bundle_progress(Models& models, Bundle bundle, bool force) {
    auto& downloads = models.downloads();
    {
        // The check and the new time share one lock, so two threads cannot both claim the same
        // slot. With the last report at 1000 ms, a call at 1249 returns and one at 1250 sends; a
        // forced one at 1100 sends too but leaves the 1000 in place.
        std::lock_guard lock(downloads.report_lock);
        auto& last = downloads.last_report[bundle];
        const auto at = now(models);
        if (!last || at - *last >= kReportEvery) last = at;
        else if (!force) return;
    }
    const auto total = bundle_bytes(models.manifest(), bundle);
    std::map<std::string, std::uint64_t> received;
    {
        // Copied before the sizes on disk are looked at. A file that completes in between is then
        // counted by its size; in the opposite order it could be missed by both and the sum would
        // drop.
        std::lock_guard lock(downloads.received_lock);
        received = downloads.received;
    }
    std::uint64_t sum = 0;
    if (auto list = models.manifest().bundles.find(bundle); list != models.manifest().bundles.end())
        for (const auto& name : list->second) {
            const auto* entry = find_entry(models.manifest(), name);
            if (!entry) continue;
            if (verified::file_matches_entry(models.folder(), *entry)) sum += entry->bytes;
            else if (auto found = received.find(name); found != received.end()) sum += found->second;
        }
    // The hook runs with none of the download locks held here, and the received figure is capped
    // at the total.
    if (models.config().progress) models.config().progress({bundle, std::min(sum, total), total});
}

Result<void> fetch_models(Models& models, Bundle bundle) {
    if (bundle_on_disk(models, bundle)) return {};
    auto& downloads = models.downloads();
    const std::string word(bundle_word(bundle));
    auto flight = downloads.bundles.join_or_start(word, [&] {
        auto flag = std::make_shared<CancelFlag>();
        {
            // The flag is in the map before the thread starts, so a cancel can reach the download
            // from its first moment.
            std::lock_guard lock(downloads.cancel_lock);
            downloads.cancel_flags[bundle] = flag;
        }
        Models* owner = &models;  // outlives the flight: ~Models stops and waits for every download
        return verified::Flight::start("model-bundle", [owner, flag, bundle](const std::stop_token& thread_token) {
            // Joins two reasons to stop, the flight's own token (exit) and the user's cancel. A
            // callback whose token is already stopped fires at once, so a cancel that comes before
            // this line still counts.
            std::stop_source either;
            std::stop_callback on_exit(thread_token, [&either] { either.request_stop(); });
            std::stop_callback on_cancel(flag->stop.get_token(), [&either] { either.request_stop(); });
            auto result = fetch_bundle(*owner, bundle, either.get_token());
            {
                // Only this download's own flag: a newer download of the bundle may have put its own.
                auto& flags = owner->downloads();
                std::lock_guard lock(flags.cancel_lock);
                if (auto found = flags.cancel_flags.find(bundle);
                    found != flags.cancel_flags.end() && found->second == flag)
                    flags.cancel_flags.erase(found);
            }
            // Logged on the flight's thread, so once per download and not once per waiting caller.
            if (result) logger()->info("models: kept {}", bundle_word(bundle));
            else logger()->warn("models: {}: {}", bundle_word(bundle), verified::debug_form(result.error()));
            return result;
        });
    });
    auto result = flight->wait();
    downloads.bundles.remove_own(word, flight);
    // The outer result is empty when the flight was stopped without an answer; the inner one
    // carries the download's own error.
    if (!result || !*result)
        return std::unexpected(result ? verified::command_failure(result->error())
                                      : failure(FailureKind::cancelled, "the download was stopped"));
    return {};
}

// Stops the download for every caller that shares it, and returns without waiting for it to end.
// The flag stays until the flight erases it, so a second call before then is also true and changes
// nothing.
bool cancel_models(Models& models, Bundle bundle) {
    auto& downloads = models.downloads();
    std::lock_guard lock(downloads.cancel_lock);
    auto found = downloads.cancel_flags.find(bundle);
    if (found == downloads.cancel_flags.end()) return false;
    // Stop callbacks run on this thread while `cancel_lock` is held, so none of them may take that
    // lock.
    found->second->stop.request_stop();
    return true;
}

}  // namespace vx::models
