/*
 * Turns messages into size-checked lines, moves those lines over the desktop connection under a
 * deadline, and turns the answers back into typed replies. The encoders and decoders wrap the wire
 * functions and translate an empty result into a failure with a message for the assistant.
 * LineConnection knows nothing of the messages: it sends bytes and cuts what arrives at line
 * feeds, keeping any surplus in its buffer for the next read. The hello reply has to be read,
 * decoded and checked before later lines are taken as answers.
 */
#include "assistant-server/src/client.hpp"

#include <array>
#include <variant>

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace vx::mcp {
namespace {

using namespace asio::experimental::awaitable_operators;
// Makes an operation complete with its error code in a tuple instead of throwing. The || operator
// waits for the first branch that ends without an exception, so a throwing read or write would not
// end the race and the caller would sit until the timer fired.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

Outcome<std::string> within_client_limit(std::optional<std::string> line) {
    if (!line) return fail(FailureCode::invalid, "Vestrolux could not encode those arguments.");
    // The limit is inclusive: a line of exactly kClientLineMax bytes passes. Each line is measured
    // by itself, so a hello and a request sent in one write may together be longer.
    if (line->size() > wire::kClientLineMax)
        return fail(FailureCode::invalid, "Vestrolux requests must fit within 512 KB.");
    return std::move(*line);
}

}  // namespace

// Stands for a connection that went quiet or broke: a timeout, a socket error, or a close between
// lines. Something that arrived but made no sense is answer_unreadable instead.
Failure stopped_answering() {
    return {
        FailureCode::failed,
        "Vestrolux stopped answering. If AI Assistants was turned off, ask the person to turn it on in Settings \u2192 AI Assistants; otherwise open Vestrolux and try again."};
}

Failure answer_unreadable() { return {FailureCode::failed, "Vestrolux sent an answer this server could not read."}; }

Outcome<std::string> encode_hello(const wire::Hello& hello) { return within_client_limit(wire::write_hello(hello)); }

Outcome<std::string> encode_request(const wire::Job& job) { return within_client_limit(wire::write_job(job)); }

Outcome<wire::HelloReply> decode_hello_reply(std::string_view line) {
    auto reply = wire::read_hello_reply(line);
    if (!reply) return std::unexpected(answer_unreadable());
    return std::move(*reply);
}

Outcome<wire::Reply> decode_reply(std::string_view line) {
    auto reply = wire::read_reply(line);
    if (!reply) return std::unexpected(answer_unreadable());
    return std::move(*reply);
}

// The version is judged first, so a mismatch leads to the advice to restart even when the reply
// also carries an error. Next comes the error the program gave, and last a plain refusal without a
// reason.
Outcome<void> check_hello_reply(const wire::HelloReply& reply) {
    if (reply.v != wire::kProtocolVersion)
        return fail(
            FailureCode::failed,
            "Vestrolux was updated. Restart this assistant's connection to Vestrolux (or the assistant) and try again.");
    if (reply.error) return std::unexpected(*reply.error);
    if (!reply.ok) return fail(FailureCode::failed);
    return {};
}

// The line is taken by value so that its bytes stay in the coroutine while the write is suspended.
asio::awaitable<Outcome<void>> LineConnection::write_line(std::string line, Clock::duration timeout) {
    // A line to the local socket nearly always fits its buffer at once: written so, it needs no timer
    // and no turn through the event loop. What does not fit is written as the peer reads.
    asio::error_code error;
    // Without non-blocking mode the direct write below could hold up the whole event loop until
    // the peer reads.
    socket_.non_blocking(true, error);
    const std::size_t at_once = error ? 0 : socket_.write_some(asio::buffer(line), error);
    // A full socket buffer is no failure: nothing was taken, at_once is 0, and the asynchronous
    // write sends the whole line.
    if (error && error != asio::error::would_block && error != asio::error::try_again)
        co_return std::unexpected(stopped_answering());
    if (at_once == line.size()) co_return Outcome<void>{};
    asio::steady_timer timer(socket_.get_executor(), timeout);
    // Sends only the rest. If 600 of 1000 bytes went out at once, this starts at byte 600 and
    // written must come to 400. Whichever branch finishes first cancels the other.
    auto outcome =
        co_await (asio::async_write(socket_, asio::buffer(line) + at_once, kTuple) || timer.async_wait(kTuple));
    // Index 0 is the write and index 1 the timer, so any other index than 0 means that the
    // deadline passed.
    if (outcome.index() != 0) co_return std::unexpected(stopped_answering());
    auto [write_error, written] = std::get<0>(outcome);
    if (write_error || at_once + written != line.size()) co_return std::unexpected(stopped_answering());
    co_return Outcome<void>{};
}

asio::awaitable<Outcome<std::string>> LineConnection::read_line(std::size_t limit, Clock::duration timeout) {
    // Set once, outside the loop, so the deadline covers the whole line; a peer that sends a few
    // bytes at a time does not extend it.
    asio::steady_timer timer(socket_.get_executor(), timeout);
    std::array<char, 65536> chunk;
    std::size_t scanned = 0;
    for (;;) {
        // The buffer may already hold a full line left by the previous call, which is then
        // returned without touching the socket. Later rounds search only the bytes that the last
        // read added.
        auto newline = buffer_.find('\n', scanned);
        if (newline != std::string::npos) {
            // The limit counts the line feed. With a limit of 10, a line feed at index 9 makes a
            // line of 10 bytes and passes; at index 10 it is refused.
            if (newline + 1 > limit) co_return std::unexpected(answer_unreadable());
            std::string line = buffer_.substr(0, newline + 1);
            buffer_.erase(0, newline + 1);
            co_return line;
        }
        // Besides refusing a line that is already too long, this keeps the subtraction below from
        // wrapping and the room at 1 or more. With a limit of 10 and 7 bytes held, the room is 4.
        if (buffer_.size() > limit) co_return std::unexpected(answer_unreadable());
        scanned = buffer_.size();
        // Never take in more than one byte past the limit for this line.
        std::size_t room = std::min(chunk.size(), limit + 1 - buffer_.size());
        auto outcome =
            co_await (socket_.async_read_some(asio::buffer(chunk.data(), room), kTuple) || timer.async_wait(kTuple));
        if (outcome.index() != 0) co_return std::unexpected(stopped_answering());
        auto [error, count] = std::get<0>(outcome);
        // A close with nothing buffered means the program went away between lines. A close after
        // part of a line means a cut-off answer, which is reported as unreadable.
        if (error == asio::error::eof) {
            if (buffer_.empty()) co_return std::unexpected(stopped_answering());
            co_return std::unexpected(answer_unreadable());
        }
        if (error) co_return std::unexpected(stopped_answering());
        buffer_.append(chunk.data(), count);
    }
}

}  // namespace vx::mcp
