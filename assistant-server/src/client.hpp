#pragma once
// The pipe line codec of the assistant server: encoding the hello and the request within the client
// line limit, reading one answer line under its deadline and size limit, decoding and judging what
// the desktop program answers, and the failures the codec makes itself.
#include <chrono>
#include <string>
#include <string_view>

#include "assistant-server/src/outcome.hpp"

namespace vx::mcp {

inline constexpr std::chrono::seconds kLineDeadline{135};

Failure stopped_answering();
Failure answer_unreadable();

Outcome<std::string> encode_hello(const wire::Hello& hello);
Outcome<std::string> encode_request(const wire::Job& job);

Outcome<wire::HelloReply> decode_hello_reply(std::string_view line);
Outcome<wire::Reply> decode_reply(std::string_view line);
Outcome<void> check_hello_reply(const wire::HelloReply& reply);

// One connection to the desktop program, read line by line. Bytes past a line stay buffered for the
// next read. The socket closes when the connection is dropped.
class LineConnection {
public:
    explicit LineConnection(Socket socket) : socket_(std::move(socket)) {}

    // Writes every byte before `timeout` passes; any error is `stopped_answering`.
    asio::awaitable<Outcome<void>> write_line(std::string line, Clock::duration timeout = kLineDeadline);
    // Reads up to and including the next line feed, at most `limit` bytes with it.
    asio::awaitable<Outcome<std::string>> read_line(std::size_t limit = wire::kServerLineMax,
                                                    Clock::duration timeout = kLineDeadline);

    Socket& socket() { return socket_; }

private:
    Socket socket_;
    std::string buffer_;
};

}  // namespace vx::mcp
