// The studio's commands for files from outside the library: `file_pick`, `file_take_opened`,
// `file_import`, and the sound-track probe `media_has_audio`.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "desktop/src/exchange/bindings.hpp"
#include "desktop/src/exchange/dialogs.hpp"
#include "desktop/src/exchange/names.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/exchange/placing.hpp"
#include "desktop/src/exchange/sound_probe.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/names.hpp"

namespace vx::exchange {
namespace {

struct PickKind {
    std::string_view word;
    std::string_view title;
    std::string_view filter_name;
    std::vector<std::string> extensions;
};

const std::array<PickKind, 5>& pick_kinds() {
    static const std::array<PickKind, 5> kinds{{
        {"image", "Choose a Picture", "Images", {"png", "jpg", "jpeg", "gif", "webp"}},
        {"audio", "Choose a Sound", "Audio", {"mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac"}},
        {"video", "Choose a Video", "Videos", {"mp4", "mov", "m4v", "webm"}},
        {"media",
         "Open a Video or Picture",
         "Videos and images",
         {"mp4", "mov", "m4v", "webm", "png", "jpg", "jpeg", "gif", "webp"}},
        {"subtitles", "Choose Subtitles", "Subtitles", {"srt", "vtt"}},
    }};
    return kinds;
}

const PickKind* find_pick_kind(std::string_view word) {
    for (const auto& kind : pick_kinds()) {
        if (kind.word == word) return &kind;
    }
    return nullptr;
}

std::optional<std::string> check_pick_kind(const Json& value) {
    if (find_pick_kind(value.get<std::string>())) return std::nullopt;
    return fmt::format("unknown variant `{}`, expected one of `image`, `audio`, `video`, `media`, `subtitles`",
                       value.get<std::string>());
}

Outcome file_pick(Invocation& in, Picked& picked) {
    const auto* kind = find_pick_kind(in.text("kind"));
    auto dialogs = in.app().states().find<FileDialogs>();
    if (!dialogs) return std::unexpected(unmanaged_state(in, "dialog"));
    OpenDialogSpec spec{.title = std::string(kind->title),
                        .filter_name = std::string(kind->filter_name),
                        .extensions = kind->extensions,
                        .multiple = in.optional_boolean("multiple").value_or(false)};
    auto chosen = dialogs->choose_files(in.label(), spec);
    if (!chosen) return refuse(failure(FailureKind::invalid, fmt::format("open panel: {}", chosen.error().message)));
    std::vector<PickedFile> files;
    for (const auto& path : *chosen) {
        auto file = VX_TRY(allow_picked_path(in.app(), picked, path));
        if (file) files.push_back(std::move(*file));
    }
    return picked_files_json(files);
}

// The partial file of an import is the target's name followed by ".partial"; imports into one target
// take turns, so each writes the partial file alone.
media::SysValue<std::uint64_t> import_file_blocking(const fs::path& source, const fs::path& target) {
    // The person picked this file, perhaps through a link of their own.
    auto from = VX_TRY(media::open_regular(source, media::Links::followed));
    const fs::path partial = target.native() + ".partial";
    media::UniqueFd to(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!to) return std::unexpected(errno);
    auto copied = copy_descriptor(from.get(), to.get());
    if (!copied) return copied;
    if (::close(to.release()) != 0) return std::unexpected(errno);
    if (::rename(partial.c_str(), target.c_str()) != 0) return std::unexpected(errno);
    return copied;
}

Outcome file_import(Invocation& in, Picked& picked) {
    auto dir = in.app().states().find<media::MediaDir>();
    if (!dir) return std::unexpected(unmanaged_state(in, "dir"));
    const auto token = in.text("token");
    auto source = picked.find(token);
    if (!source) return refuse(failure(FailureKind::invalid, fmt::format("not a picked file: {}", token)));
    auto target = VX_TRY(media::check_media_name(*dir, in.text("name")));
    auto lock = picked.import_lock(target);
    std::lock_guard turn(*lock);
    auto copied = import_file_blocking(*source, target);
    if (!copied) return refuse(os_failure(copied.error()));
    return Json(*copied);
}

// Subtitle files dropped on the video editor become a footage's transcript.
bool has_subtitle_extension(const fs::path& path) {
    const auto* kind = find_pick_kind("subtitles");
    const auto extension = text::to_lower_ascii(path.extension().string());
    return kind && extension.size() > 1 &&
           std::ranges::find(kind->extensions, std::string_view(extension).substr(1)) != kind->extensions.end();
}

// A file dropped on a window whose bytes the page could not read: registered like a picked file. Only a
// local address of a regular file with one of the openable or subtitle extensions is taken, so the command
// cannot be used to reach other files.
Outcome file_dropped(Invocation& in, Picked& picked) {
    auto path = local_file_uri_path(in.text("uri"));
    if (!path) return refuse(failure(FailureKind::invalid, "not a local file address"));
    if (!has_openable_extension(*path) && !has_subtitle_extension(*path)) return Json(nullptr);
    auto file = VX_TRY(allow_picked_path(in.app(), picked, *path));
    if (!file) return Json(nullptr);
    return picked_file_json(*file);
}

Outcome media_has_audio(Invocation& in, media::MediaDir& dir) {
    auto path = VX_TRY(media::resolve_media_path(dir, in.text("name")));
    const auto has_audio = has_audio_blocking(path);
    if (!has_audio) return Json(nullptr);
    return Json(*has_audio);
}

}  // namespace

void bind_file_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("file_pick", with_state<Picked>("picked", file_pick), {{"kind", check_pick_kind}});
    commands.bind("file_take_opened", with_state<Opened>("opened", [](Invocation&, Opened& opened) -> Outcome {
                      auto files = opened.take();
                      return opened_json(files, opened.take_refused());
                  }));
    commands.bind("file_import", with_state<Picked>("picked", file_import));
    commands.bind("file_dropped", with_state<Picked>("picked", file_dropped));
    commands.bind("media_has_audio", with_state<media::MediaDir>("dir", media_has_audio));
}

}  // namespace vx::exchange
