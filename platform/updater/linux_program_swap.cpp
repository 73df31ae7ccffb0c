/*
 * Replaces a program's files with those of a gzip'd tar so that an interrupted swap can be settled
 * later. The new files are unpacked into a staging folder inside the program's folder, their
 * inodes are recorded in a marker file, and then each is exchanged by rename with the file in use.
 * The marker must be on disk before the first exchange and go only after the last one or after the
 * undo. If the process stops in between, `finish_program_swap` compares the recorded inodes with
 * the folder and either completes the swap or takes it back.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/updater/program_swap.hpp"

namespace vx::platform::updater {
namespace {

// Lets a unique_ptr free the reader on each early return of `unpack`.
struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Sole owner of a descriptor, with -1 for none. The move constructor leaves -1 behind, so a
// descriptor is closed once; declaring it also rules out copies.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string errno_text(int error) { return std::strerror(error); }

// The staging folder and everything in it go when this ends, whatever happened.
class Staging {
public:
    // The folder is made inside `parent` because a rename cannot cross file systems. The exchange
    // later renames between this folder and the program's folder.
    static std::expected<Staging, std::string> make(const std::filesystem::path& parent) {
        std::string pattern = (parent / (kStagingPrefix + "XXXXXX")).string();
        // mkdtemp writes the chosen name over the X's in `pattern`, which is the folder's real
        // path from here on.
        if (!::mkdtemp(pattern.data()))
            return std::unexpected(fmt::format("cannot make a folder in {}: {}", parent.string(), errno_text(errno)));
        Fd fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            // Saved first, since rmdir may overwrite errno.
            int error = errno;
            ::rmdir(pattern.c_str());
            return std::unexpected(fmt::format("cannot open {}: {}", pattern, errno_text(error)));
        }
        return Staging(pattern, std::move(fd));
    }
    Staging(Staging&& other) noexcept : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {
        // A moved-from string need not be empty. Without the clear, the destructor of the
        // moved-from object could delete the folder that the new owner still uses.
        other.path_.clear();
    }
    ~Staging() {
        if (path_.empty()) return;
        std::error_code ignored;
        // After a completed swap this deletes the old program files, which the exchange has put
        // here under the same names. An error is dropped, and `remove_staging_folders` picks up
        // leftovers on a later run.
        std::filesystem::remove_all(path_, ignored);
    }
    int fd() const { return fd_.get(); }
    std::string name() const { return std::filesystem::path(path_).filename().string(); }

private:
    Staging(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    Fd fd_;
};

// Streams the current entry's data into a new file in the folder. A failure leaves a partial file
// behind, which goes with the staging folder.
std::expected<void, std::string> write_entry(archive* reader, int folder_fd, const std::string& name) {
    // O_EXCL makes an existing file of that name an error instead of writing into it. The umask
    // may cut the mode given here, so it is set again by fchmod below.
    Fd out(::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
    if (!out) return std::unexpected(fmt::format("cannot write {}: {}", name, errno_text(errno)));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK)
            return std::unexpected(fmt::format("cannot read {}: {}", name, archive_error_string(reader)));
        // Blocks must follow each other without gaps. After 4096 bytes written, the next block has
        // to start at offset 4096; a higher offset would mean a hole, which this loop does not
        // fill.
        if (offset != written) return std::unexpected(fmt::format("{} is a sparse file", name));
        // write may take only part of a block. Of 10000 bytes it may take 6000, then `at` moves on
        // by 6000 and the remaining 4000 go in the next round.
        for (const char* at = static_cast<const char*>(block); size > 0;) {
            ssize_t done = ::write(out.get(), at, size);
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) return std::unexpected(fmt::format("cannot write {}: {}", name, errno_text(errno)));
            at += done;
            size -= static_cast<size_t>(done);
            written += done;
        }
    }
    // The archive's mode is not trusted: the program files are executable by their owner and readable.
    if (::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0)
        return std::unexpected(fmt::format("cannot flush {}: {}", name, errno_text(errno)));
    return {};
}

// Accepts a tarball only if it holds exactly `names`, each once and as a regular file. Entries are
// checked before anything of them is written, but earlier entries are already in the folder when a
// later one fails, so the caller must discard the folder on error.
std::expected<void, std::string> unpack(std::string_view tarball, int folder_fd,
                                        std::span<const std::string_view> names, std::uint64_t max_bytes) {
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), tarball.data(), tarball.size()) != ARCHIVE_OK)
        return std::unexpected(fmt::format("not a gzip'd tar: {}", archive_error_string(reader.get())));
    std::set<std::string, std::less<>> seen;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK)
            return std::unexpected(fmt::format("the tarball cannot be read: {}", archive_error_string(reader.get())));
        const char* raw = archive_entry_pathname(entry);
        std::string name = raw ? raw : "";
        // Hard links are asked for separately, because a tar entry can be one without its file
        // type saying so.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return std::unexpected(fmt::format("the tarball holds {}, which is not a regular file", name));
        bool expected = false;
        // The whole path has to match, so `./prog` or `bin/prog` is refused when `prog` is wanted.
        // This also keeps the openat in `write_entry` to the names the caller chose.
        for (auto wanted : names) expected = expected || name == wanted;
        if (!expected) return std::unexpected(fmt::format("the tarball holds an unexpected entry: {}", name));
        if (!seen.insert(name).second) return std::unexpected(fmt::format("the tarball holds {} twice", name));
        const auto size = archive_entry_size(entry);
        // `total` never exceeds `max_bytes`, so the subtraction cannot wrap, whereas adding first
        // could overflow. With a limit of 100 and 70 used, an entry of 40 is over the remaining 30
        // and is refused.
        if (size < 0 || static_cast<std::uint64_t>(size) > max_bytes - total)
            return std::unexpected(fmt::format("the tarball holds more than {} bytes", max_bytes));
        total += static_cast<std::uint64_t>(size);
        if (auto written = write_entry(reader.get(), folder_fd, name); !written) return written;
    }
    for (auto wanted : names)
        if (!seen.contains(wanted)) return std::unexpected(fmt::format("the tarball lacks {}", wanted));
    // Each file was flushed on its own; this flushes the folder's entries, so that the names are
    // on disk too before the marker refers to them.
    if (::fsync(folder_fd) != 0)
        return std::unexpected(fmt::format("cannot flush the new files: {}", errno_text(errno)));
    return {};
}

// Returns 0 or the errno. With RENAME_EXCHANGE both names change places in one step, so the
// program's folder has no moment without the file, and the old one lands in staging, where
// `undo_exchange` finds it.
int exchange_files(int staging_fd, int program_fd, const std::string& name) {
    struct stat info{};
    // A file the program folder lacks is moved in; the way back moves it out again.
    unsigned flags =
        ::fstatat(program_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return ::renameat2(staging_fd, name.c_str(), program_fd, name.c_str(), flags) == 0 ? 0 : errno;
}

// The mirror of `exchange_files`: an old file in staging is swapped back. If staging has none, the
// program had no such file before, and the new one is just moved out again.
int undo_exchange(int staging_fd, int program_fd, const std::string& name) {
    struct stat info{};
    unsigned flags =
        ::fstatat(staging_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return ::renameat2(program_fd, name.c_str(), staging_fd, name.c_str(), flags) == 0 ? 0 : errno;
}

// A new file of the swap: its name and the inode it keeps through the exchange, which tells a file that
// was exchanged from one that was not.
struct StagedFile {
    std::string name;
    ino_t inode = 0;
};

// What a later run needs to settle an interrupted swap; `marker_text` writes it and `read_marker`
// reads it back.
struct Marker {
    std::string staging;  // the staging folder's name inside the program's folder
    std::vector<StagedFile> files;
};

// Must run before any exchange, because afterwards the names in staging belong to the old files
// and would give their inodes.
std::expected<std::vector<StagedFile>, std::string> staged_files(int staging_fd,
                                                                 std::span<const std::string_view> names) {
    std::vector<StagedFile> files;
    for (auto name : names) {
        struct stat info{};
        if (::fstatat(staging_fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(fmt::format("cannot read the new {}: {}", name, errno_text(errno)));
        files.push_back({std::string(name), info.st_ino});
    }
    return files;
}

// "staging <folder>", then "<inode> <name>" for each file, one a line.
std::string marker_text(const Marker& marker) {
    // For a file `prog` with inode 4711 the second line is `4711 prog`. The inode comes first so
    // that the name may contain spaces, since the reader splits at the first one.
    std::string text = fmt::format("staging {}\n", marker.staging);
    for (const auto& file : marker.files) text += fmt::format("{} {}\n", file.inode, file.name);
    return text;
}

// Nothing unless the text names a staging folder of ours and each of `names` exactly once.
std::optional<Marker> read_marker(std::string_view text, std::span<const std::string_view> names) {
    Marker marker;
    std::set<std::string, std::less<>> seen;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Each line ends in a newline when written, so a last line without one means the text was
        // cut short.
        if (end == std::string_view::npos) return std::nullopt;
        const auto line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const auto head = line.substr(0, space);
        const auto rest = line.substr(space + 1);
        if (first) {
            // A slash is refused so that the staging folder can only be an entry directly inside
            // the program's folder.
            if (head != "staging" || !rest.starts_with(kStagingPrefix) || rest.find('/') != std::string_view::npos)
                return std::nullopt;
            marker.staging = rest;
            first = false;
            continue;
        }
        ino_t inode = 0;
        const auto parsed = std::from_chars(head.data(), head.data() + head.size(), inode);
        // The number must fill the whole head: `47x` parses as 47 but stops before the x and is
        // refused.
        if (parsed.ec != std::errc() || parsed.ptr != head.data() + head.size()) return std::nullopt;
        if (std::find(names.begin(), names.end(), rest) == names.end() || !seen.insert(std::string(rest)).second)
            return std::nullopt;
        marker.files.push_back({std::string(rest), inode});
    }
    // The names read are all wanted ones and differ from each other, so an equal count means that
    // none is missing. `first` is still set when the text was empty.
    if (first || marker.files.size() != names.size()) return std::nullopt;
    return marker;
}

// Written beside the files and flushed with the folder, so that it is on disk before any exchange.
std::expected<void, std::string> write_marker(int program_fd, const Marker& marker) {
    // The text goes to a second name and is renamed over the marker once flushed, so a reader
    // finds a whole marker or none, not a half-written one.
    const std::string fresh = kSwapMarker + ".new";
    const auto text = marker_text(marker);
    Fd out(::openat(program_fd, fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool written = static_cast<bool>(out);
    for (std::string_view rest = text; written && !rest.empty();) {
        const ssize_t done = ::write(out.get(), rest.data(), rest.size());
        if (done < 0 && errno == EINTR) continue;
        written = done > 0;
        if (written) rest.remove_prefix(static_cast<std::size_t>(done));
    }
    // The order matters: the file's data is flushed before the rename makes it the marker, and the
    // folder after it, so that the rename itself is on disk when the exchanges begin.
    if (!written || ::fsync(out.get()) != 0 ||
        ::renameat(program_fd, fresh.c_str(), program_fd, kSwapMarker.c_str()) != 0 || ::fsync(program_fd) != 0) {
        // Saved before unlinkat, which may change errno.
        const int error = errno;
        ::unlinkat(program_fd, fresh.c_str(), 0);
        return std::unexpected(fmt::format("cannot write the swap marker: {}", errno_text(error)));
    }
    return {};
}

// Called once the files are settled one way or the other. A marker already gone is no problem, as
// the results are ignored.
void remove_marker(int program_fd) {
    ::unlinkat(program_fd, kSwapMarker.c_str(), 0);
    ::fsync(program_fd);
}

// The marker's text; nothing when there is none.
std::expected<std::optional<std::string>, std::string> read_marker_file(int program_fd) {
    Fd in(::openat(program_fd, kSwapMarker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) {
        // No marker is the usual case and not an error: it means no swap was cut off.
        if (errno == ENOENT) return std::optional<std::string>();
        return std::unexpected(fmt::format("cannot read the swap marker: {}", errno_text(errno)));
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(fmt::format("cannot read the swap marker: {}", errno_text(errno)));
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        // Empty text is not the same as no marker: `read_marker` refuses it, so the caller removes
        // the oversized file and leaves the program files alone. Chunks are at most 4096 bytes, so
        // the text stays below 70000 bytes.
        if (text.size() > 65'536) return std::optional<std::string>(std::string());  // not ours: unreadable
    }
    return std::optional<std::string>(std::move(text));
}

// A rename keeps the inode, so this tells which file now stands under the name. A missing file
// counts as not having it.
bool has_inode(int folder_fd, const std::string& name, ino_t inode) {
    struct stat info{};
    return ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_ino == inode;
}

// The files already exchanged hold their new inode in the program's folder; the others are exchanged
// now. When one cannot be, every exchanged file goes back, so the folder holds the old set again.
std::expected<SwapRepair, std::string> repair_swap(int program_fd, const Marker& marker) {
    // The result is checked only further down, because the folder is not needed when all files are
    // already exchanged.
    Fd staging_fd(::openat(program_fd, marker.staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> exchanged;
    std::vector<const StagedFile*> pending;
    for (const auto& file : marker.files) {
        // Say the marker lists `a` with inode 11 and `b` with 12, and the program's folder has `a`
        // at 11 and `b` at 7: `a` is done and `b` is still to be exchanged.
        if (has_inode(program_fd, file.name, file.inode)) exchanged.push_back(file.name);
        else pending.push_back(&file);
    }
    if (pending.empty()) return SwapRepair::completed;
    if (!staging_fd) return std::unexpected(fmt::format("the staging folder {} is gone", marker.staging));
    for (const auto* file : pending) {
        // The staged file must still be the recorded one; another inode under that name would put
        // a different file into the program.
        if (!has_inode(staging_fd.get(), file->name, file->inode) ||
            exchange_files(staging_fd.get(), program_fd, file->name) != 0) {
            for (auto back = exchanged.rbegin(); back != exchanged.rend(); ++back)
                (void)undo_exchange(staging_fd.get(), program_fd, *back);
            ::fsync(program_fd);
            return SwapRepair::rolled_back;
        }
        // Files exchanged in this run join those from the interrupted one, so a later failure
        // takes back both.
        exchanged.push_back(file->name);
    }
    ::fsync(program_fd);
    return SwapRepair::completed;
}

// Folders are collected first and removed afterwards, so the directory is not changed while it is
// being iterated.
void remove_staging_folders(const std::filesystem::path& program_folder) {
    std::error_code error;
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(program_folder, error)) {
        // is_directory follows links, so the symlink test is what keeps a link to a folder off the
        // list.
        if (entry.path().filename().string().starts_with(kStagingPrefix) && entry.is_directory(error) &&
            !entry.is_symlink(error))
            stale.push_back(entry.path());
    }
    for (const auto& folder : stale) std::filesystem::remove_all(folder, error);
}

}  // namespace

// Gives `none` when there was no marker or one that cannot be read as ours. The repair comes
// before the staging folders are removed, because it may still need the new files in them, or the
// old ones to go back.
std::expected<SwapRepair, std::string> finish_program_swap(const std::filesystem::path& program_folder,
                                                           std::span<const std::string_view> names) {
    Fd program_fd(::open(program_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!program_fd)
        return std::unexpected(fmt::format("cannot open {}: {}", program_folder.string(), errno_text(errno)));
    auto text = read_marker_file(program_fd.get());
    if (!text) return std::unexpected(text.error());
    std::expected<SwapRepair, std::string> repair = SwapRepair::none;
    if (*text) {
        // A marker that is not ours leaves the files as they are; only the marker goes.
        if (auto marker = read_marker(**text, names)) repair = repair_swap(program_fd.get(), *marker);
        // Also removed when the repair failed; the error is still returned, but the next call
        // finds no marker.
        remove_marker(program_fd.get());
    }
    remove_staging_folders(program_folder);
    return repair;
}

// Until the first exchange, an error leaves the program files untouched. After it, the files
// already exchanged are put back in reverse order before the error is returned.
std::expected<void, std::string> replace_program_files(const std::filesystem::path& program_folder,
                                                       std::string_view tarball,
                                                       std::span<const std::string_view> names, std::uint64_t max_bytes,
                                                       const ExchangeStep& exchange) {
    Fd program_fd(::open(program_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!program_fd)
        return std::unexpected(fmt::format("cannot open {}: {}", program_folder.string(), errno_text(errno)));
    // Declared after `program_fd`, so on each return the staging folder is removed first, by which
    // time the marker is already gone.
    auto staging = Staging::make(program_folder);
    if (!staging) return std::unexpected(staging.error());
    if (auto unpacked = unpack(tarball, staging->fd(), names, max_bytes); !unpacked) return unpacked;
    auto files = staged_files(staging->fd(), names);
    if (!files) return std::unexpected(files.error());
    if (auto marked = write_marker(program_fd.get(), Marker{staging->name(), std::move(*files)}); !marked)
        return marked;

    // An empty `exchange` selects the real rename; the reference keeps the temporary alive until
    // the function ends. A step given by the caller must likewise return 0 or an errno value.
    const ExchangeStep& step = exchange ? exchange : ExchangeStep(exchange_files);
    std::vector<std::string> done;
    for (auto name : names) {
        std::string file(name);
        if (int error = step(staging->fd(), program_fd.get(), file); error != 0) {
            for (auto back = done.rbegin(); back != done.rend(); ++back)
                (void)undo_exchange(staging->fd(), program_fd.get(), *back);
            remove_marker(program_fd.get());
            return std::unexpected(fmt::format("cannot put {} in place: {}", file, errno_text(error)));
        }
        // Only files whose step succeeded are listed, so the undo does not touch the one that
        // failed.
        done.push_back(file);
    }
    remove_marker(program_fd.get());
    return {};
}

// On success execv does not return: the new program takes over this process under the same pid.
// Reaching the return therefore means failure. The program gets its own path as its only argument,
// and descriptors opened with O_CLOEXEC do not pass on to it.
std::expected<void, std::string> exec_program(const std::filesystem::path& program) {
    const std::string path = program.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
    return std::unexpected(fmt::format("cannot start {}: {}", path, errno_text(errno)));
}

}  // namespace vx::platform::updater
