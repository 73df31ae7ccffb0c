// The export folder and the files that leave the library through it: `export_folder*`,
// `media_export`, `download_save`, `download_read`, `download_reveal` and `media_reveal`.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/dialogs.hpp"
#include "desktop/src/exchange/names.hpp"
#include "desktop/src/exchange/notices.hpp"
#include "desktop/src/exchange/placing.hpp"
#include "desktop/src/exchange/saved.hpp"
#include "desktop/src/exchange/streamed.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/start_duties.hpp"
#include "desktop/src/media/text.hpp"
#include "platform/reveal/reveal.hpp"

namespace vx::exchange {
namespace {

using media::ExportFolder;
using media::MediaDir;
using media::path_text;

// Only the settings page chooses where exports go.
constexpr std::string_view kChooserLabel = "settings";
// The most `download_read` answers at once.
constexpr std::uint64_t kDownloadReadMost = 16ULL * 1024 * 1024;

// `stat` follows links, so a link to a folder counts as one; a failed call of whatever cause reads
// as "no folder".
bool names_folder(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool names_regular_file(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// `isDefault` is worked out by comparing folders, not kept as a flag, so choosing Downloads by
// hand also reads as the default.
Outcome export_folder_info(const ExportFolder& dir) {
    const auto folder = dir.folder();
    const auto downloads = media::downloads_folder();
    Json answer = Json::object();
    answer["path"] = path_text(folder);
    answer["isDefault"] = media::same_folder(folder, downloads);
    return answer;
}

// The setting changes only after the last check has passed, so a refused request leaves the
// earlier export folder in use.
Outcome export_folder_use(Invocation& in, ExportFolder& dir) {
    if (in.label() != kChooserLabel) {
        return refuse(failure(FailureKind::invalid, "Only Settings can change the export folder."));
    }
    const auto text = in.text("path");
    const fs::path folder(text);
    // A relative path would depend on the process's working directory, so it is refused before the
    // disk is looked at.
    if (!text.starts_with('/')) return refuse(failure(FailureKind::invalid, fmt::format("not a full path: {}", text)));
    if (!names_folder(folder)) return refuse(failure(FailureKind::invalid, fmt::format("not a folder: {}", text)));
    // Pages write bytes of their own into the export folder, so a page may only name a folder the
    // person chose: Downloads, or one picked in a folder dialog this run.
    auto picked = in.app().states().find<media::PickedFolders>();
    // Without a registered `PickedFolders`, Downloads is the one folder that passes.
    const bool chosen = media::same_folder(folder, media::downloads_folder()) || (picked && picked->contains(folder));
    if (!chosen) {
        return refuse(
            failure(FailureKind::invalid, fmt::format("pick the folder in the folder dialog first: {}", text)));
    }
    VX_TRY_VOID(media::probe_folder_writable(folder));
    dir.set_folder(folder);
    return export_folder_info(dir);
}

// Downloads is neither created nor probed here; `ensure_export_folder_writable` does that when a
// file is next saved.
Outcome export_folder_reset(Invocation&, ExportFolder& dir) {
    dir.set_folder(media::downloads_folder());
    return export_folder_info(dir);
}

Outcome media_export(Invocation& in, MediaDir& media) {
    auto& app = in.app();
    auto saved = app.states().find<Saved>();
    auto dir = app.states().find<ExportFolder>();
    if (!saved) return std::unexpected(unmanaged_state(in, "saved"));
    if (!dir) return std::unexpected(unmanaged_state(in, "dir"));
    // The capture is resolved before the export folder is prepared, so a bad name fails without
    // creating Downloads as a side effect.
    auto source_path = VX_TRY(media::resolve_media_path(media, in.text("name")));
    const auto folder = VX_TRY(ensure_export_folder_writable(*dir));
    const auto name = sanitize_file_name(in.text("fileName"));
    auto source = media::open_regular(source_path);
    if (!source) return refuse(os_failure(source.error()));
    // The filler reads from the descriptor that `source` owns, so `source` must stay open until
    // this returns. The final name may differ from the one asked for, which is why the notice and
    // the answer use `target`.
    auto target = VX_TRY(place_in_free_name(folder, name, copy_filler(source->get())));
    saved->remember(target);
    const auto kind = export_notice_kind(in.optional_text("announce").value_or(""));
    // An `announce` word that maps to no notice kind is not an error: the export succeeds
    // silently.
    if (kind) post_notice(app, export_notice(*kind, target, in.label()));
    return Json(path_text(target));
}

// `download_save` in pieces (`x-mode`): "begin" opens the save (asking where when `x-save-as` is 1; null
// when the person cancels) and answers its id, "append" adds the body, "overwrite" writes it over what
// was appended from byte `x-at`, "commit" names the file and answers its path, "abort" removes what was
// written. The id travels in `x-save-id`.
Outcome download_stream(Invocation& in, ExportFolder& dir, std::string_view mode) {
    auto& app = in.app();
    auto saved = app.states().find<Saved>();
    auto streams = app.states().find<SaveStreams>();
    if (!saved) return std::unexpected(unmanaged_state(in, "saved"));
    if (!streams) return std::unexpected(unmanaged_state(in, "streams"));
    // A missing id becomes the empty string and is left to `SaveStreams` to judge; "begin" does
    // not use it.
    const auto id = visible_header(in, "x-save-id").value_or("");
    if (mode == "begin") {
        // Decoding comes before sanitizing: `a%2Fb` must already be `a/b` when the name is
        // cleaned, or an encoded slash would slip past.
        const auto name =
            sanitize_file_name(percent_decode_header(visible_header(in, "x-filename").value_or(kFallbackFileName)));
        // Stays empty for a save into the export folder; it is set only when the person picked a
        // path in the dialog.
        std::optional<fs::path> chosen;
        if (visible_header(in, "x-save-as") == std::optional<std::string_view>("1")) {
            auto dialogs = app.states().find<FileDialogs>();
            if (!dialogs) return std::unexpected(unmanaged_state(in, "dialog"));
            auto picked = VX_TRY(dialogs->choose_save_path(in.label(), name));
            // Cancelling returns before `streams->begin`, so no save is open and the page has no
            // id to abort.
            if (!picked) return Json(nullptr);
            chosen = *picked;
        }
        // A path from the dialog brings its own folder and skips the export folder's checks, so a
        // broken export folder does not stop a save made elsewhere.
        const auto folder = chosen ? chosen->parent_path() : VX_TRY(ensure_export_folder_writable(dir, true));
        auto begun = VX_TRY(streams->begin(in.label(), folder, name, chosen));
        return Json(begun);
    }
    if (mode == "append") {
        // A request without a raw body counts as an empty piece here, whereas a whole
        // `download_save` refuses it.
        auto written = VX_TRY(streams->append(in.label(), id, in.has_raw_body() ? in.body() : std::string_view()));
        return Json(written);
    }
    if (mode == "overwrite") {
        const auto at = visible_header(in, "x-at").value_or("");
        std::uint64_t offset = 0;
        // `from_chars` takes no leading space or sign for an unsigned value and reports overflow.
        // It also stops quietly at the first non-digit: `12x` yields 12 with `end` on the `x`, so
        // `end` must be compared with the end of the text.
        const auto [end, error] = std::from_chars(at.data(), at.data() + at.size(), offset);
        if (at.empty() || error != std::errc() || end != at.data() + at.size())
            return refuse(failure(FailureKind::invalid, "overwrite takes a whole byte offset in x-at"));
        auto written = streams->overwrite(in.label(), id, offset, in.has_raw_body() ? in.body() : std::string_view());
        if (!written) return refuse(written.error());
        return Json(*written);
    }
    if (mode == "commit") {
        auto target = VX_TRY(streams->commit(in.label(), id));
        // Remembering the file is what lets the page use `download_reveal` and `download_read` on
        // it afterwards; pieces not yet committed are not listed.
        saved->remember(target);
        // `x-announce` is read from the "commit" request; sent with "begin" it has no effect.
        const auto kind = download_notice_kind(visible_header(in, "x-announce").value_or(""));
        if (kind) post_notice(app, export_notice(*kind, target, in.label()));
        return Json(path_text(target));
    }
    if (mode == "abort") {
        streams->abort(in.label(), id);
        return Json(nullptr);
    }
    return refuse(failure(FailureKind::invalid, fmt::format("unknown x-mode {}", mode)));
}

Outcome download_save(Invocation& in, ExportFolder& dir) {
    // A request with `x-mode` leaves here, so the rest handles only saves whose whole body arrives
    // in one request.
    if (auto mode = visible_header(in, "x-mode")) return download_stream(in, dir, *mode);
    auto& app = in.app();
    auto saved = app.states().find<Saved>();
    if (!saved) return std::unexpected(unmanaged_state(in, "saved"));
    const auto name =
        sanitize_file_name(percent_decode_header(visible_header(in, "x-filename").value_or(kFallbackFileName)));
    const bool save_as = visible_header(in, "x-save-as") == std::optional<std::string_view>("1");
    const auto kind = download_notice_kind(visible_header(in, "x-announce").value_or(""));
    // Checked before the dialog opens, so the person is not asked to choose a place for a request
    // that cannot be saved.
    if (!in.has_raw_body()) return refuse(failure(FailureKind::invalid, "download_save takes a raw body"));
    const auto body = in.body();
    if (save_as) {
        auto dialogs = app.states().find<FileDialogs>();
        if (!dialogs) return std::unexpected(unmanaged_state(in, "dialog"));
        auto chosen = VX_TRY(dialogs->choose_save_path(in.label(), name));
        if (!chosen) return Json(nullptr);
        // The person chose this exact path, so it is replaced instead of being given a free name.
        // This branch returns without posting a notice, whatever `x-announce` says.
        auto target = VX_TRY(place_replacing(*chosen, bytes_filler(body)));
        saved->remember(target);
        return Json(path_text(target));
    }
    const auto folder = VX_TRY(ensure_export_folder_writable(dir, true));
    auto target = VX_TRY(place_in_free_name(folder, name, bytes_filler(body)));
    saved->remember(target);
    if (kind) post_notice(app, export_notice(*kind, target, in.label()));
    return Json(path_text(target));
}

Outcome download_reveal(Invocation& in, Saved& saved) {
    const fs::path given(in.text("path"));
    const auto canonical = canonical_path(given);
    // A deleted file has no canonical path, so the path as given is looked up too. That separates
    // an export that has since gone (answers false) from a path that was never exported (refused).
    const bool listed = (canonical && saved.contains(*canonical)) || saved.contains(given);
    if (!listed) return refuse(failure(FailureKind::invalid, "not a file Vestrolux exported"));
    if (!canonical || !names_regular_file(*canonical)) return Json(false);
    VX_TRY_VOID(reveal_in_file_manager(*canonical));
    return Json(true);
}

// `download_read`: the bytes from `start` up to, not including, `end` of a file this run exported or
// saved, so that a page can hand a saved export on (to a cloud drive) without holding it whole. Only
// the files of the saved ring, and never through a link put in place of one; at most 16 MiB a call,
// fewer when the file ends first.
Outcome download_read(Invocation& in, Saved& saved) {
    const fs::path given(in.text("path"));
    const auto canonical = canonical_path(given);
    // Here the canonical path itself must be listed: a link put in place of an export resolves to
    // its target, which is not in the list.
    if (!canonical || !saved.contains(*canonical))
        return refuse(failure(FailureKind::invalid, "not a file Vestrolux exported"));
    const double start = in.number("start");
    const double end = in.number("end");
    // Offsets arrive as doubles. The bound of 9.0e15 lies below 2^53, where every whole number is
    // still exact, so the casts below lose nothing; `isfinite` keeps out NaN and infinities.
    const auto whole = [](double v) { return std::isfinite(v) && v >= 0 && v <= 9.0e15 && std::floor(v) == v; };
    // `end` equal to `start` is allowed and answers no bytes. From 0, an `end` of 16777216 passes
    // and 16777217 is refused. The buffer below is sized from this difference, so the check has to
    // come first.
    if (!whole(start) || !whole(end) || end < start || end - start > static_cast<double>(kDownloadReadMost))
        return refuse(failure(FailureKind::invalid, "download_read takes whole byte offsets, at most 16 MiB apart"));
    auto fd = media::open_regular(*canonical);
    if (!fd) return refuse(os_failure(fd.error()));
    std::string bytes(static_cast<std::size_t>(end - start), '\0');
    auto at = static_cast<off_t>(start);
    std::size_t got = 0;
    // `pread` may return less than asked, so the loop goes on from `at` until the range is full or
    // the file ends; a call broken off by a signal is simply repeated.
    while (got < bytes.size()) {
        const ssize_t read = ::pread(fd->get(), bytes.data() + got, bytes.size() - got, at);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return refuse(os_failure(errno));
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
        at += read;
    }
    // Cuts off the unread zero bytes. For a file of 100 bytes, 90 to 120 answers 10 bytes, and a
    // start of 200 answers none, without an error.
    bytes.resize(got);
    return RawBytes{std::move(bytes)};
}

Outcome media_reveal(Invocation& in, MediaDir& media) {
    auto path = VX_TRY(media::resolve_media_path(media, in.text("name")));
    // False tells the page that the name is valid but no regular file is there; a name that does
    // not resolve fails above instead.
    if (!names_regular_file(path)) return Json(false);
    VX_TRY_VOID(reveal_in_file_manager(path));
    return Json(true);
}

}  // namespace

Result<fs::path> ensure_export_folder_writable(const ExportFolder& dir, bool with_cause) {
    auto folder = dir.folder();
    // Downloads, the default, is missing on some fresh desktops: it is made when first needed, as
    // browsers do. Any other folder that is gone stays gone: making it again could write onto the
    // mount point of a disk that is not plugged in.
    if (!names_folder(folder) && media::same_folder(folder, media::downloads_folder())) {
        // The error is dropped because the `stat` below finds the folder still missing and reports
        // that.
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    // Both message forms are built here, so each check below only supplies its cause. A caller
    // without `with_cause` gets the same text whichever check failed.
    auto refused = [&](std::string_view cause) -> Result<fs::path> {
        if (!with_cause) return std::unexpected(failure(FailureKind::folder, path_text(folder)));
        return std::unexpected(failure(FailureKind::folder, fmt::format("{}: {}", path_text(folder), cause)));
    };
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0) return refused(os_failure(errno).message);
    if (!S_ISDIR(info.st_mode)) return refused(os_failure(ENOTDIR).message);
    // The probe runs last, so a missing folder or a plain file is reported as such and not as a
    // failed write.
    if (auto probed = media::probe_folder_writable(folder); !probed) return refused(probed.error().message);
    return folder;
}

// The text shows only the file's name; the full path travels in `reveal` for the button.
Notice export_notice(ExportNoticeKind kind, const fs::path& saved_file, std::string_view origin) {
    return Notice{.title = std::string(notice_title(kind)),
                  .body = file_name_text(saved_file),
                  .origin = std::string(origin),
                  .reveal = saved_file};
}

Result<void> reveal_in_file_manager(const fs::path& file) {
    auto shown = platform::reveal::reveal_file(file);
    if (!shown)
        return std::unexpected(
            failure(FailureKind::invalid, fmt::format("show in the file manager: {}", shown.error())));
    return {};
}

void bind_export_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("export_folder", with_state<ExportFolder>(
                                       "dir", [](Invocation&, ExportFolder& dir) { return export_folder_info(dir); }));
    commands.bind("export_folder_use", with_state<ExportFolder>("dir", export_folder_use));
    commands.bind("export_folder_reset", with_state<ExportFolder>("dir", export_folder_reset));
    commands.bind("media_export", with_state<MediaDir>("media", media_export));
    // Whole saves and saves in pieces share this one command; the `x-mode` header tells them
    // apart.
    commands.bind("download_save", with_state<ExportFolder>("dir", download_save));
    commands.bind("download_read", with_state<Saved>("saved", download_read));
    commands.bind("download_reveal", with_state<Saved>("saved", download_reveal));
    commands.bind("media_reveal", with_state<MediaDir>("dir", media_reveal));
}

}  // namespace vx::exchange
