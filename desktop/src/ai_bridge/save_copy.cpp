/*
 * Copies a capture or an exported file into a job's save_to folder without overwriting anything
 * there. save_copy_body checks the job, its authorization, the folder and the source in that
 * order, so nothing is written for a request that fails one of them, and then calls
 * copy_to_free_name. That fills a hidden partial file, flushes it and renames it to the first free
 * candidate, while PartialFile removes it on an earlier exit. Failures travel back as Result
 * values, and errno picks the text or the next attempt.
 */
#include "desktop/src/ai_bridge/save_copy.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"
#include "common/text/text.hpp"
#include "common/wire/protocol.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/fence/checks.hpp"
#include "desktop/src/ai_bridge/fence/paths.hpp"
#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/saved.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;

// Counted in bytes, not characters. It leaves room for the number: the longest candidate adds "
// 999", so 200 + 4 = 204 bytes, below the 255 that common Linux file systems allow for a name.
constexpr std::size_t kCopyNameMaxBytes = 200;
constexpr int kLastCandidate = 999;
constexpr std::size_t kCopyChunkBytes = 1 << 20;

CommandFailure io_failure(int error) { return failure(FailureKind::io, std::strerror(error)); }
CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

// The stem and the extension with its ".", split at the last "."; no "." means no extension.
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

Result<void> copy_bytes(int from, int to) {
    std::vector<char> buffer(kCopyChunkBytes);
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(io_failure(errno));
        if (got == 0) return {};
        // write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped: with 1000 read and 600 written, the next call gets the last 400.
        for (ssize_t written = 0; written < got;) {
            ssize_t wrote = ::write(to, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return std::unexpected(io_failure(errno));
            written += wrote;
        }
    }
}

// Gives the partial file `name` unless that name exists; errno as rename leaves it.
bool rename_no_replace(int folder, const char* from, const std::string& name) {
    if (::renameat2(folder, from, folder, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link fails on an existing name just the same.
    if (::linkat(folder, from, folder, name.c_str(), 0) != 0) return false;
    ::unlinkat(folder, from, 0);
    return true;
}

// Removes the partial file when its scope ends while name is set. The folder descriptor is
// borrowed, so it must outlive this object; in copy_to_free_name target is declared first and thus
// closed last.
struct PartialFile {
    int folder = -1;
    std::string name;
    ~PartialFile() {
        if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
    }
};

}  // namespace

bool is_copy_file_name(std::string_view name) {
    if (name.empty() || name.size() > kCopyNameMaxBytes || name.front() == '.') return false;
    for (std::size_t at = 0; at < name.size();) {
        auto length = text::utf8_sequence_length(name, at);
        if (length == 0) return false;
        auto step = text::decode_utf8(name, at);
        char32_t code = step.code;
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) return false;
        if (code == '/' || code == ':' || code == '\\') return false;
        at += length;
    }
    return true;
}

std::string free_name_candidate(std::string_view file_name, int number) {
    if (number <= 1) return std::string(file_name);
    // The number goes before the last extension: "shot.png" with 2 gives "shot 2.png" and
    // "a.tar.gz" gives "a.tar 2.gz". A name without a "." just gets it at the end.
    auto [stem, extension] = split_name(file_name);
    return fmt::format("{} {}{}", stem, number, extension);
}

Result<fs::path> copy_to_free_name(const fs::path& source, const fs::path& folder, std::string_view file_name) {
    if (!is_copy_file_name(file_name)) return std::unexpected(failure(FailureKind::io, "file name"));
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) return std::unexpected(failure(FailureKind::io, made.message()));
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from) return std::unexpected(io_failure(errno));
    // The open folder anchors all later steps, so the partial file and the final name land in the
    // same directory even if its path is renamed meanwhile.
    UniqueFd target(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target) return std::unexpected(io_failure(errno));
    PartialFile partial{target.get(), {}};
    UniqueFd to;
    for (int attempt = 0; !to; ++attempt) {
        auto name = fmt::format(".vestrolux-copy-{}-{}.partial", ::getpid(), attempt);
        // O_EXCL makes a name that exists an error, so neither a leftover nor a copy running in
        // the same process is written over; the loop then moves on to the next attempt number.
        to = UniqueFd(::openat(target.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (to) partial.name = name;
        else if (errno != EEXIST) return std::unexpected(io_failure(errno));
    }
    VX_TRY_VOID(copy_bytes(from.get(), to.get()));
    // Flushed before the rename, so a write error that shows up late still stops the copy from
    // getting its final name. release hands the descriptor over, so close is checked here and not
    // repeated by UniqueFd.
    if (::fsync(to.get()) != 0 || ::close(to.release()) != 0) return std::unexpected(io_failure(errno));
    for (int number = 1; number <= kLastCandidate; ++number) {
        auto candidate = free_name_candidate(file_name, number);
        if (rename_no_replace(target.get(), partial.name.c_str(), candidate)) {
            partial.name.clear();
            return folder / candidate;
        }
        if (errno != EEXIST) return std::unexpected(io_failure(errno));
    }
    return std::unexpected(failure(FailureKind::io, "no free name"));
}

exchange::ExportNoticeKind copy_notice_kind(const fs::path& copy) {
    static constexpr std::array<std::string_view, 5> kPictures{"png", "jpg", "jpeg", "webp", "heic"};
    const std::string name = copy.filename().native();
    auto dot = name.rfind('.');
    // A leading "." starts a hidden name and not an extension, so ".png" counts as a recording,
    // while "Shot.PNG" is lowered to "png" and counts as a screenshot.
    if (dot == std::string::npos || dot == 0) return exchange::ExportNoticeKind::saved_recording;
    auto extension = text::to_lower_ascii(std::string_view(name).substr(dot + 1));
    if (std::ranges::find(kPictures, extension) != kPictures.end()) return exchange::ExportNoticeKind::saved_screenshot;
    return exchange::ExportNoticeKind::saved_recording;
}

Result<std::string> save_copy_body(App& app, Bridge& bridge, std::string_view label, const SaveCopyRequest& request) {
    auto job = bridge.queue().in_flight(request.id);
    if (!job) return std::unexpected(invalid("That assistant job is no longer active."));
    // The worker acts only for a job the person allowed.
    if (!bridge.is_authorized(request.id)) {
        return std::unexpected(
            failure(FailureKind::permission, wire::failure_text(wire::Failure{wire::FailureCode::consent, ""})));
    }
    auto save_to = job->args.is_object() ? job->args.find("save_to") : job->args.end();
    if (!job->args.is_object() || save_to == job->args.end() || !save_to->is_string())
        return std::unexpected(invalid("That assistant job has no save_to folder."));
    auto folders = known_folders(app.paths().roaming, app.paths().local);
    if (!folders) return std::unexpected(failure(FailureKind::io, "the home folder is not known (HOME is not set)"));
    auto folder = check_home_folder_target(save_to->get<std::string>(), *folders);
    if (!folder) return std::unexpected(invalid(wire::failure_text(folder.error())));

    fs::path source;
    if (request.exported) {
        std::error_code error;
        // Resolved before the lookup, so that a link or a ".." in the requested name is compared
        // as the file it really leads to.
        source = fs::canonical(request.name, error);
        if (error) return std::unexpected(failure(FailureKind::io, error.message()));
        auto saved = app.states().find<exchange::Saved>();
        if (!is_export_tool(job->tool) || !saved || !saved->contains(source))
            return std::unexpected(invalid("Not a file Vestrolux saved for this export."));
    } else {
        auto media = app.states().find<media::MediaDir>();
        if (!media) return std::unexpected(invalid("The assistant bridge could not be reached."));
        source = VX_TRY(media::resolve_media_path(*media, request.name));
    }
    auto copy = VX_TRY(copy_to_free_name(source, *folder, request.file_name));
    if (!request.exported) {
        exchange::post_notice(app, exchange::export_notice(copy_notice_kind(copy), copy, label));
    }
    // The file name has already passed the UTF-8 check, so only the folder part can fail here; the
    // copy is in place by then.
    if (text::utf8_or_replacement(copy.native()) != copy.native())
        return std::unexpected(invalid("The saved file's name is not valid text."));
    return copy.native();
}

}  // namespace vx::ai_bridge
