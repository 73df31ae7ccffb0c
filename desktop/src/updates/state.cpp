/*
 * Holds the update state, reports it to the pages as JSON and runs the thread behind scheduled
 * checks. default_config works out whether the program may update itself, and a reason against it
 * makes the Updates constructor start in the disabled phase. build_update_state reads phase and
 * offer under the Updates lock, so whoever calls emit_update_state or fail_update must have
 * released it. The schedule thread sleeps on a mutex of its own, apart from that lock.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/updates/updates.hpp"
#include "platform/process/process.hpp"

namespace vx::updates {
namespace {

// Indexed by the enum's value, so the order must match PhaseWord: waiting is 6 and finds
// "waiting". A new phase needs its word at the same position here.
constexpr std::array<std::string_view, 10> kPhaseWords = {
    "idle", "checking", "upToDate", "failed", "available", "downloading", "waiting", "installing", "ready", "disabled"};
constexpr std::array<std::string_view, 4> kReasonWords = {"offline", "download", "unverified", "install"};
constexpr std::size_t kNotesLimit = 5000;

// Takes decoded characters, not bytes: "à" is C3 A0 in UTF-8, and a test on bytes would take its
// second half for a no-break space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// An offer can stay stored in the other phases; the record then leaves its version out.
bool shows_version(PhaseWord word) {
    switch (word) {
        case PhaseWord::failed:
        case PhaseWord::available:
        case PhaseWord::downloading:
        case PhaseWord::waiting:
        case PhaseWord::installing:
        case PhaseWord::ready: return true;
        default: return false;
    }
}

Clocks with_defaults(Clocks clocks) {
    if (!clocks.now_ms) {
        clocks.now_ms = [] {
            auto since = std::chrono::system_clock::now().time_since_epoch();
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
            // A clock set before 1970 gives a negative count, which the cast would turn into a
            // huge number.
            return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
        };
    }
    if (!clocks.monotonic) clocks.monotonic = [] { return std::chrono::steady_clock::now(); };
    return clocks;
}

}  // namespace

std::string_view phase_word(PhaseWord word) { return kPhaseWords[static_cast<std::size_t>(word)]; }
std::string_view reason_word(UpdateReason reason) { return kReasonWords[static_cast<std::size_t>(reason)]; }

std::string trim_notes(std::string_view notes) {
    // Decode once into (start, code) steps; a malformed byte counts as one character.
    std::vector<std::pair<std::size_t, char32_t>> steps;
    for (std::size_t at = 0; at < notes.size();) {
        auto step = text::decode_utf8(notes, at);
        steps.emplace_back(at, step.code);
        at += step.length;
    }
    std::size_t first = 0;
    while (first < steps.size() && is_white_space(steps[first].second)) ++first;
    std::size_t last = steps.size();
    while (last > first && is_white_space(steps[last - 1].second)) --last;
    // Covers empty notes as well as notes of white space alone, and keeps the index below within
    // `steps`.
    if (first == last) return {};
    // The limit counts characters after the leading white space. With 2 spaces and 6000 letters,
    // `first` is 2 and `last` drops from 6002 to 5002, which leaves 5000 letters.
    last = std::min(last, first + kNotesLimit);
    const std::size_t begin = steps[first].first;
    // The cut falls where a character starts, so a multi-byte character is not split.
    const std::size_t end = last < steps.size() ? steps[last].first : notes.size();
    return std::string(notes.substr(begin, end - begin));
}

Updates::Updates(UpdaterConfig config, Clocks clocks)
    : config_(std::move(config)), clocks_(with_defaults(std::move(clocks))) {
    if (!config_.disabled_reason.empty()) phase = UpdatePhase::of(PhaseWord::disabled);
}

// The schedule thread uses this object's members, so it has to end before they are destroyed.
Updates::~Updates() { stop_schedule(); }

void Updates::use_server(std::string server, std::string public_key) {
    config_.server = std::move(server);
    config_.public_key = std::move(public_key);
}

void Updates::start_schedule(std::function<void()> pass) {
    auto thread = platform::process::OwnedThread::start(
        "updates-schedule", [this, pass = std::move(pass)](const std::stop_token&) {
            auto wait = config_.first_check;
            for (;;) {
                std::unique_lock lock(schedule_mutex_);
                // True means a stop was asked for; false means the wait ran out and a pass is due.
                // A spurious wake goes back to waiting.
                if (schedule_wake_.wait_for(lock, wait, [this] { return schedule_stopping_; })) return;
                // Released so that stop_schedule can set its flag during a long pass; its join
                // then waits for that pass to return.
                lock.unlock();
                pass();
                // The period counts from the end of a pass, not from its start.
                wait = config_.check_period;
            }
        });
    if (!thread) {
        log::get("vestrolux_lib::updates")->warn("updates: the schedule did not start: {}", thread.error());
        return;
    }
    schedule_ = std::move(*thread);
}

void Updates::stop_schedule() {
    {
        std::lock_guard lock(schedule_mutex_);
        // Set under the mutex, so the thread cannot miss the wake between testing the flag and
        // going to sleep. The flag is not reset, so stopping is final.
        schedule_stopping_ = true;
    }
    schedule_wake_.notify_all();
    schedule_.join();
}

bool capture_busy(App& app) {
    auto probe = app.states().find<CaptureProbe>();
    return probe && probe->busy && probe->busy();
}

std::optional<std::string> self_update_blocker(const std::filesystem::path& folder) {
    auto text = folder.string();
    // The slash in the prefix matters: "/usr/local/app" is refused here, while "/usrdata/app" goes
    // on to the checks below.
    if (text == "/usr" || text.starts_with("/usr/"))
        return fmt::format("the program lives in {}, which the package manager keeps", text);
    struct stat info{};
    if (::stat(text.c_str(), &info) != 0) return fmt::format("the program's folder {} cannot be read", text);
    if (info.st_uid != ::geteuid()) return fmt::format("the program's folder {} belongs to another user", text);
    // Replacing files by name needs write access to the folder that holds them.
    if (::access(text.c_str(), W_OK) != 0) return fmt::format("the program's folder {} is not writable", text);
    return std::nullopt;
}

UpdaterConfig default_config() {
    UpdaterConfig config;
    config.server = std::string(config::product_server());
    config.public_key = std::string(config::updater_settings().public_key);
    config.current_version = std::string(config::package_info().version);
    config.check_limits.total = std::chrono::milliseconds(60'000);
    // A check's answer may take 1 MiB and a download 512 MiB. The total time is set here for
    // checks only.
    config.check_limits.max_body_bytes = 1 << 20;
    config.download_limits.max_body_bytes = 512ull << 20;
    std::error_code error;
    // Read at start because Linux adds " (deleted)" to this link once the running file is removed,
    // and the name test would then fail.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    config.program_folder = program.parent_path();
    config.program_is_vestrolux = !error && program.filename() == "vestrolux";
#if VX_SELF_UPDATE
    if (error) config.disabled_reason = "the running program cannot be found";
    else if (auto blocker = self_update_blocker(config.program_folder)) config.disabled_reason = *blocker;
#else
    config.disabled_reason = "this build leaves updates to the system's package manager";
#endif
    return config;
}

void register_updates_state(App& app, UpdaterConfig config) {
    app.states().manage(std::make_shared<Updates>(std::move(config)));
}

Json build_update_state(App& app) {
    // Asked before the lock is taken, so the probe does not run under it.
    const bool busy = capture_busy(app);
    auto& updates = app.state<Updates>();
    Json record = Json::object();
    std::lock_guard lock(updates.mutex);
    const auto& phase = updates.phase;
    record["phase"] = phase_word(phase.word);
    record["current"] = updates.config().current_version;
    if (updates.offer && shows_version(phase.word)) record["version"] = updates.offer->version;
    if (updates.offer && (phase.word == PhaseWord::failed || phase.word == PhaseWord::available))
        record["notes"] = updates.offer->notes;
    if (phase.word == PhaseWord::downloading) {
        record["received"] = phase.received;
        // Left out until a piece has reported a length.
        if (phase.total) record["total"] = *phase.total;
    }
    if (phase.word == PhaseWord::failed) record["reason"] = reason_word(phase.reason);
    record["busy"] = busy;
    record["installOnRelaunch"] = true;
    return record;
}

void emit_update_state(App& app) { app.emit_text_to("update", "update://state", build_update_state(app).dump()); }

void fail_update(App& app, UpdateReason reason) {
    auto& updates = app.state<Updates>();
    {
        std::lock_guard lock(updates.mutex);
        auto word = updates.phase.word;
        // A task that fails just after a recording parked it finds waiting here and leaves it, so
        // the install can still be restarted. The event goes out either way.
        if (word == PhaseWord::downloading || word == PhaseWord::installing)
            updates.phase = UpdatePhase::failed(reason);
    }
    emit_update_state(app);
}

}  // namespace vx::updates
