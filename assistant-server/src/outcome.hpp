#pragma once
// What the assistant server's own operations answer: a value, or a pipe-protocol failure that ends
// up in front of the assistant as an error result.
#include <chrono>
#include <expected>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "common/wire/protocol.hpp"

namespace vx::mcp {

using wire::Failure;
using wire::FailureCode;

template <typename T>
using Outcome = std::expected<T, Failure>;

using Socket = asio::local::stream_protocol::socket;
using Clock = std::chrono::steady_clock;

inline std::unexpected<Failure> fail(FailureCode code, std::string message = {}) {
    return std::unexpected(Failure{code, std::move(message)});
}

}  // namespace vx::mcp
