/*
 * Makes private copies of captures for other programs to read. stage_share_copy finds the source
 * and cleans the new name, then copy_to_temp_folder creates a fresh random folder and copies the
 * content into it through copy_descriptor. The share commands bound at the end use none of this:
 * they check their input and refuse.
 */
#include "desktop/src/exchange/share.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/names.hpp"
#include "desktop/src/exchange/placing.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/start_duties.hpp"

namespace vx::exchange {
namespace {

constexpr std::string_view kShareUnsupported = "Sharing with other apps is not available on Linux.";
constexpr std::string_view kShareFallbackName = "vestrolux-share";
// Fresh folders are drawn until one is new; a few clashes in a row would mean the random source is broken.
constexpr int kFolderAttempts = 8;

Result<std::array<std::uint8_t, 16>> random_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop continues from `got` until all 16
    // are there; a signal only repeats the call.
    while (got < bytes.size()) {
        const ssize_t read = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0)
            return std::unexpected(
                failure(FailureKind::invalid,
                        fmt::format("could not retrieve random bytes for uuid: {}", media::error_text(errno))));
        got += static_cast<std::size_t>(read);
    }
    return bytes;
}

// Both share commands check what they were given, then answer that Linux has no share sheet; nothing
// is copied or made.
Outcome share_media(Invocation& in, media::MediaDir& dir) {
    // The resolved path is dropped. The call is here so that a bad name fails with its own error
    // before the general refusal.
    VX_TRY_VOID(media::resolve_media_path(dir, in.text("name")));
    return refuse(failure(FailureKind::unsupported, std::string(kShareUnsupported)));
}

Outcome share_file(Invocation& in) {
    if (!in.has_raw_body()) return refuse(failure(FailureKind::invalid, "share_file takes a raw body"));
    return refuse(failure(FailureKind::unsupported, std::string(kShareUnsupported)));
}

}  // namespace

fs::path user_temp_folder() {
    // An unset, empty or relative TMPDIR falls through to /tmp.
    if (const char* temp = std::getenv("TMPDIR"); temp && *temp == '/') return temp;
    return "/tmp";
}

std::string uuid_text(const std::array<std::uint8_t, 16>& random) {
    auto bytes = random;
    // The high four bits become the version, 4, and the low four stay random: 0xAB turns into
    // 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the UUID variant: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 group the digits 8-4-4-4-12: 32 digits and 4 hyphens
        // make 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

Result<fs::path> make_unique_temp_folder(const fs::path& base, std::string_view file_name) {
    std::error_code error;
    // The error is not checked here: if the base is still missing, mkdir below fails and its errno
    // is reported.
    fs::create_directories(base, error);
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        const auto random = VX_TRY(random_bytes());
        const auto folder = base / (std::string(media::kSharePrefix) + uuid_text(random));
        // Private to this user: other users on the machine must not read what the person shares.
        if (::mkdir(folder.c_str(), 0700) == 0) return folder / std::string(file_name);
        // Only a name clash is worth another UUID; a full disk or missing permission would fail
        // the same way again.
        if (errno != EEXIST) return std::unexpected(os_failure(errno));
    }
    return std::unexpected(os_failure(EEXIST));
}

Result<fs::path> copy_to_temp_folder(const fs::path& source, std::string_view clean_name) {
    auto target = VX_TRY(make_unique_temp_folder(user_temp_folder(), clean_name));
    auto from = media::open_regular(source);
    if (!from) return std::unexpected(os_failure(from.error()));
    // The copy is readable and writable by its owner alone, and O_EXCL makes sure this call
    // creates it.
    media::UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!to) return std::unexpected(os_failure(errno));
    if (auto copied = copy_descriptor(from->get(), to.get()); !copied)
        return std::unexpected(os_failure(copied.error()));
    // Closed by hand because a late write error would be lost in the destructor; the path is
    // answered only after the close succeeds.
    if (::close(to.release()) != 0) return std::unexpected(os_failure(errno));
    return target;
}

Result<fs::path> stage_share_copy(const media::MediaDir& dir, std::string_view name, std::string_view file_name) {
    // `name` finds the capture, while `file_name` only decides what the receiving program sees.
    const auto source = VX_TRY(media::resolve_media_path(dir, name));
    return copy_to_temp_folder(source, sanitize_file_name(file_name));
}

void bind_share_commands(App& app) {
    app.commands().bind("share_media", with_state<media::MediaDir>("media", share_media));
    app.commands().bind("share_file", share_file);
}

}  // namespace vx::exchange
