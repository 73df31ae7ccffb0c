#include "assistant-server/src/server.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "assistant-server/src/input_lines.hpp"
#include "assistant-server/src/shape.hpp"
#include "assistant-server/src/wording.hpp"
#include "common/catalogue/catalogue.hpp"
#include "common/identity/identity.hpp"
#include "common/json/limits.hpp"
#include "common/wire/strict_json.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::mcp {
namespace {

using nlohmann::json;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view kLatestRevision = "2026-07-28";
constexpr std::array<std::string_view, 5> kRevisions{"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                     "2026-07-28"};
constexpr std::string_view kGuideUri = "vestrolux://guide";
// Well above the nesting the pipe carries, and low enough that copying and writing a message, which
// the JSON library does by recursion, never runs out of stack.
constexpr std::size_t kMaxMessageDepth = 512;
static_assert(kMaxMessageDepth > vx::json::kMaxNesting);

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void write_line(std::string_view line) {
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the assistant went away; the end of input will follow
        done += static_cast<std::size_t>(n);
    }
}

void write_stdout(const json& message) { write_line(compact(message) + '\n'); }

void answer(const json& id, json result) {
    write_stdout({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void answer_error(const json& id, int code, std::string message) {
    write_stdout({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}});
}

json server_info() { return {{"name", identity::kName}, {"version", identity::kVersion}}; }

json capabilities() { return {{"tools", json::object()}, {"resources", json::object()}}; }

// The revisions that carry `logging/setLevel` (it is gone from 2026-07-28 on, where a stdio server's
// diagnostics belong on standard error). On those, the server offers logging so that a client setting
// a level gets the answer the method defines; it has no messages of its own to send, as everything it
// could tell goes to standard error.
constexpr std::string_view kFirstRevisionWithoutSetLevel = "2026-07-28";
constexpr std::array<std::string_view, 8> kLogLevels{"debug", "info",     "notice", "warning",
                                                     "error", "critical", "alert",  "emergency"};

bool offers_logging(std::string_view revision) { return revision < kFirstRevisionWithoutSetLevel; }

json capabilities_for(std::string_view revision) {
    json offered = capabilities();
    if (offers_logging(revision)) offered["logging"] = json::object();
    return offered;
}

// What a client may ask before (or instead of) initialize: the revisions, the capabilities and who
// this server is. A lifetime of 0 keeps clients from caching it, so a server updated in place is
// seen at once.
json discovery() {
    return {{"resultType", "complete"},       {"supportedVersions", kRevisions},
            {"capabilities", capabilities()}, {"serverInfo", server_info()},
            {"instructions", instructions()}, {"ttlMs", 0},
            {"cacheScope", "private"},        {"_meta", {{"io.modelcontextprotocol/serverInfo", server_info()}}}};
}

json guide_resource() {
    return {
        {"uri", kGuideUri},
        {"name", "guide"},
        {"title", "How to use Vestrolux"},
        {"description",
         "How a recording is put together, the units each tool uses, and what Vestrolux never does. Read it before recording or editing."},
        {"mimeType", "text/markdown"},
        {"size", guide().size()}};
}

std::optional<std::string> text_member(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

class Session {
public:
    explicit Session(asio::io_context& context) : context_(context) {}

    // One line of standard input; an over-long or too deeply nested line reads as one that does not
    // parse. Answers false when the session must end (a failed handshake).
    bool on_line(const InputLine& line) {
        auto parsed = line.over_long ? std::nullopt : wire::parse_bounded(line.text, kMaxMessageDepth);
        json message = parsed ? std::move(*parsed) : json(json::value_t::discarded);
        if (!initialized_) return on_handshake_line(message);
        if (message.is_discarded() || !message.is_object()) {
            answer_error(nullptr, -32700, "Parse error");
            return true;
        }
        on_message(message);
        return true;
    }

    void on_end_of_input() {
        if (!initialized_) handshake_failed("connection closed: initialize request");
    }

    bool handshake_failed_already() const { return handshake_failed_; }

private:
    bool on_handshake_line(const json& message) {
        auto method = text_member(message, "method");
        bool is_request = method && message.contains("id");
        if (is_request && *method == "ping") {
            answer(message["id"], json::object());
            return true;
        }
        if (is_request && *method == "server/discover") {
            answer(message["id"], discovery());
            return true;
        }
        if (!is_request || *method != "initialize") {
            handshake_failed("expected an initialize request");
            return false;
        }
        const json& params = message.contains("params") ? message["params"] : json::object();
        auto asked = text_member(params, "protocolVersion");
        std::string_view revision = kLatestRevision;
        for (auto known : kRevisions)
            if (asked && *asked == known) revision = known;
        if (params.is_object() && params.contains("clientInfo") && params["clientInfo"].is_object())
            initialize_client_ = params["clientInfo"];
        answer(message["id"], {{"protocolVersion", revision},
                               {"capabilities", capabilities_for(revision)},
                               {"serverInfo", server_info()},
                               {"instructions", instructions()}});
        initialized_ = true;
        revision_ = revision;
        return true;
    }

    void handshake_failed(std::string_view why) {
        handshake_failed_ = true;
        std::fprintf(stderr, "vestrolux-mcp: %.*s\n", static_cast<int>(why.size()), why.data());
    }

    void on_message(const json& message) {
        auto method = text_member(message, "method");
        bool is_request = message.contains("id");
        if (!method) {
            // Answers to requests we never send carry no method; a request whose method is no
            // text is one we cannot read, and its sender waits for an answer.
            if (is_request && message.contains("method")) answer_error(message["id"], -32600, "Invalid Request");
            return;
        }
        const json params =
            message.contains("params") && message["params"].is_object() ? message["params"] : json::object();
        if (!is_request) {
            if (*method == "notifications/cancelled") cancel(params);
            return;
        }
        const json& id = message["id"];
        if (*method == "ping") return answer(id, json::object());
        if (*method == "server/discover") return answer(id, discovery());
        if (*method == "tools/list") return spawn(list_tools(id, params));
        if (*method == "tools/call") return spawn(call_tool(id, params));
        if (*method == "resources/list") return answer(id, {{"resources", json::array({guide_resource()})}});
        if (*method == "resources/read") return read_resource(id, params);
        if (*method == "resources/templates/list") return answer(id, {{"resourceTemplates", json::array()}});
        if (*method == "prompts/list") return answer(id, {{"prompts", json::array()}});
        if (*method == "completion/complete")
            return answer(id, {{"completion", {{"values", json::array()}, {"hasMore", false}}}});
        if (*method == "logging/setLevel" && offers_logging(revision_)) return set_log_level(id, params);
        if (*method == "initialize") return answer_error(id, -32600, "Already initialized");
        answer_error(id, -32601, *method);
    }

    void set_log_level(const json& id, const json& params) {
        auto level = text_member(params, "level");
        if (!level || std::find(kLogLevels.begin(), kLogLevels.end(), *level) == kLogLevels.end())
            return answer_error(
                id, -32602,
                "Invalid params: level must be one of debug, info, notice, warning, " "error, critical, alert, emergency");
        answer(id, json::object());
    }

    void spawn(asio::awaitable<void> work) { asio::co_spawn(context_, std::move(work), asio::detached); }

    void read_resource(const json& id, const json& params) {
        if (text_member(params, "uri") != kGuideUri) return answer_error(id, -32002, "Unknown Vestrolux resource");
        answer(id,
               {{"contents", json::array({{{"uri", kGuideUri}, {"mimeType", "text/markdown"}, {"text", guide()}}})}});
    }

    wire::ClientInfo client_identity(const json& params) const {
        json info;
        if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object()) {
            if (auto carried = meta->find("io.modelcontextprotocol/clientInfo");
                carried != meta->end() && carried->is_object())
                info = *carried;
        }
        if (info.is_null()) info = initialize_client_;
        wire::ClientInfo identity{text_member(info, "name").value_or(""), session_id(), text_member(info, "title"),
                                  text_member(info, "version")};
        return identity;
    }

    asio::awaitable<void> list_tools(json id, json params) {
        {
            auto guard = co_await presence_.mutex.lock();
            co_await keep_presence(client_identity(params), presence_);
        }
        // The catalogue never changes while the process runs, and building the list (82 schemas
        // parsed and reworded) and writing it cost far more than sending it: both happen once.
        if (!tool_list_) {
            auto tools = build_tool_list();
            if (tools) tool_list_ = compact(*tools);
            else tool_list_ = std::unexpected(tools.error());
        }
        if (!*tool_list_) co_return answer_error(id, tool_list_->error().code, tool_list_->error().message);
        // The bytes `answer` would write: members in byte order, the tools array as written once.
        write_line(R"({"id":)" + compact(id) + R"(,"jsonrpc":"2.0","result":{"tools":)" + **tool_list_ + "}}\n");
    }

    // The pipe's job id. Ids that the pipe cannot carry (empty, or longer than 80 bytes) are
    // replaced by a number of ours, so that a valid MCP id never fails the call.
    std::string job_id_for(const json& id) {
        std::string text = id.is_string() ? id.get<std::string>() : id.dump();
        if (text.empty() || text.size() > wire::kIdMaxBytes) text = "vestrolux-mcp-" + std::to_string(++job_counter_);
        return text;
    }

    static std::optional<json> progress_token(const json& params) {
        auto meta = params.find("_meta");
        if (meta == params.end() || !meta->is_object()) return std::nullopt;
        auto token = meta->find("progressToken");
        if (token == meta->end()) return std::nullopt;
        // An unsigned number also counts as an integer to the JSON library, so it is checked first.
        if (token->is_number_unsigned()) {
            if (token->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return *token;
        }
        if (token->is_string() || token->is_number_integer()) return *token;
        return std::nullopt;
    }

    asio::awaitable<void> call_tool(json id, json params) {
        auto name = text_member(params, "name");
        const catalogue::ToolSpec* tool = name ? catalogue::find_tool(*name) : nullptr;
        if (!tool) co_return answer_error(id, -32602, "Unknown Vestrolux tool");
        json args = json::object();
        if (auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
            if (!given->is_object()) co_return answer_error(id, -32602, "Invalid tool arguments");
            args = *given;
        }
        ToolCall call{client_identity(params), job_id_for(id), std::string(tool->name), std::move(args)};
        auto token = progress_token(params);
        ProgressSink progress;
        if (token) {
            progress = [token = *token](double count, const std::string& text) {
                write_stdout({{"jsonrpc", "2.0"},
                              {"method", "notifications/progress"},
                              {"params", {{"progressToken", token}, {"progress", count}, {"message", text}}}});
            };
        }

        std::string key = id.dump();
        auto cancel_signal = std::make_shared<asio::steady_timer>(context_, Clock::time_point::max());
        cancels_[key] = cancel_signal;
        auto outcome = co_await (call_tool_over_pipe(std::move(call), presence_, std::move(progress)) ||
                                 cancel_signal->async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (auto it = cancels_.find(key); it != cancels_.end() && it->second == cancel_signal) cancels_.erase(it);

        if (outcome.index() == 1) {
            // The call was dropped with its connection. MCP clients ignore an answer to a request
            // they cancelled, but one is still owed to clients that wait for it.
            co_return answer(id, failure_result({FailureCode::failed, "Vestrolux request cancelled."}));
        }
        auto& result = std::get<0>(outcome);
        if (!result) co_return answer(id, failure_result(result.error()));
        answer(id, shape_answer(*tool, *result));
    }

    void cancel(const json& params) {
        auto request = params.find("requestId");
        if (request == params.end()) return;
        auto it = cancels_.find(request->dump());
        if (it != cancels_.end()) it->second->cancel();
    }

    asio::io_context& context_;
    bool initialized_ = false;
    bool handshake_failed_ = false;
    std::string_view revision_ = kLatestRevision;
    json initialize_client_;
    std::optional<std::expected<std::string, ListError>> tool_list_;  // the tools array's JSON text
    Presence presence_;
    std::uint64_t job_counter_ = 0;
    std::map<std::string, std::shared_ptr<asio::steady_timer>> cancels_;
};

}  // namespace

namespace {

// Blank lines between messages are skipped, as JSON-RPC over lines allows.
bool is_blank(const InputLine& line) {
    return !line.over_long && line.text.find_first_not_of(" \t\r") == std::string::npos;
}

// Lines of standard input go to the session as they are read. Answers false when the session
// has ended.
bool hand_over(Session& session, const std::vector<InputLine>& lines) {
    for (auto& line : lines) {
        if (is_blank(line)) continue;
        if (session.handshake_failed_already() || !session.on_line(line)) return false;
    }
    return true;
}

// Standard input read on the session's own thread, as the event loop sees it become readable: a
// line then costs no hand-over from a reading thread, which on a busy machine is a wait for a
// processor per message. A line is handled before the next chunk is read, so what the process holds
// stays bounded.
asio::awaitable<void> read_input(asio::posix::stream_descriptor& input, Session& session, asio::io_context& context) {
    InputLines lines;
    std::vector<char> chunk(65536);
    for (;;) {
        auto [error, count] =
            co_await input.async_read_some(asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
        if (error == asio::error::interrupted) continue;
        if (error || count == 0) break;
        if (!hand_over(session, lines.feed({chunk.data(), count}))) {
            context.stop();
            co_return;
        }
    }
    if (!session.handshake_failed_already()) session.on_end_of_input();
    context.stop();
}

// A pipe or a socket, as MCP clients give, can be watched by the event loop. A file cannot, and a
// terminal is shared with the shell, whose reads a non-blocking flag would break.
bool input_is_watchable() {
    struct stat info{};
    return ::fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// Answers false, having read nothing, when the event loop cannot watch standard input after all.
bool serve_on_loop(asio::io_context& context, Session& session) {
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    asio::posix::stream_descriptor input(context);
    asio::error_code error;
    input.assign(STDIN_FILENO, error);
    if (error) {
        input.release();
        return false;
    }
    asio::co_spawn(context, read_input(input, session, context), asio::detached);
    context.run();
    // Standard input stays open and, for whoever shares it, as blocking as it was.
    input.release();
    if (flags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, flags);
    return true;
}

void serve_with_reader(asio::io_context& context, Session& session) {
    // Standard input is read by a blocking thread; every line is handed to the session's thread.
    InputBacklog backlog;
    auto reader =
        platform::process::OwnedThread::start("mcp-stdin", [&context, &session, &backlog](const std::stop_token&) {
            InputLines input;
            char chunk[65536];
            for (;;) {
                ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                for (auto& line : input.feed({chunk, static_cast<std::size_t>(n)})) {
                    if (is_blank(line)) continue;
                    std::size_t bytes = line.text.size();
                    backlog.add(bytes);
                    asio::post(context, [&context, &session, &backlog, bytes, line = std::move(line)] {
                        if (!session.handshake_failed_already() && !session.on_line(line)) context.stop();
                        backlog.handled(bytes);
                    });
                }
            }
            asio::post(context, [&context, &session] {
                if (!session.handshake_failed_already()) session.on_end_of_input();
                context.stop();
            });
        });
    if (!reader) {
        std::fprintf(stderr, "vestrolux-mcp: no thread to read standard input: %s\n", reader.error().c_str());
        return;
    }
    context.run();
    // After a failed handshake the reader may block on standard input for as long as the client keeps
    // it open; it must neither outlive the session it posts to nor hold up the exit. The process ends
    // here at once: _Exit runs no destructor, so the reader is never waited for, and the handshake's
    // one line on standard error already says why.
    if (session.handshake_failed_already()) {
        std::fflush(stderr);
        std::_Exit(0);
    }
    reader->join();
}

}  // namespace

void serve_stdio() {
    asio::io_context context;
    auto work = asio::make_work_guard(context);
    Session session(context);
    if (!input_is_watchable() || !serve_on_loop(context, session)) serve_with_reader(context, session);
}

}  // namespace vx::mcp
