// `media_write`: a media file built from raw-body pieces in "<name>.partial", made visible by "commit".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "desktop/src/media/bindings.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/text.hpp"

namespace vx::media {
namespace {

// O_NOFOLLOW: a link put in the captures folder under a partial name must not redirect the bytes.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;

SysResult write_file(const fs::path& path, int flags, std::string_view body, std::uint64_t* size_after) {
    UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd) return std::unexpected(errno);
    if (auto written = write_all(fd.get(), body); !written) return written;
    if (size_after) {
        struct stat info{};
        if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
        *size_after = static_cast<std::uint64_t>(info.st_size);
    }
    if (::close(fd.release()) != 0) return std::unexpected(errno);
    return {};
}

Outcome media_write(Invocation& in, MediaDir& dir) {
    auto name = visible_header(in, "x-name");
    if (!name) return refuse(failure(FailureKind::invalid, "x-name header missing"));
    const std::string_view mode = visible_header(in, "x-mode").value_or("create");
    auto target = check_media_name(dir, *name);
    if (!target) return refuse(target.error());
    if (!in.has_raw_body() && !in.has_null_payload()) {
        return refuse(failure(FailureKind::invalid, "media_write takes a raw body"));
    }
    const std::string_view body = in.body();
    const fs::path partial = target->native() + std::string(kPartialSuffix);
    auto answer = [&]() -> SysValue<std::uint64_t> {
        if (mode == "create") {
            if (auto done = write_file(partial, kCreateFlags, body, nullptr); !done)
                return std::unexpected(done.error());
            return body.size();
        }
        if (mode == "append") {
            std::uint64_t size = 0;
            if (auto done = write_file(partial, kAppendFlags, body, &size); !done) return std::unexpected(done.error());
            return size;
        }
        // commit: the final rename replaces an older file of the name on purpose.
        if (!body.empty()) {
            if (auto done = write_file(partial, kAppendFlags, body, nullptr); !done)
                return std::unexpected(done.error());
        }
        if (::rename(partial.c_str(), target->c_str()) != 0) return std::unexpected(errno);
        struct stat info{};
        if (::stat(target->c_str(), &info) != 0) return std::unexpected(errno);
        return static_cast<std::uint64_t>(info.st_size);
    };
    if (mode != "create" && mode != "append" && mode != "commit") {
        return refuse(failure(FailureKind::invalid, fmt::format("unknown x-mode {}", quoted_literal(mode))));
    }
    auto size = answer();
    if (!size) return refuse(os_failure(size.error()));
    return Json(*size);
}

}  // namespace

void bind_write_command(App& app) { app.commands().bind("media_write", with_state<MediaDir>("dir", media_write)); }

}  // namespace vx::media
