/*
 * Carries a page's command from request to answer: the handler reads the request into a call,
 * dispatches it, and turns the reply into a status, content type and body. A request that cannot
 * be read is answered at once and never reaches the dispatch.
 */
#include "desktop/src/program/shell_commands.hpp"

#include <algorithm>

#include "common/text/text.hpp"

namespace vx::program {
namespace {

// Texts from the system (file names above all) need not be UTF-8; such bytes reach the page as U+FFFD
// instead of failing the answer.
template <class Value>
std::string json_text(const Value& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::expected<CommandCall, ShellRejection> read_command_request(platform::shell::CommandRequest request) {
    CommandCall call;
    call.name = std::move(request.command);
    call.label = std::move(request.label);
    if (text::starts_with_ignoring_ascii_case(request.content_type, "application/json")) {
        if (request.body.empty()) {
            call.payload = Json::object();
            return call;
        }
        // With exceptions turned off by the last argument, bad JSON comes back as a discarded
        // value and is refused here.
        auto args = Json::parse(request.body, nullptr, false);
        if (args.is_discarded()) return std::unexpected(ShellRejection{"the command's arguments are not valid JSON"});
        call.payload = std::move(args);
        // Moved only now, because the parser had to read the body first; the call keeps the exact
        // text beside the parsed value.
        call.source = std::move(request.body);
        return call;
    }
    call.payload = RawBytes{std::move(request.body)};
    for (auto& [name, value] : request.headers) {
        // The match is case-sensitive: `x-id` is kept, `X-Id` is dropped.
        if (name.starts_with("x-")) call.headers[name] = std::move(value);
    }
    return call;
}

platform::shell::CommandAnswer http_answer(const Reply& reply) {
    if (const auto* json = std::get_if<Json>(&reply)) return {200, "application/json", json_text(*json)};
    if (const auto* raw = std::get_if<RawBytes>(&reply)) return {200, "application/octet-stream", raw->bytes};
    if (const auto* failure = std::get_if<CommandFailure>(&reply)) {
        return {400, "application/json", json_text(serialize_command_failure(*failure))};
    }
    // Only a refusal is expected by this point; another alternative added to Reply needs its own
    // branch above, or std::get throws.
    return {400, "text/plain; charset=utf-8", std::get<ShellRejection>(reply).text};
}

platform::shell::CommandHandler command_handler(App& app) {
    return [&app](platform::shell::CommandRequest request, platform::shell::AnswerCommand answer) {
        auto call = read_command_request(std::move(request));
        if (!call) return answer(http_answer(call.error()));
        // The callback owns `answer`, so it can still reply if the dispatch calls it after this
        // handler has returned.
        app.commands().dispatch(std::move(*call),
                                [answer = std::move(answer)](const Reply& reply) { answer(http_answer(reply)); });
    };
}

}  // namespace vx::program
