// `clipboard_copy_media` and `clipboard_copy_picture`: a shared copy of the capture goes on the
// clipboard as a file, and a PNG also as a picture. `clipboard_read_pasted`: what a paste would bring
// in, read here because the web view hands its pages neither pasted pictures nor copied files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include <fmt/format.h>

#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/names.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/exchange/share.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/text.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/shell/shell.hpp"

namespace vx::exchange {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Only the first 8 bytes are read: the picture's bytes reach the clipboard when a paste asks for them.
Result<bool> starts_as_png(const fs::path& file) {
    auto fd = media::open_regular(file);
    if (!fd) return std::unexpected(os_failure(fd.error()));
    unsigned char head[8];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t read = ::read(fd->get(), head + got, sizeof head - got);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::unexpected(os_failure(errno));
        if (read == 0) return false;
        got += static_cast<std::size_t>(read);
    }
    return std::memcmp(head, kPngSignature, sizeof head) == 0;
}

// The clipboard belongs to the GTK thread: the offer is posted there and awaited.
Result<void> write_clipboard(App& app, std::string_view label, const fs::path& copy, bool offer_png) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (!shell) return std::unexpected(platform::shell::shell_failure(fmt::format("window not found: {}", label)));
    if (!shell->exists(label))
        return std::unexpected(platform::shell::shell_failure(fmt::format("window not found: {}", label)));
    auto done = std::make_shared<std::promise<bool>>();
    auto offered = done->get_future();
    if (!shell->post([done, copy, offer_png] { done->set_value(platform::clipboard::offer_file(copy, offer_png)); })) {
        return std::unexpected(platform::shell::shell_failure(platform::shell::loop_gone_text()));
    }
    bool accepted = false;
    try {
        accepted = offered.get();
    } catch (const std::future_error&) {
        // The loop ended before it ran the task.
        return std::unexpected(platform::shell::shell_failure(platform::shell::loop_gone_text()));
    }
    if (!accepted) {
        return std::unexpected(
            failure(FailureKind::invalid, fmt::format("the clipboard refused the file: {}", media::path_text(copy))));
    }
    return {};
}

Outcome copy_to_clipboard(Invocation& in, media::MediaDir& dir, bool as_picture) {
    auto copy = VX_TRY(stage_share_copy(dir, in.text("name"), in.text("fileName")));
    bool png = false;
    if (as_picture) {
        auto is_png = VX_TRY(starts_as_png(copy));
        png = is_png;
    }
    VX_TRY_VOID(write_clipboard(in.app(), in.label(), copy, png));
    return Json(nullptr);
}

// The clipboard's owner answers within GTK's own selection time-out; this only ends a wait on a loop
// that stopped turning.
constexpr auto kPasteReadLimit = std::chrono::seconds(60);

// The name a pasted picture is brought in under, the name it has when a page receives it as a file.
constexpr std::string_view kPastedPictureName = "image.png";

Result<platform::clipboard::Pasted> read_clipboard(App& app, std::string_view label) {
    auto shell = app.states().find<platform::shell::Shell>();
    if (!shell || !shell->exists(label))
        return std::unexpected(platform::shell::shell_failure(fmt::format("window not found: {}", label)));
    auto done = std::make_shared<std::promise<platform::clipboard::Pasted>>();
    auto pasted = done->get_future();
    if (!shell->post([done] {
            platform::clipboard::read_pasted(
                [done](platform::clipboard::Pasted what) { done->set_value(std::move(what)); });
        })) {
        return std::unexpected(platform::shell::shell_failure(platform::shell::loop_gone_text()));
    }
    try {
        if (pasted.wait_for(kPasteReadLimit) != std::future_status::ready)
            return std::unexpected(failure(FailureKind::io, "the clipboard did not answer"));
        return pasted.get();
    } catch (const std::future_error&) {
        return std::unexpected(platform::shell::shell_failure(platform::shell::loop_gone_text()));
    }
}

// The picture goes alone into a fresh private folder of the temporary folder, under a fixed name: nothing
// from the clipboard chooses where it is written.
Result<fs::path> write_pasted_picture(std::string_view png) {
    auto target = VX_TRY(make_unique_temp_folder(user_temp_folder(), kPastedPictureName));
    media::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) return std::unexpected(os_failure(errno));
    if (auto written = media::write_all(out.get(), png); !written) return std::unexpected(os_failure(written.error()));
    if (::close(out.release()) != 0) return std::unexpected(os_failure(errno));
    return target;
}

// Answers {files: picked files, skipped: names}. Copied files are taken as dropped ones are: a local
// address of a readable regular file with an extension the studio opens; the others are only named.
Outcome clipboard_read_pasted(Invocation& in, Picked& picked) {
    auto pasted = VX_TRY(read_clipboard(in.app(), in.label()));
    std::vector<PickedFile> files;
    Json skipped = Json::array();
    auto take = [&](const fs::path& path) -> Result<void> {
        if (!has_openable_extension(path) || ::access(path.c_str(), R_OK) != 0) {
            skipped.push_back(file_name_text(path));
            return {};
        }
        auto file = VX_TRY(allow_picked_path(in.app(), picked, path));
        if (file) files.push_back(std::move(*file));
        else skipped.push_back(file_name_text(path));
        return {};
    };
    for (const auto& uri : pasted.file_uris) {
        auto path = local_file_uri_path(uri);
        if (!path) continue;
        VX_TRY_VOID(take(*path));
    }
    if (pasted.file_uris.empty() && !pasted.png.empty()) {
        auto written = VX_TRY(write_pasted_picture(pasted.png));
        VX_TRY_VOID(take(written));
    }
    return Json{{"files", picked_files_json(files)}, {"skipped", std::move(skipped)}};
}

}  // namespace

void bind_clipboard_commands(App& app) {
    app.commands().bind("clipboard_copy_media",
                        with_state<media::MediaDir>("dir", [](Invocation& in, media::MediaDir& dir) {
                            return copy_to_clipboard(in, dir, false);
                        }));
    app.commands().bind("clipboard_copy_picture",
                        with_state<media::MediaDir>("dir", [](Invocation& in, media::MediaDir& dir) {
                            return copy_to_clipboard(in, dir, true);
                        }));
    app.commands().bind("clipboard_read_pasted", with_state<Picked>("picked", clipboard_read_pasted));
}

}  // namespace vx::exchange
