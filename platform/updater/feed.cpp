/*
 * Turns the update server's reply into an offer, no update or an error text, and fills the
 * placeholders of the endpoint. The reply is checked in steps: status, JSON, versions, then the
 * entry that holds the url and signature, and the first thing that does not fit ends the check.
 * The version comparison comes last, so a malformed reply is an error even when its version is not
 * newer.
 */
#include "platform/updater/feed.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/updater/semver.hpp"

namespace vx::platform::updater {
namespace {

using nlohmann::json;

// A missing member and one of another type both give nothing, so callers need no type check of
// their own.
std::optional<std::string> text_member(const json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a value that contains the placeholder itself
    // is not expanded again and the loop ends.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::expected<std::optional<Offer>, std::string> read_check_answer(int status, std::string_view body,
                                                                   std::string_view platform_key,
                                                                   std::string_view current_version) {
    if (status == 204) return std::nullopt;
    if (status < 200 || status > 299)
        return std::unexpected(fmt::format("the update server answered with status {}", status));
    auto answer = json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return std::unexpected("the update server's answer is not a JSON object");

    auto version = text_member(answer, "version");
    if (!version) return std::unexpected("the update server's answer has no version");
    auto offered = parse_semver(*version);
    if (!offered) return std::unexpected(fmt::format("the offered version is not a semantic version: {}", *version));
    auto current = parse_semver(current_version);
    if (!current)
        return std::unexpected(fmt::format("the running version is not a semantic version: {}", current_version));

    // Null notes pass here and end up as empty text in the offer, the same as absent ones.
    if (answer.contains("notes") && !answer["notes"].is_string() && !answer["notes"].is_null())
        return std::unexpected("the update server's notes are not text");
    const json* source = &answer;
    // Once `platforms` is present there is no fallback to the top level: a missing entry for the
    // key is an error.
    if (auto platforms = answer.find("platforms"); platforms != answer.end()) {
        if (!platforms->is_object()) return std::unexpected("the update server's platforms are not an object");
        auto entry = platforms->find(std::string(platform_key));
        if (entry == platforms->end() || !entry->is_object())
            return std::unexpected(fmt::format("the update server offers nothing for {}", platform_key));
        source = &*entry;
    }
    auto url = text_member(*source, "url");
    auto signature = text_member(*source, "signature");
    if (!url || !signature) return std::unexpected("the update server's answer has no url or signature");

    // Offered 1.4.0 against a running 1.4.0 compares as 0 and gives nothing; 1.4.1 gives an offer.
    if (compare_semver(*offered, *current) <= 0) return std::nullopt;
    return Offer{*version, text_member(answer, "notes").value_or(""), *url, *signature};
}

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
    std::string url(endpoint);
    replace_all(url, "{{target}}", target);
    replace_all(url, "{{arch}}", arch);
    replace_all(url, "{{current_version}}", current_version);
    return url;
}

}  // namespace vx::platform::updater
