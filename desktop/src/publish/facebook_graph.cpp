/*
 * Builds Graph API requests and translates the answers into the engine's terms. An error body goes
 * through `read_graph_error` into `graph_error_outcome`, whose `StepError` decides whether a job
 * waits, starts its upload over or fails. Bodies are parsed without exceptions, so malformed JSON
 * gives an empty result or a fallback. `redact_for_log` shortens what reaches the log, and
 * `facebook_read_back_schedule` corrects a job's publish time from the platform's answer.
 */
#include "desktop/src/publish/facebook_graph.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/publish/engine.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/tokens.hpp"

namespace vx::publish {
namespace {

namespace http = platform::http;
using namespace std::chrono_literals;

// In bytes: a string of 24 is logged as it is, one of 25 only as its length.
constexpr std::size_t kLongestLoggedString = 24;
// Members logged in full at any length, because they say what went wrong.
constexpr std::array<std::string_view, 3> kExplanationKeys = {"message", "error_user_msg", "error_user_title"};
constexpr std::array<std::int64_t, 4> kThrottlingCodes = {4, 17, 32, 613};
constexpr std::array<std::int64_t, 2> kPermissionCodes = {10, 200};
constexpr std::int64_t kExpiredTokenCode = 190;

std::optional<std::int64_t> integer_member(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    // The library counts unsigned numbers as integers too, so they are left to the range check
    // below.
    if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        // A larger value gives nothing instead of wrapping to a negative one.
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

bool is_explanation_key(std::string_view key) {
    return std::ranges::find(kExplanationKeys, key) != kExplanationKeys.end();
}

// An optional sign and one or more digits, within 64 signed bits.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
    // `from_chars` takes a minus but no plus, so the plus is removed by hand. "+-5" is still
    // refused, as its minus then fails the digit test.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    const auto digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond 64 bits sets `error` and gives nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string graph_node_url(std::string_view base, std::string_view node) {
    return fmt::format("{}/{}/{}", base, kGraphVersion, node);
}

std::string graph_edge_url(std::string_view base, std::string_view node, std::string_view edge) {
    return fmt::format("{}/{}/{}/{}", base, kGraphVersion, node, edge);
}

// Adds a header without replacing an earlier one, so call it once for a request.
void with_bearer(http::OutgoingRequest& request, std::string_view token) {
    request.headers.emplace_back("authorization", fmt::format("Bearer {}", token));
}

std::optional<GraphError> read_graph_error(std::string_view body) {
    // With `false` a parse error gives a discarded value, which the object test below turns away.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    const auto error = answer.find("error");
    if (error == answer.end() || !error->is_object()) return std::nullopt;
    GraphError record;
    record.code = integer_member(*error, "code");
    record.subcode = integer_member(*error, "error_subcode");
    if (const auto transient = error->find("is_transient"); transient != error->end() && transient->is_boolean())
        record.is_transient = transient->get<bool>();
    if (const auto data = error->find("error_data"); data != error->end()) {
        if (data->is_object()) {
            record.data = *data;
        } else if (data->is_string()) {
            // The details can also come as JSON text inside a string, which needs a second parse.
            // Text that does not parse leaves `data` unset.
            auto inner = nlohmann::json::parse(data->get_ref<const std::string&>(), nullptr, false);
            if (!inner.is_discarded()) record.data = std::move(inner);
        }
    }
    return record;
}

StepError graph_error_outcome(std::uint16_t status, std::string_view body) {
    const auto record = read_graph_error(body);
    // The code in the body outranks the status: status 400 with code 4 is a wait, while 400 alone
    // is "refused". A code outside the lists falls through to the checks below.
    if (record && record->code) {
        const auto code = *record->code;
        if (std::ranges::find(kThrottlingCodes, code) != kThrottlingCodes.end()) return step_error::Network{};
        if (std::ranges::find(kPermissionCodes, code) != kPermissionCodes.end())
            return step_error::Failed{"permission", std::nullopt};
        if (code == kExpiredTokenCode) return step_error::Failed{"reconnect", std::nullopt};
    }
    if (record && record->is_transient == true) return step_error::Network{};
    if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return step_error::Network{};
    // `handle_step_error` answers this by dropping the session and sending from the first byte
    // again.
    if (status == 404) return step_error::SessionLost{};
    if (status == 401) return step_error::Failed{"reconnect", std::nullopt};
    return step_error::Failed{"refused", std::nullopt};
}

// Marks only the account; the job still has to be failed by the caller.
void flag_reconnect(PublishEngine& engine, std::string_view account_id, const StepError& outcome) {
    if (is_failed_with(outcome, "reconnect") && engine.accounts) engine.accounts->mark_needs_reconnect(account_id);
}

// Works down through arrays and objects. Numbers, booleans and null stay as they are, so a
// 200-byte token becomes "<200 chars>" while the codes beside it remain readable.
nlohmann::json redact_for_log(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() <= kLongestLoggedString) return value;
        return fmt::format("<{} chars>", text.size());
    }
    if (value.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(redact_for_log(element));
        return out;
    }
    if (value.is_object()) {
        auto out = nlohmann::json::object();
        // The exception holds for strings only: an object under "message" is redacted like any
        // other.
        for (const auto& [key, member] : value.items())
            out[key] = member.is_string() && is_explanation_key(key) ? member : redact_for_log(member);
        return out;
    }
    return value;
}

std::string answer_log_text(std::string_view body) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded()) return fmt::format("<{} bytes, not JSON>", body.size());
    // Without `replace`, `dump` throws on a string that is not valid UTF-8.
    return redact_for_log(answer).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::int64_t> read_scheduled_publish_time(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    // Three forms are tried in turn: the number 1700000000, the text "2023-11-14T22:13:20Z" and
    // the text "1700000000" stand for the same instant.
    if (auto seconds = integer_member(answer, "scheduled_publish_time")) return seconds;
    const auto found = answer.find("scheduled_publish_time");
    if (found == answer.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (auto seconds = parse_rfc3339(text)) return seconds;
    return signed_decimal(text);
}

void facebook_read_back_schedule(PublishEngine& engine, PublishJob& job, std::string_view token,
                                 std::string_view post_url) {
    http::OutgoingRequest request;
    request.url = fmt::format("{}?fields=scheduled_publish_time", post_url);
    with_bearer(request, token);
    request.timeout = 15s;
    // Lets a stop at exit cut the request short before its 15 seconds are over.
    request.cancelled = &engine.abort_transfers;
    const auto answer = send_and_read(*engine.client, std::move(request));
    std::optional<std::int64_t> seconds;
    if (answer && answer->status >= 200 && answer->status <= 299)
        seconds = read_scheduled_publish_time(nlohmann::json::parse(answer->body, nullptr, false));
    // Not treated as a step error: the job goes on with its earlier `publish_at`.
    if (!seconds) {
        log::get(kFacebookLogTarget)->info("publish: facebook scheduled time not read back; keeping the time asked");
        return;
    }
    // Changes the job in memory only; the caller has to save it.
    job.publish_at = utc_text(*seconds);
}

}  // namespace vx::publish
