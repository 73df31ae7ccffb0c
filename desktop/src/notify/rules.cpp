/*
 * Holds the decisions around a notice without performing any of them. A page's arguments go
 * through `read_post_args`, which checks shape and known words, then `notice_from_post`, which
 * checks lengths and the query and builds the notice. `notification_for` turns a notice into the
 * fields for the server, including the payload text. After a click, `click_steps` takes the
 * payload read back from that text and returns a list of steps for the caller to carry out in
 * order.
 */
#include "desktop/src/notify/rules.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "common/wire/protocol.hpp"
#include "desktop/src/core/dispatch.hpp"

namespace vx::notify {
namespace {

constexpr std::size_t kTitleMax = 80;
constexpr std::size_t kBodyMax = 240;

constexpr std::array kToneWords{std::pair{"done", Tone::done}, std::pair{"failed", Tone::failed},
                                std::pair{"info", Tone::info}};
constexpr std::array kTargetWords{"studio", "settings:cloud", "settings:account", "none"};

// Counts code points, not bytes, so "é" with its two bytes is one character towards the limits.
// The loop relies on `decode_utf8` giving a length above zero.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) at += text::decode_utf8(text, at).length;
    return count;
}

// Three words come out as `done`, `failed` or `info`: a comma between the earlier ones, "or"
// before the last.
std::string expected_words(auto const& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
        out += fmt::format("`{}`", words[i]);
    }
    return out;
}

}  // namespace

std::expected<PostArgs, std::string> read_post_args(const Json& value) {
    // This order is also that of the array form and of the indexes below: 0 to 3 are required, 4
    // is the optional query.
    constexpr std::array kFields{"tone", "title", "body", "target", "query"};
    std::array<const Json*, 5> found{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < kFields.size(); ++i)
            if (value.contains(kFields[i])) found[i] = &value[kFields[i]];
    } else if (value.is_array()) {
        if (value.size() > kFields.size())
            return std::unexpected(
                fmt::format("invalid length {}, expected 4 or 5 elements in sequence", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i) found[i] = &value[i];
    } else {
        return std::unexpected(shape_problem(value, Arg::record));
    }
    // Missing members are reported before wrong types: an array of 3 gives "invalid length 3", an
    // object without a body "missing field `body`".
    for (std::size_t i = 0; i < 4; ++i) {
        if (found[i]) continue;
        if (value.is_array())
            return std::unexpected(
                fmt::format("invalid length {}, expected 4 or 5 elements in sequence", value.size()));
        return std::unexpected(fmt::format("missing field `{}`", kFields[i]));
    }
    for (std::size_t i = 0; i < 5; ++i) {
        // A member sent as null counts as found above and fails here, except the query, where null
        // means none. The string reads below rely on this check.
        if (!found[i] || found[i]->is_string() || (i == 4 && found[i]->is_null())) continue;
        return std::unexpected(shape_problem(*found[i], Arg::text));
    }
    PostArgs args;
    const auto& tone = found[0]->get_ref<const std::string&>();
    bool known_tone = false;
    for (const auto& [word, value_of] : kToneWords) {
        if (tone != word) continue;
        args.tone = value_of;
        known_tone = true;
    }
    if (!known_tone)
        return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", tone,
                                           expected_words(std::array{"done", "failed", "info"})));
    args.title = found[1]->get<std::string>();
    args.body = found[2]->get<std::string>();
    args.target = found[3]->get<std::string>();
    if (std::find(kTargetWords.begin(), kTargetWords.end(), args.target) == kTargetWords.end())
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected one of {}", args.target, expected_words(kTargetWords)));
    if (found[4] && found[4]->is_string()) args.query = found[4]->get<std::string>();
    return args;
}

Result<Notice> notice_from_post(const PostArgs& args, std::string_view origin) {
    auto invalid = [](std::string message) {
        return std::unexpected(failure(FailureKind::invalid, std::move(message)));
    };
    auto title = wire::trim_unicode_space(args.title);
    auto title_length = scalar_count(title);
    // The title is measured after trimming, so one made of spaces alone has length 0 and is
    // refused.
    if (title_length == 0 || title_length > kTitleMax)
        return invalid(fmt::format("a notification title is 1–{} characters", kTitleMax));
    // The body is measured before trimming, so outer spaces count towards the 240. An empty body
    // passes.
    if (scalar_count(args.body) > kBodyMax)
        return invalid(fmt::format("a notification body is at most {} characters", kBodyMax));
    Target target = target::None{};
    // Tested ahead of the target branches, so a query sent with settings or none is refused rather
    // than dropped.
    if (args.target != "studio" && args.query) return invalid("only the studio takes a query");
    if (args.target == "studio") {
        if (args.query && !is_studio_query(*args.query)) return invalid("a studio query is `id=` and a capture id");
        target = target::Studio{args.query};
    } else if (args.target == "settings:cloud") {
        target = target::Settings{"cloud"};
    } else if (args.target == "settings:account") {
        target = target::Settings{"account"};
    }
    return Notice{std::string(title), std::string(wire::trim_unicode_space(args.body)), std::string(origin),
                  std::move(target), args.tone};
}

// One pass over the bytes: those of multi-byte UTF-8 characters match no case, and the "&" of an
// inserted entity is not escaped again.
std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

NotificationFields notification_for(const Notice& notice, bool quiet, bool server_has_actions, bool server_has_markup) {
    NotificationFields fields;
    fields.summary = notice.title;
    // Without markup support the entities would show as literal text, so escaping depends on the
    // server. The summary is passed on unescaped either way.
    fields.body = server_has_markup ? escape_markup(notice.body) : notice.body;
    fields.urgency_low = quiet;
    // An info notice is silent without having its urgency lowered; a quiet one gets both.
    fields.silent = quiet || notice.tone == Tone::info;
    fields.payload = write_payload({notice.target, notice.origin, quiet}).value_or("");
    if (server_has_actions) {
        // The default action is what a click on the notification's body sends.
        fields.actions.emplace_back(kDefaultAction, "Open");
        // A file target ends up with "Open" and "Show in Folder", a studio target with "Open"
        // alone.
        if (auto label = button_label(notice.target)) fields.actions.emplace_back("button", *label);
    }
    return fields;
}

WindowKind origin_window(const std::optional<std::string>& origin) {
    // An empty optional equals no string, so a notice without an origin leads to the home window.
    if (origin == "studio") return WindowKind::studio;
    if (origin == "settings") return WindowKind::settings;
    return WindowKind::home;
}

std::vector<ClickStep> click_steps(const std::optional<Payload>& payload,
                                   const std::function<bool(const std::string&)>& is_file) {
    using Kind = ClickStep::Kind;
    if (!payload) return {{Kind::open_window, WindowKind::home, std::nullopt, {}}};
    auto fallback = ClickStep{Kind::open_window, origin_window(payload->origin), std::nullopt, {}};
    if (const auto* file = std::get_if<target::File>(&payload->target)) {
        // The file may be gone by the time of the click; the window the notice came from opens
        // instead.
        if (!is_file(file->path)) return {fallback};
        return {{Kind::reveal_file, WindowKind::home, std::nullopt, file->path}};
    }
    if (const auto* video = std::get_if<target::Video>(&payload->target)) {
        if (!is_allowed_link(video->link)) return {fallback};
        return {{Kind::open_link, WindowKind::home, std::nullopt, video->link}};
    }
    if (const auto* studio = std::get_if<target::Studio>(&payload->target)) {
        std::optional<std::string> query;
        // A query that fails the check is left out, and the studio still opens.
        if (studio->query && is_studio_query(*studio->query)) query = studio->query;
        return {{Kind::open_window, WindowKind::studio, query, {}}};
    }
    // The section comes first, so that it is already chosen when the window opens.
    if (const auto* settings = std::get_if<target::Settings>(&payload->target))
        return {{Kind::choose_section, WindowKind::settings, std::nullopt, settings->section},
                {Kind::open_window, WindowKind::settings, std::nullopt, {}}};
    return {fallback};
}

}  // namespace vx::notify
