#pragma once
// Reading the bodies of the page-side shell operations (`POST /shell/<area>/<operation>`), free of GTK so
// every check is tested on its own. A body comes from a page and is read as untrusted: strictly, with
// every member's type checked before it is used.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>
#include <nlohmann/json.hpp>

namespace vx::platform::shell {

using Json = nlohmann::json;

// A refusal the page receives as the shell's own text (400, text/plain).
struct Refused {
    std::string text;
    friend bool operator==(const Refused&, const Refused&) = default;
};

template <class T>
using Checked = std::expected<T, Refused>;

std::string missing(std::string_view key);

// One JSON object; an empty body is `{}`. Read like the pipe's lines: no member twice, nesting at most
// 128 deep, so no later step (writing it out again, freeing it) can run out of stack.
Checked<Json> read_operation_body(std::string_view text);

std::optional<std::string> text_field(const Json& body, std::string_view key);
std::optional<double> number_field(const Json& body, std::string_view key);
bool flag(const Json& body, std::string_view key);  // true only for a present `true`

// A page's log level: the numbers of its records (Trace 1 … Error 5) or a level's name; Info when absent.
std::optional<spdlog::level::level_enum> log_level(const Json& body);

// Event names stay within letters, digits and `-/:_`, as pages and the core name them.
bool valid_event_name(std::string_view name);

// X11 carries window coordinates and sizes in 16 bits.
inline constexpr double kMaxPixels = 32767;

// The one rounding rule for window pixels: to the nearest whole pixel. Nothing for a value that is not
// finite or lies beyond ±kMaxPixels.
std::optional<int> whole_pixels(double value);

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// `{width, height}`, each at least 1; `{x, y}`.
Checked<PixelSize> read_size(const Json& body);
Checked<PixelPoint> read_position(const Json& body);

// `progress`: absent or null hides the bar; otherwise a percentage from 0 to 100.
Checked<std::optional<double>> read_progress(const Json& body);

// One entry of a file dialog's `filters`: `{name?: string, extensions: string[]}`.
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;  // "*.png"
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

Checked<std::vector<FileFilter>> read_filters(const Json& body);

// Where a file dialog opens for its `defaultPath`: in the path when it is a folder, else in its folder, with
// a save dialog's name filled in from the path. Only folders that exist are named: the chooser answers any
// other with an error box of its own, whose nested loop would hold up the program's exit.
struct DialogStart {
    std::optional<std::string> folder;
    std::optional<std::string> name;
    friend bool operator==(const DialogStart&, const DialogStart&) = default;
};

DialogStart dialog_start(const std::string& default_path, bool saving);

// Whether `path` names something that exists; false for any path the system cannot look up.
bool path_exists(const std::string& path);

// The items of a popup menu.
struct EditItem {
    std::string_view name;     // as pages send it: "cut"
    std::string_view label;    // as the menu shows it
    std::string_view command;  // WebKit's editing command
};

const EditItem* edit_item(std::string_view name);

// Checks the whole list first, so a bad entry refuses the call before anything is shown.
std::optional<std::string> menu_items_problem(const Json& items);

}  // namespace vx::platform::shell
