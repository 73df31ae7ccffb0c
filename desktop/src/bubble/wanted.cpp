/*
 * Holds the bubble's rules as functions of their arguments alone: stored text, gathered facts and
 * monitor geometry go in, a verdict or a position comes out. `address_wants_bubble` helps the
 * caller fill in the facts, and `bubble_wanted` weighs them against what `read_capture_prefs`
 * makes of the stored text. `spot_on_recorded_display` stands apart and only picks a place.
 */
#include "desktop/src/bubble/wanted.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/text/text.hpp"

namespace vx::bubble {
namespace {

using Json = nlohmann::json;

// A string member read as optional: missing or null is none; another type fails the reading.
bool read_optional_text(const Json& object, std::string_view name, std::optional<std::string>& out) {
    auto found = object.find(name);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

// `+` is a space in a form-encoded query; an escape that does not decode leaves the text as it is.
std::string form_decode(std::string_view text) {
    // Plus signs are replaced before decoding, so an escaped plus survives: "a+b%2Bc" becomes "a
    // b+c".
    std::string spaced(text);
    std::ranges::replace(spaced, '+', ' ');
    auto decoded = text::percent_decode(spaced);
    return decoded ? *decoded : spaced;
}

}  // namespace

// Absent or null members keep their defaults, while a wrong type anywhere on the way, such as a
// number for "kind", rejects the whole text. Callers can thus tell "not chosen" from "unreadable".
std::optional<CapturePrefs> read_capture_prefs(std::string_view stored) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // checks.
    Json value = Json::parse(stored, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    CapturePrefs prefs;
    auto found = value.find(kPrefsKey);
    if (found == value.end() || found->is_null()) return prefs;
    const Json& object = *found;
    if (!object.is_object()) return std::nullopt;
    if (!read_optional_text(object, "kind", prefs.kind) || !read_optional_text(object, "mode", prefs.mode))
        return std::nullopt;
    auto camera = object.find("camera");
    if (camera == object.end() || camera->is_null()) return prefs;
    if (!camera->is_object()) return std::nullopt;
    auto on = camera->find("on");
    if (on == camera->end() || on->is_null()) return prefs;
    if (!on->is_boolean()) return std::nullopt;
    prefs.camera_on = on->get<bool>();
    return prefs;
}

bool address_wants_bubble(std::string_view address) {
    auto mark = address.find('?');
    if (mark == std::string_view::npos) return false;
    auto query = address.substr(mark);
    query = query.substr(0, query.find('#'));
    while (query.starts_with('?')) query.remove_prefix(1);
    // Each pass takes one pair off the front: "x=1&flow=choose" fails on "x", then matches on
    // "flow". A pair without "=" is a name with an empty value.
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto equals = pair.find('=');
        auto name = form_decode(pair.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
        if (name == "flow" && (value == "record" || value == "choose")) return true;
    }
    return false;
}

// The order matters: filming the camera or an open camera window overrules everything after it,
// and a camera switched off overrules even a running take.
bool bubble_wanted(const std::optional<std::string>& stored, const WantedFacts& facts) {
    if (!stored) return false;
    // The camera itself is being filmed: a bubble would show the same picture twice.
    if (facts.camera_recording || facts.camera_open) return false;
    auto prefs = read_capture_prefs(*stored);
    if (!prefs || !prefs->camera_on) return false;
    if (facts.recording) return true;
    if (facts.recorder_open || facts.region_flow || facts.setting_up) return true;
    // An unset kind does not equal "recording" and gives no bubble, whereas an unset mode differs
    // from "camera" and allows one.
    if (facts.home_open && !facts.studio_open && prefs->kind == "recording") return prefs->mode != "camera";
    return false;
}

std::optional<Point> spot_on_recorded_display(const std::vector<app_windows::MonitorInfo>& monitors, Rect target,
                                              Point bubble) {
    auto recorded = app_windows::monitor_holding(monitors, target.centre());
    if (!recorded) return std::nullopt;
    const auto& monitor = monitors[*recorded];
    // Tests a point 100 in from the bubble's corner, so a bubble at x -50 on a display starting at
    // 0 is judged by x 50 and counts as already there. No move is needed then.
    if (monitor.rect.contains(bubble.x + 100, bubble.y + 100)) return std::nullopt;
    const auto& work = monitor.work;
    // The bottom right corner of the work area, inset by the margin. Adding the area's own origin
    // keeps the spot on that display when it starts at, say, x 1920.
    return Point{work.x + work.width - kBubbleSide - kBubbleMargin, work.y + work.height - kBubbleSide - kBubbleMargin};
}

}  // namespace vx::bubble
