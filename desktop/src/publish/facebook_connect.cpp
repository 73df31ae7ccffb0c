/*
 * Carries a Facebook sign-in from the command to its answer. `connect` checks the input, registers
 * the attempt with `LoginState` and hands an `Attempt` to a sign-in thread. There `run` opens the
 * listener, then the browser, checks the redirect and trades its code for tokens and Pages.
 * `facebook_cancel_connect` only sets a shared flag, which `run` tests between its blocking steps
 * and the listener tests while it waits. A random `state` made for each run ties the redirect to
 * the attempt that asked for it.
 */
#include "desktop/src/publish/facebook_connect.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/oauth/browser.hpp"
#include "desktop/src/oauth/commands.hpp"
#include "desktop/src/oauth/redirect.hpp"
#include "desktop/src/oauth/state.hpp"
#include "desktop/src/publish/facebook_pages.hpp"
#include "platform/shell/shell.hpp"

namespace vx::publish {
namespace {

// `facebook_auth_url` joins these with commas into the one `scope` value of the dialog.
constexpr std::array<std::string_view, 4> kScopes = {"pages_show_list", "pages_read_engagement", "pages_manage_posts",
                                                     "business_management"};

constexpr std::string_view kBadSettings = "Save the App ID and App secret from your own Meta app first.";
constexpr std::string_view kCancelled = "Facebook sign-in was cancelled.";
constexpr std::string_view kNotVerified = "Facebook sign-in could not be verified. Connect again.";
constexpr std::string_view kNoCode = "Facebook did not return a sign-in code. Check your app's login settings.";
constexpr std::string_view kNoToken = "Facebook did not return a usable token. Connect again.";

CommandFailure invalid(std::string_view message) { return failure(FailureKind::invalid, std::string(message)); }

// An empty text passes, so callers check the length as well.
bool is_hex(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return text::hex_value(c) >= 0; });
}

// The Unicode white space characters, beyond what an ASCII test would find: the no-break space
// U+00A0 counts, the zero-width space U+200B does not.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool has_white_space(std::string_view text) {
    // Steps by whole characters, not bytes. The loop ends only because each decoded step has a
    // length of at least 1.
    for (std::size_t at = 0; at < text.size();) {
        const auto step = text::decode_utf8(text, at);
        if (is_white_space(step.code)) return true;
        at += step.length;
    }
    return false;
}

// Lets the redirect reader refuse a name given twice instead of quietly taking the first.
std::size_t count_named(const url::FormPairs& pairs, std::string_view name) {
    return static_cast<std::size_t>(std::ranges::count_if(pairs, [&](const auto& pair) { return pair.first == name; }));
}

}  // namespace

CancelFlag LoginState::begin(const std::string& attempt_id) {
    std::lock_guard hold(lock_);
    // A repeated call with the same id must not cancel itself, so it shares the flag.
    if (current_attempt_ && current_attempt_->first == attempt_id) return current_attempt_->second;
    // A newer attempt ends the older one, which may still hold the fixed port.
    if (current_attempt_) current_attempt_->second->store(true, std::memory_order_release);
    // The cancel command can arrive before the connect command. The flag then starts set and `run`
    // ends at its first check.
    auto flag = std::make_shared<std::atomic<bool>>(cancelled_attempt_ == attempt_id);
    current_attempt_.emplace(attempt_id, flag);
    return flag;
}

void LoginState::cancel(const std::string& attempt_id) {
    std::lock_guard hold(lock_);
    // Remembered even when the id is not current, for a later `begin`. Only the latest cancelled
    // id is kept.
    cancelled_attempt_ = attempt_id;
    // A cancel that names another id leaves the running attempt alone.
    if (current_attempt_ && current_attempt_->first == attempt_id)
        current_attempt_->second->store(true, std::memory_order_release);
}

bool is_uuid(std::string_view text) {
    if (text.starts_with("urn:uuid:")) {
        // 9 is the length of "urn:uuid:".
        text.remove_prefix(9);
    } else if (text.starts_with('{') && text.ends_with('}') && text.size() >= 2) {
        text = text.substr(1, text.size() - 2);
    }
    // Tested after the wrapping is removed, so 32 bare digits in braces pass too.
    if (text.size() == 32) return is_hex(text);
    if (text.size() != 36) return false;
    // The groups 8-4-4-4-12 put the hyphens at 8, 13, 18 and 23.
    for (const std::size_t dash : {8U, 13U, 18U, 23U}) {
        if (text[dash] != '-') return false;
    }
    std::string digits(text);
    std::erase(digits, '-');
    // 36 characters less four hyphens leave 32. A hyphen anywhere else would leave fewer and fail
    // here.
    return digits.size() == 32 && is_hex(digits);
}

bool is_facebook_app_secret(std::string_view text) { return text.size() == 32 && is_hex(text); }

std::optional<std::string> random_uuid() {
    std::array<unsigned char, 16> bytes{};
    // `RAND_bytes` answers 1 on success; after any other answer the bytes must not be used.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
    // Sets the version digit to 4 and keeps the low half: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0FU) | 0x40U);
    // Sets the top two bits to the variant 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3FU) | 0x80U);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes give two digits each, so hyphens before bytes 4, 6, 8 and 10 make 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        text::append_hex(out, bytes[i]);
    }
    return out;
}

std::expected<std::string, CommandFailure> facebook_auth_url(std::string_view web_origin, std::string_view app_id,
                                                             std::string_view state) {
    auto address = url::parse(fmt::format("{}/{}/dialog/oauth", web_origin, kGraphVersion));
    if (!address) return std::unexpected(invalid("Facebook sign-in could not start."));
    std::string scope;
    for (const auto name : kScopes) scope += (scope.empty() ? "" : ",") + std::string(name);
    // `redirect_uri` has to match the one sent later with the code, so both use the same constant.
    // `rerequest` makes the dialog ask again for permissions the person declined before.
    for (const auto& [name, value] : url::FormPairs{{"client_id", std::string(app_id)},
                                                    {"redirect_uri", std::string(kFacebookRedirectUri)},
                                                    {"response_type", "code"},
                                                    {"display", "page"},
                                                    {"scope", scope},
                                                    {"state", std::string(state)},
                                                    {"auth_type", "rerequest"}}) {
        address->append_query_pair(name, value);
    }
    return address->href();
}

std::expected<std::string, CommandFailure> read_login_redirect(std::string_view target,
                                                               std::string_view expected_state) {
    std::string base(kFacebookRedirectUri);
    while (base.ends_with('/')) base.pop_back();
    const auto address = url::parse(base + std::string(target));
    // The joined text is checked part by part, since a target without a leading slash changes the
    // address: "@other/" would turn localhost into a user name and "other" into the host.
    if (!address || address->scheme != "http" || address->host != "localhost" ||
        address->port_or_default() != kFacebookRedirectPort || address->path != "/" || !address->username.empty() ||
        !address->password.empty() || address->fragment) {
        return std::unexpected(invalid(kNotVerified));
    }
    const auto pairs = address->query_pairs();
    const auto state = std::ranges::find_if(pairs, [](const auto& pair) { return pair.first == "state"; });
    // The count comes first: only when it is exactly 1 does the iterator surely point at a pair.
    if (count_named(pairs, "state") != 1 || state->second != expected_state)
        return std::unexpected(invalid(kNotVerified));
    // After the state check, so an error is believed only from the matching redirect, and before
    // the code check, so a refusal is not reported as a missing code.
    if (count_named(pairs, "error") > 0)
        return std::unexpected(invalid("Facebook sign-in was cancelled or permission was refused."));
    const auto code = std::ranges::find_if(pairs, [](const auto& pair) { return pair.first == "code"; });
    // Again the count guards the iterator. The limit is in bytes: 8192 pass, 8193 do not.
    if (count_named(pairs, "code") != 1 || code->second.empty() || code->second.size() > kLongestFacebookCode ||
        has_white_space(code->second)) {
        return std::unexpected(invalid(kNoCode));
    }
    return code->second;
}

// Builds the form body of the first exchange and sends nothing itself.
std::string facebook_exchange_code(std::string_view app_id, std::string_view app_secret, std::string_view code) {
    return url::form_serialize({{"client_id", std::string(app_id)},
                                {"client_secret", std::string(app_secret)},
                                {"redirect_uri", std::string(kFacebookRedirectUri)},
                                {"code", std::string(code)}});
}

// The body of the second exchange, which takes the user token the first one returned.
// "fb_exchange_token" is both the grant type and the name of the token's field.
std::string facebook_long_lived_form(std::string_view app_id, std::string_view app_secret,
                                     std::string_view user_token) {
    return url::form_serialize({{"grant_type", "fb_exchange_token"},
                                {"client_id", std::string(app_id)},
                                {"client_secret", std::string(app_secret)},
                                {"fb_exchange_token", std::string(user_token)}});
}

namespace {

// What one sign-in needs on its thread. The texts are held by value because the thread goes on
// after `connect` has returned; `app` is a reference and must outlive the thread.
struct Attempt {
    App& app;
    std::string label;
    std::string app_id;
    std::string app_secret;
    // Shared with `LoginState`, which sets it from the command's thread.
    CancelFlag cancel;
    // Empty until the thread starts and passes in its own token.
    std::stop_token stop;

    bool cancelled() const { return cancel->load(std::memory_order_acquire); }

    // One token exchange at the Graph token endpoint; the token of its answer.
    std::expected<std::string, CommandFailure> exchange(const FacebookLogin& login, std::string form) const {
        // The secret and the tokens travel in the body, not in the address.
        platform::http::OutgoingRequest request{
            .method = "POST",
            .url = fmt::format("{}/{}/oauth/access_token", login.graph_origin, kGraphVersion),
            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
            .body = {std::move(form)},
        };
        auto answer = VX_TRY(read_graph_answer(login, std::move(request)));
        const auto token = answer.is_object() ? answer.find("access_token") : answer.end();
        // The type is tested before `get_ref`, which throws on a value that is not a string.
        if (!answer.is_object() || token == answer.end() || !token->is_string() ||
            token->get_ref<const std::string&>().empty())
            return std::unexpected(invalid(kNoToken));
        return token->get<std::string>();
    }

    // Steps after the attempt is registered; runs on a sign-in thread, since the wait for the browser
    // takes minutes and the exchanges block.
    std::expected<Json, CommandFailure> run() const {
        // May be set already, by an early cancel or by a newer attempt begun while this thread
        // started.
        if (cancelled()) return std::unexpected(invalid(kCancelled));
        // Listening before the browser opens, so even a quick redirect finds the port open. The
        // port is fixed because the redirect address names it.
        auto sockets = VX_TRY(oauth::bind_loopback(kFacebookRedirectPort));
        const auto state = random_uuid();
        if (!state) return std::unexpected(invalid("Facebook sign-in could not start."));
        const auto address = VX_TRY(facebook_auth_url(kFacebookWebOrigin, app_id, *state));
        // Checked again so that a cancelled attempt does not open a browser page.
        if (cancelled()) return std::unexpected(invalid(kCancelled));
        // Kept until the wait ends: the browser reads it when it gets round to it.
        const auto opened = oauth::open_in_browser(address);
        if (!opened) return std::unexpected(invalid("The default browser could not open Facebook sign-in."));
        const auto stopped = [this] { return cancelled() || stop.stop_requested(); };
        auto target = oauth::oauth_listener(sockets, *state, stopped);
        // Frees the port before the slow exchanges, so another attempt can bind it.
        sockets.close();
        // Brings the window forward before the outcome is known, so a failure is seen there too.
        if (auto shell = app.states().find<platform::shell::Shell>()) (void)shell->focus(label);
        // Before the look at `target`, so that a cancelled wait is reported as cancelled and not
        // as the listener's error.
        if (cancelled()) return std::unexpected(invalid(kCancelled));
        if (!target) return std::unexpected(target.error());
        const auto code = VX_TRY(read_login_redirect(*target, *state));

        const auto login = VX_TRY(facebook_login_client(app));
        const auto user_token = VX_TRY(exchange(login, facebook_exchange_code(app_id, app_secret, code)));
        if (cancelled()) return std::unexpected(invalid(kCancelled));
        const auto long_lived = VX_TRY(exchange(login, facebook_long_lived_form(app_id, app_secret, user_token)));
        // Takes the flag itself, as this step runs on past the checks made here.
        const auto pages = VX_TRY(facebook_discover_pages(login, long_lived, app_id, *cancel));
        if (cancelled()) return std::unexpected(invalid(kCancelled));
        // Signing in can succeed without any usable Page. That is answered as a failure, not as an
        // empty list.
        if (pages.empty()) {
            return std::unexpected(invalid(
                "No Pages with content access were found. Approve your Page and check that you can create content on it."));
        }
        return Json::parse(write_publish_accounts(pages));
    }
};

// Answers through `respond`, here for refused input and otherwise from the sign-in thread.
void connect(Invocation& in, const Responder& respond) {
    if (in.label().empty()) return respond(oauth::not_a_window());
    auto state = in.app().states().find<LoginState>();
    if (!state) return respond(unmanaged_state(in, "state"));
    auto threads = in.app().states().find<oauth::SignInThreads>();
    if (!threads) return respond(unmanaged_state(in, "threads"));
    const auto& attempt_id = in.value("attemptId");
    const auto app_id = in.text("appId");
    const auto app_secret = in.text("appSecret");
    if (!attempt_id.is_string() || !is_uuid(attempt_id.get_ref<const std::string&>()) || !is_facebook_app_id(app_id) ||
        !is_facebook_app_secret(app_secret)) {
        return respond(invalid(kBadSettings));
    }
    // Only after the input checks, since `begin` cancels a running attempt and a malformed call
    // should not do that.
    auto flag = state->begin(attempt_id.get<std::string>());
    auto run = [attempt = Attempt{.app = in.app(),
                                  .label = in.label(),
                                  .app_id = app_id,
                                  .app_secret = app_secret,
                                  .cancel = std::move(flag),
                                  .stop = {}},
                respond](std::stop_token stop) mutable {
        attempt.stop = std::move(stop);
        try {
            auto accounts = attempt.run();
            if (!accounts) return respond(accounts.error());
            respond(std::move(*accounts));
        } catch (const std::exception&) {
            // The text of an unexpected failure could quote a token; the person is only told to retry.
            respond(invalid("Facebook sign-in could not finish. Connect again."));
        }
    };
    // A refused thread never runs the lambda, so the answer has to come from here.
    if (auto refused = threads->run("vx-fb-sign-in", std::move(run)))
        respond(invalid("Facebook sign-in could not finish. Connect again."));
}

Outcome cancel_connect(Invocation& in, LoginState& state) {
    const auto& attempt_id = in.value("attemptId");
    if (!attempt_id.is_string() || !is_uuid(attempt_id.get_ref<const std::string&>()))
        return std::unexpected(invalid("Invalid Facebook connection attempt."));
    // Answers null whether or not the id is the current one.
    state.cancel(attempt_id.get<std::string>());
    return Answer(Json(nullptr));
}

// Nothing means the value is acceptable; otherwise the description of the problem is returned.
std::optional<std::string> text_only(const Json& value) {
    if (value.is_string()) return std::nullopt;
    return shape_problem(value, Arg::text);
}

}  // namespace

void bind_facebook_connect_commands(App& app) {
    // Keeps a `LoginState` that is already there, along with its current attempt.
    app.states().manage_if_absent(std::make_shared<LoginState>());
    auto& commands = app.commands();
    // `bind_later` because the answer comes from another thread, while cancelling answers at once.
    commands.bind_later("facebook_connect", connect, {{"attemptId", text_only}});
    commands.bind("facebook_cancel_connect", with_state<LoginState>("state", cancel_connect),
                  {{"attemptId", text_only}});
}

}  // namespace vx::publish
