#include "desktop/src/verified/verified.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "common/crypto/sha256.hpp"
#include "common/json/raw_json.hpp"
#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::verified {
namespace {

auto logger() { return log::get("vestrolux_lib::verified"); }

std::string os_text(int error_number) { return os_failure(error_number).message; }

bool same_digest(std::string_view left, std::string_view right) {
    return text::equals_ignoring_ascii_case(left, right);
}

using json::raw::Reader;
using Step = std::expected<void, std::string>;

// Reads one entry: an object of the three fields (others skipped) or an array of exactly them.
std::expected<Entry, std::string> read_entry(Reader& reader) {
    static constexpr std::string_view names[4] = {"download", "bytes", "sha256", "from"};
    Entry entry;
    // One field by its number, as the object names it or the array places it.
    auto read_field = [&](std::size_t field, Reader& at) -> Step {
        if (field == 1) {
            entry.bytes = VX_TRY(at.unsigned_integer("u64"));
            return {};
        }
        (field == 0   ? entry.download
         : field == 2 ? entry.sha256
                      : entry.from) = VX_TRY(json::raw::read_string(at, "a string"));
        return {};
    };
    const auto skip = [](Reader& at) -> Step {
        VX_TRY_VOID(at.value());
        return {};
    };
    reader.skip_whitespace();
    if (reader.peek() == '[') {
        std::size_t count = 0;
        const auto element = [&](std::size_t index, Reader& at) -> Step {
            if (index >= 3) return std::unexpected(at.error("trailing characters"));
            count = index + 1;
            return read_field(index, at);
        };
        VX_TRY_VOID(json::raw::read_elements(reader, "struct Entry", element));
        // Short lists and objects are named at their closing bracket, the last character read.
        if (count < 3)
            return std::unexpected(reader.error_at(
                fmt::format("invalid length {}, expected struct Entry with 3 elements", count), reader.position() - 1));
        return entry;
    }
    bool seen[4] = {false, false, false, false};
    const auto member = [&](const std::string& key, Reader& at) -> Step {
        const auto* found = std::find(std::begin(names), std::end(names), key);
        if (found == std::end(names)) return skip(at);
        const auto field = static_cast<std::size_t>(found - std::begin(names));
        // Where a file came from is only taken as text; a record of another shape is skipped.
        if (field == 3 && at.peek() != '"') return skip(at);
        if (seen[field] && field != 3)
            return std::unexpected(at.error(fmt::format("duplicate field `{}`", names[field])));
        seen[field] = true;
        return read_field(field, at);
    };
    VX_TRY_VOID(json::raw::read_members(reader, "struct Entry", member));
    for (std::size_t i = 0; i < 3; ++i)  // "from" may be absent
        if (!seen[i])
            return std::unexpected(reader.error_at(fmt::format("missing field `{}`", names[i]), reader.position() - 1));
    return entry;
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t mtime_ns;
    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::mutex& checked_lock() {
    static std::mutex lock;
    return lock;
}
std::set<FileIdentity>& checked_files() {
    static std::set<FileIdentity> files;
    return files;
}

// SHA-256 of an open file from its start; nothing when reading fails (errno set).
std::optional<std::string> hash_file(int fd) {
    crypto::Sha256 sha;
    std::string buffer(1 << 20, '\0');
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        offset += got;
    }
    return sha.hex_digest();
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// A version-4 UUID from the system's random source, hyphenated and lower-case; the .part names of
// downloads running side by side in one folder never meet.
std::string random_uuid() {
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t read = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (read > 0) got += static_cast<std::size_t>(read);
        else if (read < 0 && errno != EINTR) break;  // the O_EXCL open still refuses a name in use
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const auto hex = text::to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

// Deletes the temporary file unless the download kept it.
class PartFileGuard {
public:
    explicit PartFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
    PartFileGuard(const PartFileGuard&) = delete;
    PartFileGuard& operator=(const PartFileGuard&) = delete;
    ~PartFileGuard() {
        if (!kept_) ::unlink(path_.c_str());
    }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// The client's text with the address taken out: addresses are not for pages or logs.
std::string without_address(std::string text, const std::string& address) {
    for (auto at = text.find(address); !address.empty() && at != std::string::npos; at = text.find(address))
        text.erase(at, address.size());
    return text;
}

std::string status_text(int status) {
    auto phrase = platform::http::standard_reason_phrase(status);
    return fmt::format("{} {}", status, phrase ? *phrase : "<unknown status code>");
}

// The variant's name and its text as a quoted string, as log lines show a failure.
std::string debug_text(std::string_view variant, std::string_view text) {
    std::string out(variant);
    out += '(';
    json::raw::append_string(out, text);
    out += ')';
    return out;
}

// One member read out of an archive (tar, compressed or not, or zip) while the archive arrives: the
// body goes into one end of a socket pair, and a thread of its own reads the other end through
// libarchive and hands the member's bytes, in order, to `take`. Nothing of the archive is stored.
class MemberReader {
public:
    MemberReader(std::string member, std::function<bool(std::string_view)> take)
        : member_(std::move(member)), take_(std::move(take)) {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        writer_ = UniqueFd(ends[0]);
        reader_ = UniqueFd(ends[1]);
        auto thread =
            platform::process::OwnedThread::start("vx-member-read", [this](const std::stop_token&) { read(); });
        if (thread) thread_ = std::move(*thread);
    }
    MemberReader(const MemberReader&) = delete;
    MemberReader& operator=(const MemberReader&) = delete;
    ~MemberReader() { (void)finish(); }

    bool started() const { return thread_.is_running(); }

    // Passes a piece of the archive on; false once the member is whole or reading has ended.
    bool feed(std::string_view piece) {
        while (!piece.empty() && !ended_.load(std::memory_order_acquire)) {
            const auto sent = ::send(writer_.get(), piece.data(), piece.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0) return false;  // the reader has let go
            piece.remove_prefix(static_cast<std::size_t>(sent));
        }
        return !ended_.load(std::memory_order_acquire);
    }

    // The archive has ended (or is no longer sent): waits for the reader and answers how it went.
    std::expected<void, std::string> finish() {
        writer_.reset();
        if (thread_.is_running()) thread_.join();
        return result_;
    }

private:
    void read() {
        struct archive* archive = archive_read_new();
        archive_read_support_filter_all(archive);
        archive_read_support_format_tar(archive);
        archive_read_support_format_zip_streamable(archive);
        const auto problem = [&] {
            const char* text = archive_error_string(archive);
            return std::string(text ? text : "the archive could not be read");
        };
        result_ = std::unexpected(fmt::format("{} is not in the archive", member_));
        if (archive_read_open_fd(archive, reader_.get(), std::size_t{64} * 1024) != ARCHIVE_OK) {
            result_ = std::unexpected(problem());
        } else {
            struct archive_entry* item = nullptr;
            int status = ARCHIVE_OK;
            while ((status = archive_read_next_header(archive, &item)) == ARCHIVE_OK) {
                const char* name = archive_entry_pathname(item);
                if (!name || member_ != name) continue;  // the next header skips the data
                result_ = read_member(archive, item);
                break;
            }
            if (status != ARCHIVE_OK && status != ARCHIVE_EOF) result_ = std::unexpected(problem());
        }
        archive_read_free(archive);
        ended_.store(true, std::memory_order_release);
        reader_.reset();  // the sender's next piece fails at once
    }

    std::expected<void, std::string> read_member(struct archive* archive, struct archive_entry* item) {
        if (archive_entry_filetype(item) != AE_IFREG) return std::unexpected(fmt::format("{} is not a file", member_));
        std::uint64_t at = 0;
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(archive, &block, &size, &offset);
            if (status == ARCHIVE_EOF) return {};
            if (status != ARCHIVE_OK) {
                const char* text = archive_error_string(archive);
                return std::unexpected(std::string(text ? text : "the archive could not be read"));
            }
            // Members with holes are not published files.
            if (offset < 0 || static_cast<std::uint64_t>(offset) != at)
                return std::unexpected(fmt::format("{} has a hole", member_));
            at += size;
            if (!take_(std::string_view(static_cast<const char*>(block), size))) return {};  // the caller knows why
        }
    }

    std::string member_;
    std::function<bool(std::string_view)> take_;
    UniqueFd writer_;
    UniqueFd reader_;
    std::atomic<bool> ended_{false};
    std::expected<void, std::string> result_;
    platform::process::OwnedThread thread_;
};

// Flush, close, rename over the final name, flush the folder: after a crash the folder holds the old
// file or the whole new one.
std::expected<void, DownloadError> finish_download(UniqueFd file, const std::filesystem::path& part,
                                                   const std::filesystem::path& final_path) {
    if (::fsync(file.get()) != 0) return std::unexpected(DownloadError{IoError{os_text(errno)}});
    if (::close(file.release()) != 0) return std::unexpected(DownloadError{IoError{os_text(errno)}});
    if (::rename(part.c_str(), final_path.c_str()) != 0) return std::unexpected(DownloadError{IoError{os_text(errno)}});
    UniqueFd folder(::open(final_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder && ::fsync(folder.get()) != 0)
        logger()->warn("verified: the folder of {} was not flushed", final_path.filename().string());
    return {};
}

}  // namespace

std::expected<std::vector<Entry>, std::string> read_entries(std::string_view json_list) {
    Reader reader(json_list);
    auto entries = VX_TRY(read_entries(reader));
    VX_TRY_VOID(reader.finish());
    return entries;
}

std::expected<std::vector<Entry>, std::string> read_entries(Reader& reader) {
    std::vector<Entry> entries;
    const auto element = [&](std::size_t, Reader& at) -> Step {
        entries.push_back(VX_TRY(read_entry(at)));
        return {};
    };
    VX_TRY_VOID(json::raw::read_elements(reader, "a sequence", element));
    return entries;
}

bool file_matches_entry(const std::filesystem::path& folder, const Entry& entry) {
    struct stat info{};
    if (::stat((folder / entry.download).c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == entry.bytes;
}

Result<UniqueFd> open_checked(const std::filesystem::path& folder, const Entry& entry) {
    const auto path = folder / entry.download;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::unexpected(os_failure(errno));
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(os_failure(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(os_failure(EISDIR));
    const auto identity = identity_of(info);
    {
        std::lock_guard lock(checked_lock());
        if (checked_files().contains(identity)) return file;
    }
    bool matches = static_cast<std::uint64_t>(info.st_size) == entry.bytes;
    if (matches) {
        auto digest = hash_file(file.get());
        if (!digest) return std::unexpected(os_failure(errno));
        matches = same_digest(*digest, entry.sha256);
    }
    if (matches) {
        std::lock_guard lock(checked_lock());
        checked_files().insert(identity);
        return file;
    }
    // Delete only the file that was checked, not one that replaced it meanwhile.
    struct stat now{};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
        if (::unlink(path.c_str()) == 0)
            logger()->warn("verified: {} is not the expected file; deleted", entry.download);
        else
            logger()->warn("verified: {} is not the expected file and could not be deleted: {}", entry.download,
                           os_text(errno));
    }
    return std::unexpected(failure(FailureKind::verify, fmt::format("{} is not the expected file", entry.download)));
}

void forget_checked_files() {
    std::lock_guard lock(checked_lock());
    checked_files().clear();
}

std::string debug_form(const DownloadError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, NetworkError>) return debug_text("Network", e.text);
            else if constexpr (std::is_same_v<E, MismatchError>) return debug_text("Mismatch", e.text);
            else if constexpr (std::is_same_v<E, IoError>) return debug_text("Io", e.text);
            else return "Cancelled";
        },
        error);
}

CommandFailure command_failure(const DownloadError& error) {
    return std::visit(
        [](const auto& e) -> CommandFailure {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, NetworkError>) return failure(FailureKind::network, e.text);
            else if constexpr (std::is_same_v<E, MismatchError>) return failure(FailureKind::verify, e.text);
            else if constexpr (std::is_same_v<E, IoError>) return failure(FailureKind::io, e.text);
            else return failure(FailureKind::cancelled, "the download was stopped");
        },
        error);
}

Remote make_remote(std::string base, std::string label, std::string loopback_origin) {
    Remote remote{.base = std::move(base), .label = std::move(label), .loopback_origin = std::move(loopback_origin)};
    remote.limits.connect = std::chrono::seconds(15);
    remote.limits.stall = std::chrono::seconds(30);
    remote.limits.total.reset();
    remote.limits.max_body_bytes = std::numeric_limits<std::uint64_t>::max();
    remote.limits.max_redirects = 10;
    return remote;
}

std::string address_of(const Remote& remote, std::string_view download) {
    std::string_view base = remote.base;
    while (base.ends_with('/')) base.remove_suffix(1);
    return fmt::format("{}/{}", base, download);
}

Source source_of(const Remote& remote, const Entry& entry) {
    if (!remote.from_origin) return {address_of(remote, entry.download), {}};
    const auto hash = entry.from.find('#');
    if (hash == std::string::npos) return {entry.from, {}};
    return {entry.from.substr(0, hash), entry.from.substr(hash + 1)};
}

std::expected<void, DownloadError> download_verified(const std::filesystem::path& folder, const Entry& entry,
                                                     const Remote& remote, const DownloadProgress& progress,
                                                     const std::atomic<bool>* stop) {
    const auto source = source_of(remote, entry);
    const auto& address = source.address;
    if (remote.from_origin && entry.from.empty())
        return std::unexpected(
            DownloadError{NetworkError{fmt::format("{} has no address to come from", entry.download)}});
    std::optional<DownloadError> failed;
    std::optional<PartFileGuard> guard;
    std::filesystem::path part;
    UniqueFd file;
    crypto::Sha256 sha;
    std::uint64_t received = 0;
    bool answered = false;

    // The file's own bytes, straight from the body or read out of the archive streaming past.
    const auto take = [&](std::string_view piece) {
        received += piece.size();
        if (received > entry.bytes) {
            failed = MismatchError{fmt::format("{} is larger than expected", entry.download)};
            return false;
        }
        sha.update(piece);
        if (!write_all(file.get(), piece)) {
            failed = IoError{os_text(errno)};
            return false;
        }
        if (progress.received) progress.received(received);
        return true;
    };
    std::optional<MemberReader> member;

    platform::http::FetchRequest request{
        .url = address, .limits = remote.limits, .loopback_origin = remote.loopback_origin, .cancelled = stop};
    request.on_success_headers = [&] {
        answered = true;
        if (progress.answered) progress.answered();
        part = folder / fmt::format(".{}.{}.part", entry.download, random_uuid());
        file = UniqueFd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) {
            failed = IoError{os_text(errno)};
            return false;
        }
        guard.emplace(part);
        if (!source.member.empty()) {
            member.emplace(source.member, take);
            if (!member->started()) {
                failed = IoError{os_text(errno)};
                return false;
            }
        }
        return true;
    };
    request.on_body = [&](std::string_view piece) {
        if (!member) return take(piece);
        // The member is whole: the rest of the archive is not needed.
        return member->feed(piece);
    };

    auto answer = platform::http::fetch(request);
    if (member) {
        // Only the reader's thread touches `take` until it has ended.
        auto read = member->finish();
        if (failed) return std::unexpected(*failed);
        if (!read && (answer || answer.error().kind == platform::http::FetchErrorKind::stopped_by_receiver))
            return std::unexpected(DownloadError{MismatchError{fmt::format("{}: {}", entry.download, read.error())}});
        if (read && !answer && answer.error().kind == platform::http::FetchErrorKind::stopped_by_receiver)
            answer = platform::http::FetchAnswer{.status = 200};
    }
    if (failed) return std::unexpected(*failed);
    // A connection that breaks before the length the server announced is a transport failure, as any
    // other break while the body arrives; only a body that ends cleanly is judged by what arrived.
    if (!answer) {
        using Kind = platform::http::FetchErrorKind;
        if (answer.error().kind == Kind::cancelled) return std::unexpected(DownloadError{CancelledError{}});
        std::string text = answer.error().kind == Kind::refused_address
                               ? std::string("the server sent the download to an address that is not http or https")
                               : without_address(answer.error().text, address);
        if (!answered) logger()->warn("{}: {}: not reached: {}", remote.label, entry.download, text);
        return std::unexpected(DownloadError{NetworkError{std::move(text)}});
    }
    if (answer->status < 200 || answer->status > 299) {
        logger()->warn("{}: {}: the server answered {}", remote.label, entry.download, status_text(answer->status));
        return std::unexpected(
            DownloadError{NetworkError{fmt::format("the server answered {}", status_text(answer->status))}});
    }
    if (!file) return std::unexpected(DownloadError{IoError{"the download ended before it began"}});
    if (received != entry.bytes)
        return std::unexpected(DownloadError{
            MismatchError{fmt::format("{} stopped at {} of {} bytes", entry.download, received, entry.bytes)}});
    if (!same_digest(sha.hex_digest(), entry.sha256))
        return std::unexpected(
            DownloadError{MismatchError{fmt::format("{} is not the expected file", entry.download)}});
    if (auto done = finish_download(std::move(file), part, folder / entry.download); !done) return done;
    guard->keep();
    return {};
}

void sweep_partial_downloads(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return;
    for (const auto& item : entries) {
        const auto name = item.path().filename().string();
        if (name.size() >= 5 && name.front() == '.' && name.ends_with(".part")) {
            std::error_code ignored;
            std::filesystem::remove(item.path(), ignored);
        }
    }
}

}  // namespace vx::verified

namespace vx::verified {

Remote remote_for(std::string_view product_server, const TestSources* test, std::string_view path, std::string label) {
    const std::string origin = test && test->server ? *test->server : std::string(product_server);
    // Plain HTTP only for a test program's loopback server; the client refuses it elsewhere.
    const bool loopback = origin.starts_with("http://127.0.0.1:");
    auto remote = make_remote(fmt::format("{}{}", origin, path), std::move(label), loopback ? origin : std::string());
    remote.from_origin = origin.empty();
    return remote;
}

}  // namespace vx::verified
