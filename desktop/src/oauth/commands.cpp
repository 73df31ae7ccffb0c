/*
 * Implements the two commands behind a browser sign-in. authorize checks its arguments, binds the
 * loopback port and answers later from a separate thread, which opens the browser, waits for the
 * redirect and passes the callback address back. token posts the caller's form to a provider's
 * token endpoint and returns the answer's text. The current attempt and the threads live in the
 * app's states, so register_oauth_states has to run before authorize can work.
 */
#include "desktop/src/oauth/commands.hpp"

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "desktop/src/oauth/browser.hpp"
#include "desktop/src/oauth/redirect.hpp"
#include "desktop/src/oauth/sign_in.hpp"
#include "desktop/src/oauth/state.hpp"
#include "platform/http/session.hpp"
#include "platform/shell/shell.hpp"

namespace vx::oauth {
namespace {

constexpr std::chrono::milliseconds kTokenTimeLimit{30'000};
// A token answer is a few kilobytes; anything near this is not one, and is never held whole.
constexpr std::uint64_t kLongestTokenAnswer = std::uint64_t{1} << 20;

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

// Best effort: a missing Shell or a failed focus does not change the sign-in's answer.
void focus_caller(App& app, const std::string& label) {
    if (auto shell = app.states().find<platform::shell::Shell>()) (void)shell->focus(label);
}

Json answer_json(const std::string& redirect, const std::string& callback) {
    Json answer = Json::object();
    answer["redirectUri"] = redirect;
    answer["callbackUrl"] = callback;
    return answer;
}

void authorize(Invocation& in, const Responder& respond) {
    if (in.label().empty()) return respond(not_a_window());
    auto state = in.app().states().find<OAuthState>();
    if (!state) return respond(unmanaged_state(in, "state"));
    auto threads = in.app().states().find<SignInThreads>();
    if (!threads) return respond(unmanaged_state(in, "threads"));

    auto page = check_sign_in_page(in.text("url"));
    if (!page) return respond(page.error());
    const auto host = in.text("host");
    if (auto loopback = check_loopback_host(host); !loopback) return respond(loopback.error());
    // The cast relies on port_problem, bound with this command, to refuse numbers that do not fit
    // in 16 bits.
    const auto port = in.has("port") ? static_cast<std::uint16_t>(in.number("port")) : std::uint16_t{0};
    auto sockets = bind_loopback(port);
    if (!sockets) return respond(sockets.error());
    // Built from the port the sockets really have, as the requested one may be 0.
    const auto redirect = redirect_uri(host, sockets->port());
    page->url.append_query_pair("redirect_uri", redirect);
    // Comes after the checks and the bind, so a call refused by them does not mark a sign-in
    // already under way as replaced.
    auto attempt = state->begin_attempt();

    // The browser's opener may take two seconds and the wait five minutes: neither holds a pool thread.
    auto& app = in.app();
    // The thread outlives this call, so it gets its own copies of the label, the responder and the
    // attempt. The app is captured by reference and must outlive the thread.
    auto listen = [&app, label = in.label(), respond, attempt, sockets = std::move(*sockets), redirect,
                   address = page->url.href(),
                   expected = std::move(page->expected_state)](std::stop_token stop) mutable {
        // The caller is still waiting for an answer, so an exception is turned into one instead of
        // leaving the thread's body.
        try {
            // opened holds the forwarding page, so the file stays on disk through the whole wait
            // and goes when this block is left.
            const auto opened = open_in_browser(address);
            if (!opened) return respond(invalid(fmt::format("the browser could not be opened: {}", opened.error())));
            const auto stopped = [&] {
                return attempt->replaced.load(std::memory_order_acquire) || stop.stop_requested();
            };
            auto target = oauth_listener(sockets, expected, stopped);
            sockets.close();
            if (!target) return respond(target.error());
            focus_caller(app, label);
            // The redirect ends in "/" and the target starts with one, so they would meet as "//"
            // without the trim. Port 5000 and target "/?code=a" give an address ending in
            // ":5000/?code=a".
            std::string base = redirect;
            while (base.ends_with('/')) base.pop_back();
            respond(answer_json(redirect, base + *target));
        } catch (const std::exception& error) {
            respond(invalid(error.what()));
        }
    };
    // run returns a text only when the thread did not start. listen has not run then, so this is
    // the one answer the caller gets.
    if (auto refused = threads->run("vx-sign-in", std::move(listen))) respond(invalid(*refused));
}

Outcome token(Invocation& in) {
    auto endpoint = VX_TRY(check_token_endpoint(in.text("url")));
    url::FormPairs pairs;
    // Reading a member as a string relies on form_problem, which refuses members of other types.
    for (const auto& [name, value] : in.value("form").items()) pairs.emplace_back(name, value.get<std::string>());

    platform::http::SessionOptions options{.connect = kTokenTimeLimit, .total = kTokenTimeLimit};
    if (auto test = in.app().states().find<TokenRelayTestOptions>()) {
        options.connect_to = test->connect_to;
        options.ca_file = test->ca_file;
        if (test->time_limit) options.connect = options.total = *test->time_limit;
    }
    // A client per call: nothing of one sign-in's connection is kept for another.
    const platform::http::Session client(std::move(options));
    // User information in the address would reach the provider as an Authorization header.
    endpoint.username.clear();
    endpoint.password.clear();
    platform::http::OutgoingRequest request{
        .method = "POST",
        .url = endpoint.href(),
        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
        .body = {url::form_serialize(pairs)},
        .max_body_bytes = kLongestTokenAnswer,
    };
    auto answer = client.send(request);
    if (!answer)
        return std::unexpected(invalid(fmt::format("the provider could not be reached: {}", answer.error().text)));
    if (answer->body_over_limit) return std::unexpected(invalid("the provider's answer is larger than 1 MiB"));
    auto text = text::utf8_or_replacement(answer->body);
    // The body goes back as one JSON string, not parsed here. A status outside 200 to 299 becomes
    // a failure quoting the same text.
    if (answer->status >= 200 && answer->status <= 299) return Answer(Json(std::move(text)));
    return std::unexpected(invalid(token_refusal_text(answer->status, text)));
}

std::optional<std::string> form_problem(const Json& value) {
    for (const auto& [name, member] : value.items()) {
        if (!member.is_string()) return shape_problem(member, Arg::text);
    }
    return std::nullopt;
}

}  // namespace

ShellRejection not_a_window() { return ShellRejection{"current webview is not a WebviewWindow"}; }

std::optional<std::string> port_problem(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_number_unsigned() || value.is_number_integer()) {
        // A number above the signed range would wrap in this int64, 18446744073709551615 turning
        // into -1, so unsigned values are compared as uint64 below. 65535 passes; 65536 and -1 are
        // refused, and so is 8080.0 further down, as a floating point number.
        const auto number = value.get<std::int64_t>();
        if (value.is_number_unsigned() ? value.get<std::uint64_t>() <= 65'535 : (number >= 0 && number <= 65'535))
            return std::nullopt;
        return fmt::format("invalid value: integer `{}`, expected u16", value.dump());
    }
    if (value.is_number_float()) return fmt::format("invalid type: floating point `{}`, expected u16", value.dump());
    return shape_problem(value, Arg::number);
}

void register_oauth_states(App& app) {
    app.states().manage(std::make_shared<OAuthState>());
    app.states().manage(std::make_shared<SignInThreads>());
}

void bind_oauth_commands(App& app) {
    auto& commands = app.commands();
    // authorize needs bind_later because it answers through its Responder, possibly from another
    // thread; token returns its Outcome directly.
    commands.bind_later("oauth_authorize", authorize, {{"port", port_problem}});
    commands.bind("oauth_token", token, {{"form", form_problem}});
}

void stop_sign_ins(App& app) {
    if (auto threads = app.states().find<SignInThreads>()) threads->stop_all();
}

}  // namespace vx::oauth
