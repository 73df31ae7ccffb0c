#pragma once
// The `media` address's rules as pure functions: which file a request path names, its content type,
// and which bytes a Range header asks for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vx::media {

inline constexpr std::uint64_t kOpenEndedRangeCap = 8'388'608;  // bytes of an "a-" range
inline constexpr std::uint64_t kRangeCap = 67'108'864;          // bytes of any other range

struct WallpaperPath {
    std::string name;  // the catalogue name, compared exactly
};
struct MediaPath {
    std::string name;  // the whole path, checked as a media name
};

// The request path without its leading "/"s, used verbatim (nothing is percent-decoded):
// "wallpapers/<name>" or "wallpapers%2F<name>" (upper-case hex only) name a wallpaper, anything else a
// media file.
std::variant<WallpaperPath, MediaPath> classify_request_path(std::string_view path);

// By the file name's extension, lower-cased; nothing for an extension outside the table.
std::optional<std::string_view> content_type_by_extension(std::string_view file_name);

// By the first (up to 12) bytes of the file.
std::string_view sniff_content_type(std::string_view first_bytes);

struct WholeFile {};
struct ByteRange {
    std::uint64_t start;
    std::uint64_t end;  // inclusive
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct Unsatisfiable {};
using RangePlan = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// What a Range header asks of a file of `length` bytes: the whole file (no usable header), one range
// covering every satisfiable piece (capped), or nothing satisfiable. Several ranges are never served
// apart.
RangePlan plan_range(std::optional<std::string_view> header, std::uint64_t length);

}  // namespace vx::media
