/*
 * Turns a notice's target into the JSON text that travels with a notification, and turns that text
 * back into a typed target. `read_payload` undoes `write_payload`: it checks syntax and repeated
 * names, then the type of the members it knows, and gives nothing at the first mismatch. The
 * content of links and studio queries passes the reader unchecked; `is_allowed_link` and
 * `is_studio_query` hold those rules, and `click_steps` applies them. No state is kept between
 * calls.
 */
#include "desktop/src/notify/notice.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text/text.hpp"

namespace vx::notify {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kFacebook = "https://www.facebook.com/";
constexpr std::string_view kFacebookScheduled = "https://business.facebook.com/latest/posts/scheduled_posts?";
// The first three prefixes end in the slash after the host, so a longer host name that merely
// begins the same way does not match. The last runs up to the question mark and admits one page
// with its query.
constexpr auto kAllowedPrefixes = std::to_array<std::string_view>(
    {"https://www.youtube.com/", "https://studio.youtube.com/", kFacebook, kFacebookScheduled});

bool is_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        auto length = text::utf8_sequence_length(text, at);
        // Length 0 means no valid sequence starts here; returning at once also keeps the loop from
        // standing still.
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// nlohmann keeps only one member of a repeated name, so repeats are found with a SAX pass first.
struct RepeatFinder : nlohmann::json_sax<Json> {
    // The innermost object is last. A name may recur in a nested object but not within one:
    // {"to":{"to":1}} is fine, {"to":1,"to":2} is a repeat.
    std::vector<std::vector<std::string>> open;  // keys seen per open object
    bool repeated = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        open.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        auto& seen = open.back();
        // Parsing goes on after a repeat and can still succeed, so the caller has to test
        // `repeated` as well.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) repeated = true;
        seen.push_back(name);
        return true;
    }
    bool end_object() override {
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// Takes {"to":…,"at":…} or [to, at]. A pointer left null means the member is absent: studio and
// none accept an absent or null `at`, while file, video and settings need a string. Unknown object
// members are ignored, but a third array element is refused.
std::optional<Target> read_target(const Json& value) {
    const Json* to = nullptr;
    const Json* at = nullptr;
    if (value.is_object()) {
        if (value.contains("to")) to = &value["to"];
        if (value.contains("at")) at = &value["at"];
    } else if (value.is_array()) {
        if (!value.empty()) to = &value[0];
        if (value.size() >= 2) at = &value[1];
        if (value.size() > 2) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!to || !to->is_string()) return std::nullopt;
    const auto& name = to->get_ref<const std::string&>();
    auto text_at = [&]() -> std::optional<std::string> {
        if (!at || !at->is_string()) return std::nullopt;
        return at->get<std::string>();
    };
    if (name == "file") {
        if (auto path = text_at()) return target::File{*path};
        return std::nullopt;
    }
    if (name == "video") {
        if (auto link = text_at()) return target::Video{*link};
        return std::nullopt;
    }
    if (name == "studio") {
        if (!at || at->is_null()) return target::Studio{};
        if (auto query = text_at()) return target::Studio{std::move(query)};
        return std::nullopt;
    }
    if (name == "settings") {
        auto section = text_at();
        if (section && (*section == "cloud" || *section == "account")) return target::Settings{*section};
        return std::nullopt;
    }
    if (name == "none") {
        if (!at || at->is_null()) return target::None{};
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// `ordered_json` keeps insertion order, so the text is predictable: settings "cloud" from origin
// "studio", not quiet, gives {"target":{"to":"settings","at":"cloud"},"origin":"studio"}.
std::optional<std::string> write_payload(const Payload& payload) {
    Json target = Json::object();
    struct Writer {
        Json& out;
        bool operator()(const target::File& file) const {
            // The replacing `dump` below would turn a path with bad bytes into a different path,
            // so such a path is refused instead.
            if (!is_utf8(file.path)) return false;
            out["to"] = "file";
            out["at"] = file.path;
            return true;
        }
        bool operator()(const target::Video& video) const {
            out["to"] = "video";
            out["at"] = video.link;
            return true;
        }
        bool operator()(const target::Studio& studio) const {
            out["to"] = "studio";
            out["at"] = studio.query ? Json(*studio.query) : Json(nullptr);
            return true;
        }
        bool operator()(const target::Settings& settings) const {
            out["to"] = "settings";
            out["at"] = settings.section;
            return true;
        }
        bool operator()(const target::None&) const {
            out["to"] = "none";
            return true;
        }
    };
    if (!std::visit(Writer{target}, payload.target)) return std::nullopt;
    Json out = Json::object();
    out["target"] = std::move(target);
    if (payload.origin) out["origin"] = *payload.origin;
    if (payload.quiet) out["quiet"] = true;
    // Texts that are not UTF-8 are replaced rather than thrown on.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Payload> read_payload(std::string_view text) {
    RepeatFinder finder;
    if (!Json::sax_parse(text, &finder) || finder.repeated) return std::nullopt;
    auto value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    const Json* target_value = nullptr;
    const Json* origin = nullptr;
    const Json* quiet = nullptr;
    if (value.is_object()) {
        if (value.contains("target")) target_value = &value["target"];
        if (value.contains("origin")) origin = &value["origin"];
        if (value.contains("quiet")) quiet = &value["quiet"];
    } else if (value.is_array()) {
        // By position the array is [target, origin, quiet], the last two optional:
        // [["studio"],null,true] reads as the studio without a query, no origin, quiet.
        if (value.empty() || value.size() > 3) return std::nullopt;
        target_value = &value[0];
        if (value.size() >= 2) origin = &value[1];
        if (value.size() >= 3) quiet = &value[2];
    } else {
        return std::nullopt;
    }
    if (!target_value) return std::nullopt;
    auto target = read_target(*target_value);
    if (!target) return std::nullopt;
    Payload payload{*target, std::nullopt, false};
    // A null origin counts as absent. `quiet` has no such allowance: null there makes the whole
    // payload unreadable.
    if (origin && origin->is_string()) payload.origin = origin->get<std::string>();
    else if (origin && !origin->is_null()) return std::nullopt;
    if (quiet && quiet->is_boolean()) payload.quiet = quiet->get<bool>();
    else if (quiet) return std::nullopt;
    return payload;
}

std::optional<std::string_view> button_label(const Target& target) {
    if (std::holds_alternative<target::File>(target)) return "Show in Folder";
    if (const auto* video = std::get_if<target::Video>(&target)) {
        // Scheduled posts live on another host, hence two prefixes. The label does not vouch for
        // the link, which `click_steps` checks at the click.
        if (video->link.starts_with(kFacebook) || video->link.starts_with(kFacebookScheduled))
            return "Open on Facebook";
        return "Open on YouTube";
    }
    return std::nullopt;
}

bool is_allowed_link(std::string_view link) {
    for (auto prefix : kAllowedPrefixes)
        if (link.starts_with(prefix)) return true;
    return false;
}

bool is_studio_query(std::string_view query) {
    // The bounds are the 3 characters of "id=" plus 1 to 120 more: "id=a" has 4 and passes, "id="
    // alone fails.
    if (query.size() < 4 || query.size() > 123 || !query.starts_with("id=")) return false;
    for (char c : query.substr(3)) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' ||
                       c == '-' || c == '.' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace vx::notify
