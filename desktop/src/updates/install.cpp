/*
 * Downloads an offered update, verifies it, keeps it on disk and swaps it in as the program exits.
 * start_update_install posts download_update to the pool with a fresh CancelToken; that checks
 * again, fetches, verifies and hands the bytes to keep_installer, whose StagedInstaller is stored
 * in Updates. install_staged_update later takes that record, compares the file with its digest and
 * passes the bytes to the installer. A recording start may change the phase from another thread,
 * so the download rereads it under the lock before moving it on.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <asio/post.hpp>

#include "common/crypto/sha256.hpp"
#include "common/log/log.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/updates/updates.hpp"
#include "platform/fs/fs.hpp"
#include "platform/process/owned_thread.hpp"
#include "platform/shell/shell.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/program_swap.hpp"
#include "platform/updater/semver.hpp"

namespace vx::updates {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

auto logger() { return log::get("vestrolux_lib::updates"); }
auto staged_logger() { return log::get("vestrolux_lib::updates::staged"); }

// A null token counts as not cancelled.
bool is_cancelled(const std::shared_ptr<CancelToken>& token) { return token && token->cancelled.load(); }

// The progress step of one piece: `received` grows while downloading; an event goes out for the
// first piece and then at most one per interval.
void on_piece(App& app, std::size_t piece_bytes, std::optional<std::uint64_t> content_length) {
    auto& updates = app.state<Updates>();
    bool send = false;
    {
        std::lock_guard lock(updates.mutex);
        auto& phase = updates.phase;
        if (phase.word == PhaseWord::downloading) {
            // The sum stops at the maximum: with `received` 10 below kMaxCount, a piece of 25
            // bytes gives kMaxCount and does not wrap round to 14.
            phase.received = kMaxCount - phase.received < piece_bytes ? kMaxCount : phase.received + piece_bytes;
            // A piece without a length leaves the total that an earlier piece reported.
            if (content_length) phase.total = content_length;
        }
        const auto now = updates.clocks().monotonic();
        if (!updates.last_progress_emit) {
            send = true;
        } else {
            // A reading earlier than the last event counts as no time passed. With pieces at 0,
            // 100, 249 and 260 ms, events go out at 0 and 260; the bytes of the two between are
            // still counted in `received`.
            auto passed = now < *updates.last_progress_emit ? std::chrono::steady_clock::duration::zero()
                                                            : now - *updates.last_progress_emit;
            send = passed >= kProgressInterval;
        }
        if (send) updates.last_progress_emit = now;
    }
    // Must stay outside the block above: emitting builds the record, which locks the same
    // non-recursive mutex.
    if (send) emit_update_state(app);
}

// Fetches the whole file into memory. `cancelled` is set when the fetch itself fails, so that the
// caller can tell a requested stop, which is not reported, from a real failure.
std::expected<std::string, std::string> download_bytes(App& app, const platform::updater::Offer& offer,
                                                       const std::shared_ptr<CancelToken>& token, bool& cancelled) {
    const auto& config = app.state<Updates>().config();
    auto prefs = read_update_prefs(app);
    platform::http::FetchRequest request;
    request.url = offer.url;
    request.loopback_origin = config.server;
    request.user_agent = fmt::format("vestrolux/{}", config.current_version);
    request.limits = config.download_limits;
    // A bare pointer into the token; the caller's shared_ptr keeps it alive while the fetch runs.
    request.cancelled = &token->cancelled;
    if (prefs.install_id) {
        std::string id = *prefs.install_id;
        // White space is cut because a line break must not get into a header value. For " ab\n"
        // `first` is 1 and the last kept index is 2, so two characters remain: "ab". An id of
        // white space alone sends no header.
        auto first = id.find_first_not_of(" \t\r\n\f\v");
        if (first != std::string::npos) {
            id = id.substr(first, id.find_last_not_of(" \t\r\n\f\v") - first + 1);
            request.headers.emplace_back("X-Vestrolux-Install", id);
        }
    }
    request.headers.emplace_back("Accept", "application/octet-stream");
    request.on_piece = [&app, &token](std::size_t bytes, std::optional<std::uint64_t> length) {
        if (!is_cancelled(token)) on_piece(app, bytes, length);
    };
    auto answer = platform::http::fetch(request);
    if (!answer) {
        cancelled = answer.error().kind == platform::http::FetchErrorKind::cancelled;
        return std::unexpected(answer.error().text);
    }
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(fmt::format("Download request failed with status: {}", answer->status));
    return std::move(answer->body);
}

// Does not return after a successful swap, except when starting the new program fails: the process
// either becomes that program or ends here. The two refusals come before any file is touched.
std::expected<void, std::string> swap_in_program(const UpdaterConfig& config, App& app, const std::string& tarball,
                                                 bool relaunch) {
    if (!config.program_is_vestrolux)
        return std::unexpected(
            fmt::format("the running program is not {}", (config.program_folder / "vestrolux").string()));
    if (!config.disabled_reason.empty()) return std::unexpected(config.disabled_reason);
    auto swapped =
        platform::updater::replace_program_files(config.program_folder, tarball, platform::updater::kProgramFiles);
    if (!swapped) return swapped;
    // The shell's clean-up before the process ends or becomes the new program.
    if (auto shell = app.states().find<platform::shell::Shell>())
        for (const auto& label : shell->labels()) (void)shell->destroy(label);
    // std::_Exit runs no destructors and no exit handlers, so log lines still buffered would be
    // lost without this flush.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& each) { each->flush(); });
    if (relaunch) return platform::updater::exec_program(config.program_folder / "vestrolux");
    std::_Exit(0);
}

}  // namespace

void start_update_install(App& app) {
    auto& updates = app.state<Updates>();
    auto token = std::make_shared<CancelToken>();
    std::shared_ptr<CancelToken> replaced;
    {
        std::lock_guard lock(updates.mutex);
        // The new token is in place before the old task is told to stop. Each task holds its own
        // token, so cancelling the old one cannot stop the new one.
        replaced = std::exchange(updates.install_task, token);
        // Makes the first piece of the new download send an event at once, however recent the last
        // event of the old one was.
        updates.last_progress_emit.reset();
    }
    if (replaced) replaced->cancelled = true;
    // The token is captured by value, so it outlives its removal from Updates by
    // on_recording_start.
    asio::post(app.pool(), [&app, token] { download_update(app, token); });
}

// Runs on a pool thread. Once its token is cancelled before the installing phase, it leaves
// without changing the phase: on_recording_start has already set waiting, or a newer task has
// taken over.
void download_update(App& app, const std::shared_ptr<CancelToken>& token) {
    auto& updates = app.state<Updates>();
    auto checked = build_update_check(app, &token->cancelled);
    if (is_cancelled(token)) return;
    if (!checked) {
        logger()->warn("updates: check before download failed: {}", checked.error());
        return fail_update(app, UpdateReason::download);
    }
    // Two layers: the outer one holds a failed check, the inner one is empty when the check worked
    // but nothing is offered. Both end as a download failure, with different log lines.
    if (!*checked) {
        logger()->warn("updates: the offered update is no longer offered");
        return fail_update(app, UpdateReason::download);
    }
    const auto offer = **checked;
    {
        std::lock_guard lock(updates.mutex);
        // This check may answer with another version than the one shown before, so the stored
        // offer is replaced before the download begins.
        updates.offer = UpdateOffer{offer.version, trim_notes(offer.notes)};
    }
    emit_update_state(app);

    bool cancelled = false;
    auto bytes = download_bytes(app, offer, token, cancelled);
    if (cancelled || is_cancelled(token)) return;
    if (!bytes) {
        logger()->warn("updates: download failed: {}", bytes.error());
        return fail_update(app, UpdateReason::download);
    }
    // The bytes are verified in memory, before anything is written to disk. The signature shows
    // whose file it is; the version in the signed comment shows which one. A properly signed file
    // for 1.4.0 offered as 1.5.0 therefore ends as unverified.
    auto verified = platform::updater::verify_minisign(*bytes, offer.signature, updates.config().public_key);
    if (verified && !platform::updater::comment_names_version(*verified, offer.version))
        verified = std::unexpected(fmt::format("the signed file is not version {}: {}", offer.version, *verified));
    if (!verified) {
        logger()->error("updates: {} is not signed with Vestrolux's key: {}", offer.version, verified.error());
        return fail_update(app, UpdateReason::unverified);
    }

    // A capture may have become busy without on_recording_start parking this task. The bytes are
    // dropped, so run_deferred_update later downloads them again.
    if (capture_busy(app)) {
        bytes->clear();
        {
            std::lock_guard lock(updates.mutex);
            if (updates.phase.word == PhaseWord::downloading) updates.phase = UpdatePhase::of(PhaseWord::waiting);
        }
        return emit_update_state(app);
    }
    {
        std::lock_guard lock(updates.mutex);
        // Test and change happen under one lock, so a recording start comes either before, and
        // this task gives up, or after, and finds installing, which on_recording_start leaves
        // alone.
        if (updates.phase.word != PhaseWord::downloading) return;
        updates.phase = UpdatePhase::of(PhaseWord::installing);
    }
    emit_update_state(app);

    // Starts out as a failure, so that an exception from keep_installer ends in the same branch as
    // a returned error.
    Result<StagedInstaller> kept = std::unexpected(failure(FailureKind::io, "not kept"));
    try {
        kept = keep_installer(app, offer, std::move(*bytes));
        if (!kept) logger()->error("updates: could not keep the installer: {}", kept.error().message);
    } catch (const std::exception& error) {
        logger()->error("updates: keeping the installer failed: {}", error.what());
    }
    if (kept) {
        logger()->info("updates: downloaded; it installs when Vestrolux relaunches or quits");
        // The lock ends with this branch, before emit_update_state takes it again.
        std::lock_guard lock(updates.mutex);
        updates.staged = std::move(*kept);
        if (updates.phase.word == PhaseWord::installing) updates.phase = UpdatePhase::of(PhaseWord::ready);
    } else {
        std::lock_guard lock(updates.mutex);
        auto word = updates.phase.word;
        if (word == PhaseWord::downloading || word == PhaseWord::installing)
            updates.phase = UpdatePhase::failed(UpdateReason::install);
    }
    emit_update_state(app);
}

// Writes the verified bytes to the cache folder and returns the record that install_staged_update
// needs at exit. `bytes` is taken by value, so the caller can move a large download in without a
// copy.
Result<StagedInstaller> keep_installer(App& app, const platform::updater::Offer& update, std::string bytes) {
    auto folder = updates_cache_dir(app);
    if (!folder) return std::unexpected(failure(FailureKind::io, "no cache folder"));
    // The version names a file: only a semantic version (no separators, no "..") gets that far.
    if (!platform::updater::parse_semver(update.version))
        return std::unexpected(failure(FailureKind::io, fmt::format("not a version: {}", update.version)));
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
        return std::unexpected(failure(FailureKind::io, fmt::format("{}: {}", folder->string(), error.message())));
    const auto& config = app.state<Updates>().config();
    auto path = *folder / fmt::format("Vestrolux_{}_{}.tar.gz", update.version, config.arch);
    // The archive is written under a side name and takes its real name after the flush, so a stop
    // halfway does not leave a truncated file under the final name.
    auto part = path;
    part += ".part";
    // The digest that later proves the kept file unchanged is taken while the disk flushes.
    std::string digest;
    auto digesting = platform::process::OwnedThread::start(
        "update-digest", [&digest, &bytes](const std::stop_token&) { digest = crypto::sha256_hex(bytes); });
    auto written = platform::fs::write_and_flush(part, bytes);
    // The join comes before the write result is looked at: the thread uses `digest` and `bytes` by
    // reference, and an early return would destroy them under it. If the thread did not start, the
    // digest is computed here.
    if (digesting) digesting->join();
    else digest = crypto::sha256_hex(bytes);
    VX_TRY_VOID(written);
    VX_TRY_VOID(platform::fs::replace_file(part, path));
    bytes.clear();
    bytes.shrink_to_fit();
    return StagedInstaller{update, path, digest};
}

void install_staged_update(App& app, const ProgramInstaller& install) {
    auto updates = app.states().find<Updates>();
    if (!updates) return;
    std::optional<StagedInstaller> staged;
    bool relaunch = false;
    {
        std::lock_guard lock(updates->mutex);
        // Taking the record out means a second call finds nothing and installs nothing.
        staged = std::exchange(updates->staged, std::nullopt);
        relaunch = updates->relaunch;
    }
    if (!staged) return;
    auto read = platform::fs::read_file(staged->path);
    std::error_code ignored;
    // The archive is already in memory, so its whole folder can go now, leftovers included. This
    // happens whatever the checks below decide, and a failed removal does not stop the install.
    std::filesystem::remove_all(staged->path.parent_path(), ignored);
    // The outer layer is a read error, the inner one a file that is not there; the message is
    // chosen accordingly.
    if (!read || !*read) {
        staged_logger()->error(
            "updates: the downloaded installer is gone: {}",
            read ? fmt::format("{}: No such file or directory", staged->path.string()) : read.error().message);
        return;
    }
    // The signature was checked on the downloaded bytes, not on this file. The digest was taken
    // from those same bytes, so a match carries that check over to what was read now.
    if (crypto::sha256_hex(**read) != staged->digest) {
        staged_logger()->error("updates: the downloaded installer changed on disk; not installed");
        return;
    }
    staged_logger()->info("updates: installing {} as Vestrolux exits (relaunch: {})", staged->update.version, relaunch);
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& each) { each->flush(); });
    // With swap_in_program a successful install does not come back, so the log is flushed
    // beforehand. Another installer may return, and then this function simply ends.
    if (auto started = install(**read, relaunch); !started)
        staged_logger()->error("updates: the installer did not start: {}", started.error());
}

void finish_interrupted_install(const std::filesystem::path& program_folder) {
    using platform::updater::SwapRepair;
    auto repaired = platform::updater::finish_program_swap(program_folder, platform::updater::kProgramFiles);
    if (!repaired) {
        logger()->error("updates: an interrupted install could not be finished: {}", repaired.error());
        return;
    }
    // A result other than these two is not logged.
    if (*repaired == SwapRepair::completed) logger()->warn("updates: finished an install that was interrupted");
    if (*repaired == SwapRepair::rolled_back)
        logger()->warn("updates: undid an install that was interrupted; this version stays");
}

void install_staged_update(App& app) {
    auto updates = app.states().find<Updates>();
    if (!updates) return;
    const auto config = updates->config();
    // Capturing `config` by reference works because the installer is called before this function
    // returns.
    install_staged_update(app, [&app, &config](const std::string& tarball, bool relaunch) {
        return swap_in_program(config, app, tarball, relaunch);
    });
}

}  // namespace vx::updates
