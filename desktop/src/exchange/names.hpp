#pragma once
// The name rules of files that leave the library: a page's file name made one safe plain name, header
// values undone from percent-encoding, the next free name in a folder, and the partial name a file is
// written under before it takes its place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::exchange {

namespace fs = std::filesystem;

inline constexpr std::string_view kFallbackFileName = "vestrolux-download";
// A file name holds 255 bytes; 200 leave room for " (n)" and ".partial".
inline constexpr std::size_t kMaxFileNameChars = 200;
inline constexpr std::size_t kMaxFileNameBytes = 200;

// Slashes, backslashes, colons and control characters become "-", white space around the name and
// dots in front go, an empty result becomes "vestrolux-download", and at most 200 characters and 200
// bytes are kept (cut on a character boundary). Bytes that are not UTF-8 count as U+FFFD.
std::string sanitize_file_name(std::string_view text);

// "%XX" with two hexadecimal digits becomes that byte; anything else stays; the result is UTF-8 with
// U+FFFD for invalid sequences.
std::string percent_decode_header(std::string_view text);

// The name split at its last dot, unless that dot is its first character: ("archive.tar", ".gz").
struct NameParts {
    std::string_view stem;
    std::string_view extension;  // with its dot; empty when there is none
};
NameParts split_extension(std::string_view name);

// "<stem> (n)<extension>" for n = 2, 3, ...
std::string numbered_name(std::string_view name, std::uint32_t n);

// The first of name, "stem (2).ext", "stem (3).ext", … that the folder does not hold (nothing at the
// path, links not followed). The name is not reserved: writers create it exclusively.
fs::path free_export_name(const fs::path& folder, std::string_view name);

// Where a save is written before its rename: the extension followed by ".partial" ("clip.mp4" →
// "clip.mp4.partial"; "README" → "README.download.partial", as is an extension that is not UTF-8).
fs::path export_partial_path(const fs::path& target);

// The hidden partial file of a save written in pieces: ".clip.mp4.partial.save-3" for save "save-3",
// so that two saves of one name never share a partial file.
fs::path save_partial_path(const fs::path& target, std::string_view save_id);
// Whether a file name is one `save_partial_path` gives: what an interrupted save leaves behind.
bool is_save_partial_name(std::string_view name);

// Removes the partial files of saves that never finished (the last run ended during them) from
// `folder`: only regular files of this user with the names saves give them. Answers how many went.
unsigned remove_save_leftovers(const fs::path& folder);

// The kinds of notice a saved file can announce, with their words and titles.
enum class ExportNoticeKind { video, frame, screenshot, screenshots, subtitles, saved_recording, saved_screenshot };

std::string_view notice_title(ExportNoticeKind kind);
// `x-announce` of `download_save`; exact words, letter case included.
std::optional<ExportNoticeKind> download_notice_kind(std::string_view word);
// `announce` of `media_export`.
std::optional<ExportNoticeKind> export_notice_kind(std::string_view word);

// The path a dropped file's address names: "file://", an empty host or "localhost", then an absolute
// percent-encoded path. Anything else (another host or scheme, a query or fragment, a cut-short escape, a
// NUL) gives nullopt, so a page can name only a file on this machine.
std::optional<fs::path> local_file_uri_path(std::string_view uri);

// The last component of a path as text (U+FFFD for bytes that are not UTF-8); empty when none.
std::string file_name_text(const fs::path& path);

}  // namespace vx::exchange
