/*
 * Turns YouTube's answers about one account into small JSON values: its playlists, its assignable
 * video categories and its long-upload status. Each public function makes at most one
 * `authorised_request` call, parses the body without exceptions and picks fields with the
 * null-returning readers at the top, so a mistyped field reads as absent. Failures are folded into
 * the returned JSON. The playlist question also checks the token and its scope before it asks.
 */
#include "desktop/src/publish/youtube_api_queries.hpp"

#include <ranges>

namespace vx::publish {
namespace {

using Json = nlohmann::ordered_json;

// Points into `object`, so the result lives no longer than that document. A non-object gives null
// just as an absent key does, which lets callers pass on a parse that failed.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const nlohmann::json& object, const char* name) {
    const auto* found = member(object, name);
    return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The `items` array of an answer body, or nothing.
std::optional<nlohmann::json> items_of(std::string_view body) {
    // With exceptions off, a malformed body parses to a discarded value; that is no object, so
    // `member` gives null.
    auto answer = nlohmann::json::parse(body, nullptr, false);
    const auto* items = member(answer, "items");
    if (!items || !items->is_array()) return std::nullopt;
    return *items;
}

// The `{id, title}` of an item whose `snippet` passes `accept`.
template <class Accept>
Json list_items(std::string_view body, Accept accept) {
    // Starts as an array so that an empty result is written as `[]`; a default value would be
    // null.
    Json list = Json::array();
    auto items = items_of(body);
    if (!items) return list;
    for (const auto& item : *items) {
        const auto* id = string_member(item, "id");
        const auto* snippet = member(item, "snippet");
        // A bad item is dropped by itself and the others still go out in order. `accept` is tested
        // last, so it can count on an object.
        if (!id || !snippet || !snippet->is_object() || !accept(*snippet)) continue;
        const auto* title = string_member(*snippet, "title");
        if (!title) continue;
        list.push_back(Json{{"id", *id}, {"title", *title}});
    }
    return list;
}

// The doubled braces make an object of one pair; a single pair would give a two-element array.
Json kind(const char* name) { return Json{{"kind", name}}; }

// Compares whole space-separated pieces, so a longer scope that merely begins with the wanted one
// does not match.
bool has_force_ssl_scope(std::string_view scope) {
    for (auto piece : scope | std::views::split(' '))
        if (std::string_view(piece.begin(), piece.end()) == kYouTubeScope) return true;
    return false;
}

// What the page may send as a region: the first two ASCII letters, else "US".
std::string clean_region(std::string_view region) {
    // Letters count wherever they stand and keep their case: "d-E1" gives "dE", while "7x" has one
    // letter and gives "US".
    std::string out;
    for (char c : region) {
        if (out.size() == 2) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out.push_back(c);
    }
    return out.size() == 2 ? out : "US";
}

// Keeps the first 12 ASCII letters, digits and hyphens, so "pt_BR" becomes "ptBR". Unlike the
// region it has no fallback and may be empty.
std::string clean_language(std::string_view lang) {
    std::string out;
    for (char c : lang) {
        if (out.size() == 12) break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out.push_back(c);
    }
    return out;
}

}  // namespace

nlohmann::ordered_json youtube_playlists(const TokenContext& context, std::string_view account_id) {
    auto token = refresh_access_token(context, account_id);
    if (!token) {
        const auto* failed = std::get_if<step_error::Failed>(&token.error());
        if (!failed) return kind("offline");
        // Just "reconnect" marks the account; other failed kinds give the page the same answer but
        // leave the account as it was.
        if (failed->kind == "reconnect") context.accounts.mark_needs_reconnect(account_id);
        return kind("needsPermission");
    }
    if (!has_force_ssl_scope(context.tokens.scope(account_id))) return kind("needsPermission");
    if (!context.youtube) return kind("offline");
    auto answer = authorised_request(context, account_id, context.youtube->playlists_url());
    if (!answer || answer->status != 200) return kind("offline");
    Json list = kind("list");
    list["items"] = list_items(answer->body, [](const nlohmann::json&) { return true; });
    return list;
}

nlohmann::ordered_json youtube_categories(const TokenContext& context, std::string_view account_id,
                                          std::string_view region, std::string_view lang) {
    if (!context.youtube) return Json::array();
    auto answer = authorised_request(context, account_id,
                                     context.youtube->categories_url(clean_region(region), clean_language(lang)));
    if (!answer || answer->status != 200) return Json::array();
    // `assignable` must be the boolean true; a missing member or the text "true" leaves the
    // category out.
    return list_items(answer->body, [](const nlohmann::json& snippet) {
        const auto* assignable = member(snippet, "assignable");
        return assignable && assignable->is_boolean() && assignable->get<bool>();
    });
}

nlohmann::ordered_json youtube_account_info(const TokenContext& context, std::string_view account_id) {
    // Set to null first and replaced when the first channel holds a text, so each early return
    // already carries a complete answer.
    Json info{{"longUploads", nullptr}};
    if (!context.youtube) return info;
    auto answer = authorised_request(context, account_id, context.youtube->channels_url());
    if (!answer || answer->status != 200) return info;
    auto items = items_of(answer->body);
    if (!items || items->empty()) return info;
    const auto* status = member(items->front(), "status");
    const auto* long_uploads = status ? string_member(*status, "longUploadsStatus") : nullptr;
    if (long_uploads) info["longUploads"] = *long_uploads;
    return info;
}

}  // namespace vx::publish
