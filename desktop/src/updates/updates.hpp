#pragma once
// Updates: offered versions (checked 30 s after start, every 6 hours and on request), a verified
// download kept on disk on request, and its install when the program relaunches or quits.
//
// `Updates` is the managed state. Its one lock guards every field; it is held only for short reads and
// writes, never across the network, the disk, a window or an event. Where the capture state is asked
// while it is held, the order is `Updates`, then the capture state.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/src/core/app.hpp"
#include "platform/http/client.hpp"
#include "platform/process/owned_thread.hpp"
#include "platform/updater/feed.hpp"

namespace vx::updates {

// In the order pages know them; `disabled` is the build or install folder leaving updates to the
// system's package manager.
enum class PhaseWord : std::uint8_t {
    idle,
    checking,
    upToDate,
    failed,
    available,
    downloading,
    waiting,
    installing,
    ready,
    disabled
};
enum class UpdateReason : std::uint8_t { offline, download, unverified, install };

std::string_view phase_word(PhaseWord word);
std::string_view reason_word(UpdateReason reason);

struct UpdatePhase {
    PhaseWord word = PhaseWord::idle;
    bool manual = false;                  // checking
    std::uint64_t received = 0;           // downloading
    std::optional<std::uint64_t> total;   // downloading
    UpdateReason reason = UpdateReason::offline;  // failed

    static UpdatePhase of(PhaseWord word) { return {.word = word}; }
    static UpdatePhase checking(bool manual) { return {.word = PhaseWord::checking, .manual = manual}; }
    static UpdatePhase failed(UpdateReason reason) { return {.word = PhaseWord::failed, .reason = reason}; }
    static UpdatePhase downloading() { return {.word = PhaseWord::downloading}; }
};

struct UpdateOffer {
    std::string version;
    std::string notes;
};

struct StagedInstaller {
    platform::updater::Offer update;
    std::filesystem::path path;
    std::string digest;  // SHA-256 of the bytes written, hex
};

// Stops a running install task at its next waiting point.
struct CancelToken {
    std::atomic<bool> cancelled{false};
};

// Where updates come from and what may be done with them; fixed at start (test programs set the
// server and key before set-up).
struct UpdaterConfig {
    std::string server;      // origin of the product server
    std::string public_key;  // base64 of a minisign public-key file; empty: nothing verifies
    std::string endpoint_path = "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}";
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string current_version;
    platform::http::FetchLimits check_limits;
    platform::http::FetchLimits download_limits;
    // Why the program does not update itself (build option off, a folder the user may not replace);
    // empty when it does.
    std::string disabled_reason;
    // The folder of the running program and its own name there, read at start.
    std::filesystem::path program_folder;
    bool program_is_vestrolux = false;
    std::chrono::milliseconds first_check{30'000};
    std::chrono::milliseconds check_period{21'600'000};
};

// Test clocks; real ones by default.
struct Clocks {
    std::function<std::uint64_t()> now_ms;  // wall clock, milliseconds since 1970 (0 before)
    std::function<std::chrono::steady_clock::time_point()> monotonic;
};

class Updates {
public:
    explicit Updates(UpdaterConfig config, Clocks clocks = {});
    ~Updates();
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    const UpdaterConfig& config() const { return config_; }
    const Clocks& clocks() const { return clocks_; }
    // Only before set-up, by test programs.
    void use_server(std::string server, std::string public_key);

    std::mutex mutex;
    std::optional<StagedInstaller> staged;
    UpdatePhase phase;
    std::optional<UpdateOffer> offer;
    bool check_put_off = false;
    std::optional<std::chrono::steady_clock::time_point> last_progress_emit;
    std::shared_ptr<CancelToken> install_task;
    bool relaunch = false;

    // The schedule thread; `stop_schedule` wakes and joins it.
    void start_schedule(std::function<void()> pass);
    void stop_schedule();

private:
    UpdaterConfig config_;
    Clocks clocks_;
    std::mutex schedule_mutex_;
    std::condition_variable schedule_wake_;
    bool schedule_stopping_ = false;
    platform::process::OwnedThread schedule_;
};

// What the capture subsystem tells updates: whether a recording or another capture is busy. The
// capture module registers it; until it does, nothing is busy.
struct CaptureProbe {
    std::function<bool()> busy;
};
bool capture_busy(App& app);

// The settings this build was made with, and the running program's folder.
UpdaterConfig default_config();
// Why a program in `folder` may not replace itself there (owner, write access, a system folder), or
// nothing.
std::optional<std::string> self_update_blocker(const std::filesystem::path& folder);

void register_updates_state(App& app, UpdaterConfig config);

// The record pages read: `update_state`'s answer and "update://state"'s payload.
Json build_update_state(App& app);
void emit_update_state(App& app);
void fail_update(App& app, UpdateReason reason);

// Checks (check.cpp).
struct UpdatePrefs {
    bool automatic = true;
    std::optional<std::string> skipped;
    std::optional<std::uint64_t> remind_at;
    std::optional<std::string> install_id;
};
UpdatePrefs read_update_prefs(App& app);
void store_update_value(App& app, const Json& entries);
void remind_update_later(App& app);
void open_update_window(App& app, bool focus);
std::optional<std::filesystem::path> updates_cache_dir(App& app);
using CheckResult = std::expected<std::optional<platform::updater::Offer>, std::string>;
CheckResult build_update_check(App& app, const std::atomic<bool>* cancelled = nullptr);
void check_for_update(App& app, bool manual);
void start_update_schedule(App& app);
// At start: completes (or undoes) an exchange of the program files that a kill interrupted, and removes
// what such a kill left in the program's folder.
void finish_interrupted_install(const std::filesystem::path& program_folder);
// One pass of the schedule, apart from its sleeping; whether it started a check.
bool schedule_pass(App& app);
void stop_update_schedule(App& app);

// Download, keep and install (install.cpp).
void start_update_install(App& app);
void download_update(App& app, const std::shared_ptr<CancelToken>& token);
Result<StagedInstaller> keep_installer(App& app, const platform::updater::Offer& update, std::string bytes);
void install_staged_update(App& app);
// How the exit-time install replaces the program; a test seam, the real swap by default.
using ProgramInstaller = std::function<std::expected<void, std::string>(const std::string& tarball, bool relaunch)>;
void install_staged_update(App& app, const ProgramInstaller& install);

// Deferred actions (deferred.cpp).
void run_deferred_update(App& app);
// The capture subsystem's recording start: a running download gives way.
void on_recording_start(App& app);
// Notes the exit code of a requested exit: the restart code marks a relaunch.
void note_exit_code(App& app, int code);

// Commands (commands.cpp). `relaunch_into` asks the program to end and start again.
void bind_update_commands(App& app, std::function<void(App&)> relaunch_into);

// Cuts the server's notes: white space off both ends, at most 5000 characters.
std::string trim_notes(std::string_view notes);

}  // namespace vx::updates
