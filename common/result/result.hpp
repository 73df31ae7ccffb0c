#pragma once
// The one failure type every command body returns, and its JSON form for pages.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx {

// The number of each kind is its position here; pages branch on the word.
enum class FailureKind : std::uint8_t {
    io,
    json,
    shell,
    permission,
    unsupported,
    invalid,
    capture,
    folder,
    database,
    service,
    network,
    cancelled,
    verify,
    busy,
    download,
};

std::string_view kind_word(FailureKind kind);

struct CommandFailure {
    FailureKind kind;
    std::string message;

    friend bool operator==(const CommandFailure&, const CommandFailure&) = default;
};

// `{"kind": …, "message": …}` with exactly these two members in this order.
nlohmann::ordered_json serialize_command_failure(const CommandFailure& failure);

CommandFailure failure(FailureKind kind, std::string message);

// An operating-system error: the system's description, then " (os error N)".
CommandFailure os_failure(int error_number);
// The same, with what was being done in front: "{context}: {description} (os error N)".
CommandFailure os_failure(int error_number, std::string_view context);
CommandFailure json_failure(const nlohmann::json::exception& error);

template <class T>
using Result = std::expected<T, CommandFailure>;

}  // namespace vx

// Unwraps an expected or returns its failure from the enclosing function. Each use holds the result under
// a name of its own, so a use inside a lambda that is itself the argument of another use shadows nothing.
#define VX_TRY(expr) VX_TRY_AS_(expr, VX_TRY_NAME_(__COUNTER__))
// For expected<void, E>.
#define VX_TRY_VOID(expr) VX_TRY_VOID_AS_(expr, VX_TRY_NAME_(__COUNTER__))

#define VX_TRY_NAME_(counter) VX_TRY_JOIN_(vx_try_result_, counter)
#define VX_TRY_JOIN_(a, b) a##b
// NOLINTBEGIN(bugprone-macro-parentheses): `held` is a declarator, which parentheses would break.
#define VX_TRY_AS_(expr, held)                                      \
    ({                                                              \
        auto&& held = (expr);                                       \
        if (!held) return std::unexpected(std::move(held).error()); \
        std::move(held).value();                                    \
    })
#define VX_TRY_VOID_AS_(expr, held)                                 \
    do {                                                            \
        auto&& held = (expr);                                       \
        if (!held) return std::unexpected(std::move(held).error()); \
    } while (false)
// NOLINTEND(bugprone-macro-parentheses)

// The coroutine forms, for coroutines that return an expected (such as asio::awaitable<expected<T, E>>):
// unwrap or co_return the failure. GCC 12 stops with an internal error on a co_await inside a
// statement expression, so instead of yielding the value the macro declares it:
//     VX_CO_TRY(auto socket, co_await reach_desktop());
#define VX_CO_TRY(declaration, expr) VX_CO_TRY_INTO_(declaration, expr, VX_TRY_NAME_(__COUNTER__))
// NOLINTBEGIN(bugprone-macro-parentheses): `declaration` and `held` are declarators, which parentheses would break.
#define VX_CO_TRY_INTO_(declaration, expr, held)                   \
    auto&& held = (expr);                                          \
    if (!held) co_return std::unexpected(std::move(held).error()); \
    declaration = std::move(held).value()
// NOLINTEND(bugprone-macro-parentheses)

// For expected<void, E>.
#define VX_CO_TRY_VOID(expr) VX_CO_TRY_VOID_AS_(expr, VX_TRY_NAME_(__COUNTER__))
// NOLINTBEGIN(bugprone-macro-parentheses): `held` is a declarator, which parentheses would break.
#define VX_CO_TRY_VOID_AS_(expr, held)                                 \
    do {                                                               \
        auto&& held = (expr);                                          \
        if (!held) co_return std::unexpected(std::move(held).error()); \
    } while (false)
// NOLINTEND(bugprone-macro-parentheses)
