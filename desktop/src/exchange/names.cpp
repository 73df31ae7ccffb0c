/*
 * Turns outside text into file names and paths, finds free and partial names beside a target,
 * clears abandoned partial files and maps announcement words to notice kinds. Numbering and
 * partial names both build on split_extension. A save's partial name is made by
 * export_partial_path, then save_partial_path, and is_save_partial_name later recognises it for
 * the clean-up, so a change to one format has to reach all three. Nothing here keeps state between
 * calls.
 */
#include "desktop/src/exchange/names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "desktop/src/media/files.hpp"

namespace vx::exchange {
namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The marks, embeddings, overrides and isolates that reorder text: in a file name they make
// "report\u202Egpj.exe" read as "reportexe.jpg".
bool is_bidi_control(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Spans the join of two formats: the ".partial" that ends an export partial name, the dot
// save_partial_path adds, and the "save-" that begins the save's id.
constexpr std::string_view kSaveMark = ".partial.save-";

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct Notice {
    ExportNoticeKind kind;
    std::string_view title;
    std::string_view download_word;
    std::string_view export_word;  // empty: media_export has no word for it
};

// The rows stand in the order of ExportNoticeKind, because notice_title uses the enum value as an
// index: saved_recording is 5 and finds "Recording saved". A new kind needs its row at the same
// position and a larger array size.
constexpr std::array<Notice, 7> kNotices{{
    {ExportNoticeKind::video, "Video exported", "video", ""},
    {ExportNoticeKind::frame, "Frame exported", "frame", ""},
    {ExportNoticeKind::screenshot, "Screenshot exported", "screenshot", ""},
    {ExportNoticeKind::screenshots, "Screenshots exported", "screenshots", ""},
    {ExportNoticeKind::subtitles, "Subtitles exported", "subtitles", ""},
    {ExportNoticeKind::saved_recording, "Recording saved", "saved-recording", "recording"},
    {ExportNoticeKind::saved_screenshot, "Screenshot saved", "saved-screenshot", "screenshot"},
}};

// Uses lstat, so a link whose target is gone still counts as taken.
bool exists_unfollowed(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
    std::vector<char32_t> chars;
    for (std::size_t at = 0; at < text.size();) {
        const auto step = text::decode_utf8(text, at);
        at += step.length;
        const bool separator = step.code == U'/' || step.code == U'\\' || step.code == U':';
        chars.push_back(separator || is_control(step.code) || is_bidi_control(step.code) ? U'-' : step.code);
    }
    // Tabs and line breaks are control characters and have already become "-", so this trimming
    // does not see them: a tab before "name" gives "-name", while a space there disappears. Dots
    // go from the front but stay at the end.
    std::size_t begin = 0, end = chars.size();
    while (end > begin && is_white_space(chars[end - 1])) --end;
    // Blanks and dots in front both go, so a name of blanks and dots alone is empty.
    while (begin < end && (is_white_space(chars[begin]) || chars[begin] == U'.')) ++begin;
    if (begin == end) return std::string(kFallbackFileName);
    std::string name;
    // Both limits are tested before a whole character is added, so none is cut in half. With
    // three-byte characters, 66 of them make 198 bytes and the next would make 201, so the name
    // ends there.
    for (std::size_t i = begin; i < end && i - begin < kMaxFileNameChars; ++i) {
        std::string one;
        text::append_utf8(one, chars[i]);
        if (name.size() + one.size() > kMaxFileNameBytes) break;
        name += one;
    }
    return name;
}

std::string percent_decode_header(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits have to lie inside the text, so a cut-short "%4" at the end is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = text::hex_value(text[i + 1]);
            const int low = text::hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Converted once all the bytes are there, because one character may span several escapes:
    // "%C3%A9" is two bytes that form a single letter.
    return text::utf8_or_replacement(bytes);
}

// The parts are views into `name`, so the caller must keep that text alive while using them.
// ".profile" has no extension, and "clip." has the extension ".".
NameParts split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The number goes before the last extension: "archive.tar.gz" with 2 gives "archive.tar (2).gz".
std::string numbered_name(std::string_view name, std::uint32_t n) {
    const auto parts = split_extension(name);
    return fmt::format("{} ({}){}", parts.stem, n, parts.extension);
}

fs::path free_export_name(const fs::path& folder, std::string_view name) {
    auto path = folder / fs::path(std::string(name));
    if (!exists_unfollowed(path)) return path;
    for (std::uint32_t n = 2;; ++n) {
        path = folder / fs::path(numbered_name(name, n));
        // The largest number is returned even when taken, which ends the loop before `n` could
        // wrap to 0; the writer's exclusive creation has to catch that case.
        if (!exists_unfollowed(path) || n == UINT32_MAX) return path;
    }
}

fs::path export_partial_path(const fs::path& target) {
    // filename() returns a temporary, so its text is copied into a string that outlives the views
    // split from it.
    const std::string name = target.filename().native();
    const auto parts = split_extension(name);
    const auto extension = parts.extension.empty() ? std::string_view() : parts.extension.substr(1);
    const bool usable = !parts.extension.empty() && text::utf8_or_replacement(extension) == extension;
    const std::string partial = usable ? name + ".partial" : std::string(parts.stem) + ".download.partial";
    return target.parent_path() / partial;
}

fs::path save_partial_path(const fs::path& target, std::string_view save_id) {
    const auto partial = export_partial_path(target).filename().native();
    return target.parent_path() / fmt::format(".{}.{}", partial, save_id);
}

bool is_save_partial_name(std::string_view name) {
    if (!name.starts_with('.')) return false;
    // Searches from the end, so a target whose own name contains the mark is judged by the last
    // one. A mark at position 0, as in ".partial.save-3", has no target name before it and is
    // refused.
    const auto mark = name.rfind(kSaveMark);
    if (mark == std::string_view::npos || mark == 0) return false;
    const auto number = name.substr(mark + kSaveMark.size());
    return !number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
}

// The name does not tell an abandoned partial file from one still being written, so this must run
// while no save is under way in the folder. Files that cannot be unlinked are skipped and not
// counted.
unsigned remove_save_leftovers(const fs::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return 0;
    std::vector<std::string> leftovers;
    (void)media::for_each_entry(folder, [&](const media::FolderEntry& entry) {
        if (entry.type == media::EntryType::regular && entry.owner == ::getuid() && is_save_partial_name(entry.name))
            leftovers.emplace_back(entry.name);
    });
    unsigned removed = 0;
    for (const auto& name : leftovers) {
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

std::string_view notice_title(ExportNoticeKind kind) { return kNotices[static_cast<std::size_t>(kind)].title; }

std::optional<ExportNoticeKind> download_notice_kind(std::string_view word) {
    for (const auto& notice : kNotices) {
        if (notice.download_word == word) return notice.kind;
    }
    return std::nullopt;
}

// The same word can mean different kinds in the two lookups: "screenshot" gives saved_screenshot
// here but screenshot in download_notice_kind. Rows without an export word are passed over.
std::optional<ExportNoticeKind> export_notice_kind(std::string_view word) {
    for (const auto& notice : kNotices) {
        if (!notice.export_word.empty() && notice.export_word == word) return notice.kind;
    }
    return std::nullopt;
}

std::optional<fs::path> local_file_uri_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || text::to_lower_ascii(uri.substr(0, scheme.size())) != scheme) return std::nullopt;
    auto rest = uri.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = text::to_lower_ascii(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = rest.substr(slash);
    // Tested before decoding, so a raw "?" or "#" is refused while a file name holding one can
    // still be given as "%3F" or "%23".
    if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    auto path = text::percent_decode(rest);
    if (!path) return std::nullopt;
    return fs::path(*path);
}

std::string file_name_text(const fs::path& path) { return text::utf8_or_replacement(path.filename().native()); }

}  // namespace vx::exchange
