/*
 * Works out from strings alone how a request is to be answered: whether its path means a wallpaper
 * or a media file, which content type fits, and which bytes to send. For ranges, `plan_range` cuts
 * the header at commas, has `read_piece` judge each part against the file's length, and merges the
 * usable ones into a single capped range. Nothing is opened and no state is kept, so the functions
 * can be called in any order.
 */
#include "desktop/src/media/protocol.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "desktop/src/media/text.hpp"

namespace vx::media {
namespace {

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

// Extensions must be lower case here, as the name's extension is lowered before the comparison.
// The count must match the rows: a spare blank row would match a name ending in ".".
constexpr std::array<TypeByExtension, 13> kTypes{{
    {"webm", "video/webm"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"webp", "image/webp"},
    {"json", "application/json"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"m4a", "audio/mp4"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

std::string_view trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Digits with one optional leading "+"; nothing for anything else or an overflow.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number above the 64-bit range, such as 18446744073709551616, ends here as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_visible_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

// Both ends are inclusive: 0 to 99 is 100 bytes. `open_ended` marks the form "500-", which gets a
// different cap.
struct Piece {
    std::uint64_t start;
    std::uint64_t end;
    bool open_ended;
};

// One piece of the list: a range, nothing (skipped), or the whole header unusable.
struct Skipped {};
struct Unusable {};
// `length` must not be 0, or `length - 1` would wrap; `plan_range` returns before that.
std::variant<Piece, Skipped, Unusable> read_piece(std::string_view text, std::uint64_t length) {
    text = trim(text);
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return Unusable{};
    const auto left = trim(text.substr(0, dash));
    const auto right = trim(text.substr(dash + 1));
    Piece piece{};
    if (left.empty()) {
        if (right.empty()) return Unusable{};
        auto last = parse_number(right);
        if (!last) return Unusable{};
        // "-0" asks for the last zero bytes: well formed, but nothing to send.
        if (*last == 0) return Skipped{};
        // The last N bytes: "-500" of 1000 gives 500 to 999, and "-2000" gives the whole file, 0
        // to 999.
        piece = {*last <= length ? length - *last : 0, length - 1, false};
    } else {
        auto start = parse_number(left);
        if (!start) return Unusable{};
        if (right.empty()) {
            piece = {*start, length - 1, true};
        } else {
            auto end = parse_number(right);
            // Compared before the end is cut to the file, so "5-3" is malformed whatever the
            // length.
            if (!end || *end < *start) return Unusable{};
            piece = {*start, std::min(*end, length - 1), false};
        }
    }
    // Also drops pieces whose cut end fell below their start: "1200-1300" of 1000 bytes became
    // 1200 to 999.
    if (piece.start >= length) return Skipped{};
    return piece;
}

}  // namespace

std::variant<WallpaperPath, MediaPath> classify_request_path(std::string_view path) {
    constexpr std::string_view plain = "wallpapers/";
    // Matches only the upper-case "%2F". What follows either prefix is passed on undecoded.
    constexpr std::string_view escaped = "wallpapers%2F";
    if (path.starts_with(plain)) return WallpaperPath{std::string(path.substr(plain.size()))};
    if (path.starts_with(escaped)) return WallpaperPath{std::string(path.substr(escaped.size()))};
    return MediaPath{std::string(path)};
}

std::optional<std::string_view> content_type_by_extension(std::string_view file_name) {
    // The last dot counts: "a.b.MP4" gives "mp4", so "video/mp4".
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(file_name.substr(dot + 1));
    if (lossy_utf8(extension) != extension) return std::nullopt;
    std::ranges::transform(extension, extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    for (const auto& [known, type] : kTypes) {
        if (known == extension) return type;
    }
    return std::nullopt;
}

std::string_view sniff_content_type(std::string_view bytes) {
    const auto n = bytes.size();
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (n >= 3 && bytes.starts_with("ID3")) return "audio/mpeg";
    // Eleven set bits open an MPEG audio frame; the bits under 0x06 are its layer, 0 in AAC
    // streams. FF FB gives 2, so MPEG; FF F1 gives 0, so AAC.
    if (n >= 2 && b(0) == 0xFF && b(1) >= 0xE0) return (b(1) & 0x06) != 0 ? "audio/mpeg" : "audio/aac";
    if (n >= 4 && bytes.starts_with("OggS")) return "audio/ogg";
    if (n >= 4 && bytes.starts_with("fLaC")) return "audio/flac";
    // RIFF holds other formats too, so the form name at byte 8 decides.
    if (n >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WAVE") return "audio/wav";
    // An MP4 file begins with a four-byte box size, so its mark stands at byte 4 and the brand at
    // byte 8.
    if (n >= 8 && bytes.substr(4, 4) == "ftyp")
        return n >= 11 && bytes.substr(8, 3) == "M4A" ? "audio/mp4" : "video/mp4";
    return "application/octet-stream";
}

// A header that cannot be understood is ignored and the whole file planned; `Unsatisfiable` is
// kept for a byte range that selects nothing in this file.
RangePlan plan_range(std::optional<std::string_view> header, std::uint64_t length) {
    if (!header || !is_visible_ascii(*header)) return WholeFile{};
    const auto text = trim(*header);
    constexpr std::string_view unit = "bytes=";
    if (text.size() < unit.size() || !text.starts_with(unit)) return WholeFile{};
    if (length == 0) return Unsatisfiable{};
    std::optional<Piece> covering;
    std::string_view rest = text.substr(unit.size());
    for (;;) {
        const auto comma = rest.find(',');
        auto read = read_piece(rest.substr(0, comma), length);
        // One malformed piece discards those already merged. A trailing comma does so too, as it
        // leaves an empty last piece.
        if (std::holds_alternative<Unusable>(read)) return WholeFile{};
        if (const auto* piece = std::get_if<Piece>(&read)) {
            if (!covering) {
                covering = *piece;
            } else {
                // The result is one span, gaps included: "0-99,500-599" becomes 0 to 599.
                covering->start = std::min(covering->start, piece->start);
                covering->end = std::max(covering->end, piece->end);
                covering->open_ended = covering->open_ended || piece->open_ended;
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (!covering) return Unsatisfiable{};
    const auto cap = covering->open_ended ? kOpenEndedRangeCap : kRangeCap;
    // The end is inclusive, hence the -1: a cap of 100 from byte 50 ends at 149.
    return ByteRange{covering->start, std::min(covering->end, covering->start + cap - 1)};
}

}  // namespace vx::media
