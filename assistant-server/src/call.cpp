#include "assistant-server/src/call.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "assistant-server/src/app.hpp"
#include "common/result/result.hpp"

namespace vx::mcp {
namespace {

asio::awaitable<void> pause(Clock::duration length) {
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    co_await timer.async_wait(asio::use_awaitable);
}

// Reaches the desktop program: a first attempt that may start it, then attempts every 100 ms until
// the launch window closes. A program that never comes up is told apart from one that is off.
asio::awaitable<Outcome<Socket>> reach_desktop(DesktopRoute& route) {
    auto executor = co_await asio::this_coro::executor;
    const auto deadline = Clock::now() + kLaunchWindow;
    VX_CO_TRY(const DesktopApp app, route.app());

    bool last_busy = false;
    for (bool first = true;; first = false) {
        VX_CO_TRY(PipeConnect attempt, connect_pipe(executor, route, app));
        if (attempt.status == PipeStatus::connected) co_return std::move(*attempt.socket);
        last_busy = attempt.status == PipeStatus::busy;
        if (attempt.status == PipeStatus::missing) {
            if (probe_off_pipe(route, app)) co_return std::unexpected(off_failure());
            if (first) VX_CO_TRY_VOID(start_desktop_app(app.exe_path));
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
    VX_CO_TRY(std::string hello_line, encode_hello(hello));
    VX_CO_TRY(std::string request_line, encode_request(job));

    VX_CO_TRY(Socket socket, co_await reach_desktop(presence.route));
    LineConnection connection(std::move(socket));

    {
        auto guard = co_await presence.mutex.lock();
        co_await keep_presence(call.identity, presence);
    }

    // The request travels with the hello, saving a round trip per call: the desktop program reads
    // both through one buffer and reads the request only once it has accepted the hello. A refused
    // hello closes the connection, which may fail the write; its reply is still read for the reason.
    auto sent = co_await connection.write_line(std::move(hello_line) + request_line);
    VX_CO_TRY(std::string reply_line, co_await connection.read_line());
    VX_CO_TRY(wire::HelloReply reply, decode_hello_reply(reply_line));
    VX_CO_TRY_VOID(check_hello_reply(reply));
    VX_CO_TRY_VOID(sent);

    double count = 0;
    for (;;) {
        VX_CO_TRY(std::string line, co_await connection.read_line());
        VX_CO_TRY(wire::Reply answer, decode_reply(line));
        if (answer.id != call.job_id) co_return std::unexpected(answer_unreadable());
        if (answer.error) {
            if (answer.progress || answer.result || answer.image) co_return std::unexpected(answer_unreadable());
            co_return std::unexpected(*answer.error);
        }
        if (answer.progress) {
            if (answer.result || answer.image) co_return std::unexpected(answer_unreadable());
            count += 1;
            if (progress) progress(count, *answer.progress);
            continue;
        }
        if (!answer.result || !answer.result->is_object()) co_return std::unexpected(answer_unreadable());
        if (answer.image && answer.image->size() > wire::kImageTextMax) co_return std::unexpected(answer_unreadable());
        co_return ToolAnswer{std::move(*answer.result), std::move(answer.image)};
    }
}

}  // namespace vx::mcp
