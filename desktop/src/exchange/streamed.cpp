/*
 * Keeps the saves that windows write piece by piece. begin opens a partial file and registers a
 * stream; after that either the page fills it through append and overwrite, or lend hands it to a
 * writer in the program, and commit or abort ends it. One mutex guards the map and the streams in
 * it, and every access by id also checks the owning window.
 */
#include "desktop/src/exchange/streamed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "desktop/src/exchange/names.hpp"
#include "desktop/src/exchange/placing.hpp"

namespace vx::exchange {
namespace {

// O_EXCL | O_NOFOLLOW: an existing name, a stranger's file or link, is never opened or followed. Read
// too, for a muxer that moves what it wrote (an MP4's index to the front).
constexpr int kExclusiveFlags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

CommandFailure unknown_save(std::string_view id) {
    return failure(FailureKind::invalid, fmt::format("no save in progress with id {}", id));
}

}  // namespace

Result<std::string> SaveStreams::begin(std::string_view owner, const fs::path& folder, std::string_view name,
                                       std::optional<fs::path> chosen) {
    std::lock_guard lock(mutex_);
    // The limit counts the saves of all windows together.
    if (streams_.size() >= kMaxOpenSaves)
        return std::unexpected(failure(FailureKind::invalid, "too many saves at once"));
    // The counter moves on even when the open below fails, so an id is not handed out twice, and
    // the partial path built from it differs for each save.
    auto id = fmt::format("save-{}", next_id_++);
    const fs::path target = chosen ? *chosen : folder / fs::path(std::string(name));
    const fs::path partial = save_partial_path(target, id);
    media::UniqueFd fd(::open(partial.c_str(), kExclusiveFlags, 0644));
    if (!fd) return std::unexpected(os_failure(errno));
    // Registered only after the open succeeded, so each stream in the map starts with an open
    // descriptor and its own partial file.
    streams_.emplace(id, Stream{.owner = std::string(owner),
                                .fd = std::move(fd),
                                .partial = partial,
                                .folder = target.parent_path(),
                                .name = std::string(name),
                                .chosen = std::move(chosen)});
    return id;
}

// The caller must hold mutex_, and the pointer is good only while the lock is held and the entry
// stays in the map. Another window's id gives the same failure as an unknown one.
Result<SaveStreams::Stream*> SaveStreams::find(std::string_view owner, std::string_view id) {
    auto found = streams_.find(id);
    if (found == streams_.end() || found->second.owner != owner) return std::unexpected(unknown_save(id));
    return &found->second;
}

namespace {

CommandFailure written_by_program(std::string_view id) {
    return failure(FailureKind::invalid, fmt::format("the save {} is written by the program", id));
}

}  // namespace

Result<media::UniqueFd> SaveStreams::lend(std::string_view owner, std::string_view id) {
    std::lock_guard lock(mutex_);
    auto* stream = VX_TRY(find(owner, id));
    if (stream->lent) return std::unexpected(written_by_program(id));
    if (stream->written != 0)
        return std::unexpected(failure(FailureKind::invalid, fmt::format("the save {} was begun already", id)));
    // The duplicate can be closed on its own but shares the file position with the original.
    // Close-on-exec has to be asked for because a plain duplicate does not inherit it.
    media::UniqueFd copy(::fcntl(stream->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy) return std::unexpected(os_failure(errno));
    // Set only once the duplicate exists, so after a failure the page can still append.
    stream->lent = true;
    return copy;
}

Result<std::uint64_t> SaveStreams::append(std::string_view owner, std::string_view id, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    auto* stream = VX_TRY(find(owner, id));
    if (stream->lent) return std::unexpected(written_by_program(id));
    if (auto written = media::write_all(stream->fd.get(), bytes); !written)
        return std::unexpected(os_failure(written.error()));
    stream->written += bytes.size();
    return stream->written;
}

Result<std::uint64_t> SaveStreams::overwrite(std::string_view owner, std::string_view id, std::uint64_t offset,
                                             std::string_view bytes) {
    std::lock_guard lock(mutex_);
    auto* stream = VX_TRY(find(owner, id));
    if (stream->lent) return std::unexpected(written_by_program(id));
    // Compared by subtraction because offset plus size could wrap. With 100 bytes written, 4 bytes
    // at 96 fit and 5 do not.
    if (offset > stream->written || bytes.size() > stream->written - offset)
        return std::unexpected(failure(FailureKind::invalid, fmt::format("{} bytes at {} go past the {} written",
                                                                         bytes.size(), offset, stream->written)));
    while (!bytes.empty()) {
        // pwrite leaves the file position alone, so the next append still lands at the end. It may
        // write less than asked; the loop then goes on with the rest.
        const ssize_t done = ::pwrite(stream->fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_failure(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
    return stream->written;
}

Result<fs::path> SaveStreams::commit(std::string_view owner, std::string_view id) {
    std::unique_lock lock(mutex_);
    VX_TRY_VOID(find(owner, id));
    // Taking the stream out of the map makes this call its sole owner: a second commit or an abort
    // no longer finds it, even if this commit fails. The slow flush and rename can then run
    // without blocking other saves.
    auto node = streams_.extract(streams_.find(id));
    lock.unlock();
    Stream& stream = node.mapped();
    // The error is passed by value, so the unlink cannot overwrite the errno being reported.
    auto fail = [&](int error) -> Result<fs::path> {
        ::unlink(stream.partial.c_str());
        return std::unexpected(os_failure(error));
    };
    // This also flushes what a lent descriptor wrote, since both refer to the same file.
    if (::fsync(stream.fd.get()) != 0) return fail(errno);
    if (::close(stream.fd.release()) != 0) return fail(errno);
    if (stream.chosen) {
        if (::rename(stream.partial.c_str(), stream.chosen->c_str()) != 0) return fail(errno);
        return *stream.chosen;
    }
    auto placed = rename_into_free_name(stream.folder, stream.name, stream.partial);
    // `placed` already carries its failure, so only the partial file is left to remove.
    if (!placed) ::unlink(stream.partial.c_str());
    return placed;
}

void SaveStreams::abort(std::string_view owner, std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = streams_.find(id);
    if (found == streams_.end() || found->second.owner != owner) return;
    ::unlink(found->second.partial.c_str());
    // Erasing the stream closes its descriptor. A lent duplicate stays open and keeps writing to a
    // file that no longer has a name.
    streams_.erase(found);
}

void SaveStreams::abort_all(std::string_view owner) {
    std::lock_guard lock(mutex_);
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (it->second.owner != owner) {
            ++it;
            continue;
        }
        ::unlink(it->second.partial.c_str());
        // erase answers the next entry, which keeps the walk valid while entries disappear.
        it = streams_.erase(it);
    }
}

}  // namespace vx::exchange
