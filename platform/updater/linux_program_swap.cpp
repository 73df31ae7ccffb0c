#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/updater/program_swap.hpp"

namespace vx::platform::updater {
namespace {

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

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
    static std::expected<Staging, std::string> make(const std::filesystem::path& parent) {
        std::string pattern = (parent / ".vestrolux-update-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return std::unexpected(fmt::format("cannot make a folder in {}: {}", parent.string(), errno_text(errno)));
        Fd fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) {
            int error = errno;
            ::rmdir(pattern.c_str());
            return std::unexpected(fmt::format("cannot open {}: {}", pattern, errno_text(error)));
        }
        return Staging(pattern, std::move(fd));
    }
    Staging(Staging&& other) noexcept : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {
        other.path_.clear();
    }
    ~Staging() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    int fd() const { return fd_.get(); }

private:
    Staging(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    Fd fd_;
};

std::expected<void, std::string> write_entry(archive* reader, int folder_fd, const std::string& name) {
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
        if (offset != written) return std::unexpected(fmt::format("{} is a sparse file", name));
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
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return std::unexpected(fmt::format("the tarball holds {}, which is not a regular file", name));
        bool expected = false;
        for (auto wanted : names) expected = expected || name == wanted;
        if (!expected) return std::unexpected(fmt::format("the tarball holds an unexpected entry: {}", name));
        if (!seen.insert(name).second) return std::unexpected(fmt::format("the tarball holds {} twice", name));
        const auto size = archive_entry_size(entry);
        if (size < 0 || static_cast<std::uint64_t>(size) > max_bytes - total)
            return std::unexpected(fmt::format("the tarball holds more than {} bytes", max_bytes));
        total += static_cast<std::uint64_t>(size);
        if (auto written = write_entry(reader.get(), folder_fd, name); !written) return written;
    }
    for (auto wanted : names)
        if (!seen.contains(wanted)) return std::unexpected(fmt::format("the tarball lacks {}", wanted));
    if (::fsync(folder_fd) != 0)
        return std::unexpected(fmt::format("cannot flush the new files: {}", errno_text(errno)));
    return {};
}

int exchange_files(int staging_fd, int program_fd, const std::string& name) {
    struct stat info{};
    // A file the program folder lacks is moved in; the way back moves it out again.
    unsigned flags =
        ::fstatat(program_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return ::renameat2(staging_fd, name.c_str(), program_fd, name.c_str(), flags) == 0 ? 0 : errno;
}

int undo_exchange(int staging_fd, int program_fd, const std::string& name) {
    struct stat info{};
    unsigned flags =
        ::fstatat(staging_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return ::renameat2(program_fd, name.c_str(), staging_fd, name.c_str(), flags) == 0 ? 0 : errno;
}

}  // namespace

std::expected<void, std::string> replace_program_files(const std::filesystem::path& program_folder,
                                                       std::string_view tarball,
                                                       std::span<const std::string_view> names, std::uint64_t max_bytes,
                                                       const ExchangeStep& exchange) {
    Fd program_fd(::open(program_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!program_fd)
        return std::unexpected(fmt::format("cannot open {}: {}", program_folder.string(), errno_text(errno)));
    auto staging = Staging::make(program_folder);
    if (!staging) return std::unexpected(staging.error());
    if (auto unpacked = unpack(tarball, staging->fd(), names, max_bytes); !unpacked) return unpacked;

    const ExchangeStep& step = exchange ? exchange : ExchangeStep(exchange_files);
    std::vector<std::string> done;
    for (auto name : names) {
        std::string file(name);
        if (int error = step(staging->fd(), program_fd.get(), file); error != 0) {
            for (auto back = done.rbegin(); back != done.rend(); ++back)
                (void)undo_exchange(staging->fd(), program_fd.get(), *back);
            ::fsync(program_fd.get());
            return std::unexpected(fmt::format("cannot put {} in place: {}", file, errno_text(error)));
        }
        done.push_back(file);
    }
    ::fsync(program_fd.get());
    return {};
}

std::expected<void, std::string> exec_program(const std::filesystem::path& program) {
    const std::string path = program.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
    return std::unexpected(fmt::format("cannot start {}: {}", path, errno_text(errno)));
}

}  // namespace vx::platform::updater
