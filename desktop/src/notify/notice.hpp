#pragma once
// A notice: the program telling the person, outside any window, that something finished, failed or
// needs attention; what a click on it opens; and the launch payload that carries that target from
// the shown notification back to the click.
//
// Pure: texts in, texts out.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vx::notify {

enum class Tone { done, failed, info };

namespace target {
struct File {
    std::string path;
};
struct Video {
    std::string link;
};
struct Studio {
    std::optional<std::string> query;
};
struct Settings {
    std::string section;
};  // "cloud" or "account"
struct None {};
}  // namespace target

using Target = std::variant<target::File, target::Video, target::Studio, target::Settings, target::None>;

struct Notice {
    std::string title;
    std::string body;
    std::optional<std::string> origin;  // label of the window the notice comes from
    Target target = target::None{};
    Tone tone = Tone::done;
    // Shown in full even while the person looks at the window it comes from: a failure they must not
    // miss because the window was in front.
    bool never_quiet = false;
};

struct Payload {
    Target target;
    std::optional<std::string> origin;
    bool quiet = false;
};

// Compact JSON: {"target":{"to":…,"at":…},"origin":…,"quiet":true}, members left out as the format
// says. Nothing when a file path is not valid UTF-8 (the notification then carries no payload).
std::optional<std::string> write_payload(const Payload& payload);
// The reader accepts a little more than the writer produces (arrays, either member order, null
// origins); anything else, and any trailing text, is unreadable.
std::optional<Payload> read_payload(std::string_view text);

// The button a target gets, or none.
std::optional<std::string_view> button_label(const Target& target);

// Links a click may open: YouTube, YouTube Studio, Facebook and Facebook's scheduled posts.
bool is_allowed_link(std::string_view link);
// "id=" followed by 1 to 120 letters, digits or "%-._".
bool is_studio_query(std::string_view query);

}  // namespace vx::notify
