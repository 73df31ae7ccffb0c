#pragma once
// The three questions the publish page asks about a YouTube account before it publishes: playlists,
// assignable categories and long-upload status. None fails: a query that cannot be answered gives a
// neutral answer (an empty list, "offline", null) and the page decides what to show.
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/src/publish/tokens.hpp"

namespace vx::publish {

// {"kind":"needsPermission"} | {"kind":"offline"} | {"kind":"list","items":[{"id","title"}...]}
nlohmann::ordered_json youtube_playlists(const TokenContext& context, std::string_view account_id);
// [{"id","title"}...]
nlohmann::ordered_json youtube_categories(const TokenContext& context, std::string_view account_id,
                                          std::string_view region, std::string_view lang);
// {"longUploads": text | null}
nlohmann::ordered_json youtube_account_info(const TokenContext& context, std::string_view account_id);

}  // namespace vx::publish
