// `clipboard_copy_media` and `clipboard_copy_picture`: a shared copy of the capture goes on the
// clipboard as a file, and a PNG also as a picture.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include <fmt/format.h>

#include "desktop/src/exchange/bindings.hpp"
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
    auto copy = stage_share_copy(dir, in.text("name"), in.text("fileName"));
    if (!copy) return refuse(copy.error());
    bool png = false;
    if (as_picture) {
        auto is_png = starts_as_png(*copy);
        if (!is_png) return refuse(is_png.error());
        png = *is_png;
    }
    if (auto written = write_clipboard(in.app(), in.label(), *copy, png); !written) return refuse(written.error());
    return Json(nullptr);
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
}

}  // namespace vx::exchange
