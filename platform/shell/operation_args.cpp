/*
 * Parses the JSON text of an operation into an object, then reads single fields from it as checked
 * C++ values. The field readers at the bottom answer nothing for a field that is absent or has the
 * wrong type. The composite readers build on them and turn that into a refusal carrying the text
 * from `missing`. Apart from the constant edit table nothing is shared, so the readers can be
 * called in any order once the body is parsed.
 */
#include "platform/shell/operation_args.hpp"

#include <cctype>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "common/wire/strict_json.hpp"

namespace vx::platform::shell {
namespace {

// The lower bound is tested before rounding, so with a lowest of 1 a width of 0.6 is refused
// although it would round to 1.
std::optional<int> pixels_in(const Json& body, std::string_view key, double lowest) {
    auto value = number_field(body, key);
    if (!value || *value < lowest) return std::nullopt;
    return whole_pixels(*value);
}

// WebKit's names of its editing commands (WEBKIT_EDITING_COMMAND_*).
constexpr EditItem kEditItems[] = {
    {"cut", "Cut", "Cut"},
    {"copy", "Copy", "Copy"},
    {"paste", "Paste", "Paste"},
    {"select_all", "Select All", "SelectAll"},
};

}  // namespace

std::string missing(std::string_view key) { return fmt::format("missing or mistyped field `{}`", key); }

Checked<Json> read_operation_body(std::string_view text) {
    // Empty text counts as an object without fields, so an operation without arguments needs no
    // body.
    if (text.empty()) return Json::object();
    auto body = wire::parse_strict(text);
    if (!body || !body->is_object()) return std::unexpected(Refused{"the body is not a JSON object"});
    return std::move(*body);
}

std::optional<std::string> text_field(const Json& body, std::string_view key) {
    auto found = body.find(key);
    if (found == body.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<double> number_field(const Json& body, std::string_view key) {
    auto found = body.find(key);
    if (found == body.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Absent, mistyped and false all read as false: neither 1 nor the string "true" sets a flag.
bool flag(const Json& body, std::string_view key) {
    auto found = body.find(key);
    return found != body.end() && found->is_boolean() && found->get<bool>();
}

// An absent level means info, while a present but unusable one gives nothing. Numbers run from 1
// (trace) to 5 (err), so 4 picks index 3, warn. A fractional number such as 3.0 is not an integer
// and is refused.
std::optional<spdlog::level::level_enum> log_level(const Json& body) {
    auto found = body.find("level");
    if (found == body.end()) return spdlog::level::info;
    if (found->is_number_integer()) {
        static constexpr spdlog::level::level_enum by_number[] = {
            spdlog::level::trace, spdlog::level::debug, spdlog::level::info, spdlog::level::warn, spdlog::level::err};
        auto number = found->get<long long>();
        if (number < 1 || number > 5) return std::nullopt;
        return by_number[number - 1];
    }
    if (!found->is_string()) return std::nullopt;
    auto level = spdlog::level::from_str(found->get<std::string>());
    // spdlog answers `off` for a name it doesn't know, so unknown names and "off" itself are both
    // refused.
    if (level == spdlog::level::off) return std::nullopt;
    return level;
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // The cast matters: isalnum is undefined for a negative char, which bytes above 127 can
        // be.
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The range is checked before the
// cast, since converting a double that int cannot hold is undefined.
std::optional<int> whole_pixels(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double rounded = std::round(value);
    if (rounded < -kMaxPixels || rounded > kMaxPixels) return std::nullopt;
    return static_cast<int>(rounded);
}

Checked<PixelSize> read_size(const Json& body) {
    auto width = pixels_in(body, "width", 1);
    auto height = pixels_in(body, "height", 1);
    if (!width || !height) return std::unexpected(Refused{missing("width/height")});
    return PixelSize{*width, *height};
}

Checked<PixelPoint> read_position(const Json& body) {
    auto x = pixels_in(body, "x", -kMaxPixels);
    auto y = pixels_in(body, "y", -kMaxPixels);
    if (!x || !y) return std::unexpected(Refused{missing("x/y")});
    return PixelPoint{*x, *y};
}

// A successful empty result means the field was absent or null; a wrong type or a value outside 0
// to 100 is a refusal instead.
Checked<std::optional<double>> read_progress(const Json& body) {
    auto found = body.find("progress");
    if (found == body.end() || found->is_null()) return std::nullopt;
    auto percent = number_field(body, "progress");
    if (!percent || !(*percent >= 0 && *percent <= 100)) return std::unexpected(Refused{missing("progress")});
    return percent;
}

// One malformed entry refuses the whole list. An extension "png" becomes the pattern "*.png", and
// an entry without a name is called "Files".
Checked<std::vector<FileFilter>> read_filters(const Json& body) {
    std::vector<FileFilter> filters;
    auto found = body.find("filters");
    if (found == body.end() || found->is_null()) return filters;
    auto mistyped = std::unexpected(Refused{missing("filters")});
    if (!found->is_array()) return mistyped;
    for (const auto& entry : *found) {
        if (!entry.is_object()) return mistyped;
        auto name = entry.find("name");
        if (name != entry.end() && !name->is_string()) return mistyped;
        auto extensions = entry.find("extensions");
        if (extensions == entry.end() || !extensions->is_array()) return mistyped;
        FileFilter filter{name != entry.end() ? name->get<std::string>() : "Files", {}};
        for (const auto& extension : *extensions) {
            if (!extension.is_string()) return mistyped;
            filter.patterns.push_back("*." + extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// An existing folder is used whole, with no name. Otherwise "/home/a/new.txt" gives the folder
// "/home/a" if that exists, and the name "new.txt" only when saving.
DialogStart dialog_start(const std::string& default_path, bool saving) {
    auto is_folder = [](const std::filesystem::path& path) {
        // The error_code overload makes an unreadable path count as no folder rather than throw.
        std::error_code error;
        return std::filesystem::is_directory(path, error);
    };
    std::filesystem::path where(default_path);
    if (is_folder(where)) return {default_path, std::nullopt};
    DialogStart start;
    if (where.has_parent_path() && is_folder(where.parent_path())) start.folder = where.parent_path().string();
    if (saving && where.has_filename()) start.name = where.filename().string();
    return start;
}

bool path_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

// The pointer refers to the static table and stays valid; an unknown name gives null.
const EditItem* edit_item(std::string_view name) {
    for (const auto& item : kEditItems) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

// Nothing means every entry is acceptable, which includes an empty array; otherwise the first bad
// entry is described.
std::optional<std::string> menu_items_problem(const Json& items) {
    if (!items.is_array()) return missing("items");
    for (const auto& item : items) {
        auto kind = item.is_object() ? text_field(item, "kind") : std::nullopt;
        if (kind == "separator") continue;
        // A missing `item` becomes "", which matches no table entry and so falls through to the
        // refusal.
        if (kind == "predefined" && edit_item(text_field(item, "item").value_or(""))) continue;
        if (kind == "item" && text_field(item, "id") && text_field(item, "label")) continue;
        return fmt::format("not a menu item: {}", item.dump());
    }
    return std::nullopt;
}

}  // namespace vx::platform::shell
