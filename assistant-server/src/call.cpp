#include "assistant-server/src/call.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "assistant-server/src/app.hpp"

namespace vx::mcp {
namespace {

asio::awaitable<void> pause(Clock::duration length) {
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    co_await timer.async_wait(asio::use_awaitable);
}

// Reaches the desktop program: a first attempt that may start it, then attempts every 100 ms until
// the launch window closes. A program that never comes up is told apart from one that is off.
asio::awaitable<Outcome<Socket>> reach_desktop() {
    auto executor = co_await asio::this_coro::executor;
    const auto deadline = Clock::now() + kLaunchWindow;
    auto app = locate_desktop_app();
    if (!app) co_return std::unexpected(app.error());

    bool last_busy = false;
    for (bool first = true;; first = false) {
        auto attempt = connect_pipe(executor, *app);
        if (!attempt) co_return std::unexpected(attempt.error());
        if (attempt->status == PipeStatus::connected) co_return std::move(*attempt->socket);
        last_busy = attempt->status == PipeStatus::busy;
        if (attempt->status == PipeStatus::missing) {
            if (probe_off_pipe(*app)) co_return std::unexpected(off_failure());
            if (first) {
                auto start = start_desktop_app(app->exe_path);
                if (!start) co_return std::unexpected(start.error());
            }
        }
        if (Clock::now() + kConnectPause > deadline) break;
        co_await pause(kConnectPause);
    }
    // The window closed without a connection. "Assistants are off" would be wrong here: a pipe that
    // stayed busy means the program is busy, and a program that never came up could not be started.
    if (last_busy) co_return std::unexpected(Failure{FailureCode::busy, ""});
    co_return std::unexpected(app_not_started());
}

}  // namespace

asio::awaitable<Outcome<ToolAnswer>> call_tool_over_pipe(ToolCall call, Presence& presence, ProgressSink progress) {
    wire::Hello hello{wire::kProtocolVersion, call.identity, false};
    wire::Job job{call.job_id, call.tool, std::move(call.args)};
    auto hello_line = encode_hello(hello);
    if (!hello_line) co_return std::unexpected(hello_line.error());
    auto request_line = encode_request(job);
    if (!request_line) co_return std::unexpected(request_line.error());

    auto socket = co_await reach_desktop();
    if (!socket) co_return std::unexpected(socket.error());
    LineConnection connection(std::move(*socket));

    {
        auto guard = co_await presence.mutex.lock();
        co_await keep_presence(call.identity, presence.slot);
    }

    if (auto written = co_await connection.write_line(std::move(*hello_line)); !written)
        co_return std::unexpected(written.error());
    auto reply_line = co_await connection.read_line();
    if (!reply_line) co_return std::unexpected(reply_line.error());
    auto reply = decode_hello_reply(*reply_line);
    if (!reply) co_return std::unexpected(reply.error());
    if (auto accepted = check_hello_reply(*reply); !accepted) co_return std::unexpected(accepted.error());

    if (auto written = co_await connection.write_line(std::move(*request_line)); !written)
        co_return std::unexpected(written.error());

    double count = 0;
    for (;;) {
        auto line = co_await connection.read_line();
        if (!line) co_return std::unexpected(line.error());
        auto answer = decode_reply(*line);
        if (!answer) co_return std::unexpected(answer.error());
        if (answer->id != call.job_id) co_return std::unexpected(answer_unreadable());
        if (answer->error) {
            if (answer->progress || answer->result || answer->image) co_return std::unexpected(answer_unreadable());
            co_return std::unexpected(*answer->error);
        }
        if (answer->progress) {
            if (answer->result || answer->image) co_return std::unexpected(answer_unreadable());
            count += 1;
            if (progress) progress(count, *answer->progress);
            continue;
        }
        if (!answer->result || !answer->result->is_object()) co_return std::unexpected(answer_unreadable());
        if (answer->image && answer->image->size() > wire::kImageTextMax) co_return std::unexpected(answer_unreadable());
        co_return ToolAnswer{std::move(*answer->result), std::move(answer->image)};
    }
}

}  // namespace vx::mcp
